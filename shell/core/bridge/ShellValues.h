#pragma once
// The open value lists the shell hands around (the system's "array of const"): TVarRec items with
// the system's value kinds, and what the shell makes of them: packed JSON, page-call parameters,
// script arguments and formatted log text.
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "LoomhostInterfaces.h"

namespace velmora::shell {

using loomhost::TVarRec;

// An error of native code: a message for the log, never for a page.
class EShellError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A value list that owns its texts, so that its TVarRec items stay valid while it lives.
class TValueList {
public:
  TValueList() = default;
  TValueList(const TValueList&) = delete;
  TValueList& operator=(const TValueList&) = delete;

  TValueList& Add(int value);
  TValueList& Add(std::int64_t value);
  TValueList& Add(bool value);
  TValueList& Add(double value);
  TValueList& Add(const char* value);  // a null pointer is the pointer kind "none"
  TValueList& Add(const std::string& value);
  TValueList& Add(const std::u16string& value);
  TValueList& Add(const char16_t* value) { return value ? Add(std::u16string(value)) : AddPointer(nullptr); }
  // Any other pointer would silently become a boolean.
  template <class T>
  TValueList& Add(const T* value) = delete;
  TValueList& AddCurrency(double amount);  // kept, as the system does, in ten-thousandths
  TValueList& AddPointer(const void* value);
  TValueList& AddRaw(const TVarRec& value);

  const TVarRec* Data() const { return items_.data(); }
  int Count() const { return static_cast<int>(items_.size()); }

private:
  std::vector<TVarRec> items_;
  std::deque<std::string> texts_;
  std::deque<std::u16string> wideTexts_;
};

// PackFunParams: {"paramTypes":[...],"paramValues":[...]}. EShellError "not support type: %d".
std::string PackFunParams(const TVarRec* values, int count);
// Adds each value to a page call's parameters with its type code.
void TranParamToJsCallerInf(const TVarRec* values, int count, loomhost::IJsCallerInf* params);
// "method(v1,v2,...);" with each value as a script literal.
std::string BuildCallScript(const std::string& method, const TVarRec* values, int count);
// A text as a JavaScript literal in single quotes.
std::string ScriptString(const std::string& text);
// The system's Format with %s, %d, %u, %x, %f and %% over the values; a placeholder without a
// value, or of a kind its value cannot take, raises EShellError.
std::string FormatValues(const std::string& format, const TVarRec* values, int count);

}  // namespace velmora::shell
