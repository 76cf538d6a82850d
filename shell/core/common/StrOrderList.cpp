/*
 * Keeps owned nodes in a vector sorted by std::string's byte-wise order. Find is a recursive
 * binary search that also reports where a missing key would go. Insert and Delete change the
 * vector, then Relink repairs each node's Left and Right pointers. These methods do not take the
 * lock themselves.
 */
#include "StrOrderList.h"

namespace velmora::shell {

// For a missing key, node and position name the entry just before it, or null and -1 when it sorts
// first. Keys A,C,E, search D: mid 1 is C, D > C recurses on 1..2, then low >= high-1 returns C at
// 1, not found.
TStrOrderList::Found TStrOrderList::FindNode(const std::string& Key, std::int64_t low, std::int64_t high) const {
  if (high < low) return {nullptr, -1, false};
  const std::string& atLow = nodes_[low]->Key;
  const std::string& atHigh = nodes_[high]->Key;
  if (Key == atLow) return {nodes_[low].get(), low, true};
  if (Key == atHigh) return {nodes_[high].get(), high, true};
  if (Key < atLow) return {low > 0 ? nodes_[low - 1].get() : nullptr, low - 1, false};
  if (Key > atHigh) return {nodes_[high].get(), high, false};
  if (low >= high - 1) return {nodes_[low].get(), low, false};
  const std::int64_t mid = (low + high) / 2;
  const std::string& atMid = nodes_[mid]->Key;
  if (Key < atMid) return FindNode(Key, low, mid - 1);
  // mid stays as the new low, since Key may fall just after it and must be reported with mid as
  // its predecessor.
  if (Key > atMid) return FindNode(Key, mid, high);
  return {nodes_[mid].get(), mid, true};
}

bool TStrOrderList::Search(const std::string& Key, Node** node) const {
  const Found f = Find(Key);
  if (node) *node = f.node;
  return f.found;
}

std::int64_t TStrOrderList::FindPos(const std::string& Key) const {
  const Found f = Find(Key);
  return f.found ? f.position : -1;
}

void TStrOrderList::Relink(std::int64_t from) {
  // Starts one before the change so the left neighbour's Right pointer is updated. Every later
  // node has shifted, so all of them are relinked.
  for (std::int64_t i = std::max<std::int64_t>(from - 1, 0); i < Count(); ++i) {
    nodes_[i]->Left = i > 0 ? nodes_[i - 1].get() : nullptr;
    nodes_[i]->Right = i + 1 < Count() ? nodes_[i + 1].get() : nullptr;
  }
}

bool TStrOrderList::Insert(const std::string& Key, TModulesInfo Data) {
  const Found f = Find(Key);
  if (f.found) return false;
  // With no predecessor, including on an empty list, the key goes first, at 0.
  const std::int64_t at = f.node ? f.position + 1 : 0;
  auto node = std::make_unique<Node>();
  node->Key = Key;
  node->Data = std::move(Data);
  nodes_.insert(nodes_.begin() + at, std::move(node));
  Relink(at);
  return true;
}

bool TStrOrderList::Delete(const std::string& Key) {
  const Found f = Find(Key);
  if (!f.found) return false;
  Delete(f.position);
  return true;
}

void TStrOrderList::Delete(std::int64_t index) {
  if (index < 0 || index >= Count()) return;
  nodes_.erase(nodes_.begin() + index);
  Relink(index);
}

// The unique_ptrs own the nodes and their data, so clearing frees them. Only the count is
// returned.
std::int64_t TStrOrderList::ClearWithFreeData() {
  const std::int64_t n = Count();
  nodes_.clear();
  return n;
}

void TStrOrderList::Clear() { nodes_.clear(); }

TStrOrderList::Node* TStrOrderList::Items(std::int64_t index) const {
  return index >= 0 && index < Count() ? nodes_[index].get() : nullptr;
}

}  // namespace velmora::shell
