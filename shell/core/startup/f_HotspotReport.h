#pragma once
// The usage hotspot report: one JSON record about an event of the client, posted to the maker's
// collection server (port 7002; its host is the setting [hotspot] host of Hostela.ini or
// $VELMORA_HOTSPOT_HOST).
#include <string>

#include "ShellTrace.h"

namespace velmora {
class NetworkAdapterSource;
}

namespace velmora::shell {

struct THotspotReport {
  std::string cjlx, rjdm, mark, otherParameters, djxh, nsrsbh, source, accountName, locationCode, zqb, zqbIn,
      status, reason;
};

// The seventeen members, all strings; "entrance " keeps its trailing blank.
std::string HotspotReportJson(const THotspotReport& report, const std::string& mac);

// The collection address: "http://<host>:7002/hawk/grab/velmoracommon.htm?&_<tick count>".
std::string HotspotReportUrl(const std::string& host, uint32_t tick);

// Posts the report as UTF-8 JSON; true when the server accepted it. Never throws; false without
// a host. `adapters` (tests) replaces the machine's network adapters.
bool SendHotspotReport(const THotspotReport& report, const std::string& host, const TTraceLine& trace,
                       const NetworkAdapterSource* adapters = nullptr);

// The host setting of the program folder.
std::string HotspotHost(const std::string& programDir);

}  // namespace velmora::shell
