#pragma once
// Removing what a record names below a root folder without ever acting outside it: every step
// of the path is opened without following links, so a link, wherever it lies in the path, never
// leads a removal elsewhere.
#include <string>
#include <string_view>

namespace velmora {

enum class RemovalResult {
  Removed,
  Absent,    // nothing there (a missing step of the path included)
  NotEmpty,  // a folder that still holds something
  LeadsOut,  // absolute, with a ".." step, the root itself, or a link where a folder is named
  Failed,    // the system refused
};

// Removes the file `relative` below `root`. A link at that place is removed itself; its target is
// never touched. A folder there is not removed (Failed).
RemovalResult RemoveFileWithin(const std::string& root, std::string_view relative);

// Removes the folder `relative` below `root`: only when empty, or with everything it holds when
// `withContents` (links inside are removed, never followed). A link at that place is LeadsOut.
RemovalResult RemoveFolderWithin(const std::string& root, std::string_view relative, bool withContents);

}  // namespace velmora
