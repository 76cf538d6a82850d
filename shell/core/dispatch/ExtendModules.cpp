/*
 * Reads the manifest JSON's "extendModule"/"Modules" object and, for each entry, loads a library
 * from the program folder, calls its initialising export with the bridge, and records the module
 * under its name in the shared module table. The table is cleared before parsing, so each call
 * replaces earlier entries, even when the manifest is invalid. One module's failure is caught and
 * logged, and the loop goes on.
 */
#include "ExtendModules.h"

#include <nlohmann/json.hpp>

#include "ActionRegistry.h"
#include "LibraryBinding.h"
#include "Loomhost.h"
#include "ModuleTable.h"
#include "Paths.h"
#include "Text.h"

namespace velmora::shell {

namespace {

using TModuleInit = bool (*)(loomhost::ILoomhost* host);

// Module libraries stay loaded to the end of the process.
std::vector<std::unique_ptr<TLibraryBinding>>& LoadedModules() {
  // Allocated and never deleted, so no destructor unloads module libraries at process exit.
  static auto* modules = new std::vector<std::unique_ptr<TLibraryBinding>>;
  return *modules;
}

void LoadModule(const std::string& name, const std::string& value) {
  // The value reads "Library.Function": "Tools.InitTools" gives Tools.dll and function
  // "InitTools". A value without a dot is skipped and not recorded.
  const auto dot = value.find('.');
  if (dot == std::string::npos) return;
  // The function name is cut to 100 characters and trimmed; "Tools." gives an empty name, so the
  // module is recorded without any initialiser being called.
  const std::string function(Trim(value.substr(dot + 1, 100)));
  const std::string folder = ProgramDir();
  const std::string file = LibraryFileName(value.substr(0, dot) + ".dll");
  const std::string path = folder + file;
  if (!FileExists(path)) throw EShellError("错误：模块[" + path + "]未找到!");
  TModulesInfo info{function, nullptr, path};
  if (!function.empty()) {
    auto binding = std::make_unique<TLibraryBinding>(folder, file);
    auto* init = reinterpret_cast<TModuleInit>(binding->Export(function.c_str()));
    // Kept before init runs, so the library stays loaded even when init throws.
    LoadedModules().push_back(std::move(binding));
    info.pIniFun = reinterpret_cast<void*>(init);
    // A false answer is only logged; the module is still recorded.
    if (!init(&Loomhost())) Loomhost().Log("模块[%s(%s)]返回False", path, function);
  }
  TStrOrderList& table = ModuleTable();
  table.Lock();
  table.Insert(name, std::move(info));
  table.UnLock();
}

}  // namespace

void LoadExtendModules(const std::string& manifest) {
  try {
    if (!ActionRegistryBuilt()) BuildActionRegistry();
    TStrOrderList& table = ModuleTable();
    table.Lock();
    table.ClearWithFreeData();
    table.UnLock();
    // Parsing without exceptions makes bad text a discarded value, which is not an object, so the
    // function returns.
    const auto doc = nlohmann::json::parse(manifest, nullptr, false);
    if (!doc.is_object()) return;
    const auto extend = doc.find("extendModule");
    if (extend == doc.end() || !extend->is_object()) return;
    const auto modules = extend->find("Modules");
    if (modules == extend->end() || !modules->is_object()) return;
    for (const auto& [name, value] : modules->items()) {
      if (name.empty()) continue;
      try {
        // Non-string values go through as their JSON text, e.g. 5 becomes "5", which has no dot
        // and is skipped.
        LoadModule(name, value.is_string() ? value.get<std::string>() : value.dump());
      } catch (const std::exception& e) {
        Loomhost().Log("加载模块异常-%s", e.what());
      }
    }
  } catch (const std::exception& e) {
    Loomhost().Log("LoadExtendModules异常-%s", e.what());
  }
}

}  // namespace velmora::shell
