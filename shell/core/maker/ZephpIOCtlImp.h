#pragma once
// The security module Modules/ZephIOCtl.so: whether the installed system is intact, whether a
// repair update may run, and the installation check the shell runs at start.
#include <string>

#include "DynamicLibrary.h"
#include "ShellTrace.h"

namespace velmora::shell {

class IZephpIOCtlInf {
public:
  // `aParams` is the check text in and out; the answers are 0 for passed (-1 when the module
  // cannot be asked).
  virtual int SecurityCheck(std::string& aParams) = 0;
  virtual int SqsjCheck(std::string& aParams) = 0;
  virtual int CheckMDASignVerify() = 0;

protected:
  ~IZephpIOCtlInf() = default;
};

class TZephpIOCtlImp final : public IZephpIOCtlInf {
public:
  // Binds <programDir>Modules/ZephIOCtl.so when the file is there.
  explicit TZephpIOCtlImp(const std::string& programDir);
  bool isDllLoaded() const { return library_.IsLoaded(); }
  int SecurityCheck(std::string& aParams) override;
  int SqsjCheck(std::string& aParams) override;
  int CheckMDASignVerify() override;

private:
  using TCheck = int(char** params);
  int CallCheck(TCheck* check, std::string& aParams);

  DynamicLibrary library_;
  TCheck* securityCheck_ = nullptr;
  TCheck* sqsjCheck_ = nullptr;
  int (*checkMDASignVerify_)() = nullptr;
};

// The process's binding, made on first use on the program folder; the library stays loaded.
IZephpIOCtlInf& ZephpIOCtl(const std::string& programDir);
void ReleaseZephpIOCtl();

// What the installation check needs of the program around it.
class IInstallCheckHost {
public:
  virtual void Trace(const std::string& line) = 0;
  virtual void CloseInstanceMutex() = 0;
  // A modal error box on the application window.
  virtual void ShowErrorBox(const std::string& text, const std::string& caption) = 0;
  // The web core's UpdateApp.
  virtual bool UpdateApp(const std::string& entryNames, int installType) = 0;
  // Ends the own process with the exit code; does not return in the program.
  virtual void Terminate(int exitCode) = 0;

protected:
  ~IInstallCheckHost() = default;
};

inline constexpr const char* kSystemDamagedText = "当前系统被破坏，请尝试用安装包修复或联系软件开发商。";
inline constexpr const char* kSystemDamagedCaption = "错误信息";

// The start's installation check, when `checkSecurity` is on: true when the system passed.
// Otherwise the box, a repair update where the module allows it, and host.Terminate(-1).
bool CheckInstallation(IZephpIOCtlInf& module, IInstallCheckHost& host);
// Its two halves. The module's checks, which touch nothing of the program and so may run on
// another thread: true when both passed, with what the module answered in `checkText`.
bool InstallationIntact(IZephpIOCtlInf& module, std::string& checkText);
// What a failed check leads to, on the program's own thread: the box, a repair update where the
// module allows it, and host.Terminate(-1).
void ReportDamagedInstallation(IZephpIOCtlInf& module, const std::string& checkText, IInstallCheckHost& host);
// The same on the process's binding; with `checkSecurity` off the module is never loaded.
bool CheckInstallation(const std::string& programDir, bool checkSecurity, IInstallCheckHost& host);

}  // namespace velmora::shell
