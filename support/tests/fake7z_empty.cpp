// A library that exports nothing the archive reader looks for.
extern "C" int NotSevenZip() { return 0; }
