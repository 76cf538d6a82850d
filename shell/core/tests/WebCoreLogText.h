#pragma once
// What the web core logged today, beside the library the bridge loaded.
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "Loomhost.h"
#include "Paths.h"

namespace velmora::shell {

inline std::string TodaysWebCoreLog() {
  Loomhost().Export("WriteLog");  // the library found, also when only a child process used it
  const std::string folder = ExtractFilePath(Loomhost().LibraryPath());
  char day[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(day, sizeof day, "%Y-%m-%d", std::localtime(&now));
  std::ifstream in(folder + "Log/Loomhost_" + day + ".log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// How often `text` stands in the log.
inline int CountInWebCoreLog(const std::string& text) {
  const std::string log = TodaysWebCoreLog();
  int count = 0;
  for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
  return count;
}

}  // namespace velmora::shell
