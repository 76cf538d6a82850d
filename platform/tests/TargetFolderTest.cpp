#include "TargetFolder.h"

#include "Paths.h"
#include "Sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::SandboxTest;

bool Create(TargetFolder& target, const std::string& relative, const std::string& bytes, uint32_t mode = 0) {
  try {
    OutputFile file = target.CreateFile(relative, mode);
    return file.WriteAll(bytes.data(), bytes.size());
  } catch (const std::runtime_error&) {
    return false;
  }
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Files go below the folder whatever their folders' spelling, into folders made by earlier files,
// and never through a link or a ".." step, whether the link was there first or a folder of the
// same name was made already.
TEST_F(SandboxTest, TargetFolderWritesOnlyBelowItsRoot) {
  const std::string root = dir_ + "target/", outside = dir_ + "outside/";
  ForceDirectories(outside);
  TargetFolder target(root);
  EXPECT_FALSE(DirectoryExists(root));  // nothing made before the first file
  ASSERT_TRUE(Create(target, "a/b/one.txt", "1"));
  ForceDirectories(root + "real");
  fs::create_directory_symlink(outside, root + "out");
  fs::create_directory_symlink(root + "real", root + "in");
  fs::create_symlink(outside + "victim", root + "a/b/link.txt");
  WriteFileBytes(outside + "victim", "victim");
  std::string tooDeep;
  while (tooDeep.size() < 70000) tooDeep += "e/";
  const struct {
    std::string file;
    bool written;
  } cases[] = {
      {"a/b/two.txt", true},    {"a//b/./three.txt", true}, {"./a/c/中文.txt", true},
      {"out/x.txt", false},     {"out/sub/x.txt", false},   {"in/x.txt", false},
      {"a/../x.txt", false},    {"a/b/link.txt", false},    {"a/b/one.txt/x", false},
      {tooDeep + "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Create(target, c.file, c.file), c.written) << c.file.substr(0, 40);
  EXPECT_EQ(ReadFileBytes(root + "a/b/one.txt"), "1");
  EXPECT_EQ(ReadFileBytes(root + "a/b/two.txt"), "a/b/two.txt");
  EXPECT_EQ(ReadFileBytes(root + "a/b/three.txt"), "a//b/./three.txt");
  EXPECT_EQ(ReadFileBytes(root + "a/c/中文.txt"), "./a/c/中文.txt");
  EXPECT_TRUE(fs::is_empty(root + "real"));
  EXPECT_FALSE(fs::exists(root + "e"));  // refused before any folder is made
  EXPECT_EQ(ReadFileBytes(outside + "victim"), "victim");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  try {
    target.CreateFile("out/x.txt");
    ADD_FAILURE() << "a link in place of a folder was followed";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create folder \"" + root + "out\" inside the destination folder");
  }
}

// More folders than it keeps open: a folder reached afresh still takes its files, and each file
// lands in its own folder.
TEST_F(SandboxTest, TargetFolderKeepsFilesApartAcrossManyFolders) {
  TargetFolder target(dir_ + "many");
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 300; ++i)
      ASSERT_TRUE(Create(target, "p" + std::to_string(i % 30) + "/s" + std::to_string(i) + "/f" + std::to_string(round),
                         std::to_string(i)));
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 300; ++i)
      EXPECT_EQ(ReadFileBytes(dir_ + "many/p" + std::to_string(i % 30) + "/s" + std::to_string(i) + "/f" +
                              std::to_string(round)),
                std::to_string(i));
}

// A new file gets its bits as it is made, an existing one is emptied and given them; without bits
// a new file is 0666 less the umask and an existing one keeps its own.
TEST_F(SandboxTest, TargetFolderGivesNewAndExistingFilesTheirBits) {
  const std::string root = dir_ + "modes/";
  ForceDirectories(root);
  for (const char* name : {"old-run", "old-plain"}) {
    WriteFileBytes(root + name, "old contents");
    chmod((root + name).c_str(), 0600);
  }
  const mode_t saved = umask(022);
  TargetFolder target(root);
  EXPECT_TRUE(Create(target, "new-run", "x", 0100777));
  EXPECT_TRUE(Create(target, "new-open", "x", 0666));
  EXPECT_TRUE(Create(target, "new-plain", "x"));
  EXPECT_TRUE(Create(target, "old-run", "x", 0777));
  EXPECT_TRUE(Create(target, "old-plain", "x"));
  umask(saved);
  EXPECT_EQ(ModeOf(root + "new-run"), 0755u);
  EXPECT_EQ(ModeOf(root + "new-open"), 0644u);
  EXPECT_EQ(ModeOf(root + "new-plain"), 0644u);
  EXPECT_EQ(ModeOf(root + "old-run"), 0755u);
  EXPECT_EQ(ModeOf(root + "old-plain"), 0600u);
  EXPECT_EQ(ReadFileBytes(root + "old-run"), "x");
}

}  // namespace
}  // namespace velmora
