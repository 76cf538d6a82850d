#pragma once
// A working folder as the installer unpacks it (the 7-Zip library, packages made with the real
// 7z command, a GBK description), a registry store and an install target of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "DynamicLibrary.h"
#include "InstallUtils.h"
#include "Paths.h"
#include "Registry.h"
#include "Sandbox.h"
#include "ScriptedUi.h"
#include "Text.h"
#include "f_UninstallCfg.h"

namespace velmora::testing {

struct ProductXml {
  std::string element;  // "mainProduct" or "product"
  std::string regInfo;  // inner XML of regInfo
  std::string doReg = "1";
  std::string package;  // file name in the working folder
};

class InstallFixture : public SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    setenv("VELMORA_REGISTRY", (dir_ + "registry.db").c_str(), 1);
    work_ = dir_ + "setup_RES/";
    ForceDirectories(work_);
    std::filesystem::copy_file("/usr/lib/p7zip/7z.so", work_ + LibraryFileName("7z.dll"));
    target_ = dir_ + "Program Files/Velmora/";
  }

  // Packs files (path -> contents; a path ending in "/" is an empty folder) into work_/name.
  void Package(const std::string& name, const std::map<std::string, std::string>& files) {
    std::string src = dir_ + "pkg_" + name + "/";
    for (const auto& [path, contents] : files) {
      ForceDirectories(ExtractFilePath(src + path));
      if (path.back() != '/') WriteFileBytes(src + path, contents);
    }
    std::string out;
    ASSERT_EQ(RunProgram("/usr/bin/7z", {"a", "-bd", "-y", work_ + name, src + "*"}, &out), 0) << out;
  }

  // Writes syscfg.xml; `system` and `startups` are inner XML of those elements.
  void Describe(const std::vector<ProductXml>& products, const std::string& system = "",
                const std::string& startups = "") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<root><system><themeColor>$00D46F1F</themeColor>"
                      "<areaCode>440000</areaCode><areaName>广东</areaName>" + system + "</system>";
    std::string rest;
    for (const ProductXml& p : products) {
      std::string element = "<regInfo doReg=\"" + p.doReg + "\">" + p.regInfo + "</regInfo><package><zipFile>%APPPATH%" +
                            p.package + "</zipFile></package>";
      if (p.element == "mainProduct") xml += "<mainProduct>" + element + "</mainProduct>";
      else rest += "<product>" + element + "</product>";
    }
    xml += "<products>" + rest + "</products><startups>" + startups + "</startups></root>";
    WriteFileBytes(work_ + "syscfg.xml", Utf8ToAnsi(xml));
  }

  // The main product (with an extra uninstall folder) and a tool in a subfolder.
  void StandardProducts(const std::string& system = "", const std::string& startups = "") {
    Package("main.7z", {{"bin/Hostela", "#!/bin/sh\n"}, {"Config/a.cfg", "a=1"}, {"说明.txt", "税务"}, {"Cache/", ""}});
    Package("tool.7z", {{"tool.dat", "tool"}, {"Cache/x", "x"}});
    Describe({{"mainProduct",
               "<name>rnwqtbe</name><code>07380100010000</code><regDir>07380100010000</regDir>"
               "<installPath>%INSTALLPATH%</installPath><title>电子税务局</title><version>2.0.013</version>"
               "<uninstall>%INSTALLPATH%uninst</uninstall><uninstallDirs><uninstallDir>Log</uninstallDir></uninstallDirs>",
               "1", "main.7z"},
              {"product",
               "<name>tool</name><code>07380100020000</code><regDir>07380100020000</regDir>"
               "<installPath>%INSTALLPATH%Tools\\</installPath><title>工具</title><version>1.0.1</version>"
               "<uninstall>%INSTALLPATH%uninst</uninstall>",
               "1", "tool.7z"}},
             system, startups);
  }

  std::string RegValue(const std::string& key, const std::string& name) {
    auto k = RegistryKey::Open(RegRoot::CurrentUser, key, RegAccess::Read);
    return k ? k->ReadString(name) : "<no key>";
  }

  std::string work_, target_;
};

// The whole installation run as the window runs it, on a window thread of the test's own.
class InstallRunFixture : public InstallFixture {
protected:
  // Starts the installation into target_ and waits for its end; false when it never ended.
  bool RunInstall(TInstallMgr& mgr, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::promise<void> finished;
    window_.Run([&] {
      mgr.OnFinish = [&] {
        mgr.FinishInstall([](bool) {});
        finished.set_value();
      };
      mgr.SetInstallPath(target_);
      mgr.StartInstall();
    });
    return finished.get_future().wait_for(limit) == std::future_status::ready;
  }

  TestWindowThread window_;
  ScriptedPrompts prompts_;
  TUninstallCfg uninstall_{TUninstallCfg::Empty{}};
};

}  // namespace velmora::testing
