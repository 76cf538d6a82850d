// A library built like the stand-ins and extension modules that the shell loads at run time;
// built twice (as msg_testlib_a.so and msg_testlib_b.so) to show both reach one window table.
#include "WindowMessages.h"

using namespace velmora;

extern "C" __attribute__((visibility("default"))) HWND MakeAnsweringWindow(const char* className) {
  return CreateWindow(className, "", [](HWND, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
    return msg == WM_USER + 7 ? static_cast<LRESULT>(wParam) + 1 : 0;
  });
}

extern "C" __attribute__((visibility("default"))) LRESULT FindAndAsk(const char* className, WPARAM wParam) {
  return SendMessage(FindWindow(className, ""), WM_USER + 7, wParam, 0);
}
