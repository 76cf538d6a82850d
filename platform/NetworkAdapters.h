#pragma once
// The machine's network adapters as the identity routines see them: a list of device names, and
// a query of one device's hardware address straight from its driver.
#include <string>
#include <vector>

namespace velmora {

class NetworkAdapterSource {
public:
  virtual ~NetworkAdapterSource() = default;
  // Physical adapters only, in a stable order.
  virtual std::vector<std::string> AdapterNames() const = 0;
  // The driver's answer: the burnt-in address, or the current one when asked. Empty when the
  // device cannot be opened or does not answer.
  virtual std::string QueryAddress(const std::string& device, bool current) const = 0;
};

// This machine's adapters: those under /sys/class/net with a device behind them (no loopback,
// bridges or other virtual ones), asked through the ethtool permanent-address query.
const NetworkAdapterSource& SystemNetworkAdapters();

}  // namespace velmora
