/*
 * Checks the permission bits and link handling of each way the programs create files and folders:
 * atomic rewrites, profile files, plain writes and appends, download parts, archive members,
 * unpacked and copied programs, folders and the registry store. Each case is a table row whose
 * lambda makes a file at a fresh path in the sandbox; the test then reads its mode with lstat or
 * checks that a planted symlink survived. A scope guard sets the process umask for one pass over
 * the table, and the registry row changes VELMORA_REGISTRY, which is restored at the end.
 */
#include "FileCopy.h"
#include "FileModes.h"
#include "FileStream.h"
#include "FileUpdate.h"
#include "Paths.h"
#include "PrivateFolders.h"
#include "ProfileFile.h"
#include "Registry.h"
#include "Sandbox.h"
#include "TargetFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <system_error>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

class FileModes : public velmora::testing::SandboxTest {};

// Permission bits without the file type, read with lstat so a link reports its own mode rather
// than its target's; 0 when the path does not exist.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsLink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

// The process's umask for one scope.
class UmaskScope {
public:
  // umask returns the previous mask, which the destructor puts back, so each pass's mask lasts
  // only for its scope.
  explicit UmaskScope(mode_t mask) : saved_(umask(mask)) {}
  ~UmaskScope() { umask(saved_); }

private:
  mode_t saved_;
};

