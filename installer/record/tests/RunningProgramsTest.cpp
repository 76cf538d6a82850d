/*
 * Checks that CommaText joins names with commas, quoting any that holds a space, comma or quote,
 * or is empty, and doubling inner quotes.
 */
#include <gtest/gtest.h>

#include "RunningPrograms.h"

namespace velmora {
namespace {

TEST(RunningPrograms, CommaTextQuotesWhatWouldSplit) {
  EXPECT_EQ(CommaText({"电子税务局", "Help"}), "电子税务局,Help");
  EXPECT_EQ(CommaText({"a b", "c,d", "say \"hi\"", ""}), "\"a b\",\"c,d\",\"say \"\"hi\"\"\",\"\"");
}

}  // namespace
}  // namespace velmora
