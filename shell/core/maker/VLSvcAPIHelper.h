#pragma once
// The service host VLService.so of <system drive>/Velmora/ZephEnvUpdate/, which installs and
// manages the background services of the maker's products, and the shell's help service.
#include <string>

#include "DynamicLibrary.h"
#include "ShellTrace.h"

namespace velmora::shell {

class TVLSvcAPIHelper {
public:
  // Loads the library; usable only when it and all four exports were found.
  TVLSvcAPIHelper();
  bool IsLoaded() const { return loaded_; }
  const std::string& RootPath() const { return rootPath_; }
  const std::string& LibraryPath() const { return libraryPath_; }

  bool InstallService(const std::string& version);
  void UninstallService();
  // `aFuncParams` goes in a 1024-byte buffer; what the host writes back is left unread.
  bool AddService(const std::string& svcId, const std::string& aFuncParams);
  bool DeleteService(const std::string& svcId);

private:
  bool loaded_ = false;
  DynamicLibrary library_;
  void (*installService_)(const char*, const char*, const char*) = nullptr;
  void (*uninstallService_)() = nullptr;
  bool (*addService_)(const char*, char**) = nullptr;
  bool (*deleteService_)(const char*) = nullptr;
  std::string rootPath_;
  std::string libraryPath_;
};

// The process's helper, made on first use; released at the end (the library then unloads).
TVLSvcAPIHelper& VLSvcAPIHelper();
void ReleaseVLSvcAPIHelper();

// The help service of the start's last step: only for the application "SH_TKVQ_BWPR" with
// ZephVelmoraHelp beside the program. The outcome goes to `log`.
void DeployHelpService(const std::string& appId, const std::string& programDir, TVLSvcAPIHelper& helper,
                       const TTraceLine& log);

}  // namespace velmora::shell
