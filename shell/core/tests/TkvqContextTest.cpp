// The program context without a running web core: its command line and names, and what it does
// with the main form's page events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <unistd.h>

#include "ActionRegistry.h"
#include "ContextActions.h"
#include "EpochMillis.h"
#include "HostelaRun.h"
#include "Loomhost.h"
#include "NamedMutex.h"
#include "Paths.h"
#include "Registry.h"
#include "Sandbox.h"
#include "ShellUnits.h"
#include "Sha1Hex.h"
#include "TkvqContext.h"
#include "WindowMessages.h"

using namespace velmora;
using namespace velmora::shell;
using namespace loomhost;

namespace {

// Stand-ins for the actions the context calls itself.
class TFakeContextActions final : public IContextActions {
public:
  // Counts calls to InitMessageCenter; the message 1125 test reads it before and after.
  std::atomic<int> messageCenterInits{0};
  // Each hand-over text UpdateLoginUser received, in order.
  std::vector<std::string> handOvers;
  std::string AppCenterID() override { return "A1"; }
  std::string Enc(const std::string& text) override { return "E(" + text + ")"; }
  std::string UpdateLoginUser(const std::string& handOver) override {
    handOvers.push_back(handOver);
    // Answers "true" only when the text holds the quoted key taken, which decides done or refused
    // in the hand-over test.
    return handOver.find("\"taken\"") != std::string::npos ? "true" : "false";
  }
  void InitMessageCenter() override { ++messageCenterInits; }
};
// One instance for the whole suite, installed by SetUpTestSuite; tests read its counters against
// their value at the start.
TFakeContextActions g_contextActions;

// An action a page calls.
class TFakeActions : public TActionObject {
public:
  // Static, so the count is shared by every object the factory below makes.
  static inline int echoes = 0;
  std::string Echo(TCallerContext*) {
    ++echoes;
    return "echo";
  }
  static const TCefActionClass& App() {
    // Registers TFakeApp under the name "app" with one synchronous method, so a page's "app.Echo"
    // reaches Echo.
    static const TCefActionClass info{"TFakeApp", "app", [] { return std::make_unique<TFakeActions>(); },
                                      {{"Echo", "Echo", actSync, "1.0", CallActionMethod<TFakeActions, &TFakeActions::Echo>}}};
    return info;
  }
};

// A window's state as the window system asks it.
class RecordedState final : public IWindowState {
public:
  // With a file, each recorded call is also appended there.
  explicit RecordedState(std::string file = "") : file_(std::move(file)) {}
  std::string calls;
  // Never minimized, so a caller that asks goes straight to the front, as the recorded
  // "minimized?;front;" shows.
  bool IsMinimized() override { return Note("minimized?"), false; }
  void Minimize() override { Note("minimize"); }
  void Restore() override { Note("restore"); }
  void BringToFront() override { Note("front"); }
  bool IsForeground() override { return false; }
  void SetFocus() override { Note("focus"); }

private:
  // Added to `file_` as well, for a process that ends before it can tell.
  void Note(const std::string& call) {
    calls += call + ";";
    // The file is read and rewritten whole on each note, so every call is on disk before the next
    // one happens.
    if (!file_.empty()) WriteFileBytes(file_, (FileExists(file_) ? ReadFileBytes(file_) : "") + call + ";");
  }
  std::string file_;
};

// A UI that does nothing but count the timers it is asked to start.
class NoUi : public IShellUi {
public:
  int timers = 0;
  void ApplicationCreated() override {}
  void ShowSplash() override {}
  bool SplashExists() override { return false; }
  void CloseSplash() override {}
  // The delay and callback are dropped; only the count is kept.
  void StartTimer(int, std::function<void()>) override { ++timers; }
  void ProcessMessages() override {}
  void ShowMessage(const std::string&) override {}
  void AttachMainForm(HWND) override {}
};

// Serves the thread's window messages, as the program's forms do.
class ServingUi final : public NoUi {
public:
  // Serves pending window messages, so a message sent from another thread is answered while the
  // main thread waits.
  void ProcessMessages() override { velmora::ProcessMessages(); }
};

class CountingDevice final : public IDeviceInterface {
public:
  int events = 0;
  // Counts the calls, expected once when the device mode is on.
  void GetWBXInsertUpdateEvent() override { ++events; }
};

class Context : public velmora::testing::SandboxTest {
protected:
  // Runs once for the suite: the action classes are registered and the registry built before any
  // context exists, and the fake context actions are installed.
  static void SetUpTestSuite() {
    RegisterActionClasses({&TFakeActions::App()});
    BuildActionRegistry();
    SetContextActions(&g_contextActions);
  }
  void SetUp() override {
    SandboxTest::SetUp();
    // Each test gets a manifest whose AppID, FromManifest, is the fallback name, and an empty
    // Config folder.
    WriteFileBytes(dir_ + "MainFest.cfg", R"({"AppID":"FromManifest"})");
    ForceDirectories(dir_ + "Config");
  }
  // A file both this process and a death test's child (a fresh run of this binary, with a
  // sandbox of its own) know: the parent's, handed down in the environment.
  std::string SharedFile(const std::string& name) {
    // The last argument 0 keeps an inherited value, so a child finds its parent's folder while a
    // parent sets its own.
    setenv("VELMORA_TEST_SHARED_DIR", dir_.c_str(), 0);
    return std::string(getenv("VELMORA_TEST_SHARED_DIR")) + name;
  }
  // Cleared after each test so the next test's parent uses its own sandbox folder.
  void TearDown() override { unsetenv("VELMORA_TEST_SHARED_DIR"); }
  // A page event on the main form; the answer handed back, if any.
  std::string Event(TTkvqContext& context, int type, const char* name, IAppContext* page = nullptr) {
    // Without a page, one is taken from Loomhost and released after the answer is read; a page
    // handed in stays the caller's to release.
    IAppContext* own = page ? nullptr : Loomhost().GetAppContext();
    IAppContext* c = page ? page : own;
    TTkvqContext::OnMainFormEvent(nullptr, &context, type, name, c);
    // The answer is whatever the handler put into the page's return value.
    std::string answer = c->JsCallerParams()->RetValue();
    if (own) own->Release();
    return answer;
  }
};

TEST_F(Context, CommandLineSetsTheDeviceModeOrTheHelpPage) {
  const struct {
    std::vector<std::string> args;
    bool zqb, help;
  } cases[] = {
      {{}, false, false},
      {{"-x", "xxRUNMODE=ZQByy"}, true, false},
      {{"runmode=zqb needopenhelp"}, true, false},  // both in one: only the device mode
      {{"NeedOpenHelp"}, false, true},
      {{"runmode=zq"}, false, false},
  };
  for (const auto& c : cases) {
    // A fresh context per case, so flags don't carry over.
    TTkvqContext context(dir_);
    CountingDevice device;
    ASSERT_TRUE(context.InitProgram(c.args, device));
    EXPECT_EQ(context.bIsRunInZQB, c.zqb) << c.args.size();
    EXPECT_EQ(context.bIsNeedOpenHelp, c.help) << c.args.size();
    EXPECT_EQ(device.events, c.zqb ? 1 : 0);
  }
}

TEST_F(Context, NamesComeFromTheConfigurationAndStayNames) {
  const struct {
    const char* enviParams;
    const char* appId;
  } cases[] = {
      {R"({"enviparams":{"APPID":"  SH_TKVQ_BWPR "}})", "SH_TKVQ_BWPR"},  // any case, trimmed
      {R"({"EnviParams":{"AppID":"   "}})", "FromManifest"},              // blanks are empty
      {R"({"EnviParams":{"AppID":"..\\..\\evil"}})", "VLLoomhost"},       // no separators
      {R"({"EnviParams":{"AppID":"a\nb"}})", "VLLoomhost"},
      {"not json", "FromManifest"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir_ + "Config/EnviParams.cfg", c.enviParams);
    TTkvqContext context(dir_);
    CountingDevice device;
    ASSERT_TRUE(context.InitProgram({}, device));
    EXPECT_EQ(context.AppID, c.appId) << c.enviParams;
    // The AppID also names a mutex the context holds, which opening it by that name shows.
    EXPECT_TRUE(NamedMutex::Open(c.appId)) << c.enviParams;
  }
  WriteFileBytes(dir_ + "Config/EnviParams.cfg", R"({"EnviParams":{"CheckSecurity":"true"}})");
  TTkvqContext context(dir_);
  CountingDevice device;
  context.InitProgram({}, device);
  EXPECT_FALSE(context.CheckSecurity);  // only "1" turns it on
}

TEST_F(Context, OfStartsAtTheSameMomentOnlyOneIsTheFirst) {
  for (int round = 0; round < 100; ++round) {
    const std::string appId = "Race" + std::to_string(round);
    WriteFileBytes(dir_ + "Config/EnviParams.cfg", R"({"EnviParams":{"AppID":")" + appId + R"("}})");
    // The contexts stay for the process: their hooks of the application window are chained in
    // no known order, so none can be taken out.
    static auto* kept = new std::vector<TTkvqContext*>;
    std::vector<TTkvqContext*> contexts;
    // Eight contexts per round, with the round's own AppID so mutexes left from earlier rounds
    // don't interfere.
    for (int i = 0; i < 8; ++i) contexts.push_back(kept->emplace_back(new TTkvqContext(dir_)));
    std::atomic<int> ready{0}, firsts{0};
    std::vector<std::thread> starts;
    for (TTkvqContext* context : contexts)
      starts.emplace_back([&ready, &firsts, context] {
        CountingDevice device;
        // Each thread counts itself ready and spins until all eight are, so the InitProgram calls
        // start together.
        for (++ready; ready < 8;) std::this_thread::yield();
        // InitProgram answers true only for the instance that became the first.
        if (context->InitProgram({}, device)) ++firsts;
      });
    for (auto& start : starts) start.join();
    EXPECT_EQ(firsts, 1) << appId;
    // The mutexes are closed before the next round; the contexts themselves are kept.
    for (TTkvqContext* context : contexts) context->CloseMutex();
  }
}

TEST_F(Context, ProductRecordWithoutAProductCodeGoesToNull) {
  TTkvqContext context(dir_);
  context.CheckSoftReg();
  auto record = RegistryKey::Open(RegRoot::CurrentUser, "\\SOFTWARE\\VelMora\\NULL");
  ASSERT_TRUE(record);
  // InstalledPath is the folder the context was made with.
  EXPECT_EQ(record->ReadString("InstalledPath"), dir_);
  EXPECT_EQ(record->ReadString("PID"), "NULL");
}

TEST_F(Context, SplashWaitsForThePageUnlessAWaitIsSet) {
  // "0", letters and a number followed by letters start no timer, leaving the splash to wait for
  // the page; "1001" starts one.
  for (const auto& [value, timers] : std::vector<std::pair<std::string, int>>{{"0", 0}, {"abc", 0}, {"12abc", 0}, {"1001", 1}}) {
    TTkvqContext context(dir_);
    NoUi ui;
    context.SetUi(&ui);
    Loomhost().SetControlParams("DyncConfig", "DyncParams", "splashWait", value.c_str());
    context.SetCheckFlashTime();
    EXPECT_EQ(ui.timers, timers) << value;
  }
  // Reset, since Loomhost's control parameters outlive the test.
  Loomhost().SetControlParams("DyncConfig", "DyncParams", "splashWait", "");
}

TEST_F(Context, PopUpsKeepTheirAddressOrAreWrapped) {
  TTkvqContext context(dir_);
  // Without popFormUrl the pop-up keeps its address. With one, the address is passed through Enc
  // as the url query of that page, and the head bar is hidden.
  for (const std::string pop : {"", "loomhost://app/pop.html"}) {
    context.popFormUrl = pop;
    IAppContext* page = Loomhost().GetAppContext();
    page->ControlParams()->SetValue("URL", "http://a.example/x?y=1");
    Event(context, EVENT_POPUP, "http://a.example/x?y=1", page);
    IControlParamsInf* p = page->ControlParams();
    // Both forms get the same fixed size of 900 by 600.
    EXPECT_STREQ(p->GetValue("Width"), "900");
    EXPECT_STREQ(p->GetValue("Height"), "600");
    // The pop-up's address is kept as the current URL either way.
    EXPECT_EQ(context.FcurUrl, "http://a.example/x?y=1");
    if (pop.empty()) {
      EXPECT_STREQ(p->GetValue("URL"), "http://a.example/x?y=1");
      EXPECT_FALSE(p->GetBool("HideHeadBar", false));
    } else {
      EXPECT_EQ(std::string(p->GetValue("URL")), pop + "?url=E(http://a.example/x?y=1)");
      EXPECT_TRUE(p->GetBool("HideHeadBar", false));
    }
    page->Release();
  }
}

TEST_F(Context, QueriesNotificationsAndActionCalls) {
  TTkvqContext context(dir_);
  // A query for any name other than appKey leaves the answer empty.
  EXPECT_EQ(Event(context, EVENT_QUERY, "other"), "");
  std::string first, second;
  std::int64_t before = 0;
  do {  // two answers within one millisecond
    before = EpochMillis();
    first = Event(context, EVENT_QUERY, "appKey");
    second = Event(context, EVENT_QUERY, "appKey");
  } while (EpochMillis() != before);
  EXPECT_EQ(first, second);
  const std::string t = std::to_string(before);
  // The answer holds the time, the SHA-1 of AppCenterID "A1" followed by that time, and
  // AppCenterID again as the product code.
  EXPECT_EQ(first, "{\"timeStamp\": \"" + t + "\", \"appKey\":\"" + Sha1Hex("A1" + t) + "\", \"ProductCode\":\"A1\"}");

  const int echoes = TFakeActions::echoes;
  EXPECT_EQ(Event(context, EVENT_NOTIFY, "app.Echo"), "echo");  // a dotted name is an action call
  EXPECT_EQ(TFakeActions::echoes, echoes + 1);
  // An undotted notification name such as getMsg answers nothing.
  EXPECT_EQ(Event(context, EVENT_NOTIFY, "getMsg"), "");

  // LoadTime is set by the first ready page; a later ready event, 5 ms on, must leave it
  // unchanged.
  Event(context, EVENT_READY, "loomhost://app/index.html");
  const std::int64_t loadTime = context.LoadTime;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Event(context, EVENT_READY, "loomhost://app/other.html");
  EXPECT_EQ(context.LoadTime, loadTime);
}

TEST_F(Context, Message1125InitialisesTheMessageCentreAgain) {
  TTkvqContext context(dir_);
  const int before = g_contextActions.messageCenterInits;
  // SendMessage runs the handler before it returns, so the count can be read at once.
  SendMessage(context.Handle(), 1125, 0, 0);
  SendMessage(context.Handle(), 1125, 0, 0);
  EXPECT_EQ(g_contextActions.messageCenterInits, before + 2);
}

// A well-formed hand-over goes to the account actions as it came; their answer decides the code.
TEST_F(Context, LogInHandOverIsTakenOrRefusedByTheAccountActions) {
  TTkvqContext context(dir_);
  const struct {
    std::string text;
    LRESULT code;
    bool handedOver;
  } cases[] = {
      {R"({"token":"t","loginInfo":{"accountId":"a","taken":1}})", HANDOVER_DONE, true},
      {R"({"token":"t","loginInfo":{"accountId":"a"}})", HANDOVER_REFUSED, true},
      {R"({"token":"t","loginInfo":{}})", HANDOVER_NO_ACCOUNT, false},
  };
  for (const auto& c : cases) {
    g_contextActions.handOvers.clear();
    std::string text = c.text;
    // WM_COPYDATA carries the text without a terminator, its length in the size field; kind 0
    // marks a hand-over.
    const COPYDATASTRUCT data{0, static_cast<std::uint32_t>(text.size()), text.data()};
    EXPECT_EQ(SendMessage(context.Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), c.code) << c.text;
    // The text reaches UpdateLoginUser byte for byte as sent.
    EXPECT_EQ(g_contextActions.handOvers, c.handedOver ? std::vector<std::string>{c.text} : std::vector<std::string>{});
  }
}

TEST_F(Context, ShellMessageFourShowsTheHelpPageAndBringsTheShellForward) {
  TTkvqContext context(dir_);
  CountingDevice device;
  ASSERT_TRUE(context.InitProgram({}, device));
  auto app = std::make_shared<RecordedState>();
  auto form = std::make_shared<RecordedState>();
  // Recorded states stand in for the windows' real ones, so the calls made on them can be checked.
  SetWindowState(ApplicationWindow(), app);
  const HWND mainForm = CreateWindow("TfrmWebCore", "", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  SetWindowState(mainForm, form);
  std::string script;
  // The page answers LM_RUNSCRIPT by keeping the script text passed in wParam.
  const HWND page = CreateWindow("TLoomhostView", "", [&script](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg != LM_RUNSCRIPT) return 0;
    script = reinterpret_cast<const char*>(w);
    return LM_DONE;
  });
  context.MainFormHD = mainForm;
  context.FMainCallerID = page;
  // The shell message is the window message registered under the AppID, the same in every instance
  // of the program.
  const UINT shellMessage = RegisterWindowMessage(context.AppID);

  // Help makes the page run isNeedHelp(), restores the application and brings the main form
  // forward; the message itself is answered with 0.
  EXPECT_EQ(SendMessage(ApplicationWindow(), shellMessage, SM_SHOWHELP, 0), 0);
  EXPECT_EQ(script, "isNeedHelp();");
  EXPECT_NE(app->calls.find("restore"), std::string::npos);
  EXPECT_NE(form->calls.find("front"), std::string::npos);

  // While the hand-over waits, the message is answered with 0 and nothing else happens.
  script.clear();
  app->calls.clear();
  context.SetHandOverWait(true);
  EXPECT_EQ(SendMessage(ApplicationWindow(), shellMessage, SM_SHOWHELP, 0), 0);
  EXPECT_EQ(script, "");
  EXPECT_EQ(app->calls, "");
  // The application window's recorded state is removed so later tests see none.
  SetWindowState(ApplicationWindow(), nullptr);
  DestroyWindow(page);
  DestroyWindow(mainForm);
}

// The answer of the instance that came forward: that window comes to the front and this one ends.
// A second start with a desktop activation token first hands it to the application window of the
// process that answered (here both sides are this process, whose face records the token).
TEST_F(Context, ShellMessageOneBringsTheAnsweringInstanceForwardAndEnds) {
  // The threadsafe style runs the child as a fresh run of this binary, which SharedFile relies on.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const std::string token : {"", "weston-1a2b_C3"}) {
    SCOPED_TRACE(token);
    const std::string record = SharedFile("other.calls" + token);
    const auto child = [&] {
      // The alarm ends a hung child.
      alarm(20);
      TTkvqContext context(dir_);
      CountingDevice device;
      // Exit code 2 marks a child that could not become the first instance.
      if (!context.InitProgram({}, device)) std::_Exit(2);
      struct TokenUi final : NoUi {
        std::string file;
        // Records the token handed over when the main form is activated.
        void ActivateMainForm(const std::string& taken) override { WriteFileBytes(file, "activate " + taken + ";"); }
      } ui;
      ui.file = record;
      context.SetUi(&ui);
      context.ActivationToken = token;
      const HWND other = CreateWindow("TfrmWebCore", "", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
      SetWindowState(other, std::make_shared<RecordedState>(record));
      // SM_RESTORED names the answering window in lParam. The handler brings that window forward
      // and ends the process with -1, which the parent sees as 255.
      SendMessage(ApplicationWindow(), RegisterWindowMessage(context.AppID), SM_RESTORED, static_cast<LPARAM>(other));
      std::_Exit(1);  // not reached
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(255), "");
    // The token is handed over before the window is asked and brought forward; with no token
    // nothing is activated.
    EXPECT_EQ(ReadFileBytes(record), (token.empty() ? "" : "activate " + token + ";") + "minimized?;front;");
    // The child's ending releases the FromManifest mutex.
    EXPECT_FALSE(NamedMutex::Open("FromManifest"));
  }
}

TEST(ActivationToken, OnlyPrintableTokensOfTheirOwnKindAreRead) {
  const auto read = [](std::uintptr_t kind, const std::string& bytes, std::string* token) {
    // Wraps the bytes and a kind in a COPYDATASTRUCT as a sender would.
    const COPYDATASTRUCT data{kind, static_cast<std::uint32_t>(bytes.size()), bytes.data()};
    return ReadActivationToken(&data, token);
  };
  std::string token;
  EXPECT_TRUE(read(CD_ACTIVATIONTOKEN, "kwin-42", &token));
  EXPECT_EQ(token, "kwin-42");
  // A token of exactly kMaxActivationToken characters is still read.
  EXPECT_TRUE(read(CD_ACTIVATIONTOKEN, std::string(kMaxActivationToken, 'x'), &token));
  const struct {
    std::uintptr_t kind;
    std::string bytes;
  } refused[] = {
      {0, "kwin-42"},  // a log-in hand-over or anything else
      {CD_ACTIVATIONTOKEN, ""},
      {CD_ACTIVATIONTOKEN, std::string(kMaxActivationToken + 1, 'x')},
      {CD_ACTIVATIONTOKEN, "two words"},
      {CD_ACTIVATIONTOKEN, std::string("nul\0inside", 11)},
      {CD_ACTIVATIONTOKEN, "line\n"},
      {CD_ACTIVATIONTOKEN, "令牌"},
  };
  // Each refused input answers false: the wrong kind, empty, one over the limit, a space, an
  // embedded NUL, a line break, or non-ASCII letters.
  for (const auto& r : refused) EXPECT_FALSE(read(r.kind, r.bytes, &token)) << r.bytes;
  // A null message is refused too.
  EXPECT_FALSE(ReadActivationToken(nullptr, &token));
}

TEST(ActivationToken, IsTakenOutOfTheEnvironment) {
  setenv("XDG_ACTIVATION_TOKEN", "gnome-shell/1234", 1);
  // Taking the token removes it from the environment, so a second take answers empty and processes
  // started afterwards don't inherit it.
  EXPECT_EQ(TakeActivationToken(), "gnome-shell/1234");
  EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);
  EXPECT_EQ(TakeActivationToken(), "");
}

