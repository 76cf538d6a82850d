// Registry names and texts: no store access here.
#include "Registry.h"

#include "Text.h"

namespace velmora {

// Any root other than LocalMachine names HKEY_CURRENT_USER.
const char* RegRootName(RegRoot root) {
  return root == RegRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// Any type other than DWord is reported as REG_SZ.
const char* RegTypeName(RegType type) { return type == RegType::DWord ? "REG_DWORD" : "REG_SZ"; }

// Example: "\Software\Velmora\" yields Software and Velmora once the outer backslashes are cut. A
// path of only backslashes yields no names, meaning the root, and "A\\B" throws for its empty
// inner name.
std::vector<std::string> SplitKeyPath(std::string_view path) {
  size_t begin = path.find_first_not_of('\\');
  size_t end = path.find_last_not_of('\\');
  std::vector<std::string> names;
  if (begin == std::string_view::npos) return names;
  std::string_view inner = path.substr(begin, end - begin + 1);
  if (!IsValidUtf8(inner)) throw RegistryError("The key path is not UTF-8 text.");
  size_t pos = 0;
  while (true) {
    size_t next = inner.find('\\', pos);
    std::string_view name = inner.substr(pos, next == std::string_view::npos ? next : next - pos);
    if (name.empty())
      throw RegistryError("The key path \"" + std::string(path) + "\" has an empty key name.");
    if (name.find('\0') != std::string_view::npos)
      throw RegistryError("A key name cannot hold a NUL character.");
    names.emplace_back(name);
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  return names;
}

}  // namespace velmora
