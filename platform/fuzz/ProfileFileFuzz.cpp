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
  for (const std::string& section : text.Sections()) {
    text.KeyLines(section);
    for (const std::string& key : text.Keys(section)) text.Find(section, key);
  }
  // The file readers parse the whole file on each call: the first section's keys only.
  const ProfileFile ini(testing::WriteFuzzInput("profile.ini", data, size));
  const std::vector<std::string> sections = ini.ReadSections();
  if (sections.empty()) return 0;
  for (const std::string& key : ini.ReadSection(sections.front())) {
    ini.ReadString(sections.front(), key);
    ini.ReadInteger(sections.front(), key, 0);
  }
  return 0;
}