// The hand-over to the assistant: for 10 s the shell message is answered with 0 and ignored, then
// the process ends with -1.
TEST_F(Context, TheHandOverWaitAnswersZeroForTenSecondsThenEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child writes the answer it got here, for the parent to read.
  const std::string record = SharedFile("answer");
  // The program's context reads the manifest beside the program.
  if (!FileExists(ProgramDir() + "MainFest.cfg")) WriteFileBytes(ProgramDir() + "MainFest.cfg", "{}");
  const auto started = std::chrono::steady_clock::now();
  const auto child = [&] {
    alarm(30);
    // The program-wide context is used here, not a context of the test's own.
    TTkvqContext& context = TkvqContext();
    CountingDevice device;
    context.InitProgram({}, device);
    ServingUi ui;
    THostelaRun run(ui, DefaultShellUnits());
    // After 200 ms, while HandOverWait is waiting, a thread sends the shell message and records
    // its answer.
    std::thread([&record, message = RegisterWindowMessage(context.AppID)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const HWND probe = CreateWindow("HandOverProbe", "", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
      // SendMessage blocks until the main thread serves the message, which ServingUi's
      // ProcessMessages does during the wait.
      const LRESULT answer = SendMessage(ApplicationWindow(), message, SM_RESTORE, static_cast<LPARAM>(probe));
      WriteFileBytes(record, std::to_string(answer));
    }).detach();
    // HandOverWait does not come back: after the wait the process ends with -1.
    run.HandOverWait();
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(255), "");
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::seconds(10));
  // The upper bound leaves room for starting the child and stays below its 30 s alarm.
  EXPECT_LT(waited, std::chrono::seconds(20));
  EXPECT_EQ(ReadFileBytes(record), "0");
}

}  // namespace
