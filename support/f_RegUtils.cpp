#include "f_RegUtils.h"

#include "Registry.h"
#include "Text.h"
#include "f_Debuglog.h"

namespace velmora {

namespace {

constexpr const char* kProductRoot = "\\SoftWare\\Velmora\\";

}  // namespace

bool TRegProduct::ReadRegInfo(const std::string& /*regDir*/, const std::string& code,
                              std::string& installedPath, std::string& name, std::string& version) {
  debugWriteToLog("进入TRegProduct.ReadRegInfo.");
  bool result = false;
  try {
    // An empty code would name the maker's key itself, which is no product's record.
    if (auto key = code.empty() ? std::nullopt
                                : RegistryKey::Open(RegRoot::CurrentUser, kProductRoot + code,
                                                    RegAccess::Read);
        key && SameText(key->ReadString("PID"), code)) {
      installedPath = key->ReadString("InstalledPath");
      name = key->ReadString("Name");
      version = key->ReadString("Version");
      result = true;
    }
  } catch (const std::exception& e) {
    debugWriteToLog(std::string("[TRegProduct.ReadRegInfo] 异常. ") + e.what());
  }
  debugWriteToLog("退出TRegProduct.ReadRegInfo.");
  return result;
}

bool TRegProduct::IsProductInstalled(const std::string& /*name*/, const std::string& code,
                                     const std::string& version) {
  std::string installedPath, name, recorded;
  return ReadRegInfo({}, code, installedPath, name, recorded) &&
         (version.empty() || recorded == version);
}

}  // namespace velmora
