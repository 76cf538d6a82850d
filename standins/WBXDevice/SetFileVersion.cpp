// Build step: gives a built library its version texts, as the maker's files carry them.
// SetFileVersion FILE KEY=VALUE...
#include <cstdio>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>

#include "FileVersion.h"

int main(int argc, char** argv) {
  std::map<std::string, std::string> values;
  for (int i = 2; i < argc; ++i) {
    const std::string item = argv[i];
    const size_t eq = item.find('=');
    if (eq != std::string::npos) values[item.substr(0, eq)] = item.substr(eq + 1);
  }
  try {
    if (argc < 3) throw std::runtime_error("usage: SetFileVersion FILE KEY=VALUE...");
    velmora::WriteFileVersion(argv[1], values);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
