// The "other process" of the window-message tests.
//
//   msg_probe serve CLASS TITLE    makes a top-level window and the application window, prints
//                                  "ready <window>", then serves its queue until WM_USER+2:
//                                  WM_USER+1 answers wParam * 2 + lParam; WM_USER+3 posts
//                                  WM_USER+4 with wParam 5 and its window to the window lParam;
//                                  WM_COPYDATA answers the FNV-1a hash of the bytes; every message
//                                  to the application window is printed as
//                                  "app <message> <wParam> <lParam>"
//   msg_probe register NAME        prints the number of the registered message NAME
#include <cstdio>
#include <cstring>
#include <string>

#include "WindowMessages.h"

using namespace velmora;

namespace {

LRESULT Fnv1a(const void* data, std::size_t size) {
  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= static_cast<const unsigned char*>(data)[i];
    hash *= 1099511628211ull;
  }
  return static_cast<LRESULT>(hash & 0x7FFFFFFFFFFFFFFFull);
}

int Serve(const char* className, const char* title) {
  const HWND app = ApplicationWindow();
  SetWindowProc(app, [](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    std::printf("app %u %llu %lld\n", msg, static_cast<unsigned long long>(wParam), static_cast<long long>(lParam));
    std::fflush(stdout);
    return 0;
  });
  const HWND window = CreateWindow(className, title, [](HWND self, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == WM_USER + 1) return static_cast<LRESULT>(wParam * 2) + lParam;
    if (msg == WM_USER + 3) PostMessage(static_cast<HWND>(lParam), WM_USER + 4, 5, static_cast<LPARAM>(self));
    if (msg == WM_USER + 2) PostQuitMessage(0);
    if (msg == WM_COPYDATA) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      return Fnv1a(data->lpData, data->cbData);
    }
    return 0;
  });
  std::printf("ready %llu\n", static_cast<unsigned long long>(window));
  std::fflush(stdout);
  return RunMessageLoop();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "serve") == 0) return Serve(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "register") == 0) {
    std::printf("%u\n", RegisterWindowMessage(argv[2]));
    return 0;
  }
  std::fprintf(stderr, "usage: msg_probe serve CLASS TITLE | register NAME\n");
  return 2;
}
