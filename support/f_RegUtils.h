#pragma once
// The product record that the maker's programs keep under the current user's key, by which they
// find each other.
#include <string>

namespace velmora {

class TRegProduct {
public:
  // True when the record of `code` exists and its PID is that code (without regard to case);
  // the out values then hold its InstalledPath, Name and Version. `regDir` is not used: records
  // are looked up by code.
  bool ReadRegInfo(const std::string& regDir, const std::string& code, std::string& installedPath,
                   std::string& name, std::string& version);
  // The record exists and, unless `version` is empty, carries exactly that version.
  bool IsProductInstalled(const std::string& name, const std::string& code,
                          const std::string& version);
};

}  // namespace velmora
