/*
 * Tests ProfileFile, an INI reader and writer, against a file in the sandbox folder: each test
 * sets the file's bytes, calls ProfileFile, and compares the values it returns or the whole file
 * text. The fixture converts between UTF-8 test text and the file's ANSI bytes in both directions,
 * so expectations are written in UTF-8 while the file on disk holds ANSI. Later tests cover bytes
 * that do not convert, a missing folder, leftover temporary files of dead writers, and two forked
 * processes writing one file at once.
 */
#include "ProfileFile.h"

#include "Paths.h"
#include "Sandbox.h"
#include "Text.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;

namespace {

class Profile : public velmora::testing::SandboxTest {
protected:
  // dir_ is joined with no separator added, so it must already end in one.
  std::string Path() const { return dir_ + "test.ini"; }
  // Converts before writing, so each test states the file in UTF-8 while the file holds the ANSI
  // bytes ProfileFile reads.
  void Given(const std::string& utf8) { WriteFileBytes(Path(), Utf8ToAnsi(utf8)); }
  // Reverses the conversion of Given, so whole-file expectations can also be written in UTF-8.
  std::string Contents() const { return AnsiToUtf8(ReadFileBytes(Path())); }
};

}  // namespace

// The cases fix the parsing rules. Section and key names match without regard to case, and spaces
// around keys and values are trimmed. Matching double or single quotes are stripped, but an
// unmatched opening quote stays. The first of two same-named keys wins. Only the first section of
// a name is searched, so "other" in the second [system] reads as the default. Lines without '='
// and lines starting with ';' are not keys. LF-only lines and a last line with no line end are
// still read.
TEST_F(Profile, ReadsAsTheProfileFunctionsDo) {
  Given(
      "; comment=not a key\r\n"
      "[System]\r\n"
      "  DebugSwitch =  1  \r\n"
      "quoted=\"  spaced  \"\r\n"
      "single='x'\r\n"
      "half=\"open\r\n"
      "empty=\r\n"
      "dup=first\r\n"
      "DUP=second\r\n"
      "noequals\r\n"
      "[system]\r\n"
      "other=from second section\r\n"
      "[公司]\r\n"
      "名称=税务局\n"
      "last=no line end");
  ProfileFile ini(Path());
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"system", "debugswitch", "1"},       {"SYSTEM", "quoted", "  spaced  "},
      {"system", "single", "x"},            {"system", "half", "\"open"},
      {"system", "empty", ""},              {"system", "dup", "first"},
      {"system", "other", "<default>"},     {"system", "noequals", "<default>"},
      {"system", "; comment", "<default>"}, {"公司", "名称", "税务局"},
      {"公司", "last", "no line end"},      {"missing", "x", "<default>"},
  };
  for (const auto& c : cases) {
    // Labels each failure with its section and key, since every case runs through the same EXPECT.
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected);
  }
  // Both spellings of the section are listed in file order, although lookups treat them as one
  // section.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"System", "system", "公司"}));
  // Key names come only from the first matching section, as written and with duplicates kept,
  // while "noequals" is left out.
  EXPECT_EQ(ini.ReadSection("SYSTEM"),
            (std::vector<std::string>{"DebugSwitch", "quoted", "single", "half", "empty", "dup",
                                      "DUP"}));
  EXPECT_EQ(ini.ReadSectionValues("公司"), (std::vector<std::string>{"名称=税务局", "last=no line end"}));
  EXPECT_EQ(ini.ReadInteger("system", "debugswitch", 7), 1);
  // "single" holds x, which is not a number, so the default 7 comes back.
  EXPECT_EQ(ini.ReadInteger("system", "single", 7), 7);
  // A key with an empty value still counts as existing.
  EXPECT_TRUE(ini.ValueExists("system", "empty"));
  // A file that does not exist reads as having no sections instead of raising an error.
  EXPECT_FALSE(ProfileFile(dir_ + "absent.ini").SectionExists("system"));
}

// Each case starts from the "before" text, writes one key and compares the whole file. A replaced
// line is rewritten as key=value, using the key's spelling from the call and no spaces, while the
// section header keeps its own spelling. A new key goes after the section's last key, ahead of any
// blank lines. A file without a final line end gets CRLF before a new section. Every added line
// ends in CRLF.
TEST_F(Profile, WritesKeepEverythingElseInPlace) {
  struct Case {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"new file", "", "Install", "Path", "C:\\VelMora\\", "[Install]\r\nPath=C:\\VelMora\\\r\n"},
      {"replace in place", "; keep\r\n[a]\r\nX = 1\r\ny=2\r\n", "A", "x", "9",
       "; keep\r\n[a]\r\nx=9\r\ny=2\r\n"},
      {"append after the last key, before blank lines", "[a]\r\nx=1\r\n\r\n[b]\r\nz=3\r\n", "a",
       "y", "2", "[a]\r\nx=1\r\ny=2\r\n\r\n[b]\r\nz=3\r\n"},
      {"new section at the end", "[a]\nx=1", "b", "k", "v", "[a]\nx=1\r\n[b]\r\nk=v\r\n"},
      {"Chinese names", "", "公司", "名称", "税务", "[公司]\r\n名称=税务\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Given(c.before);
    ProfileFile(Path()).WriteString(c.section, c.key, c.value);
    EXPECT_EQ(Contents(), c.after);
  }
  // Stored as ANSI bytes.
  EXPECT_EQ(ReadFileBytes(Path()), "[\xB9\xAB\xCB\xBE]\r\n\xC3\xFB\xB3\xC6=\xCB\xB0\xCE\xF1\r\n");
}

