/*
 * Tests TZipRead against archives from BuildZip and against archives made by Info-ZIP's zip and
 * Python's zipfile, run as child programs. Each test writes bytes into the sandbox folder and
 * opens them with TZipRead, which throws EZipError when it refuses an archive. It then checks
 * ExtractAllEntries, which gives -1 when every member was written and otherwise the index of the
 * first member that failed, with LastError naming that member. The checks cover refusals, member
 * order, paths leaving the output folder, damaged input, name encodings and Unix modes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Clock.h"
#include "Paths.h"
#include "Sandbox.h"
#include "Text.h"
#include "ZipFixture.h"
#include "ZipRead.h"

namespace velmora {
namespace {

using testing::SandboxTest;

using testing::BuildZip;
using Member = testing::ZipMember;

class ZipReadTest : public SandboxTest {
protected:
  // Writes the archive under the sandbox folder and returns its path, so a case that reuses a name
  // overwrites the earlier file.
  std::string Write(const std::string& bytes, const std::string& name = "a.zip") {
    WriteFileBytes(dir_ + name, bytes);
    return dir_ + name;
  }
  // Returns the refusal text, or "opened" when the constructor does not throw, so an archive that
  // opens fails the comparison with a readable value.
  std::string OpenError(const std::string& path) {
    try {
      TZipRead zip(path);
    } catch (const EZipError& e) {
      return e.what();
    }
    return "opened";
  }
  const std::string text_ = std::string(5000, 'x') + "tail";
};

// A 128-byte comment is refused while the next test reads one of 127, so these two sizes mark
// where the reader stops looking for the end record. The 60-byte cut ends inside the central
// entry, leaving no end record. For method 12 the error names the second member, and it comes from
// the constructor, before any extraction.
TEST_F(ZipReadTest, RefusesArchivesItCannotRead) {
  const struct {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"no archive at all", std::string(500, 'z'), "No ZIP header found"},
      {"128 bytes of comment", BuildZip({{"a.txt", "a"}}, std::string(128, 'c')), "ZIP format"},
      {"cut off end record", BuildZip({{"a.txt", "a"}}).substr(0, 60), "ZIP format"},
      {"method 12", BuildZip({{"a.txt", "a"}, {"b/bz.bin", "b", 12}}),
       "Unsupported compression method 12 for b/bz.bin"},
      {"descriptor with filled local sizes",
       BuildZip({{.name = "d.txt", .data = "d", .descriptor = true, .descriptorFilled = true}}),
       "ZIP extended format"},
      {"ZIP64 marker", BuildZip({{.name = "big.bin", .data = "b", .zip64Marker = true}}),
       "ZIP64 format not supported"},
  };
  // Each case writes over a.zip, and the streamed text names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(OpenError(Write(c.bytes)), c.error) << c.what;
  // A path that was never written gives its own message rather than a format error.
  EXPECT_EQ(OpenError(dir_ + "absent.zip"), "Missing File");
}

TEST_F(ZipReadTest, ReadsArchiveAfterStubAndCommentAndSetsTimes) {
  // The 3004-byte stub ahead of the archive shifts every real position, while the offsets BuildZip
  // stores count from the archive's own first byte.
  std::string stub =
      "\x7f"
      "ELF" +
      std::string(3000, '\0');
  // The stored.bin literal becomes a std::string at its NUL, so the member holds only "raw", and
  // the check below builds the same three bytes; stream.txt has zeroed local CRC and sizes
  // followed by a descriptor.
  std::string zip = BuildZip({{"docs/readme.txt", text_},
                              {"empty.txt", "", 0},
                              {"stored.bin", "raw\0bytes", 0},
                              {.name = "stream.txt", .data = text_, .descriptor = true}},
                             std::string(127, 'c'));
  TZipRead reader(Write(stub + zip));
  ASSERT_EQ(reader.Count(), 4);
  EXPECT_EQ(reader.ExtractAllEntries(dir_ + "out/"), -1);
  EXPECT_EQ(ReadFileBytes(dir_ + "out/docs/readme.txt"), text_);
  EXPECT_EQ(ReadFileBytes(dir_ + "out/empty.txt"), "");
  EXPECT_EQ(ReadFileBytes(dir_ + "out/stored.bin"), std::string("raw\0bytes", 3));
  EXPECT_EQ(ReadFileBytes(dir_ + "out/stream.txt"), text_);
  auto written = std::filesystem::last_write_time(dir_ + "out/docs/readme.txt");
  // The expected stamp converts BuildZip's default date and time words, date first, so each
  // extracted file must carry its member's time.
  auto expected = std::chrono::file_clock::from_sys(
      std::chrono::system_clock::from_time_t(DosDateTimeToTime(0x5A21, 0x6000)));
  EXPECT_EQ(written, expected);
}

// In each case the bad member sits at index 1 between two good ones; a result of 1 and the absent
// after.txt show that extraction stops there.
TEST_F(ZipReadTest, StopsAtTheFirstBadMemberAndNeverWritesOutsideTheFolder) {
  const struct {
    const char* name;
    Member bad;
  } cases[] = {
      {"crc", {.name = "bad.txt", .data = text_, .badCrc = true}},
      {"parent", {"../evil", "evil"}},
      {"deep parent", {"sub/../../evil", "evil"}},
      {"absolute", {"/tmp/evil", "evil"}},
      {"backslashes", {"..\\evil", "evil"}},
      {"through a link", {"link/evil", "evil"}},
  };
  for (const auto& c : cases) {
    std::string out = dir_ + c.name + "/out/";
    ForceDirectories(out);
    // The link points at the case folder, the parent of out/, so "link/evil" would land exactly
    // where "../evil" and "sub/../../evil" would, which is the path checked below.
    std::filesystem::create_directory_symlink(dir_ + c.name, out + "link");
    TZipRead reader(Write(BuildZip({{"good.txt", "good"}, c.bad, {"after.txt", "after"}}),
                          std::string(c.name) + ".zip"));
    EXPECT_EQ(reader.ExtractAllEntries(out), 1) << c.name;
    EXPECT_TRUE(FileExists(out + "good.txt")) << c.name;
    EXPECT_FALSE(FileExists(out + "after.txt")) << c.name;
    EXPECT_FALSE(FileExists(dir_ + c.name + "/evil")) << c.name;
    // LastError must contain the failing entry's name as the reader stores it.
    EXPECT_NE(reader.LastError().find(reader.Entries()[1].name), std::string::npos)
        << reader.LastError();
  }
  // This is where the absolute case would have written.
  EXPECT_FALSE(FileExists("/tmp/evil"));
}

// Many members are inflated ahead on other threads, yet written as one by one: a later member of
// the same name wins, a member too big to be held ahead is inflated as it is written, members
// held together beyond what may be held ahead wait for the writing, and a failure stops the
// writing with nothing after it on the disk.
TEST_F(ZipReadTest, ManyMembersAreWrittenInArchiveOrder) {
  // 17u << 20 is 17 MiB; 9u << 20 below is 9 MiB, and three of those sit in a row at members 140
  // to 142.
  const std::string big(17u << 20, 'b');  // beyond what is held ahead of the writing
  const auto large = [](int i) { return std::string(9u << 20, static_cast<char>('k' + i)); };  // held, two fill the room
  const struct {
    const char* name;
    int badAt;  // -1: none
  } cases[] = {{"all good", -1}, {"bad late", 150}, {"bad first", 0}};
  // Runs once with no failure, once with a CRC failure at member 150, and once at member 0, where
  // nothing may be written.
  for (const auto& c : cases) {
    std::vector<Member> members;
    // Makes 200 members over nine folders d0 to d8, every third stored instead of deflated; the
    // replacements below take the places of members 100, 120, 130 and 140 to 142, without badCrc.
    for (int i = 0; i < 200; ++i) {
      Member m{.name = "d" + std::to_string(i % 9) + "/m" + std::to_string(i), .data = text_ + std::to_string(i),
               .method = static_cast<uint16_t>(i % 3 ? 8 : 0), .badCrc = i == c.badAt};
      if (i == 100) m = {"same.txt", "first"};
      if (i == 120) m = {"same.txt", "second"};
      if (i == 130) m = {"big.txt", big};
      if (i >= 140 && i < 143) m = {"large" + std::to_string(i) + ".txt", large(i - 140)};
      members.push_back(m);
    }
    const std::string out = dir_ + c.name + "/";
    TZipRead reader(Write(BuildZip(members), std::string(c.name) + ".zip"));
    ASSERT_EQ(reader.ExtractAllEntries(out), c.badAt) << c.name << ": " << reader.LastError();
    // Members before badAt are expected on disk and none after it; with no failure, all 200 are
    // expected.
    const size_t written = c.badAt < 0 ? members.size() : static_cast<size_t>(c.badAt);
    for (size_t i = 0; i < members.size(); ++i) {
      const std::string& file = members[i].name;
      // These two are checked below, since their content depends on which duplicate, or whether
      // the member at all, was reached.
      if (file == "same.txt" || file == "big.txt") continue;
      EXPECT_EQ(FileExists(out + file), i < written) << c.name << ": " << file;
      if (i < written) {
        EXPECT_EQ(ReadFileBytes(out + file), members[i].data) << c.name << ": " << file;
      }
    }
    // Member 120 overwrites member 100 once reached. For bad late (150) the file holds "second";
    // for bad first neither was written and the file must be absent.
    EXPECT_EQ(FileExists(out + "same.txt") ? ReadFileBytes(out + "same.txt") : "", written > 120 ? "second" : "")
        << c.name;
    // big.txt exists with its full 17 MiB only when member 130 comes before the failure.
    EXPECT_EQ(FileExists(out + "big.txt") && ReadFileBytes(out + "big.txt") == big, written > 130) << c.name;
  }
}

// Damaged archives end in a refusal or a failed member, never in a read outside the file.
TEST_F(ZipReadTest, DamagedArchivesAreRefusedSafely) {
  // Two members and a comment make an archive small enough that every byte can be damaged in turn.
  const std::string good = BuildZip(
      {{"a/readme.txt", "readme readme readme"}, {"stored.bin", "raw bytes", 0}}, "comment");
  std::vector<std::string> damaged;
  // Adds prefixes every 11 bytes, from the empty file up, plus one copy per byte with that byte's
  // bits inverted.
  for (size_t n = 0; n < good.size(); n += 11) damaged.push_back(good.substr(0, n));
  for (size_t i = 0; i < good.size(); ++i) {
    std::string d = good;
    d[i] = static_cast<char>(~d[i]);
    damaged.push_back(d);
  }
  int opened = 0;
  for (const std::string& bytes : damaged) {
    const std::string path = Write(bytes, "damaged.zip");
    try {
      TZipRead reader(path);
      ++opened;
      // The result is ignored: only the absence of a crash and of writes outside the folder matter
      // here.
      reader.ExtractAllEntries(dir_ + "out/");
    } catch (const EZipError&) {
    }
  }
  // At least one damaged copy must still open, so the extraction path is exercised and not only
  // refusal.
  EXPECT_GT(opened, 0);
  // The first member's file name must not appear in the sandbox root, outside out/.
  EXPECT_FALSE(FileExists(dir_ + "readme.txt"));
}

TEST_F(ZipReadTest, FolderOnlyArchiveHasNothingToWrite) {
  // Entries ending in "/" are folders and do not count. An archive of only folders extracts with
  // -1, as does one with no member at all.
  TZipRead reader(Write(BuildZip({{"images/", "", 0}, {"images/adv/", "", 0}})));
  EXPECT_EQ(reader.Count(), 0);
  EXPECT_EQ(reader.ExtractAllEntries(dir_ + "out/"), -1);
  TZipRead empty(Write(BuildZip({}), "empty.zip"));
  EXPECT_EQ(empty.ExtractAllEntries(dir_ + "out/"), -1);
}

TEST_F(ZipReadTest, NamesFollowTheUtf8FlagOrElseTheCodePage) {
  const std::string title = "安装说明.txt";
  // The first name is in the code page of Utf8ToAnsi with flag bit 11 clear. The second sets bit
  // 11, the ZIP UTF-8 flag. Both must come out under the same UTF-8 title.
  TZipRead reader(Write(BuildZip({{Utf8ToAnsi(title), "gbk", 0},
                                  {.name = "utf8/" + title, .data = "utf8", .flags = 1u << 11}})));
  EXPECT_EQ(reader.ExtractAllEntries(dir_ + "out/"), -1);
  EXPECT_EQ(ReadFileBytes(dir_ + "out/" + title), "gbk");
  EXPECT_EQ(ReadFileBytes(dir_ + "out/utf8/" + title), "utf8");
}

// Archives of the common writers: Info-ZIP's zip (with a data descriptor when it streams) and
// Python's zipfile, seekable and streamed.
TEST_F(ZipReadTest, ReadsArchivesOfCommonWriters) {
  // The source tree holds an empty folder, nested images and a script with mode 0750, so both
  // writers add folder entries and record Unix modes.
  const std::string src = dir_ + "src/";
  ForceDirectories(src + "images/adv/");
  ForceDirectories(src + "empty/");
  WriteFileBytes(src + "syscfg.xml", text_);
  WriteFileBytes(src + "images/adv/1.png", std::string(70000, '\x89'));
  std::string random;
  for (int i = 0; i < 100000; ++i) random += char((i * 7919) ^ (i >> 3));
  WriteFileBytes(src + "images/noise.bin", random);
  WriteFileBytes(src + "run", "#!/bin/sh\n");
  chmod((src + "run").c_str(), 0750);

  // With argument 1 the script hands zipfile a writer without seek or tell, which makes it write
  // the streamed form with data descriptors.
  const std::string py =
      "import sys, zipfile, os\n"
      "src, out, stream = sys.argv[1], sys.argv[2], sys.argv[3] == '1'\n"
      "class Unseekable:\n"
      "  def __init__(s, f): s.f = f\n"
      "  def write(s, b): return s.f.write(b)\n"
      "  def flush(s): s.f.flush()\n"
      "f = open(out, 'wb')\n"
      "with zipfile.ZipFile(Unseekable(f) if stream else f, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  for root, dirs, files in os.walk(src):\n"
      "    for d in dirs: z.write(os.path.join(root, d), os.path.relpath(os.path.join(root, d), "
      "src))\n"
      "    for n in files: z.write(os.path.join(root, n), os.path.relpath(os.path.join(root, n), "
      "src))\n"
      "f.close()\n";
  WriteFileBytes(dir_ + "mk.py", py);
  // zip -qr - writes the archive to standard output, its streamed form; the first command writes a
  // seekable file.
  std::string shell = "cd '" + src + "' && /usr/bin/zip -qr '" + dir_ + "infozip.zip' . && " +
                      "/usr/bin/zip -qr - . > '" + dir_ + "infozip-stream.zip'";
  ASSERT_EQ(testing::RunProgram("/bin/sh", {"-c", shell}), 0);
  ASSERT_EQ(testing::RunProgram("/usr/bin/python3", {dir_ + "mk.py", src, dir_ + "py.zip", "0"}),
            0);
  ASSERT_EQ(
      testing::RunProgram("/usr/bin/python3", {dir_ + "mk.py", src, dir_ + "py-stream.zip", "1"}),
      0);

  for (std::string name : {"infozip", "infozip-stream", "py", "py-stream"}) {
    std::string out = dir_ + name + "/";
    TZipRead reader(dir_ + name + ".zip");
    // Counts the four files; the folder entries are not counted.
    EXPECT_EQ(reader.Count(), 4) << name;
    ASSERT_EQ(reader.ExtractAllEntries(out), -1) << name << ": " << reader.LastError();
    for (std::string file : {"syscfg.xml", "images/adv/1.png", "images/noise.bin", "run"})
      EXPECT_EQ(ReadFileBytes(out + file), ReadFileBytes(src + file)) << name << " " << file;
    // Both writers record Unix modes: a program stays a program, data stays data.
    EXPECT_EQ(std::filesystem::status(out + "run").permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0750)) << name;
    // A result of -1 means syscfg.xml was not made executable.
    EXPECT_EQ(access((out + "syscfg.xml").c_str(), X_OK), -1) << name;
  }
}

// Unix modes as other writers store them: never group or world write, within the umask, the
// executable bit kept; a symbolic link (Info-ZIP's "zip -y", mode 0120777) is refused by name.
TEST_F(ZipReadTest, ArchiveModesNeverGrantOthersWriteAndLinksAreRefused) {
  // create_system 3 marks Unix, and the mode sits in the upper 16 bits of external_attr; 0o120777
  // is a symbolic link, while 0o100777 and 0o100666 are files writable by all.
  const std::string py =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "  for name, mode, data in (('bin/run', 0o100777, '#!/bin/sh\\n'), ('open.txt', 0o100666, 'x'),\n"
      "                           ('plain.txt', 0o100644, 'y'), ('link', 0o120777, '/etc/hostname')):\n"
      "    info = zipfile.ZipInfo(name)\n"
      "    info.create_system, info.external_attr = 3, mode << 16\n"
      "    z.writestr(info, data)\n";
  WriteFileBytes(dir_ + "mk.py", py);
  ASSERT_EQ(testing::RunProgram("/usr/bin/python3", {dir_ + "mk.py", dir_ + "modes.zip"}), 0);
  ForceDirectories(dir_ + "src/");
  WriteFileBytes(dir_ + "src/a.txt", "a");
  std::filesystem::create_symlink("/etc/hostname", dir_ + "src/link");
  // zip -y stores the link itself rather than the file it points to.
  ASSERT_EQ(testing::RunProgram("/bin/sh", {"-c", "cd '" + dir_ + "src' && /usr/bin/zip -qy '" + dir_ +
                                                      "infozip.zip' a.txt link"}),
            0);

  // lstat does not follow a link, and an absent path reads as 0.
  const auto modeOf = [](const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  // Expected modes are the stored mode less group and other write, then masked by the umask. Under
  // 022, 0777 gives 0755 and 0666 gives 0644; under 077 they give 0700 and 0600.
  struct Case {
    mode_t umask;
    mode_t run, open, plain;
  } cases[] = {{022, 0755, 0644, 0644}, {077, 0700, 0600, 0600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.umask);
    // The umask is process-wide, so it is set per case and restored at the end of each pass.
    const mode_t saved = umask(c.umask);
    const std::string out = dir_ + "out" + std::to_string(c.umask) + "/";
    TZipRead modes(dir_ + "modes.zip");
    // The link is the fourth member, index 3, so the three files before it are written.
    EXPECT_EQ(modes.ExtractAllEntries(out), 3);
    EXPECT_EQ(modes.LastError(), "link: refused, a symbolic link is not installed, only files and folders");
    EXPECT_EQ(modeOf(out + "bin/run"), c.run);
    EXPECT_EQ(modeOf(out + "open.txt"), c.open);
    EXPECT_EQ(modeOf(out + "plain.txt"), c.plain);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(out + "link")));

    TZipRead infozip(dir_ + "infozip.zip");
    // Here the link is the second member, so only a.txt is written.
    EXPECT_EQ(infozip.ExtractAllEntries(out + "y/"), 1);
    EXPECT_EQ(infozip.LastError(), "link: refused, a symbolic link is not installed, only files and folders");
    EXPECT_EQ(ReadFileBytes(out + "y/a.txt"), "a");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(out + "y/link")));
    umask(saved);
  }
}

}  // namespace
}  // namespace velmora
