/*
 * Keeps three kinds of answer in one JSON object file: each origin's permission answers, each
 * host's zoom factor, and a download folder. Readers parse the file on every call and fall back to
 * a default for any part that is missing, of the wrong type or unreadable. Writers go through
 * Change, which re-reads the current bytes under the file's lock, edits the parsed object and
 * writes it back indented, so each edit starts from the latest content.
 */
#include "UserPageSettings.h"

#include <functional>
#include <nlohmann/json.hpp>

#include "FileUpdate.h"
#include "Paths.h"
#include "UserFolders.h"

namespace loomhost {

using nlohmann::json;

namespace {

constexpr const char* kPermissions = "Permissions";
constexpr const char* kZoom = "Zoom";
constexpr const char* kDownloadFolder = "DownloadFolder";

// The file's object; an empty one for a missing or unreadable file (reads never fail).
json Read(const std::string& file) {
  const std::optional<std::string> bytes = velmora::ReadFileIfPresent(file);
  if (!bytes) return json::object();
  // Parsing without exceptions yields a discarded value for malformed text, which fails is_object
  // and so becomes an empty object.
  json document = json::parse(*bytes, nullptr, false);
  return document.is_object() ? document : json::object();
}

// Null for a non-object or an absent name, so readers can chain lookups such as Permissions,
// origin, feature without checking each step.
const json* Member(const json& object, const std::string& name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

bool Change(const std::string& file, const std::function<void(json&)>& edit) {
  try {
    // The folder is made first so that a missing file can be created.
    velmora::ForceDirectories(velmora::ExtractFilePath(file));
    velmora::UpdateFileLocked(file, [&](const std::optional<std::string>& bytes) -> std::optional<std::string> {
      // A missing file starts as an empty object, and malformed text parses to a discarded value
      // that is then refused.
      json document = bytes ? json::parse(*bytes, nullptr, false) : json::object();
      // A file someone else wrote is left as it is.
      if (!document.is_object()) throw velmora::FileUpdateError("not a JSON object: " + file);
      edit(document);
      return document.dump(2);
    });
    return true;
  } catch (const std::exception&) {
    // Any failure from the folder, the lock, the parse or the write ends here, before anything is
    // written.
    return false;
  }
}

// Creates a missing member, and replaces one of another type with an empty object, so a stray
// "Zoom": 3 becomes {} before the edit.
json& Object(json& document, const char* name) {
  json& member = document[name];
  if (!member.is_object()) member = json::object();
  return member;
}

}  // namespace

TUserPageSettings::TUserPageSettings(std::string file) : FFile(std::move(file)) {}

std::string TUserPageSettings::DefaultFile() { return velmora::UserConfigDir() + "velmora/Loomhost.json"; }

std::optional<bool> TUserPageSettings::Permission(const std::string& origin, const std::string& feature) const {
  const json document = Read(FFile);
  const json* answers = Member(document, kPermissions);
  const json* ofOrigin = answers ? Member(*answers, origin) : nullptr;
  const json* answer = ofOrigin ? Member(*ofOrigin, feature) : nullptr;
  // A stored value that is not boolean counts as never answered.
  if (!answer || !answer->is_boolean()) return std::nullopt;
  return answer->get<bool>();
}

bool TUserPageSettings::SetPermission(const std::string& origin, const std::string& feature, bool allowed) {
  return Change(FFile, [&](json& document) {
    json& ofOrigin = Object(Object(document, kPermissions), origin.c_str());
    ofOrigin[feature] = allowed;
  });
}

bool TUserPageSettings::RevokePermissions(const std::string& origin) {
  // Erasing an origin that has no answers changes nothing, but the file is still rewritten and
  // true is returned.
  return Change(FFile, [&](json& document) { Object(document, kPermissions).erase(origin); });
}

double TUserPageSettings::Zoom(const std::string& host) const {
  const json document = Read(FFile);
  const json* zooms = Member(document, kZoom);
  const json* factor = zooms ? Member(*zooms, host) : nullptr;
  if (!factor || !factor->is_number()) return 1.0;
  const double value = factor->get<double>();
  // A zero or negative stored factor also falls back to 1.
  return value > 0 ? value : 1.0;
}

bool TUserPageSettings::SetZoom(const std::string& host, double factor) {
  return Change(FFile, [&](json& document) {
    json& zooms = Object(document, kZoom);
    // Removing the host's entry lets Zoom return 1 because the entry is absent.
    if (factor == 1.0) zooms.erase(host);
    else zooms[host] = factor;
  });
}

std::string TUserPageSettings::DownloadFolder() const {
  const json document = Read(FFile);
  const json* folder = Member(document, kDownloadFolder);
  return folder && folder->is_string() ? folder->get<std::string>() : std::string();
}

bool TUserPageSettings::SetDownloadFolder(const std::string& folder) {
  return Change(FFile, [&](json& document) { document[kDownloadFolder] = folder; });
}

}  // namespace loomhost
