// The action registry, the dispatcher, the worker and the extension modules.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ActionDescription.h"
#include "ActionRegistry.h"
#include "AppMainCoreCls.h"
#include "BackgroundTasks.h"
#include "DynamicLibrary.h"
#include "ExtendModules.h"
#include "Loomhost.h"
#include "PageCall.h"
#include "WebCoreLogText.h"
#include "Paths.h"
#include "Sandbox.h"
#include "ShellEnd.h"
#include "StrOrderList.h"
#include "Sys.h"
#include "WindowMessages.h"

using namespace velmora;
using namespace velmora::shell;
using namespace loomhost;
using namespace std::chrono_literals;

namespace {

// The test's actions: namespace "tst".
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  bool entered = false;
};

class TTestActions : public TActionObject {
public:
  static inline std::atomic<int> inits{0};
  static inline std::atomic<int> workerRuns{0};
  static inline Gate gate;
  static inline std::mutex orderLock;
  static inline std::vector<std::string> order;

  bool InitEnvironment(TCallerContext*) {
    ++inits;
    return true;
  }
  std::string Work(TCallerContext* c) { return "work:" + Arg(c); }
  std::string Slow(TCallerContext* c) {
    if (std::this_thread::get_id() != mainThread) ++workerRuns;
    return "slow:" + Arg(c);
  }
  std::string Now(TCallerContext*) { return "now"; }
  std::string Block(TCallerContext*) {
    std::unique_lock lock(gate.m);
    gate.entered = true;
    gate.cv.notify_all();
    gate.cv.wait(lock, [] { return gate.open; });
    return "blocked";
  }
  std::string Record(TCallerContext* c) {
    std::lock_guard lock(orderLock);
    order.push_back(Arg(c));
    return "";
  }
  std::string Boom(TCallerContext*) { throw EShellError("boom"); }
  // Asks its page something (a sent message) while it runs.
  std::string Ask(TCallerContext* c) {
    busy = true;
    SendMessage(c->iCallerParam->WebID(), LM_ANSWERCALL, 99, reinterpret_cast<LPARAM>("asked"));
    return "asked";
  }
  // Works a while, then logs.
  std::string Busy(TCallerContext* c) {
    busy = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 3; ++i) Loomhost().Log("busy done %s", Arg(c));
    return "busy";
  }
  static inline std::atomic<bool> busy{false};

  static inline std::thread::id mainThread = std::this_thread::get_id();

  static const TCefActionClass& Class() {
    static const TCefActionClass info{
        "TTestActions",
        "tst",
        [] { return std::make_unique<TTestActions>(); },
        {
            {"InitEnvironment", "InitEnvironment", actALL, "1.0", CallInitMethod<TTestActions, &TTestActions::InitEnvironment>},
            {"Work", "Work", actSync, "1.0", CallActionMethod<TTestActions, &TTestActions::Work>},
            {"", "Slow", actASync, "1.0", CallActionMethod<TTestActions, &TTestActions::Slow>},
            {"Now", "Now", actALL, "1.0", CallActionMethod<TTestActions, &TTestActions::Now>},
            {"Block", "Block", actASync, "1.0", CallActionMethod<TTestActions, &TTestActions::Block>},
            {"Record", "Record", actASync, "1.0", CallActionMethod<TTestActions, &TTestActions::Record>},
            {"Boom", "Boom", actSync, "1.0", CallActionMethod<TTestActions, &TTestActions::Boom>},
            {"Ask", "Ask", actASync, "1.0", CallActionMethod<TTestActions, &TTestActions::Ask>},
            {"Busy", "Busy", actASync, "1.0", CallActionMethod<TTestActions, &TTestActions::Busy>},
            {"work2", "Work", actSync, "1.0", CallActionMethod<TTestActions, &TTestActions::Work>},
        }};
    return info;
  }

private:
  static std::string Arg(TCallerContext* c) {
    if (!c || c->iCallerParam->JsCallerParams()->ParamCount() == 0) return "";
    return c->iCallerParam->JsCallerParams()->ParamAsText(0);
  }
};

// A later class claiming the same namespace: the first one keeps it.
class TIntruder : public TActionObject {
public:
  std::string Work(TCallerContext*) { return "intruder"; }
  static const TCefActionClass& Class() {
    static const TCefActionClass info{"TIntruder", "tst", [] { return std::make_unique<TIntruder>(); },
                                      {{"Work", "Work", actSync, "1.0", CallActionMethod<TIntruder, &TIntruder::Work>}}};
    return info;
  }
};

