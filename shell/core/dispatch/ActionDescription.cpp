#include "ActionDescription.h"

#include <nlohmann/json.hpp>
#include <string>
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

// What is wrong with one entry of a module's description, or "" when it is well formed. The shell
// and the page authors' tools read every field with its type, so a field of another type is no
// description.
std::string EntryFault(const ordered_json& entry) {
  if (!entry.is_object()) return "an entry is no object";
  if (!entry.contains("name") || !entry["name"].is_string()) return "an entry has no \"name\" text";
  const std::string name = "\"" + entry["name"].get<std::string>() + "\": ";
  if (entry.contains("version") && !entry["version"].is_string()) return name + "\"version\" is no text";
  if (entry.contains("parameters")) {
    const auto& params = entry["parameters"];
    if (!params.is_array()) return name + "\"parameters\" is no list";
    for (const auto& p : params)
      if (!p.is_object() || !p.contains("name") || !p["name"].is_string() || !p.contains("type") || !p["type"].is_string() ||
          (p.contains("optional") && !p["optional"].is_boolean()) || (p.contains("rest") && !p["rest"].is_boolean()))
        return name + "a parameter is no {\"name\", \"type\"} object";
  }
  if (entry.contains("answer")) {
    const auto& answer = entry["answer"];
    if (!answer.is_object() || !answer.contains("type") || !answer["type"].is_string() ||
        (answer.contains("description") && !answer["description"].is_string()))
      return name + "\"answer\" is no {\"type\", \"description\"} object";
  }
  return {};
}

// A module's own description: each well-formed entry under the module's namespace, and what was
// wrong with the others. No actions (null) when the module has no description.
struct TModuleDescription {
  ordered_json actions;
  std::vector<std::string> faults;
};

// Its functions run as the library route does (`kind`).
TModuleDescription ModuleActions(const std::string& nameSpace, const std::string& library, const char* kind) {
  // A described module stays loaded for the process, as a module the shell runs does: the libraries
  // it brings in (Qt's) keep what their initialisers made and are not written to be unloaded again.
  static auto* const kept = new std::vector<DynamicLibrary>;
  const DynamicLibrary& loaded = kept->emplace_back(DynamicLibrary::Load(library));
  const auto describe = reinterpret_cast<TDescribeActions>(loaded.Symbol(kDescribeActionsExport));
  if (!describe) return {};
  const char* text = describe();
  const auto entries = ordered_json::parse(text ? text : "", nullptr, false);
  if (!entries.is_array()) return {nullptr, {"the description is no JSON list"}};
  TModuleDescription own{ordered_json::array(), {}};
  for (const auto& entry : entries) {
    if (std::string fault = EntryFault(entry); !fault.empty()) {
      own.faults.push_back(std::move(fault));
      continue;
    }
    ordered_json answer = entry.value("answer", ordered_json{{"type", "text"}});
    if (!answer.contains("description")) answer["description"] = "";
    own.actions.push_back({{"namespace", nameSpace}, {"name", entry["name"]},
                           {"kind", kind}, {"version", entry.value("version", "")},
                           {"parameters", entry.value("parameters", ordered_json::array())},
                           {"answer", std::move(answer)},
                           {"module", true}});
  }
  return own;
}

}  // namespace

std::string DescribeActions(const std::string& manifest, const std::vector<TPageName>& pageNames) {
  ordered_json actions = ordered_json::array();
  const auto plan = RegistryPlan();
  const auto route = LibraryRouteOf(plan);
  const char* moduleKind = route ? KindName(route->method->AType) : "async";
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
      TModuleDescription own = FileExists(ProgramDir() + file) ? ModuleActions(name, ProgramDir() + file, moduleKind)
                                                               : TModuleDescription{};
      ordered_json module{{"namespace", name}, {"library", file}, {"described", own.actions.is_array()}};
      if (!own.faults.empty()) module["malformed"] = own.faults;
      modules.push_back(std::move(module));
      if (own.actions.is_array())
        for (auto& action : own.actions) actions.push_back(std::move(action));
    }

  ordered_json names = ordered_json::array();
  for (const auto& n : pageNames)
    names.push_back({{"kind", n.kind}, {"name", n.name}, {"parameters", Params(n.params)}, {"description", n.description}});
  return ordered_json{{"actions", actions}, {"modules", modules}, {"pageNames", names}}.dump(2);
}

}  // namespace velmora::shell
