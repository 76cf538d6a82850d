/*
 * Keeps HTTP header fields as an ordered list of name and value pairs, trimmed when stored, and
 * finds them by name through SameText, where the first match wins. It converts to and from text of
 * "name:value" lines. The index-based accessors throw std::out_of_range outside 0 to Count()-1,
 * while lookups by name return an empty value or -1 instead of throwing.
 */
#include "HttpClientImpl.h"

#include "Text.h"

#include <stdexcept>

namespace velmora {

namespace {

void CheckIndex(int index, int count) {
  if (index < 0 || index >= count)
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

std::string THttpHeader::GetName(int index) const {
  CheckIndex(index, Count());
  return FItems[static_cast<size_t>(index)].first;
}

std::string THttpHeader::GetItem(std::string_view name) const {
  int index = IndexOf(name);
  // A missing field and an empty value both give an empty string.
  return index < 0 ? std::string() : GetItemAt(index);
}

std::string THttpHeader::GetItemAt(int index) const {
  CheckIndex(index, Count());
  return std::string(Trim(FItems[static_cast<size_t>(index)].second));
}

// Only the first match is changed, and it keeps its stored name. A new field is added at the end.
void THttpHeader::SetItem(std::string_view name, std::string_view value) {
  int index = IndexOf(name);
  if (index < 0)
    FItems.emplace_back(std::string(Trim(name)), std::string(Trim(value)));
  else
    SetItemAt(index, value);
}

void THttpHeader::SetItemAt(int index, std::string_view value) {
  CheckIndex(index, Count());
  FItems[static_cast<size_t>(index)].second = std::string(Trim(value));
}

void THttpHeader::Clear() {
  FItems.clear();
  FLastModified = 0;
}

int THttpHeader::IndexOf(std::string_view name) const {
  std::string_view wanted = Trim(name);
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameText(FItems[i].first, wanted)) return static_cast<int>(i);
  return -1;
}

void THttpHeader::Delete(int index) {
  CheckIndex(index, Count());
  FItems.erase(FItems.begin() + index);
}

// Only the first match is removed. Returns its former index, or -1.
int THttpHeader::Remove(std::string_view name) {
  int index = IndexOf(name);
  if (index >= 0) Delete(index);
  return index;
}

// Splits on the delimiter, or on each CR and LF when the delimiter is 0; the empty piece between
// CR and LF is skipped. A line without a colon becomes a name with an empty value. Example: "A:
// 1\r\nB" gives ("A","1") and ("B","").
void THttpHeader::FromString(std::string_view text, char delimiter) {
  FItems.clear();
  auto addLine = [this](std::string_view line) {
    if (Trim(line).empty()) return;
    size_t colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    FItems.emplace_back(std::string(Trim(line.substr(0, colon))), std::string(Trim(value)));
  };
  size_t start = 0;
  // Using <= also handles the piece after the last delimiter; empty text yields one empty line,
  // which is skipped.
  while (start <= text.size()) {
    size_t end = delimiter ? text.find(delimiter, start) : text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    addLine(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string THttpHeader::ToString() const {
  std::string text;
  // Writes no space after the colon. FromString reads this back as the same trimmed pairs.
  for (const auto& [name, value] : FItems) {
    if (!text.empty()) text += "\r\n";
    text += name + ":" + value;
  }
  return text;
}

}  // namespace velmora
