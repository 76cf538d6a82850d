#include "JsonObject.h"

#include <nlohmann/json.hpp>

#include "Text.h"

namespace velmora::shell {

TVarRec::TVarRec(char16_t value) : FType(vtWideChar), FText(Utf16ToUtf8(std::u16string(1, value))) {}

TVarRec::TVarRec(std::u16string_view value) : FType(vtWideString), FText(Utf16ToUtf8(value)) {}

namespace {

nlohmann::ordered_json ToJson(const TVarRec& value) {
  switch (value.Type()) {
    case vtInteger:
    case vtInt64:
      return value.Integer();
    case vtBoolean:
      return value.Integer() != 0;
    case vtExtended:
      return value.Float();
    case vtCurrency:
      return static_cast<double>(value.Integer()) / 10000.0;
    case vtPChar:
      if (!value.Pointer()) return "null";
      return value.Text();
    case vtPointer:
      if (!value.Pointer()) return "null";
      break;
    default:
      return value.Text();
  }
  throw EJsonBuildError("not support type: " + std::to_string(value.Type()));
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
