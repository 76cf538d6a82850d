// Download processes killed without warning resume on the next run and end with the server's
// bytes; the shell's state file never names bytes that were not forced to disk.
#include "FsHookLog.h"
#include "HttpTestServer.h"
#include "Paths.h"
#include "ProbeProcess.h"
#include "ProfileFile.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

// posix_spawn needs the process environment to pass to the probe.
extern char** environ;

namespace velmora {
namespace {

using testing::HttpTestServer;
using testing::TTestFile;

class ResumeAfterKillTest : public testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    target_ = dir_ + "big.bin";
  }

  static TTestFile BigFile(int64_t size, uint32_t seed) {
    TTestFile file;
    file.Size = size;
    file.Seed = seed;
    file.LastModified = 1700000000;
    return file;
  }

  // Compares hashes instead of loading the whole file, which reaches 200 MiB here.
  void ExpectServersBytes(const TTestFile& file) const {
    EXPECT_EQ(HttpTestServer::FileSha256(file.Seed, file.Size), testing::Sha256OfFile(target_));
    EXPECT_FALSE(std::filesystem::exists(target_ + ".tmp"));
    EXPECT_FALSE(std::filesystem::exists(target_ + ".sdc"));
  }

  HttpTestServer server_;
  std::string target_;
  // A helper program taking URL, target and flavour name, run as a separate process so it can be
  // killed.
  std::string probe_ = testing::BinDir() + "download_probe";
};

// Returns -1 when the file is missing, so a missing part file still compares during polling.
int64_t SizeOf(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

// A missing section or key counts as 0 recorded bytes.
int64_t Recorded(const std::string& stateFile) {
  return std::stoll(ProfileFile(stateFile).ReadString("download", "downloadedSize", "0"));
}

TEST_F(ResumeAfterKillTest, KilledDownloadResumesAndEndsWithTheServersBytes) {
  constexpr int64_t kSize = int64_t(200) << 20;
  TTestFile file = BigFile(kSize, 11);
  // The stall holds the first transfer at half the file, so the kill always falls mid-download.
  file.StallAt = kSize / 2;  // the first transfer waits there until the process is gone
  server_.AddFile("/big.bin", file);
  std::string url = server_.Url("/big.bin");
  std::vector<std::string> args{probe_, url, target_, "installer"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(0, posix_spawn(&pid, probe_.c_str(), nullptr, nullptr, argv.data(), environ));
  ASSERT_GT(pid, 0);
  // Ends the probe, and only the probe, when the test leaves early.
  struct KillOnExit {
    pid_t pid;
    ~KillOnExit() {
      if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  } guard{pid};

  ASSERT_TRUE(server_.WaitForStall(60000));
  // Let the data in flight land, then kill the process without warning.
  int64_t kept = -1;
  // Waits until the part file's size has stayed the same for ten polls in a row, 500 ms of quiet.
  for (int quiet = 0; quiet < 10;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int64_t now = SizeOf(target_ + ".tmp");
    quiet = now == kept ? quiet + 1 : 0;
    kept = now;
  }
  ASSERT_EQ(0, kill(pid, SIGKILL));
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  // Disarms the guard once the probe is reaped, so its destructor does not signal a reused pid.
  guard.pid = 0;
  server_.ReleaseStall();

  kept = SizeOf(target_ + ".tmp");
  // Most data before the stall must have landed, but never more than the stall point.
  EXPECT_GT(kept, kSize / 4);
  EXPECT_LE(kept, kSize / 2);
  ProfileFile state(target_ + ".sdc");
  EXPECT_EQ("209715200", state.ReadString("server", "ContentLen"));
  EXPECT_FALSE(state.SectionExists("download"));  // the installer's client keeps no record
  int64_t sentBefore = server_.BytesSent("/big.bin");

  std::string out;
  ASSERT_EQ(0, testing::RunProgram(probe_, {url, target_, "installer"}, &out)) << out;
  // The rerun fetches exactly the bytes the part file lacked, so it resumed from the part file's
  // size.
  EXPECT_EQ(kSize - kept, server_.BytesSent("/big.bin") - sentBefore);
  ExpectServersBytes(file);
}

TEST_F(ResumeAfterKillTest, ShellDownloadKilledAtRandomPointsResumesFromItsRecord) {
  constexpr int64_t kSize = int64_t(48) << 20;
  TTestFile file = BigFile(kSize, 5);
  file.ChunkDelayMs = 2;  // about two seconds for the whole file
  server_.AddFile("/big.bin", file);
  const std::string url = server_.Url("/big.bin");

  // A random seed, traced so a failing run of kill times can be repeated.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> killAfterMs(100, 1200);

  int64_t recorded = 0;
  // Each run asks for the rest from what the state recorded.
  auto expectResumedFromRecord = [&](size_t requestsBefore) {
    const auto requests = server_.Requests();
    for (size_t i = requestsBefore; i < requests.size(); ++i)
      if (requests[i].Method == "GET" && recorded > 0) {
        EXPECT_EQ("bytes=" + std::to_string(recorded) + "-", requests[i].Header("Range"));
      }
  };
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    size_t requestsBefore = server_.Requests().size();
    pid_t pid = testing::SpawnProbe({url, target_, "shell"}, probe_, dir_ + "probe.out");
    std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs(random)));
    kill(pid, SIGKILL);
    // The kill may come after the probe finished; exit code 0 means the download completed.
    bool finished = testing::WaitExitCode(pid) == 0;
    expectResumedFromRecord(requestsBefore);
    if (finished) break;
    if (!FileExists(target_ + ".sdc")) continue;  // killed before it began
    int64_t now = Recorded(target_ + ".sdc");
    // The record never moves backwards between runs.
    EXPECT_GE(now, recorded);
    if (now > 0) {
      // The recorded bytes must exist in the part file and match the server's bytes.
      ASSERT_LE(now, SizeOf(target_ + ".tmp"));
      EXPECT_TRUE(HttpTestServer::FileBytes(file.Seed, 0, now) ==
                  ReadFileBytes(target_ + ".tmp").substr(0, static_cast<size_t>(now)))
          << "the recorded part differs from the server's bytes";
    }
    recorded = now;
  }

  // A final uninterrupted run completes the download if all five runs were killed.
  if (!FileExists(target_)) {
    size_t requestsBefore = server_.Requests().size();
    std::string out;
    ASSERT_EQ(0, testing::RunProgram(probe_, {url, target_, "shell"}, &out)) << out;
    expectResumedFromRecord(requestsBefore);
  }
  ExpectServersBytes(file);
}

