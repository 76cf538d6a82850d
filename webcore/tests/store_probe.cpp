// The "other process" of the parameter store's test: writes keys <prefix>0 .. <prefix>N-1 of one
// section, one write each.
#include <cstdlib>
#include <string>

#include "ParamStore.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  loomhost::TParamStore store(argv[1], [] { return std::string(); });
  const int count = std::atoi(argv[4]);
  for (int i = 0; i < count; ++i)
    if (!store.Set(argv[2], "Shared", argv[3] + std::to_string(i), std::to_string(i))) return 1;
  return 0;
}
