/*
 * Reads the shared VLCompany.ini: plain getters for the "LastNsrInfo" and "CurNsrInfo" sections,
 * plus taxpayer-folder sections whose lines look like "folder=key=value;key=value". NsrPathItem
 * parses such a list, NsrPathsOf orders lines with the newest LoginTime first, and
 * GetLastZephPathFromList picks the first folder not marked isHRXL=1.
 */
#include "VLLastCompanyUitl.h"

#include <algorithm>

#include "Paths.h"
#include "Text.h"

namespace velmora::shell {

namespace {

constexpr const char* kLast = "LastNsrInfo";
constexpr const char* kCurrent = "CurNsrInfo";

std::string CommonDir() { return SystemDrive() + "/Velmora/Common/"; }

// Everything after the first '=': "D:\A=LoginTime=5;isHRXL=0" gives "LoginTime=5;isHRXL=0".
std::string ValueOfLine(const std::string& line) {
  const auto equals = line.find('=');
  return equals == std::string::npos ? "" : line.substr(equals + 1);
}

}  // namespace

std::string NsrPathItem(const std::string& value, const std::string& name) {
  std::size_t start = 0;
  // The <= also examines the item after a trailing ';' and runs once for "". For
  // NsrPathItem("a=1;LoginTime=7", "logintime") the second item matches and gives "7";
  // "LoginTime=" has no value, so the search goes on.
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    const std::string item = value.substr(start, end - start);
    const auto equals = item.find('=');
    if (equals != std::string::npos && SameText(Trim(item.substr(0, equals)), name) && equals + 1 < item.size())
      return item.substr(equals + 1);
    start = end + 1;
  }
  return "";
}

TVLLastCompanyUitl::TVLLastCompanyUitl() : FIniFile(CommonDir() + "VLCompany.ini") { ForceDirectories(CommonDir()); }

std::string TVLLastCompanyUitl::Nsrsbh() const { return FIniFile.ReadString(kLast, "Nsrsbh"); }
std::string TVLLastCompanyUitl::Nsrmc() const { return FIniFile.ReadString(kLast, "Nsrmc"); }
std::string TVLLastCompanyUitl::Shxydm() const { return FIniFile.ReadString(kLast, "Shxydm"); }
int TVLLastCompanyUitl::IsZqb() const { return FIniFile.ReadInteger(kLast, "isRunOnZqb", 0); }

std::string TVLLastCompanyUitl::AppPath() const {
  // "C:\App" becomes "C:\\App".
  return ReplaceText(FIniFile.ReadString(kLast, "AppPath"), "\\", "\\\\");
}

std::string TVLLastCompanyUitl::BindMethod() const {
  const std::string file = IncludeTrailingPathDelimiter(NormalizeSeparators(AppPath())) + "RunEnvironment.ini";
  if (!FileExists(file)) return "4";
  try {
    // A missing file, a read error or any series other than A02 gives "4".
    return SameText(ProfileFile(file).ReadString("RunEnv", "cpxllx"), "A02") ? "3" : "4";
  } catch (const std::exception&) {
    return "4";
  }
}

void TVLLastCompanyUitl::NsrPathsOf(const std::string& section, std::vector<std::string>& list) const {
  list = FIniFile.ReadSectionValues(section);
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    // LoginTime values are compared as text, largest first; a missing one is "" and sorts last,
    // and the stable sort keeps file order among ties.
    return NsrPathItem(ValueOfLine(a), "LoginTime") > NsrPathItem(ValueOfLine(b), "LoginTime");
  });
}

void TVLLastCompanyUitl::GetNsrPathOfPXKD31(std::vector<std::string>& list) const { NsrPathsOf("NsrPathPXKD31", list); }
void TVLLastCompanyUitl::GetNsrPathOfPXKD30(std::vector<std::string>& list) const { NsrPathsOf("NsrPathPXKD30", list); }

std::string TVLLastCompanyUitl::GetLastZephPathFromList(const std::vector<std::string>& list) {
  for (const std::string& line : list) {
    if (std::string(Trim(NsrPathItem(ValueOfLine(line), "isHRXL"))) == "1") continue;
    // The folder is the text before the line's first '='.
    return IncludeTrailingPathDelimiter(NormalizeSeparators(line.substr(0, line.find('='))));
  }
  return "";
}

void TVLLastCompanyUitl::RemoveLastNsrInfo() { FIniFile.EraseSection(kLast); }

std::string TCurNsrInfo::lx() const { return FIniFile.ReadString(kCurrent, "lx"); }
std::string TCurNsrInfo::NewNsrsbh() const { return FIniFile.ReadString(kCurrent, "NewNsrsbh"); }
std::string TCurNsrInfo::OldNsrsbh() const { return FIniFile.ReadString(kCurrent, "OldNsrsbh"); }
std::string TCurNsrInfo::Nsrmc() const { return FIniFile.ReadString(kCurrent, "Nsrmc"); }
void TCurNsrInfo::Erase() { FIniFile.EraseSection(kCurrent); }

}  // namespace velmora::shell
