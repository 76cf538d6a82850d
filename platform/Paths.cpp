// Path texts: no file system access here.
#include "Paths.h"

#include "Text.h"

namespace velmora {

// Empty input gives "/" itself; "a" gives "a/", and "a/" is returned unchanged.
std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  if (out.empty() || out.back() != PathDelim) out += PathDelim;
  return out;
}

// One character is always kept, so "/" and "///" both give "/", while "a//" gives "a".
std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  while (out.size() > 1 && out.back() == PathDelim) out.pop_back();
  return out;
}

std::string NormalizeSeparators(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = PathDelim;
  return out;
}

// Checks each part between separators: "a/../b" and "C:/x" give empty, while "a/b/" passes as
// "a/b/". A trailing separator makes a last empty part, which is allowed.
std::string ContainedPath(std::string_view archivePath) {
  std::string path = NormalizeSeparators(archivePath);
  if (path.empty() || path.front() == PathDelim) return {};
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(PathDelim, start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part = std::string_view(path).substr(start, end - start);
    if (part == ".." || (start == 0 && part.size() == 2 && part[1] == ':')) return {};
    start = end + 1;
  }
  return path;
}

// Bytes are taken unsigned, so UTF-8 bytes of 0x80 and above pass while bytes below 0x20 fail.
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

std::string ExtractFilePath(std::string_view path) {
  size_t p = path.rfind(PathDelim);
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string ExtractFileName(std::string_view path) {
  size_t p = path.rfind(PathDelim);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

// Only a dot after the last separator counts: "d.x/f" gives empty, "f." gives ".", and ".bashrc"
// gives ".bashrc".
std::string ExtractFileExt(std::string_view path) {
  size_t slash = path.rfind(PathDelim);
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(path.substr(dot));
}

// The new extension carries its own dot. "a/b.txt" with ".log" gives "a/b.log", and a path without
// an extension just gains it.
std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  std::string current = ExtractFileExt(path);
  return std::string(path.substr(0, path.size() - current.size())) + std::string(ext);
}

std::string ProgramFileName(std::string_view systemName) {
  std::string name(systemName);
  const std::string ext = ExtractFileExt(name);
  // Only the final extension is checked: "Tool.EXE" gives "Tool", but "Tool.exe.bak" stays as it
  // is.
  if (ext.size() == 4 && LowerAscii(ext) == ".exe") name.resize(name.size() - 4);
  return name;
}

}  // namespace velmora
