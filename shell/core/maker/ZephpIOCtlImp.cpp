/*
 * Binds the security module's three checks and turns them into the start's installation check.
 * Every call through TZephpIOCtlImp answers -1 when its export is missing or throws. The process
 * keeps one binding in a static slot that ZephpIOCtl creates and ReleaseZephpIOCtl empties.
 * CheckInstallation runs InstallationIntact and, on failure, ReportDamagedInstallation, which
 * always ends with host.Terminate(-1).
 */
#include "ZephpIOCtlImp.h"

#include <memory>

#include "LibraryBuffer.h"
#include "Paths.h"

namespace velmora::shell {

namespace {
constexpr size_t kCheckBufferSize = 1024;
}

TZephpIOCtlImp::TZephpIOCtlImp(const std::string& programDir) {
  const std::string path = IncludeTrailingPathDelimiter(programDir) + "Modules/" + LibraryFileName("ZephIOCtl.dll");
  // With no file, the library stays unloaded and all three pointers stay null, so each check
  // answers -1.
  if (!FileExists(path)) return;
  try {
    library_ = DynamicLibrary::Load(path);
  } catch (...) {
    // A load that throws is treated like a missing module.
    library_.Unload();
  }
  if (!library_.IsLoaded()) return;
  // Each export binds on its own, so a missing export disables only its own check.
  securityCheck_ = library_.Bind<TCheck>("SecurityCheck");
  sqsjCheck_ = library_.Bind<TCheck>("SqsjCheck");
  checkMDASignVerify_ = library_.Bind<int()>("CheckMDASignVerify");
}

int TZephpIOCtlImp::CallCheck(TCheck* check, std::string& aParams) {
  if (!check) return -1;
  TLibraryBuffer buffer(kCheckBufferSize);
  // The text goes into a 1024-byte library buffer. When Put refuses it, the module is never
  // called.
  if (!buffer.Put(aParams)) return -1;
  try {
    const int answer = check(buffer.Pointer());
    // The caller's text is replaced by the module's reply only when the call returned.
    aParams = buffer.Answer();
    return answer;
  } catch (...) {
    return -1;
  }
}

int TZephpIOCtlImp::SecurityCheck(std::string& aParams) { return CallCheck(securityCheck_, aParams); }
int TZephpIOCtlImp::SqsjCheck(std::string& aParams) { return CallCheck(sqsjCheck_, aParams); }

int TZephpIOCtlImp::CheckMDASignVerify() {
  if (!checkMDASignVerify_) return -1;
  try {
    return checkMDASignVerify_();
  } catch (...) {
    return -1;
  }
}

namespace {
std::unique_ptr<TZephpIOCtlImp>& Binding() {
  static std::unique_ptr<TZephpIOCtlImp> binding;
  return binding;
}
}  // namespace

IZephpIOCtlInf& ZephpIOCtl(const std::string& programDir) {
  // The folder counts only on the first call; later calls return the existing binding whatever
  // folder they pass.
  if (!Binding()) Binding() = std::make_unique<TZephpIOCtlImp>(programDir);
  return *Binding();
}

void ReleaseZephpIOCtl() { Binding().reset(); }

bool InstallationIntact(IZephpIOCtlInf& module, std::string& checkText) {
  checkText.clear();
  // SecurityCheck starts from an emptied text, and CheckMDASignVerify runs only when SecurityCheck
  // answered 0.
  return module.SecurityCheck(checkText) == 0 && module.CheckMDASignVerify() == 0;
}

void ReportDamagedInstallation(IZephpIOCtlInf& module, const std::string& checkText, IInstallCheckHost& host) {
  // The order is trace, close the mutex, show the box, try the optional repair, then terminate;
  // the process ends whether or not SqsjCheck passed.
  host.Trace("SecurityCheck not Pass! ------ :" + checkText);
  host.CloseInstanceMutex();
  host.ShowErrorBox(kSystemDamagedText, kSystemDamagedCaption);
  std::string repairText;
  if (module.SqsjCheck(repairText) == 0) {
    host.Trace("SqsjCheck  Pass! ------ ");
    // An empty entry list and install type 0; the answer of UpdateApp is not looked at.
    host.UpdateApp("", 0);
  } else {
    host.Trace("SqsjCheck no Pass! ------:" + repairText);
  }
  host.Terminate(-1);
}

bool CheckInstallation(IZephpIOCtlInf& module, IInstallCheckHost& host) {
  std::string checkText;
  if (InstallationIntact(module, checkText)) return true;
  ReportDamagedInstallation(module, checkText, host);
  return false;
}

bool CheckInstallation(const std::string& programDir, bool checkSecurity, IInstallCheckHost& host) {
  // With checkSecurity off this answers true at once, and ZephpIOCtl is never reached.
  return !checkSecurity || CheckInstallation(ZephpIOCtl(programDir), host);
}

}  // namespace velmora::shell
