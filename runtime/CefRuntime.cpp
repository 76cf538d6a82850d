// libcef.so: the file by which the installer knows a folder holds the web core's runtime (the
// system's libcef). It answers the Qt version the runtime was collected from.
#include <QtGlobal>

extern "C" __attribute__((visibility("default"))) const char* CefRuntimeVersion() { return QT_VERSION_STR; }
