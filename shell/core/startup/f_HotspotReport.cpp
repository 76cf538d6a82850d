/*
 * Builds one usage report as a compact JSON object and posts it to the collection server.
 * HotspotReportJson fixes the member order and fills requestUrl, cost and "entrance " with empty
 * strings. SendHotspotReport adds the MAC list, traces the JSON and posts it to the address built
 * by HotspotReportUrl.
 */
#include "f_HotspotReport.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "Clock.h"
#include "HttpClientImpl.h"
#include "MachineIdentity.h"
#include "ShellSettings.h"

namespace velmora::shell {

std::string HotspotReportJson(const THotspotReport& r, const std::string& mac) {
  const nlohmann::ordered_json report = {
      {"cjlx", r.cjlx},         {"rjdm", r.rjdm},         {"mark", r.mark},
      {"otherParameters", r.otherParameters},             {"djxh", r.djxh},
      {"nsrsbh", r.nsrsbh},     {"source", r.source},     {"accountName", r.accountName},
      {"locationCode", r.locationCode},                   {"mac", mac},
      {"requestUrl", ""},       {"cost", ""},             {"status", r.status},
      {"reason", r.reason},     {"zqb", r.zqb},           {"zqbIn", r.zqbIn},
      {"entrance ", ""},
  };
  // Invalid UTF-8 in a member is replaced instead of throwing, so a bad string still yields a
  // report.
  return report.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string HotspotReportUrl(const std::string& host, uint32_t tick) {
  return "http://" + host + ":7002/hawk/grab/velmoracommon.htm?&_" + std::to_string(tick);
}

bool SendHotspotReport(const THotspotReport& report, const std::string& host, const TTraceLine& trace,
                       const NetworkAdapterSource* adapters) {
  try {
    IHttpHeaderPtr headers = NewHttpHeader();
    headers->SetItem("Content-Type", "application/json");
    const std::string json = HotspotReportJson(report, GetMacList(adapters));
    trace("热点采集：" + json);
    // The JSON is traced before the host check, so a report without a host still shows in the
    // trace.
    if (host.empty()) return false;
    IHttpClientPtr client = SharedHttpClient()->Clone();
    std::string answer;
    return client->Post(HotspotReportUrl(host, GetTickCount()), headers.get(), nullptr, json, answer);
  } catch (...) {
    return false;
  }
}

std::string HotspotHost(const std::string& programDir) {
  return ShellSetting(programDir, "VELMORA_HOTSPOT_HOST", "hotspot", "host");
}

}  // namespace velmora::shell
