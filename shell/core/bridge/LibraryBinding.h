#pragma once
// The binding step of the maker's libraries: a library loaded from its path, or else from the
// CefLib folder beside it, and each export bound once by name.
#include <map>
#include <mutex>
#include <string>

#include "DynamicLibrary.h"

namespace velmora::shell {

class TLibraryBinding {
public:
  // `folder` with a trailing separator; `fileName` the library's file.
  TLibraryBinding(std::string folder, std::string fileName)
      : folder_(std::move(folder)), fileName_(std::move(fileName)) {}

  // The export's entry point. EShellError "<path>未找到！" when the library does not load,
  // "<path>的函数<name>未找到！" when it lacks the export.
  void* Export(const char* name);
  // The library path, remembered once the file was found to exist ("" before).
  std::string RememberedPath();

private:
  const std::string folder_;
  const std::string fileName_;
  std::mutex lock_;  // the first binding of an export may happen on any thread
  std::string rememberedPath_;
  DynamicLibrary library_;  // never unloaded before the process ends
  std::map<std::string, void*> exports_;
};

}  // namespace velmora::shell
