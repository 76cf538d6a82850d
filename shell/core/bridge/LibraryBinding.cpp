#include "LibraryBinding.h"

#include "Paths.h"
#include "ShellValues.h"

namespace velmora::shell {

void* TLibraryBinding::Export(const char* name) {
  std::lock_guard lock(lock_);
  if (auto it = exports_.find(name); it != exports_.end()) return it->second;
  std::string path = rememberedPath_;
  if (path.empty()) {
    path = folder_ + fileName_;
    if (FileExists(path)) rememberedPath_ = path;
  }
  if (!library_) {
    library_ = DynamicLibrary::Load(path);
    // A file that is there but does not load (a library it needs is missing, say): the loader's
    // reason goes with the message, or nobody could tell why.
    std::string reason = FileExists(path) ? library_.ErrorText() : "";
    if (!library_) {
      const std::string inCefLib = folder_ + "CefLib/" + fileName_;
      library_ = DynamicLibrary::Load(inCefLib);
      if (reason.empty() && FileExists(inCefLib)) reason = library_.ErrorText();
    }
    if (!library_) throw EShellError(path + "未找到！" + (reason.empty() ? "" : "加载失败: " + reason));
  }
  void* entry = library_.Symbol(name);
  if (!entry) throw EShellError(path + "的函数" + name + "未找到！");
  exports_[name] = entry;
  return entry;
}

std::string TLibraryBinding::RememberedPath() {
  std::lock_guard lock(lock_);
  return rememberedPath_;
}

}  // namespace velmora::shell
