#pragma once
// Thread-safe name tables of the web core: the named objects of RegContext and the functions
// pages registered for native code.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "LoomhostTypes.h"

namespace loomhost {

// Objects registered by name for the web core and extension modules (exact names).
class TContextRegistry {
public:
  // False for an empty name or no object; a name registered again names the new object.
  bool Register(const std::string& name, void* content);
  // False unless `name` names exactly `content`.
  bool Unregister(const std::string& name, void* content);
  void* Find(const std::string& name) const;

private:
  mutable std::mutex FLock;
  std::map<std::string, void*> FItems;
};

// Which pages (by web id) registered a function under which name (exact names).
class TPageFunctions {
public:
  void Register(const std::string& name, HWND webId);
  // The page went (closed or navigated away): its functions with it.
  void ForgetPage(HWND webId);
  std::vector<HWND> PagesOf(const std::string& name) const;

private:
  mutable std::mutex FLock;
  std::map<std::string, std::set<HWND>> FPages;
};

}  // namespace loomhost
