/*
 * Keeps entries in insertion order. Sort reorders them stably with CompareKeys, which converts
 * both keys to UTF-16 and compares code units, folding only ASCII letters when the list is not
 * case-sensitive.
 */
#include "KeyValueList.h"

#include <algorithm>

#include "Text.h"

namespace velmora::shell {

namespace {

// Only a to z are folded, so non-ASCII letters keep their case.
char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

}  // namespace

void TKeyValueList::Add(std::string_view key, std::string_view value) {
  FItems.push_back({std::string(key), std::string(value)});
}

// at() throws std::out_of_range on a bad index, unlike GetValue.
const std::string& TKeyValueList::GetKey(int index) const { return FItems.at(index).key; }

std::string TKeyValueList::GetValue(int index) const {
  if (index < 0 || index >= Count()) return "";
  return FItems[index].value;
}

int TKeyValueList::CompareKeys(std::string_view a, std::string_view b) const {
  // UTF-8 byte order differs from UTF-16 code-unit order above U+FFFF, so compare as UTF-16.
  const std::u16string wa = Utf8ToUtf16(a), wb = Utf8ToUtf16(b);
  const size_t n = std::min(wa.size(), wb.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t ca = FCaseSensitive ? wa[i] : FoldAscii(wa[i]);
    const char16_t cb = FCaseSensitive ? wb[i] : FoldAscii(wb[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // With a shared prefix the shorter key sorts first: "AB" before "ABC".
  return wa.size() == wb.size() ? 0 : (wa.size() < wb.size() ? -1 : 1);
}

void TKeyValueList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(), [this](const TKeyValue& a, const TKeyValue& b) {
    return CompareKeys(a.key, b.key) < 0;
  });
}

}  // namespace velmora::shell
