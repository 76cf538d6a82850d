/*
 * Writes one registry value, the install folder, under the current user's product key.
 * RunKeyscribe builds the folder from the system drive and the product key. It then passes that
 * key as regDir. Failures are logged, not thrown.
 */
#include "f_RegUtils.h"

#include <exception>

#include "Paths.h"
#include "Registry.h"
#include "f_Debuglog.h"

namespace velmora::keyscribe {

namespace {

constexpr const char* kProductKey = "ZephPortal_GS3.0";
constexpr const char* kProductVersion = "V3.1.018";

}  // namespace

bool TRegProduct::WriteRegInfo(const std::string& regDir, const std::string&, const std::string&,
                               const std::string& installPath, const std::string&) {
  debugWriteToLog("进入TRegProduct.WriteRegInfo.");
  bool result = false;
  // Any std::exception from creating the key or writing the value is logged and yields false. The
  // exit line is logged in both cases.
  try {
    // For regDir "ZephPortal_GS3.0" this is "\SoftWare\Velmora\ZephPortal_GS3.0".
    RegistryKey key = RegistryKey::Create(RegRoot::CurrentUser, "\\SoftWare\\Velmora\\" + regDir);
    key.WriteString("GS_InstalledPath", installPath);
    result = true;
  } catch (const std::exception& e) {
    debugWriteToLog(std::string("[TRegProduct.WriteRegInfo] 异常. ") + e.what());
  }
  debugWriteToLog("退出TRegProduct.WriteRegInfo.");
  return result;
}

void RunKeyscribe() {
  // The system drive stands for "<letter>:"; the folder lies below it as on the system.
  const std::string installFolder = SystemDrive() + "/Velmora/" + kProductKey + "_jzqx/";
  // With SystemDrive() giving "<drive>" the value is "<drive>/Velmora/ZephPortal_GS3.0_jzqx/". The
  // bool result is dropped, so a failed write still ends the program normally.
  TRegProduct().WriteRegInfo(kProductKey, "", "", installFolder, kProductVersion);
}

}  // namespace velmora::keyscribe
