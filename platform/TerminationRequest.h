#pragma once

namespace velmora {

// A descriptor that becomes readable when the session asks the program to end (SIGTERM, SIGINT,
// SIGHUP), so that an event loop can close its windows and end in order. Installs the handlers
// on first use.
int TerminationRequestDescriptor();
// Blocks the calling thread until such a request has come; the request stays for the event loop.
void WaitForTerminationRequest();

}  // namespace velmora
