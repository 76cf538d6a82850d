// The usage hotspot report as it reaches the development service's collection, and the
// network-data library's initialisation at start.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DevServerFixture.h"
#include "FakeDrives.h"
#include "MachineIdentity.h"
#include "NetworkAdapters.h"
#include "f_HotspotReport.h"
#include "f_NetData.h"

using namespace velmora;
using namespace velmora::shell;
using nlohmann::json;

namespace {

// An adapter source that lists no adapters and answers every address query empty, so a report
// built with it carries an empty mac.
class NoAdapters final : public NetworkAdapterSource {
public:
  std::vector<std::string> AdapterNames() const override { return {}; }
  std::string QueryAddress(const std::string&, bool) const override { return {}; }
};

// The seventeen member names every report body must carry, each checked against the parsed JSON.
const char* const kMembers[] = {"cjlx",   "rjdm",       "mark", "otherParameters", "djxh",   "nsrsbh",
                                "source", "accountName", "locationCode", "mac",   "requestUrl", "cost",
                                "status", "reason",     "zqb",  "zqbIn",           "entrance "};

class HotspotReport : public velmora::testing::SandboxTest {};

TEST_F(HotspotReport, EmptyReportReachesTheCollectionWithAllMembers) {
  velmora::testing::DevServerFixture service(dir_ + "service/", 7002);
  ASSERT_FALSE(service.host.empty());
  std::vector<std::string> trace;
  const NoAdapters none;
  // The callback gathers each line the sender traces, and the empty adapter source keeps this
  // machine's adapters out of the body.
  EXPECT_TRUE(SendHotspotReport({}, service.host, [&](const std::string& line) { trace.push_back(line); }, &none));

  const auto bodies = service.server->Hotspots();
  ASSERT_EQ(bodies.size(), 1u);
  const json report = json::parse(bodies[0]);
  // Exactly the listed members and no more: an extra member fails here even when all seventeen
  // expected ones are present.
  EXPECT_EQ(report.size(), 17u);
  for (const char* member : kMembers) {
    ASSERT_TRUE(report.contains(member)) << member;
    EXPECT_EQ(report[member], "") << member;  // no adapters: an empty mac as well
  }
  // A single trace line: the prefix followed by the very body the service received.
  EXPECT_EQ(trace, std::vector<std::string>{"热点采集：" + bodies[0]});
}

TEST_F(HotspotReport, TextsTravelAsUtf8) {
  velmora::testing::DevServerFixture service(dir_ + "service/", 7002);
  THotspotReport report;
  report.nsrsbh = "91440300MA5ABCDE1X";
  report.status = "3";
  report.reason = "随行匣未插入";
  EXPECT_TRUE(SendHotspotReport(report, service.host, [](const std::string&) {}));
  const json sent = json::parse(service.server->Hotspots().at(0));
  EXPECT_EQ(sent["reason"], "随行匣未插入");
  EXPECT_EQ(sent["nsrsbh"], "91440300MA5ABCDE1X");
  // No adapter source is passed here, and the sent mac must equal what GetMacList gives for this
  // machine.
  EXPECT_EQ(sent["mac"], GetMacList());
}

TEST_F(HotspotReport, AddressAndFailures) {
  // The port and path stay fixed while the number ends the query after "&_", so 123 gives "&_123".
  EXPECT_EQ(HotspotReportUrl("collect.example", 123), "http://collect.example:7002/hawk/grab/velmoracommon.htm?&_123");
  int traced = 0;
  // An empty host fails without a request, yet the failure is still traced exactly once.
  EXPECT_FALSE(SendHotspotReport({}, "", [&](const std::string&) { ++traced; }));  // no host set
  EXPECT_EQ(traced, 1);
  // Nothing listens on port 1 of the loopback address, so the send must report failure.
  EXPECT_FALSE(SendHotspotReport({}, "127.0.0.1:1/", [](const std::string&) {}));  // nobody answers
}

TEST_F(HotspotReport, NetworkDataLibraryInitialisedWhenPresent) {
  const std::string program = dir_ + "prog/";
  ForceDirectories(program);
  InitNetData(program);  // not there: nothing happens
  const std::string calls = drive_ + "/Velmora/StandIns/NetDataFrameWork.calls";
  EXPECT_FALSE(FileExists(calls));
  velmora::testing::CopyBuilt("NetDataFrameWork.so", program + "NetDataFrameWork.so");
  InitNetData(program);
  EXPECT_EQ(ReadFileBytes(calls), "initialize\t\n");
}

}  // namespace
