/*
 * Holds the process-wide module table, which is never freed, and looks up a module's library path
 * under the table's lock, giving "" for unknown names.
 */
#include "ModuleTable.h"

namespace velmora::shell {

TStrOrderList& ModuleTable() {
  static TStrOrderList* table = new TStrOrderList;  // lives to the end of the process
  return *table;
}

std::string ModuleLibraryPath(const std::string& name) {
  TStrOrderList& table = ModuleTable();
  table.Lock();
  TStrOrderList::Node* node = nullptr;
  const bool found = table.Search(name, &node);
  std::string path = found ? node->Data.sDllPath : "";
  table.UnLock();
  return path;
}

}  // namespace velmora::shell
