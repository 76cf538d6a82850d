/*
 * The install manager runs its chain of steps on one worker thread, coordinated with the window
 * thread. StartInstall creates the worker, which fills %INSTALLPATH% into each product's paths. It
 * then runs fonts, runtime, download, install, registry, shortcuts and auto-start in order, stops
 * at the first step that returns false, and posts OnFinish. Pause and Cancel set flags under
 * holdLock_ and wake holdChanged_; the worker waits at each HoldPoint while it is held.
 * FinishInstall runs afterwards on the window thread to save the uninstall record and send the
 * report.
 */
#include "InstallUtils.h"

#include <exception>
#include <thread>

#include "Paths.h"
#include "Text.h"
#include "f_Debuglog.h"
#include "f_PubLib.h"
#include "f_RegUtils.h"
#include "f_UninstallCfg.h"

namespace velmora {

namespace {

// Thrown at a hold point when the manager goes away while its worker waits there; it is not a
// std::exception, so the steps' error handling lets it pass.
struct TWorkerStopped {};

}  // namespace

class TInstallMgr::TInstallThread {
public:
  // The thread starts running RunWorker as soon as this object is built. Destroying the object
  // joins it.
  explicit TInstallThread(TInstallMgr& mgr) : thread_([&mgr] { mgr.RunWorker(); }) {}
  ~TInstallThread() {
    if (thread_.joinable()) thread_.join();
  }

private:
  std::thread thread_;
};

std::string TInstallMgr::DefaultWorkDir() { return WorkDirOf(ProgramPath()); }

TInstallMgr::TInstallMgr(IWindowThread& window, IInstallerPrompts& prompts, TUninstallCfg& uninstall,
                         const std::string& workDir)
    : window_(window),
      prompts_(prompts),
      uninstall_(uninstall),
      commonRoot_(GetSystemDrive() + "/Velmora/"),
      workDir_(IncludeTrailingPathDelimiter(workDir)),
      workTempDir_(workDir_ + "Temp/"),
      config_(workDir_) {
  ForceDirectories(workTempDir_);
  config_.SetAppPath(workDir_);
  config_.LoadFromFile(workDir_ + "syscfg.xml");
  installPath_ = config_.installPath;
}

// stopping_ is set under the lock before the notify, so a worker waiting in HoldPoint cannot miss
// it. Resetting worker_ then joins the thread, which ends once it reaches a hold point and throws
// TWorkerStopped.
TInstallMgr::~TInstallMgr() {
  {
    std::lock_guard<std::mutex> guard(holdLock_);
    stopping_ = true;
  }
  holdChanged_.notify_all();
  worker_.reset();
}

void TInstallMgr::SetInstallPath(const std::string& folder) {
  // An empty or relative text would install into the root or the current folder.
  const std::string path = IncludeTrailingPathDelimiter(folder);
  // Only a path that begins with PathDelim and can be created is accepted. Any failure throws
  // before installPath_ changes.
  if (folder.empty() || folder.front() != PathDelim || !ForceDirectories(path))
    throw std::runtime_error("Unable to create directory " + folder);
  installPath_ = path;
  config_.SetInstallPath(installPath_);
  uninstallDatPath_ = installPath_ + "uninstall.dat";
}

void TInstallMgr::StartInstall() {
  // Once the worker exists, further calls do nothing, so the chain runs at most once per manager.
  if (!worker_) worker_ = std::make_unique<TInstallThread>(*this);
}

void TInstallMgr::Pause(bool on) {
  {
    std::lock_guard<std::mutex> guard(holdLock_);
    paused_ = on;
  }
  holdChanged_.notify_all();
}

void TInstallMgr::Cancel(bool on) {
  {
    std::lock_guard<std::mutex> guard(holdLock_);
    cancelled_ = on;
    // Cancelling also holds the worker: it stops at its next hold point until Cancel(false) or the
    // destructor releases it.
    heldForGood_ = on;
  }
  holdChanged_.notify_all();
}

void TInstallMgr::HoldPoint() {
  std::unique_lock<std::mutex> lock(holdLock_);
  // The predicate makes spurious wakeups harmless, and stopping_ releases the worker even while it
  // is paused or cancelled.
  holdChanged_.wait(lock, [this] { return stopping_ || (!paused_ && !heldForGood_); });
  if (stopping_) throw TWorkerStopped{};
}

bool TInstallMgr::IsProductInstalled(const std::string& name, const std::string& code,
                                     const std::string& version) {
  return TRegProduct().IsProductInstalled(name, code, version);
}

void TInstallMgr::DoProgress(int position, int maximum, const std::string& text) {
  // Every progress report is a hold point, so a paused install stops at its next report.
  HoldPoint();
  window_.Send([&] {
    if (OnProgress) OnProgress(position, maximum, text);
  });
}

void TInstallMgr::RunWorker() {
  try {
    for (TProductInfo& product : config_.products) {
      // Only the first %INSTALLPATH% in each path is replaced, using whatever installPath_ holds
      // when the worker starts.
      product.regInfo.installPath = ReplaceFirstText(product.regInfo.installPath, "%INSTALLPATH%", installPath_);
      product.regInfo.uninstall = ReplaceFirstText(product.regInfo.uninstall, "%INSTALLPATH%", installPath_);
    }
    // Steps join the chain in their place; the chain stops at the first that fails.
    using Step = bool (TInstallMgr::*)();
    static constexpr Step kChain[] = {&TInstallMgr::DownloadFonts,  &TInstallMgr::TransferCef,
                                      &TInstallMgr::Download,       &TInstallMgr::Install,
                                      &TInstallMgr::UpdateRegistry, &TInstallMgr::UpdateShortcuts,
                                      &TInstallMgr::DoSetAutoStart};
    bool ok = true;
    for (Step step : kChain) {
      HoldPoint();
      // A step returning false ends the chain: the steps after it do not run, and succeeded_
      // becomes false.
      if (!(this->*step)()) {
        ok = false;
        break;
      }
    }
    succeeded_ = ok;
    // A cancel that arrives after the last step still keeps OnFinish from being posted until the
    // hold is released.
    HoldPoint();
  } catch (const TWorkerStopped&) {
    return;  // the manager is going away; nobody waits for the end notice
  }
  window_.Post([this] {
    if (OnFinish) OnFinish();
  });
}

bool TInstallMgr::Install() {
  if (cancelled_) return false;
  debugWriteToLog("进入TInstallMgr.Install.");
  stepResult_ = false;
  try {
    DeleteStaleFiles(installPath_);
    uninstall_.ClearInstalled();
    for (const TProductInfo& product : config_.products) {
      stepResult_ = ExtractPackage(product);
      if (!stepResult_) break;
      // A package whose files cannot be listed leaves an uninstall record that would miss them.
      if (product.regInfo.canUninstall) BuildUninstallList(product);
      // BuildUninstallList may set stepResult_ to false, which stops the loop before the next
      // package.
      if (!stepResult_) break;
    }
  } catch (const std::exception& e) {
    debugWriteToLog(std::string("[TInstallMgr.Install] 异常. ") + e.what());
  }
  debugWriteToLog("退出TInstallMgr.Install.");
  return stepResult_;
}

bool TInstallMgr::UpdateRegistry() {
  if (cancelled_) return false;
  debugWriteToLog("进入TInstallMgr.UpdateRegistry.");
  bool result = false;
  try {
    if (const TProductInfo* main = config_.MainProduct()) {
      uninstall_.name = main->regInfo.name;
      uninstall_.title = main->regInfo.title;
      uninstall_.code = main->regInfo.code;
      uninstall_.version = main->regInfo.version;
    }
    uninstall_.hotGatherTheme = config_.systemInfo.hotGatherTheme;
    result = true;
    // The loop ends at the first product whose registry writes fail. The first product supplies
    // regDir and productCode even when it is not registered itself.
    for (size_t i = 0; i < config_.products.size() && result; ++i) {
      const TRegInfo& reg = config_.products[i].regInfo;
      if (i == 0) {
        uninstall_.regDir = reg.regDir;
        uninstall_.productCode = reg.code;
      }
      if (!reg.doReg) continue;
      TRegProduct record;
      // The uninstall program is named as the system names programs ("Uninstall.exe"); the entry
      // names its file here, as shortcuts and auto-start values name theirs.
      result = record.WriteRegInfo(reg.regDir, reg.code, reg.title, reg.installPath, reg.version) &&
               record.WriteUninstallInfo(reg.regDir, reg.name, reg.title, ProgramFileName(reg.uninstall), reg.version);
    }
  } catch (const std::exception& e) {
    result = false;
    debugWriteToLog(std::string("[TInstallMgr.UpdateRegistry] 异常. ") + e.what());
  }
  debugWriteToLog("退出TInstallMgr.UpdateRegistry.");
  return result;
}

void TInstallMgr::FinishInstall(const std::function<void(bool succeeded)>& show) {
  const std::string& theme = config_.systemInfo.hotGatherTheme;
  const TProductInfo* main = config_.MainProduct();
  hotGather->SetAreaCode(areaCode);
  hotGather->SetKey(theme);
  hotGather->SetAppId(main ? main->regInfo.code : "");
  hotGather->SetUninstall(false);
  // Only a successful install saves uninstall.dat and runs the start entries. A failure reports
  // status -1 with statusText_.
  if (succeeded_) {
    uninstall_.SaveToFile(installPath_ + "uninstall.dat");
    DoStarupUpAfterSetupFinished();
    hotGather->SetInstallStatus(0);
    hotGather->SetLastError("");
    if (!theme.empty()) {
      // Only the first four characters of the area code are passed on: "310115" gives
      // "AreaCode=3101".
      std::string startText = areaCode.empty() ? "" : "AreaCode=" + areaCode.substr(0, 4);
      envUpdate->InitEnvUpdate(startText);
      debugWriteToLog("热点采集初始化开始.");
      // This blocks the window thread for envUpdateWait, 5000 ms by default, before show is
      // called.
      std::this_thread::sleep_for(envUpdateWait);
      debugWriteToLog("热点采集初始化完毕.");
    }
    show(true);
  } else {
    show(false);
    hotGather->SetInstallStatus(-1);
    hotGather->SetLastError(statusText_);
  }
  // The report goes out after success and failure alike, but only when a theme is configured.
  if (!theme.empty()) {
    debugWriteToLog("开始采集安装信息.");
    hotGather->SendReport();
    debugWriteToLog("结束采集安装信息.");
  }
}

}  // namespace velmora
