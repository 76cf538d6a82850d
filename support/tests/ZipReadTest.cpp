#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Clock.h"
#include "Paths.h"
#include "Sandbox.h"
#include "Text.h"
#include "ZipRead.h"

namespace velmora {
namespace {

using testing::SandboxTest;

// Just enough of a ZIP writer to produce the odd archives other writers never make.
struct Member {
  std::string name;  // raw bytes as stored
  std::string data;
  uint16_t method = 8;
  uint16_t flags = 0;
  bool descriptor = false;       // sizes after the data, local fields 0
  bool descriptorFilled = false;  // ... but the local fields filled all the same
  bool zip64Marker = false;
  bool badCrc = false;
  uint16_t dosTime = 0x6000, dosDate = 0x5A21;  // 2025-01-01 12:00:00
};

void Put16(std::string& s, uint32_t v) { s += char(v & 0xFF), s += char(v >> 8 & 0xFF); }
void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }

std::string Deflate(const std::string& in) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, in.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string BuildZip(const std::vector<Member>& members, const std::string& comment = "") {
  std::string body, dir;
  for (const Member& m : members) {
    const std::string packed = m.method == 8 ? Deflate(m.data) : m.data;
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
    if (m.badCrc) crc ^= 1;
    const uint16_t flags = m.flags | (m.descriptor ? 8 : 0);
    const bool zeroLocal = m.descriptor && !m.descriptorFilled;
    auto header = [&](std::string& s, bool local) {
      if (!local) Put16(s, 20);
      Put16(s, 20), Put16(s, flags), Put16(s, m.method), Put16(s, m.dosTime), Put16(s, m.dosDate);
      const bool zero = local && zeroLocal;
      const uint32_t size64 = local && m.zip64Marker ? 0xFFFFFFFF : 0;
      Put32(s, zero ? 0 : crc);
      Put32(s, zero ? 0 : size64 ? size64 : uint32_t(packed.size()));
      Put32(s, zero ? 0 : size64 ? size64 : uint32_t(m.data.size()));
      Put16(s, uint32_t(m.name.size())), Put16(s, 0);
    };
    Put32(dir, 0x02014b50);
    header(dir, false);
    Put16(dir, 0), Put16(dir, 0), Put16(dir, 0), Put32(dir, 0), Put32(dir, uint32_t(body.size()));
    dir += m.name;
    Put32(body, 0x04034b50);
    header(body, true);
    body += m.name + packed;
    if (m.descriptor) Put32(body, 0x08074b50), Put32(body, crc), Put32(body, uint32_t(packed.size())),
        Put32(body, uint32_t(m.data.size()));
  }
  std::string end;
  Put32(end, 0x06054b50), Put16(end, 0), Put16(end, 0);
  Put16(end, uint32_t(members.size())), Put16(end, uint32_t(members.size()));
  Put32(end, uint32_t(dir.size())), Put32(end, uint32_t(body.size()));
  Put16(end, uint32_t(comment.size()));
  return body + dir + end + comment;
}

class ZipReadTest : public SandboxTest {
protected:
  std::string Write(const std::string& bytes, const std::string& name = "a.zip") {
    WriteFileBytes(dir_ + name, bytes);
    return dir_ + name;
  }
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
  for (const auto& c : cases) EXPECT_EQ(OpenError(Write(c.bytes)), c.error) << c.what;
  EXPECT_EQ(OpenError(dir_ + "absent.zip"), "Missing File");
}

TEST_F(ZipReadTest, ReadsArchiveAfterStubAndCommentAndSetsTimes) {
  std::string stub = "\x7f" "ELF" + std::string(3000, '\0');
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
  auto expected = std::chrono::file_clock::from_sys(
      std::chrono::system_clock::from_time_t(DosDateTimeToTime(0x5A21, 0x6000)));
  EXPECT_EQ(written, expected);
}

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
  };
  for (const auto& c : cases) {
    std::string out = dir_ + c.name + "/out/";
    TZipRead reader(Write(BuildZip({{"good.txt", "good"}, c.bad, {"after.txt", "after"}}),
                          std::string(c.name) + ".zip"));
    EXPECT_EQ(reader.ExtractAllEntries(out), 1) << c.name;
    EXPECT_TRUE(FileExists(out + "good.txt")) << c.name;
    EXPECT_FALSE(FileExists(out + "after.txt")) << c.name;
    EXPECT_FALSE(FileExists(dir_ + c.name + "/evil")) << c.name;
    EXPECT_NE(reader.LastError().find(reader.Entries()[1].name), std::string::npos)
        << reader.LastError();
  }
  EXPECT_FALSE(FileExists("/tmp/evil"));
}

