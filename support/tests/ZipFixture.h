#pragma once
// Just enough of a ZIP writer to produce the odd archives other writers never make.
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::testing {

struct ZipMember {
  std::string name;  // raw bytes as stored
  std::string data;
  uint16_t method = 8;
  uint16_t flags = 0;
  bool descriptor = false;        // sizes after the data, local fields 0
  bool descriptorFilled = false;  // ... but the local fields filled all the same
  bool zip64Marker = false;
  bool badCrc = false;
  uint16_t dosTime = 0x6000, dosDate = 0x5A21;  // 2025-01-01 12:00:00
};

std::string BuildZip(const std::vector<ZipMember>& members, const std::string& comment = "");

}  // namespace velmora::testing
