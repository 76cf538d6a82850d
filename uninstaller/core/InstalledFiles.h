#pragma once
// The files and folders the record lists, removed from the install folder.
//
// A listed folder is removed only when it is empty, except one listed with the marker "=1" (the
// install description's `uninstallDirs`: a folder the product fills as it runs, such as Log),
// which goes with all it holds. Folders go deepest first, after all files; a path listed twice
// counts once, with the marker if any of its lines has it. Nothing outside the install folder is
// ever touched: a path with "..", an absolute path, or one that passes through a link is refused.
#include <string>
#include <vector>

#include "RemovalNotes.h"

namespace velmora {

struct TListedFolder {
  std::string path;
  bool withContents = false;  // the "=1" marker
};

// The record's folder lines, each once, in the order they are to be removed (deepest first).
std::vector<TListedFolder> FolderRemovalOrder(const std::vector<std::string>& installedDirs);

// Removes the listed files except those named in `last` (the caller removes them at the very
// end), then the listed folders.
void RemoveInstalledFiles(const std::string& installDir, const std::vector<std::string>& installedFiles,
                          const std::vector<std::string>& installedDirs, const std::vector<std::string>& last,
                          const TRemovalNotes& note);

}  // namespace velmora
