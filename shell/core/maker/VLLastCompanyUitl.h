#pragma once
// The shared company file of the maker's products (<system drive>/Velmora/Common/VLCompany.ini):
// the last and the current taxpayer, and the taxpayer folders of the e-tax portal clients. Each
// object reads the file anew; other products may write it at any time.
#include <string>
#include <vector>

#include "ProfileFile.h"

namespace velmora::shell {

class TVLLastCompanyUitl {
public:
  TVLLastCompanyUitl();  // creates the common folder when missing

  std::string Nsrsbh() const;
  std::string Nsrmc() const;
  std::string Shxydm() const;
  // "AppPath" with every backslash doubled.
  std::string AppPath() const;
  int IsZqb() const;
  // "4", or "3" for a product of series "A02" in the RunEnvironment.ini of AppPath.
  std::string BindMethod() const;
  // The section's "name=value" lines, newest "LoginTime" first.
  void GetNsrPathOfPXKD31(std::vector<std::string>& list) const;
  void GetNsrPathOfPXKD30(std::vector<std::string>& list) const;
  // The first folder of the list that is not a local-tax path ("isHRXL" = 1), with a trailing
  // separator; "" when there is none.
  static std::string GetLastZephPathFromList(const std::vector<std::string>& list);
  void RemoveLastNsrInfo();

protected:
  ProfileFile FIniFile;

private:
  void NsrPathsOf(const std::string& section, std::vector<std::string>& list) const;
};

class TCurNsrInfo : public TVLLastCompanyUitl {
public:
  std::string lx() const;
  std::string NewNsrsbh() const;
  std::string OldNsrsbh() const;
  std::string Nsrmc() const;
  void Erase();
};

// The value of `name` in a taxpayer path's "key=value;..." list: the first item of that name (any
// case) with a value; the value is everything after the first "=".
std::string NsrPathItem(const std::string& value, const std::string& name);

}  // namespace velmora::shell
