#pragma once
// Fontconfig for a test: it sees the user's font folder below the test's own $XDG_DATA_HOME and,
// when given, one folder standing for the system's fonts; caches go below the test's folder too,
// so no test reads the machine's fonts or writes a real font cache.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

namespace velmora::testing {

class FontSandbox {
public:
  // `dir` is the test's folder (with a trailing separator).
  explicit FontSandbox(const std::string& dir, const std::string& systemFonts = "") {
    for (auto& [name, value] : saved_)
      if (const char* now = std::getenv(name)) value = now;
    setenv("XDG_DATA_HOME", (dir + "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir + "cache").c_str(), 1);
    setenv("FONTCONFIG_FILE", (dir + "fonts.conf").c_str(), 1);
    std::ofstream(dir + "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                                      << (systemFonts.empty() ? "" : "  <dir>" + systemFonts + "</dir>\n")
                                      << "  <dir prefix=\"xdg\">fonts</dir>\n"
                                         "  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n</fontconfig>\n";
  }
  // The sandbox's folders come back: a program started later must not find the account's own.
  ~FontSandbox() {
    for (const auto& [name, value] : saved_)
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
  }
  FontSandbox(const FontSandbox&) = delete;
  FontSandbox& operator=(const FontSandbox&) = delete;

private:
  std::pair<const char*, std::optional<std::string>> saved_[3] = {
      {"XDG_DATA_HOME", {}}, {"XDG_CACHE_HOME", {}}, {"FONTCONFIG_FILE", {}}};
};

}  // namespace velmora::testing
