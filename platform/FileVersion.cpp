/*
 * Reads and writes the "Key=Value" version lines kept as one resource in a file's resource table.
 */
#include "FileVersion.h"

#include "Resources.h"
#include "Text.h"

namespace velmora {

namespace {
constexpr std::string_view kType = "VERSION";
constexpr std::string_view kName = "1";
}  // namespace

std::string FileVersionText(const std::string& file, std::string_view key) {
  try {
    const auto table = ResourceTable::ReadFrom(file);
    const auto* entry = table.Find(kType, kName);
    if (!entry) return "";
    const std::string text = table.Read(*entry);
    // Lines are split on '\n'. The first line whose text before '=' matches the key, ignoring
    // case, wins, and its value is everything after that first '='.
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      const std::string_view line(text.data() + pos, end - pos);
      pos = end + 1;
      const auto eq = line.find('=');
      if (eq != std::string_view::npos && SameText(line.substr(0, eq), key))
        return std::string(line.substr(eq + 1));
    }
  } catch (const ResourceError&) {
  }
  return "";
}

void WriteFileVersion(const std::string& file, const std::map<std::string, std::string>& values) {
  const auto table = ResourceTable::ReadFrom(file);
  std::vector<ResourceData> resources;
  // Every resource except the old version entry is copied, so the new version resource replaces it
  // rather than being added twice.
  for (const auto& entry : table.Entries())
    if (!(SameText(entry.type, kType) && SameText(entry.name, kName)))
      resources.push_back({entry.type, entry.name, entry.language, table.Read(entry)});
  std::string text;
  // std::map keeps its keys sorted, so {"B":"2","A":"1"} gives "A=1\nB=2\n".
  for (const auto& [key, value] : values) text += key + "=" + value + "\n";
  resources.push_back({std::string(kType), std::string(kName), kLangChinesePRC, text});
  WriteResources(file, resources);
}

}  // namespace velmora