class Dispatch : public velmora::testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    RegisterActionClasses({&TTestActions::Class(), &TIntruder::Class(), &TAppMainCoreCls::Class()});
    BuildActionRegistry();
  }
  void TearDown() override { ReleaseActionRegistry(); }

  TCurrentCallerType Page(const std::string& name, const std::vector<std::string>& args = {}, int callerNo = 0,
                          std::string* answer = nullptr) {
    return PageCall(view_, name, args, callerNo, answer);
  }

  View view_;
};

TEST_F(Dispatch, NamesAreSplitTrimmedAndComparedExactly) {
  struct Row {
    std::string name;
    TCurrentCallerType outcome;
    std::string answer;
  };
  const Row rows[] = {
      {"tst.Work", CLSync, "work:x"},
      {" tst . Work ", CLSync, "work:x"},
      {"tst.work2", CLSync, "work:x"},
      {"tst.", CLError, ""},
      {".Work", CLError, ""},
      {"tstWork", CLError, ""},
      {"Tst.Work", CLNotFound, ""},
      {"tst.work", CLNotFound, ""},
      {"tst.initenvironment", CLNotFound, ""},
      {"tst.Nothing", CLNotFound, ""},
      {"tst.Boom", CLError, ""},  // logged; no answer, and the shell goes on
      {"appCore.RunTest", CLSync, "RunTest OK参数：x,"},
  };
  for (const auto& row : rows) {
    std::string answer;
    EXPECT_EQ(Page(row.name, {"x"}, 0, &answer), row.outcome) << row.name;
    EXPECT_EQ(answer, row.answer) << row.name;
  }
  std::string answer;
  Page("appCore.RunTest", {}, 0, &answer);
  EXPECT_EQ(answer, "RunTest OK参数：");
  Page("appCore.RunTest", {"a", "b"}, 0, &answer);
  EXPECT_EQ(answer, "RunTest OK参数：a,b,");
}

TEST_F(Dispatch, InitEnvironmentRunsOnceBeforeTheFirstCall) {
  const int before = TTestActions::inits;
  EXPECT_EQ(Page("tst.InitEnvironment"), CLError);  // runs, but an initialisation has no answer
  EXPECT_EQ(TTestActions::inits, before + 1);
  Page("tst.Work");
  EXPECT_EQ(TTestActions::inits, before + 1);

  ReleaseActionRegistry();
  BuildActionRegistry();
  Page("tst.Work");  // a new instance: initialised once, before the method
  EXPECT_EQ(TTestActions::inits, before + 2);
}

TEST_F(Dispatch, AsynchronousMethodsRunAtOnceOrOnTheWorker) {
  std::string answer;
  const int worked = TTestActions::workerRuns;
  EXPECT_EQ(Page("tst.Slow", {"0"}, 0, &answer), CLSync);  // no callback: at once, on this thread
  EXPECT_EQ(answer, "slow:0");
  EXPECT_EQ(TTestActions::workerRuns, worked);

  EXPECT_EQ(Page("tst.Slow", {"7"}, 7), CLAsync);
  ASSERT_TRUE(view_.WaitForAnswers(1));
  EXPECT_EQ(view_.answers[0], (std::pair<int, std::string>{7, "slow:7"}));
  EXPECT_EQ(TTestActions::workerRuns, worked + 1);

  // An actALL method with a callback number is answered through 2029 within the same event.
  EXPECT_EQ(Page("tst.Now", {}, 8), CLSync);
  ASSERT_EQ(view_.answers.size(), 2u);
  EXPECT_EQ(view_.answers[1], (std::pair<int, std::string>{8, "now"}));
}

