/*
 * Reads and edits INI-style profile files through ProfileText, which splits the bytes into lines
 * that each keep their raw ANSI bytes and line end and, when they parse, a UTF-8 section or key
 * name and value. Every ProfileFile reader builds a fresh ProfileText from the file's current
 * bytes and queries it. Every writer passes an edit to UpdateProfileFile, which parses the bytes
 * handed over by UpdateFileLocked, runs the edit and hands back ToBytes. Lookups and edits go
 * through SectionRange, and untouched lines come back byte for byte.
 */
#include "ProfileFile.h"

#include "FileUpdate.h"
#include "Text.h"

#include <climits>
#include <cstdlib>

namespace velmora {

namespace {

// Removes one pair of matching quotes only: 'a' becomes a, while "a' and a lone quote of size 1
// come back unchanged.
std::string StripQuotes(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

// Splits on '\n', and a trailing '\r' moves from the text into eol. Example: "a\r\nb" gives "a"
// with eol "\r\n" and "b" with eol "", "a\n" ends the loop at pos 2 with one line, and empty bytes
// give no lines.
ProfileText::ProfileText(const std::string& bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t nl = bytes.find('\n', pos);
    std::string raw = bytes.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    std::string eol = nl == std::string::npos ? "" : "\n";
    if (!raw.empty() && raw.back() == '\r') {
      raw.pop_back();
      eol = "\r" + eol;
    }
    lines_.push_back(Parse(std::move(raw), std::move(eol)));
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
}

ProfileText::Line ProfileText::Parse(std::string raw, std::string eol) {
  Line line{std::move(raw), std::move(eol)};
  std::string text;
  try {
    text = AnsiToUtf8(line.raw);
  } catch (const TextConversionError&) {
    return line;  // kept verbatim, never matched
  }
  std::string_view t = Trim(text);
  if (t.empty() || t.front() == ';') return line;
  if (t.front() == '[') {
    size_t close = t.find(']');
    line.kind = Kind::Section;
    // A header without ']' takes the rest of the line as its name, so "[Main" names section Main.
    line.name = std::string(Trim(t.substr(1, close == std::string_view::npos ? t.npos : close - 1)));
    return line;
  }
  // Only the first '=' splits, so "a=b=c" has key a with value "b=c"; a line without '=' stays
  // Kind::Other.
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return line;
  line.kind = Kind::Key;
  line.name = std::string(Trim(t.substr(0, eq)));
  line.value = std::string(Trim(t.substr(eq + 1)));
  return line;
}

// Concatenates raw bytes and line ends, so parsing followed by ToBytes reproduces the input
// exactly.
std::string ProfileText::ToBytes() const {
  std::string out;
  for (const Line& l : lines_) out += l.raw + l.eol;
  return out;
}

// The range runs from the header to the next header or the end, so comments and blank lines before
// the next header belong to it; later sections of the same name are never reached.
std::pair<size_t, size_t> ProfileText::SectionRange(const std::string& section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Kind::Section || !SameText(lines_[i].name, section)) continue;
    size_t end = i + 1;
    while (end < lines_.size() && lines_[end].kind != Kind::Section) ++end;
    return {i, end};
  }
  return {std::string::npos, std::string::npos};
}

bool ProfileText::HasSection(const std::string& section) const {
  return SectionRange(section).first != std::string::npos;
}

const std::string* ProfileText::Find(const std::string& section, const std::string& key) const {
  auto [begin, end] = SectionRange(section);
  if (begin == std::string::npos) return nullptr;
  for (size_t i = begin + 1; i < end; ++i)
    if (lines_[i].kind == Kind::Key && SameText(lines_[i].name, key)) return &lines_[i].value;
  return nullptr;
}

std::vector<std::string> ProfileText::Sections() const {
  std::vector<std::string> out;
  for (const Line& l : lines_)
    if (l.kind == Kind::Section) out.push_back(l.name);
  return out;
}

std::vector<std::string> ProfileText::Keys(const std::string& section) const {
  std::vector<std::string> out;
  auto [begin, end] = SectionRange(section);
  // When the section is missing, begin + 1 wraps to 0, so the loop tests begin before indexing.
  for (size_t i = begin + 1; begin != std::string::npos && i < end; ++i)
    if (lines_[i].kind == Kind::Key) out.push_back(lines_[i].name);
  return out;
}

std::vector<std::string> ProfileText::KeyLines(const std::string& section) const {
  std::vector<std::string> out;
  auto [begin, end] = SectionRange(section);
  for (size_t i = begin + 1; begin != std::string::npos && i < end; ++i)
    if (lines_[i].kind == Kind::Key) out.push_back(lines_[i].name + "=" + lines_[i].value);
  return out;
}

void ProfileText::Set(const std::string& section, const std::string& key, const std::string& value) {
  // The new line is built as key=value and reparsed, so its stored name and value are the trimmed
  // forms that a later Find sees.
  Line line = Parse(Utf8ToAnsi(key + "=" + value), "\r\n");
  auto [begin, end] = SectionRange(section);
  if (begin == std::string::npos) {
    // A last line without a line end gets "\r\n" first, so the new header does not join it.
    if (!lines_.empty() && lines_.back().eol.empty()) lines_.back().eol = "\r\n";
    lines_.push_back(Parse(Utf8ToAnsi("[" + section + "]"), "\r\n"));
    lines_.push_back(std::move(line));
    return;
  }
  size_t insertAt = begin + 1;
  for (size_t i = begin + 1; i < end; ++i) {
    if (lines_[i].kind == Kind::Key && SameText(lines_[i].name, key)) {
      // A replaced key keeps the old line's end, so a last line without one stays without one.
      line.eol = lines_[i].eol.empty() ? "" : lines_[i].eol;
      lines_[i] = std::move(line);
      return;
    }
    // New keys go after the section's last non-blank line. Example: [A], x=1, blank, [B] gives
    // begin 0, end 3, insertAt 2, so the key lands before the blank line that separates the
    // sections.
    if (!Trim(lines_[i].raw).empty()) insertAt = i + 1;
  }
  if (insertAt == lines_.size() && !lines_.empty() && lines_.back().eol.empty())
    lines_.back().eol = "\r\n";
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
}

// Removes the header and every line up to the next header, comments and blank lines included.
bool ProfileText::EraseSection(const std::string& section) {
  auto [begin, end] = SectionRange(section);
  if (begin == std::string::npos) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(begin),
               lines_.begin() + static_cast<std::ptrdiff_t>(end));
  return true;
}

