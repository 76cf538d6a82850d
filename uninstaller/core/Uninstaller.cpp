/*
 * Drives one uninstall. LoadRecord reads uninstall.dat from the program's own folder, and
 * EndRunningPrograms ends processes that run listed files. Remove then deletes shortcuts, registry
 * records and files, and FinishRemoval takes the record, the program and the folder. Run chains
 * these steps when there is no window, while the form calls them one by one. Every removal step
 * reports through Note, which turns removals into progress and everything else into log lines and
 * leftovers. finishOnly_, set by LoadRecord, lets a second start finish a run that stopped after
 * the record was deleted.
 */
#include "Uninstaller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "Clock.h"
#include "ContainedFiles.h"
#include "InstalledFiles.h"
#include "Paths.h"
#include "Processes.h"
#include "ProductRecords.h"
#include "RunningPrograms.h"
#include "ShortcutRemoval.h"
#include "UpdatedFiles.h"

namespace velmora {

namespace {

constexpr const char* kCaption = "卸载";
constexpr const char* kRecordName = "uninstall.dat";

// Everything still below `folder`, folders after what they hold.
std::vector<std::string> Remaining(const std::string& folder) {
  // Any error ends the walk without a report, so a missing folder yields an empty list.
  std::vector<std::string> left;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    left.push_back(it->path().string());
  return left;
}

// The folder with links resolved, as the paths of running programs name it.
std::string ResolvedFolder(const std::string& folder) {
  std::error_code ec;
  const std::string resolved = std::filesystem::weakly_canonical(folder, ec).string();
  // On error the folder is returned as given. The resolved form gets a trailing delimiter so that
  // file names append directly.
  return ec ? folder : IncludeTrailingPathDelimiter(resolved);
}

}  // namespace

// Until LoadRecord learns the product's name, the log goes to a generic file in TEMP.
TUninstaller::TUninstaller(std::string programPath, IInstallerPrompts* prompts)
    : programPath_(std::move(programPath)),
      programName_(ExtractFileName(programPath_)),
      installDir_(ResolvedFolder(ExtractFilePath(programPath_))),
      prompts_(prompts),
      logFile_(TempDir() + "Uninstall.log") {}

void TUninstaller::Log(const std::string& line) {
  try {
    AppendToFile(logFile_, FormatDateTime("yyyy-mm-dd hh:nn:ss", Now()) + "  " + line + "\n");
  } catch (const std::exception&) {
    // A log that cannot be written must not stop the removal.
  }
}

bool TUninstaller::LoadRecord() {
  const std::string file = installDir_ + kRecordName;
  if (!FileExists(file)) {
    const std::vector<std::string> left = Remaining(installDir_);
    // Without a record, the run only counts as a finish when the single entry left is this program
    // itself. For example, a folder that holds Uninstall plus Log/ gives two entries and is
    // refused.
    finishOnly_ = left.size() == 1 && left.front() == installDir_ + programName_;
    if (finishOnly_) return true;
    const std::string text = "未找到卸载信息文件" + file + "，无法卸载。";
    Log(text);
    if (prompts_) prompts_->ShowError(text, kCaption);
    else std::fprintf(stderr, "%s\n", text.c_str());
    return false;
  }
  if (!record_.LoadFromFile(file)) {
    const std::string text = "卸载信息文件" + file + "已损坏，无法卸载。";
    Log(text + " " + record_.lastError);
    if (prompts_) prompts_->ShowError(text, kCaption);
    else std::fprintf(stderr, "%s\n", text.c_str());
    return false;
  }
  // Only a name without separators goes into the log file's name, so the log stays directly in
  // TEMP.
  if (IsPlainFileName(record_.name)) logFile_ = TempDir() + "Uninstall_" + record_.name + ".log";
  Log("卸载 " + record_.title + " " + record_.version + "，安装目录 " + installDir_);
  return true;
}

std::string TUninstaller::ConfirmText() const { return "确定要卸载" + record_.title + "吗？"; }

std::vector<RunningProgram> TUninstaller::RunningInstalledPrograms() const {
  const TUpdatedFiles updated = UpdateDeliveredFiles(installDir_);
  std::vector<RunningProgram> running;
  for (const RunningProgram& p : ProgramsRunningFrom(installDir_)) {
    // The part of the path after installDir_ is matched against each listed file with its
    // separators normalised, so a process running an unlisted file is left alone.
    const std::string relative = p.path.substr(installDir_.size());
    const auto listed = [&](const std::vector<std::string>& files) {
      return std::any_of(files.begin(), files.end(),
                         [&](const std::string& file) { return NormalizeSeparators(file) == relative; });
    };
    if (listed(record_.installedFiles) || listed(updated.files)) running.push_back(p);
  }
  return running;
}

bool TUninstaller::EndRunningPrograms() {
  std::vector<RunningProgram> running = RunningInstalledPrograms();
  stillRunning_.clear();
  if (running.empty()) return true;
  // Without prompts nothing is asked, and the programs are ended straight away.
  if (prompts_ && !AskToEndRunning(*prompts_, {record_.title}, kCaption)) {
    Log("用户取消：程序仍在运行。");
    return false;
  }
  // A launcher may start its program again as it ends: look once more after each round. The
  // question may have taken long, and an id may name another process by now: only the process
  // found (the same start time) is ended.
  for (int round = 0; round < 3 && !running.empty(); ++round) {
    for (const RunningProgram& p : running) {
      if (!EndSameProcess(p.pid, p.started)) {
        Log("未结束进程 " + std::to_string(p.pid) + "：已不是找到的 " + p.path);
        continue;
      }
      WaitForProcess(p.pid, std::chrono::milliseconds(5000));
      Log("结束进程 " + std::to_string(p.pid));
    }
    running = RunningInstalledPrograms();
  }
  for (const RunningProgram& p : running) {
    Log("程序仍在运行：" + p.path + "（进程 " + std::to_string(p.pid) + "）");
    stillRunning_.push_back(p.path);
  }
  return true;
}

void TUninstaller::Progress(const std::string& text) {
  ++done_;
  // done_ can pass total_ because files delivered by updates are not counted in the estimate. The
  // clamp keeps the reported progress at most full.
  if (OnProgress) OnProgress(std::min(done_, total_), total_, text);
}

// A removal counts only as progress. Kept and Refused notes are logged, and their path becomes a
// leftover.
void TUninstaller::Note(const TRemovalNote& note) {
  switch (note.kind) {
    case TRemovalNote::Removed:
      Progress("正在删除 " + note.path);
      return;
    case TRemovalNote::Kept:
      Log("未删除 " + note.path + "：" + note.why);
      break;
    case TRemovalNote::Refused:
      Log("拒绝删除 " + note.path + "：" + note.why);
      break;
  }
  leftovers_.push_back(note.path);
}

TUninstallExit TUninstaller::Remove() {
  leftovers_.clear();
  done_ = 0;
  // Two steps per shortcut (link and entry), one per listed file and folder, and 6 fixed steps.
  // For example, 1 desktop and 1 menu shortcut with 10 files and 2 folders gives 4 + 12 + 6 = 22.
  total_ = static_cast<int>(2 * (record_.desktopShortcuts.size() + record_.programShortcuts.size()) +
                            record_.installedFiles.size() + record_.installedDirs.size()) + 6;
  const TRemovalNotes note = [this](const TRemovalNote& n) { Note(n); };
  if (!finishOnly_) {
    RemoveShortcuts(record_, installDir_, note);
    Progress("正在删除注册信息...");
    const TRecordRemoved removed = [this](const std::string& name) { Log("删除 " + name); };
    try {
      // An exception skips the remaining registry steps but not the file removal, and the registry
      // then counts as one leftover.
      const std::vector<TOwnProduct> products = FindOwnProducts(programPath_);
      RemoveAutoStartValues(record_, products, installDir_, removed);
      RemoveUpdaterRegistrations(record_, installDir_, removed);
      RemoveProductRecords(record_, products, installDir_, removed);
      RemoveUninstallEntries(programPath_, removed);
    } catch (const std::exception& e) {
      // The store could not be read or written: the files still go, and a later run finds the
      // records again by where they point.
      Log(std::string("删除注册信息失败：") + e.what());
      leftovers_.push_back("注册表");
    }
    // What updates delivered goes with what the installer delivered; their records last.
    const TUpdatedFiles updated = UpdateDeliveredFiles(installDir_);
    // Update files are appended after the installer's, which keeps the update's own records at the
    // end of the list.
    std::vector<std::string> files = record_.installedFiles, dirs = record_.installedDirs;
    files.insert(files.end(), updated.files.begin(), updated.files.end());
    dirs.insert(dirs.end(), updated.dirs.begin(), updated.dirs.end());
    // uninstall.dat and the program are held back here. FinishRemoval deletes them last, so a run
    // cut short can still be found and finished.
    RemoveInstalledFiles(installDir_, files, dirs, {kRecordName, programName_}, note);
    NoteRemoval(note, RemoveUpdateFolder(installDir_), UpdateFolderOf(installDir_));
  }
  return FinishRemoval();
}

TUninstallExit TUninstaller::FinishRemoval() {
  const TRemovalNotes note = [this](const TRemovalNote& n) { Note(n); };
  // The record goes before the program. After a stop between the two, only the program is left,
  // which LoadRecord recognises as a finish-only run.
  NoteRemoval(note, RemoveFileWithin(installDir_, kRecordName), installDir_ + kRecordName);
  NoteRemoval(note, RemoveFileWithin(installDir_, programName_), programPath_);
  std::error_code ec;
  // This only succeeds on an empty folder. The error is ignored because whatever stays is listed
  // below.
  std::filesystem::remove(ExcludeTrailingPathDelimiter(installDir_), ec);
  for (const std::string& path : stillRunning_) {
    Log("仍在运行 " + path);
    leftovers_.push_back(path);
  }
  // Anything still in the folder that was not noted yet becomes a leftover. A folder that stayed
  // but holds nothing counts as a leftover itself.
  if (DirectoryExists(installDir_)) {
    for (const std::string& path : Remaining(installDir_)) {
      if (std::find(leftovers_.begin(), leftovers_.end(), path) != leftovers_.end()) continue;
      Log("保留 " + path);
      leftovers_.push_back(path);
    }
    if (leftovers_.empty()) leftovers_.push_back(installDir_);
  }
  Log(leftovers_.empty() ? "卸载完成。" : "卸载完成，" + std::to_string(leftovers_.size()) + "项未删除。");
  return leftovers_.empty() ? ueRemoved : ueLeftovers;
}

TUninstallExit TUninstaller::Run() {
  if (!LoadRecord()) return ueNoRecord;
  // A finish-only run neither asks nor ends programs, since only the uninstall program itself
  // remains.
  if (!finishOnly_ && prompts_ && !prompts_->AskYesNo(ConfirmText(), kCaption)) return ueCancelled;
  if (!finishOnly_ && !EndRunningPrograms()) return ueCancelled;
  return Remove();
}

}  // namespace velmora
