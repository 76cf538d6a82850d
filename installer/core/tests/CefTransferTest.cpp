#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "DynamicLibrary.h"
#include "InstallFixture.h"
#include "InstallUtils.h"
#include "Paths.h"
#include "Registry.h"
#include "Sha256Hex.h"
#include "f_PubLib.h"
#include "f_VelmorabgupDispatch.h"

namespace velmora {
namespace {

// A description with the main product and the web-core product "cef" (registered, with a package
// of its own), and the places where other products of the maker keep the runtime.
class CefTransfer : public velmora::testing::InstallRunFixture {
protected:
  void SetUp() override {
    InstallRunFixture::SetUp();
    common_ = drive_ + "/Velmora/";
    Package("main.7z", {{"a.txt", "a"}});
    Package("cef.7z", Listed({{Lib(), "from the package"}, {"locales/zh-CN.pak", "zh"}}));
    Describe({{"mainProduct", "<name>rnwqtbe</name><code>07380100010000</code><regDir>07380100010000</regDir>"
                              "<installPath>%INSTALLPATH%</installPath><title>t</title><version>1</version>",
               "1", "main.7z"},
              {"product", "<name>CEF</name><code>07380100090000</code><regDir>07380100090000</regDir>"
                          "<installPath>%INSTALLPATH%CefLib\\</installPath><title>c</title><version>1</version>",
               "1", "cef.7z"}});
  }

  static std::string Lib() { return LibraryFileName("libcef.dll"); }

  // A runtime package's files with their list, as the build writes it (sha256sum's form).
  static std::map<std::string, std::string> Listed(std::map<std::string, std::string> files) {
    std::string list;
    for (const auto& [path, contents] : files) list += Sha256Hex(contents) + "  ./" + path + "\n";
    files["runtime.sha256"] = list;
    return files;
  }

  // Folders beside `folder` that an unpacking left behind.
  static std::vector<std::string> PartsBeside(const std::string& folder) {
    std::vector<std::string> parts;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(ExtractFilePath(folder), ec))
      if (entry.path().filename().string().find(".part-") != std::string::npos) parts.push_back(entry.path());
    return parts;
  }

  // A runtime folder: the library and a file in a subfolder, marked with `mark`.
  static void Runtime(const std::string& folder, const std::string& mark) {
    ForceDirectories(folder + "locales");
    WriteFileBytes(folder + Lib(), mark);
    WriteFileBytes(folder + "locales/zh-CN.pak", mark);
  }

  static void SetUserPath(const std::string& key, const std::string& name, const std::string& path) {
    RegistryKey::Create(RegRoot::CurrentUser, "SOFTWARE\\VelMora\\" + key).WriteString(name, path);
  }

  bool CefRegistered() { return RegistryKey::Exists(RegRoot::CurrentUser, "Software\\Velmora\\07380100090000"); }

