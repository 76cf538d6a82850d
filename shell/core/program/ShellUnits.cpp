/*
 * Hands out one process-wide set of do-nothing units, and every call returns the same addresses.
 */
#include "ShellUnits.h"

namespace velmora::shell {

TShellUnits DefaultShellUnits() {
  static IAssistantLaunch assistant;
  static IDeviceInterface device;
  static INetDataLibrary netData;
  static ISecurityCheck security;
  static IServiceHost serviceHost;
  return {&assistant, &device, &netData, &security, &serviceHost};
}

}  // namespace velmora::shell
