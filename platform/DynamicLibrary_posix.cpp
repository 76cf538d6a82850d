/*
 * Implements DynamicLibrary on dlopen, dlsym and dlclose. Each object owns at most one handle; the
 * handle moves between objects and is closed by Unload or the destructor. Load always returns an
 * object, so success shows in IsLoaded and failure in ErrorText.
 */
#include "DynamicLibrary.h"

#include "Text.h"

#include <dlfcn.h>

#include <utility>

namespace velmora {

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    // The held library is closed before the other's is taken, and the other is left holding
    // nothing, so no handle is closed twice.
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
  }
  return *this;
}

DynamicLibrary DynamicLibrary::Load(const std::string& path) {
  DynamicLibrary lib;
  lib.path_ = path;
  if (path.empty()) {
    lib.error_ = "no library file named";
    return lib;
  }
  // dlerror answers the last failure once and then clears it, so the text read after dlopen
  // belongs to this load.
  dlerror();  // forget an earlier failure
  lib.handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib.handle_) {
    const char* text = dlerror();
    lib.error_ = text ? text : "cannot load " + path;
  }
  return lib;
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return dlsym(handle_, name);
}

void DynamicLibrary::Unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

std::string LibraryFileName(std::string_view systemName) {
  std::string name(systemName);
  // Only the last four characters are replaced, so "net/X.DLL" becomes "net/X.so".
  if (EndsText(".dll", name)) name.replace(name.size() - 4, 4, ".so");
  return name;
}

}  // namespace velmora

namespace velmora {

const void* ProgramInstance() {
  // The loader hands out one handle for the program itself, whoever asks.
  static const void* instance = dlopen(nullptr, RTLD_NOW);
  return instance;
}

}  // namespace velmora
