#pragma once
// Reference counting for objects that implement one of the published interfaces: the web core's
// contexts, the shell's call parameters, the stand-ins' objects, an extension module's own. The
// count is atomic, so an object may be released on another thread than the one that made it.
#include <atomic>
#include <cstdint>

#include "ComBase.h"

namespace velmora::com {

// The reference counting and QueryInterface of one interface. `Self` names its identifier as
// `Self::IID` and goes with its last Release (its destructor reachable from here).
template <class Self, class Interface>
class TRefCounted : public Interface {
public:
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (!object) return E_NOINTERFACE;
    if (iid == IID_IUnknown || iid == Self::IID) {
      this->AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++FRefCount; }
  std::uint32_t Release() override {
    const std::uint32_t left = --FRefCount;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

protected:
  ~TRefCounted() = default;

private:
  std::atomic<std::uint32_t> FRefCount{1};  // the creator's reference
};

}  // namespace velmora::com
