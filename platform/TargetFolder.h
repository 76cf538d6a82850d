#pragma once
// The folder an archive is unpacked into. Files are created below it by their paths inside the
// archive; each folder on the way is made once and afterwards reached through the descriptor of
// the folder above it, never through a link, so nothing lands outside the folder and a file costs
// one open however deep it lies. Several threads may create files at once.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "FileStream.h"

namespace velmora {

class TargetFolder {
public:
  // The folder is made, with its parents, when its first file is created.
  explicit TargetFolder(const std::string& root);
  ~TargetFolder();
  TargetFolder(const TargetFolder&) = delete;
  TargetFolder& operator=(const TargetFolder&) = delete;

  const std::string& Root() const { return root_; }  // with a trailing separator

  // Creates the file `relative` ("/" between folders and no ".." step, as ContainedPath gives
  // it), or empties the file there; a link at its place or in place of a folder on the way is
  // refused. A non-zero Unix mode from elsewhere (an archive's) is applied as ForeignFileMode
  // shapes it. Throws std::runtime_error: "Cannot create folder "<folder>" inside the destination
  // folder", or OutputFile's "Cannot create file "<path>". <reason>".
  OutputFile CreateFile(const std::string& relative, uint32_t unixMode = 0);

private:
  int Folder(const std::string& relative);  // made where missing; -1 when it cannot be

  std::string root_;
  std::mutex lock_;
  std::unordered_map<std::string, int> folders_;  // descriptors by relative path, "" the root
};

}  // namespace velmora
