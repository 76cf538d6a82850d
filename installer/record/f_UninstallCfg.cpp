/*
 * Reads and writes the uninstall record as an INI file: scalar fields go under the regInfo
 * section, shortcuts are keyed by their title, and installed folders and files are keyed by their
 * position in the list. SaveToFile rebuilds the whole text in one update, so it belongs after the
 * lists are complete. LoadFromFile overwrites the scalar fields but appends to the four lists. The
 * shared record from UninstallCfg() loads the file lying beside the program on first use.
 */
#include "f_UninstallCfg.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <utility>

#include "Paths.h"
#include "ProfileFile.h"
#include "Text.h"
#include "f_Debuglog.h"

namespace velmora {

namespace {

constexpr const char* kRegInfo = "regInfo";

// The value of a "key=value" line: everything after the first "=", so "Log=1" stays whole.
std::pair<std::string, std::string> SplitLine(const std::string& line) {
  // A line without "=" becomes a key with an empty value, and only the first "=" splits: "Log"
  // gives {"Log", ""}, while "a=b=c" gives {"a", "b=c"}.
  size_t eq = line.find('=');
  if (eq == std::string::npos) return {line, ""};
  return {line.substr(0, eq), line.substr(eq + 1)};
}

}  // namespace

TUninstallCfg::TUninstallCfg() {
  // A missing file leaves every field at its default. The load's result is dropped here, so a
  // failed read shows only in lastError and the log.
  std::string beside = ProgramDir() + "uninstall.dat";
  if (FileExists(beside)) LoadFromFile(beside);
}

// Only the two installed-path lists are emptied; shortcuts and the regInfo fields are kept.
void TUninstallCfg::ClearInstalled() {
  installedFiles.clear();
  installedDirs.clear();
}

void TUninstallCfg::SaveToFile(const std::string& path) {
  debugWriteToLog("进入TUninstallCfg.SaveToFile.");
  try {
    // One atomic write of a fresh text: no key of an earlier record survives.
    ProfileFile(path).Update([&](ProfileText& text) {
      // Without this reset, a record that listed five installed files and now lists three would
      // keep its old keys 3 and 4.
      text = ProfileText("");
      // A name the code page cannot carry is written as the system writes it, with "?" for what
      // it lacks, rather than losing the whole record.
      const auto held = [](const std::string& value) {
        // The round trip through the code page is how a lossy name is detected: only a value that
        // comes back different is logged.
        std::string written = AnsiToUtf8(Utf8ToAnsi(value, Unconvertible::Replace), Unconvertible::Replace);
        if (written != value)
          debugWriteToLog("[TUninstallCfg.SaveToFile] 系统代码页无法表示的名称. " + value + " 写为 " + written);
        return written;
      };
      const auto set = [&](const char* section, const std::string& key, const std::string& value) {
        text.Set(section, held(key), held(value));
      };
      const std::pair<const char*, std::string> values[] = {
          {"regDir", regDir},           {"name", name},
          {"code", code},               {"title", title},
          {"version", version},         {"areaCode", areaCode},
          {"areaName", areaName},       {"productCode", productCode},
          {"hotGatherTheme", hotGatherTheme}, {"themeColor", ColorToString(themeColor)},
      };
      for (const auto& [key, value] : values) set(kRegInfo, key, value);
      // A desktop shortcut is stored as its title with an empty value, and target is never
      // written, so both programDir and target are empty after a load.
      for (const auto& s : desktopShortcuts) set("desktopShortcuts", s.title, "");
      for (const auto& s : programShortcuts) set("programShortcuts", s.title, s.programDir);
      // The index keys only keep the keys distinct; the loader discards them and keeps the values
      // in the order ReadSectionValues returns them.
      for (size_t i = 0; i < installedDirs.size(); ++i) set("installedDirs", std::to_string(i), installedDirs[i]);
      for (size_t i = 0; i < installedFiles.size(); ++i) set("installedFiles", std::to_string(i), installedFiles[i]);
    });
  } catch (const std::exception& e) {
    debugWriteToLog(std::string("[TUninstallCfg.SaveToFile] 异常. ") + e.what());
    // A record of an earlier installation must not pass for this one's.
    std::error_code ec;
    // With the error_code overload, remove neither throws nor complains when no file exists.
    std::filesystem::remove(path, ec);
  }
  debugWriteToLog("退出TUninstallCfg.SaveToFile.");
}

bool TUninstallCfg::LoadFromFile(const std::string& path) {
  debugWriteToLog("进入TUninstallCfg.LoadFromFile.");
  bool result = true;
  try {
    ProfileFile ini(path);
    regDir = ini.ReadString(kRegInfo, "regDir");
    name = ini.ReadString(kRegInfo, "name");
    code = ini.ReadString(kRegInfo, "code");
    title = ini.ReadString(kRegInfo, "title");
    version = ini.ReadString(kRegInfo, "version");
    areaCode = ini.ReadString(kRegInfo, "areaCode");
    areaName = ini.ReadString(kRegInfo, "areaName");
    productCode = ini.ReadString(kRegInfo, "productCode");
    hotGatherTheme = ini.ReadString(kRegInfo, "hotGatherTheme");
    themeColor = StringToColor(ini.ReadString(kRegInfo, "themeColor"));
    // Entries are appended to whatever the list already holds, so a second load into the same
    // record repeats them.
    for (const auto& line : ini.ReadSectionValues("desktopShortcuts")) {
      auto [key, value] = SplitLine(line);
      desktopShortcuts.push_back({key, value, ""});
    }
    for (const auto& line : ini.ReadSectionValues("programShortcuts")) {
      auto [key, value] = SplitLine(line);
      programShortcuts.push_back({key, value, ""});
    }
    for (const auto& line : ini.ReadSectionValues("installedDirs")) installedDirs.push_back(SplitLine(line).second);
    for (const auto& line : ini.ReadSectionValues("installedFiles")) installedFiles.push_back(SplitLine(line).second);
  } catch (const std::exception& e) {
    // Fields assigned before the exception keep their new values; the later fields keep their
    // earlier ones.
    result = false;
    lastError = std::string("[TUninstallCfg.LoadFromFile] 异常. ") + e.what();
    debugWriteToLog(lastError);
  }
  debugWriteToLog("退出TUninstallCfg.LoadFromFile.");
  return result;
}

TUninstallCfg& UninstallCfg() {
  // Built once, on the first call, by the default constructor, which loads the file beside the
  // program.
  static TUninstallCfg record;
  return record;
}

}  // namespace velmora
