/*
 * Binds four exports of the service library under <system drive>/Velmora/ZephEnvUpdate/ in the
 * constructor. loaded_ is set only when the file exists, loads and all four bind; otherwise every
 * method answers false or does nothing. Texts go to the library as ANSI, with unconvertible
 * characters replaced. A process helper is created on first use and dropped by
 * ReleaseVLSvcAPIHelper, and DeployHelpService registers a help program as a service for one app
 * id.
 */
#include "VLSvcAPIHelper.h"

#include <exception>
#include <memory>

#include "LibraryBuffer.h"
#include "Paths.h"
#include "Text.h"

namespace velmora::shell {

namespace {
std::string Ansi(const std::string& text) { return Utf8ToAnsi(text, Unconvertible::Replace); }
}  // namespace

TVLSvcAPIHelper::TVLSvcAPIHelper()
    : rootPath_(SystemDrive() + "/Velmora/ZephEnvUpdate/"), libraryPath_(rootPath_ + LibraryFileName("VLService.dll")) {
  if (!FileExists(libraryPath_)) return;
  library_ = DynamicLibrary::Load(libraryPath_);
  if (!library_.IsLoaded()) return;
  installService_ = library_.Bind<void(const char*, const char*, const char*)>("InstallService");
  uninstallService_ = library_.Bind<void()>("UninstallService");
  addService_ = library_.Bind<bool(const char*, char**)>("AddService");
  deleteService_ = library_.Bind<bool(const char*)>("DeleteService");
  loaded_ = installService_ && uninstallService_ && addService_ && deleteService_;
}

bool TVLSvcAPIHelper::InstallService(const std::string& version) {
  if (!loaded_) return false;
  try {
    installService_(Ansi(rootPath_).c_str(), Ansi(libraryPath_).c_str(), Ansi(version).c_str());
    return true;
  } catch (...) {
    return false;
  }
}

void TVLSvcAPIHelper::UninstallService() {
  if (loaded_) uninstallService_();
}

bool TVLSvcAPIHelper::AddService(const std::string& svcId, const std::string& aFuncParams) {
  if (!loaded_) return false;
  // The parameters are copied into a 1024-byte buffer the library receives as char**. Text that
  // does not fit makes Put fail, and the call is not made.
  TLibraryBuffer buffer(1024);
  if (!buffer.Put(aFuncParams)) return false;
  return addService_(Ansi(svcId).c_str(), buffer.Pointer());
}

bool TVLSvcAPIHelper::DeleteService(const std::string& svcId) {
  return loaded_ && deleteService_(Ansi(svcId).c_str());
}

namespace {
std::unique_ptr<TVLSvcAPIHelper>& Helper() {
  static std::unique_ptr<TVLSvcAPIHelper> helper;
  return helper;
}
}  // namespace

TVLSvcAPIHelper& VLSvcAPIHelper() {
  // Created on first use; after ReleaseVLSvcAPIHelper the next call builds a new helper and binds
  // the library again.
  if (!Helper()) Helper() = std::make_unique<TVLSvcAPIHelper>();
  return *Helper();
}

void ReleaseVLSvcAPIHelper() { Helper().reset(); }

void DeployHelpService(const std::string& appId, const std::string& programDir, TVLSvcAPIHelper& helper,
                       const TTraceLine& log) {
  const std::string help = IncludeTrailingPathDelimiter(programDir) + ProgramFileName("ZephVelmoraHelp.exe");
  // Acts only for this app id and only when the help program exists in programDir; otherwise
  // nothing is logged.
  if (appId != "SH_TKVQ_BWPR" || !FileExists(help)) return;
  try {
    // The service parameters name the program as "SvcBin=<path>" and add "EventPlan=180", each
    // ending in ';'.
    const bool added = helper.AddService(appId, "SvcBin=" + help + ";EventPlan=180;");
    log(added ? "帮助服务部署成功" : "帮助服务部署失败!");
  } catch (const std::exception& e) {
    log(std::string("帮助服务部署异常：") + e.what());
  }
}

}  // namespace velmora::shell
