#pragma once
// Changes of folders that a crash at any moment leaves whole: renames made durable, and the
// exchange of two folders in one step.
#include <string>
#include <vector>

namespace velmora {

// Renames `from` to `to` (both on one file system) and forces the change to disk; false with
// the system's error number in `error`.
bool RenameDurably(const std::string& from, const std::string& to, int& error);

// Swaps the names of two existing folders (on one file system) in one atomic step: after a crash
// either both have their old names or both their new ones. `error` is ENOTSUP where the file
// system cannot swap names; the caller then has no atomic way.
bool ExchangeFolders(const std::string& a, const std::string& b, int& error);

// Forces a file's data, or a folder's entries, to disk; false when it cannot be opened.
bool SyncToDisk(const std::string& path);

// Replaces the running process by `program` with `args` (the program name excluded) and the same
// environment; answers only when that failed, with the system's error number.
int ReplaceProcess(const std::string& program, const std::vector<std::string>& args);

}  // namespace velmora
