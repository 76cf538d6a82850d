#pragma once
// The product records of the current user's registry: the maker's record under
// "\SoftWare\Velmora\<key>" that the maker's programs read to find each other, and the system's
// uninstall entry.
#include <string>

namespace velmora {

class TRegProduct {
public:
  // True when the record of `code` exists and belongs to it (its PID equals the code without
  // regard to case); `regDir` is not used, the record is looked up under the code.
  bool ReadRegInfo(const std::string& regDir, const std::string& code, std::string& installedPath,
                   std::string& name, std::string& version);
  // The record is there and, unless `version` is empty, at exactly that version.
  bool IsProductInstalled(const std::string& name, const std::string& code, const std::string& version);
  bool WriteRegInfo(const std::string& regDir, const std::string& code, const std::string& title,
                    const std::string& installPath, const std::string& version);
  bool WriteUninstallInfo(const std::string& regDir, const std::string& name, const std::string& title,
                          const std::string& uninstall, const std::string& version);
};

}  // namespace velmora
