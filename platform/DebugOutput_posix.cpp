#include "DebugOutput.h"

#include <unistd.h>

#include <string>

namespace velmora {

void OutputDebugString(std::string_view text) {
  std::string line(text);
  line += '\n';
  // One write, so that lines of several threads stay whole.
  [[maybe_unused]] ssize_t n = write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace velmora
