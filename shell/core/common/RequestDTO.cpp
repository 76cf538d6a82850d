/*
 * Builds a TRequestDTO from JSON text. Missing or null members keep their defaults. Any present
 * member of the wrong JSON kind throws EInvalidObject, so no half-filled object is returned.
 */
#include "RequestDTO.h"

#include <nlohmann/json.hpp>

namespace velmora::shell {

namespace {

// Absent and null read as empty. A number or object here throws rather than being turned into
// text.
std::string TextMember(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return "";
  if (!it->is_string()) throw EInvalidObject();
  return it->get<std::string>();
}

}  // namespace

TRequestDTO TRequestDTO::FromJson(std::string_view json) {
  const nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
  if (!object.is_object()) throw EInvalidObject();

  TRequestDTO dto;
  dto.body = TextMember(object, "body");
  dto.timeStamp = TextMember(object, "timeStamp");
  if (const auto flag = object.find("isUtf8"); flag != object.end() && !flag->is_null()) {
    // Only a JSON integer is accepted: true, 1.5 or "1" throw.
    if (!flag->is_number_integer()) throw EInvalidObject();
    dto.isUtf8 = flag->get<std::int32_t>();
  }
  if (const auto params = object.find("params"); params != object.end() && !params->is_null()) {
    if (!params->is_array()) throw EInvalidObject();
    for (const auto& param : *params) {
      if (!param.is_object()) throw EInvalidObject();
      // Each param need only be an object. A missing key or value gives an empty string, and the
      // array's order is kept.
      dto.params.push_back({TextMember(param, "key"), TextMember(param, "value")});
    }
  }
  return dto;
}

}  // namespace velmora::shell
