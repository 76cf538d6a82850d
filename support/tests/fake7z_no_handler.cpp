// A library that exports CreateObject but no GetHandlerProperty.
extern "C" int CreateObject(const void*, const void*, void** out) {
  *out = nullptr;
  return 0;
}
