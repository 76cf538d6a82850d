#include "DesCipher.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reference values from the openssl command line tool.
TEST(DesCipherTest, MatchesReferenceCiphertexts) {
  // The classic DES example block; a whole block of input gains a whole block of padding.
  EXPECT_EQ(
      Hex(DesEncryptEcb("\x01\x23\x45\x67\x89\xab\xcd\xef", "\x13\x34\x57\x79\x9b\xbc\xdf\xf1")),
      "85e813540f0ab405fdf2e174492922f8");
  // Key texts: only the first 8 bytes count; a shorter one is filled with zero bytes.
  EXPECT_EQ(Base64Encode(DesEncryptEcb("kqmt#%847", "plantow5391")), "cswhpXmLkWAqwR/nW5KMng==");
  EXPECT_EQ(Base64Encode(DesEncryptEcb("abc", "key")), "mvgA6XUMhNk=");
}

TEST(DesCipherTest, PadsToTheNextWholeBlock) {
  for (size_t n = 0; n <= 17; ++n) {
    std::string plain(n, 'x');
    std::string cipher = DesEncryptEcb(plain, "marbletqxnvw_6824");
    EXPECT_EQ(cipher.size(), (n / 8 + 1) * 8) << n;
    EXPECT_EQ(DesDecryptEcb(cipher, "marbletq"), plain) << n;
  }
  // Eight bytes in: the second block is eight bytes of 0x08 alone.
  std::string cipher = DesEncryptEcb("12345678", "marbletq");
  EXPECT_EQ(cipher.substr(8), DesEncryptEcb("", "marbletq"));
}

TEST(DesCipherTest, RefusesCiphertextOfPartialBlocks) {
  EXPECT_THROW(DesDecryptEcb("short", "k"), ECipherError);
}

TEST(Base64Test, EncodesAndDecodesTheStandardAlphabet) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Base64Encode(bytes), text);
    EXPECT_EQ(Base64Decode(text), bytes);
  }
  EXPECT_THROW(Base64Decode("Zm9"), ECipherError);
  EXPECT_THROW(Base64Decode("Zm9*"), ECipherError);
}

}  // namespace
}  // namespace velmora
