#pragma once
// TStrOrderList: nodes kept sorted by key (byte-wise, case-sensitive), each linked to its
// neighbours, with the system's own search rules; the extension module table.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::shell {

struct TModulesInfo {
  std::string sIniFun;
  void* pIniFun = nullptr;
  std::string sDllPath;
};

class TStrOrderList {
public:
  struct Node {
    Node* Left = nullptr;
    Node* Right = nullptr;
    std::string Key;
    TModulesInfo Data;
  };

  void Lock() { lock_.lock(); }
  void UnLock() { lock_.unlock(); }

  // The node with the key, or (not found) the node after which it would stand.
  bool Search(const std::string& Key, Node** node) const;
  // The key's position, or -1 when it is not in the list.
  std::int64_t FindPos(const std::string& Key) const;
  // False when the key is present.
  bool Insert(const std::string& Key, TModulesInfo Data);
  bool Delete(const std::string& Key);
  void Delete(std::int64_t index);
  // The number of nodes removed.
  std::int64_t ClearWithFreeData();
  void Clear();
  std::int64_t Count() const { return static_cast<std::int64_t>(nodes_.size()); }
  Node* Items(std::int64_t index) const;

private:
  struct Found {
    Node* node;
    std::int64_t position;
    bool found;
  };
  Found FindNode(const std::string& Key, std::int64_t low, std::int64_t high) const;
  Found Find(const std::string& Key) const { return FindNode(Key, 0, Count() - 1); }
  void Relink(std::int64_t from);

  std::recursive_mutex lock_;
  std::vector<std::unique_ptr<Node>> nodes_;
};

}  // namespace velmora::shell
