#pragma once
// The shell's action classes made known to the registry, and the actions the program context
// calls handed to it: the program does both at start, before the registry is built.
namespace velmora::shell {

// The account, message and "sys" classes together, then "appCore" unless a class of that name
// is known; then the context's actions.
void RegisterShellActions();

}  // namespace velmora::shell
