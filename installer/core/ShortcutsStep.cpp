// The install chain's shortcut step: every product's desktop and program-menu links; the main
// product's go into the uninstall record.
#include <exception>

#include "InstallUtils.h"
#include "Paths.h"
#include "f_Debuglog.h"
#include "f_ShortcutUtils.h"
#include "f_UninstallCfg.h"

namespace velmora {

bool TInstallMgr::UpdateShortcuts() {
  if (cancelled_) return false;
  debugWriteToLog("进入TInstallMgr.UpdateShortcuts.");
  bool result = false;
  try {
    TShortcutProduct shortcuts;
    result = true;
    for (size_t i = 0; i < config_.products.size() && result; ++i) {
      const TProductInfo& product = config_.products[i];
      const std::string& folder = product.regInfo.installPath;
      // An icon missing from the install folder leaves the link with the program's own.
      auto iconOf = [&](const TShortcutInfo& s) {
        std::string icon = folder + NormalizeSeparators(s.icon);
        return !s.icon.empty() && FileExists(icon) ? icon : std::string();
      };
      // A link without its program would open nothing; it is neither made nor recorded.
      auto found = [&](const TShortcutInfo& s, const std::string& target) {
        if (target.empty()) debugWriteToLog("未找到快捷方式" + s.title + "的程序" + s.exe + ", 不创建该快捷方式.");
        return !target.empty();
      };
      for (const TShortcutInfo& s : product.desktopShortcuts) {
        std::string target = config_.FindExeFile(s.exe, folder);
        if (!found(s, target)) continue;
        if (!shortcuts.CreateDesktopShortcut(s.title, target, s.cmdLine, iconOf(s))) {
          result = false;
          break;
        }
        if (i == 0) uninstall_.desktopShortcuts.push_back({s.title, "", target});
      }
      for (size_t k = 0; k < product.programShortcuts.size() && result; ++k) {
        const TShortcutInfo& s = product.programShortcuts[k];
        std::string target = config_.FindExeFile(s.exe, folder);
        if (!found(s, target)) continue;
        if (!shortcuts.CreateProgramShortcut(s.title, s.programDir, s.cmdLine, iconOf(s), target)) {
          result = false;
          break;
        }
        if (i == 0) uninstall_.programShortcuts.push_back({s.title, s.programDir, target});
      }
    }
  } catch (const std::exception& e) {
    debugWriteToLog(std::string("[TInstallMgr.UpdateShortcuts] 异常. ") + e.what());
    result = false;
  }
  debugWriteToLog("退出TInstallMgr.UpdateShortcuts.");
  return result;
}

}  // namespace velmora
