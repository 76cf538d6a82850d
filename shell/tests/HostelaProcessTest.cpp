// The shell's start, messages, second instance and end, and the box of a damaged installation.
#include "HostelaFixture.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::testing;
using namespace std::chrono_literals;

namespace {

TEST_F(HostelaProcess, RunsAsFirstInstanceAnswersMessagesRefusesASecondAndEndsInOrder) {
  // The taxpayer of an earlier run is not taken over by the first instance.
  const std::string company = drive_ + "/Velmora/Common/VLCompany.ini";
  ForceDirectories(ExtractFilePath(company));
  WriteFileBytes(company, "[CurNsrInfo]\r\nNsrmc=earlier\r\n[LastNsrInfo]\r\nNsrmc=earlier\r\n");
  auto first = Start();
  ASSERT_TRUE(WaitFor([&] { return WebCoreLog().find("OnMainFormEvent IN loomhost://app/") != std::string::npos; }));
  EXPECT_EQ(ReadFileBytes(company).find("earlier"), std::string::npos);
  EXPECT_NE(Trace().find("Hostela Run ------ 20"), std::string::npos);
  EXPECT_EQ(Trace().find("SecurityCheck not Pass!"), std::string::npos);  // the delivered files are intact

  // The product record of the configured product code.
  auto record = RegistryKey::Open(RegRoot::CurrentUser, "\\SOFTWARE\\VelMora\\07380100010000");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->ReadString("InstalledPath"), prog_);
  EXPECT_EQ(record->ReadString("PID"), "07380100010000");
  EXPECT_EQ(record->ReadString("FileName"), "Hostela");
  EXPECT_EQ(record->ReadString("Version"), "1.0");

  const HWND context = AskContextWindow();
  ASSERT_NE(context, 0u);
  const struct {
    std::string text;
    LRESULT code;
  } handOvers[] = {
      {R"({"token":"t","loginInfo":{}})", 205},
      {R"({"token":""})", 203},
      {"not json", 202},
      {std::string("{\"token\":\"t\"}\0{\"x\":1}", 22), 204},  // read up to the first zero
      {"\xff\xfe{}", 202},
      // Valid: nobody is logged in, so the account actions take it as the current user.
      {R"({"token":"t","loginInfo":{"accountId":"a1"}})", 100},
      // Another account while a1 is logged in: refused, a1 stays.
      {R"({"token":"t2","loginInfo":{"accountId":"a2"}})", 206},
  };
  for (const auto& h : handOvers) EXPECT_EQ(CopyData(context, h.text), h.code) << h.text;
  // Pointers from another process are not taken.
  EXPECT_EQ(SendMessage(context, 2027, 1, 1), 0);
  EXPECT_NE(WebCoreLog().find("消息2027来自其他进程，已忽略"), std::string::npos);

  // A second start asks the first to come forward once and ends at once with -1, leaving the
  // running instance's taxpayer alone.
  const std::string session = "[CurNsrInfo]\r\nNsrmc=running\r\n[LastNsrInfo]\r\nNsrmc=running\r\n";
  WriteFileBytes(company, session);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(velmora::testing::RunProgram(prog_ + "Hostela", {}), 255);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(ReadFileBytes(company), session);
  EXPECT_TRUE(WaitFor([&] { return WebCoreLog().find("收到Restore") != std::string::npos; }, 10s));
  const std::string log = WebCoreLog();
  EXPECT_EQ(log.find("收到Restore"), log.rfind("收到Restore"));
  EXPECT_NE(Trace().find("Hostela Run ------ 23"), std::string::npos);
  // Started by a desktop with an activation token, it waits for the first's answer and hands the
  // token over before it ends.
  EXPECT_EQ(velmora::testing::RunProgram(prog_ + "Hostela", {}, nullptr, {"XDG_ACTIVATION_TOKEN=desktop-token-7"}),
            255);
  EXPECT_TRUE(WaitFor([&] { return WebCoreLog().find("收到第二次启动的激活令牌") != std::string::npos; }, 10s));
  EXPECT_EQ(WebCoreLog().find("激活令牌未"), std::string::npos);

