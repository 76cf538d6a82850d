/*
 * Tests version texts stored as resources inside a library file. Writing sets named strings;
 * reading takes a key matched without regard to case, and FileVersion when no key is given. Other
 * resources and the library's leading bytes are kept. Plain, damaged and missing files and folders
 * all answer with empty text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "FileVersion.h"
#include "Resources.h"
#include "Sandbox.h"

using namespace velmora;

namespace {

class FileVersion : public velmora::testing::SandboxTest {};

TEST_F(FileVersion, WrittenTextsAreReadBackAndOtherResourcesKept) {
  const std::string file = dir_ + "WBXAppAPI.so";
  std::ofstream(file, std::ios::binary) << "\x7f" "ELF library bytes";
  // A resource of another type, written first, must survive the version write.
  WriteResources(file, {{"DATA", "OTHER", kLangNeutral, "kept"}});
  WriteFileVersion(file, {{"FileVersion", "6.1.0.3"}, {"ProductName", "device"}});
  EXPECT_EQ(FileVersionText(file), "6.1.0.3");
  EXPECT_EQ(FileVersionText(file, "productname"), "device");
  EXPECT_EQ(FileVersionText(file, "Comments"), "");
  const auto table = ResourceTable::ReadFrom(file);
  ASSERT_TRUE(table.Find("DATA", "OTHER"));
  EXPECT_EQ(table.Read(*table.Find("DATA", "OTHER")), "kept");

  // A second write replaces the whole version set, so the old FileVersion does not stay next to
  // the new one.
  WriteFileVersion(file, {{"FileVersion", "7.0.0"}});  // replaced, not added
  EXPECT_EQ(FileVersionText(file), "7.0.0");
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // rfind at position 0 checks that the file still starts with the library's own bytes.
  EXPECT_EQ(bytes.rfind("\x7f" "ELF library bytes", 0), 0u);  // the library itself untouched
}

TEST_F(FileVersion, FilesWithoutOneAnswerEmpty) {
  const std::string plain = dir_ + "plain.so";
  std::ofstream(plain) << "no resources";
  const std::string damaged = dir_ + "damaged.so";
  // Junk bytes followed by the marker text make a damaged resource block, which must answer empty
  // like a file with none.
  std::ofstream(damaged) << std::string(40, '\xff') << "VELMRSRC";
  for (const std::string& file : {plain, damaged, dir_ + "missing.so", dir_})
    EXPECT_EQ(FileVersionText(file), "") << file;
}

}  // namespace