// A process number nobody uses any more: a child that has ended and been reaped.
pid_t EndedProcess() {
  // waitpid reaps the child, so the returned pid belongs to no live process when the test uses it.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

// Every kind of file and folder the programs make, under a lax and a strict umask: shared ones
// honour the umask, our own state is 0600/0700 whatever it is, bits from an archive or a copied
// file never give others write.
TEST_F(FileModes, EachKindComesOutWithinTheUmaskAndOurOwnStateIsPrivate) {
  // A world-writable executable source, so the copied-program row shows the copy losing write for
  // others.
  WriteFileBytes(dir_ + "open-source", "#!/bin/sh\n");
  chmod((dir_ + "open-source").c_str(), 0777);
  struct Kind {
    std::string name;
    std::function<void(const std::string& path)> make;
    // Expected modes under umask 022 and 077; an archive member closed with 0777, for example,
    // becomes 0755 and 0700, while own state is 0600 under both.
    mode_t lax, strict;  // under umask 022 and 077
  } kinds[] = {
      {"atomic rewrite", [](const std::string& p) { ReplaceFileContent(p, "x"); }, 0644, 0600},
      {"own state", [](const std::string& p) { ReplaceFileContent(p, "x", FileAccess::Own); }, 0600, 0600},
      {"own state over a world-writable one",
       [](const std::string& p) {
         WriteFileBytes(p, "{}");
         chmod(p.c_str(), 0666);
         ReplaceFileContent(p, "x", FileAccess::Own);
       },
       0600, 0600},
      {"shared file rewritten", [](const std::string& p) {
         WriteFileBytes(p, "old");
         chmod(p.c_str(), 0666);
         ReplaceFileContent(p, "new");
       },
       0644, 0600},
      {"profile file", [](const std::string& p) { ProfileFile(p).WriteString("s", "k", "v"); }, 0644, 0600},
      {"plain write", [](const std::string& p) { WriteFileBytes(p, "x"); }, 0644, 0600},
      {"log append", [](const std::string& p) { AppendToFile(p, "x"); }, 0644, 0600},
      {"download part",
       [](const std::string& p) {
         WritableFile file;
         std::error_code ec;
         ASSERT_TRUE(file.Open(p, WritableFile::OpenMode::CreateNew, ec)) << ec.message();
       },
       0644, 0600},
      {"archive member 0777",
       [](const std::string& p) {
         OutputFile file = OutputFile::Create(p);
         file.Close(0777);
       },
       0755, 0700},
      {"archive member 0666",
       [](const std::string& p) {
         OutputFile file = OutputFile::Create(p);
         file.Close(0100666);
       },
       0644, 0600},
      {"unpacked program",
       [](const std::string& p) { TargetFolder(ExtractFilePath(p)).CreateFile(ExtractFileName(p), 0100777); },
       0755, 0700},
      {"unpacked program over an open file",
       [](const std::string& p) {
         WriteFileBytes(p, "old");
         chmod(p.c_str(), 0666);
         TargetFolder(ExtractFilePath(p)).CreateFile(ExtractFileName(p), 0100777);
       },
       0755, 0700},
      {"copied program", [&](const std::string& p) {
         int error = 0;
         ASSERT_TRUE(CopyFileOver(dir_ + "open-source", p, error)) << error;
       },
       0755, 0700},
      {"folder", [](const std::string& p) { ASSERT_TRUE(ForceDirectories(p + "/inner")); }, 0755, 0700},
      {"private folder", [](const std::string& p) { ASSERT_TRUE(ForcePrivateDirectory(p)); }, 0700, 0700},
      {"registry store",
       [](const std::string& p) {
         // The registry is pointed into this row's folder, so the folder's mode is what the table
         // checks, and the store file inside it is checked after the loop.
         setenv("VELMORA_REGISTRY", (p + "/registry.db").c_str(), 1);
         RegistryKey::Create(RegRoot::CurrentUser, "Software\\Modes").WriteString("v", "1");
       },
       0700, 0700},
  };
  // The sandbox's registry path is saved before the registry row overwrites VELMORA_REGISTRY, and
  // set back at the end.
  const std::string registry = std::getenv("VELMORA_REGISTRY");
  for (mode_t mask : {022, 077}) {
    const UmaskScope scope(mask);
    for (const Kind& kind : kinds) {
      // The trace prints 22 or 77 because to_string of the octal mask would give its decimal
      // value.
      SCOPED_TRACE(kind.name + " under umask 0" + std::to_string(mask == 022 ? 22 : 77));
      // The path is the mask in decimal plus the row's index: the fourth row under 022 writes to
      // "18-3", the same row under 077 to "63-3".
      const std::string path = dir_ + std::to_string(mask) + "-" + std::to_string(&kind - kinds);
      kind.make(path);
      EXPECT_EQ(ModeOf(path), mask == 022 ? kind.lax : kind.strict);
    }
    // The last row is the registry store; its database file inside the 0700 folder must be 0600
    // under either mask.
    EXPECT_EQ(ModeOf(dir_ + std::to_string(mask) + "-" + std::to_string(std::size(kinds) - 1) + "/registry.db"),
              0600u);
  }
  setenv("VELMORA_REGISTRY", registry.c_str(), 1);
}

// A link planted where we write a file is never written through: the writers refuse it, the atomic
// rewrite replaces the link itself.
TEST_F(FileModes, WritersNeverFollowALinkAtThePath) {
  // Every link points at this file, so its unchanged content after the loop shows that no writer
  // wrote through a link.
  const std::string victim = dir_ + "victim";
  WriteFileBytes(victim, "victim");
  WriteFileBytes(dir_ + "source", "source");
  struct Writer {
    std::string name;
    std::function<bool(const std::string& path)> write;  // whether it wrote
  } writers[] = {
      {"download part, resumed",
       [](const std::string& p) {
         WritableFile file;
         std::error_code ec;
         return file.Open(p, WritableFile::OpenMode::OpenOrCreate, ec);
       }},
      {"download part, new",
       [](const std::string& p) {
         WritableFile file;
         std::error_code ec;
         return file.Open(p, WritableFile::OpenMode::CreateNew, ec);
       }},
      {"log append", [](const std::string& p) { return (AppendToFile(p, "x"), true); }},
      {"plain write", [](const std::string& p) { return (WriteFileBytes(p, "x"), true); }},
      {"archive member", [](const std::string& p) { return (OutputFile::Create(p), true); }},
      {"unpacked file",
       [](const std::string& p) { return (TargetFolder(ExtractFilePath(p)).CreateFile(ExtractFileName(p)), true); }},
      {"copy", [&](const std::string& p) {
         int error = 0;
         return CopyFileOver(dir_ + "source", p, error);
       }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    const std::string link = dir_ + "link-" + std::to_string(&w - writers);
    fs::create_symlink(victim, link);
    bool wrote = false;
    // A refusing writer may return false or throw; either way wrote stays false.
    try {
      wrote = w.write(link);
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(wrote);
    // The link itself must still be there, not replaced by a regular file.
    EXPECT_TRUE(IsLink(link));
  }
  EXPECT_EQ(ReadFileBytes(victim), "victim");

  // The atomic rewrite: a link at the file or at its temporary name goes, the file takes its place.
  fs::create_symlink(victim, dir_ + "state.json");
  fs::create_symlink(victim, dir_ + "state.json." + std::to_string(getpid()) + ".tmp");
  ReplaceFileContent(dir_ + "state.json", "new", FileAccess::Own);
  EXPECT_FALSE(IsLink(dir_ + "state.json"));
  EXPECT_EQ(ReadFileBytes(dir_ + "state.json"), "new");
  EXPECT_EQ(ReadFileBytes(victim), "victim");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ + "state.json." + std::to_string(getpid()) + ".tmp")));
}

// A process killed between writing and renaming leaves "<file>.<pid>.tmp"; the next write of the
// same file removes it, and only those of processes that have ended.
TEST_F(FileModes, TemporariesOfEndedProcessesGoWithTheNextWrite) {
  const std::string file = dir_ + "uninstall.dat";
  // The temporary of an ended process for the same file: the only one the write should remove.
  const std::string ended = file + "." + std::to_string(EndedProcess()) + ".tmp";
  // Kept: a temporary whose pid is the parent, which is still running; one whose middle part is
  // not a process number; and an ended process's temporary that belongs to another file.
  const std::vector<std::string> kept = {file + "." + std::to_string(getppid()) + ".tmp",  // still running
                                         file + ".backup.tmp", dir_ + "other.dat." + std::to_string(EndedProcess()) + ".tmp"};
  for (const std::string& name : kept) WriteFileBytes(name, "kept");
  WriteFileBytes(ended, "half");
  // A profile write is the next write of this file that does the cleanup.
  ProfileFile(file).WriteString("s", "k", "v");
  EXPECT_FALSE(FileExists(ended));
  for (const std::string& name : kept) EXPECT_EQ(ReadFileBytes(name), "kept") << name;
  EXPECT_EQ(ProfileFile(file).ReadString("s", "k", ""), "v");
}
