#pragma once
// Builds a self-contained installer: the payload folder, zipped, appended to a copy of the
// installer program as its resource "CSZSRES" of type "DATA".
#include <stdexcept>
#include <string>

namespace velmora {

struct TPackOptions {
  std::string payloadDir;
  std::string output;
  std::string installer;  // the program copied; empty means Instoria beside the tool
  std::string sevenZip = "/usr/lib/p7zip/7z.so";  // added as "7z.so" when the payload has none
  bool add7z = true;
  // A folder zipped as the resource "RUNTIME": the windowed installer with its runtime, which the
  // start-up part given as `installer` unpacks and runs. Empty: none.
  std::string runtimeDir;
};

// A failure with the tool's exit code: 1 the paths given cannot work together, 2 the payload is
// rejected, 3 a file cannot be read or written.
class EPackError : public std::runtime_error {
public:
  EPackError(int exitCode, const std::string& message)
      : std::runtime_error(message), exitCode(exitCode) {}
  int exitCode;
};

// The payload's install description must load as the installer will load it.
void CheckDescription(const std::string& payloadDir);
// Every file below the payload folder, deflated, plus the 7-Zip library when asked and missing.
void ZipPayload(const TPackOptions& options, const std::string& zipFile);
// Every file below `dir`, deflated with its permission bits.
void ZipFolder(const std::string& dir, const std::string& zipFile);
void Pack(const TPackOptions& options);

}  // namespace velmora
