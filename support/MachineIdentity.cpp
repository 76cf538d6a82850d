/*
 * Builds the machine identity text from the adapters reported by a NetworkAdapterSource, using the
 * system's source when the caller passes none. ReadAdapterAddress turns one adapter's address
 * bytes into hexadecimal, DashPairs inserts the dashes, CollectAdapterMacs gathers one entry per
 * answering adapter, and GetMacList sorts and joins the entries.
 */
#include "MachineIdentity.h"

#include "NetworkAdapters.h"
#include "Text.h"

#include <algorithm>

namespace velmora {

namespace {

const NetworkAdapterSource& Source(const NetworkAdapterSource* source) {
  return source ? *source : SystemNetworkAdapters();
}

}  // namespace

std::string ReadAdapterAddress(const std::string& device, bool current,
                               const NetworkAdapterSource* source) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  // current is passed through to QueryAddress unchanged; no bytes give an empty text.
  for (unsigned char b : Source(source).QueryAddress(device, current)) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0x0F];
  }
  return hex;
}

std::string DashPairs(const std::string& hex) {
  if (hex.empty() || hex.size() % 2 != 0) return {};
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (i > 0) out += '-';
    out.append(hex, i, 2);
  }
  return out;
}

void CollectAdapterMacs(std::vector<std::string>& list, const NetworkAdapterSource* source) {
  std::vector<std::string> names = Source(source).AdapterNames();
  // Adapters are walked last to first and appended to whatever the list already holds. Adapters
  // without an address are skipped, and duplicates stay.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    std::string text = DashPairs(ReadAdapterAddress(*it, false, source));
    if (!text.empty()) list.push_back(text);
  }
}

std::string GetMacList(const NetworkAdapterSource* source) {
  std::vector<std::string> macs;
  CollectAdapterMacs(macs, source);
  // The CompareText sort fixes the final order, so the walk order above does not affect the
  // result.
  std::sort(macs.begin(), macs.end(),
            [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  std::string joined;
  for (const std::string& mac : macs) joined += (joined.empty() ? "" : "|") + mac;
  return joined;
}

}  // namespace velmora