bool ProfileText::EraseKey(const std::string& section, const std::string& key) {
  auto [begin, end] = SectionRange(section);
  for (size_t i = begin + 1; begin != std::string::npos && i < end; ++i) {
    if (lines_[i].kind == Kind::Key && SameText(lines_[i].name, key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

std::string ProfileFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue) const {
  // Reads the file anew on each call; a missing file parses as empty and yields defaultValue.
  ProfileText text(ReadProfileBytes(path_));
  const std::string* value = text.Find(section, key);
  return value ? StripQuotes(*value) : defaultValue;
}

int ProfileFile::ReadInteger(const std::string& section, const std::string& key,
                             int defaultValue) const {
  std::string value = ReadString(section, key);
  if (value.empty()) return defaultValue;
  const char* begin = value.c_str();
  // Example: "$1F" and "0x1F" both parse in base 16 to 31. "0x" alone has size 2, stays base 10,
  // stops at 'x' and gives defaultValue, as do "12abc" and any value outside int.
  int base = 10;
  if (value[0] == '$') {
    base = 16;
    ++begin;
  } else if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    base = 16;
    begin += 2;
  }
  char* end = nullptr;
  long n = std::strtol(begin, &end, base);
  if (end == begin || *end != '\0' || n < INT_MIN || n > INT_MAX) return defaultValue;
  return static_cast<int>(n);
}

bool ProfileFile::SectionExists(const std::string& section) const {
  return ProfileText(ReadProfileBytes(path_)).HasSection(section);
}

bool ProfileFile::ValueExists(const std::string& section, const std::string& key) const {
  return ProfileText(ReadProfileBytes(path_)).Find(section, key) != nullptr;
}

std::vector<std::string> ProfileFile::ReadSections() const {
  return ProfileText(ReadProfileBytes(path_)).Sections();
}

std::vector<std::string> ProfileFile::ReadSection(const std::string& section) const {
  return ProfileText(ReadProfileBytes(path_)).Keys(section);
}

std::vector<std::string> ProfileFile::ReadSectionValues(const std::string& section) const {
  return ProfileText(ReadProfileBytes(path_)).KeyLines(section);
}

void ProfileFile::WriteString(const std::string& section, const std::string& key,
                              const std::string& value) {
  UpdateProfileFile(path_, [&](ProfileText& text) {
    text.Set(section, key, value);
    return true;
  });
}

void ProfileFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  // std::to_string writes decimal, which ReadInteger reads back in base 10.
  WriteString(section, key, std::to_string(value));
}

void ProfileFile::Update(const std::function<void(ProfileText&)>& change) {
  UpdateProfileFile(path_, [&](ProfileText& text) {
    change(text);
    return true;
  });
}

void ProfileFile::EraseSection(const std::string& section) {
  // When nothing matched, the callback returns std::nullopt to UpdateFileLocked instead of new
  // bytes.
  UpdateProfileFile(path_, [&](ProfileText& text) { return text.EraseSection(section); });
}

void ProfileFile::DeleteKey(const std::string& section, const std::string& key) {
  UpdateProfileFile(path_, [&](ProfileText& text) { return text.EraseKey(section, key); });
}

}  // namespace velmora

namespace velmora {

std::string ReadProfileBytes(const std::string& path) { return ReadFileIfPresent(path).value_or(""); }

void UpdateProfileFile(const std::string& path, const std::function<bool(ProfileText&)>& change) {
  try {
    UpdateFileLocked(path, [&](const std::optional<std::string>& bytes) -> std::optional<std::string> {
      ProfileText text(bytes.value_or(""));
      if (!change(text)) return std::nullopt;
      return text.ToBytes();
    });
  } catch (const FileUpdateError& e) {
    // File update failures reach callers as ProfileError, the type the header gives for writers.
    throw ProfileError(e.what());
  }
}

}  // namespace velmora
