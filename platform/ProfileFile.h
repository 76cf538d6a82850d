#pragma once
// INI files with the profile semantics that the maker's programs share: names match without
// regard to case, the first matching section and key win, values are trimmed and lose one pair
// of surrounding quotes. Files hold ANSI text; names and values are UTF-8 here. Every call reads
// the file anew; a write re-reads and replaces the file atomically under a lock shared by all
// processes, so writers of different keys of one file never lose each other's change.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {

class ProfileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class ProfileFile {
public:
  explicit ProfileFile(std::string path) : path_(std::move(path)) {}

  const std::string& FileName() const { return path_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue = "") const;
  int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(const std::string& section) const;  // key names
  std::vector<std::string> ReadSectionValues(const std::string& section) const;  // "key=value"

  // Writers throw ProfileError when the file cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& key);
  // Many changes in one atomic rewrite: `change` edits the file's current text.
  void Update(const std::function<void(class ProfileText&)>& change);

private:
  std::string path_;
};

// The parsed lines of one profile file; the raw bytes of untouched lines are written back as
// they were read.
class ProfileText {
public:
  explicit ProfileText(const std::string& ansiBytes);
  std::string ToBytes() const;

  const std::string* Find(const std::string& section, const std::string& key) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(const std::string& section) const;
  std::vector<std::string> KeyLines(const std::string& section) const;
  bool HasSection(const std::string& section) const;

  void Set(const std::string& section, const std::string& key, const std::string& value);
  bool EraseSection(const std::string& section);
  bool EraseKey(const std::string& section, const std::string& key);

private:
  enum class Kind { Other, Section, Key };
  struct Line {
    std::string raw;  // ANSI bytes without line end
    std::string eol;
    Kind kind = Kind::Other;
    std::string name;   // section or key name, UTF-8, trimmed
    std::string value;  // key value, UTF-8, trimmed
  };
  static Line Parse(std::string raw, std::string eol);
  // [begin, end) of the first section that matches, or {npos, npos}.
  std::pair<size_t, size_t> SectionRange(const std::string& section) const;

  std::vector<Line> lines_;
};

// Platform side: read the file's bytes ("" when absent), and apply a change under the
// cross-process lock with an atomic replace.
std::string ReadProfileBytes(const std::string& path);
void UpdateProfileFile(const std::string& path, const std::function<bool(ProfileText&)>& change);

}  // namespace velmora
