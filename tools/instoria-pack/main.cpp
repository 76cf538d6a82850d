// instoria-pack: builds a self-contained installer from a payload folder.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "Packer.h"

namespace {

// Printed by -h/--help. The exit codes it lists are the 1 that UsageError returns and the exitCode
// carried by EPackError.
constexpr const char* kUsage =
    "Usage: instoria-pack [options] PAYLOAD_DIR OUTPUT\n"
    "\n"
    "Builds a self-contained installer: PAYLOAD_DIR (which must hold a syscfg.xml that loads)\n"
    "is zipped and appended to a copy of the installer program as its resource \"CSZSRES\" of\n"
    "type \"DATA\"; the copy is written to OUTPUT.\n"
    "\n"
    "Options:\n"
    "  --installer PATH  the installer program to copy (default: Instoria beside this tool)\n"
    "  --7z PATH         the 7-Zip library added as 7z.so when the payload has none\n"
    "                    (default: /usr/lib/p7zip/7z.so, Debian package p7zip-full)\n"
    "  --no-7z           add no 7-Zip library\n"
    "  --runtime DIR     zip DIR (the windowed installer with the runtime it needs) as the\n"
    "                    resource \"RUNTIME\"; --installer is then the start-up part that\n"
    "                    unpacks and runs it (InstoriaStart)\n"
    "  -h, --help        show this text\n"
    "\n"
    "Exit codes: 0 built, 1 wrong usage, 2 payload rejected, 3 a file could not be read or "
    "written.\n";

// Writes to stderr and returns 1, so each caller can write `return UsageError(...)` straight from
// main.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "instoria-pack: %s\n(see instoria-pack --help)\n", message.c_str());
  return 1;
}

}  // namespace

// Arguments are handled left to right. --help exits 0 as soon as it is reached, so an unknown
// option placed earlier fails first.
int main(int argc, char** argv) {
  velmora::TPackOptions options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // The value is always the next argument, even when it begins with '-'. The nested ternary
    // picks the field to assign, and ++i keeps the value from being read again as a positional
    // argument.
    if (arg == "--installer" || arg == "--7z" || arg == "--runtime") {
      if (i + 1 >= argc) return UsageError(std::string(arg) + " needs a path");
      (arg == "--installer" ? options.installer : arg == "--7z" ? options.sevenZip : options.runtimeDir) = argv[++i];
    } else if (arg == "--no-7z") {
      options.add7z = false;
    } else if (arg.size() > 1 && arg.front() == '-') {
      return UsageError("unknown option " + std::string(arg));
    } else {
      positional.emplace_back(arg);
    }
  }
  // Exactly two positional arguments: zero, one or three all give exit 1.
  if (positional.size() != 2) return UsageError("expected PAYLOAD_DIR and OUTPUT");
  options.payloadDir = positional[0];
  options.output = positional[1];
  // Only EPackError is caught, and its exitCode (2 or 3 per the usage text) becomes the process
  // status. Any other exception leaves main uncaught.
  try {
    velmora::Pack(options);
  } catch (const velmora::EPackError& e) {
    std::fprintf(stderr, "instoria-pack: %s\n", e.what());
    return e.exitCode;
  }
  std::printf("built %s\n", options.output.c_str());
  return 0;
}
