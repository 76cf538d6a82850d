/*
 * Implements the adapter source on Linux. Names come from a scan of /sys/class/net that keeps only
 * entries whose device link is neither virtual nor a bridge, sorted by name. Addresses come from
 * ioctls on a throwaway datagram socket. One SysfsAdapters object, built on first use, serves
 * every caller through SystemNetworkAdapters.
 */
#include "NetworkAdapters.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace velmora {

namespace {

// Room after the ethtool header for the address bytes; a driver answer longer than this is
// discarded.
constexpr size_t kMaxAddress = 32;

class SysfsAdapters : public NetworkAdapterSource {
public:
  std::vector<std::string> AdapterNames() const override {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec)) {
      std::filesystem::path device = entry.path() / "device";
      if (!std::filesystem::exists(device, ec)) continue;
      std::string real = std::filesystem::canonical(device, ec).string();
      // A device link that resolves under /devices/virtual/, or cannot be resolved, marks a
      // software interface.
      if (ec || real.find("/devices/virtual/") != std::string::npos) continue;
      if (std::filesystem::exists(entry.path() / "bridge", ec)) continue;
      names.push_back(entry.path().filename().string());
    }
    // Directory order is not fixed; sorting gives the stable order the interface promises.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string QueryAddress(const std::string& device, bool current) const override {
    // The name must leave a byte of the zeroed ifreq as its terminator, because the copy below
    // writes no NUL itself.
    if (device.size() >= IFNAMSIZ) return {};
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    std::string address;
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, device.c_str(), device.size());
    if (current) {
      if (ioctl(fd, SIOCGIFHWADDR, &ifr) == 0)
        address.assign(ifr.ifr_hwaddr.sa_data, ifr.ifr_hwaddr.sa_data + 6);
    } else {
      alignas(ethtool_perm_addr) unsigned char buf[sizeof(ethtool_perm_addr) + kMaxAddress]{};
      auto* req = reinterpret_cast<ethtool_perm_addr*>(buf);
      req->cmd = ETHTOOL_GPERMADDR;
      req->size = kMaxAddress;
      ifr.ifr_data = reinterpret_cast<char*>(req);
      if (ioctl(fd, SIOCETHTOOL, &ifr) == 0 && req->size <= kMaxAddress)
        address.assign(reinterpret_cast<char*>(req->data), req->size);
    }
    close(fd);
    // The kernel answers zeros for a driver that keeps no burnt-in address: no answer at all.
    if (std::all_of(address.begin(), address.end(), [](char c) { return c == 0; })) return {};
    return address;
  }
};

}  // namespace

const NetworkAdapterSource& SystemNetworkAdapters() {
  static const SysfsAdapters source;
  return source;
}

}  // namespace velmora