TEST_F(Dispatch, TasksQueuedWhileTheWorkerIsBusyRunNewestFirst) {
  TTestActions::order.clear();
  Page("tst.Block", {}, 1);
  {
    std::unique_lock lock(TTestActions::gate.m);
    ASSERT_TRUE(TTestActions::gate.cv.wait_for(lock, 10s, [] { return TTestActions::gate.entered; }));
  }
  Page("tst.Record", {"first"}, 2);
  Page("tst.Record", {"second"}, 3);
  {
    std::lock_guard lock(TTestActions::gate.m);
    TTestActions::gate.open = true;
  }
  TTestActions::gate.cv.notify_all();
  ASSERT_TRUE(view_.WaitForAnswers(3));
  EXPECT_EQ(TTestActions::order, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(view_.answers[0].first, 1);
}

TEST_F(Dispatch, NativeCodeCallsActionsByName) {
  TValueList values;
  values.Add("a").Add(2);
  EXPECT_EQ(CallActionByName("appCore.RunTest", values), "RunTest OK参数：a,2,");
  EXPECT_EQ(CallActionByName("tst.Slow", values), "slow:a");  // no page awaits it: at once
  EXPECT_EQ(CallActionByName("nobody.Nothing", values), "");
}

// By class and method, under the name the class's table gives it, dispatched as by name.
TEST_F(Dispatch, NativeCodeCallsActionsByTheirMethod) {
  EXPECT_EQ(ActionNameOf(TSys::Class(), CallActionMethod<TSys, &TSys::EncryptStr>), "sys.Enc");  // exported name
  EXPECT_EQ(ActionNameOf(TTestActions::Class(), CallActionMethod<TTestActions, &TTestActions::Slow>), "tst.Slow");
  EXPECT_EQ(ActionNameOf(TTestActions::Class(), CallInitMethod<TTestActions, &TTestActions::InitEnvironment>),
            "tst.InitEnvironment");
  EXPECT_EQ(ActionNameOf(TTestActions::Class(), CallActionMethod<TIntruder, &TIntruder::Work>), "");  // not its table's

  TValueList values;
  values.Add("b");
  EXPECT_EQ((CallActionOf<TTestActions, &TTestActions::Slow>(values)), "slow:b");
  EXPECT_EQ((CallActionOf<TAppMainCoreCls, &TAppMainCoreCls::RunTest>(values)), "RunTest OK参数：b,");
  // The namespace's first class answers, as it does a page.
  EXPECT_EQ((CallActionOf<TIntruder, &TIntruder::Work>(values)), "work:b");
  const int inits = TTestActions::inits;
  EXPECT_EQ((CallActionOf<TTestActions, &TTestActions::InitEnvironment>(values)), "");  // runs, answers nothing
  EXPECT_EQ(TTestActions::inits, inits + 1);
}

TEST_F(Dispatch, ALibraryNamedAfterTheNamespaceTakesTheCall) {
  // The program folder is the test binary's; a library there turns "routed.…" into library calls.
  const std::string routed = ProgramDir() + "routed.so";
  std::filesystem::copy_file(velmora::testing::BinDir() + "DemoExt.so", routed,
                             std::filesystem::copy_options::overwrite_existing);
  std::string answer;
  EXPECT_EQ(Page("routed.Echo", {"p", "q"}, 0, &answer), CLSync);
  EXPECT_EQ(answer, "DemoExt:p,q");
  EXPECT_EQ(Page("routed.NoSuchExport", {}, 0, &answer), CLSync);
  EXPECT_EQ(answer, "");
  std::filesystem::remove(routed);

  // Namespaces that are not plain names never select a library, wherever one lies.
  std::filesystem::copy_file(velmora::testing::BinDir() + "DemoExt.so", dir_ + "evil.so");
  const std::string relative = std::filesystem::relative(dir_ + "evil", ProgramDir()).string();
  for (const std::string& hostile :
       std::vector<std::string>{relative, dir_ + "evil", "C:" + dir_ + "evil", "../evil", "a b", "x\\y"}) {
    EXPECT_FALSE(IsPlainLibraryName(hostile)) << hostile;
    EXPECT_NE(Page(hostile + ".Echo", {"p"}, 0, &answer), CLSync) << hostile;
    EXPECT_EQ(answer, "") << hostile;
  }
  for (const char* plain : {"sys", "app_2", "my-ext"}) EXPECT_TRUE(IsPlainLibraryName(plain));
}

// A library named like a registered namespace takes that namespace's calls, in the program folder
// or as a manifest module: the built-in methods are out of reach while it is there.
TEST_F(Dispatch, ALibraryShadowsTheRegisteredNamespaceOfItsName) {
  std::string answer;
  ASSERT_EQ(Page("tst.Work", {"w"}, 0, &answer), CLSync);
  ASSERT_EQ(answer, "work:w");
  const std::string shadow = ProgramDir() + "tst.so";
  std::filesystem::copy_file(velmora::testing::BinDir() + "DemoExt.so", shadow,
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(Page("tst.Echo", {"e"}, 0, &answer), CLSync);
  EXPECT_EQ(answer, "DemoExt:e");
  EXPECT_EQ(Page("tst.Work", {"w"}, 0, &answer), CLSync);
  EXPECT_EQ(answer, "");  // DemoExt has no Work
  std::filesystem::remove(shadow);

  LoadExtendModules(R"({"extendModule":{"Modules":{"tst":"DemoExt."}}})");
  EXPECT_EQ(Page("tst.Echo", {"m"}, 0, &answer), CLSync);
  EXPECT_EQ(answer, "DemoExt:m");
  LoadExtendModules("{}");
  EXPECT_EQ(Page("tst.Work", {"w"}, 0, &answer), CLSync);
  EXPECT_EQ(answer, "work:w");
}

TEST_F(Dispatch, TheDescriptionCoversEveryMethodAndWhatModulesSayOfTheirs) {
  const auto description = nlohmann::json::parse(DescribeActions(
      R"({"extendModule":{"Modules":{"demo":"DemoExt.InitModule","mute":"fake_loomhost.","../x":"DemoExt."}}})",
      {{"register", "Told", {{"what", "text"}}, "told"}}));
  std::map<std::string, nlohmann::json> actions;
  for (const auto& a : description["actions"]) actions[a["namespace"].get<std::string>() + "." + a["name"].get<std::string>()] = a;
  // Every exported name of the namespace's first class, once; the intruder's never.
  for (const char* name : {"tst.InitEnvironment", "tst.Work", "tst.Slow", "tst.Now", "tst.Block", "tst.Record",
                           "tst.Boom", "tst.Ask", "tst.Busy", "tst.work2", "appCore.DllFun", "appCore.RunTest"})
    EXPECT_EQ(actions.count(name), 1u) << name;
  EXPECT_EQ(actions.size(), 14u);  // and DemoExt's two under "demo"
  EXPECT_EQ(actions["tst.Slow"]["kind"], "async");
  EXPECT_EQ(actions["tst.Work"]["kind"], "sync");
  EXPECT_EQ(actions["tst.Now"]["kind"], "both");
  EXPECT_EQ(actions["appCore.RunTest"]["parameters"], nlohmann::json::parse(R"([{"name":"values","type":"any","rest":true}])"));
  EXPECT_EQ(actions["appCore.RunTest"]["version"], "1.0");
  EXPECT_EQ(actions["demo.OpenPanel"]["parameters"], nlohmann::json::parse(R"([{"name":"page","type":"text"}])"));
  EXPECT_EQ(actions["demo.Echo"]["module"], true);
  EXPECT_EQ(actions["demo.Echo"]["kind"], "async");  // as the library route runs
  // A module without a description is listed as such; a name that is no plain name is no module.
  EXPECT_EQ(description["modules"], nlohmann::json::parse(R"([
      {"namespace":"demo","library":"DemoExt.so","described":true},
      {"namespace":"mute","library":"fake_loomhost.so","described":false}])"));
  EXPECT_EQ(description["pageNames"], nlohmann::json::parse(
      R"([{"kind":"register","name":"Told","parameters":[{"name":"what","type":"text"}],"description":"told"}])"));
  EXPECT_EQ(ModuleLibraryPath("demo"), "");  // described, never loaded as a module
}

// A module's entry that breaks the description's types (a version as a number) is reported for
// that module; its other entries and every other module are still described.
TEST_F(Dispatch, AMalformedModuleDescriptionIsReportedAndTheRestDescribed) {
  const auto description = nlohmann::json::parse(DescribeActions(
      R"({"extendModule":{"Modules":{"odd":"malformed_module.Init","demo":"DemoExt.InitModule"}}})", {}));
  std::map<std::string, nlohmann::json> actions;
  for (const auto& a : description["actions"]) actions[a["namespace"].get<std::string>() + "." + a["name"].get<std::string>()] = a;
  EXPECT_EQ(actions.count("odd.Numbered"), 0u);
  EXPECT_EQ(actions.count("odd.Listless"), 0u);
  EXPECT_EQ(actions["odd.Fine"]["answer"], nlohmann::json::parse(R"({"type":"text","description":""})"));
  EXPECT_EQ(actions.count("demo.Echo"), 1u);
  EXPECT_EQ(actions.count("appCore.DllFun"), 1u);
  EXPECT_EQ(description["modules"], nlohmann::json::parse(R"([
      {"namespace":"demo","library":"DemoExt.so","described":true},
      {"namespace":"odd","library":"malformed_module.so","described":true,"malformed":[
        "\"Numbered\": \"version\" is no text",
        "\"Listless\": \"parameters\" is no list",
        "an entry has no \"name\" text"]}])"));
}

TEST_F(Dispatch, ManifestModulesAreLoadedAndReachableByName) {
  LoadExtendModules(R"({"extendModule":{"Modules":{
      "demo":"DemoExt.InitModule",
      "more":"DemoExt.Init.More",
      "plain":"DemoExt",
      "lost":"NoSuchModule.Init"}}})");
  const std::string demo = ProgramDir() + "DemoExt.so";
  EXPECT_EQ(ModuleLibraryPath("demo"), demo);
  EXPECT_EQ(ModuleLibraryPath("more"), demo);  // split at the first dot: its function is "Init.More"
  EXPECT_EQ(ModuleLibraryPath("plain"), "");   // no function part: skipped
  EXPECT_EQ(ModuleLibraryPath("lost"), "");
  const std::string log = TodaysWebCoreLog();
  EXPECT_NE(log.find("模块[" + demo + "(Init.More)]返回False"), std::string::npos);
  EXPECT_NE(log.find("加载模块异常-错误：模块[" + ProgramDir() + "NoSuchModule.so]未找到!"), std::string::npos);

  // The module's name is a library route of its own.
  std::string answer;
  EXPECT_EQ(Page("demo.Echo", {"m"}, 0, &answer), CLSync);
  EXPECT_EQ(answer, "DemoExt:m");
  EXPECT_NE(Loomhost().OnMainBrowserEvent(), nullptr);  // InitModule set its hook
}

