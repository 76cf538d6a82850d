/*
 * Decides where paths lead once links are followed, so the uninstaller can check recorded paths
 * against its install folder. Resolved underlies both path tests and turns relative or
 * unresolvable input into an empty string, and neither test accepts an empty string.
 * ProgramOfCommand pulls the program path out of a stored command line so it can go through these
 * tests.
 */
#include "InstallFolder.h"

#include <filesystem>
#include <system_error>

#include "Paths.h"

namespace velmora {

namespace {

// The absolute path resolved; empty for a relative one or one that cannot be resolved.
std::string Resolved(const std::string& path) {
  // Only a path that starts with PathDelim once its separators are normalized counts as absolute;
  // anything else returns empty before the filesystem is asked.
  const std::string normal = NormalizeSeparators(path);
  if (normal.empty() || normal.front() != PathDelim) return {};
  std::error_code ec;
  std::string resolved = std::filesystem::weakly_canonical(normal, ec).string();
  return ec ? std::string() : resolved;
}

}  // namespace

bool LiesWithin(const std::string& path, const std::string& folder) {
  const std::string resolved = Resolved(path);
  // Adding the trailing separator lets the folder itself match and keeps a sibling with a longer
  // name out. With folder "/opt/app/", "/opt/app" becomes "/opt/app/" and matches, while
  // "/opt/application" becomes "/opt/application/" and does not.
  return !resolved.empty() && IncludeTrailingPathDelimiter(resolved).compare(0, folder.size(), folder) == 0;
}

bool SamePath(const std::string& a, const std::string& b) {
  const std::string resolved = Resolved(a);
  // Checking `resolved` for empty first stops two relative paths from matching because both
  // resolve to "".
  return !resolved.empty() && resolved == Resolved(b);
}

std::string ProgramOfCommand(const std::string& command) {
  if (command.empty() || command.front() != '"') return command;
  const size_t close = command.find('"', 1);
  // With `"C:\a b\x.exe" /S` the text between the quotes, C:\a b\x.exe, is returned; with no
  // closing quote, everything after the opening one is.
  return command.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

}  // namespace velmora
