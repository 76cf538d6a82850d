// Pages of the sample application calling the shell's action namespaces in the real web core
// (offscreen), with the account and push stand-ins against the development service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "AccountSvr.h"
#include "ActionRegistry.h"
#include "ShellUi.h"
#include "AppMainCoreCls.h"
#include "DevServer.h"
#include "Loomhost.h"
#include "MessageCenter.h"
#include "Paths.h"
#include "Sandbox.h"
#include "Sys.h"
#include "TkvqContext.h"
#include "VLAccountLoader.h"
#include "WindowMessages.h"

using namespace velmora;
using namespace velmora::shell;
using namespace loomhost;

namespace {

// Every event the handler saw, in order, as type and name; tests clear it before acting.
std::vector<std::pair<int, std::string>> g_events;

void Handler(void*, void*, int type, const char* name, IAppContext* context) {
  g_events.emplace_back(type, name);
  // Names with a dot are page calls and get an answer. Ready and popup events carry page
  // addresses, which contain dots too.
  if (std::string(name).find('.') != std::string::npos && type != EVENT_READY && type != EVENT_POPUP)
    AnswerPageCall(name, context);
}

// Pumps the Qt event loop in 20 ms slices until done holds, and returns false once the limit
// passes.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The event's place among those seen, -1 when not seen.
int SeenAt(int type, const std::string& name) {
  // Linear scan returning the first match, so a repeated event counts from its first appearance.
  for (std::size_t i = 0; i < g_events.size(); ++i)
    if (g_events[i].first == type && g_events[i].second == name) return static_cast<int>(i);
  return -1;
}
bool Seen(int type, const std::string& name) { return SeenAt(type, name) >= 0; }

// An empty arg passes no value at all.
std::string Call(const std::string& name, const std::string& arg = "") {
  TValueList values;
  if (!arg.empty()) values.Add(arg);
  return CallActionByName(name, values);
}

class ActionPage : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Writes an empty JSON manifest only when none exists, keeping one already there.
    if (!FileExists(ProgramDir() + "MainFest.cfg")) WriteFileBytes(ProgramDir() + "MainFest.cfg", "{}");
    server = std::make_unique<devserver::TDevServer>(VELMORA_SAMPLE_DEVSERVER_DIR);
    ASSERT_NE(server->Start(), 0);
    // Points the push service at the development server.
    setenv("VELMORA_VLPNS_SERVICE", (server->BaseUrl() + "/vlpns").c_str(), 1);
    const std::string pushFolder = SystemDrive() + "/VelMora/VLPNS/";
    ForceDirectories(pushFolder);
    // The push library is copied from the test binaries into the folder on the system drive.
    WriteFileBytes(pushFolder + "VLPNSApi.so", ReadFileBytes(velmora::testing::BinDir() + "VLPNSApi.so"));
    LoadVLAccount();
    RegisterActionClasses({&TAccountSvr::Class(), &TMessageCenter::Class(), &TSys::Class(), &TAppMainCoreCls::Class()});
    BuildActionRegistry();
    const std::string manifest = R"({"MainPage":"webapp/index.html","Width":640,"Height":480})";
    ASSERT_TRUE(Loomhost().InitWebCore(manifest, false, true));
    Configure("DyncConfig", "DyncParams", "Host", server->BaseUrl());
    Configure("DyncConfig", "DyncParams", "ProductCode", "07380100010000");
    // Keys are stored in the form the context's EncryptString produces.
    Configure("DyncConfig", "DyncParams", "ProductKey", TkvqContext().EncryptString("demo-account-key"));
    Configure("DyncConfig", "MsgCenter", "ProductCode", "07380100020000");
    Configure("DyncConfig", "MsgCenter", "ProductKey", TkvqContext().EncryptString("demo-message-key"));
    mainForm = Loomhost().InitMainForm(false, nullptr, Handler, "");
    ASSERT_NE(mainForm, 0u);
    // Later tests run against a main page that has finished loading.
    ASSERT_TRUE(WaitFor([] { return Seen(EVENT_READY, "loomhost://app/webapp/index.html"); }));
  }
  static void TearDownTestSuite() {
    // Empties the six keys Configure set, so later suites see no development host or products.
    for (const char* section : {"DyncParams", "MsgCenter"})
      for (const char* key : {"Host", "ProductCode", "ProductKey"})
        Loomhost().SetControlParams("DyncConfig", section, key, "");
  }
  static void Configure(const char* type, const char* section, const char* key, const std::string& value) {
    ASSERT_TRUE(Loomhost().SetControlParams(type, section, key, value.c_str()));
  }
  // wParam 1 with lParam 0 asks the main form for its page id.
  static HWND MainWebId() { return static_cast<HWND>(SendMessage(mainForm, LM_WEBID, 1, 0)); }
  static void Run(HWND webId, const std::string& script) {
    ASSERT_TRUE(Loomhost().ExecuteJavaScript(webId, script.c_str())) << script;
  }

  static inline std::unique_ptr<devserver::TDevServer> server;
  // Shared by all tests and set once in SetUpTestSuite.
  static inline HWND mainForm = 0;
};

