// Service configuration lives in the registry on every OS; no OS access of its own.
#include "Services.h"

#include "Registry.h"

namespace velmora {

std::string ServiceKeyPath(std::string_view serviceName) {
  return "SYSTEM\\CurrentControlSet\\Services\\" + std::string(serviceName);
}

std::string ServiceImagePath(std::string_view serviceName) {
  // The service manager refuses names with separators; they would reach other keys here.
  if (serviceName.empty() || serviceName.find_first_of("\\/") != std::string_view::npos) return {};
  try {
    auto key =
        RegistryKey::Open(RegRoot::LocalMachine, ServiceKeyPath(serviceName), RegAccess::Read);
    return key ? key->ReadString("ImagePath") : std::string();
  } catch (const RegistryError&) {
    return {};
  }
}

}  // namespace velmora
