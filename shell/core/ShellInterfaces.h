#pragma once
// Reference counting for the shell's own interface objects.
#include <atomic>

#include "api/LoomhostInterfaces.h"

namespace velmora::shell {

// QueryInterface, AddRef and Release of one interface with an atomic count; the creator holds
// the first reference.
template <class Self, class Interface>
class TInterfacedObject : public Interface {
public:
  loomhost::HRESULT QueryInterface(const loomhost::GUID& iid, void** object) override {
    if (!object) return loomhost::E_NOINTERFACE;
    if (iid == loomhost::IID_IUnknown || iid == Self::IID) {
      this->AddRef();
      *object = static_cast<Interface*>(this);
      return loomhost::S_OK;
    }
    *object = nullptr;
    return loomhost::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refCount_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --refCount_;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

protected:
  ~TInterfacedObject() = default;

private:
  std::atomic<std::uint32_t> refCount_{1};
};

}  // namespace velmora::shell