TEST_F(ActionPage, TheLoginPageLogsInThroughTheAccountService) {
  // Logged out first, so the token below can only come from this login.
  Call("app.logout");
  g_events.clear();
  // A parentless form opening the login page directly, with Handler answering its page calls.
  auto form = Loomhost().GetWebCoreForm(0, nullptr, false, "webapp/login.html", Handler, nullptr);
  ASSERT_TRUE(form);
  form->Show();
  ASSERT_TRUE(WaitFor([] { return Seen(EVENT_READY, "loomhost://app/webapp/login.html"); }));
  const HWND page = static_cast<HWND>(SendMessage(form->Handle(), LM_WEBID, 1, 0));
  Run(page, "document.getElementById('user').value = 'demo';"
            "document.getElementById('password').value = 'demo1234';"
            "document.getElementById('ok').click();");
  // A token appears once the account service has accepted the credentials.
  ASSERT_TRUE(WaitFor([] { return !Call("app.GetUserToken").empty(); }));
  EXPECT_NE(Call("app.userinfor").find("440300199001010011"), std::string::npos);
}

// A callAsync the shell leaves without an answer rejects: an unknown method or namespace, a name
// without a method; one the shell answers resolves.
TEST_F(ActionPage, CallsTheShellCannotAnswerReject) {
  g_events.clear();
  // Each error message has its dots replaced, since Handler would otherwise treat the notification
  // as a page call and answer it.
  Run(MainWebId(),
      "['sys.Nope', 'nobody.Knows', 'sys.', 'sys.Status'].forEach(function (name, i) {"
      "  Loomhost.callAsync(name).then(function (v) { Loomhost.notify('settled ' + i + ' ok ' + v); },"
      "    function (e) { Loomhost.notify('settled ' + i + ' no ' + e.message.replace(/[.]/g, ' ')); });"
      "});");
  // An unknown method, an unknown namespace and a name without a method each reject with a
  // no-answer error.
  EXPECT_TRUE(WaitFor([] { return Seen(EVENT_NOTIFY, "settled 0 no no answer to \"sys Nope\""); }));
  EXPECT_TRUE(WaitFor([] { return Seen(EVENT_NOTIFY, "settled 1 no no answer to \"nobody Knows\""); }));
  EXPECT_TRUE(WaitFor([] { return Seen(EVENT_NOTIFY, "settled 2 no no answer to \"sys \""); }));
  // sys.Status resolves, here with 0.
  EXPECT_TRUE(WaitFor([] { return Seen(EVENT_NOTIFY, "settled 3 ok 0"); }));
}

