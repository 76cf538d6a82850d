#include "ActionDescription.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "ActionRegistry.h"
#include "DynamicLibrary.h"
#include "Paths.h"

namespace velmora::shell {

using nlohmann::ordered_json;

namespace {

const char* KindName(TActionMethodType type) {
  switch (type) {
    case actSync: return "sync";
    case actASync: return "async";
    default: return "both";
  }
}

ordered_json Params(const std::vector<TActionParam>& params) {
  ordered_json list = ordered_json::array();
  for (const auto& p : params) {
    ordered_json item{{"name", p.name}, {"type", p.type}};
    if (p.optional) item["optional"] = true;
    if (p.rest) item["rest"] = true;
    list.push_back(std::move(item));
  }
  return list;
}

// A module's own description, each entry under the module's namespace; null when it has none. Its
// functions run as the library route does (`kind`).
ordered_json ModuleActions(const std::string& nameSpace, const std::string& library, const char* kind) {
  // A described module stays loaded for the process, as a module the shell runs does: the libraries
  // it brings in (Qt's) keep what their initialisers made and are not written to be unloaded again.
  static auto* const kept = new std::vector<DynamicLibrary>;
  const DynamicLibrary& loaded = kept->emplace_back(DynamicLibrary::Load(library));
  const auto describe = reinterpret_cast<TDescribeActions>(loaded.Symbol(kDescribeActionsExport));
  if (!describe) return nullptr;
  const char* text = describe();
  const auto entries = ordered_json::parse(text ? text : "", nullptr, false);
  if (!entries.is_array()) return nullptr;
  ordered_json actions = ordered_json::array();
  for (const auto& entry : entries) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) continue;
    ordered_json action{{"namespace", nameSpace}, {"name", entry["name"]},
                        {"kind", kind}, {"version", entry.value("version", "")},
                        {"parameters", entry.value("parameters", ordered_json::array())},
                        {"answer", entry.value("answer", ordered_json{{"type", "text"}, {"description", ""}})},
                        {"module", true}};
    actions.push_back(std::move(action));
  }
  return actions;
}

}  // namespace

std::string DescribeActions(const std::string& manifest, const std::vector<TPageName>& pageNames) {
  ordered_json actions = ordered_json::array();
  const auto plan = RegistryPlan();
  const auto core = plan.find("appCore");
  const auto route = core == plan.end() ? nullptr : core->second.methods.count("DllFun") ? core->second.methods.at("DllFun") : nullptr;
  const char* moduleKind = route ? KindName(route->AType) : "async";
  for (const auto& [nameSpace, entry] : plan)
    for (const auto& [exported, m] : entry.methods)
      actions.push_back({{"namespace", nameSpace},
                         {"name", exported},
                         {"kind", KindName(m->AType)},
                         {"version", m->AVersion},
                         {"parameters", Params(m->params)},
                         {"answer", {{"type", m->answer.type}, {"description", m->answer.description}}}});

  // The manifest's modules, as the loader finds them (a value "<library>.<function>").
  ordered_json modules = ordered_json::array();
  const auto doc = nlohmann::json::parse(manifest, nullptr, false);
  const auto* listed = doc.is_object() && doc.contains("extendModule") && doc["extendModule"].is_object() &&
                               doc["extendModule"].contains("Modules") && doc["extendModule"]["Modules"].is_object()
                           ? &doc["extendModule"]["Modules"]
                           : nullptr;
  if (listed)
    for (const auto& [name, value] : listed->items()) {
      if (name.empty() || !value.is_string()) continue;
      const std::string text = value.get<std::string>();
      const auto dot = text.find('.');
      if (dot == std::string::npos || !IsPlainLibraryName(name)) continue;
      const std::string file = LibraryFileName(text.substr(0, dot) + ".dll");
      ordered_json own = FileExists(ProgramDir() + file) ? ModuleActions(name, ProgramDir() + file, moduleKind) : nullptr;
      modules.push_back({{"namespace", name}, {"library", file}, {"described", own.is_array()}});
      if (own.is_array())
        for (auto& action : own) actions.push_back(std::move(action));
    }

  ordered_json names = ordered_json::array();
  for (const auto& n : pageNames)
    names.push_back({{"kind", n.kind}, {"name", n.name}, {"parameters", Params(n.params)}, {"description", n.description}});
  return ordered_json{{"actions", actions}, {"modules", modules}, {"pageNames", names}}.dump(2);
}

}  // namespace velmora::shell
