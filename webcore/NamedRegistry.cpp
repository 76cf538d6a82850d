/*
 * Keeps two name tables, each guarded by its own mutex. The context table maps a name to one
 * registered pointer. The function table maps a function name to the set of page windows that
 * registered it, and a page that goes is dropped from every set.
 */
#include "NamedRegistry.h"

namespace loomhost {

bool TContextRegistry::Register(const std::string& name, void* content) {
  if (name.empty() || !content) return false;
  std::lock_guard lock(FLock);
  // operator[] replaces any pointer already stored under the name, so the last Register wins.
  FItems[name] = content;
  return true;
}

bool TContextRegistry::Unregister(const std::string& name, void* content) {
  std::lock_guard lock(FLock);
  const auto it = FItems.find(name);
  // Removal happens only when the stored pointer matches, so an earlier owner cannot remove an
  // object registered after it under the same name.
  if (it == FItems.end() || it->second != content) return false;
  FItems.erase(it);
  return true;
}

void* TContextRegistry::Find(const std::string& name) const {
  std::lock_guard lock(FLock);
  const auto it = FItems.find(name);
  return it == FItems.end() ? nullptr : it->second;
}

void TPageFunctions::Register(const std::string& name, HWND webId) {
  std::lock_guard lock(FLock);
  FPages[name].insert(webId);
}

void TPageFunctions::ForgetPage(HWND webId) {
  std::lock_guard lock(FLock);
  for (auto it = FPages.begin(); it != FPages.end();) {
    it->second.erase(webId);
    // A name whose set becomes empty is erased, so the map keeps no names without pages.
    it = it->second.empty() ? FPages.erase(it) : std::next(it);
  }
}

std::vector<HWND> TPageFunctions::PagesOf(const std::string& name) const {
  std::lock_guard lock(FLock);
  const auto it = FPages.find(name);
  // The set is copied out, so callers walk the handles without holding the lock; an unknown name
  // gives an empty vector.
  return it == FPages.end() ? std::vector<HWND>{} : std::vector<HWND>(it->second.begin(), it->second.end());
}

}  // namespace loomhost
