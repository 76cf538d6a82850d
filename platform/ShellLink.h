#pragma once
// Shell links (.lnk) in the system's published binary format, as its shell-link object writes
// them: a local target with its volume, then the Unicode string data (description, working
// folder, arguments, icon location). Texts are UTF-8 here.
#include <string>

namespace velmora {

struct ShellLink {
  std::string path;  // the target
  std::string arguments;
  std::string description;  // left out of the file when empty
  std::string workingDirectory;
  std::string iconLocation;  // left out, with its index, when empty
  int iconIndex = 0;
  int showCommand = 1;  // shown normally
};

// The file's bytes.
std::string EncodeShellLink(const ShellLink& link);

// Saves the link as `folder` + `fileName`, replacing a file of that name. False when the file
// cannot be written, and when `fileName` is not a plain name the system accepts (empty, or holding
// a separator, one of : * ? " < > | or a control character), so a name never leads the link into
// another folder.
bool SaveShellLink(const ShellLink& link, const std::string& folder, const std::string& fileName);

}  // namespace velmora
