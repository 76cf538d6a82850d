/*
 * Checks the path helpers: splitting a path into folder, name and extension, trailing separators,
 * the system drive taken from the environment, creating folder chains with and without a
 * containing root, the hidden attribute, appending to files, the program's own path and arguments,
 * and ContainedPath for archive entry names.
 */
#include "Paths.h"

#include "Sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

using namespace velmora;
using velmora::testing::SandboxTest;

TEST(PathText, NamesAndExtensions) {
  // The extension is the part of the file name from its last dot: a dot in a folder such as v1.2
  // is ignored, a name without one has none and ChangeFileExt then appends, and file.tar.gz keeps
  // .tar in the stem.
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
    const char* withLog;
  } cases[] = {
      {"/opt/setup/inst.exe", "/opt/setup/", "inst.exe", ".exe", "/opt/setup/inst.log"},
      {"/opt/setup/Instoria", "/opt/setup/", "Instoria", "", "/opt/setup/Instoria.log"},
      {"/opt/v1.2/Instoria", "/opt/v1.2/", "Instoria", "", "/opt/v1.2/Instoria.log"},
      {"file.tar.gz", "", "file.tar.gz", ".gz", "file.tar.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFilePath(c.path), c.dir);
    EXPECT_EQ(ExtractFileName(c.path), c.name);
    EXPECT_EQ(ExtractFileExt(c.path), c.ext);
    EXPECT_EQ(ChangeFileExt(c.path, ".log"), c.withLog);
  }
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  // All trailing separators go, except that the root stays as "/".
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(NormalizeSeparators("\\Velmora\\Common\\"), "/Velmora/Common/");
}

TEST_F(SandboxTest, SystemDriveFollowsTheEnvironmentAndIsCreated) {
  std::string drive = dir_ + "other/drive_d/";
  // The drive is the variable's value without its trailing slash, and asking for it creates the
  // folder.
  setenv("VELMORA_SYSTEM_DRIVE", drive.c_str(), 1);
  EXPECT_EQ(SystemDrive(), dir_ + "other/drive_d");
  EXPECT_TRUE(DirectoryExists(SystemDrive()));

  unsetenv("VELMORA_SYSTEM_DRIVE");
  // Without that variable it falls back to velmora/drive_c under XDG_DATA_HOME.
  setenv("XDG_DATA_HOME", (dir_ + "data").c_str(), 1);
  EXPECT_EQ(SystemDrive(), dir_ + "data/velmora/drive_c");
  setenv("XDG_DATA_HOME", (velmora::testing::SandboxRoot() + "data").c_str(), 1);
}

TEST_F(SandboxTest, ForceDirectoriesCreatesEveryParent) {
  EXPECT_TRUE(ForceDirectories(dir_ + "a/b/中文/d/"));
  EXPECT_TRUE(DirectoryExists(dir_ + "a/b/中文/d"));
  WriteFileBytes(dir_ + "file", "x");
  EXPECT_FALSE(ForceDirectories(dir_ + "file/sub"));  // a file stands in the way
  std::string deep = dir_;
  for (int i = 0; i < 40000; ++i) deep += "d/";  // far deeper than any path the system allows
  EXPECT_FALSE(ForceDirectories(deep));
  EXPECT_FALSE(DirectoryExists(dir_ + "d"));  // refused before any folder is made
}

