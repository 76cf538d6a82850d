/*
 * Writes and reads freedesktop desktop entries for shell links. EncodeDesktopEntry builds the
 * command from the link's target and its split arguments: it quotes each one by the Exec rules,
 * then escapes the whole text as a string value. SaveDesktopEntry writes that text into the folder
 * as an executable file. Reading goes the other way: EntryValue finds a key's line and undoes the
 * string escapes, and both DesktopEntryWorkingFolder and InstalledDesktopEntryId rely on it to
 * match entries in the user's program menu.
 */
#include "DesktopEntry.h"

#include "FileStream.h"
#include "Paths.h"
#include "Processes.h"
#include "UserFolders.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

namespace velmora {

namespace {

// A value of type string: backslashes and line breaks escaped.
std::string StringValue(std::string_view text) {
  // Each backslash is doubled; C:\x becomes C:\\x.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

// One argument of the command: quoted when it holds a reserved character, and with "%" doubled,
// since a single one would start a field code.
std::string ExecArgument(std::string_view arg) {
  // These characters force quotes. An empty argument is quoted too, so it stays an argument of its
  // own.
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
  std::string out = quote ? "\"" : "";
  for (char c : arg) {
    // Inside quotes, only the double quote, backquote, dollar and backslash take a backslash; a"b
    // becomes "a\"b".
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    // A % is doubled whether the argument is quoted or not; 50% becomes 50%%.
    if (c == '%') out += '%';
  }
  if (quote) out += '"';
  return out;
}

}  // namespace

std::string EncodeDesktopEntry(const ShellLink& link, const std::string& title, const std::string& windowClass) {
  std::string exec = ExecArgument(link.path);
  for (const std::string& arg : SplitCommandLine(link.arguments)) exec += ' ' + ExecArgument(arg);
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  out += "Name=" + StringValue(title) + "\n";
  // The Exec text is quoted first and then escaped as a string, so every backslash that
  // ExecArgument added is doubled once more: the argument a"b becomes "a\"b", then "a\\"b" in the
  // file.
  out += "Exec=" + StringValue(exec) + "\n";
  if (!link.workingDirectory.empty()) out += "Path=" + StringValue(link.workingDirectory) + "\n";
  if (!link.iconLocation.empty()) out += "Icon=" + StringValue(link.iconLocation) + "\n";
  // The class of the windows the program shows, so that the desktop groups them under this
  // launcher.
  const std::string program = windowClass.empty() ? ProgramBaseName(link.path) : windowClass;
  // When both the window class and the target's name give nothing, no StartupWMClass line is
  // written.
  if (!program.empty()) out += "StartupWMClass=" + StringValue(program) + "\n";
  out += "Terminal=false\n";
  return out;
}

bool SaveDesktopEntry(const ShellLink& link, const std::string& folder, const std::string& title,
                      const std::string& windowClass) {
  // Nothing is written unless there is a target and the title is a plain file name, since the
  // title becomes the file's name.
  if (link.path.empty() || !IsPlainFileName(title)) return false;
  // Any std::exception from building the text, creating the file or writing it ends in false.
  try {
    std::string text = EncodeDesktopEntry(link, title, windowClass);
    OutputFile file = OutputFile::Create(IncludeTrailingPathDelimiter(folder) + title + ".desktop");
    if (!file.WriteAll(text.data(), text.size())) return false;
    file.Close(0755);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

std::string ReadEntry(const std::string& file) {
  try {
    // A file that cannot be read yields empty text, in which EntryValue finds nothing.
    return ReadFileBytes(file);
  } catch (const std::exception&) {
    return {};
  }
}

// The value of `key` in the entry's text, escapes undone; empty when it names none.
std::string EntryValue(const std::string& text, std::string_view key) {
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + begin, end - begin);
    begin = end + 1;
    // Matches only the exact key followed by "=", so "Path" does not match a "PathX=" line. The
    // first such line wins, and no group header is checked.
    if (!line.starts_with(key) || line.substr(key.size(), 1) != "=") continue;
    std::string value;
    for (size_t i = key.size() + 1; i < line.size(); ++i) {
      // A backslash that ends the line is kept as it is.
      if (line[i] != '\\' || i + 1 == line.size()) {
        value += line[i];
        continue;
      }
      switch (line[++i]) {
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        // An unknown escape yields the character after the backslash, so a doubled backslash gives
        // one.
        case 's': value += ' '; break;
        default: value += line[i];
      }
    }
    return value;
  }
  return {};
}

}  // namespace

std::string DesktopEntryWorkingFolder(const std::string& file) { return EntryValue(ReadEntry(file), "Path"); }

std::string InstalledDesktopEntryId(const std::string& programFolder, const std::string& windowClass) {
  namespace fs = std::filesystem;
  const std::string menu = IncludeTrailingPathDelimiter(UserApplicationsDir());
  const std::string folder = IncludeTrailingPathDelimiter(programFolder);
  std::vector<std::string> ids;
  std::error_code ec;
  // An error while walking the menu ends the search with whatever was found so far; a missing menu
  // folder finds nothing.
  for (auto it = fs::recursive_directory_iterator(menu, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path().extension() != ".desktop") continue;
    const std::string text = ReadEntry(it->path().string());
    // Both the window class and the working folder must match. A trailing delimiter is added on
    // both sides, so "/opt/app" and "/opt/app/" compare equal.
    if (EntryValue(text, "StartupWMClass") != windowClass ||
        IncludeTrailingPathDelimiter(EntryValue(text, "Path")) != folder)
      continue;
    // The desktop's id of an entry below the menu: its path there, with "-" for each separator.
    std::string id = it->path().string().substr(menu.size());
    // For example, menu/games/foo.desktop gives games/foo, then games-foo.
    id.resize(id.size() - std::string_view(".desktop").size());
    for (char& c : id)
      if (c == PathDelim) c = '-';
    ids.push_back(id);
  }
  // The smallest id in byte order is chosen, so the answer does not depend on the order in which
  // the walk meets files.
  return ids.empty() ? std::string() : *std::min_element(ids.begin(), ids.end());
}

}  // namespace velmora
