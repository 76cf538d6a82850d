#pragma once
// Running a program under the file-system hook (testing/FsHook.cpp) and reading what it saw.
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::testing {

struct TFsEvent {
  enum Kind { Sync, Rename, Remove } Kind = Sync;
  std::string Path;  // the synced file, the rename's target, or what was removed
  int64_t Size = 0;  // Sync: bytes on disk at least
  std::string Copy;  // Rename: a copy of the bytes put in place, empty for a large file
};

// Environment entries for RunProgram that preload the hook, logging to `log` and, when
// `killBeforeRenameOnto` (`killAfterRenameOnto`) is set, killing the program just before (after)
// a rename onto a path ending so.
std::vector<std::string> FsHookEnvironment(const std::string& log,
                                           const std::string& killBeforeRenameOnto = "",
                                           const std::string& killAfterRenameOnto = "");

// The environment entry that has the hook kill the program just before its n-th removal (unlink,
// unlinkat, rmdir, remove), counted from 1.
std::string FsHookKillBeforeRemoval(int n);

// The environment entries that have the hook kill the program just before its n-th file
// operation (a file created or truncated, a folder made, a rename, a removal) below one of
// `folders`, counted from 1.
std::vector<std::string> FsHookKillBeforeOperation(int n, const std::vector<std::string>& folders);

// The events of a log, in the order they happened; none when there is no log.
std::vector<TFsEvent> ReadFsHookLog(const std::string& log);

}  // namespace velmora::testing
