#pragma once
// The account library's objects as the shell holds them: one reference each, released when the
// holder goes; the service itself through the library's entry record.
#include <string>
#include <utility>

#include "VLAccountIntf.h"

namespace velmora::shell {

template <class T>
class TVLAccountRef {
public:
  explicit TVLAccountRef(T* object = nullptr) : object_(object) {}
  ~TVLAccountRef() {
    if (object_) object_->Release();
  }
  TVLAccountRef(TVLAccountRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  TVLAccountRef(const TVLAccountRef&) = delete;
  TVLAccountRef& operator=(const TVLAccountRef&) = delete;

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

private:
  T* object_;
};

// The account service behind the entry record's sixth entry; EShellError when the library is
// not loaded or not initialised. The library keeps this reference; the caller does not release it.
vlaccount::IVLAccountService& VLAccountService();
// The library's wide texts as UTF-8; "" for none.
std::string VLText(const char16_t* text);

}  // namespace velmora::shell
