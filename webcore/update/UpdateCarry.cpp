/*
 * Carries a program folder's state into the next version's folder. CarryUndelivered links every
 * file that neither version's signed list names. CarryUserFiles merges Config/'s JSON settings
 * through MergeSettings. RecordDeliveredSettings and StampVersion keep Update/delivered.json,
 * which tells a user's change apart from a delivered value; a file with no entry there passes a
 * null record, and every user value then wins.
 */
#include "UpdateCarry.h"

#include <filesystem>

#include "FileUpdate.h"
#include "JsonMember.h"
#include "Paths.h"
#include "Sha256Hex.h"
#include "UpdateFolders.h"

namespace loomhost {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string DeliveredSettingsFile(const std::string& dir) { return dir + "Update/delivered.json"; }

json ReadJsonText(const std::string& path) {
  const auto bytes = velmora::ReadFileIfPresent(path);
  // A missing file gives null, and unparsable text gives a discarded value instead of an
  // exception. Neither is an object, which is what callers test.
  return bytes ? json::parse(*bytes, nullptr, false) : json();
}

bool SameValue(const json* delivered, const json& value) { return delivered && *delivered == value; }

// The user's settings over the new version's: a section or key whose value is still the one
// delivered (`delivered`, null when unknown: every value then counts as the user's) gives way to
// the new version's. One the new version does not have stays: nothing of the user's is lost on
// the word of a record.
json MergeSettings(json base, const json& user, const json* delivered) {
  for (const auto& [section, values] : user.items()) {
    const json* was = delivered ? JsonMember(*delivered, section) : nullptr;
    json* target = JsonMember(base, section);
    // Take the user's section whole when it is no object on either side or the new version lacks
    // it. The exception is a section the new version has whose user value still equals the
    // delivered one.
    if (!values.is_object() || !target || !target->is_object()) {
      if (target && SameValue(was, values)) continue;
      if (target) *target = values;
      else base[section] = values;
      continue;
    }
    for (const auto& [key, value] : values.items()) {
      json* existing = JsonMember(*target, key);
      // Example: delivered A{x:1}, user A{x:1,y:2} and new A{x:5} give A{x:5,y:2}, because x was
      // never changed and only the user has y.
      if (existing && was && was->is_object() && SameValue(JsonMember(*was, key), value)) continue;
      if (existing) *existing = value;
      else (*target)[key] = value;
    }
  }
  return base;
}

void WriteSettings(const std::string& path, const json& value) {
  velmora::ForceDirectories(velmora::ExtractFilePath(path));
  velmora::WriteFileBytes(path, value.dump(2));
}

// Both name the same file already: the same inode, or links with the same text.
bool AlreadyCarried(const fs::path& source, const fs::file_status& status, const fs::path& target) {
  std::error_code error;
  // Errors are reported through codes, not exceptions. A link counts as carried only if the target
  // is a link with the same text; a file only if the target is that same file and not a link.
  if (fs::is_symlink(status))
    return fs::is_symlink(fs::symlink_status(target, error)) && fs::read_symlink(source, error) == fs::read_symlink(target, error);
  return !fs::is_symlink(fs::symlink_status(target, error)) && fs::equivalent(source, target, error);
}

}  // namespace

TPathSet DeliveredFiles(const std::string& dir) {
  TPathSet paths;
  const json files = ReadJsonFile(TUpdateFolders::ManifestIn(dir))["files"];
  if (files.is_object())
    for (const auto& [path, digest] : files.items()) paths.insert(path);
  return paths;
}

