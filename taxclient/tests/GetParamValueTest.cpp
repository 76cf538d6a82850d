#include "LedgerlinkRun.h"

#include <gtest/gtest.h>

namespace velmora::taxclient {
namespace {

TEST(GetParamValueTest, ReadsTheParameterList) {
  struct Case {
    const char* list;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"runmode=1;serviceid=login", "RunMode", "1"},        // names without regard to case
      {"serviceid=login;nsrsbh=91440", "nsrsbh", "91440"},  // the last item
      {"a=1;a=2", "a", "1"},                                // the first occurrence
      {"a=;a=2", "a", "2"},                                 // an empty value counts as absent
      {"x=1;a=", "a", ""},                                  // ... also as the last item
      {"a;a=3", "a", "3"},                                  // an item without "=" never matches
      {"a=1=2;b=3", "a", "1=2"},                            // the key ends at the first "="
      {"ab=1;a=2", "a", "2"},
      {"a=1;", "a", "1"},
      {"", "a", ""},
      {"b=1;c=2", "a", ""},
      {"password=p&eq%w&lim%d;b=1", "password", "p=w;d"},  // escapes survive the split
      {"k=&lim%&eq%&lim%", "k", ";=;"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetParamValue(c.list, c.name), c.value) << c.list;
}

}  // namespace
}  // namespace velmora::taxclient
