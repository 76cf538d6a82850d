/*
 * Checks conversion between UTF-8, the ANSI code page (GBK unless VELMORA_CODEPAGE names another)
 * and UTF-16, the errors raised for input that does not convert, and case-insensitive comparison
 * and replacement that folds only ASCII letters.
 */
#include "Text.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace velmora;

TEST(Text, ChineseRoundTripsThroughGbkBytes) {
  const std::string utf8 = "安装目录 C:\\Velmora";
  const std::string gbk = Utf8ToAnsi(utf8);
  EXPECT_EQ(gbk, "\xB0\xB2\xD7\xB0\xC4\xBF\xC2\xBC C:\\Velmora");
  EXPECT_EQ(AnsiToUtf8(gbk), utf8);
}

TEST(Text, CodePageComesFromTheEnvironment) {
  // The variable is process-wide, so the test clears it at the end to leave GBK as the code page
  // for later tests; EXPECT does not abort, so the unsetenv still runs.
  setenv("VELMORA_CODEPAGE", "BIG5", 1);
  EXPECT_EQ(AnsiCodePage(), "BIG5");
  EXPECT_EQ(Utf8ToAnsi("中"), "\xA4\xA4");
  unsetenv("VELMORA_CODEPAGE");
  EXPECT_EQ(AnsiCodePage(), "GBK");
}

TEST(Text, BytesThatDoNotConvertAreAClearError) {
  try {
    AnsiToUtf8("ok\xFF\xFF");
    FAIL() << "no error";
  } catch (const TextConversionError& e) {
    EXPECT_NE(std::string(e.what()).find("GBK"), std::string::npos);
    // The position is counted from zero: "o" is byte 0 and "k" is byte 1, so the first 0xFF is
    // byte 2.
    EXPECT_NE(std::string(e.what()).find("byte 2"), std::string::npos);
  }
  EXPECT_THROW(Utf8ToAnsi("\xF0\x9F\x98\x80"), TextConversionError);  // no emoji in GBK
  // With Replace, the whole four-byte character becomes a single "?".
  EXPECT_EQ(Utf8ToAnsi("a\xF0\x9F\x98\x80z", Unconvertible::Replace), "a?z");
  EXPECT_THROW(Utf16ToUtf8(u"\xD800"), TextConversionError);  // lone surrogate
}

TEST(Text, Utf16RoundTrip) {
  const std::string utf8 = "税务 tax \xF0\x9F\x98\x80";
  std::u16string wide = Utf8ToUtf16(utf8);
  EXPECT_EQ(wide, u"税务 tax \U0001F600");
  EXPECT_EQ(Utf16ToUtf8(wide), utf8);
}

TEST(Text, CaseFoldsAsciiOnly) {
  EXPECT_TRUE(SameText("Software\\Velmora", "SOFTWARE\\velmora"));
  // These are multibyte characters, and only ASCII letters fold, so other bytes must match
  // exactly.
  EXPECT_FALSE(SameText("ä", "Ä"));  // no locale rules
  EXPECT_TRUE(SameText("安装A", "安装a"));
  // After folding, "abc" is below "abd"; with equal prefixes, the longer text ("abcd") is greater.
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareText("abcd", "ABC"), 0);
  EXPECT_TRUE(StartsText("-DE", "-debug"));
  EXPECT_TRUE(EndsText(".EXE", "setup.exe"));
  EXPECT_EQ(Trim("\t  a b \r\n"), "a b");
}

namespace velmora {
namespace {

// ReplaceText changes every match found without regard to case, ReplaceFirstText only the first,
// and text without a match comes back unchanged.
TEST(Text, ReplaceTextIgnoresCaseAndLeavesTheRestAlone) {
  const struct {
    const char* text;
    const char* all;
    const char* first;
  } cases[] = {
      {"%apppath%a;%AppPath%b", "/w/a;/w/b", "/w/a;%AppPath%b"},
      {"没有宏", "没有宏", "没有宏"},
      {"%APPPATH%", "/w/", "/w/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceText(c.text, "%APPPATH%", "/w/"), c.all) << c.text;
    EXPECT_EQ(ReplaceFirstText(c.text, "%APPPATH%", "/w/"), c.first) << c.text;
  }
}

}  // namespace
}  // namespace velmora
