// Known answers from independent tools run now: the openssl command and Python's standard library.
#include "AesHex.h"
#include "DesCipher.h"
#include "HexText.h"
#include "KeyValueList.h"
#include "KnownAnswerTest.h"
#include "Sha1Hex.h"
#include "UrlEncoding.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora::shell {
namespace {

using CryptoHelpersTest = KnownAnswerTest;

// The hex starts with an 8-byte block (16 digits) whose first byte holds the plain length. The
// text follows, zero-filled to whole 16-byte blocks: 16 bytes stay one block (16+32=48 digits),
// while 17 bytes take two (16+64=80).
TEST_F(CryptoHelpersTest, AesLengthPrefixMatchesOpensslBehindTheClearLength) {
  const std::string key = "qa##!*mvrk816";
  struct Case {
    std::string plain;
    size_t digits;
  } cases[] = {{"", 16}, {std::string(16, 'a'), 48}, {std::string(17, 'b'), 80},
               {"纳税人 \x01\xff", 48}};
  for (const auto& [plain, digits] : cases) {
    const std::string hex = AesEncryptHex(plain, key, apLengthPrefix);
    ASSERT_EQ(hex.size(), digits) << plain;
    std::string prefix(8, '\0');
    // Only the first prefix byte is set, because every case here is shorter than 256 bytes, and
    // the rest stay zero.
    prefix[0] = static_cast<char>(plain.size());
    EXPECT_EQ(hex.substr(0, 16), BytesToHex(prefix));
    // An empty text has no blocks after the prefix, so there is nothing to compare with openssl.
    if (!plain.empty()) {
      EXPECT_EQ(hex.substr(16), OpensslAes(plain, key, 128, true)) << plain;
    }
    EXPECT_EQ(AesDecryptHex(hex, key, apLengthPrefix), plain);
  }
  EXPECT_EQ(AesEncryptHex("", key, apLengthPrefix), "0000000000000000");
}

// PKCS #7 mode must equal openssl byte for byte for 128, 192 and 256-bit keys, including a
// one-letter key and an empty one.
TEST_F(CryptoHelpersTest, AesPkcs7MatchesOpensslForEveryKeySize) {
  const std::string key = "]k/3p9z7-hb:_%/m";
  const std::string longKey = "0123456789abcdefghijklmnopqrstuvwxyzABCD";  // cut at the size
  struct Case {
    std::string plain, key;
    int bits;
  } cases[] = {{"0123456789abcdef", key, 128}, {"x", key, 128},        {"税务", "k", 192},
               {std::string(33, 'z'), longKey, 192}, {"abc", longKey, 256}, {"abc", "", 256}};
  for (const auto& [plain, k, bits] : cases) {
    const std::string hex = AesEncryptHex(plain, k, apPKCS7, bits);
    EXPECT_EQ(hex, OpensslAes(plain, k, bits, false)) << plain << " " << bits;
    EXPECT_EQ(AesDecryptHex(hex, k, apPKCS7, bits), plain);
  }
  // With no size given, a 16-byte text gains a whole padding block: 32 bytes, or 64 hex digits.
  EXPECT_EQ(AesEncryptHex("0123456789abcdef", key, apPKCS7).size(), 64u);
  // Unlike the length-prefix mode, an empty text gives empty hex here, not a padding block.
  EXPECT_EQ(AesEncryptHex("", key, apPKCS7), "");
  // A key size such as 100 is refused with ECipherError.
  EXPECT_THROW(AesEncryptHex("x", key, apPKCS7, 100), ECipherError);
}

TEST_F(CryptoHelpersTest, AesDecryptRefusesMalformedInputAndNeverReachesPastTheBlocks) {
  const std::string key = "qa##!*mvrk816";
  const std::string good = AesEncryptHex("hello", key, apLengthPrefix);
  const std::string body = good.substr(16);
  // Besides the three commented forms, the last two are a body whose final byte is the non-hex
  // pair zz and a hex of odd length. All five must throw.
  const std::string thrown[] = {good.substr(0, good.size() - 2),  // a block cut short
                                good + "00",                       // one byte too many
                                good.substr(0, 14),                // no whole prefix
                                "0500000000000000" + body.substr(0, 30) + "zz",
                                good + "0"};
  for (const auto& hex : thrown) {
    EXPECT_THROW(AesDecryptHex(hex, key, apLengthPrefix), ECipherError) << hex;
  }
  try {
    // An extra trailing byte is reported with this exact message.
    AesDecryptHex(good + "00", key, apLengthPrefix);
  } catch (const ECipherError& error) {
    EXPECT_STREQ(error.what(), "Invalid buffer size for decryption");
  }
  // A prefix larger than the 16 decrypted bytes, or negative, gives nothing rather than more.
  EXPECT_EQ(AesDecryptHex("1100000000000000" + body, key, apLengthPrefix), "");
  EXPECT_EQ(AesDecryptHex("FFFFFFFFFFFFFFFF" + body, key, apLengthPrefix), "");
  // A prefix of exactly 16 (0x10) returns the whole decrypted block, which shows the zero fill
  // after the five letters of hello.
  EXPECT_EQ(AesDecryptHex("1000000000000000" + body, key, apLengthPrefix),
            std::string("hello") + std::string(11, '\0'));
  // A lone prefix with no blocks decrypts to an empty text.
  EXPECT_EQ(AesDecryptHex("0000000000000000", key, apLengthPrefix), "");
  // A PKCS #7 tail that is not a valid padding stays on.
  const std::string raw = OpensslAes("0123456789abcde\x02", key, 128, true);
  // The text ends in a single byte 2, where a valid padding of 2 needs two such bytes, so it is
  // kept.
  EXPECT_EQ(AesDecryptHex(raw, key, apPKCS7), "0123456789abcde\x02");
}

// Sha1Hex must give the uppercase hex digest of the UTF-8 bytes, just as hashlib does, for the
// empty text as well.
TEST_F(CryptoHelpersTest, Sha1MatchesHashlib) {
  const std::string script =
      "import hashlib,sys; print(hashlib.sha1(sys.argv[1].encode()).hexdigest().upper())";
  for (std::string text : {"", "abc", "07380100010000appkey1700000000000", "纳税人"})
    EXPECT_EQ(Sha1Hex(text), Python(script, text)) << text;
}

// UrlEncrypt is checked against openssl's DES-ECB with its default padding, then Base64, then
// percent escapes that keep only letters, digits and -._.
TEST_F(CryptoHelpersTest, UrlEncryptIsDesBase64AndEscapesOfThePythonKind) {
  const std::string script =
      "import base64,sys,urllib.parse,subprocess;"
      "c=subprocess.run(['openssl','enc','-des-ecb','-provider','legacy','-provider','default',"
      "'-K','51574D5251574D52'],input=sys.argv[1].encode(),capture_output=True,check=True).stdout;"
      "print(urllib.parse.quote(base64.b64encode(c).decode(),safe='-._'))";
  for (std::string text : {"", "12345678", "taxpayer=91440300MA5DXXXX;area=440300", "纳税人识别号"}) {
    const std::string encrypted = UrlEncrypt(text, "QWMRQWMR");
    EXPECT_EQ(encrypted, Python(script, text)) << text;
    // No character outside letters, digits, -._ and % may remain, so every +, / and = from Base64
    // must have been escaped.
    EXPECT_EQ(encrypted.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._%"),
              std::string::npos);
  }
  // An empty text is still one block of padding: 8 bytes, 12 Base64 digits, one escaped "=".
  EXPECT_EQ(UrlEncrypt("", "QWMRQWMR").size(), 11u + 3u);
}

// PercentEncode escapes ~ but keeps -._. It writes a space as %20 and each UTF-8 byte of 中 as its
// own uppercase escape.
TEST_F(CryptoHelpersTest, PercentEncodingsMatchTheirSets) {
  const std::pair<std::string, std::string> percent[] = {
      {"~", "%7E"},      {"-._", "-._"},        {"a b", "a%20b"},
      {"+/=", "%2B%2F%3D"}, {"中", "%E4%B8%AD"}, {"\x01", "%01"}};
  for (const auto& [text, encoded] : percent) EXPECT_EQ(PercentEncode(text), encoded) << text;

  // HTTPEncode keeps ~ as well, matching Python's quote with -._~ safe. Characters such as *, !, /
  // and ? are escaped.
  const std::string script = "import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1],safe='-._~'))";
  for (std::string text : {"!$'()@", "a b+c&d=e", "~-._*", "纳税人/x?y#z"})
    EXPECT_EQ(THttpUtils::HTTPEncode(text), Python(script, text)) << text;
}

// The signing action's chain: sorted entries, each value encoded, joined, hashed; here checked
// against Python sorting, quoting and hashing the same entries on its own.
TEST_F(CryptoHelpersTest, SignatureChainMatchesAnIndependentComputation) {
  const std::string script =
      "import hashlib,json,sys,urllib.parse;"
      "e=json.loads(sys.argv[1]); e.sort(key=lambda kv: kv[0]);"
      "print(hashlib.sha1(''.join(urllib.parse.quote(v,safe='-._~') for k,v in e).encode())"
      ".hexdigest().upper())";
  TKeyValueList list;
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"appId", "07380100010000"}, {"appSecret", "0123456789"}, {"timestamp", "1700000000000"},
      {"appId", "page's own"},     {"Zone", "44"},              {"bizData", "{\"a\":\"纳税 人\"}"}};
  // Both appId entries stay in the list, so the sort must keep equal keys in the order they were
  // added, as Python's stable sort does.
  for (const auto& [key, value] : entries) list.Add(key, value);
  // The case-sensitive sort puts Zone first, since uppercase Z comes before every lowercase letter
  // in byte order.
  list.SetCaseSensitive(true);
  list.Sort();
  std::string joined;
  // Only the values are encoded and joined; the keys just decide their order.
  for (int i = 0; i < list.Count(); ++i) joined += THttpUtils::HTTPEncode(list.GetValue(i));
  // nlohmann turns the vector of pairs into a JSON array of two-item arrays, which the script
  // reads as key and value.
  EXPECT_EQ(Sha1Hex(joined), Python(script, nlohmann::json(entries).dump()));
  EXPECT_EQ(list.GetKey(0), "Zone");
  EXPECT_EQ(list.GetValue(1), "07380100010000");
  EXPECT_EQ(list.GetValue(2), "page's own");
}

}  // namespace
}  // namespace velmora::shell