  static std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  std::string common_;
};

TEST_F(CefTransfer, RuntimeFoundOnlyThroughGsInstalledPathIsCopiedAndTheProductDropped) {
  ForceDirectories(dir_ + "Portal/");  // InstalledPath: a folder without the runtime
  SetUserPath("ZephPortal_GS3.0", "InstalledPath", dir_ + "Portal/");
  SetUserPath("ZephPortal_GS3.0", "GS_InstalledPath", dir_ + "Portal GS/");
  Runtime(dir_ + "Portal GS/CefLib/", "from GS");
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  std::vector<std::string> copied;
  mgr.OnProgress = [&](int, int, const std::string& text) {
    if (text.starts_with("正在复制文件" + dir_ + "Portal GS/CefLib/")) copied.push_back(text);
  };
  ASSERT_TRUE(RunInstall(mgr));
  ASSERT_TRUE(mgr.Succeeded()) << mgr.StatusText();

  EXPECT_EQ(ReadFileBytes(target_ + "CefLib/" + Lib()), "from GS");
  EXPECT_EQ(ReadFileBytes(target_ + "CefLib/locales/zh-CN.pak"), "from GS");
  EXPECT_EQ(copied.size(), 2u);
  EXPECT_FALSE(CefRegistered()) << "the dropped product is neither extracted nor registered";
  EXPECT_EQ(mgr.Config().products.size(), 1u);
  EXPECT_EQ(ReadFileBytes(target_ + "a.txt"), "a");
}

TEST_F(CefTransfer, RuntimeInTheCommonFolderCopiesNothing) {
  Runtime(common_ + "CefLib/", "common");
  SetUserPath("ZephPortal_GS3.0", "GS_InstalledPath", dir_ + "Portal GS/");
  Runtime(dir_ + "Portal GS/CefLib/", "from GS");
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  ASSERT_TRUE(RunInstall(mgr));
  ASSERT_TRUE(mgr.Succeeded()) << mgr.StatusText();

  // Nothing copied: the product's folder links to the runtime, by which its programs find it.
  EXPECT_EQ(std::filesystem::read_symlink(target_ + "CefLib"), common_ + "CefLib");
  EXPECT_FALSE(CefRegistered());
}

// Found nowhere, the runtime the installer carries is installed whole by the transfer step and
// then counts as present like any other.
TEST_F(CefTransfer, NoRuntimeAnywhereInstallsTheCarriedPackageWhole) {
  ForceDirectories(common_ + "CefLib");  // a common folder without the library does not count
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  ASSERT_TRUE(RunInstall(mgr));
  ASSERT_TRUE(mgr.Succeeded()) << mgr.StatusText();

  EXPECT_EQ(ReadFileBytes(target_ + "CefLib/" + Lib()), "from the package");
  EXPECT_EQ(ReadFileBytes(target_ + "CefLib/locales/zh-CN.pak"), "zh");
  EXPECT_TRUE(PartsBeside(target_ + "CefLib").empty());
  EXPECT_FALSE(CefRegistered());
  EXPECT_EQ(ReadFileBytes(target_ + "a.txt"), "a");
}

// A damaged or incomplete runtime package fails the installation with its own text and leaves
// no part of the runtime where the products would take it for theirs.
TEST_F(CefTransfer, DamagedOrIncompleteRuntimePackageFailsAndLeavesNothing) {
  const std::string list = Sha256Hex("lib") + "  ./" + Lib() + "\n" + Sha256Hex("zh") + "  ./locales/zh-CN.pak\n";
  const struct {
    const char* what;
    std::map<std::string, std::string> files;  // empty: not a 7z archive at all
    const char* reason;
  } cases[] = {
      {"without its list", {{Lib(), "lib"}}, "缺少文件列表 runtime.sha256"},
      {"a listed file missing", {{Lib(), "lib"}, {"runtime.sha256", list}}, "文件缺失或损坏: locales/zh-CN.pak"},
      {"a file changed", {{Lib(), "lib"}, {"locales/zh-CN.pak", "zh!"}, {"runtime.sha256", list}},
       "文件缺失或损坏: locales/zh-CN.pak"},
      {"without the library", Listed({{"locales/zh-CN.pak", "zh"}}), "运行环境不完整: 缺少 " },
      {"not an archive", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.files.empty()) {
      WriteFileBytes(work_ + "cef.7z", "7z\xBC\xAF\x27\x1C broken");
    } else {
      std::filesystem::remove(work_ + "cef.7z");
      std::filesystem::remove_all(dir_ + "pkg_cef.7z");
      Package("cef.7z", c.files);
    }
    TInstallMgr mgr(window_, prompts_, uninstall_, work_);
    ASSERT_TRUE(RunInstall(mgr));
    EXPECT_FALSE(mgr.Succeeded());
    EXPECT_EQ(mgr.StatusText().rfind("[TInstall.TransferCef] 异常. 运行环境安装包损坏或不完整. " + std::string(c.reason), 0), 0u)
        << mgr.StatusText();
    EXPECT_FALSE(std::filesystem::exists(target_ + "CefLib"));
    EXPECT_TRUE(PartsBeside(target_ + "CefLib").empty());
    EXPECT_FALSE(FileExists(target_ + "a.txt")) << "the chain ends at the transfer step";
  }
}

// The runtime goes once into the common folder; a product installed later into another folder
// takes it from there through the link in its folder, and nothing of it is unpacked again.
TEST_F(CefTransfer, SecondProductReusesTheRuntimeInTheCommonFolder) {
  const auto describe = [&](const std::string& code, const std::string& folder) {
    Describe({{"mainProduct", "<name>p" + code + "</name><code>" + code + "</code><regDir>" + code +
                                  "</regDir><installPath>" + Backslashed(folder) +
                                  "</installPath><title>t</title><version>1</version>",
               "1", "main.7z"},
              {"product", "<name>cef</name><code>07380100090000</code><regDir>07380100090000</regDir>"
                          "<installPath>%SYSDRIVER%\\Velmora\\CefLib\\</installPath><title>c</title>"
                          "<version>1</version>",
               "0", "cef.7z"}});
  };
  describe("07380100010000", dir_ + "first/");
  {
    TInstallMgr mgr(window_, prompts_, uninstall_, work_);
    ASSERT_TRUE(RunInstall(mgr));
    ASSERT_TRUE(mgr.Succeeded()) << mgr.StatusText();
  }
  ASSERT_EQ(ReadFileBytes(common_ + "CefLib/" + Lib()), "from the package");
  EXPECT_EQ(std::filesystem::read_symlink(dir_ + "first/CefLib"), common_ + "CefLib");
  WriteFileBytes(common_ + "CefLib/" + Lib(), "kept");

  describe("07380100050000", dir_ + "second/");
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  ASSERT_TRUE(RunInstall(mgr));
  ASSERT_TRUE(mgr.Succeeded()) << mgr.StatusText();
  EXPECT_EQ(ReadFileBytes(common_ + "CefLib/" + Lib()), "kept");
  EXPECT_EQ(ReadFileBytes(dir_ + "second/CefLib/" + Lib()), "kept");
  EXPECT_EQ(ReadFileBytes(dir_ + "second/a.txt"), "a");
}

// Where CheckIfCefExists looks when the registry names nothing useful: the updater's list (only
// with its keeper file) and the update service's program list, whose keys come escaped.
TEST_F(CefTransfer, SourcesBeyondTheRegistry) {
  struct Case {
    const char* name;
    bool keeper;                            // the keeper file below the common root
    std::vector<std::string> registered;    // "code|program folder" in the updater's list
    std::string serviceFile;                // ZephService.cfg, "" for none
    std::string expected;                   // the source below dir_, "" when none
  };
  const std::string d = dir_;
  const std::vector<Case> cases = {
      {"updater list: first entry of the product with the runtime", true,
       {"07380100010000|other/", "03350100030000|plain/", "03350100030000|carrier/"}, "", "carrier/CefLib"},
      {"updater list without its keeper file is not consulted", false, {"03350100030000|carrier/"}, "", ""},
      {"service list: escaped keys", false, {},
       "[ZephUpdateInfo]\r\n" + d + "plain/app=1\r\n" + d + "a&eq%b&lim%c/app.exe=1\r\n", "a=b;c/CefLib"},
      {"service list without a runtime", false, {}, "[ZephUpdateInfo]\r\n" + d + "plain/app=1\r\napp=1\r\n", ""},
      {"service list: the system's separators", false, {}, "[ZephUpdateInfo]\r\n" + Backslashed(d) + "carrier\\app=1\r\n",
       "carrier/CefLib"},
  };
  ForceDirectories(dir_ + "plain");
  ForceDirectories(dir_ + "other");
  Runtime(dir_ + "other/CefLib/", "x");
  Runtime(dir_ + "carrier/CefLib/", "x");
  Runtime(dir_ + "a=b;c/CefLib/", "x");
  ForceDirectories(dir_ + "Portal");
  SetUserPath("03350100030000", "AppPath", dir_ + "Portal");  // no CefLib below it
  // A key without a folder must not be read relative to where the installer happens to run.
  struct CurrentFolder {
    std::filesystem::path before = std::filesystem::current_path();
    explicit CurrentFolder(const std::string& now) { std::filesystem::current_path(now); }
    ~CurrentFolder() { std::filesystem::current_path(before); }
  } inCarrier(dir_ + "carrier");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteDir(common_ + "ZephEnvUpdate");
    ForceDirectories(common_ + "ZephEnvUpdate");
    if (c.keeper) WriteFileBytes(common_ + "ZephEnvUpdate/" + VelmorabgupFileName, "[]");
    if (!c.serviceFile.empty()) WriteFileBytes(common_ + "ZephEnvUpdate/ZephService.cfg", c.serviceFile);
    const std::string listFile = dir_ + "updater.cfg";
    std::remove(listFile.c_str());
    TVelmorabgupDispatch list(listFile);
    for (const std::string& entry : c.registered) {
      const std::string code = entry.substr(0, entry.find('|'));
      const std::string program = dir_ + entry.substr(entry.find('|') + 1) + "app";
      WriteFileBytes(program, "");
      ASSERT_TRUE(list.RegisterVelmorabgup(program, code));
    }
    TInstallMgr mgr(window_, prompts_, uninstall_, work_);
    mgr.updaterList = &list;
    std::string source;
    EXPECT_EQ(mgr.CheckIfCefExists(source), !c.expected.empty());
    EXPECT_EQ(source, c.expected.empty() ? "" : dir_ + c.expected);
  }
}

TEST_F(CefTransfer, RegistryValuesAreAskedInOrder) {
  for (const char* product : {"ZephPortal3.0", "QTRB"}) Runtime(dir_ + product + "/CefLib/", product);
  SetUserPath("QTRB", "InstalledPath", dir_ + "QTRB");
  SetUserPath("ZephPortal3.0", "InstalledPath", dir_ + "ZephPortal3.0/");
  TInstallMgr mgr(window_, prompts_, uninstall_, work_);
  std::string source;
  ASSERT_TRUE(mgr.CheckIfCefExists(source));
  EXPECT_EQ(source, dir_ + "ZephPortal3.0/CefLib");
}

}  // namespace
}  // namespace velmora
