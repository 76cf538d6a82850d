// Unpacks a ZIP file the way the installer unpacks its payload: zip_unpack_expand ZIP FOLDER.
#include <cstdio>
#include <string>

#include "f_PubLib.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zip_unpack_expand ZIP FOLDER\n");
    return 2;
  }
  std::string error;
  if (!velmora::ExpandZipfile(argv[1], argv[2], error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
