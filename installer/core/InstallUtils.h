#pragma once
// The install manager: owns the install description, runs the installation on its worker as a
// fixed chain of steps, reports progress to the window thread and lets the window pause and
// cancel it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "HttpClientIntf.h"
#include "InstallerPrompts.h"
#include "SysConfigUtils.h"
#include "f_HotGather.h"
#include "f_ZephEnvUpdateInterface.h"

namespace velmora {

class TUninstallCfg;
class TVelmorabgupDispatch;

class TInstallMgr {
public:
  using TProgressEvent = std::function<void(int position, int maximum, const std::string& text)>;
  using TNotifyEvent = std::function<void()>;

  // `workDir` is the working folder (with trailing separator): by default the program path with
  // "_RES". Loads its `syscfg.xml`.
  explicit TInstallMgr(IWindowThread& window, IInstallerPrompts& prompts, TUninstallCfg& uninstall,
                       const std::string& workDir = DefaultWorkDir());
  ~TInstallMgr();
  TInstallMgr(const TInstallMgr&) = delete;
  TInstallMgr& operator=(const TInstallMgr&) = delete;

  static std::string DefaultWorkDir();

  // Window thread.
  void SetInstallPath(const std::string& folder);
  void StartInstall();
  void Pause(bool on);
  void Cancel(bool on);
  bool IsProductInstalled(const std::string& name, const std::string& code, const std::string& version);
  // The finishing sequence, run on the window thread when OnFinish is raised: `show` is called
  // with the result at the point where the window shows its finish page or failure.
  void FinishInstall(const std::function<void(bool succeeded)>& show);

  // The start entries of the description (window thread).
  void DoStarupUpAfterSetupFinished();
  void DoStarupUpAfterExitSetup();
  void ExecuteExe(const std::string& program, const std::string& commandLine,
                  std::chrono::milliseconds timeout, bool wait);

  // Worker thread.
  void DoProgress(int position, int maximum, const std::string& text);

  // The downloader's notification handler (worker thread): progress to the window, failure texts
  // to statusText, a cancelled installation stops the download.
  void HandleDownloadEvent(const THttpDownloadInfo& AInfo, bool& Abort);

  // The steps of the chain.
  bool DownloadFonts();
  bool TransferCef();
  bool Download();
  bool Install();
  bool UpdateRegistry();
  bool UpdateShortcuts();
  bool DoSetAutoStart();

  // Writes fontinst.inf in the font folder and starts the font installer when fonts lie there.
  bool InstallFonts();
  // The font folder of the working folder, where the font installer and the fonts lie.
  std::string FontDir() const { return workDir_ + "Fonts/"; }

  // The web-core runtime: already where the products look for it (the common runtime folder or
  // the "cef" product's folder), or a copy to take from another of the maker's products.
  bool CefInstalled();
  bool CheckIfCefExists(std::string& source);

  // Writes the user's auto-start value `name`: the quoted program, a blank and the command line.
  // Throws RegistryError when the store cannot be written.
  bool SetAutoRun(const std::string& name, const std::string& program, const std::string& commandLine);

  // Package extraction and file copy.
  void DeleteStaleFiles(const std::string& installFolder);
  bool DeleteFileRetry(const std::string& file, int attempts, int pauseMs);
  bool ExtractPackage(const TProductInfo& product);
  void BuildUninstallList(const TProductInfo& product);
  // Puts the files of `source`, a folder of freshly extracted files that it uses up, into `dest`:
  // moved where both lie on one file system, copied where not.
  bool CopyDirectory(const std::string& source, const std::string& dest);
  bool CopyFileRetry(const std::string& source, const std::string& dest);
  void CopyDirectoryQuiet(const std::string& source, const std::string& dest);
  static void CountFiles(const std::string& folder, int& counter);

  // Package download and the area code.
  bool DownloadFile(IHttpClient& downloader, const std::string& url, int attempts, const std::string& fileName);
  bool UrlExists(const std::string& url);
  std::string GetAreaCode();
  bool ReadAreaCodeFromCommonIni(std::string& value);
  bool GetAreaCodeByIp(std::string& value);

  const std::string& CommonRoot() const { return commonRoot_; }
  const std::string& WorkDir() const { return workDir_; }
  const std::string& WorkTempDir() const { return workTempDir_; }
  const std::string& UninstallDatPath() const { return uninstallDatPath_; }
  TSysConfig& Config() { return config_; }
  const std::string& StatusText() const { return statusText_; }
  const std::string& InstallPath() const { return installPath_; }
  bool Succeeded() const { return succeeded_; }
  bool Cancelled() const { return cancelled_; }
  bool Paused() const { return paused_; }
  std::string areaCode;
  // The install report and the library it goes through (tests give their own), and the time the
  // library is given to start before the report is handed over.
  THotGather* hotGather = &HotGather();
  TZephEnvUpdate* envUpdate = &ZephEnvUpdate();
  std::chrono::milliseconds envUpdateWait{5000};
  // The background updater's list consulted for a web-core runtime: the process's own (loaded on
  // first use) unless a test gives its own.
  TVelmorabgupDispatch* updaterList = nullptr;

  TProgressEvent OnProgress;
  TNotifyEvent OnFinish;

private:
  class TInstallThread;

  void RunWorker();
  void RunStartEntries(const char* operation, const char* when, std::chrono::milliseconds pause);
  // Where the worker waits while it is held.
  void HoldPoint();
  // The progress of putting one file of the package in place, and of a folder's files in order.
  void ReportCopying(const std::string& file);
  void ReportFiles(const std::string& folder);

  IWindowThread& window_;
  IInstallerPrompts& prompts_;
  TUninstallCfg& uninstall_;
  std::string commonRoot_;
  std::string workDir_;
  std::string workTempDir_;
  std::string uninstallDatPath_;
  TSysConfig config_;
  std::string statusText_;
  std::string installPath_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> succeeded_{false};
  std::atomic<bool> paused_{false};

  // The hold: the window thread sets the flags, the worker waits at its hold points.
  std::mutex holdLock_;
  std::condition_variable holdChanged_;
  bool heldForGood_ = false;
  bool stopping_ = false;
  std::unique_ptr<TInstallThread> worker_;

  // Progress counters of one package.
  int copyTotal_ = 0;
  int copyDone_ = 0;
  // Result of the pipeline step that the uninstall listing may turn false.
  bool stepResult_ = false;
};

}  // namespace velmora
