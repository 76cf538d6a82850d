#pragma once
// The registry: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE with REG_SZ and REG_DWORD values.
//
// Key paths are names joined by backslashes, with or without a leading (and trailing)
// backslash: "\SoftWare\Velmora\07380100010000" and "Software\Velmora\07380100010000\" name the
// same key. Key and value names compare without regard to ASCII case and keep the case they were
// created with; the empty value name is the key's default value. Texts are UTF-8.
//
// Every change is its own transaction, visible at once to every process that shares the store;
// a process that dies in the middle of a change leaves the store as it was before that change.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class RegRoot { CurrentUser, LocalMachine };

// The value types, numbered as the system numbers them.
enum class RegType : uint32_t { String = 1 /* REG_SZ */, DWord = 4 /* REG_DWORD */ };

enum class RegAccess { Read, ReadWrite };

// A store that cannot be opened or written, an invalid name, a value of another type than asked
// for, a write through a read-only key or to a key deleted meanwhile.
class RegistryError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct RegValue {
  std::string name;
  RegType type = RegType::String;
  std::string text;    // RegType::String
  uint32_t dword = 0;  // RegType::DWord
};

// An open key. Cheap to copy; it stays usable while the key exists (a key deleted by anyone makes
// later writes through it fail and reads find nothing). Keys may be used from any thread; the
// calls of a process take turns on its one connection to the store. A forked child opens its
// keys anew.
class RegistryKey {
public:
  // Opens an existing key; nothing when it does not exist. An empty path is the root itself.
  static std::optional<RegistryKey> Open(RegRoot root, std::string_view path,
                                         RegAccess access = RegAccess::ReadWrite);
  // Opens the key, creating it and every missing parent in one change.
  static RegistryKey Create(RegRoot root, std::string_view path);

  static bool Exists(RegRoot root, std::string_view path);
  // Deletes the key with all its subkeys and values; false when there was no such key. A root
  // cannot be deleted.
  static bool Delete(RegRoot root, std::string_view path);

  RegRoot Root() const;
  // The key's names as created, joined by backslashes, without a leading one ("" for a root).
  const std::string& Path() const;
  // "HKEY_CURRENT_USER\Software\Velmora".
  std::string FullName() const;

  bool ValueExists(std::string_view name) const;
  std::optional<RegValue> QueryValue(std::string_view name) const;
  // "" when the value is absent; a RegistryError when it is not a string.
  std::string ReadString(std::string_view name) const;
  // `defaultValue` when the value is absent; a RegistryError when it is not a DWORD.
  uint32_t ReadDWord(std::string_view name, uint32_t defaultValue = 0) const;

  void WriteString(std::string_view name, std::string_view value);
  void WriteDWord(std::string_view name, uint32_t value);
  // False when there was no such value.
  bool DeleteValue(std::string_view name);

  // Subkey names in case-insensitive order; values in the order they were first written.
  std::vector<std::string> SubKeyNames() const;
  std::vector<std::string> ValueNames() const;
  std::vector<RegValue> Values() const;

private:
  struct State;  // the backend's handle of the open key
  explicit RegistryKey(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  void Write(std::string_view name, RegType type, std::string_view text, uint32_t dword);
  std::shared_ptr<const State> state_;
};

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
const char* RegRootName(RegRoot root);
// "REG_SZ" or "REG_DWORD".
const char* RegTypeName(RegType type);

// The key path's names, without empty ones at either end; a RegistryError for an empty name
// inside the path or a name that is not UTF-8.
std::vector<std::string> SplitKeyPath(std::string_view path);

// The file of the store: $VELMORA_REGISTRY, else $XDG_CONFIG_HOME/velmora/registry.db
// (~/.config when unset). Read anew at every open, so a changed variable takes effect.
std::string RegistryStorePath();

}  // namespace velmora
