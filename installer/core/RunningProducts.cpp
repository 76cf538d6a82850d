/*
 * Finds the description's products whose programs are running and ends them once the user agrees.
 * CheckRunningProducts matches each shortcut's program file name against running processes and
 * collects every matching title once. A yes hands over to KillRunningProducts, which also looks at
 * start entries, gathers each distinct process id and ends the processes one after another.
 */
#include "RunningProducts.h"

#include <algorithm>
#include <chrono>

#include "Paths.h"
#include "Processes.h"
#include "RunningPrograms.h"

namespace velmora {

namespace {

// Visits each product's desktop shortcuts, then its program shortcuts, product by product in
// description order.
template <typename F>
void ForEachShortcut(const TSysConfig& config, F f) {
  for (const TProductInfo& p : config.products) {
    for (const TShortcutInfo& s : p.desktopShortcuts) f(s);
    for (const TShortcutInfo& s : p.programShortcuts) f(s);
  }
}

void AddUnique(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

bool CheckRunningProducts(const TSysConfig& config, IInstallerPrompts& prompts) {
  std::vector<std::string> titles;
  ForEachShortcut(config, [&](const TShortcutInfo& s) {
    if (FindProcess(ExtractFileName(s.exe))) AddUnique(titles, s.title);
  });
  if (titles.empty()) return true;
  if (!AskToEndRunning(prompts, titles, "安装")) return false;
  KillRunningProducts(config);
  return true;
}

void KillRunningProducts(const TSysConfig& config) {
  std::vector<std::string> names;
  auto collect = [&](const std::string& exe) {
    const std::string name = ExtractFileName(exe);
    // A shortcut or start entry without a program yields an empty name and is skipped.
    if (!name.empty() && FindProcess(name)) AddUnique(names, name);
  };
  ForEachShortcut(config, [&](const TShortcutInfo& s) { collect(s.exe); });
  for (const TStartupInfo& s : config.startups) collect(s.exe);

  std::vector<ProcessId> ids;
  // A process found under two names is ended only once.
  for (const std::string& name : names)
    for (ProcessId pid : FindProcessIds(name))
      if (std::find(ids.begin(), ids.end(), pid) == ids.end()) ids.push_back(pid);
  // A process that cannot be ended counts as ended; waiting covers the ones that take a moment.
  for (ProcessId pid : ids) {
    EndProcess(pid);
    WaitForProcess(pid, std::chrono::milliseconds(5000));
  }
}

}  // namespace velmora
