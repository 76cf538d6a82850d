#pragma once
// The machine identity text of the usage reports: the network adapters' burnt-in addresses as
// dash-separated hexadecimal pairs, sorted and joined with "|".
#include <string>
#include <vector>

namespace velmora {

class NetworkAdapterSource;

// Hexadecimal text of the device's address without separators; empty when it does not answer.
std::string ReadAdapterAddress(const std::string& device, bool current = false,
                               const NetworkAdapterSource* source = nullptr);
// "001A2B" -> "00-1A-2B"; empty for an empty text or one of odd length.
std::string DashPairs(const std::string& hex);
void CollectAdapterMacs(std::vector<std::string>& list, const NetworkAdapterSource* source = nullptr);
std::string GetMacList(const NetworkAdapterSource* source = nullptr);

}  // namespace velmora
