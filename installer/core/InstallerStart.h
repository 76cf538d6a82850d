#pragma once
// The installer from process start to its window: one instance per program file, the working
// folder unpacked from the payload the program carries, the switches, and the end of the run.
#include <functional>
#include <string>
#include <vector>

#include "InstallerPrompts.h"
#include "NamedMutex.h"

namespace velmora {

class TInstallerStart {
public:
  // Creates the install window and returns when it has closed.
  using TWindowRun = std::function<void(TInstallerStart&)>;

  // The exit code after the window closed, however the installation went (all 32 bits set).
  static constexpr int kExitAfterWindow = -1;

  // `workDir` empty: the program's own ("<program>_RES/"); else the one the start-up part chose.
  TInstallerStart(std::string programPath, const std::vector<std::string>& args,
                  IInstallerPrompts& prompts, const std::string& workDir = {});

  // The whole start. Returns 0 when the program ends without a window (another instance of the
  // same file runs, or "-i" finds the main product installed); otherwise runs the window, removes
  // the working folder and returns kExitAfterWindow.
  int Run(const TWindowRun& runWindow);

  // "<program without extension>_RES/".
  const std::string& WorkDir() const { return workDir_; }
  bool InstallIfNeeded() const { return installIfNeeded_; }  // "-i"
  bool AutoInstall() const { return autoInstall_; }          // "-a"
  IInstallerPrompts& Prompts() { return prompts_; }

  // Makes the hidden working folder and unpacks the payload into it unless an earlier run left
  // its install description there; a failure is shown and the start goes on. A folder at that
  // place that is not this user's alone is left alone: WorkDir() becomes a fresh private folder
  // in TEMP instead. False, after a box, when no private folder can be made.
  bool PrepareWorkDir();
  // The main product of the working folder's description is registered at its version.
  bool MainProductInstalled() const;

private:
  std::string programPath_;
  std::string workDir_;
  bool installIfNeeded_ = false;
  bool autoInstall_ = false;
  IInstallerPrompts& prompts_;
  NamedMutex instance_;  // held for the life of the process
};

}  // namespace velmora