TEST_F(ResumeAfterKillTest, ShellStateNeverNamesBytesNotForcedToDisk) {
  TTestFile file = BigFile(int64_t(40) << 20, 9);
  server_.AddFile("/big.bin", file);
  // What an earlier transfer of another version of the file left behind.
  WriteFileBytes(target_ + ".tmp", std::string(1 << 20, 'x'));
  WriteFileBytes(target_ + ".sdc",
                 "[server]\nContentLen=99999999\n[download]\ndownloadedSize=1048576\n");

  const std::string log = dir_ + "fs.log";
  std::string out;
  ASSERT_EQ(0, testing::RunProgram(probe_, {server_.Url("/big.bin"), target_, "shell"}, &out,
                                   testing::FsHookEnvironment(log)))
      << out;
  ExpectServersBytes(file);

  int64_t durable = 0;
  int records = 0;
  for (const testing::TFsEvent& e : testing::ReadFsHookLog(log)) {
    if (e.Kind == testing::TFsEvent::Sync && ExtractFileName(e.Path) == "big.bin.tmp")
      durable = std::max(durable, e.Size);
    // Every rename onto the state file is checked against its copy: its record may not exceed the
    // largest size synced so far of the part file.
    if (e.Kind == testing::TFsEvent::Rename && ExtractFileName(e.Path) == "big.bin.sdc") {
      ASSERT_FALSE(e.Copy.empty());
      int64_t named = Recorded(e.Copy);
      EXPECT_LE(named, durable) << "state record " << records;
      // Counts the records naming a positive size; at least two show the state advancing with the
      // synced data.
      records += named > 0;
    }
  }
  EXPECT_GE(records, 2) << "the state should move on as batches reach the disk";
}

}  // namespace
}  // namespace velmora
