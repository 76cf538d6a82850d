/*
 * Tests resources appended to the end of a program file. WriteResources adds a table and a 32-byte
 * trailer whose last 8 bytes are "VELMRSRC", and it leaves the program bytes before them
 * unchanged. ResourceTable::ReadFrom parses these back into entries, which Find matches by type
 * and name and, when given, by language. The tests damage single fields to make ReadFrom raise an
 * error. They also append a payload to a copy of the probe program and check that the copy reads
 * it from its own file.
 */
#include "Resources.h"

#include "Paths.h"
#include "ProbeProcess.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora;

namespace {

class Resources : public velmora::testing::SandboxTest {
protected:
  // The literal is split so that "E" is not taken as part of the \x7F escape. The length is given
  // explicitly because the NUL inside would otherwise end the string: 1 + 8 + 1 + 5 = 15 bytes.
  const std::string stub_ = std::string(
      "\x7F"
      "ELF stub\0bytes",
      15);
  std::string File() const { return dir_ + "program"; }

  // A fixed, non-repeating byte pattern, so a read at the wrong offset shows up. For example, i =
  // 7 gives (917 + 1) & 0xFF = 150.
  static std::string Payload(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return bytes;
  }
};

}  // namespace

TEST_F(Resources, WrittenResourcesReadBackByTypeAndName) {
  WriteFileBytes(File(), stub_);
  std::string payload = Payload(100000);
  WriteResources(File(), {{"DATA", "CSZSRES", kLangChinesePRC, payload},
                          {"ICON", "MAINICON", kLangNeutral, ""},
                          {"数据", "名字", 0x0409, "中文内容"}});

  std::string bytes = ReadFileBytes(File());
  // The stub at the front must come back byte for byte.
  EXPECT_EQ(bytes.substr(0, stub_.size()), stub_);  // the program itself is untouched
  EXPECT_EQ(bytes.substr(bytes.size() - 8), "VELMRSRC");

  ResourceTable table = ResourceTable::ReadFrom(File());
  ASSERT_EQ(table.Entries().size(), 3u);
  // Type and name match without regard to case.
  const ResourceEntry* data = table.Find("data", "cszsres");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->type, "DATA");
  EXPECT_EQ(data->language, kLangChinesePRC);
  // Offsets count from the start of the file, so the first payload begins right after the 15-byte
  // stub.
  EXPECT_EQ(data->offset, stub_.size());
  EXPECT_EQ(data->size, payload.size());
  EXPECT_EQ(table.Read(*data), payload);
  // An empty payload is a valid resource.
  EXPECT_EQ(table.Read(*table.Find("ICON", "MainIcon")), "");
  EXPECT_EQ(table.Read(*table.Find("数据", "名字")), "中文内容");
  EXPECT_EQ(table.Find("DATA", "Other"), nullptr);
  // A language that is given must match. Without one, Find accepts any language.
  EXPECT_EQ(table.Find("DATA", "CSZSRES", kLangNeutral), nullptr);
  EXPECT_NE(table.Find("DATA", "CSZSRES", kLangChinesePRC), nullptr);
}

// Writing again replaces the earlier table instead of adding a second one.
TEST_F(Resources, WritingAgainReplacesTheResources) {
  WriteFileBytes(File(), stub_);
  WriteResources(File(), {{"DATA", "CSZSRES", kLangChinesePRC, Payload(5000)}});
  WriteResources(File(), {{"DATA", "CSZSRES", kLangChinesePRC, "new"},
                          {"DATA", "CSZSRES", kLangNeutral, "neutral"}});
  ResourceTable table = ResourceTable::ReadFrom(File());
  ASSERT_EQ(table.Entries().size(), 2u);
  // With no language given, Find returns the first matching entry in the written order.
  EXPECT_EQ(table.Read(*table.Find("DATA", "CSZSRES")), "new");  // the first listed
  EXPECT_EQ(table.Read(*table.Find("DATA", "CSZSRES", kLangNeutral)), "neutral");

  WriteResources(File(), {});
  EXPECT_TRUE(ResourceTable::ReadFrom(File()).Entries().empty());
  EXPECT_EQ(ReadFileBytes(File()).substr(0, stub_.size()), stub_);
  // An empty table is its 4-byte count followed by the 32-byte trailer.
  EXPECT_EQ(std::filesystem::file_size(File()), stub_.size() + 4 + 32);  // empty table, trailer
}