  // The session's end request ends the shell in order.
  const int pid = ShellPid();
  ASSERT_GT(pid, 0);
  velmora::testing::RunProgram("/bin/kill", {"-TERM", std::to_string(pid)});
  ASSERT_EQ(first.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(first.get(), 0);
  const std::string end = WebCoreLog();
  const auto workerGone = end.find("异步任务线程已退出！");
  ASSERT_NE(workerGone, std::string::npos);
  EXPECT_LT(workerGone, end.find("动作注册表已释放"));
}

// The session's end request that comes while the shell is still starting is kept: the loop is
// never entered and the shell ends with 0.
TEST_F(HostelaProcess, AnEndRequestDuringTheStartIsKept) {
  const pid_t shell = velmora::testing::SpawnProbe({}, prog_ + "Hostela", "", "", dir_ + "shell.err");
  ASSERT_GT(shell, 0);
  ASSERT_TRUE(WaitFor([&] { return Trace().find("Hostela Run ------ 4") != std::string::npos; }));
  kill(shell, SIGTERM);
  int status = 0;
  const bool ended = WaitFor([&] { return waitpid(shell, &status, WNOHANG) == shell; }, 30s);
  if (!ended) {
    kill(shell, SIGKILL);
    velmora::testing::WaitExitCode(shell);
  }
  ASSERT_TRUE(ended);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(NamedMutex::Open("HostelaTest"));
}

TEST_F(HostelaProcess, AWebCoreSubProcessMakesNoContextMutexOrSplash) {
  EXPECT_EQ(velmora::testing::RunProgram(prog_ + "Hostela", {"--type=renderer", "x-prefetch:1-y"}), 0);
  const std::string trace = Trace();
  EXPECT_NE(trace.find("Hostela Run ------ 26 "), std::string::npos);
  EXPECT_EQ(trace.find("Hostela Run ------ 5"), std::string::npos);
  EXPECT_FALSE(NamedMutex::Open("HostelaTest"));
}

// A page's log-in waits on an account service that takes the connection and never answers, and
// the shell is asked to end meanwhile.
class HostelaEnding : public HostelaProcess {
protected:
  void SetUp() override {
    HostelaProcess::SetUp();
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener_, 8), 0);  // the kernel takes the connections; nobody answers
    ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  void TearDown() override {
    if (listener_ >= 0) close(listener_);
    HostelaProcess::TearDown();
  }
  // The program folder with a main page that logs in at once and, after `closeAfterMs`, closes
  // its window (0: never).
  void LoggingInProgramFolder(int closeAfterMs) {
    FreshProgramFolder();
    WriteFileBytes(prog_ + "Config/EnviParams.cfg",
                   R"({"EnviParams":{"AppID":"HostelaTest","TraceLog":"1","CheckSecurity":"0"}})");
    WriteFileBytes(prog_ + "Config/DyncParams.cfg",
                   R"({"DyncParams":{"ProductCode":"07380100010000","splashWait":"0","Host":"http://127.0.0.1:)" +
                       std::to_string(port_) + R"("}})");
    std::string manifest = ReadFileBytes(prog_ + "MainFest.cfg");
    const auto page = manifest.find("webapp/index.html");
    ASSERT_NE(page, std::string::npos);
    manifest.replace(page, std::string("webapp/index.html").size(), "webapp/ending.html");
    WriteFileBytes(prog_ + "MainFest.cfg", manifest);
    WriteFileBytes(prog_ + "webapp/ending.html",
                   "<!DOCTYPE html><html><body><script>"
                   "Loomhost.callAsync('app.login', JSON.stringify({loginName: 'u', password: 'p'}));"
                   "if (" + std::to_string(closeAfterMs) + ") setTimeout(function () { Loomhost.close(0); }, " +
                       std::to_string(closeAfterMs) + ");"
                   "</script></body></html>");
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  int listener_ = -1;
  int port_ = 0;
};

