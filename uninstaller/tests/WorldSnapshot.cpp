/*
 * Records a test machine's state as two sorted maps of text and reports how two such records
 * differ. One map covers the files below given roots; the other covers every registry key and
 * value under the current-user and local-machine roots. Snapshot fills a TWorld, and Difference
 * compares two TWorlds, files first, then the registry.
 */
#include "WorldSnapshot.h"

#include <filesystem>
#include <functional>

#include "Paths.h"
#include "Registry.h"

namespace velmora::testing {

namespace fs = std::filesystem;

namespace {

// Walks one key and all its subkeys depth-first. A key that cannot be opened for reading is left
// out, along with its subtree. Each key gets an entry ending in a backslash, and each value gets
// one with its name in brackets.
void DumpKey(RegRoot root, const std::string& path, std::map<std::string, std::string>& out) {
  auto key = RegistryKey::Open(root, path, RegAccess::Read);
  if (!key) return;
  out[key->FullName() + "\\"] = "key";
  for (const RegValue& v : key->Values())
    out[key->FullName() + "\\[" + v.name + "]"] =
        v.type == RegType::String ? "REG_SZ " + v.text : "REG_DWORD " + std::to_string(v.dword);
  for (const std::string& sub : key->SubKeyNames()) DumpKey(root, path.empty() ? sub : path + "\\" + sub, out);
}

template <typename Map>
void Compare(const Map& before, const Map& after, std::string& out) {
  // Removed and changed entries are listed in the order of before, then added ones in the order of
  // after. Both maps are sorted, so the report is sorted too.
  for (const auto& [path, what] : before) {
    auto found = after.find(path);
    if (found == after.end()) out += "- " + path + "\n";
    else if (found->second != what) out += "~ " + path + " (" + what + " -> " + found->second + ")\n";
  }
  for (const auto& [path, what] : after)
    if (!before.count(path)) out += "+ " + path + "\n";
}

}  // namespace

TWorld Snapshot(const std::vector<std::string>& roots, const std::vector<std::string>& skipped) {
  TWorld world;
  for (const std::string& root : roots) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string path = it->path().string();
      bool skip = false;
      // The test is a plain prefix of the path text, so a skip entry "C:\Data" also matches
      // "C:\Data2\x".
      for (const std::string& s : skipped) skip = skip || path.compare(0, s.size(), s) == 0;
      if (skip) {
        // The contents of a skipped folder are never visited, and a link to a folder is never
        // descended into.
        if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
        continue;
      }
      if (it->is_symlink()) world.files[path] = "link -> " + fs::read_symlink(it->path()).string();
      else if (it->is_directory()) world.files[path + "/"] = "folder";
      else {
        const std::string bytes = ReadFileBytes(path);
        // Storing the size plus a hash of the content is enough to mark a change without keeping
        // the bytes.
        world.files[path] = std::to_string(bytes.size()) + " bytes, " + std::to_string(std::hash<std::string>{}(bytes));
      }
    }
  }
  DumpKey(RegRoot::CurrentUser, "", world.registry);
  DumpKey(RegRoot::LocalMachine, "", world.registry);
  return world;
}

std::string Difference(const TWorld& before, const TWorld& after) {
  std::string out;
  Compare(before.files, after.files, out);
  Compare(before.registry, after.registry, out);
  return out;
}

}  // namespace velmora::testing
