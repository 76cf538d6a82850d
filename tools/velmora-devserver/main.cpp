// velmora-devserver [--port N] [--host ADDRESS] --data FOLDER
// Serves the account and push services from FOLDER/devserver.json until it is ended (it keeps
// nothing that a signal's default end would lose). Prints its base URL when it listens.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "DevServer.h"

int main(int argc, char** argv) {
  std::string data, host = "127.0.0.1";
  int port = 8090;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue) port = std::atoi(argv[++i]);
    else if (arg == "--host" && hasValue) host = argv[++i];
    else if (arg == "--data" && hasValue) data = argv[++i];
    else {
      std::fprintf(stderr, "usage: velmora-devserver [--port N] [--host ADDRESS] --data FOLDER\n"
                           "  FOLDER holds devserver.json; port 0 takes a free one\n");
      return arg == "--help" ? 0 : 2;
    }
  }
  if (data.empty()) {
    std::fprintf(stderr, "velmora-devserver: --data FOLDER is needed\n");
    return 2;
  }
  try {
    velmora::devserver::TDevServer server(data);
    if (server.Start(host, port) == 0) {
      std::fprintf(stderr, "velmora-devserver: cannot listen on %s:%d\n", host.c_str(), port);
      return 1;
    }
    std::printf("%s\n", server.BaseUrl().c_str());
    std::fflush(stdout);
    server.Wait();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velmora-devserver: %s\n", error.what());
    return 1;
  }
  return 0;
}
