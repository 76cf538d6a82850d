#pragma once
// The uninstall program's core: the record of the installation it lies in, the user's consent,
// the programs still running, and the removal of what the installer did, nothing else.
//
// The order lets a run that was cut short at any point be finished by running the program again:
// links, then the registry (auto-start values, the updater's registrations, product records,
// uninstall entries: the products found through the entries that name this program), then the listed
// files and folders, then `uninstall.dat`, then the program itself and the install folder when
// it is empty. Until the record goes everything is found through it; after that only the program
// is left, and a start that finds nothing else beside it finishes the job.
#include <functional>
#include <string>
#include <vector>

#include "InstallerPrompts.h"
#include "Processes.h"
#include "RemovalNotes.h"
#include "f_UninstallCfg.h"

namespace velmora {

enum TUninstallExit {
  ueRemoved = 0,
  ueCancelled = 1,   // the user said no; also a second start while one runs
  ueLeftovers = 2,   // removed, but something listed or the install folder stayed (see the log)
  ueNoRecord = 3,    // uninstall.dat missing or damaged: nothing removed
};

class TUninstaller {
public:
  // `programPath`: the running uninstall program; its folder is the install folder. Without
  // `prompts` nothing is asked (the "-s" run): running programs are ended without a question.
  TUninstaller(std::string programPath, IInstallerPrompts* prompts);

  // Reads uninstall.dat. False when it is missing or damaged; the message has then been shown
  // (or, without prompts, logged) and nothing may be removed, unless FinishOnly() holds.
  bool LoadRecord();
  // The record was removed by an earlier run cut short and only the program itself is left.
  bool FinishOnly() const { return finishOnly_; }
  const TUninstallCfg& Record() const { return record_; }
  const std::string& InstallDir() const { return installDir_; }
  // "确定要卸载<title>吗？"
  std::string ConfirmText() const;
  // Asks whether programs of the installation (files the record lists) that still run may be
  // ended and ends them; false when the user said no. Programs that still run after its tries
  // count as leftovers of the removal.
  bool EndRunningPrograms();
  // Removes everything, reporting each step (done, total, text). Returns ueRemoved or
  // ueLeftovers; the leftovers are in Leftovers() and in the log.
  TUninstallExit Remove();
  const std::vector<std::string>& Leftovers() const { return leftovers_; }
  // The uninstall's own log, in TEMP, so that it outlives the install folder.
  const std::string& LogFile() const { return logFile_; }

  // The whole run without a window: load, confirm (when asking), end programs, remove.
  TUninstallExit Run();

  std::function<void(int done, int total, const std::string& text)> OnProgress;

private:
  // The processes running a program file the record (or an update's signed list) names.
  std::vector<RunningProgram> RunningInstalledPrograms() const;
  void Log(const std::string& line);
  void Note(const TRemovalNote& note);
  void Progress(const std::string& text);
  TUninstallExit FinishRemoval();

  std::string programPath_;
  std::string programName_;
  std::string installDir_;
  IInstallerPrompts* prompts_;
  TUninstallCfg record_{TUninstallCfg::Empty{}};
  bool finishOnly_ = false;
  std::string logFile_;
  std::vector<std::string> leftovers_;
  std::vector<std::string> stillRunning_;  // programs that ran on after every try to end them
  int done_ = 0, total_ = 0;
};

}  // namespace velmora
