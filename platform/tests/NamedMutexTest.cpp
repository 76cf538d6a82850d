/*
 * Checks NamedMutex, which backs each name with a file in the runtime folder. Create reports
 * through AlreadyExisted whether the name was there, and Open succeeds only while some handle, in
 * this or another process, is open. A helper process run with "mutex-hold" creates the mutex,
 * writes "created" or "existed" into a ready file and keeps its handle until killed, so names can
 * be checked across processes.
 */
#include "NamedMutex.h"

#include "Paths.h"
#include "ProbeProcess.h"
#include "Processes.h"
#include "Sandbox.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>

using namespace velmora;
using velmora::testing::SpawnProbe;
using velmora::testing::WaitExitCode;
using velmora::testing::WaitForFile;

namespace {

class Mutex : public velmora::testing::SandboxTest {
protected:
  // The installer's name: its program path with forward slashes.
  const std::string name_ = "/home/用户/下载/Instoria Setup.exe";

  // A second process that creates the mutex and keeps it until killed; what it found is returned.
  std::string StartHolder(pid_t* pid) {
    // The counter gives each holder its own ready file, so a later holder is never taken as ready
    // from an earlier one's file.
    std::string ready = dir_ + "ready-" + std::to_string(++holders_);
    *pid = SpawnProbe({"mutex-hold", name_, ready});
    // Once the file exists, the holder has made its Create call, whose outcome the file holds.
    EXPECT_TRUE(WaitForFile(ready));
    return ReadFileBytes(ready);
  }
  int holders_ = 0;
};

}  // namespace

TEST_F(Mutex, CreateTellsWhetherTheNameExistedWithinOneProcess) {
  EXPECT_FALSE(NamedMutex::Open(name_));
  NamedMutex first = NamedMutex::Create(name_);
  ASSERT_TRUE(first) << first.ErrorText();
  EXPECT_FALSE(first.AlreadyExisted());

  NamedMutex second = NamedMutex::Create(name_);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second.AlreadyExisted());
  EXPECT_TRUE(NamedMutex::Open(name_));

  // The name lives while any handle is open.
  first.Close();
  EXPECT_TRUE(NamedMutex::Open(name_));
  second.Close();
  EXPECT_FALSE(NamedMutex::Open(name_));
  EXPECT_FALSE(NamedMutex::Create(name_).AlreadyExisted());

  // Names are case-sensitive.
  NamedMutex lower = NamedMutex::Create("vlloomhost");
  EXPECT_FALSE(NamedMutex::Create("VLLoomhost").AlreadyExisted());
}

TEST_F(Mutex, ASecondProcessSeesTheNameUntilTheHolderIsKilled) {
  pid_t holder = 0;
  ASSERT_EQ(StartHolder(&holder), "created");

  EXPECT_TRUE(NamedMutex::Open(name_));
  NamedMutex mine = NamedMutex::Create(name_);
  ASSERT_TRUE(mine);
  EXPECT_TRUE(mine.AlreadyExisted());
  mine.Close();

  // SIGKILL leaves the holder no chance to run any code of its own, so the name must go with the
  // dead process's handles.
  kill(holder, SIGKILL);
  EXPECT_EQ(WaitExitCode(holder), -1);
  EXPECT_FALSE(NamedMutex::Open(name_));
  NamedMutex after = NamedMutex::Create(name_);
  EXPECT_FALSE(after.AlreadyExisted());

  // And the other way round: a process started now finds ours.
  pid_t second = 0;
  EXPECT_EQ(StartHolder(&second), "existed");
  kill(second, SIGKILL);
  WaitExitCode(second);
  EXPECT_FALSE(NamedMutex::Create(name_ + "-x").AlreadyExisted());
}

TEST_F(Mutex, AHandleInAnotherProcessKeepsTheNameAlive) {
  NamedMutex mine = NamedMutex::Create(name_);
  pid_t other = 0;
  ASSERT_EQ(StartHolder(&other), "existed");
  mine.Close();
  EXPECT_TRUE(NamedMutex::Open(name_));  // the other process still has a handle
  kill(other, SIGKILL);
  WaitExitCode(other);
  EXPECT_FALSE(NamedMutex::Open(name_));
}

TEST_F(Mutex, ProgramsStartedByTheHolderDoNotInheritTheName) {
  NamedMutex mine = NamedMutex::Create(name_);
  StartOutcome child = StartProgram(velmora::testing::ProbePath(), "probe sleep 20000");
  ASSERT_TRUE(child) << child.ErrorText();
  // The child started while the handle was open; the name disappearing once ours closes shows the
  // child holds no copy of it.
  mine.Close();
  EXPECT_FALSE(NamedMutex::Open(name_));
  EndProcess(child.pid);
  WaitForProcess(child.pid, std::chrono::seconds(10));
}

TEST_F(Mutex, AnyTextIsANameAndStaysInTheRuntimeFolder) {
  std::string runtime = RuntimeDir();
  // Empty, dot and parent names, slashes, backslashes, an embedded NUL, and two 1000-character
  // names differing only at the end must each map to a distinct file name of at most 255 bytes in
  // the runtime folder.
  std::vector<std::string> names = {"",
                                    ".",
                                    "..",
                                    "../../escape",
                                    "/",
                                    "a/b",
                                    "a\\b",
                                    "Global\\x",
                                    "con",
                                    "名字 with blanks",
                                    std::string("nul\0inside", 10),
                                    "%41",
                                    "A",
                                    std::string(1000, 'x'),
                                    std::string(1000, 'x') + "y",
                                    std::string(300, '/')};
  std::set<std::string> files;
  std::vector<NamedMutex> held;
  for (const auto& name : names) {
    SCOPED_TRACE(name.substr(0, 40));
    std::string file = NamedMutexFile(name);
    EXPECT_EQ(ExtractFilePath(file), runtime);
    EXPECT_LE(ExtractFileName(file).size(), 255u);
    files.insert(file);
    NamedMutex m = NamedMutex::Create(name);
    ASSERT_TRUE(m) << m.ErrorText();
    EXPECT_FALSE(m.AlreadyExisted());  // no two names share a file
    // Every mutex stays held, so a later name mapped to an earlier file would show as already
    // existing.
    held.push_back(std::move(m));
  }
  EXPECT_EQ(files.size(), names.size());
  // No name may have made subfolders or files elsewhere in the sandbox.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(entry.path().parent_path().string() + "/", runtime) << entry.path();
    }
  }
}

TEST_F(Mutex, ANameThatCannotBeCreatedGivesNoHandle) {
  // Creating the mutex file below a regular file fails, so Create must return a false handle
  // carrying the system's error text.
  WriteFileBytes(dir_ + "not-a-folder", "");  // a file where the runtime folder should go
  setenv("XDG_RUNTIME_DIR", (dir_ + "not-a-folder").c_str(), 1);
  NamedMutex m = NamedMutex::Create("anything");
  EXPECT_FALSE(m);
  EXPECT_FALSE(m.AlreadyExisted());
  EXPECT_NE(m.ErrorText().find("Not a directory"), std::string::npos) << m.ErrorText();
  EXPECT_FALSE(NamedMutex::Open("anything"));
}
