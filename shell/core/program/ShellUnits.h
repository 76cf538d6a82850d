#pragma once
// The units the start calls that live in their own parts of the shell (assistant, portable
// device, usage report library, security module, service host). Each is an interface with a
// default that has nothing to do, so the start runs end to end without them.
#include <functional>
#include <string>

namespace velmora::shell {

// The companion assistant's decisions at start.
class IAssistantLaunch {
public:
  virtual ~IAssistantLaunch() = default;
  // The device's tax-number tool and its archive; the answer is not used by the start.
  virtual bool AssistantPreCheck() { return false; }
  // May hand over to another product and end the process.
  virtual void SlimUpStart(const std::string& /*appId*/, const std::string& /*areaCode*/,
                           const std::string& /*productCode*/) {}
  // True when the assistant has been started and replaces the shell.
  virtual bool AssistantHandOver() { return false; }
};

// The portable tax device.
class IDeviceInterface {
public:
  virtual ~IDeviceInterface() = default;
  virtual void GetWBXInsertUpdateEvent() {}
  // The device library's binding goes at the end.
  virtual void Release() {}
};

// The network-data library, initialised when it lies in the program folder.
class INetDataLibrary {
public:
  virtual ~INetDataLibrary() = default;
  virtual void InitializeWhenPresent(const std::string& /*programDir*/) {}
};

// The security module's installation check; a failed check ends the process itself.
class ISecurityCheck {
public:
  virtual ~ISecurityCheck() = default;
  // Sets the installation check's own work going on another thread, beside the web core's start.
  virtual void StartInstallCheck() {}
  // Waits for that work (starting it when it was not) and acts on its answer.
  virtual void RunInstallCheck() {}
  // The module's binding goes at the end.
  virtual void Release() {}
};

// The service host library.
class IServiceHost {
public:
  virtual ~IServiceHost() = default;
  // The help service of the application, when the program folder has it.
  virtual void DeployHelpService(const std::string& /*appId*/, const std::string& /*programDir*/) {}
  virtual void Unload() {}
};

// What the start is given; every member is there (the defaults when its part is not built).
struct TShellUnits {
  IAssistantLaunch* Assistant;
  IDeviceInterface* Device;
  INetDataLibrary* NetData;
  ISecurityCheck* Security;
  IServiceHost* ServiceHost;
};

// The defaults: nothing to do.
TShellUnits DefaultShellUnits();

class IShellUi;
// The program's own: the device interface, the assistant's decisions, the network-data library,
// the security module and the service host. `handOverWait` is the start's hand-over wait.
TShellUnits ProgramShellUnits(IShellUi& ui, std::function<void()> handOverWait);

}  // namespace velmora::shell
