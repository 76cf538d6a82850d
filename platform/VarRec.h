#pragma once
// The system's open value list ("array of const"): one TVarRec per value, tagged with its kind.
// The layout is published: lists cross between the shell, the web core and extension modules.
#include <cstddef>
#include <cstdint>

namespace velmora {

enum TVarType : int {
  vtInteger = 0,
  vtBoolean = 1,
  vtChar = 2,
  vtExtended = 3,
  vtString = 4,
  vtPointer = 5,
  vtPChar = 6,
  vtWideChar = 9,
  vtPWideChar = 10,
  vtAnsiString = 11,
  vtCurrency = 12,  // VInt64: the amount times 10 000
  vtWideString = 15,
  vtInt64 = 16,
  vtUnicodeString = 17,
};

// A value does not own what it points to. VType holds a TVarType.
struct TVarRec {
  int VType;
  union {
    int VInteger;
    bool VBoolean;
    char VChar;
    double VExtended;
    const char* VString;  // vtString, vtPChar, vtAnsiString (UTF-8)
    const void* VPointer;
    char16_t VWideChar;
    const char16_t* VWideText;  // vtPWideChar, vtWideString, vtUnicodeString
    std::int64_t VInt64;        // vtInt64, vtCurrency
  };
};
static_assert(sizeof(TVarType) == 4);
static_assert(sizeof(TVarRec) == 16 && alignof(TVarRec) == 8);
static_assert(offsetof(TVarRec, VType) == 0 && offsetof(TVarRec, VInteger) == 8 &&
              offsetof(TVarRec, VInt64) == 8 && offsetof(TVarRec, VWideText) == 8);

}  // namespace velmora
