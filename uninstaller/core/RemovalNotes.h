#pragma once
// What each removal step did, as the uninstall's log and its list of leftovers take it.
#include <functional>
#include <string>

#include "ContainedFiles.h"

namespace velmora {

struct TRemovalNote {
  enum Kind { Removed, Kept, Refused } kind;
  std::string path;
  std::string why;  // for Kept and Refused
};
using TRemovalNotes = std::function<void(const TRemovalNote&)>;

// Notes the outcome of removing `path`; nothing for a path that was not there.
void NoteRemoval(const TRemovalNotes& note, RemovalResult result, const std::string& path);

}  // namespace velmora
