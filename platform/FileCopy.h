#pragma once
#include <string>

namespace velmora {

// Copies a file over `dest` (replacing it), keeping its modification time and its permission
// bits as ForeignFileMode (FileModes.h) lets it: never group or world write, within the umask. A
// link at `source` is copied as a link; a link at `dest` is refused (ELOOP), never written
// through. On failure returns false with the system's error number in `error`.
bool CopyFileOver(const std::string& source, const std::string& dest, int& error);

// Moves a file (or a link) over `dest` by a rename, which also replaces a program that is running
// where writing into it could not; where the two lie on different file systems, copies it as
// CopyFileOver does and leaves the source. On failure returns false with the system's error number
// in `error`.
bool MoveFileOver(const std::string& source, const std::string& dest, int& error);

// Moves a whole folder to `dest` by one rename where nothing is at `dest` yet and both lie on
// one file system; false (with `error` set) otherwise, having changed nothing.
bool MoveFolderToNew(const std::string& source, const std::string& dest, int& error);

// Whether two existing paths lie on one file system, so that a rename can move between them.
bool OnOneFileSystem(const std::string& a, const std::string& b);

// Deletes a file (or a link, never what it points to); false with `error` set on failure.
bool DeleteFileAt(const std::string& path, int& error);

}  // namespace velmora
