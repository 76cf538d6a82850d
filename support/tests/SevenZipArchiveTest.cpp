/*
 * Tests the 7z reader with archives made by the system 7z tool, loading a per-test copy of the
 * p7zip library. The cases cover listing and extraction in solid and non-solid form, and the error
 * texts of library loading. They also cover plain, cut, missing and encrypted archives, item paths
 * that climb out of the target, links, and items that fail their check.
 */
#include "SevenZipArchive.h"

#include "Paths.h"
#include "Sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

const char* kSevenZip = "/usr/bin/7z";
const char* kLibrary = "/usr/lib/p7zip/7z.so";

class SevenZip : public velmora::testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    lib_ = dir_ + "lib/";
    ForceDirectories(lib_);
    // The error text of a missing folder shows that CreateArchiveReader loads
    // SevenZipLibraryName() from the folder it is given; Reader therefore uses this copy.
    fs::copy_file(kLibrary, lib_ + SevenZipLibraryName());
  }
  // Writes `files` (path -> contents; a path ending in "/" is a folder) below a fresh folder.
  std::string Tree(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    std::string src = dir_ + "src_" + name + "/";
    for (const auto& [path, contents] : files) {
      ForceDirectories(ExtractFilePath(src + path));
      // A path ending in / only gets its folders made, e.g. empty/ makes src/empty and writes no
      // file.
      if (path.back() != '/') WriteFileBytes(src + path, contents);
    }
    return src;
  }
  // Packs a folder's contents with the real 7z command.
  std::string Pack(const std::string& src, const std::vector<std::string>& options = {}) {
    // src ends with a delimiter, so src_ok/ becomes src_ok.7z beside the folder.
    std::string archive = ExcludeTrailingPathDelimiter(src) + ".7z";
    std::vector<std::string> args{"a", "-bd", "-y", archive};
    args.insert(args.end(), options.begin(), options.end());
    // The trailing * packs the folder's contents rather than the folder itself, so item paths
    // start below it, e.g. bin/tool.sh.
    args.push_back(src + "*");
    std::string out;
    EXPECT_EQ(velmora::testing::RunProgram(kSevenZip, args, &out), 0) << out;
    return archive;
  }
  std::shared_ptr<I7zInArchive> Reader() { return CreateArchiveReader(CLSID_CFormat7z, lib_); }

  std::string lib_;
};

}  // namespace

// Solid (one block) and not (a block per file, extracted over the cores by objects of their own).
TEST_F(SevenZip, ListsAndExtractsAPackage) {
  // -ms=on packs one solid block and -ms=off a block per file; both must list and extract the
  // same.
  for (const std::string solid : {"-ms=on", "-ms=off"}) {
    SCOPED_TRACE(solid);
    std::string src = Tree("app" + solid, {{"bin/tool.sh", "#!/bin/sh\necho ok\n"},
                                           {"中文目录/说明.txt", "税务"},
                                           {"empty/", ""},
                                           {"zero.txt", ""},
                                           {"a/b/c/deep.dat", std::string(100000, 'x')}});
    chmod((src + "bin/tool.sh").c_str(), 0755);
    std::string archive = Pack(src, {solid});

    auto reader = Reader();
    reader->OpenArchiveFile(archive);
    std::vector<std::string> folders, files;
    for (uint32_t i = 0; i < reader->ItemCount(); ++i)
      (reader->ItemIsFolderAt(i) ? folders : files).push_back(reader->ItemPathAt(i));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a/b/c/deep.dat", "bin/tool.sh", "zero.txt", "中文目录/说明.txt"}));
    // The empty folder is listed as a folder item, though the extraction below does not make it.
    EXPECT_NE(std::find(folders.begin(), folders.end(), "empty"), folders.end());

    std::string target = dir_ + "target" + solid;
    ForceDirectories(target + "/bin");
    // The existing file is longer than the new contents, so the check below shows that the old
    // bytes are replaced entirely.
    WriteFileBytes(target + "/bin/tool.sh", "old contents, longer than the new ones");
    reader->ExtractAllToFolder(target);

    EXPECT_EQ(ReadFileBytes(target + "/bin/tool.sh"), "#!/bin/sh\necho ok\n");  // replaced
    EXPECT_EQ(ReadFileBytes(target + "/中文目录/说明.txt"), "税务");
    EXPECT_EQ(ReadFileBytes(target + "/a/b/c/deep.dat"), std::string(100000, 'x'));
    EXPECT_TRUE(FileExists(target + "/zero.txt"));
    EXPECT_FALSE(DirectoryExists(target + "/empty"));  // empty folders are not made
    std::string out;
    // Running the script shows that the 0755 mode set before packing survived extraction.
    EXPECT_EQ(velmora::testing::RunProgram(target + "/bin/tool.sh", {}, &out), 0);  // still executable
    EXPECT_EQ(out, "ok\n");
  }
}

