#pragma once
// The network-data library NetDataFrameWork.so as the shell binds it: the export
// GetNetDataFrameWork fills an interface variable with the library's main interface. The shell
// only initialises the library; its web-data operations are for other components.
#include <cstdint>

namespace velmora::netdata {

class INetDataFrameWork {
public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  // The configuration as zero-terminated wide text.
  virtual bool initialize(const char16_t* sConfigs) = 0;
};

using TGetNetDataFrameWork = void(INetDataFrameWork** frameWork);

}  // namespace velmora::netdata
