// One start of the product update as UpdateApp makes it, without a window: the other process of
// the update's crash tests.
//   webcore_update_probe PROGRAM_DIR FEED PUBLIC_KEY_FILE INSTALLED_VERSION [ready]
// Prints the outcome ("unchanged", "restart", "failed") and, when the background check ran, its
// final status; "ready" raises page-ready afterwards.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "Paths.h"
#include "Updater.h"

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  loomhost::TUpdater updater(argv[1], [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  loomhost::TUpdateSettings settings;
  settings.Feed = argv[2];
  settings.PublicKey = velmora::ReadFileBytes(argv[3]);
  settings.ProductCode = "07380100010000";
  settings.InstalledVersion = argv[4];
  settings.CheckDelaySeconds = 0;
  const auto outcome = updater.Start(settings);
  std::printf("%s\n", outcome == loomhost::TStartOutcome::Restart  ? "restart"
                      : outcome == loomhost::TStartOutcome::Failed ? "failed"
                                                                   : "unchanged");
  if (argc > 5 && std::string(argv[5]) == "ready") updater.PageReady();
  for (int i = 0; i < 600 && updater.Running(); ++i) {
    const std::string state = nlohmann::json::parse(updater.Status()).value("state", "");
    if (state != "idle" && state != "checking" && state != "downloading") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  updater.Stop();
  std::printf("%s\n", updater.Status().c_str());
  return 0;
}
