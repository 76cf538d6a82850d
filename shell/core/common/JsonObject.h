#pragma once
// Compact JSON object text from parallel lists of member names and typed values.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

// Type codes of an open list's values, as the error text reports them.
enum TVarType : int {
  vtInteger = 0,
  vtBoolean = 1,
  vtChar = 2,
  vtExtended = 3,
  vtPointer = 5,
  vtPChar = 6,
  vtWideChar = 9,
  vtCurrency = 12,
  vtWideString = 15,
  vtInt64 = 16,
  vtUnicodeString = 17,
};

// A fixed-point amount in ten-thousandths.
struct TCurrency {
  std::int64_t Scaled = 0;
};

// One value of an open list. Texts are UTF-8 (std::string, const char*) or UTF-16.
class TVarRec {
public:
  TVarRec(int value) : FType(vtInteger), FInt(value) {}
  TVarRec(std::int64_t value) : FType(vtInt64), FInt(value) {}
  TVarRec(bool value) : FType(vtBoolean), FInt(value) {}
  TVarRec(double value) : FType(vtExtended), FFloat(value) {}
  TVarRec(TCurrency value) : FType(vtCurrency), FInt(value.Scaled) {}
  TVarRec(char value) : FType(vtChar), FText(1, value) {}
  TVarRec(char16_t value);
  TVarRec(const char* value) : FType(vtPChar), FPointer(value), FText(value ? value : "") {}
  TVarRec(std::string value) : FType(vtUnicodeString), FText(std::move(value)) {}
  TVarRec(std::u16string_view value);
  TVarRec(std::nullptr_t) : FType(vtPointer) {}
  TVarRec(const void* value) : FType(vtPointer), FPointer(value) {}

  TVarType Type() const { return FType; }
  std::int64_t Integer() const { return FInt; }
  double Float() const { return FFloat; }
  const void* Pointer() const { return FPointer; }
  const std::string& Text() const { return FText; }

private:
  TVarType FType;
  std::int64_t FInt = 0;
  double FFloat = 0;
  const void* FPointer = nullptr;
  std::string FText;
};

class EJsonBuildError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Members in the given order; the text is in the ANSI code page, non-ASCII left unescaped. An
// absent pointer (or text pointer) becomes the string "null". Empty when the lists differ in
// length; EJsonBuildError "not support type: %d" for a pointer that is set.
std::string BuildJsonObject(const std::vector<std::string>& names,
                            const std::vector<TVarRec>& values);

}  // namespace velmora::shell
