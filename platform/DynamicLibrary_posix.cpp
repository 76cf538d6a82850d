#include "DynamicLibrary.h"

#include "Paths.h"
#include "Text.h"

#include <dlfcn.h>

namespace velmora {

DynamicLibrary::DynamicLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (!handle_) {
    const char* err = dlerror();
    throw DynamicLibraryError(err ? err : "cannot load " + path);
  }
}

DynamicLibrary::~DynamicLibrary() { dlclose(handle_); }

void* DynamicLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

std::string LibraryFileName(std::string_view systemName) {
  std::string name(systemName);
  if (EndsText(".dll", name)) return ChangeFileExt(name, ".so");
  return name;
}

}  // namespace velmora
