// The programs the description starts when setup has finished and when the user leaves the
// installer from its finish page.
#include <chrono>
#include <exception>
#include <thread>

#include "InstallUtils.h"
#include "Processes.h"
#include "Text.h"
#include "f_Debuglog.h"

namespace velmora {

namespace {

// Caps the wait for an entry marked to be waited for at one hour.
constexpr std::chrono::milliseconds kStartTimeout{3600000};

}  // namespace

// A program that fails to start is only logged, so later entries still run. Without `wait`, the
// call returns as soon as the process has started.
void TInstallMgr::ExecuteExe(const std::string& program, const std::string& commandLine,
                             std::chrono::milliseconds timeout, bool wait) {
  debugWriteToLog("开始启动" + program + ", 命令行参数:" + commandLine + ". 是否阻塞式启动:" +
                  (wait ? "True" : "False"));
  StartOutcome started = StartProgram(program, commandLine, ShowMode::Normal);
  if (!started) {
    debugWriteToLog("执行EXE [" + program + "] 失败. 错误号" + std::to_string(started.error) + ".");
    return;
  }
  if (!wait) return;
  debugWriteToLog("启动进程成功. 等待进程结束");
  WaitForProcess(started.pid, timeout);
  debugWriteToLog("进程结束.");
}

// Entries run in description order, each whose when-value matches `when` without regard to case.
// The pause follows every entry, the last one included. An exception ends the remaining entries.
void TInstallMgr::RunStartEntries(const char* operation, const char* when, std::chrono::milliseconds pause) {
  if (cancelled_) return;
  const std::string op = std::string("TInstallMgr.") + operation;
  debugWriteToLog("进入" + op + ".");
  try {
    for (const TStartupInfo& entry : config_.startups) {
      if (!SameText(entry.whenExec, when)) continue;
      const std::string program = config_.FindExeFile(entry.exe, installPath_);
      // The command line begins with the program itself: a program found as "/opt/k/run" with
      // cmdLine "-s" gives "/opt/k/run -s".
      ExecuteExe(program, program + " " + entry.cmdLine, kStartTimeout, entry.waitfor);
      std::this_thread::sleep_for(pause);
    }
  } catch (const std::exception& e) {
    debugWriteToLog("[" + op + "] 异常. " + e.what());
  }
  debugWriteToLog("退出" + op + ".");
}

void TInstallMgr::DoStarupUpAfterSetupFinished() {
  RunStartEntries("DoStarupUpAfterSetupFinished", "weAfterSetupFinished", std::chrono::milliseconds(0));
}

// Entries started on leaving the installer are spaced 2 s apart.
void TInstallMgr::DoStarupUpAfterExitSetup() {
  RunStartEntries("DoStarupUpAfterExitSetup", "weAfterExitSetup", std::chrono::milliseconds(2000));
}

}  // namespace velmora