TEST_F(SevenZip, LibraryFailuresUseTheirTexts) {
  std::string missing = dir_ + "nowhere/";
  try {
    CreateArchiveReader(CLSID_CFormat7z, missing);
    FAIL();
  } catch (const SevenZipError& e) {
    // The message names the full library path that was tried.
    EXPECT_EQ(std::string(e.what()), "Error loading library " + missing + SevenZipLibraryName());
  }
  struct Case {
    std::string library, text;
  } cases[] = {
      {velmora::testing::BinDir() + "libfake7z_empty.so", "%s is not a 7z library"},
      {velmora::testing::BinDir() + "libfake7z_no_handler.so", "%s is not a Format library"},
  };
  for (const auto& c : cases) {
    std::string folder = dir_ + "bad/";
    ForceDirectories(folder);
    fs::copy_file(c.library, folder + SevenZipLibraryName(), fs::copy_options::overwrite_existing);
    try {
      CreateArchiveReader(CLSID_CFormat7z, folder);
      FAIL();
    } catch (const SevenZipError& e) {
      std::string expected = c.text;
      // %s in each expected text stands for the library path in the bad folder.
      expected.replace(expected.find("%s"), 2, folder + SevenZipLibraryName());
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

TEST_F(SevenZip, BadArchivesRaise) {
  std::string plain = dir_ + "plain.7z";
  WriteFileBytes(plain, "this is not an archive");
  EXPECT_THROW(Reader()->OpenArchiveFile(plain), SevenZipError);

  std::string good = Pack(Tree("ok", {{"f.bin", std::string(50000, 'z')}}));
  std::string bytes = ReadFileBytes(good);
  // Half of a valid archive's bytes; opening must already fail.
  WriteFileBytes(dir_ + "cut.7z", bytes.substr(0, bytes.size() / 2));
  EXPECT_THROW(Reader()->OpenArchiveFile(dir_ + "cut.7z"), SevenZipError);

  // A missing file only has to raise some std::exception, not SevenZipError.
  EXPECT_THROW(Reader()->OpenArchiveFile(dir_ + "absent.7z"), std::exception);

  std::string locked = Pack(Tree("locked", {{"secret.txt", "classified"}}), {"-psecret"});
  auto reader = Reader();
  reader->OpenArchiveFile(locked);
  // The archive opens, and the failure comes only when the items are extracted.
  EXPECT_THROW(reader->ExtractAllToFolder(dir_ + "locked_out"), SevenZipError);
}

TEST_F(SevenZip, ItemsOutsideTheTargetAreRefusedAndLinksNeverWritten) {
  ForceDirectories(dir_ + "work/inner");
  WriteFileBytes(dir_ + "work/evil.txt", "evil");
  std::string escaping = dir_ + "escaping.7z";
  std::string out;
  // -spf stores the path as given, so the item is ../evil.txt relative to work/inner.
  ASSERT_EQ(velmora::testing::RunProgram("/bin/sh", {"-c", "cd '" + dir_ + "work/inner' && " +
                                                               kSevenZip + " a -bd -spf '" + escaping +
                                                               "' ../evil.txt"},
                                         &out),
            0)
      << out;
  auto reader = Reader();
  reader->OpenArchiveFile(escaping);
  ASSERT_EQ(reader->ItemPathAt(0), "../evil.txt");
  ForceDirectories(dir_ + "t1/target");
  EXPECT_THROW(reader->ExtractAllToFolder(dir_ + "t1/target"), SevenZipError);
  // Nothing was written one level above the target.
  EXPECT_FALSE(FileExists(dir_ + "t1/evil.txt"));

  ForceDirectories(dir_ + "links/sub");
  WriteFileBytes(dir_ + "links/sub/a.txt", "a");
  fs::create_symlink("/etc/hostname", dir_ + "links/link");
  std::string linked = dir_ + "linked.7z";
  // -snl stores link as a symbolic link rather than the file it points to.
  ASSERT_EQ(velmora::testing::RunProgram("/bin/sh", {"-c", "cd '" + dir_ + "links' && " + kSevenZip +
                                                               " a -bd -snl '" + linked + "' link sub"},
                                         &out),
            0)
      << out;
  reader = Reader();
  reader->OpenArchiveFile(linked);
  reader->ExtractAllToFolder(dir_ + "t2");
  EXPECT_EQ(ReadFileBytes(dir_ + "t2/sub/a.txt"), "a");
  // The regular file is extracted while the link item is skipped; symlink_status checks the link
  // itself, not its destination.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ + "t2/link")));

  // A link already standing in the target never leads a file out of it.
  ForceDirectories(dir_ + "outside");
  ForceDirectories(dir_ + "t3");
  // t3/sub points outside, so writing sub/a.txt through it would land outside the target;
  // extraction must throw instead.
  fs::create_directory_symlink(dir_ + "outside", dir_ + "t3/sub");
  reader = Reader();
  reader->OpenArchiveFile(linked);
  EXPECT_THROW(reader->ExtractAllToFolder(dir_ + "t3"), SevenZipError);
  EXPECT_FALSE(FileExists(dir_ + "outside/a.txt"));
}

// Packed bytes flipped inside one item: the library's check fails, and so does the extraction,
// naming the item, on the one-object path (solid) and the one over the cores (a block per file).
TEST_F(SevenZip, AnItemThatFailsItsCheckFailsTheExtraction) {
  for (const std::string solid : {"-ms=on", "-ms=off"}) {
    SCOPED_TRACE(solid);
    std::string src = Tree("damaged" + solid, {{"a.txt", std::string(4000, 'a')},
                                               {"b/b.txt", std::string(4000, 'b')},
                                               {"c.txt", std::string(4000, 'c')}});
    // Stored bytes stay as they are, so the run of 4000 'b' can be found and one byte in its
    // middle altered.
    std::string archive = Pack(src, {solid, "-m0=Copy"});  // stored: the items' bytes stand as they are
    std::string bytes = ReadFileBytes(archive);
    size_t at = bytes.find(std::string(4000, 'b'));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 2000] = 'x';
    WriteFileBytes(archive, bytes);
    std::string out;
    // The 7z tool's own test confirms that the damage shows as a CRC failure before the reader is
    // tried.
    EXPECT_NE(velmora::testing::RunProgram("/bin/sh", {"-c", std::string(kSevenZip) + " t '" + archive + "' 2>&1"}, &out), 0);
    EXPECT_NE(out.find("CRC Failed"), std::string::npos) << out;

    auto reader = Reader();
    reader->OpenArchiveFile(archive);
    try {
      reader->ExtractAllToFolder(dir_ + "target" + solid);
      FAIL() << "the damaged item was extracted without an error";
    } catch (const SevenZipError& e) {
      // The text names the item's path, the library's failure text and its result code.
      EXPECT_EQ(std::string(e.what()), "The archive item \"b/b.txt\" is damaged: CRC Failed (result 3)");
    }
  }
}
