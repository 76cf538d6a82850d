// The shell's start, messages, second instance and end, and the box of a damaged installation.
#include "HostelaFixture.h"

using namespace velmora;
using namespace velmora::testing;
using namespace std::chrono_literals;

namespace {

TEST_F(HostelaProcess, RunsAsFirstInstanceAnswersMessagesRefusesASecondAndEndsInOrder) {
  auto first = Start();
  ASSERT_TRUE(WaitFor([&] { return WebCoreLog().find("OnMainFormEvent IN loomhost://app/") != std::string::npos; }));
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

  // A second start asks the first to come forward once and ends at once with -1.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(velmora::testing::RunProgram(prog_ + "Hostela", {}), 255);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(WaitFor([&] { return WebCoreLog().find("收到Restore") != std::string::npos; }, 10s));
  const std::string log = WebCoreLog();
  EXPECT_EQ(log.find("收到Restore"), log.rfind("收到Restore"));
  EXPECT_NE(Trace().find("Hostela Run ------ 23"), std::string::npos);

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

TEST_F(HostelaProcess, AWebCoreSubProcessMakesNoContextMutexOrSplash) {
  EXPECT_EQ(velmora::testing::RunProgram(prog_ + "Hostela", {"--type=renderer", "x-prefetch:1-y"}), 0);
  const std::string trace = Trace();
  EXPECT_NE(trace.find("Hostela Run ------ 26 "), std::string::npos);
  EXPECT_EQ(trace.find("Hostela Run ------ 5"), std::string::npos);
  EXPECT_FALSE(NamedMutex::Open("HostelaTest"));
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

    // The box stands, titled as the system titles it, and the shell waits for it.
    const std::string box = XDoTool({"search", "--sync", "--name", "^错误信息$"});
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

}  // namespace