// The page registers its functions only after the worker began to try: the tries find them.
TEST_F(ActionPage, LateRegisteredPageFunctionsGetTheirNotifications) {
  g_events.clear();
  // The fetch starts at once, and the functions are registered 2500 ms later, after the fetch was
  // made.
  Run(MainWebId(),
      "Loomhost.callAsync('msg.GetMessage', '000000_ZYTZ', 10, 0).then(v => Loomhost.notify('fetched'));"
      "setTimeout(function () {"
      "  Loomhost.register('MessageNotify', function (type, json) {"
      "    Loomhost.notify('MessageNotify:' + type + ':' + JSON.parse(json).length); });"
      "  Loomhost.register('UserLoginNotify', function (info) {"
      "    Loomhost.notify('UserLoginNotify:' + JSON.parse(info).loginInfo.accountId); });"
      "  Loomhost.notify('registered');"
      "}, 2500);");
  ASSERT_TRUE(WaitFor([] { return Seen(EVENT_NOTIFY, "fetched"); }));
  // The length 2 is the number of entries in the JSON the page's MessageNotify function received
  // for this type.
  EXPECT_TRUE(WaitFor([] { return Seen(EVENT_NOTIFY, "MessageNotify:000000_ZYTZ:2"); }));
  // The fetch was answered before the page registered; the notification came after.
  EXPECT_LT(SeenAt(EVENT_NOTIFY, "fetched"), SeenAt(EVENT_NOTIFY, "registered"));
  EXPECT_LT(SeenAt(EVENT_NOTIFY, "registered"), SeenAt(EVENT_NOTIFY, "MessageNotify:000000_ZYTZ:2"));

  // Updating the login user must notify the registered UserLoginNotify function with the new
  // account id.
  EXPECT_EQ(Call("app.UpdateLoginUser", R"({"token":"t-page","loginInfo":{"accountId":"A-PAGE"}})"), "true");
  EXPECT_TRUE(WaitFor([] { return Seen(EVENT_NOTIFY, "UserLoginNotify:A-PAGE"); }));
}

// Message 2025 to the context window: the log-in form, modal and 500 x 400, and a box that tells
// what it answered.
TEST_F(ActionPage, Message2025ShowsTheLoginFormModallyAndTellsItsResult) {
  Call("app.logout");
  // Records messages instead of showing them, so the test can read the box's text.
  struct RecordingUi final : IShellUi {
    std::vector<std::string> messages;
    void ApplicationCreated() override {}
    void ShowSplash() override {}
    bool SplashExists() override { return false; }
    void CloseSplash() override {}
    void StartTimer(int, std::function<void()>) override {}
    void ProcessMessages() override {}
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void AttachMainForm(HWND) override {}
  } ui;
  TTkvqContext& context = TkvqContext();
  context.SetUi(&ui);
  // What a person does in the form, once it is there: with its scripts loaded, since a page still
  // being read has its fields before the script that answers the button.
  QSize formSize;
  QTimer person;
  QObject::connect(&person, &QTimer::timeout, [&formSize] {
    for (const WindowInfo& window : EnumTopLevelWindows()) {
      // Skips the main form and windows with no thread; any other form window is taken as the
      // login form.
      if (window.className != FORM_WINDOW_CLASS || window.handle == mainForm || GetWindowThreadId(window.handle) == 0)
        continue;
      if (auto* form = reinterpret_cast<QWidget*>(SendMessage(window.handle, LM_FORMOBJECT, 0, 0))) formSize = form->size();
      // window.sent makes the login run once, even though the timer fires every 300 ms.
      Loomhost().ExecuteJavaScript(static_cast<HWND>(SendMessage(window.handle, LM_WEBID, 1, 0)),
                                   "var u = document.getElementById('user');"
                                   "if (u && document.readyState == 'complete' && !window.sent) { window.sent = true; u.value = 'demo';"
                                   "  document.getElementById('password').value = 'demo1234';"
                                   "  document.getElementById('ok').click(); }");
    }
  });
  person.start(300);
  // Posted, so the context handles it while WaitFor pumps events.
  PostMessage(context.Handle(), 2025, 0, 0);
  EXPECT_TRUE(WaitFor([&ui] { return !ui.messages.empty(); }));
  person.stop();
  // The recording UI is detached before it goes out of scope.
  context.SetUi(nullptr);
  ASSERT_EQ(ui.messages.size(), 1u);
  // Exactly one box, reporting the result code, the count and the parameters the form returned.
  EXPECT_EQ(ui.messages[0], R"(iRet=1 count=1 {"paramTypes":[4],"paramValues":["demo"]})");
  EXPECT_EQ(formSize, QSize(500, 400));
  EXPECT_FALSE(Call("app.GetUserToken").empty());
}

}  // namespace
