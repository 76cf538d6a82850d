// The install chain's last step: the products that start with the user's session.
#include <exception>

#include "InstallUtils.h"
#include "Registry.h"
#include "f_Debuglog.h"

namespace velmora {

namespace {

constexpr const char* RunKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

bool TInstallMgr::SetAutoRun(const std::string& name, const std::string& program,
                             const std::string& commandLine) {
  // A value without its program would start nothing, or whatever the command line names.
  if (program.empty()) {
    debugWriteToLog("未找到" + name + "的自动启动程序, 不写入自动启动项.");
    return true;
  }
  // Every user's registry on the system has this key; a fresh store gets it at first use.
  RegistryKey::Create(RegRoot::CurrentUser, RunKey).WriteString(name, "\"" + program + "\" " + commandLine);
  return true;
}

bool TInstallMgr::DoSetAutoStart() {
  debugWriteToLog("进入TInstallMgr.DoSetAutoStart.");
  bool result = true;
  try {
    for (const TProductInfo& product : config_.products) {
      const TRegInfo& reg = product.regInfo;
      if (reg.autoLaunchExe.empty()) continue;
      result = SetAutoRun(reg.name, config_.FindExeFile(reg.autoLaunchExe, reg.installPath),
                          reg.autoLaunchCmdLine);
    }
  } catch (const std::exception& e) {
    result = false;
    debugWriteToLog(std::string("[TInstallMgr.DoSetAutoStart] 异常. ") + e.what());
  }
  debugWriteToLog("退出TInstallMgr.DoSetAutoStart.");
  return result;
}

}  // namespace velmora