TEST_F(HostelaEnding, EndsAtOnceWhileALogInWaitsAndTheNextStartIsTheFirstInstance) {
  const struct {
    const char* how;
    int closeAfterMs;
  } cases[] = {{"the session's end request", 0}, {"the main window closed", 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    LoggingInProgramFolder(c.closeAfterMs);
    auto shell = Start();
    ASSERT_TRUE(WaitFor([&] { return WebCoreLog().find("正在登录u") != std::string::npos; }));
    const auto asked = std::chrono::steady_clock::now();
    if (c.closeAfterMs == 0) {
      const int pid = ShellPid();
      ASSERT_GT(pid, 0);
      velmora::testing::RunProgram("/bin/kill", {"-TERM", std::to_string(pid)});
    }
    ASSERT_EQ(shell.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(shell.get(), 0);
    // The log-in would wait for its time-out (15 s); the end waits 3 s for it.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    const std::string log = WebCoreLog();
    EXPECT_NE(log.find("异步任务未能按时结束，仍在执行:login"), std::string::npos);
    EXPECT_NE(log.find("程序结束时仍有调用在执行，库保持加载"), std::string::npos);
    EXPECT_FALSE(NamedMutex::Open("HostelaTest"));

    // The next start is the first instance again.
    auto next = Start();
    ASSERT_TRUE(WaitFor([&] { return Count(Trace(), "Hostela Run ------ 20") == 2; }));
    EXPECT_EQ(Trace().find("Hostela Run ------ 21"), std::string::npos);
    const int pid = ShellPid();
    ASSERT_GT(pid, 0);
    velmora::testing::RunProgram("/bin/kill", {"-TERM", std::to_string(pid)});
    ASSERT_EQ(next.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(next.get(), 0);
  }
}

// A damaged installation: the box a person reads and closes, then the end with -1; a repair update
// only when the security module says one can run.
TEST_F(HostelaOnScreen, ADamagedInstallationShowsTheErrorBoxAndEndsAfterIt) {
  const struct {
    const char* damage;
    std::function<void(const std::string& prog)> make;
    std::string checkText;
    std::string sqsjLine;
  } cases[] = {
      {"a delivered file changed",
       [](const std::string& prog) { WriteFileBytes(prog + "webapp/index.html", "<html>altered</html>"); },
       "changed=webapp/index.html;", "SqsjCheck  Pass! ------ "},
      {"the security module missing",
       [](const std::string& prog) { std::filesystem::remove(prog + "Modules/ZephIOCtl.so"); }, "",
       "SqsjCheck no Pass! ------:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    FreshProgramFolder();
    c.make(prog_);
    StartOnScreen();

    // The box stands, titled as the system titles it, and the shell waits for it. Only a mapped
    // window can take the focus; found by its name alone, it may not be mapped yet.
    const std::string box = XDoTool({"search", "--sync", "--onlyvisible", "--name", "^错误信息$"});
    ASSERT_FALSE(box.empty());
    EXPECT_FALSE(ShellEnded(0s));
    EXPECT_NE(Trace().find("SecurityCheck not Pass! ------ :" + c.checkText + "\r\n"), std::string::npos);
    EXPECT_FALSE(NamedMutex::Open("HostelaTest"));  // closed before the box: a repair may start the shell

    XDoTool({"windowfocus", "--sync", box.substr(0, box.find('\n')), "key", "Return"});
    ASSERT_TRUE(ShellEnded(60s));
    EXPECT_EQ(shellExit_, 255);
    const std::string trace = Trace();
    EXPECT_NE(trace.find(c.sqsjLine), std::string::npos);
    EXPECT_EQ(trace.find("Hostela Run ------ 12"), std::string::npos);  // the start went no further
    EXPECT_EQ(WebCoreLog().find("OnMainFormEvent"), std::string::npos);
  }
}

// The session's end request while the box stands is not lost: the box goes as if the user closed
// it, and the shell ends as after it.
TEST_F(HostelaOnScreen, TheSessionsEndRequestClosesTheErrorBox) {
  WriteFileBytes(prog_ + "webapp/index.html", "<html>altered</html>");
  StartOnScreen();
  ASSERT_FALSE(XDoTool({"search", "--sync", "--onlyvisible", "--name", "^错误信息$"}).empty());
  EXPECT_FALSE(ShellEnded(0s));
  kill(shell_, SIGTERM);
  ASSERT_TRUE(ShellEnded(20s));
  EXPECT_EQ(shellExit_, 255);
}

}  // namespace
