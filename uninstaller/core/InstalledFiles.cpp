/*
 * Turns the record's file and folder lines into removals inside the install folder. Every line
 * goes through Canonical first, so separators and trailing separators don't matter. Files are
 * removed first, one at a time, and then the folders in the order FolderRemovalOrder gives. Each
 * result and its full path are passed to NoteRemoval.
 */
#include "InstalledFiles.h"

#include <algorithm>

#include "ContainedFiles.h"
#include "Paths.h"

namespace velmora {

namespace {

constexpr std::string_view kMarker = "=1";

// "a/b/" and "a\b" are the same folder as "a/b".
std::string Canonical(const std::string& path) { return ExcludeTrailingPathDelimiter(NormalizeSeparators(path)); }

size_t Depth(const std::string& path) { return std::count(path.begin(), path.end(), PathDelim); }

}  // namespace

std::vector<TListedFolder> FolderRemovalOrder(const std::vector<std::string>& installedDirs) {
  std::vector<TListedFolder> folders;
  for (const std::string& line : installedDirs) {
    // The marker has to end the line; "Log=1" becomes folder Log with its contents, and a line
    // that only contains "=1" elsewhere stays a plain path.
    const bool marked = line.size() >= kMarker.size() && line.compare(line.size() - kMarker.size(), kMarker.size(), kMarker) == 0;
    const std::string path = Canonical(marked ? line.substr(0, line.size() - kMarker.size()) : line);
    auto same = std::find_if(folders.begin(), folders.end(), [&](const TListedFolder& f) { return f.path == path; });
    // The first line for a path keeps its place in the list; later duplicates only add the marker.
    // With "Log" and then "Log=1", Log is listed once and is removed with its contents.
    if (same == folders.end()) folders.push_back({path, marked});
    else same->withContents = same->withContents || marked;
  }
  // Deeper folders come first, so a child is gone before its parent's emptiness is tested; a
  // stable sort keeps equal depths in list order. Example: "a", "a/b" become a/b, then a.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const TListedFolder& a, const TListedFolder& b) { return Depth(a.path) > Depth(b.path); });
  return folders;
}

void RemoveInstalledFiles(const std::string& installDir, const std::vector<std::string>& installedFiles,
                          const std::vector<std::string>& installedDirs, const std::vector<std::string>& last,
                          const TRemovalNotes& note) {
  for (const std::string& line : installedFiles) {
    const std::string path = Canonical(line);
    // An empty line is skipped so the install folder itself is never passed as a file. A file is
    // held back only if its canonical form exactly equals an entry of `last`.
    if (path.empty() || std::find(last.begin(), last.end(), path) != last.end()) continue;
    NoteRemoval(note, RemoveFileWithin(installDir, path), installDir + path);
  }
  for (const TListedFolder& folder : FolderRemovalOrder(installedDirs))
    if (!folder.path.empty())
      NoteRemoval(note, RemoveFolderWithin(installDir, folder.path, folder.withContents), installDir + folder.path);
}

}  // namespace velmora