// An empty file, a short one, or one with no trailer has no entries and raises no error.
TEST_F(Resources, FilesWithoutResourcesHaveNone) {
  for (std::string contents :
       {std::string(), std::string("short"), stub_ + std::string(100, 'x')}) {
    WriteFileBytes(File(), contents);
    EXPECT_TRUE(ResourceTable::ReadFrom(File()).Entries().empty());
  }
  // The running test program has nothing appended, so the lookup finds nothing.
  EXPECT_FALSE(LoadProgramResource("DATA", "CSZSRES"));  // this test program has none
  EXPECT_THROW(ResourceTable::ReadFrom(dir_ + "missing"), ResourceError);
  EXPECT_THROW(WriteResources(dir_ + "missing", {}), ResourceError);
  WriteFileBytes(File(), stub_);
  // A missing file is an error for both reading and writing, and so is an empty type.
  EXPECT_THROW(WriteResources(File(), {{"", "NAME", 0, "x"}}), ResourceError);
}

TEST_F(Resources, ADamagedTableIsAnError) {
  WriteFileBytes(File(), stub_);
  WriteResources(File(), {{"DATA", "CSZSRES", kLangChinesePRC, "payload"}});
  const std::string good = ReadFileBytes(File());
  const size_t trailer = good.size() - 32;
  // Each case starts from a fresh copy of the good bytes, so only one field is damaged at a time.
  auto with = [&](size_t at, std::string bytes) {
    std::string damaged = good;
    damaged.replace(at, bytes.size(), bytes);
    WriteFileBytes(File(), damaged);
  };
  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
  } cases[] = {
      {"part larger than the file", trailer, std::string("\xFF\xFF\0\0\0\0\0\0", 8)},
      {"table offset past the part", trailer + 8, std::string("\xFF\xFF\0\0\0\0\0\0", 8)},
      {"table size that does not add up", trailer + 16, std::string("\x01\0\0\0", 4)},
      {"another format", trailer + 20, std::string("\x02\0\0\0", 4)},
      {"resource past the table", good.size() - 32 - 8, std::string("\xFF\0\0\0\0\0\0\0", 8)},
      {"count larger than the table", stub_.size() + 7, std::string("\x09\0\0\0", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    with(c.at, c.bytes);
    EXPECT_THROW(ResourceTable::ReadFrom(File()), ResourceError);
  }
}

// A copy of the probe program gets a 3 MiB payload appended. The copy then prints the resource it
// reads from its own file, exiting with 3 when the resource is not found.
TEST_F(Resources, AProgramReadsTheResourceAppendedToItsOwnFile) {
  std::string program = dir_ + "Instoria";
  std::filesystem::copy_file(velmora::testing::ProbePath(), program);
  std::string payload = Payload(3 << 20);
  WriteResources(program, {{"DATA", "CSZSRES", kLangChinesePRC, payload}});

  std::string out;
  EXPECT_EQ(velmora::testing::RunProgram(program, {"resource", "data", "cszsres"}, &out), 0);
  EXPECT_TRUE(out == payload) << "read " << out.size() << " bytes";
  EXPECT_EQ(velmora::testing::RunProgram(program, {"resource", "DATA", "OTHER"}), 3);
  // The program it was copied from has none.
  EXPECT_EQ(
      velmora::testing::RunProgram(velmora::testing::ProbePath(), {"resource", "DATA", "CSZSRES"}),
      3);
}
