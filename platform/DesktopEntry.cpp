#include "DesktopEntry.h"

#include "FileStream.h"
#include "Paths.h"
#include "Processes.h"

#include <string_view>

namespace velmora {

namespace {

// A value of type string: backslashes and line breaks escaped.
std::string StringValue(std::string_view text) {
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
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
  std::string out = quote ? "\"" : "";
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  if (quote) out += '"';
  return out;
}

}  // namespace

std::string EncodeDesktopEntry(const ShellLink& link, const std::string& title) {
  std::string exec = ExecArgument(link.path);
  for (const std::string& arg : SplitCommandLine(link.arguments)) exec += ' ' + ExecArgument(arg);
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  out += "Name=" + StringValue(title) + "\n";
  out += "Exec=" + StringValue(exec) + "\n";
  if (!link.workingDirectory.empty()) out += "Path=" + StringValue(link.workingDirectory) + "\n";
  if (!link.iconLocation.empty()) out += "Icon=" + StringValue(link.iconLocation) + "\n";
  // The program's windows carry its file name as their class (X11) and application id
  // (Wayland), so the desktop groups them under this launcher.
  const std::string program = ProgramBaseName(link.path);
  if (!program.empty()) out += "StartupWMClass=" + StringValue(program) + "\n";
  out += "Terminal=false\n";
  return out;
}

bool SaveDesktopEntry(const ShellLink& link, const std::string& folder, const std::string& title) {
  if (link.path.empty() || !IsPlainFileName(title)) return false;
  try {
    std::string text = EncodeDesktopEntry(link, title);
    OutputFile file = OutputFile::Create(IncludeTrailingPathDelimiter(folder) + title + ".desktop");
    if (!file.WriteAll(text.data(), text.size())) return false;
    file.Close(0755);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string DesktopEntryWorkingFolder(const std::string& file) {
  std::string text;
  try {
    text = ReadFileBytes(file);
  } catch (const std::exception&) {
    return {};
  }
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + begin, end - begin);
    begin = end + 1;
    if (line.substr(0, 5) != "Path=") continue;
    std::string folder;
    for (size_t i = 5; i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 == line.size()) {
        folder += line[i];
        continue;
      }
      switch (line[++i]) {
        case 'n': folder += '\n'; break;
        case 'r': folder += '\r'; break;
        case 't': folder += '\t'; break;
        case 's': folder += ' '; break;
        default: folder += line[i];
      }
    }
    return folder;
  }
  return {};
}

}  // namespace velmora
