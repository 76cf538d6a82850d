/*
 * Reads one value from a two-level JSON file. The file is parsed with exceptions off, then section
 * and key are each found by a linear, case-insensitive scan of members.
 */
#include "JsonConfig.h"

#include <nlohmann/json.hpp>

#include "Paths.h"
#include "Text.h"

namespace velmora::shell {

namespace {

// A non-object gives null, so a section that is an array or number falls through to the default.
const nlohmann::json* Member(const nlohmann::json& object, const std::string& name) {
  if (!object.is_object()) return nullptr;
  for (const auto& [key, value] : object.items())
    if (SameText(key, name)) return &value;
  return nullptr;
}

}  // namespace

std::string ReadJsonConfig(const std::string& file, const std::string& section, const std::string& key,
                           const std::string& def) {
  if (!FileExists(file)) return def;
  std::string bytes;
  try {
    bytes = ReadFileBytes(file);
  } catch (const std::exception&) {
    return def;
  }
  const auto doc = nlohmann::json::parse(bytes, nullptr, false);
  const nlohmann::json* sectionValue = Member(doc, section);
  const nlohmann::json* value = sectionValue ? Member(*sectionValue, key) : nullptr;
  if (!value || value->is_null()) return def;
  // Non-string values come back as their JSON text: 3 gives "3", true gives "true".
  const std::string text(Trim(value->is_string() ? value->get<std::string>() : value->dump()));
  return text.empty() ? def : text;
}

}  // namespace velmora::shell
