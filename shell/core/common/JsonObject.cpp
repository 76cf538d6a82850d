#include "JsonObject.h"

#include <nlohmann/json.hpp>

#include "Text.h"

namespace velmora::shell {

namespace {

// A text value; an absent text pointer is "null", an absent string the empty text.
std::string TextOf(const char* text, bool isPointer) { return text ? text : isPointer ? "null" : ""; }
std::string TextOf(const char16_t* text, bool isPointer) {
  return text ? Utf16ToUtf8(text) : isPointer ? "null" : "";
}

nlohmann::ordered_json ToJson(const TVarRec& value) {
  switch (value.VType) {
    case vtInteger:
      return value.VInteger;
    case vtInt64:
      return value.VInt64;
    case vtBoolean:
      return value.VBoolean;
    case vtExtended:
      return value.VExtended;
    case vtCurrency:
      return static_cast<double>(value.VInt64) / 10000.0;
    case vtChar:
      return std::string(1, value.VChar);
    case vtWideChar:
      return Utf16ToUtf8(std::u16string_view(&value.VWideChar, 1));
    case vtString:
    case vtAnsiString:
    case vtPChar:
      return TextOf(value.VString, value.VType == vtPChar);
    case vtWideString:
    case vtUnicodeString:
    case vtPWideChar:
      return TextOf(value.VWideText, value.VType == vtPWideChar);
    case vtPointer:
      if (!value.VPointer) return "null";
      break;
  }
  throw EJsonBuildError("not support type: " + std::to_string(value.VType));
}

}  // namespace

std::string BuildJsonObject(const std::vector<std::string>& names,
                            const std::vector<TVarRec>& values) {
  if (names.size() != values.size()) return "";
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (size_t i = 0; i < names.size(); ++i) object[names[i]] = ToJson(values[i]);
  // Pages read the answer as text; a character the code page lacks must not lose the rest.
  return Utf8ToAnsi(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                    Unconvertible::Replace);
}

}  // namespace velmora::shell
