/*
 * Reads and writes string parameters addressed by a type, a section and a key. Type "Sys" lives in
 * an in-memory JSON object guarded by a mutex. Other types map to JSON files in the program
 * folder's Config directory, read afresh on each Get and rewritten through a locked update on each
 * Set. Type "Tessel" supplies two built-in values when its file lacks them.
 */
#include "ParamStore.h"

#include "FileUpdate.h"
#include "JsonMember.h"
#include "Paths.h"
#include "Text.h"

namespace loomhost {

using nlohmann::ordered_json;

namespace {

// The document is taken by value because JsonMember returns pointers that can change it.
std::optional<std::string> Lookup(ordered_json document, std::string_view section,
                                  std::string_view key) {
  ordered_json* sectionObject = JsonMember(document, section);
  ordered_json* value = sectionObject ? JsonMember(*sectionObject, key) : nullptr;
  if (!value || value->is_null()) return std::nullopt;
  // A value that is not a string comes back as compact JSON text, so 8080 gives "8080" and true
  // gives "true".
  std::string text = value->is_string()
                         ? value->get<std::string>()
                         : value->dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  text = std::string(velmora::Trim(text));
  // A missing, null or blank value reads as absent.
  if (text.empty()) return std::nullopt;
  return text;
}

void Store(ordered_json& document, std::string_view section, std::string_view key,
           std::string_view value) {
  ordered_json* sectionObject = JsonMember(document, section);
  // A section that is missing or not an object becomes an empty object, dropping any other value
  // stored there.
  if (!sectionObject || !sectionObject->is_object()) {
    if (!sectionObject) sectionObject = &document[std::string(section)];
    *sectionObject = ordered_json::object();
  }
  // An existing key is overwritten in place, keeping its spelling and position in the ordered
  // document.
  if (ordered_json* existing = JsonMember(*sectionObject, key))
    *existing = std::string(value);
  else
    (*sectionObject)[std::string(key)] = std::string(value);
}

bool IsPlainName(std::string_view name) {
  // Empty names, "." and "..", path separators, colons and control characters are refused, so a
  // type cannot name a file outside Config.
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < ' ') return false;
  return true;
}

}  // namespace

TParamStore::TParamStore(std::string programDir, std::function<std::string()> machineIdentity)
    : FProgramDir(std::move(programDir)), FMachineIdentity(std::move(machineIdentity)) {}

std::string TParamStore::FileOf(std::string_view type) const {
  // An empty result means no file: "Sys" lives in memory, and names that are not plain are
  // refused.
  if (velmora::SameText(type, "Sys") || !IsPlainName(type)) return "";
  if (velmora::SameText(type, "StaticConfig")) return FProgramDir + "Config/EnviParams.cfg";
  if (velmora::SameText(type, "DyncConfig")) return FProgramDir + "Config/DyncParams.cfg";
  // FProgramDir is joined without a separator, so it must end in one; type "Foo" gives
  // "<folder>Config/Foo.cfg".
  return FProgramDir + "Config/" + std::string(type) + ".cfg";
}

std::optional<std::string> TParamStore::Get(std::string_view type, std::string_view section,
                                             std::string_view key) const {
  if (velmora::SameText(type, "Sys")) {
    std::lock_guard lock(FSysLock);
    return Lookup(FSys, section, key);
  }
  const std::string file = FileOf(type);
  if (file.empty()) return std::nullopt;
  std::optional<std::string> value;
  // A missing file leaves the value empty.
  if (const auto bytes = velmora::ReadFileIfPresent(file))
    value = Lookup(ordered_json::parse(*bytes, nullptr, false), section, key);
  // Only type "Tessel" has fallbacks, used when its file has no value: Net/Mac comes from the
  // machine-identity function and System/Root is the program folder.
  if (value || !velmora::SameText(type, "Tessel")) return value;
  if (velmora::SameText(section, "Net") && velmora::SameText(key, "Mac")) return FMachineIdentity();
  if (velmora::SameText(section, "System") && velmora::SameText(key, "Root")) return FProgramDir;
  return std::nullopt;
}

bool TParamStore::Set(std::string_view type, std::string_view section, std::string_view key,
                      std::string_view value) {
  if (velmora::SameText(type, "Sys")) {
    std::lock_guard lock(FSysLock);
    Store(FSys, section, key, value);
    // Setting a "Sys" value cannot fail.
    return true;
  }
  const std::string file = FileOf(type);
  if (file.empty()) return false;
  bool stored = false;
  try {
    // The Config folder is created first, so the update can create the file.
    velmora::ForceDirectories(FProgramDir + "Config");
    velmora::UpdateFileLocked(file, [&](const std::optional<std::string>& bytes)
                                        -> std::optional<std::string> {
      ordered_json document = ordered_json::object();
      // A missing or blank file starts from an empty object.
      if (bytes && !velmora::Trim(*bytes).empty()) {
        document = ordered_json::parse(*bytes, nullptr, false);
        // Existing text that is not a JSON object is left as it is; stored stays false, so Set
        // returns false.
        if (!document.is_object()) return std::nullopt;
      }
      Store(document, section, key, value);
      stored = true;
      // Written indented by two spaces with a trailing newline; invalid UTF-8 is replaced rather
      // than thrown.
      return document.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
    });
  } catch (const velmora::FileUpdateError&) {
    // A FileUpdateError from the locked update makes Set return false.
    return false;
  }
  return stored;
}

}  // namespace loomhost
