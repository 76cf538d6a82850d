// One DownloadFile, for bench/download to time.
// Usage: bench_download <url> <target> shell|installer [resume]
#include "HttpClientImpl.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  // Exactly three or four arguments are accepted; anything else is a usage error with exit code 2.
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: bench_download <url> <target> shell|installer [resume]\n");
    return 2;
  }
  // Any third argument other than installer, including a misspelt one, selects the shell flavour.
  velmora::THttpClient client(std::strcmp(argv[3], "installer") == 0 ? velmora::hfInstaller
                                                                     : velmora::hfShell);
  client.SetAccessType(velmora::hatDirectToInternet);
  // Resuming is on only when a fifth argument is present and reads exactly resume.
  client.SetResumeBrokenTransfer(argc == 5 && std::strcmp(argv[4], "resume") == 0);
  int result = client.DownloadFile(argv[1], argv[2], nullptr, nullptr, nullptr);
  if (result != 0)
    std::fprintf(stderr, "DownloadFile: %d %s\n", result, client.GetLastError().c_str());
  return result == 0 ? 0 : 1;
}
