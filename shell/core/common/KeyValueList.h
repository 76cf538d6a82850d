#pragma once
// A list of key/value entries that keeps duplicates and sorts by key.
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

struct TKeyValue {
  std::string key;
  std::string value;
};

class TKeyValueList {
public:
  void Add(std::string_view key, std::string_view value);
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& GetKey(int index) const;
  // Empty when the index has no entry.
  std::string GetValue(int index) const;

  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value) { FCaseSensitive = value; }
  // Ordinal order of the keys' UTF-16 code units; without case sensitivity "a" to "z" count as
  // "A" to "Z". Entries with equal keys keep their order.
  void Sort();
  int CompareKeys(std::string_view a, std::string_view b) const;

private:
  std::vector<TKeyValue> FItems;
  bool FCaseSensitive = false;
};

}  // namespace velmora::shell
