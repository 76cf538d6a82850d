#pragma once
// The web core's log: one file a day in the program's Log/ folder, "Loomhost_YYYY-MM-DD.log",
// UTF-8 lines "YYYY-MM-DD HH:MM:SS.zzz [thread] text". Files older than the kept days go when a
// process first writes on a day. Safe from several threads and processes (each line is one
// appending write).
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "Clock.h"

namespace loomhost {

class TWebCoreLog {
public:
  static constexpr int kKeptDays = 14;

  // `folder` with a trailing separator; `clock` gives the local time.
  explicit TWebCoreLog(std::string folder,
                       std::function<velmora::LocalDateTime()> clock = velmora::Now);

  // Line breaks in `text` become blanks. A log that cannot be written loses the line.
  void Write(std::string_view text);

  std::string FileOf(const velmora::LocalDateTime& day) const;

private:
  void RemoveOldFiles(const velmora::LocalDateTime& today);

  std::string FFolder;
  std::function<velmora::LocalDateTime()> FClock;
  std::mutex FLock;
  std::string FCleanedDay;
};

}  // namespace loomhost
