#pragma once
// Where the maker's sibling products are installed, as their registry records and shared files
// tell. One per process, made on first use, released at the end.
#include <string>

namespace velmora::shell {

class TZephService {
public:
  static TZephService& GetInstance();
  static void Release();

  std::string AreaCode;

  // The tax-information product's folder (the Guangdong record, or the portal's, for 440000).
  std::string InstallPath() const;
  // The newest taxpayer folder of the e-tax portal clients (3.1 before 3.0).
  std::string LastPath() const;
  // The companion assistant's program: its record's folder and file name.
  std::string MRDQInstallPath() const;
  // The assistant's installer in its download folder, when that folder exists.
  std::string MRDQInstallFile() const;
};

}  // namespace velmora::shell
