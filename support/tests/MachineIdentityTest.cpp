/*
 * Tests the MAC-address helpers with a fake NetworkAdapterSource that answers from a list of named
 * adapters, plus a format check of this machine's real list.
 */
#include "MachineIdentity.h"

#include "NetworkAdapters.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

using namespace velmora;

namespace {

// Adapters and the answers their drivers give.
class FakeAdapters : public NetworkAdapterSource {
public:
  struct Answer {
    std::string permanent, current;
  };
  std::vector<std::pair<std::string, Answer>> adapters;

  std::vector<std::string> AdapterNames() const override {
    std::vector<std::string> names;
    for (const auto& a : adapters) names.push_back(a.first);
    return names;
  }
  // An unknown device gets an empty address, the same answer as a driver that does not reply.
  std::string QueryAddress(const std::string& device, bool current) const override {
    for (const auto& a : adapters)
      if (a.first == device) return current ? a.second.current : a.second.permanent;
    return {};
  }
};

}  // namespace

TEST(MachineIdentity, DashPairs) {
  EXPECT_EQ(DashPairs("001A2B3C4D5E"), "00-1A-2B-3C-4D-5E");
  EXPECT_EQ(DashPairs("AB"), "AB");
  EXPECT_EQ(DashPairs(""), "");
  // Text of odd length gives an empty result, not a partial pairing.
  EXPECT_EQ(DashPairs("ABC"), "");
}

TEST(MachineIdentity, ListIsSortedDuplicatesKeptSilentAdaptersLeftOut) {
  auto b = [](std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); };
  const std::string card = b({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e});
  FakeAdapters fake;
  fake.adapters = {
      {"eth1", {b({0xf0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}), b({0x02, 0, 0, 0, 0, 0x01})}},  // overridden
      {"eth0", {card, card}},
      {"wlan0", {"", ""}},         // driver does not answer
      {"eth2", {card, ""}},        // the same card seen twice
      {"ib0", {b({0x80, 0x00, 0x02, 0x08}), ""}},  // another address length
  };
  // The permanent address is used, dash-paired and upper case. Silent adapters are dropped, the
  // card seen twice is listed twice, and the entries are sorted as text and joined by |.
  EXPECT_EQ(GetMacList(&fake), "00-1A-2B-3C-4D-5E|00-1A-2B-3C-4D-5E|80-00-02-08|F0-1A-2B-3C-4D-5E");
  // Bare hex without dashes; true asks for the current address.
  EXPECT_EQ(ReadAdapterAddress("eth1", true, &fake), "020000000001");
  EXPECT_EQ(ReadAdapterAddress("missing", false, &fake), "");

  FakeAdapters none;
  EXPECT_EQ(GetMacList(&none), "");
}

TEST(MachineIdentity, ThisMachineGivesWellFormedText) {
  std::string list = GetMacList();
  // The pattern accepts an empty list and refuses a trailing |.
  EXPECT_TRUE(std::regex_match(list, std::regex("^([0-9A-F]{2}(-[0-9A-F]{2})*(\\|(?!$)|$))*$"))) << list;
  for (const std::string& name : SystemNetworkAdapters().AdapterNames()) {
    // The system source must leave out the loopback and ifb adapters.
    EXPECT_NE(name, "lo");
    EXPECT_EQ(name.rfind("ifb", 0), std::string::npos) << "virtual adapter listed";
  }
}
