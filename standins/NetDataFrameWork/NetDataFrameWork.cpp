// Stand-in for the maker's network-data library. Its main interface only takes initialize, and
// keeps each call's configuration as a line "initialize<TAB><configuration>" (UTF-8) in
// <system drive>/Velmora/StandIns/NetDataFrameWork.calls, for tests and the demo to read.
#include <exception>

#include "NetDataFrameWorkIntf.h"
#include "Paths.h"
#include "Text.h"

namespace {

class TNetDataFrameWork final : public velmora::netdata::INetDataFrameWork {
public:
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  bool initialize(const char16_t* sConfigs) override {
    try {
      const std::string folder = velmora::SystemDrive() + "/Velmora/StandIns/";
      velmora::ForceDirectories(folder);
      velmora::AppendToFile(folder + "NetDataFrameWork.calls",
                            "initialize\t" + (sConfigs ? velmora::Utf16ToUtf8(sConfigs) : std::string()) + "\n");
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void GetNetDataFrameWork(
    velmora::netdata::INetDataFrameWork** frameWork) {
  static TNetDataFrameWork instance;
  if (frameWork) *frameWork = &instance;
}
