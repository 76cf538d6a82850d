// The "sys" actions against independent tools: the openssl command and Python's hashlib.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ActionTest.h"
#include "AesHex.h"
#include "EpochMillis.h"
#include "Text.h"
#include "TkvqContext.h"
#include "WebCoreLogText.h"

namespace velmora::shell {
namespace {

using SysActions = ActionTest;

// The key the text cipher uses when no deployment key is configured; the expected cipher blocks
// are computed with it by the openssl command, independently of the shell's own AES code.
constexpr const char* kShippedTextKey = "qa##!*mvrk816";

TEST_F(SysActions, EncIsTheLengthPrefixedCipherAndDecReversesIt) {
  const struct {
    std::string plain;
    size_t digits;
  } cases[] = {{"", 16}, {std::string(16, 'a'), 48}, {std::string(17, 'b'), 80}, {"纳税人", 48}};
  for (const auto& [plain, digits] : cases) {
    const std::string hex = Call("sys.Enc", {plain});
    ASSERT_EQ(hex.size(), digits) << plain;
    // The page's text goes in as ANSI bytes behind their length.
    const std::string ansi = Utf8ToAnsi(plain);
    // The first 16 digits carry the ANSI byte count. They are compared with that count taken as
    // one byte and run through KeyHex to 8 bytes.
    EXPECT_EQ(hex.substr(0, 16), KeyHex(std::string(1, static_cast<char>(ansi.size())), 8)) << plain;
    // An empty text has no cipher blocks, so only the prefix is checked.
    if (!ansi.empty()) {
      EXPECT_EQ(hex.substr(16), OpensslAes(ansi, kShippedTextKey, 128, true)) << plain;
    }
    // Dec gives back the original UTF-8 text, so it reverses the ANSI conversion as well as the
    // cipher.
    EXPECT_EQ(Call("sys.Dec", {hex}), plain);
  }
  EXPECT_EQ(Call("sys.Enc", {""}), std::string(16, '0'));

  // A deployment's own key replaces the shipped one.
  Configure("StaticConfig", "EnviParams", "SysTextKey", "another-key");
  // Under a configured key the expected value comes from AesEncryptHex in its length-prefix mode,
  // not from openssl.
  EXPECT_EQ(Call("sys.Enc", {"x"}), AesEncryptHex("x", "another-key", apLengthPrefix));
}

TEST_F(SysActions, WhatCannotBeDoneAnswersEmpty) {
  // Sixteen ASCII characters give a prefix and exactly one cipher block (48 digits); the broken
  // inputs below are cut from this.
  const std::string whole = Call("sys.Enc", {"0123456789abcdef"});
  const struct {
    const char* action;
    std::vector<std::string> args;
  } cases[] = {
      {"sys.Enc", {}},
      {"sys.Dec", {}},
      {"sys.Dec", {whole.substr(0, whole.size() - 2)}},  // an odd number of cipher bytes
      {"sys.Dec", {"00000000000000ZZ"}},                  // no hexadecimal digits
      {"sys.Dec", {"FF00000000000000" + whole.substr(16)}},  // a length past the blocks
      {"sys.Enc", {"\xF0\x9F\x98\x80"}},                  // no ANSI form
      {"sys.A2", {}},
      {"sys.A2", {"[1,2]"}},
  };
  // Across all eight refusals, exactly one more line with this text is expected in the web core
  // log.
  const int logged = CountInWebCoreLog("[TAppAction.HttpRequest] 异常. Invalid object");
  for (const auto& [action, args] : cases) EXPECT_EQ(Call(action, args), "") << action << " " << args.size();
  EXPECT_EQ(CountInWebCoreLog("[TAppAction.HttpRequest] 异常. Invalid object"), logged + 1);
}

// Adds a reference for the A2 signature, computed by Python apart from the shell's own sorting and
// escaping.
class A2Signature : public SysActions {
protected:
  // The signature as the signing service computes it: values of the entries sorted by their
  // keys' UTF-16 code units, escaped, joined, SHA-1.
  std::string Expected(const std::vector<std::pair<std::string, std::string>>& pairs) {
    // The pairs go to Python as a JSON array of two-element arrays, not an object, so duplicate
    // keys survive.
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& [key, value] : pairs) entries.push_back(nlohmann::json::array({key, value}));
    // Python's sort is stable, so entries with equal keys keep the order given. quote with safe
    // '-._~' leaves only unreserved characters unescaped, and the hex digest is upper-cased to
    // match.
    return Python(
        "import sys,json,hashlib,urllib.parse\n"
        "e=sorted(json.loads(sys.argv[1]),key=lambda kv:kv[0].encode('utf-16-be'))\n"
        "print(hashlib.sha1(''.join(urllib.parse.quote(v,safe='-._~') for k,v in e).encode()).hexdigest().upper())",
        entries.dump());
  }
};

TEST_F(A2Signature, SignsEveryEntryIncludingADuplicateAppId) {
  Configure("DyncConfig", "DyncParams", "ProductCode", "07380100010000");
  Configure("DyncConfig", "DyncParams", "A2AppSecret", "s3cr3t!key");
  const nlohmann::json request = {
      {"params", {{{"key", "appId"}, {"value", "dup"}}, {{"key", "Zeta"}, {"value", "z (1)"}}}},
      {"body", "{\"纳税人\":\"@$'\"}"},
      {"timeStamp", "1700000000123"},
      {"isUtf8", 1}};
  const std::string answer = Call("sys.A2", {request.dump()});
  const auto json = nlohmann::json::parse(answer);
  // The answered appId is the configured product code, not the request's "dup".
  EXPECT_EQ(json["appId"], "07380100010000");
  EXPECT_EQ(json["timestamp"], "1700000000123");
  // The signed list is the configured code, secret and timestamp, then the request params in
  // order, then the body as bizData. Sorting by code units puts "Zeta" (0x5A) before the
  // lower-case keys, and the two appId entries keep this order.
  EXPECT_EQ(json["appkey"], Expected({{"appId", "07380100010000"},
                                      {"appSecret", "s3cr3t!key"},
                                      {"timestamp", "1700000000123"},
                                      {"appId", "dup"},
                                      {"Zeta", "z (1)"},
                                      {"bizData", "{\"纳税人\":\"@$'\"}"}}));
}

TEST_F(A2Signature, WithoutATimeStampTheCurrentTimeIsSignedAndAnswered) {
  Configure("DyncConfig", "DyncParams", "ProductCode", "0738");
  Configure("DyncConfig", "DyncParams", "A2AppSecret", "");  // none configured: an empty secret, told once
  // The count is taken before both calls, so one added line proves the missing secret is told only
  // once for two signings.
  const int told = CountInWebCoreLog("A2签名未配置应用密钥");
  const std::int64_t before = EpochMillis();
  // An empty timeStamp counts as absent.
  const auto json = nlohmann::json::parse(Call("sys.A2", {R"({"timeStamp":"","params":[]})"}));
  // A second call with no fields at all, which must not log the missing secret again.
  Call("sys.A2", {"{}"});
  const std::string timestamp = json["timestamp"];
  // The answered time lies between readings taken before and after the call, on the EpochMillis
  // scale.
  EXPECT_GE(std::stoll(timestamp), before);
  EXPECT_LE(std::stoll(timestamp), EpochMillis());
  // With no params or body, only the three fixed entries are signed, the empty secret included.
  EXPECT_EQ(json["appkey"], Expected({{"appId", "0738"}, {"appSecret", ""}, {"timestamp", timestamp}}));
  EXPECT_EQ(CountInWebCoreLog("A2签名未配置应用密钥"), told + 1);
}

TEST_F(SysActions, StatusNamesTheStartUpTimesInAnyCase) {
  TkvqContext().LoadTime = 1234;
  TkvqContext().InitTime = 56;
  const std::pair<const char*, const char*> cases[] = {
      {"LoadTime", "1234"}, {"loadTIME", "1234"}, {"INITTIME", "56"}, {"Load", "0"}, {"", "0"}};
  for (const auto& [name, answer] : cases) EXPECT_EQ(Call("sys.Status", {name}), answer) << name;
  // With no argument the answer is also "0".
  EXPECT_EQ(Call("sys.Status"), "0");
  EXPECT_EQ(Call("sys.test"), "这是Test的返回值");
}

}  // namespace
}  // namespace velmora::shell
