// The font installer: installs, for the current user, the font files that fontinst.inf beside it
// lists in its [fonts] section (one file name per line), then refreshes the font cache.
#include "Fonts.h"
#include "Paths.h"
#include "StartRecord.h"
#include "Text.h"

#include <sstream>

namespace {

using namespace velmora;

std::vector<std::string> ListedFonts(const std::string& listFile) {
  std::vector<std::string> names;
  std::string text;
  try {
    text = AnsiToUtf8(ReadFileBytes(listFile), Unconvertible::Replace);
  } catch (const std::exception&) {
    return names;
  }
  std::istringstream lines(text);
  bool inFonts = false;
  for (std::string line; std::getline(lines, line);) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';') continue;
    if (t.front() == '[') {
      inFonts = SameText(t, "[fonts]");
      continue;
    }
    // Only files lying beside the list: a name never reaches into another folder.
    if (inFonts && t.find_first_of("/\\") == std::string_view::npos && t != "." && t != "..")
      names.emplace_back(t);
  }
  return names;
}

}  // namespace

int main() {
  standins::RecordStart(CommandLineArgs());
  std::string dir = ProgramDir();
  int installed = 0;
  for (const std::string& name : ListedFonts(dir + "fontinst.inf"))
    if (FileExists(dir + name) && InstallUserFont(dir + name)) ++installed;
  if (installed > 0 && !RefreshFontCache()) return 1;
  return 0;
}
