// The taxpayer files shared with the maker's other products, on a temporary system drive and
// registry store.
#include <gtest/gtest.h>

#include <filesystem>

#include "Paths.h"
#include "ProfileFile.h"
#include "Registry.h"
#include "Sandbox.h"
#include "VLLastCompanyUitl.h"
#include "ZephService.h"

using namespace velmora;
using namespace velmora::shell;

namespace {

// Tests here write under the fixture's SystemDrive() and into the current-user registry.
class TaxpayerFiles : public velmora::testing::SandboxTest {
protected:
  // Opens the company profile afresh on each call, so each read sees what earlier writes left.
  ProfileFile Company() { return ProfileFile(SystemDrive() + "/Velmora/Common/VLCompany.ini"); }
};

TEST_F(TaxpayerFiles, ErasingSectionsLeavesTheOthers) {
  ForceDirectories(SystemDrive() + "/Velmora/Common/");
  Company().WriteString("QyList", "a", "1");
  TVLLastCompanyUitl().RemoveLastNsrInfo();  // missing: nothing else changes
  Company().WriteString("LastNsrInfo", "Nsrsbh", "91440000X");
  Company().WriteString("CurNsrInfo", "lx", "1");
  // Removing LastNsrInfo and erasing CurNsrInfo delete whole sections; QyList must survive both.
  TVLLastCompanyUitl().RemoveLastNsrInfo();
  TCurNsrInfo().Erase();
  EXPECT_EQ(Company().ReadSections(), std::vector<std::string>{"QyList"});
}

TEST_F(TaxpayerFiles, TaxpayerPathsNewestFirstSkippingLocalTax) {
  const struct {
    std::vector<std::pair<std::string, std::string>> px31, px30;
    std::string lastPath;
  } cases[] = {
      {{{"D:\\old", "LoginTime=2023-01-01;isHRXL=0"}, {"D:\\new", "logintime=2024-05-01"}}, {}, "D:/new/"},
      {{{"D:\\hr", "LoginTime=2025;isHRXL=1"}, {"D:\\ok", "LoginTime=2024;isHRXL="}}, {}, "D:/ok/"},
      {{{"D:\\hr", "isHRXL= 1 ;LoginTime=2025"}}, {{"E:\\v30", "LoginTime=1"}}, "E:/v30/"},
      {{}, {}, ""},
  };
  for (const auto& c : cases) {
    // Deleting the file first keeps one case's sections out of the next.
    std::filesystem::remove(SystemDrive() + "/Velmora/Common/VLCompany.ini");
    ForceDirectories(SystemDrive() + "/Velmora/Common/");
    for (const auto& [k, v] : c.px31) Company().WriteString("NsrPathPXKD31", k, v);
    for (const auto& [k, v] : c.px30) Company().WriteString("NsrPathPXKD30", k, v);
    EXPECT_EQ(TZephService::GetInstance().LastPath(), c.lastPath);
  }
}

TEST_F(TaxpayerFiles, InstallPathsFollowTheAreaCode) {
  const struct {
    std::string area;
    std::vector<std::string> keys;
    std::string path;
  } cases[] = {
      {"", {"WKPRTM_GS", "WKPRTM_GS_GD"}, "WKPRTM_GS"},
      {"440100", {"WKPRTM_GS", "ZephPortal_GS3.0"}, "WKPRTM_GS"},
      {"440000", {"WKPRTM_GS", "WKPRTM_GS_GD", "ZephPortal_GS3.0"}, "WKPRTM_GS_GD"},
      {"440000", {"WKPRTM_GS", "ZephPortal_GS3.0"}, "ZephPortal_GS3.0"},
      {"440000", {}, ""},
  };
  for (const auto& c : cases) {
    // The whole Velmora key is deleted so keys from an earlier case don't count.
    RegistryKey::Delete(RegRoot::CurrentUser, "Software\\Velmora");
    for (const auto& k : c.keys)
      RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora\\" + k).WriteString("InstalledPath", k);
    TZephService::GetInstance().AreaCode = c.area;
    EXPECT_EQ(TZephService::GetInstance().InstallPath(), c.path) << c.area;
  }
}

TEST_F(TaxpayerFiles, AssistantProgramAndInstaller) {
  // With nothing registered the path is empty.
  EXPECT_EQ(TZephService::GetInstance().MRDQInstallPath(), "");
  auto key = RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora\\mrdq2.0");
  key.WriteString("InstalledPath", "/opt/mrdq/");
  key.WriteString("FileName", "mrdq");
  // InstalledPath and FileName are joined as written, with no separator added between them.
  EXPECT_EQ(TZephService::GetInstance().MRDQInstallPath(), "/opt/mrdq/mrdq");

  ForceDirectories(SystemDrive() + "/Velmora/Common/");
  ProfileFile paths(SystemDrive() + "/Velmora/Common/installpath.ini");
  // The installer's folder comes from DownloadDir in this section of installpath.ini; a folder
  // that does not exist gives an empty answer.
  paths.WriteString("07770100010000", "DownloadDir", dir_ + "missing");
  EXPECT_EQ(TZephService::GetInstance().MRDQInstallFile(), "");
  paths.WriteString("07770100010000", "DownloadDir", dir_);
  // An existing folder gives the fixed installer name inside it.
  EXPECT_EQ(TZephService::GetInstance().MRDQInstallFile(), dir_ + "mrdqGDInstnew");
}

TEST_F(TaxpayerFiles, BindMethodFromTheLastProductsSeries) {
  ForceDirectories(SystemDrive() + "/Velmora/Common/");
  const std::string product = dir_ + "product/";
  ForceDirectories(product);
  // The product folder is found through the AppPath of LastNsrInfo in the company profile.
  Company().WriteString("LastNsrInfo", "AppPath", product);
  for (const auto& [series, method] : std::vector<std::pair<std::string, std::string>>{
           {"A01", "4"}, {"a02", "3"}, {"B", "4"}}) {
    ProfileFile(product + "RunEnvironment.ini").WriteString("RunEnv", "cpxllx", series);
    EXPECT_EQ(TVLLastCompanyUitl().BindMethod(), method) << series;
  }
  std::filesystem::remove(product + "RunEnvironment.ini");
  EXPECT_EQ(TVLLastCompanyUitl().BindMethod(), "4");
}

}  // namespace
