// Downloads one file with resume on through the program's shared client, as a program of its own,
// so that a test can kill it midway.
// Usage: download_probe <url> <target> shell|installer
#include "HttpClientImpl.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: download_probe <url> <target> shell|installer\n");
    return 2;
  }
  velmora::InitHttpClientUnit(std::strcmp(argv[3], "installer") == 0 ? velmora::hfInstaller
                                                                     : velmora::hfShell);
  velmora::IHttpClientPtr client = velmora::SharedHttpClient();
  client->SetAccessType(velmora::hatDirectToInternet);
  client->SetResumeBrokenTransfer(true);
  int result = client->DownloadFile(argv[1], argv[2], nullptr, nullptr, nullptr);
  std::printf("%d %s\n", result, client->GetLastError().c_str());
  return result == 0 ? 0 : 1;
}