// EraseSection matches "b" to [B] and removes the header, the comment, the key and the blank line,
// up to the next header. DeleteKey leaves an emptied section's header in place. Erasing a section
// that is not there leaves the file exactly as it was.
TEST_F(Profile, EraseSectionAndKeyLeaveTheRestUntouched) {
  Given("[a]\r\nx=1\r\n[B]\r\n; note\r\ny=2\r\n\r\n[c]\r\nz=3\r\n");
  ProfileFile ini(Path());
  ini.EraseSection("b");
  EXPECT_EQ(Contents(), "[a]\r\nx=1\r\n[c]\r\nz=3\r\n");
  ini.DeleteKey("C", "Z");
  EXPECT_EQ(Contents(), "[a]\r\nx=1\r\n[c]\r\n");
  ini.EraseSection("missing");
  EXPECT_EQ(Contents(), "[a]\r\nx=1\r\n[c]\r\n");
}

// The raw bytes are compared instead of Contents(), which shows that a line which does not convert
// is written back byte for byte.
TEST_F(Profile, UndecodableLinesSurviveAWrite) {
  WriteFileBytes(Path(), "[a]\r\nbad=\xFF\xFF\r\n");
  ProfileFile(Path()).WriteString("a", "good", "1");
  EXPECT_EQ(ReadFileBytes(Path()), "[a]\r\nbad=\xFF\xFF\r\ngood=1\r\n");
}

TEST_F(Profile, WriteToAMissingFolderIsAnError) {
  // A write into a folder that does not exist raises ProfileError instead of failing quietly or
  // creating the folder.
  EXPECT_THROW(ProfileFile(dir_ + "no/such/folder.ini").WriteString("a", "b", "c"), ProfileError);
}

// A writer killed between writing its temporary file and the rename leaves "<file>.<pid>.tmp":
// the next write of the same file removes it. A live writer's, and other files', stay.
TEST_F(Profile, TheNextWriteRemovesTemporaryFilesOfDeadWriters) {
  // The child exits at once. Once waitpid reaps it, its pid names no running process, which gives
  // a stale temporary file name for a dead writer.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const std::string stale = Path() + "." + std::to_string(dead) + ".tmp";
  // getppid() is this test process's parent, which is still running, so this file stands for a
  // live writer's temporary file.
  const std::string live = Path() + "." + std::to_string(getppid()) + ".tmp";
  const std::string other = dir_ + "other.ini." + std::to_string(dead) + ".tmp";
  const std::string unlike = Path() + ".x" + std::to_string(dead) + ".tmp";
  for (const std::string& file : {stale, live, other, unlike}) WriteFileBytes(file, "half");
  ProfileFile(Path()).WriteString("a", "b", "c");
  EXPECT_FALSE(FileExists(stale));
  EXPECT_TRUE(FileExists(live));
  EXPECT_TRUE(FileExists(other));
  EXPECT_TRUE(FileExists(unlike));
  // The cleanup must not stop the write itself from landing.
  EXPECT_EQ(ProfileFile(Path()).ReadString("a", "b", ""), "c");
}

// Each of two forked children writes 200 distinct keys into one section, using one write per key.
// Each write replaces the file through a temporary file and a rename, so the final count of 400
// keys shows that neither process's rewrite dropped the other's keys.
TEST_F(Profile, TwoProcessesWritingDifferentKeysLoseNothing) {
  constexpr int kKeys = 200;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      ProfileFile ini(Path());
      for (int i = 0; i < kKeys; ++i)
        ini.WriteString("Shared", "p" + std::to_string(p) + "_" + std::to_string(i), "值" + std::to_string(i));
      // _exit skips atexit handlers, and returning from the test body would run the fixture's
      // teardown again in the child.
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    // A child that crashed or exited with a nonzero code fails the test before its contents are
    // checked.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ProfileFile ini(Path());
  EXPECT_EQ(ini.ReadSection("Shared").size(), 2u * kKeys);
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kKeys; ++i)
      ASSERT_EQ(ini.ReadString("Shared", "p" + std::to_string(p) + "_" + std::to_string(i)),
                "值" + std::to_string(i));
}