void CarryUndelivered(const std::string& from, const TPathSet& fromDelivered, const std::string& into,
                      const TPathSet& intoDelivered) {
  std::error_code error;
  fs::recursive_directory_iterator it(from, error), end;
  for (; !error && it != end; it.increment(error)) {
    const fs::path source = it->path();
    // Cutting `from`'s length leaves a path like "Config" or "sub/a.txt", the form the signed list
    // uses, provided `from` ends with "/".
    const std::string relative = source.generic_string().substr(from.size());
    if (it.depth() == 0 && (relative == "Config" || relative == "Update")) {
      it.disable_recursion_pending();
      continue;
    }
    // symlink_status looks at a link itself, so links are carried as links and never followed.
    const fs::file_status status = it->symlink_status();
    const fs::path target = into + relative;
    if (fs::is_directory(status)) {
      if (!fs::is_directory(fs::symlink_status(target)) && !fs::create_directory(target, source)) {
        throw fs::filesystem_error("a folder cannot be carried", source, target,
                                   std::make_error_code(std::errc::file_exists));
      }
      continue;
    }
    // Skip a path either version delivered: the old copy must not go over, and the new version's
    // own file must stay.
    if (fromDelivered.count(relative) || intoDelivered.count(relative)) continue;
    if (fs::exists(fs::symlink_status(target))) {
      if (AlreadyCarried(source, status, target)) continue;
      fs::remove(target);
    }
    // A hard link shares the file with the old folder rather than copying it, so both folders must
    // be on one file system or this throws.
    if (fs::is_symlink(status)) fs::copy_symlink(source, target);
    else fs::create_hard_link(source, target);
  }
  if (error) throw fs::filesystem_error("the folder cannot be read", fs::path(from), error);
}

void RecordDeliveredSettings(const std::string& dir) {
  json settings = json::object();
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(dir + "Config", error)) {
    if (!entry.is_regular_file()) continue;
    const json value = ReadJsonText(entry.path().string());
    // Keys such as "Config/Tessel.cfg" are what CarryUserFiles looks up. Files that are not JSON
    // objects get no entry, so every value in them later counts as the user's.
    if (value.is_object()) settings[entry.path().generic_string().substr(dir.size())] = value;
  }
  WriteJsonFile(DeliveredSettingsFile(dir), settings);
}

void CarryUserFiles(const std::string& oldDir, const std::string& newDir) {
  json digests = ReadJsonFile(TUpdateFolders::ManifestIn(oldDir))["files"];
  if (!digests.is_object()) digests = json::object();
  const json delivered = ReadJsonFile(DeliveredSettingsFile(oldDir));
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(oldDir + "Config", error)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().generic_string().substr(oldDir.size());
    const auto digest = velmora::FileSha256Hex(entry.path().string());
    // A digest that matches the old signed list means the file was never changed, so the new
    // version's copy stays as it is.
    if (digests.contains(path) && digest && digests[path] == *digest) continue;  // as delivered
    const json user = ReadJsonText(oldDir + path), mine = ReadJsonText(newDir + path);
    const auto was = delivered.find(path);
    // Merge when both sides are JSON objects. Otherwise, including when the new version lacks the
    // file, the user's bytes replace it whole.
    if (user.is_object() && mine.is_object())
      WriteSettings(newDir + path, MergeSettings(mine, user, was != delivered.end() ? &*was : nullptr));
    else {
      velmora::ForceDirectories(velmora::ExtractFilePath(newDir + path));
      fs::copy_file(entry.path(), newDir + path, fs::copy_options::overwrite_existing);
    }
  }
}

void StampVersion(const std::string& dir, const std::string& version) {
  const json stamp = {{"System", {{"ver", version}}}};
  const std::string file = dir + "Config/Tessel.cfg";
  json config = ReadJsonText(file);
  if (!config.is_object()) config = json::object();
  const json* system = JsonMember(config, "System");
  const json* held = system ? JsonMember(*system, "ver") : nullptr;
  // Write only when the version differs, so a file already holding it keeps its bytes. The null
  // record makes the stamp win.
  if (!held || *held != version) WriteSettings(file, MergeSettings(config, stamp, nullptr));

  json delivered = ReadJsonFile(DeliveredSettingsFile(dir));
  json& tessel = delivered["Config/Tessel.cfg"];
  if (!tessel.is_object()) tessel = json::object();
  // Recording the stamp as delivered lets the next CarryUserFiles see ver as unchanged and take
  // the next version's value.
  tessel = MergeSettings(tessel, stamp, nullptr);
  WriteJsonFile(DeliveredSettingsFile(dir), delivered);
}

}  // namespace loomhost
