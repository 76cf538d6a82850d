/*
 * Builds the environment entries that load the hook library into a child program and pass it its
 * settings, and reads the hook's log back into events. Each log line is a tab-separated kind, path
 * and value, turned in order into one TFsEvent.
 */
#include "FsHookLog.h"

#include "Sandbox.h"

#include <fstream>
#include <sstream>

namespace velmora::testing {

std::vector<std::string> FsHookEnvironment(const std::string& log,
                                           const std::string& killBeforeRenameOnto,
                                           const std::string& killAfterRenameOnto) {
  return {"LD_PRELOAD=" + BinDir() + "velmora_fshook.so",
          // a sanitizer's run-time library would otherwise insist on being loaded first
          "ASAN_OPTIONS=verify_asan_link_order=0", "VELMORA_FSHOOK_LOG=" + log,
          "VELMORA_FSHOOK_KILL_RENAME=" + killBeforeRenameOnto,
          "VELMORA_FSHOOK_KILL_AFTER_RENAME=" + killAfterRenameOnto};
}

std::string FsHookKillBeforeRemoval(int n) { return "VELMORA_FSHOOK_KILL_REMOVAL=" + std::to_string(n); }

std::vector<std::string> FsHookKillBeforeOperation(int n, const std::vector<std::string>& folders) {
  std::string within;
  // Joins the folders with ':'. For example, {"/a", "/b"} gives "/a:/b", and an empty list leaves
  // the value empty.
  for (const std::string& folder : folders) within += (within.empty() ? "" : ":") + folder;
  return {"VELMORA_FSHOOK_KILL_OPERATION=" + std::to_string(n), "VELMORA_FSHOOK_WITHIN=" + within};
}

std::vector<TFsEvent> ReadFsHookLog(const std::string& log) {
  std::vector<TFsEvent> events;
  // A missing log makes the first getline fail, so the result is empty.
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind, path, value;
    std::getline(fields, kind, '\t');
    std::getline(fields, path, '\t');
    std::getline(fields, value);
    TFsEvent e;
    e.Path = path;
    if (kind == "sync") {
      // std::stoll throws when a sync line's value is not a number.
      e.Size = std::stoll(value);
    } else if (kind == "remove") {
      e.Kind = TFsEvent::Remove;
    } else {
      // Any kind other than sync or remove is read as a rename. A value of "-" leaves Copy empty.
      e.Kind = TFsEvent::Rename;
      if (value != "-") e.Copy = value;
    }
    events.push_back(e);
  }
  return events;
}

}  // namespace velmora::testing
