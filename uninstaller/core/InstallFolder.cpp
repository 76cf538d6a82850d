#include "InstallFolder.h"

#include <filesystem>
#include <system_error>

#include "Paths.h"

namespace velmora {

bool LiesWithin(const std::string& path, const std::string& folder) {
  const std::string normal = NormalizeSeparators(path);
  if (normal.empty() || normal.front() != PathDelim) return false;
  std::error_code ec;
  std::string resolved = std::filesystem::weakly_canonical(normal, ec).string();
  if (ec) return false;
  resolved = IncludeTrailingPathDelimiter(resolved);
  return resolved.compare(0, folder.size(), folder) == 0;
}

std::string ProgramOfCommand(const std::string& command) {
  if (command.empty() || command.front() != '"') return command;
  const size_t close = command.find('"', 1);
  return command.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

}  // namespace velmora
