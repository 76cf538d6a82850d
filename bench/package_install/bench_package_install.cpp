// Installs one 7z package the way the install step does (extract into a time-stamped folder,
// then move it into the install folder) and prints the seconds it took.
//
//   bench_package_install <working folder with 7z.so> <package> <install folder>
#include <chrono>
#include <cstdio>
#include <functional>

#include "InstallUtils.h"
#include "f_UninstallCfg.h"

namespace {

class InlineWindow : public velmora::IWindowThread {
public:
  void Send(const std::function<void()>& work) override { work(); }
  void Post(std::function<void()> work) override { work(); }
};

class NoQuestions : public velmora::IInstallerPrompts {
public:
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  bool AskRetryCancel(const std::string&, const std::string&) override { return false; }
  void ShowError(const std::string&, const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_package_install <working folder> <package> <install folder>\n");
    return 2;
  }
  InlineWindow window;
  NoQuestions prompts;
  velmora::TUninstallCfg record{velmora::TUninstallCfg::Empty{}};
  velmora::TInstallMgr mgr(window, prompts, record, argv[1]);
  velmora::TProductInfo product;
  product.package.zipFile = argv[2];
  product.regInfo.installPath = argv[3];
  const auto start = std::chrono::steady_clock::now();
  const bool ok = mgr.ExtractPackage(product);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.3f\n", took.count());
  return ok ? 0 : 1;
}
