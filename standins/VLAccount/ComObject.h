#pragma once
// Reference counting of the library's objects: an object goes with its last Release, and
// QueryInterface answers IUnknown and the one interface it implements.
#include <atomic>
#include <cstdint>

#include "VLAccountIntf.h"

namespace velmora::standins {

template <class Interface, const vlaccount::GUID& Iid>
class TComObject : public Interface {
public:
  vlaccount::HRESULT QueryInterface(const vlaccount::GUID& iid, void** object) override {
    if (!object) return vlaccount::E_NOINTERFACE;
    if (iid == Iid || iid == vlaccount::IID_IUnknown) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return vlaccount::S_OK;
    }
    *object = nullptr;
    return vlaccount::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++FRefCount; }
  std::uint32_t Release() override {
    const std::uint32_t count = --FRefCount;
    if (count == 0) delete this;
    return count;
  }

protected:
  virtual ~TComObject() = default;

private:
  std::atomic<std::uint32_t> FRefCount{1};
};

}  // namespace velmora::standins