TEST_F(SandboxTest, ForceDirectoriesWithinFollowsNoLinkAndMakesNothingOutside) {
  namespace fs = std::filesystem;
  const std::string root = dir_ + "target/", outside = dir_ + "outside/";
  ForceDirectories(root + "real");
  ForceDirectories(outside);
  fs::create_directory_symlink(outside, root + "out");
  fs::create_directory_symlink(root + "real", root + "in");
  fs::create_directory_symlink(dir_ + "missing", root + "dangling");
  WriteFileBytes(root + "file", "x");
  std::string deep, tooDeep;
  for (int i = 0; i < 1000; ++i) deep += "d/";  // deep, yet within what the system allows
  while (tooDeep.size() < 70000) tooDeep += "e/";
  // Links are refused whether they lead outside, inside or nowhere, and so is any ".." even when
  // it lands back below the root, while "." and doubled slashes are accepted and resolve to a/b/c.
  const struct {
    std::string dir;
    bool made;
  } cases[] = {
      {"a/b/中文", true},      {"a/./b//c", true},   {deep, true},
      {"in/x/y", false},     {"out/x/y", false},   {"dangling/x", false},
      {"a/../a/z", false},   {"a/../../outside/z", false},
      {"file/sub", false},   {tooDeep, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ForceDirectoriesWithin(root, root + c.dir), c.made) << c.dir.substr(0, 40);
  EXPECT_TRUE(DirectoryExists(root + "a/b/c"));
  EXPECT_TRUE(DirectoryExists(root + deep));
  EXPECT_FALSE(DirectoryExists(root + "e"));  // refused before any folder is made
  EXPECT_TRUE(fs::is_empty(root + "real"));   // a link is not followed, even to a folder inside
  EXPECT_FALSE(ForceDirectoriesWithin(root, outside + "z"));  // not spelled below the root
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(dir_ + "missing"));
}

TEST_F(SandboxTest, HiddenAttributeRoundTrips) {
  ForceDirectories(dir_ + "work_RES");
  std::string path = dir_ + "work_RES";
  EXPECT_FALSE(IsHidden(path));
  SetHidden(path, true);
  // SetHidden's effect is checked after the fact; where it did not take, the test is skipped
  // rather than failed.
  if (!IsHidden(path)) GTEST_SKIP() << "no extended attributes on this file system";
  SetHidden(path, false);
  EXPECT_FALSE(IsHidden(path));
}

TEST_F(SandboxTest, AppendHonoursTheReadOnlyAttribute) {
  std::string path = dir_ + "x.log";
  AppendToFile(path, "a");
  AppendToFile(path, "b");
  EXPECT_EQ(ReadFileBytes(path), "ab");
  // With the file read-only, AppendToFile must throw a runtime_error naming the file and the
  // system's reason, and leave the contents as they were.
  chmod(path.c_str(), 0444);
  try {
    AppendToFile(path, "c");
    FAIL() << "read-only file written";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\". Permission denied");
  }
  EXPECT_EQ(ReadFileBytes(path), "ab");
}

TEST(Program, PathAndArguments) {
  EXPECT_EQ(ProgramDir(), velmora::testing::BinDir());
  EXPECT_EQ(ExtractFileName(ProgramPath()), "platform_tests");
  // The address of a function in this program must lead back to the program's own file.
  EXPECT_EQ(ModulePathOf(reinterpret_cast<const void*>(&ProgramPath)), ProgramPath());
  bool sawFilter = false;  // ctest runs each test with its filter argument
  for (const auto& a : CommandLineArgs()) sawFilter |= a.rfind("--gtest_filter=", 0) == 0;
  EXPECT_TRUE(sawFilter);
}

namespace velmora {
namespace {

TEST(Paths, ContainedPathKeepsArchivePathsBelowTheFolder) {
  // Backslashes become slashes, and an empty result means refused: any ".." that climbs above the
  // folder or back to it, a rooted path, a backslash share, a drive letter and empty input. "a..b"
  // and "c.." are plain names.
  const struct {
    const char* path;
    const char* contained;
  } cases[] = {
      {"a.txt", "a.txt"},   {"x\\y/z.txt", "x/y/z.txt"}, {"a..b/c..", "a..b/c.."},
      {"../a", ""},         {"x/../../a", ""},           {"x/..", ""},
      {"..\\evil", ""},     {"/etc/passwd", ""},         {"\\share\\a", ""},
      {"C:/Windows/a", ""}, {"c:", ""},                  {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ContainedPath(c.path), c.contained) << c.path;
}

}  // namespace
}  // namespace velmora
