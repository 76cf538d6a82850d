/*
 * Tests SaveShellLink, which writes a shell link file into a folder. The result is checked by
 * reading it back with lnkinfo through LnkInfoFields, and in one test by comparing its bytes with
 * EncodeShellLink. The tests cover non-ASCII paths and names, optional fields left out,
 * overwriting an existing link, names the target system refuses, and a missing folder.
 */
#include "ShellLink.h"

#include "LnkInfo.h"
#include "Paths.h"
#include "Sandbox.h"

namespace velmora {
namespace {

using testing::LnkInfoFields;

class ShellLinkTest : public testing::SandboxTest {};

// Every field is set, with non-ASCII text and quoted arguments, and each one must read back
// unchanged. With no description given, the link holds neither a description nor the flag for one.
TEST_F(ShellLinkTest, LnkinfoReadsBackTargetArgumentsFolderAndIcon) {
  std::string folder = dir_ + "程序/维墨软件/";
  ASSERT_TRUE(ForceDirectories(folder));
  ShellLink link;
  link.path = folder + "Zeph Evenue";
  link.arguments = "-a \"x y\" 税务";
  link.workingDirectory = folder;
  link.iconLocation = folder + "客户端.ico";
  ASSERT_TRUE(SaveShellLink(link, dir_, "维墨税务客户端.lnk"));

  auto fields = LnkInfoFields(dir_ + "维墨税务客户端.lnk");
  EXPECT_EQ(fields["Local path"], link.path);
  EXPECT_EQ(fields["Working directory"], link.workingDirectory);
  EXPECT_EQ(fields["Command line arguments"], link.arguments);
  EXPECT_EQ(fields["Icon location"], link.iconLocation);
  EXPECT_EQ(fields["Icon index"], "0");
  EXPECT_EQ(fields.count("Description"), 0u);
  EXPECT_EQ(fields.count("Contains a description string"), 0u);
  // Debian's lnkinfo prints 0 as the show command whatever the header holds, so the header's
  // bytes are read: 1, a normal window.
  EXPECT_EQ(ReadFileBytes(dir_ + "维墨税务客户端.lnk").substr(0x3C, 4), std::string("\1\0\0\0", 4));
}

// The second link has no arguments or icon. The file must equal EncodeShellLink(second) exactly,
// so nothing of the first link survives.
TEST_F(ShellLinkTest, ExistingLinkIsOverwrittenAndOptionalPartsLeftOut) {
  ShellLink first;
  first.path = dir_ + "old/program";
  first.arguments = "-old";
  first.iconLocation = dir_ + "old/old.ico";
  ASSERT_TRUE(SaveShellLink(first, dir_, "App.lnk"));

  ShellLink second;
  second.path = dir_ + "new/program";
  second.workingDirectory = dir_ + "new/";
  ASSERT_TRUE(SaveShellLink(second, dir_, "App.lnk"));

  auto fields = LnkInfoFields(dir_ + "App.lnk");
  EXPECT_EQ(fields["Local path"], second.path);
  EXPECT_EQ(fields["Working directory"], second.workingDirectory);
  EXPECT_EQ(fields.count("Command line arguments"), 0u);
  EXPECT_EQ(fields.count("Icon location"), 0u);
  EXPECT_EQ(ReadFileBytes(dir_ + "App.lnk"), EncodeShellLink(second));
}

TEST_F(ShellLinkTest, DescriptionIsWrittenWhenGiven) {
  ShellLink link;
  link.path = dir_ + "program";
  link.description = "维墨";
  ASSERT_TRUE(SaveShellLink(link, dir_, "d.lnk"));
  EXPECT_EQ(LnkInfoFields(dir_ + "d.lnk")["Description"], "维墨");
}

// Names with reserved characters, separators, parent references, a tab, an empty name or ".." are
// refused. No file appears in the subfolder or in the sandbox root.
TEST_F(ShellLinkTest, NamesTheSystemRefusesWriteNothing) {
  ShellLink link;
  link.path = dir_ + "program";
  ASSERT_TRUE(ForceDirectories(dir_ + "sub"));
  for (const char* name : {"a:b.lnk", "a*b.lnk", "a?b.lnk", "a\"b.lnk", "a<b.lnk", "a>b.lnk",
                           "a|b.lnk", "a\\b.lnk", "sub/b.lnk", "../b.lnk", "", "..", "a\tb.lnk"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SaveShellLink(link, dir_, name));
  }
  EXPECT_FALSE(FileExists(dir_ + "sub/b.lnk"));
  EXPECT_FALSE(FileExists(testing::SandboxRoot() + "b.lnk"));
}

TEST_F(ShellLinkTest, MissingFolderFails) {
  ShellLink link;
  link.path = dir_ + "program";
  // SaveShellLink does not create the missing folder; it returns false.
  EXPECT_FALSE(SaveShellLink(link, dir_ + "absent/", "x.lnk"));
}

}  // namespace
}  // namespace velmora
