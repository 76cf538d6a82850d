#pragma once
// Files and folders as the system sees them. "/" is the separator; a folder path the system
// hands around keeps its trailing separator.
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr char PathDelim = '/';

// The stand-in for the system drive ("C:"): $VELMORA_SYSTEM_DRIVE, else
// $XDG_DATA_HOME/velmora/drive_c (~/.local/share when unset). Created on demand; no trailing
// separator, so "SystemDrive() + "/Velmora/Common/"" reads as it does on the system.
std::string SystemDrive();

// The per-user runtime folder for locks: $XDG_RUNTIME_DIR/velmora/ or /tmp/velmora-<uid>/.
std::string RuntimeDir();
// The same folder's name without looking at the file system (it may not exist yet).
std::string RuntimeDirName();

// The TEMP folder ($TEMP, $TMP, $TMPDIR, then /tmp), with a trailing separator.
std::string TempDir();

// The running program's full path, and its folder with a trailing separator.
std::string ProgramPath();
std::string ProgramDir();
// The file of the loaded module (program or shared library) that holds `address`.
std::string ModulePathOf(const void* address);

// The process's arguments, program name excluded; readable before main() runs.
std::vector<std::string> CommandLineArgs();

std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// A path read from configuration: backslashes become separators.
std::string NormalizeSeparators(std::string_view path);
// A path stored in an archive, made safe to join below a target folder: separators normalised,
// or empty when it is absolute, starts with a drive or has a ".." part.
std::string ContainedPath(std::string_view archivePath);

// A name the system accepts for a file in a folder: not empty, "." or "..", and without a
// separator, one of : * ? " < > | or a control character, so it never leads into another folder.
bool IsPlainFileName(std::string_view name);

std::string ExtractFilePath(std::string_view path);  // folder with trailing separator
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path);   // ".ext", or empty
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// The file here of a program that the system names "X.exe": "X", folder kept; a final ".exe" is
// dropped whatever its case, other names are returned as they are.
std::string ProgramFileName(std::string_view systemName);

bool FileExists(const std::string& path);       // a file, not a folder
bool DirectoryExists(const std::string& path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::string& path);

// The hidden attribute, kept in the user.DOSATTRIB extended attribute. Where the file system
// has no extended attributes, setting does nothing and the file never reads as hidden.
void SetHidden(const std::string& path, bool hidden);
bool IsHidden(const std::string& path);

// Reads or writes a whole file as bytes; reading throws std::runtime_error when it cannot open.
// Writing never follows a link standing at the path; a new file honours the umask.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace velmora

namespace velmora {

// Appends bytes to a file, creating it when absent (within the umask); a link at the path is
// refused. A file whose mode has no write bit counts as read-only for everyone, as the system's
// read-only attribute does. Throws std::runtime_error with
// the system's wording ("Cannot open file "<path>". <reason>").
void AppendToFile(const std::string& path, std::string_view bytes);

}  // namespace velmora

namespace velmora {

// Creates `root` when missing and `dir`, spelled below it, one folder at a time, each made and
// entered through the one above without following a link, so nothing is made outside. False when
// a step is a link, "..", no folder or cannot be made, or the path is longer than allowed.
bool ForceDirectoriesWithin(const std::string& root, const std::string& dir);

}  // namespace velmora
