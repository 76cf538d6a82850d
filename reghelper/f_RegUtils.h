#pragma once
// The registry helper's own product record writer: under the product's key it records only where
// the product is installed.
#include <string>

namespace velmora::keyscribe {

class TRegProduct {
public:
  // Writes "GS_InstalledPath" := installPath under "\SoftWare\Velmora\<regDir>"; code, title and
  // version are accepted and not written.
  bool WriteRegInfo(const std::string& regDir, const std::string& code, const std::string& title,
                    const std::string& installPath, const std::string& version);
};

// The helper's whole run: the portal product's install folder on the system drive.
void RunKeyscribe();

}  // namespace velmora::keyscribe
