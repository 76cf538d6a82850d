#pragma once
// Program resources: data carried inside a program file, found by type and name (both compared
// without regard to case, as the system does) and language.
//
// The resources sit at the end of the file, after everything the loader reads:
//
//   [resource bytes ...][table][trailer]
//
//   table    u32 count, then per resource: u16 type length, type (UTF-8), u16 name length,
//            name (UTF-8), u16 language (the system's language id, 0 = neutral),
//            u64 offset (from the start of the resource bytes), u64 size
//   trailer  u64 size of the whole part (bytes + table + trailer), u64 offset of the table
//            (from the start of the part), u32 table size, u32 format version (1),
//            8 bytes magic "VELMRSRC" at the very end of the file
//
// All numbers little-endian. A file without the magic at its end has no resources.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A file that cannot be read or written, or a damaged table.
class ResourceError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

inline constexpr uint16_t kLangNeutral = 0;
inline constexpr uint16_t kLangChinesePRC = 0x0804;

struct ResourceEntry {
  std::string type;
  std::string name;
  uint16_t language = kLangNeutral;
  uint64_t offset = 0;  // in the file
  uint64_t size = 0;
};

class ResourceTable {
public:
  // The resources of a file; none when it has no table.
  static ResourceTable ReadFrom(const std::string& file);
  // The resources of the running program's own file (the file it was started from, even when
  // that has been replaced or removed since).
  static ResourceTable OfProgram();

  const std::vector<ResourceEntry>& Entries() const { return entries_; }
  // The first resource of that type and name, of the language when one is given.
  const ResourceEntry* Find(std::string_view type, std::string_view name,
                            std::optional<uint16_t> language = std::nullopt) const;
  // The resource's bytes, whole.
  std::string Read(const ResourceEntry& entry) const;

private:
  std::string file_;
  std::vector<ResourceEntry> entries_;
};

// FindResource and LoadResource on the running program: the whole resource, or nothing when the
// program has none of that type and name. ResourceError when the program file cannot be read.
std::optional<std::string> LoadProgramResource(std::string_view type, std::string_view name);

struct ResourceData {
  std::string type;
  std::string name;
  uint16_t language = kLangNeutral;
  std::string bytes;
};

// Appends the resources and their table to `file`, replacing any resources it had.
void WriteResources(const std::string& file, const std::vector<ResourceData>& resources);

}  // namespace velmora
