/*
 * Parses a page call's JSON into its function name, window id and caller number, and into two
 * parallel arrays: type codes and values. Each value is stored as text according to its declared
 * type code. Indexed reads throw EShellError outside the range.
 */
#include "CallerParam.h"

#include <nlohmann/json.hpp>

#include "ShellValues.h"

namespace velmora::shell {

namespace {

std::string ValueText(int type, const nlohmann::json& v) {
  switch (type) {
    case loomhost::PARAM_INTEGER:
      if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
      // A float for an integer type is truncated toward zero, so 3.9 gives "3".
      if (v.is_number()) return std::to_string(static_cast<std::int64_t>(v.get<double>()));
      return "";
    case loomhost::PARAM_BOOLEAN:
      return v.is_boolean() ? (v.get<bool>() ? "true" : "false") : "";
    case loomhost::PARAM_FLOAT:
      // A float keeps the JSON form, so 2.5 gives "2.5".
      return v.is_number() ? v.dump() : "";
    case loomhost::PARAM_TEXT:
      // A string is taken as it is, null gives "", and any other JSON, such as an object, is
      // stored as its JSON text.
      return v.is_string() ? v.get<std::string>() : v.is_null() ? "" : v.dump();
    default:
      return "";
  }
}

}  // namespace

TCallerParam::TCallerParam(const std::string& params) {
  const auto doc = nlohmann::json::parse(params, nullptr, false);
  if (!doc.is_object()) return;
  auto number = [&](const char* key) -> std::int64_t {
    auto it = doc.find(key);
    // A missing or non-integer member reads as 0.
    return it != doc.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
  };
  callerId_ = static_cast<int>(number("CallerNo"));
  webId_ = static_cast<loomhost::HWND>(number("WebID"));
  if (auto it = doc.find("FunName"); it != doc.end() && it->is_string()) funName_ = it->get<std::string>();
  const auto types = doc.find("paramTypes");
  const auto values = doc.find("paramValues");
  // On a mismatch the call keeps its name and ids but has no parameters.
  if (types == doc.end() || values == doc.end() || !types->is_array() || !values->is_array() ||
      types->size() != values->size())
    return;
  for (std::size_t i = 0; i < types->size(); ++i) {
    // A type code that is not an integer is stored as -1, and its value becomes "".
    const int type = (*types)[i].is_number_integer() ? (*types)[i].get<int>() : -1;
    types_.push_back(type);
    values_.push_back(ValueText(type, (*values)[i]));
  }
}

void TCallerParam::CheckIndex(const char* what, int index) const {
  // Both negative indexes and those at or past Count throw.
  if (index < 0 || index >= static_cast<int>(types_.size()))
    throw EShellError(std::string("TCallerParam.") + what + "[" + funName_ + "]下载越界" + std::to_string(index) +
                      "/" + std::to_string(types_.size()));
}

int TCallerParam::ParamType(int index) {
  CheckIndex("ParamType", index);
  return types_[index];
}

const char* TCallerParam::ParamValue(int index) {
  CheckIndex("ParamValue", index);
  return values_[index].c_str();
}

}  // namespace velmora::shell
