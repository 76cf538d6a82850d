// A library for the dynamic-library tests, loaded by file name at run time.
extern "C" __attribute__((visibility("default"))) int VelmoraTestAnswer() { return 42; }

extern "C" __attribute__((visibility("default"))) const char* VelmoraTestGreeting() {
  return "你好";
}
