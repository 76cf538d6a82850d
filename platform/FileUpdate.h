#pragma once
// Whole-file rewrites that several processes may do at once without losing each other's change.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FileModes.h"

namespace velmora {

class FileUpdateError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The file's bytes; nothing when it cannot be opened (usually: there is no such file).
std::optional<std::string> ReadFileIfPresent(const std::string& path);

// Under a lock that every process takes for this file (however its folder is spelled): reads the
// file as ReadFileIfPresent does, asks `change` for the new content and, when it gives one,
// replaces the file atomically as ReplaceFileContent does. Throws FileUpdateError
// ("Unable to write to <path>: <reason>") when the lock or the new file cannot be had; whatever
// `change` throws passes through with the file untouched.
using FileChange = std::function<std::optional<std::string>(const std::optional<std::string>& bytes)>;
void UpdateFileLocked(const std::string& path, const FileChange& change,
                      FileAccess access = FileAccess::Shared);

// Puts `bytes` in place as the file's whole content: written beside it ("<path>.<pid>.tmp", never
// through a link), forced to disk and renamed over it, so a crash leaves the old content or the
// new, never a part. Its bits: RewrittenFileMode of the file's, or NewFileMode for a new one.
// Temporary files of this file left by processes that have ended are removed. Takes no lock.
// Throws FileUpdateError ("Unable to write to <path>: <reason>").
void ReplaceFileContent(const std::string& path, std::string_view bytes,
                        FileAccess access = FileAccess::Shared);

}  // namespace velmora
