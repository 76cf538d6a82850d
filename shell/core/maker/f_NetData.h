#pragma once
// The binding to the maker's network-data library: NetDataFrameWork.so in the program folder,
// else in its FetchData folder; loaded once and never unloaded.
#include <string>

namespace velmora::shell {

class TNetData {
public:
  explicit TNetData(std::string programDir) : programDir_(std::move(programDir)) {}
  // False when the library or its main interface cannot be had.
  bool initialize(const std::string& sConfigs);

private:
  std::string programDir_;
};

// The start's first step: when the library lies in the program folder, initialise it with an
// empty configuration (its answer is not looked at).
void InitNetData(const std::string& programDir);

}  // namespace velmora::shell
