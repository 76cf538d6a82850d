// A download process killed without warning halfway through a large file resumes on the next run
// and ends with the server's bytes.
#include "HttpTestServer.h"
#include "ProfileFile.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

extern char** environ;

namespace velmora {
namespace {

using testing::HttpTestServer;
using testing::TTestFile;

class ResumeAfterKillTest : public testing::SandboxTest {};

int64_t SizeOf(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

TEST_F(ResumeAfterKillTest, KilledDownloadResumesAndEndsWithTheServersBytes) {
  constexpr int64_t kSize = int64_t(200) << 20;
  HttpTestServer server;
  TTestFile file;
  file.Size = kSize;
  file.Seed = 11;
  file.LastModified = 1700000000;
  file.StallAt = kSize / 2;  // the first transfer waits there until the process is gone
  server.AddFile("/big.bin", file);

  std::string probe = testing::BinDir() + "download_probe";
  std::string url = server.Url("/big.bin");
  std::string target = dir_ + "big.bin";
  std::vector<std::string> args{probe, url, target, "installer"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(0, posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv.data(), environ));
  ASSERT_GT(pid, 0);
  // Ends the probe, and only the probe, when the test leaves early.
  struct KillOnExit {
    pid_t pid;
    ~KillOnExit() {
      if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  } guard{pid};

  ASSERT_TRUE(server.WaitForStall(60000));
  // Let the data in flight land, then kill the process without warning.
  int64_t kept = -1;
  for (int quiet = 0; quiet < 10;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int64_t now = SizeOf(target + ".tmp");
    quiet = now == kept ? quiet + 1 : 0;
    kept = now;
  }
  ASSERT_EQ(0, kill(pid, SIGKILL));
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  guard.pid = 0;
  server.ReleaseStall();

  kept = SizeOf(target + ".tmp");
  EXPECT_GT(kept, kSize / 4);
  EXPECT_LE(kept, kSize / 2);
  ProfileFile state(target + ".sdc");
  EXPECT_EQ("209715200", state.ReadString("server", "ContentLen"));
  EXPECT_FALSE(state.SectionExists("download"));  // the installer's client keeps no record
  int64_t sentBefore = server.BytesSent("/big.bin");

  std::string out;
  ASSERT_EQ(0, testing::RunProgram(probe, {url, target, "installer"}, &out)) << out;
  int64_t fetched = server.BytesSent("/big.bin") - sentBefore;
  EXPECT_EQ(kSize - kept, fetched);
  EXPECT_EQ(HttpTestServer::FileSha256(file.Seed, kSize), testing::Sha256OfFile(target));
  EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
  EXPECT_FALSE(std::filesystem::exists(target + ".sdc"));
}

}  // namespace
}  // namespace velmora
