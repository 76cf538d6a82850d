/*
 * Builds one install or uninstall event as JSON, packs it with SetKvValue into a ";"-separated
 * name=value list and hands that to the environment updater's TrackData. The setters fill the
 * fields beforehand, and SendReport sends nothing until SetKey has given a key. HotGather() holds
 * the one instance that all callers share.
 */
#include "f_HotGather.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <vector>

#include "Clock.h"
#include "MachineIdentity.h"
#include "Text.h"
#include "f_ZephEnvUpdateInterface.h"

namespace velmora {

namespace {

// Splits at every ";" and keeps empty pieces: "a=1;" gives "a=1" and "", which SetKvValue's
// rebuild then skips.
std::vector<std::string> SplitItems(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  for (size_t end; (end = list.find(';', start)) != std::string::npos; start = end + 1)
    items.push_back(list.substr(start, end - start));
  items.push_back(list.substr(start));
  return items;
}

}  // namespace

std::string SetKvValue(const std::string& list, const std::string& name, const std::string& value) {
  const std::string escaped = ReplaceText(ReplaceText(value, "=", "&eq%"), ";", "&lim%");
  if (list.empty()) return name + "=" + escaped;

  std::vector<std::string> items = SplitItems(list);
  bool replaced = false;
  for (std::string& item : items) {
    // The name is the text before the first "=", or the whole item when it has none; every
    // matching item is replaced, duplicates included.
    if (item.substr(0, item.find('=')) != name) continue;
    item = name + "=" + escaped;
    replaced = true;
  }
  // Only a replacement rebuilds the list: "a=1" with name "b" and value "x=y" gives
  // "a=1;b=x&eq%y".
  if (!replaced) return list + (list.back() == ';' ? "" : ";") + name + "=" + escaped;

  std::string rebuilt;
  for (const std::string& item : items) {
    // Empty text between separators (or after the final one) is no item; rebuilt, it would
    // become an item without a name.
    if (item.empty()) continue;
    size_t eq = item.find('=');
    // An item without "=" gains an empty value: "flag" becomes "flag=;".
    rebuilt += item.substr(0, eq) + "=" + (eq == std::string::npos ? "" : item.substr(eq + 1)) + ";";
  }
  return rebuilt;
}

std::string THotGather::EventText() const {
  using nlohmann::ordered_json;
  ordered_json event;
  event["act_point"] = "";
  event["mac"] = GetMacList();
  event["act"] = uninstall_ ? "uninstall" : "install";
  event["account"] = "";
  event["status"] = "";
  event["time"] = FormatDateTime("yyyymmddhhnnss", Now());
  event["area"] = areaCode_;
  event["appid"] = appId_;
  event["data"] = {{"installStatus", installStatus_}, {"lastError", lastError_}};

  ordered_json param = {{"key", key_}, {"value", event}};
  ordered_json document;
  document["body"]["params"]["param"] = ordered_json::array({param});
  document["body"]["files"]["customField"] = ordered_json::array();
  // An error text may carry bytes that are no UTF-8 (a file name, say); they must not cost the report.
  return document.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

void THotGather::SendReport() {
  if (key_.empty()) return;
  try {
    // Three items in this order; the escaping keeps a ";" or "=" inside the JSON from splitting or
    // breaking an item.
    std::string data = SetKvValue("", "AppVer", "1.0.000");
    data = SetKvValue(data, "content", "");
    data = SetKvValue(data, "gatherData", EventText());
    envUpdate_.TrackData("", appId_, key_, data);
  } catch (const std::exception&) {
    // Reporting never disturbs the installer.
  }
}

// The function-local static is built on the first call and stays bound to ZephEnvUpdate()'s
// instance.
THotGather& HotGather() {
  static THotGather instance(ZephEnvUpdate());
  return instance;
}

}  // namespace velmora
