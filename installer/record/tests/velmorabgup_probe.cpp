// Drives one dispatcher in a process of its own: velmorabgup_probe <file> <command> [arguments]
//   load | register <exe> <product> | count <exe> | unregister <exe>
//   register-many <prefix> <n> <product>: registers <prefix>0 .. <prefix>n-1 one by one
// A "-debug" argument anywhere turns the log on beside the probe.
#include "f_Debuglog.h"
#include "f_VelmorabgupDispatch.h"

#include <string>

int main(int argc, char** argv) {
  velmora::ProcessDebugLog();
  if (argc < 3) return 2;
  velmora::TVelmorabgupDispatch dispatch(argv[1]);
  std::string command = argv[2];
  if (command == "register" && argc >= 5) return dispatch.RegisterVelmorabgup(argv[3], argv[4]) ? 0 : 1;
  if (command == "count" && argc >= 4) {
    dispatch.EncreaseTimes(argv[3]);
    return 0;
  }
  if (command == "unregister" && argc >= 4) return dispatch.UnregisterVelmorabgup(argv[3]) ? 0 : 1;
  if (command == "register-many" && argc >= 6) {
    for (int i = 0, n = std::stoi(argv[4]); i < n; ++i)
      if (!dispatch.RegisterVelmorabgup(argv[3] + std::to_string(i), argv[5])) return 1;
    return 0;
  }
  return command == "load" ? 0 : 2;
}
