// An INI file in the profile format, read the ways the programs read them. Untouched lines must
// come back byte for byte, since every write rewrites the whole file from them.
#include <cstdlib>

#include "FuzzSandbox.h"
#include "ProfileFile.h"

using namespace velmora;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testing::FuzzSandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const ProfileText text(bytes);
  if (text.ToBytes() != bytes) std::abort();
  const std::vector<std::string> sections = text.Sections();
  for (const std::string& section : sections) {
    text.KeyLines(section);
    for (const std::string& key : text.Keys(section)) text.Find(section, key);
  }
  // The file's readers parse the whole file on every call: one key through them is enough.
  if (sections.empty() || text.Keys(sections.front()).empty()) return 0;
  const std::string& section = sections.front();
  const std::string key = text.Keys(section).front();
  const ProfileFile ini(testing::WriteFuzzInput("profile.ini", data, size));
  ini.ReadString(section, key);
  ini.ReadInteger(section, key, 0);
  return 0;
}
