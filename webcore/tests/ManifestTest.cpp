#include <gtest/gtest.h>

#include "Manifest.h"

using namespace loomhost;

namespace {

TEST(ManifestTest, ReadsItsMembersInAnyCase) {
  std::string error;
  const TManifest m = ParseManifest(
      R"({"appid":"SH_TKVQ","MainPage":"webapp/index.html","Title":"税务","WIDTH":900,"Height":600,
          "TrustedHosts":["Etax.Example.org","*.tax.example"],"extendModule":{"Modules":{}}})",
      error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(m.AppID, "SH_TKVQ");
  EXPECT_EQ(m.MainPage, "webapp/index.html");
  EXPECT_EQ(m.Title, "税务");
  EXPECT_EQ(m.Width, 900);
  EXPECT_EQ(m.Height, 600);
  struct {
    const char* scheme;
    const char* host;
    bool trusted;
  } const cases[] = {
      {"loomhost", "app", true},     {"https", "etax.example.org", true},
      {"http", "ETAX.example.org", true}, {"https", "a.b.tax.example", true},
      {"https", "tax.example", false},    {"https", "eviltax.example", false},
      {"https", "etax.example.org.evil", false}, {"file", "", false},
      {"ftp", "etax.example.org", false},
  };
  for (const auto& c : cases) EXPECT_EQ(m.IsTrusted(c.scheme, c.host), c.trusted) << c.scheme << "://" << c.host;
}

TEST(ManifestTest, AMalformedManifestSaysWhyAndKeepsDefaults) {
  struct {
    const char* text;
    const char* error;
  } const cases[] = {
      {"{\"MainPage\": ", "the manifest is not a JSON object"},
      {"[1,2]", "the manifest is not a JSON object"},
      {R"({"MainPage":5,"Width":-3,"TrustedHosts":"x"})",
       "\"MainPage\" is not a text; \"Width\" is not a size; \"TrustedHosts\" is not a list"},
  };
  for (const auto& c : cases) {
    std::string error;
    const TManifest m = ParseManifest(c.text, error);
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(m.MainPage, "index.html");
    EXPECT_EQ(m.Width, 1024);
    EXPECT_TRUE(m.TrustedHosts.empty());
    EXPECT_FALSE(m.IsTrusted("https", "localhost"));
  }
  std::string error;
  ParseManifest("", error);
  EXPECT_EQ(error, "");
}

}  // namespace
