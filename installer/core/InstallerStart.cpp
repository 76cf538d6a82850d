#include "InstallerStart.h"

#include "Paths.h"
#include "PrivateFolders.h"
#include "Resources.h"
#include "SysConfigUtils.h"
#include "Text.h"
#include "f_Debuglog.h"
#include "f_PubLib.h"
#include "f_RegUtils.h"

namespace velmora {

TInstallerStart::TInstallerStart(std::string programPath, const std::vector<std::string>& args,
                                 IInstallerPrompts& prompts, const std::string& workDir)
    : programPath_(std::move(programPath)),
      workDir_(workDir.empty() ? WorkDirOf(programPath_) : IncludeTrailingPathDelimiter(workDir)),
      prompts_(prompts) {
  for (const std::string& arg : args) {
    installIfNeeded_ = installIfNeeded_ || SameText(Trim(arg), "-i");
    autoInstall_ = autoInstall_ || SameText(Trim(arg), "-a");
  }
}

int TInstallerStart::Run(const TWindowRun& runWindow) {
  GetUpdateServiceDir();
  // Named after the program file, so a copy elsewhere runs alongside. A name that cannot be
  // created at all counts as free.
  instance_ = NamedMutex::Create(NormalizeSeparators(programPath_));
  if (instance_.IsOpen() && instance_.AlreadyExisted()) return 0;
  // Without a folder of its own there is nothing the window could install from.
  if (!PrepareWorkDir()) return kExitAfterWindow;
  if (installIfNeeded_ && MainProductInstalled()) return 0;
  runWindow(*this);
  DeleteDir(workDir_);
  return kExitAfterWindow;
}

bool TInstallerStart::PrepareWorkDir() {
  // Another user's folder, or one others can write, may hold a planted description or 7-Zip
  // library: the installer then unpacks afresh into a private folder of its own.
  if (!ForcePrivateDirectory(workDir_)) {
    const std::string untrusted = workDir_;
    workDir_ = CreatePrivateTempDirectory(TempDir() + ExtractFileName(ExcludeTrailingPathDelimiter(untrusted)) + "-");
    debugWriteToLog("工作目录" + untrusted + "不是本用户独有的目录, 改用" + workDir_);
    if (workDir_.empty()) {
      prompts_.ShowError(std::string("释放资源异常: ") + "无法创建工作目录", "安装");
      return false;
    }
  }
  ForceDirectories(workDir_ + "Temp/");
  SetHidden(workDir_, true);
  // Only a whole payload counts: the marker is written after its last file, so a run killed
  // midway unpacks again.
  const std::string unpacked = workDir_ + "Temp/unpacked";
  if (FileExists(unpacked)) return true;

  std::string error;
  const std::string zipFile = workDir_ + "Temp/res.zip";
  try {
    const auto payload = LoadProgramResource("DATA", "CSZSRES");
    if (!payload) throw ResourceError("resource CSZSRES of type DATA not found");
    WriteFileBytes(zipFile, *payload);
  } catch (const std::exception& e) {
    error = std::string("释放资源异常: ") + e.what();
    debugWriteToLog(error);
  }
  if (error.empty()) ExpandZipfile(zipFile, workDir_, error);
  if (!error.empty()) prompts_.ShowError(error, "安装");
  else WriteFileBytes(unpacked, "");
  return true;
}

bool TInstallerStart::MainProductInstalled() const {
  TSysConfig config(workDir_);
  config.SetAppPath(workDir_);
  config.LoadFromFile(workDir_ + "syscfg.xml");
  const TProductInfo* main = config.MainProduct();
  return main && TRegProduct().IsProductInstalled(main->regInfo.name, main->regInfo.code,
                                                  main->regInfo.version);
}

}  // namespace velmora
