/*
 * Reads and writes the current user's product records through RegistryKey. Each public operation
 * runs inside Logged, which writes an entry and an exit line to the debug log and turns a thrown
 * std::exception into false. ReadRegInfo and IsProductInstalled look a record up under the product
 * code, WriteRegInfo creates it under regDir, and WriteUninstallInfo fills the uninstall entry
 * named by name.
 */
#include "f_RegUtils.h"

#include <exception>
#include <stdexcept>

#include "Registry.h"
#include "Text.h"
#include "f_Debuglog.h"

namespace velmora {

namespace {

constexpr const char* kProductRoot = "\\SoftWare\\Velmora\\";
constexpr const char* kUninstallRoot = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Runs one operation between its entry and exit lines; an error is logged and counts as false.
template <class Body>
bool Logged(const char* operation, Body body) {
  const std::string op = std::string("TRegProduct.") + operation;
  debugWriteToLog("进入" + op + ".");
  // Stays false when the body throws; an exception not derived from std::exception is not caught
  // and leaves without the exit line.
  bool result = false;
  try {
    result = body();
  } catch (const std::exception& e) {
    debugWriteToLog("[" + op + "] 异常. " + e.what());
  }
  debugWriteToLog("退出" + op + ".");
  return result;
}

}  // namespace

bool TRegProduct::ReadRegInfo(const std::string&, const std::string& code, std::string& installedPath,
                              std::string& name, std::string& version) {
  return Logged("ReadRegInfo", [&] {
    if (code.empty()) return false;  // would open the maker's root key itself
    auto key = RegistryKey::Open(RegRoot::CurrentUser, kProductRoot + code, RegAccess::Read);
    // A key that opens but whose PID differs from code, ignoring case, counts as no record; code
    // 0738ABC with PID 0738abc matches.
    if (!key || !SameText(key->ReadString("PID"), code)) return false;
    installedPath = key->ReadString("InstalledPath");
    name = key->ReadString("Name");
    version = key->ReadString("Version");
    return true;
  });
}

bool TRegProduct::IsProductInstalled(const std::string&, const std::string& code, const std::string& version) {
  std::string installedPath, name, recorded;
  // The name argument is unused; the version is compared exactly, so 2.0.013a and 2.0.013A differ.
  return ReadRegInfo("", code, installedPath, name, recorded) && (version.empty() || recorded == version);
}

bool TRegProduct::WriteRegInfo(const std::string& regDir, const std::string& code, const std::string& title,
                               const std::string& installPath, const std::string& version) {
  return Logged("WriteRegInfo", [&] {
    // Without them the values would land in the maker's root key, or in a record nobody finds.
    if (regDir.empty() || code.empty()) throw std::invalid_argument("no product code");
    RegistryKey key = RegistryKey::Create(RegRoot::CurrentUser, kProductRoot + regDir);
    key.WriteString("InstalledPath", installPath);
    key.WriteString("PID", code);
    key.WriteString("Name", title);
    key.WriteString("Version", version);
    return true;
  });
}

bool TRegProduct::WriteUninstallInfo(const std::string&, const std::string& name, const std::string& title,
                                     const std::string& uninstall, const std::string& version) {
  return Logged("WriteUninstallInfo", [&] {
    RegistryKey key = RegistryKey::Create(RegRoot::CurrentUser, kUninstallRoot + name);
    key.WriteString("UninstallString", uninstall);
    key.WriteString("DisplayName", title);
    key.WriteString("DisplayVersion", version);
    key.WriteString("DisplayIcon", uninstall);
    return true;
  });
}

}  // namespace velmora
