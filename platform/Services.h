#pragma once
// The service manager's configuration of a service, as far as the system reads it.
#include <string>
#include <string_view>

namespace velmora {

// The program path registered for the service: the value ImagePath of
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\<name>, as written (it may carry quotes and
// arguments). Empty when the service, the value or the store is missing, or when the name is not a
// plain service name.
std::string ServiceImagePath(std::string_view serviceName);

// The key of a service's configuration below HKEY_LOCAL_MACHINE.
std::string ServiceKeyPath(std::string_view serviceName);

}  // namespace velmora
