// The start's units as the program has them.
#include <cstdlib>
#include <future>
#include <utility>

#include "AssistantLaunch.h"
#include "Loomhost.h"
#include "Paths.h"
#include "ShellUi.h"
#include "ShellUnits.h"
#include "TkvqContext.h"
#include "TraceLog.h"
#include "VLSvcAPIHelper.h"
#include "ZephService.h"
#include "ZephpIOCtlImp.h"
#include "f_NetData.h"
#include "f_WBXAppsafeExtInterface.h"

namespace velmora::shell {

namespace {

// Fits the trace log to the plain line callback that the assistant context takes.
void Trace(const std::string& line) { TraceLog().Write(line); }

class TProgramAssistant : public IAssistantLaunch {
public:
  // The lambda asks a new TZephService for the install path on each call, so the path is not fixed
  // when the context is made.
  explicit TProgramAssistant(std::function<void()> handOverWait)
      : context_(MakeAssistantContext(ProgramDir(), Trace, [] { return TZephService().MRDQInstallPath(); },
                                      std::move(handOverWait))) {}
  bool AssistantPreCheck() override { return RunAssistantPreCheck(context_); }
  void SlimUpStart(const std::string& appId, const std::string& areaCode, const std::string& productCode) override {
    StartSlimUp(context_, appId, areaCode, productCode);
  }
  bool AssistantHandOver() override { return ShouldHandOverToAssistant(context_); }

private:
  TAssistantContext context_;
};

class TProgramDevice : public IDeviceInterface {
public:
  // The answer is dropped, and the process's shared interface is made here on first use.
  void GetWBXInsertUpdateEvent() override { TWBXExtInterface::Instance().GetWBXInsertUpdateEvent(); }
  void Release() override { TWBXExtInterface::ReleaseInstance(); }
};

class TProgramNetData : public INetDataLibrary {
public:
  void InitializeWhenPresent(const std::string& programDir) override { InitNetData(programDir); }
};

// What the installation check needs of the running program.
class TInstallCheckHost : public IInstallCheckHost {
public:
  explicit TInstallCheckHost(IShellUi& ui) : ui_(ui) {}
  void Trace(const std::string& line) override { TraceLog().Write(line); }
  void CloseInstanceMutex() override { TkvqContext().CloseMutex(); }
  void ShowErrorBox(const std::string& text, const std::string& caption) override { ui_.ShowErrorBox(text, caption); }
  bool UpdateApp(const std::string& entryNames, int installType) override {
    // The names go over as a C string pointer, which stays valid only for the length of this call.
    return Loomhost().UpdateApp(entryNames.c_str(), installType);
  }
  // _Exit ends the process at once, so no static destructor or atexit handler runs, and the static
  // units below are never torn down.
  void Terminate(int exitCode) override { std::_Exit(exitCode); }

private:
  IShellUi& ui_;
};

class TProgramSecurity : public ISecurityCheck {
public:
  explicit TProgramSecurity(IShellUi& ui) : host_(ui) {}
  void StartInstallCheck() override {
    // The check runs on its own thread, and the future holds its verdict and explaining text until
    // RunInstallCheck takes them.
    check_ = std::async(std::launch::async, [] {
      std::string checkText;
      const bool intact = InstallationIntact(ZephpIOCtl(ProgramDir()), checkText);
      return std::make_pair(intact, checkText);
    });
  }
  void RunInstallCheck() override {
    // Without an earlier start, the check starts now and is waited for at once, so the answer is
    // the same, only not overlapped.
    if (!check_.valid()) StartInstallCheck();
    // get() empties the future, so a later call starts a fresh check through the test above.
    const auto [intact, checkText] = check_.get();
    // Only a damaged installation is reported, through the host, which can close the mutex, show a
    // box, update or end the process.
    if (!intact) ReportDamagedInstallation(ZephpIOCtl(ProgramDir()), checkText, host_);
  }
  void Release() override { ReleaseZephpIOCtl(); }

private:
  TInstallCheckHost host_;
  std::future<std::pair<bool, std::string>> check_;
};

class TProgramServiceHost : public IServiceHost {
public:
  void DeployHelpService(const std::string& appId, const std::string& programDir) override {
    // Each line of the deployment goes to the web core's log as the argument of a printf-style
    // format.
    shell::DeployHelpService(appId, programDir, VLSvcAPIHelper(), [](const std::string& line) {
      Loomhost().Log("%s", line);
    });
  }
  void Unload() override { ReleaseVLSvcAPIHelper(); }
};

}  // namespace

TShellUnits ProgramShellUnits(IShellUi& ui, std::function<void()> handOverWait) {
  // These are function statics, made on the first call only, so the ui and handOverWait of any
  // later call are ignored and every call returns the same units.
  static TProgramAssistant assistant(std::move(handOverWait));
  static TProgramDevice device;
  static TProgramNetData netData;
  static TProgramSecurity security(ui);
  static TProgramServiceHost serviceHost;
  return {&assistant, &device, &netData, &security, &serviceHost};
}

}  // namespace velmora::shell