TEST_F(ZipReadTest, FolderOnlyArchiveHasNothingToWrite) {
  TZipRead reader(Write(BuildZip({{"images/", "", 0}, {"images/adv/", "", 0}})));
  EXPECT_EQ(reader.Count(), 0);
  EXPECT_EQ(reader.ExtractAllEntries(dir_ + "out/"), -1);
  TZipRead empty(Write(BuildZip({}), "empty.zip"));
  EXPECT_EQ(empty.ExtractAllEntries(dir_ + "out/"), -1);
}

TEST_F(ZipReadTest, NamesFollowTheUtf8FlagOrElseTheCodePage) {
  const std::string title = "安装说明.txt";
  TZipRead reader(Write(BuildZip({{Utf8ToAnsi(title), "gbk", 0},
                                  {.name = "utf8/" + title, .data = "utf8", .flags = 1u << 11}})));
  EXPECT_EQ(reader.ExtractAllEntries(dir_ + "out/"), -1);
  EXPECT_EQ(ReadFileBytes(dir_ + "out/" + title), "gbk");
  EXPECT_EQ(ReadFileBytes(dir_ + "out/utf8/" + title), "utf8");
}

// Archives of the common writers: Info-ZIP's zip (with a data descriptor when it streams) and
// Python's zipfile, seekable and streamed.
TEST_F(ZipReadTest, ReadsArchivesOfCommonWriters) {
  const std::string src = dir_ + "src/";
  ForceDirectories(src + "images/adv/");
  ForceDirectories(src + "empty/");
  WriteFileBytes(src + "syscfg.xml", text_);
  WriteFileBytes(src + "images/adv/1.png", std::string(70000, '\x89'));
  std::string random;
  for (int i = 0; i < 100000; ++i) random += char((i * 7919) ^ (i >> 3));
  WriteFileBytes(src + "images/noise.bin", random);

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
      "    for d in dirs: z.write(os.path.join(root, d), os.path.relpath(os.path.join(root, d), src))\n"
      "    for n in files: z.write(os.path.join(root, n), os.path.relpath(os.path.join(root, n), src))\n"
      "f.close()\n";
  WriteFileBytes(dir_ + "mk.py", py);
  std::string shell = "cd '" + src + "' && /usr/bin/zip -qr '" + dir_ + "infozip.zip' . && " +
                      "/usr/bin/zip -qr - . > '" + dir_ + "infozip-stream.zip'";
  ASSERT_EQ(testing::RunProgram("/bin/sh", {"-c", shell}), 0);
  ASSERT_EQ(testing::RunProgram("/usr/bin/python3", {dir_ + "mk.py", src, dir_ + "py.zip", "0"}), 0);
  ASSERT_EQ(testing::RunProgram("/usr/bin/python3", {dir_ + "mk.py", src, dir_ + "py-stream.zip", "1"}), 0);

  for (std::string name : {"infozip", "infozip-stream", "py", "py-stream"}) {
    std::string out = dir_ + name + "/";
    TZipRead reader(dir_ + name + ".zip");
    EXPECT_EQ(reader.Count(), 3) << name;
    ASSERT_EQ(reader.ExtractAllEntries(out), -1) << name << ": " << reader.LastError();
    for (std::string file : {"syscfg.xml", "images/adv/1.png", "images/noise.bin"})
      EXPECT_EQ(ReadFileBytes(out + file), ReadFileBytes(src + file)) << name << " " << file;
  }
}

TEST(ZipMemberTarget, KeepsEveryPathInsideTheFolder) {
  const struct {
    const char* name;
    const char* target;
  } cases[] = {
      {"a.txt", "/d/a.txt"},       {"x/./y//z.txt", "/d/x/y/z.txt"},
      {"../a", ""},                {"x/../../a", ""},
      {"x/..", ""},                {"/etc/passwd", ""},
      {"C:/Windows/a", ""},        {"folder/", ""},
      {"", ""},                    {"a..b/c..", "/d/a..b/c.."},
  };
  for (const auto& c : cases) EXPECT_EQ(ZipMemberTarget("/d/", c.name), c.target) << c.name;
}

}  // namespace
}  // namespace velmora
