/*
 * Runs lnkinfo on a link file and maps each trimmed label of its report to the text after it. A
 * nonzero exit fails the current test with the output shown, but parsing still goes on.
 */
#include "LnkInfo.h"

#include "Sandbox.h"

#include <sstream>
#include <string_view>

namespace velmora::testing {

namespace {

std::string Trimmed(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t\r");
  return begin == std::string_view::npos ? std::string() : std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

std::map<std::string, std::string> LnkInfoFields(const std::string& linkFile) {
  std::string out;
  EXPECT_EQ(RunProgram("/usr/bin/lnkinfo", {linkFile}, &out), 0) << out;
  std::map<std::string, std::string> fields;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // The split is at the first ": ". A line without one becomes a key with an empty value, and a
    // repeated label keeps its last value.
    size_t colon = line.find(": ");
    if (colon == std::string::npos)
      fields[Trimmed(line)] = "";
    else
      fields[Trimmed(line.substr(0, colon))] = line.substr(colon + 2);
  }
  return fields;
}

}  // namespace velmora::testing
