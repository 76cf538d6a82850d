/*
 * Checks ParseManifest on JSON texts. It reads member names in any letter case, matches trusted
 * hosts by scheme and host, and keeps every default while it reports each fault in a manifest that
 * is malformed or mistyped. It also checks the Language tag and the Accept-Language header built
 * from it, and the range a DevToolsPort may take. Each case parses a fresh text with its own error
 * string, so no state passes from one case to the next.
 */
#include <gtest/gtest.h>

#include "Manifest.h"

using namespace loomhost;

namespace {

// The keys come in mixed case ("appid", "WIDTH", "extendModule"), and each value must still reach
// its member.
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

// Both a cut-off text and a JSON array give the same "not a JSON object" error. Each mistyped
// member adds its own message, joined by "; " in the order the members appear.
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
    // The defaults hold after any fault: MainPage "index.html", Width 1024, and no trusted hosts,
    // so even localhost stays untrusted.
    EXPECT_EQ(m.MainPage, "index.html");
    EXPECT_EQ(m.Width, 1024);
    EXPECT_TRUE(m.TrustedHosts.empty());
    EXPECT_FALSE(m.IsTrusted("https", "localhost"));
  }
  std::string error;
  // An empty text is no fault here. The default language zh-CN gives "zh-CN,zh;q=0.9".
  EXPECT_EQ(ParseManifest("", error).AcceptLanguage(), "zh-CN,zh;q=0.9");
  EXPECT_EQ(error, "");
}

// The language reaches Chromium's command line, so only a language tag is taken.
TEST(ManifestTest, LanguageIsATagAndGivesTheAcceptLanguageHeader) {
  // A tag whose first part is "zh" gets ",zh;q=0.9" added, while "en" gives just "en". A space, a
  // leading or trailing hyphen, an empty text or a number is refused and falls back to zh-CN.
  struct {
    const char* value;
    const char* language;
    const char* accept;
  } const cases[] = {
      {R"("en")", "en", "en"},
      {R"("zh-TW")", "zh-TW", "zh-TW,zh;q=0.9"},
      {R"("zh-Hans-CN")", "zh-Hans-CN", "zh-Hans-CN,zh;q=0.9"},
      {R"("en --no-sandbox")", "zh-CN", "zh-CN,zh;q=0.9"},
      {R"("-CN")", "zh-CN", "zh-CN,zh;q=0.9"},
      {R"("zh-")", "zh-CN", "zh-CN,zh;q=0.9"},
      {R"("")", "zh-CN", "zh-CN,zh;q=0.9"},
      {"7", "zh-CN", "zh-CN,zh;q=0.9"},
  };
  for (const auto& c : cases) {
    std::string error;
    const TManifest m = ParseManifest(std::string(R"({"Language":)") + c.value + "}", error);
    EXPECT_EQ(m.Language, c.language) << c.value;
    EXPECT_EQ(m.AcceptLanguage(), c.accept) << c.value;
    // No case here asks for zh-CN itself, so an error must appear exactly when the language fell
    // back to zh-CN.
    EXPECT_EQ(error.empty(), m.Language != "zh-CN") << c.value << ": " << error;
  }
}

// The port reaches Chromium's environment, so only a port number is taken.
TEST(ManifestTest, DevToolsAreOffUnlessAPortIsGiven) {
  // Only whole numbers from 0 to 65535 are taken, and 0 leaves DevTools off. 65536, -1, a numeric
  // text or an address text give port 0 and the fault. The lowercase "devtoolsport" key is read
  // like the others.
  struct {
    const char* manifest;
    int port;
    bool fault;
  } const cases[] = {
      {"{}", 0, false},
      {R"({"devtoolsport":9222})", 9222, false},
      {R"({"DevToolsPort":0})", 0, false},
      {R"({"DevToolsPort":65536})", 0, true},
      {R"({"DevToolsPort":-1})", 0, true},
      {R"({"DevToolsPort":"9222"})", 0, true},
      {R"({"DevToolsPort":"0.0.0.0:9222"})", 0, true},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(ParseManifest(c.manifest, error).DevToolsPort, c.port) << c.manifest;
    // Only this one message counts as a fault, so any other error text fails the case.
    EXPECT_EQ(error == "\"DevToolsPort\" is not a port", c.fault) << c.manifest << ": " << error;
  }
}

}  // namespace