// The end while the worker runs a task. The cases that could deadlock run in a process of their
// own under an alarm, so a deadlock fails the case instead of hanging the suite.
class DispatchEnd : public Dispatch {
protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Dispatch::SetUp();
    TTestActions::busy = false;
    std::lock_guard lock(TTestActions::gate.m);
    TTestActions::gate.open = TTestActions::gate.entered = false;
  }
  static bool WaitUntil(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + 10s; !done();) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  static bool WaitForGate() {
    std::unique_lock lock(TTestActions::gate.m);
    return TTestActions::gate.cv.wait_for(lock, 10s, [] { return TTestActions::gate.entered; });
  }
  static void OpenGate() {
    {
      std::lock_guard lock(TTestActions::gate.m);
      TTestActions::gate.open = true;
    }
    TTestActions::gate.cv.notify_all();
  }
};

TEST_F(DispatchEnd, TheEndServesWhatTheTaskSendsAndDropsItsAnswer) {
  const auto child = [&] {
    alarm(20);
    Page("tst.Ask", {}, 1);
    if (!WaitUntil([] { return TTestActions::busy.load(); })) std::_Exit(2);
    // The task waits for this thread, which waits for the task.
    const bool released = ReleaseActionRegistry();
    const bool asked = view_.answers == std::vector<std::pair<int, std::string>>{{99, "asked"}};
    std::_Exit(released && asked ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
  EXPECT_GT(CountInWebCoreLog("程序正在结束，异步应答已丢弃:Ask[Ask]"), 0);
}

TEST_F(DispatchEnd, TheEndWaitsForATaskOnlyABoundedTime) {
  Page("tst.Block", {}, 1);
  ASSERT_TRUE(WaitForGate());
  const int stuckBefore = CountInWebCoreLog("异步任务未能按时结束，仍在执行:Block");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReleaseActionRegistry(300));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(CountInWebCoreLog("异步任务未能按时结束，仍在执行:Block"), stuckBefore + 1);
  EXPECT_EQ(RunningActionTasks(), std::vector<std::string>{"Block"});
  // The registry stays for the task, which still ends in order: no answer, the thread gone.
  EXPECT_EQ(Page("tst.Now", {}, 0), CLSync);
  const int gone = CountInWebCoreLog("异步任务线程已退出！");
  OpenGate();
  EXPECT_TRUE(WaitUntil([&] { return CountInWebCoreLog("异步任务线程已退出！") > gone; }));
  EXPECT_TRUE(RunningActionTasks().empty());
  EXPECT_TRUE(view_.answers.empty());
  // The next end collects the worker left behind: its thread joined, none outlives the process.
  EXPECT_TRUE(ReleaseActionRegistry());
}

// Under the address sanitizer this failed with a use after free: the web core's log went with the
// process's static objects while the worker still wrote to it.
TEST_F(DispatchEnd, AProcessThatExitsWithTheWorkerBusyStopsItFirst) {
  const auto child = [&] {
    alarm(20);
    Page("tst.Busy", {"x"}, 1);
    if (!WaitUntil([] { return TTestActions::busy.load(); })) std::_Exit(2);
    std::exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
  const std::string log = TodaysWebCoreLog();
  const auto done = log.rfind("busy done x");
  ASSERT_NE(done, std::string::npos);
  EXPECT_NE(log.find("程序正在结束，异步应答已丢弃:Busy[Busy]", done), std::string::npos);
  EXPECT_NE(log.find("异步任务线程已退出！", done), std::string::npos);
}

TEST_F(DispatchEnd, TheLastGuardNamesWhatStillRunsAndEndsTheProcess) {
  const auto child = [&] {
    Page("tst.Block", {}, 1);
    if (!WaitForGate()) std::_Exit(2);
    ArmLastGuard(7, 200);
    ArmLastGuard(8, 100);  // armed once
    std::this_thread::sleep_for(10s);
    std::_Exit(1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(7), "");
  EXPECT_GT(CountInWebCoreLog("程序未能在200毫秒内结束，强制退出；仍在运行:Block"), 0);
}

// The last guard's log line blocks for good (the day's log a FIFO nobody reads, its lock held by
// the writer): the process ends all the same. The day is that of a time zone no other process of
// the suite lives in, so that only this child meets the FIFO.
TEST_F(DispatchEnd, TheLastGuardEndsTheProcessWhileItsLogBlocks) {
  const std::time_t now = std::time(nullptr);
  const auto dayIn = [](const std::tm& t) {
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &t);
    return std::string(day);
  };
  std::tm local{}, utc{};
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  // Yesterday of the world, so that a FIFO a run cut short left behind never meets a later day of
  // this machine; tomorrow only where this machine's day is still that yesterday.
  std::string zone, day;
  for (const auto& [name, offset] : {std::pair{"<-24>24", -24 * 3600}, std::pair{"<+24>-24", 24 * 3600}}) {
    const std::time_t there = now + offset;
    std::tm t{};
    gmtime_r(&there, &t);
    if (day.empty() && dayIn(t) != dayIn(local) && dayIn(t) != dayIn(utc)) zone = name, day = dayIn(t);
  }
  ASSERT_FALSE(day.empty());
  Loomhost().Export("WriteLog");
  const std::string fifo = ExtractFilePath(Loomhost().LibraryPath()) + "Log/Loomhost_" + day + ".log";
  ForceDirectories(ExtractFilePath(fifo));
  ASSERT_TRUE(mkfifo(fifo.c_str(), 0600) == 0 || errno == EEXIST);
  const auto child = [&] {
    alarm(20);
    setenv("TZ", zone.c_str(), 1);
    tzset();
    ArmLastGuard(7, 100);
    std::this_thread::sleep_for(10s);
    std::_Exit(1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(7), "");
  unlink(fifo.c_str());
}

TEST(BackgroundTasks, TheEndWaitsForThemABoundedTimeAndNamesThoseLeft) {
  std::atomic<bool> release{false};
  RunInBackground("slow", [&release] {
    while (!release) std::this_thread::sleep_for(1ms);
  });
  RunInBackground("throws", [] { throw 1; });
  EXPECT_EQ(WaitForBackgroundTasks(200), std::vector<std::string>{"slow"});
  release = true;
  EXPECT_TRUE(WaitForBackgroundTasks(10000).empty());
  EXPECT_TRUE(RunningBackgroundTasks().empty());
}

TEST(StrOrderList, KeepsKeysSortedAndLinked) {
  TStrOrderList list;
  for (const char* key : {"m", "c", "x", "a", "p", "d", "z", "b"}) EXPECT_TRUE(list.Insert(key, {key, nullptr, ""}));
  EXPECT_FALSE(list.Insert("p", {}));
  std::string keys;
  for (auto* node = list.Items(0); node; node = node->Right) keys += node->Key;
  EXPECT_EQ(keys, "abcdmpxz");
  EXPECT_EQ(list.Items(7)->Left->Key, "x");
  EXPECT_EQ(list.FindPos("m"), 4);
  EXPECT_EQ(list.FindPos("n"), -1);
  TStrOrderList::Node* node = nullptr;
  EXPECT_FALSE(list.Search("n", &node));
  EXPECT_EQ(node->Key, "m");  // where it would follow
  EXPECT_TRUE(list.Delete("m"));
  EXPECT_EQ(list.Items(3)->Right->Key, "p");
  EXPECT_EQ(list.ClearWithFreeData(), 7);
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
