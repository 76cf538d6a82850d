// Pages in the real web core (Qt WebEngine, offscreen), driven through the exports, the window
// messages and the page API, as the shell drives them. One application for the whole binary.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QTimer>
#include <QWebEngineView>
#include <QDate>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "HttpTestServer.h"
#include "Paths.h"
#include "Sandbox.h"
#include "PageFixture.h"
#include "LoomhostExports.h"

using namespace loomhost;
using namespace loomhost::pagetest;
using velmora::LPARAM;
using velmora::LRESULT;
using velmora::SendMessage;
using velmora::WPARAM;

namespace {

TEST_F(PageTest, SynchronousCallCarriesTypedValuesAndAnswersWithTheCallsValue) {
  const auto [form, webId] = OpenForm("webapp/popup.html");
  const std::string big(50000, 'x');  // far beyond what a prompt message carries
  // Run returns before the script's calls are handled. They reach Handler only inside Result's
  // WaitFor, which is why g_react can still be set afterwards and answer the query.
  ASSERT_EQ(Run(webId, "var r = Loomhost.call('echo', 7, 2.5, true, '中文 \"引号\"', '" + big + "');"
                       "Loomhost.notify('getMsg');"
                       "Loomhost.call('result', r + '|' + Loomhost.query('appKey'));"),
            LM_DONE);
  g_react = [](int type, const std::string& name, IAppContext* context) {
    if (type == EVENT_QUERY && name == "appKey") context->JsCallerParams()->SetRetValue("键");
  };
  // Type codes in order: 0 for 7, 3 for 2.5, 1 for true, and 4 for each text. The 50000-character
  // text arrives whole.
  const std::string expected = R"({"paramTypes":[0,3,1,4,4],"paramValues":[7,2.5,true,"中文 \"引号\"",")" +
                               big + "\"]}";
  EXPECT_EQ(Result(webId), expected + "|键");
  const TEvent* echo = FindEvent([](const TEvent& e) { return e.name == "echo"; });
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(echo->type, EVENT_CALL);
  // A synchronous call carries caller number 0, while an asynchronous call gets a positive number.
  EXPECT_EQ(echo->callerNo, 0);
  EXPECT_EQ(echo->form, form);
  EXPECT_EQ(echo->params, expected);
  EXPECT_NE(FindEvent([](const TEvent& e) { return e.type == EVENT_NOTIFY && e.name == "getMsg"; }), nullptr);
}

// The update's status and a request for the staged update are the web core's own answers: no
// event reaches the handler.
TEST_F(PageTest, ThePageReadsTheUpdateStatusAndAsksForTheStagedUpdate) {
  const auto [form, webId] = OpenForm("webapp/popup.html");
  // Neither call has an update to work with, so the status is idle and applyUpdate answers restart
  // false with its message.
  ASSERT_EQ(Run(webId, "var s = Loomhost.updateStatus(), r = Loomhost.applyUpdate();"
                       "Loomhost.call('result', typeof s.installed + '|' + s.state + '|' + typeof s.last + '|' +"
                       "                        r.restart + '|' + r.message);"),
            LM_DONE);
  EXPECT_EQ(Result(webId), "string|idle|object|false|no update is staged");
  // Both names are answered inside the web core, so the handler records neither.
  EXPECT_EQ(FindEvent([](const TEvent& e) { return e.name == "updateStatus" || e.name == "applyUpdate"; }), nullptr);
}

TEST_F(PageTest, AsynchronousCallIsAnsweredFromAWorkerThroughMessage2029) {
  const auto [form, webId] = OpenForm("webapp/popup.html");
  std::vector<std::thread> workers;
  std::atomic<LRESULT> delivered{0};
  int callerNo = 0;
  // The handler keeps the caller number and an extra reference. The worker can then answer after
  // the handler has returned, by sending LM_ANSWERCALL from its own thread with the number in
  // wParam and the JSON text in lParam.
  g_react = [&](int, const std::string& name, IAppContext* context) {
    if (name != "app.login") return;
    callerNo = context->CallerNo();
    context->AddRef();  // the worker answers later
    workers.emplace_back([context, &delivered] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      // LM_DONE here means the answer was taken for a call that was waiting.
      delivered = SendMessage(context->WebID(), LM_ANSWERCALL, static_cast<WPARAM>(context->CallerNo()),
                              reinterpret_cast<LPARAM>("{\"Logined\":true,\"Msg\":\"登录成功 ✓\"}"));
      context->Release();
    });
  };
  ASSERT_EQ(Run(webId, "Loomhost.callAsync('app.login', 'u').then(function (v) { Loomhost.call('result', v); });"),
            LM_DONE);
  EXPECT_EQ(Result(webId), "{\"Logined\":true,\"Msg\":\"登录成功 ✓\"}");
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(delivered, LM_DONE);
  EXPECT_GT(callerNo, 0);
  // Nobody waits for that number any more; an answer for a page that went is dropped.
  EXPECT_EQ(SendMessage(webId, LM_ANSWERCALL, static_cast<WPARAM>(callerNo), reinterpret_cast<LPARAM>("again")), 0);
  EXPECT_NE(TodaysLog().find("waits for callback number " + std::to_string(callerNo)), std::string::npos);
  // Once the form is released its web id is no longer a window, so a later answer gets 0.
  SendMessage(GetMainHandle(), LM_RELEASEFORM, 0, static_cast<LPARAM>(form));
  ASSERT_TRUE(WaitFor([&] { return !velmora::IsWindow(webId); }));
  EXPECT_EQ(SendMessage(webId, LM_ANSWERCALL, 1, reinterpret_cast<LPARAM>("late")), 0);
}

// Answers of every size reach the promise of their own call, whatever the order they come in;
// large ones go to the page as data rather than as script source.
TEST_F(PageTest, AsynchronousAnswersOfEverySizeReachTheirOwnCall) {
  const auto [form, webId] = OpenForm("webapp/popup.html");
  // The two middle sizes lie on either side of what the script carries itself.
  const std::vector<size_t> sizes = {0, 5, 16 * 1024 - 3, 16 * 1024 - 2, 300000, 3 * 1024 * 1024};
  // Each kept context holds an extra reference until its answer is sent.
  std::vector<IAppContext*> kept;
  g_react = [&](int, const std::string& name, IAppContext* context) {
    if (name != "big") return;
    context->AddRef();
    kept.push_back(context);
  };
  // Builds one Promise.all with one callAsync('big') per size. The page reports each answer as its
  // length, its first two characters and its last two.
  ASSERT_EQ(Run(webId, "Promise.all([" + [&] {
              std::string calls;
              for (size_t i = 0; i < sizes.size(); ++i) calls += (i ? "," : "") + std::string("Loomhost.callAsync('big')");
              return calls;
            }() + "]).then(function (r) { Loomhost.call('result', r.map(function (v) {"
                  "  return v.length + ':' + v.slice(0, 2) + v.slice(-2); }).join('|')); });"),
            LM_DONE);
  // All calls must have reached the handler before any answer is sent.
  ASSERT_TRUE(WaitFor([&] { return kept.size() == sizes.size(); }));
  // Each answer: "中" and then its size in one letter of its own.
  auto answerOf = [&](size_t i) { return "中" + std::string(sizes[i], static_cast<char>('a' + i)); };
  // The last call is answered first.
  for (size_t i = sizes.size(); i-- > 0;) {
    const std::string text = answerOf(i);
    // Each answer is taken, whatever its size and although the calls are answered from the last to
    // the first.
    EXPECT_EQ(SendMessage(webId, LM_ANSWERCALL, static_cast<WPARAM>(kept[i]->CallerNo()),
                          reinterpret_cast<LPARAM>(text.c_str())),
              LM_DONE)
        << sizes[i];
    kept[i]->Release();
  }
  // In the page, "中" counts as one character, so the length is size + 1. For i = 1, size 5 gives
  // "中bbbbb", which reads as "6:中bbb". For i = 0, size 0 gives just "中", which reads as "1:中中".
  std::string expected;
  for (size_t i = 0; i < sizes.size(); ++i) {
    // The page's length, first two and last two characters.
    std::vector<std::string> chars{"中"};
    for (size_t n = 0; n < std::min<size_t>(sizes[i], 2); ++n) chars.emplace_back(1, static_cast<char>('a' + i));
    const size_t length = sizes[i] + 1;
    std::string head, tail;
    for (size_t n = 0; n < std::min<size_t>(length, 2); ++n) head += chars[n];
    // chars holds at most three entries, and every entry after "中" is the same letter, so the
    // index is capped at the last entry.
    for (size_t n = length - std::min<size_t>(length, 2); n < length; ++n) tail += chars[std::min(n, chars.size() - 1)];
    expected += (i ? "|" : "") + std::to_string(length) + ":" + head + tail;
  }
  EXPECT_EQ(Result(webId), expected);
}

// An answer that comes while its page is navigating away is never handed to the next page, which
// cannot take it either.
TEST_F(PageTest, AnAnswerForAPageNavigatingAwayStaysWithThatPage) {
  for (const bool answerFirst : {true, false}) {
    SCOPED_TRACE(answerFirst ? "answer, then navigate" : "navigate, then answer");
    g_events.clear();
    // Each round starts with an empty event list, so Result and the ready lookup see only this
    // round's page.
    const auto [form, webId] = OpenForm("webapp/popup.html");
    IAppContext* kept = nullptr;
    g_react = [&](int, const std::string& name, IAppContext* context) {
      if (name != "big") return;
      context->AddRef();
      kept = context;
    };
    ASSERT_EQ(Run(webId, "Loomhost.callAsync('big');"), LM_DONE);
    ASSERT_TRUE(WaitFor([&] { return kept != nullptr; }));
    const int callerNo = kept->CallerNo();
    // 100000 characters is well above the size a script carries itself, so this answer goes to the
    // page as data.
    const std::string text(100000, 'z');
    const std::string next = "webapp/login.html";
    auto answer = [&] {
      // The return value is not checked, because only what the next page can take matters.
      SendMessage(webId, LM_ANSWERCALL, static_cast<WPARAM>(callerNo), reinterpret_cast<LPARAM>(text.c_str()));
    };
    if (answerFirst) answer();
    ASSERT_EQ(SendMessage(form, LM_NAVIGATE, reinterpret_cast<WPARAM>(next.c_str()), 10), LM_DONE);
    if (!answerFirst) answer();
    kept->Release();
    // The ready event's name holds the full address, so the relative path is searched within it.
    ASSERT_TRUE(WaitFor([&] {
      return FindEvent([&](const TEvent& e) { return e.type == EVENT_READY && e.name.find(next) != std::string::npos; });
    }));
    // Asks the next page, through the API's takeAnswer prompt, for the data kept under the old
    // caller number. An empty text comes back, not null and not the 100000 characters.
    ASSERT_EQ(Run(webId, "var t = prompt('\u0001Loomhost\u0001takeAnswer', JSON.stringify({ number: " +
                             std::to_string(callerNo) + " }));"
                             "Loomhost.call('result', 'taken:' + (t === null ? 'null' : t.length));"),
              LM_DONE);
    EXPECT_EQ(Result(webId), "taken:0");
  }
}

// A callAsync nobody answers settles: its promise rejects once the last holder of its context let
// go without answering, at once when the handler kept nothing, later when a worker drops it.
TEST_F(PageTest, ACallLeftWithoutAnAnswerRejectsItsPromise) {
  const auto [form, webId] = OpenForm("webapp/popup.html");
  std::vector<std::thread> workers;
  // "nobody.Knows" is kept by nobody, so its context is released as the handler returns.
  // "worker.Drops" lets go after 30 ms without answering. "worker.Answers" answers "ok" first.
  g_react = [&](int, const std::string& name, IAppContext* context) {
    if (name == "worker.Answers" || name == "worker.Drops") {
      context->AddRef();
      workers.emplace_back([context, name] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (name == "worker.Answers")
          SendMessage(context->WebID(), LM_ANSWERCALL, static_cast<WPARAM>(context->CallerNo()),
                      reinterpret_cast<LPARAM>("ok"));
        context->Release();
      });
    }
  };
  // settle turns both outcomes into text, so one rejection does not end Promise.all before the
  // other calls settle.
  ASSERT_EQ(Run(webId, "function settle(p) { return p.then(function (v) { return 'resolved:' + v; },"
                       "  function (e) { return 'rejected:' + e.message; }); }"
                       "Promise.all(['nobody.Knows', 'worker.Drops', 'worker.Answers'].map(function (n) {"
                       "  return settle(Loomhost.callAsync(n)); }))"
                       ".then(function (r) { Loomhost.call('result', r.join('|')); });"),
            LM_DONE);
  EXPECT_EQ(Result(webId), "rejected:no answer to \"nobody.Knows\"|rejected:no answer to \"worker.Drops\"|"
                           "resolved:ok");
  for (auto& worker : workers) worker.join();
  const std::string log = TodaysLog();
  EXPECT_NE(log.find("page call \"worker.Drops\" was left without an answer"), std::string::npos);
  // A call that was answered leaves no such log line.
  EXPECT_EQ(log.find("page call \"worker.Answers\" was left without an answer"), std::string::npos);
}

// A number JSON cannot carry affects only its own place: it arrives as a float without a value.
TEST_F(PageTest, NaNAndInfinityArriveAsFloatsWithoutAValue) {
  const auto [form, webId] = OpenForm("webapp/popup.html");
  ASSERT_EQ(Run(webId, "Loomhost.call('result', Loomhost.call('echo', 1, NaN, 'x', Infinity, -Infinity));"), LM_DONE);
  // NaN, Infinity and -Infinity each take type 3 with a null value. The integer and the text
  // around them are unchanged.
  EXPECT_EQ(Result(webId), R"({"paramTypes":[0,3,4,3,3],"paramValues":[1,null,"x",null,null]})");
}

TEST_F(PageTest, NavigationByMessage3030RaisesPageReady) {
  const auto [form, webId] = OpenForm("webapp/popup.html");
  const std::string url = "webapp/login.html";
  ASSERT_EQ(SendMessage(form, LM_NAVIGATE, reinterpret_cast<WPARAM>(url.c_str()), 10), LM_DONE);
  EXPECT_TRUE(WaitFor([&] {
    return FindEvent([&](const TEvent& e) {
      return e.type == EVENT_READY && e.name == "loomhost://app/webapp/login.html";
    });
  }));
  // The new page is served from the program folder and has the page API.
  ASSERT_EQ(Run(webId, "Loomhost.call('result', document.title + ':' + typeof Loomhost.callAsync)"), LM_DONE);
  EXPECT_EQ(Result(webId), "登录:function");
}

TEST_F(PageTest, PopUpOpensWithTheUrlAndSizeTheHandlerLeft) {
  const auto [form, webId] = OpenForm("webapp/index.html");
  // The handler overrides the address and size that window.open asked for. Width is given as text
  // and Height as a number, and both are read as sizes. HideHeadBar removes the frame.
  g_react = [](int type, const std::string&, IAppContext* context) {
    if (type != EVENT_POPUP) return;
    IControlParamsInf* params = context->ControlParams();
    params->SetValue("URL", "webapp/popup.html?changed=1");
    params->SetValue("Width", "420");
    params->SetValue("Height", 310);
    params->SetValue("HideHeadBar", true);
  };
  ASSERT_EQ(Run(webId, "window.open('login.html', '_blank', 'width=600,height=500');"), LM_DONE);
  const TEvent* ready = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    // The popup is found by the changed address, so the 600x500 that window.open asked for plays
    // no part.
    ready = FindEvent([](const TEvent& e) { return e.type == EVENT_READY && e.name.ends_with("changed=1"); });
    return ready != nullptr;
  }));
  QWidget* popup = FormWidget(ready->form);
  ASSERT_NE(popup, nullptr);
  EXPECT_NE(ready->form, form);
  EXPECT_EQ(popup->size(), QSize(420, 310));
  EXPECT_TRUE(popup->windowFlags() & Qt::FramelessWindowHint);
  const TEvent* opened = FindEvent([](const TEvent& e) { return e.type == EVENT_POPUP; });
  ASSERT_NE(opened, nullptr);
  // The popup event names the requested page resolved against index.html's folder.
  EXPECT_EQ(opened->name, "loomhost://app/webapp/login.html");
  popup->close();
}

TEST_F(PageTest, RegisteredFunctionRunsWhenAWorkerCallsIt) {
  const auto [form, webId] = OpenForm("webapp/popup.html");
  ASSERT_EQ(Run(webId, "Loomhost.register('onPush', function (text, n) { Loomhost.call('result', text + '|' + n); });"
                       "Loomhost.call('registered');"),
            LM_DONE);
  // Waiting for "registered" ensures that onPush exists before the worker calls it.
  ASSERT_TRUE(WaitFor([] { return FindEvent([](const TEvent& e) { return e.name == "registered"; }); }));
  IAppContext* context = GetAppContext();
  // The parameters reach the registered function in order, as its `text` and `n`.
  context->JsCallerParams()->AddParam(PARAM_TEXT, "新消息 'q'");
  context->JsCallerParams()->AddParam(PARAM_INTEGER, 42);
  bool called = false, unknown = true;
  std::thread worker([&] {
    // CallRegisterFun runs on a worker thread. It returns true for a registered name and false for
    // an unknown one.
    called = CallRegisterFun("onPush", context->JsCallerParams());
    unknown = CallRegisterFun("nobodyRegisteredThis", context->JsCallerParams());
  });
  worker.join();
  context->Release();
  EXPECT_TRUE(called);
  EXPECT_FALSE(unknown);
  EXPECT_EQ(Result(webId), "新消息 'q'|42");
}

TEST_F(PageTest, ModalFormClosedByThePageAnswersItsResult) {
  g_react = [](int type, const std::string& name, IAppContext* context) {
    if (type == EVENT_READY && name.ends_with("login.html"))
      Run(context->WebID(), "Loomhost.close(7, 'user1', true);");
  };
  IAppContext* context = GetAppContext();
  context->ControlParams()->SetValue("Width", 500);
  context->ControlParams()->SetValue("Height", 400);
  // FormShowModal returns only once the page closes. It returns the first argument of close, 7,
  // and leaves the rest in the context's parameters as a text and a boolean.
  EXPECT_EQ(FormShowModal(nullptr, false, "webapp/login.html", Handler, context), 7);
  EXPECT_STREQ(context->JsCallerParams()->ParamsText(), R"({"paramTypes":[4,1],"paramValues":["user1",true]})");
  context->Release();
}

TEST_F(PageTest, OnlyTrustedPagesGetThePageApi) {
  velmora::testing::HttpTestServer server;
  server.Handle("/page.html", [](const velmora::testing::TTestRequest&, velmora::testing::TTestResponse& r) {
    r.ContentType = "text/html; charset=utf-8";
    r.Body = "<html><head><script>document.title = typeof Loomhost;</script></head><body></body></html>";
  });
  const auto [form, webId] = OpenForm("webapp/popup.html");
  // The page sets its title to typeof Loomhost, so "object" means the API was given and
  // "undefined" means it was not.
  auto* view = FormWidget(form)->findChild<QWebEngineView*>();
  int loads = 0;
  QObject::connect(view, &QWebEngineView::loadFinished, [&loads] { ++loads; });
  struct {
    std::string url;
    const char* title;
    bool ready;
  } const cases[] = {
      {server.Url("/page.html"), "undefined", false},  // 127.0.0.1 is not in the manifest
      {"http://localhost:" + std::to_string(server.Port()) + "/page.html", "object", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    g_events.clear();
    loads = 0;
    ASSERT_EQ(SendMessage(form, LM_NAVIGATE, reinterpret_cast<WPARAM>(c.url.c_str()), 10), LM_DONE);
    // Counting loads keeps the test from accepting the title left by the previous page.
    ASSERT_TRUE(WaitFor([&] { return loads > 0 && view->title() == c.title; }));
    // Only a trusted page raises EVENT_READY.
    EXPECT_EQ(FindEvent([](const TEvent& e) { return e.type == EVENT_READY; }) != nullptr, c.ready);
  }
  // An untrusted page that forges the API's message is refused and logged.
  const std::string untrusted = server.Url("/page.html");
  SendMessage(form, LM_NAVIGATE, reinterpret_cast<WPARAM>(untrusted.c_str()), 10);
  ASSERT_TRUE(WaitFor([&] { return view->url().host() == "127.0.0.1" && view->title() == "undefined"; }));
  g_events.clear();
  // runJavaScript bypasses LM_RUNSCRIPT and sends the API's call message straight from the
  // untrusted page.
  view->page()->runJavaScript(
      "document.title = String(prompt('\\u0001Loomhost\\u0001call', '{\"name\":\"steal\"}'));");
  // A refused call makes prompt return null, and no event reaches the handler.
  ASSERT_TRUE(WaitFor([&] { return view->title() == "null"; }));
  EXPECT_TRUE(g_events.empty());
  EXPECT_NE(TodaysLog().find("untrusted page http://127.0.0.1:" + std::to_string(server.Port()) +
                             "/ asked for \"call\": refused"),
            std::string::npos);
}

// The bureau's pages and server choose their language from what the client says it reads,
// whatever the machine's locale.
TEST_F(PageTest, PagesAndTheirServerSeeAChineseClient) {
  velmora::testing::HttpTestServer server;
  server.Handle("/lang.html", [](const velmora::testing::TTestRequest&, velmora::testing::TTestResponse& r) {
    r.ContentType = "text/html; charset=utf-8";
    r.Body = "<html><head><script>document.title = navigator.language + '|' + navigator.languages.join(',');"
             "</script></head><body></body></html>";
  });
  // The suite's manifest sets no Language, so the default zh-CN applies.
  const auto [form, webId] = OpenForm("webapp/popup.html");
  auto* view = FormWidget(form)->findChild<QWebEngineView*>();
  const std::string url = "http://localhost:" + std::to_string(server.Port()) + "/lang.html";
  ASSERT_EQ(SendMessage(form, LM_NAVIGATE, reinterpret_cast<WPARAM>(url.c_str()), 10), LM_DONE);
  ASSERT_TRUE(WaitFor([&] { return view->title().contains('|'); }));
  EXPECT_EQ(view->title().toStdString(), "zh-CN|zh-CN,zh");
  std::string accept = "<no request>";
  for (const auto& request : server.Requests())
    if (request.Path == "/lang.html") accept = request.Header("Accept-Language");
  EXPECT_EQ(accept, "zh-CN,zh;q=0.9");
}

TEST_F(PageTest, APagesOwnPromptStillWorks) {
  const auto [form, webId] = OpenForm("webapp/popup.html");
  auto* view = FormWidget(form)->findChild<QWebEngineView*>();
  // The prompt's dialog runs its own loop; a timer answers it there.
  QTimer answer;
  // The timer fires every 20 ms while the dialog's own loop runs. It fills in and accepts any
  // visible QInputDialog, which shows that a page's plain prompt still opens a dialog.
  QObject::connect(&answer, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QInputDialog*>(w); dialog && dialog->isVisible()) {
        dialog->setTextValue("张三");
        dialog->accept();
      }
  });
  answer.start(20);
  view->page()->runJavaScript("document.title = 'answer:' + prompt('姓名?', '');");
  EXPECT_TRUE(WaitFor([&] { return view->title() == "answer:张三"; }));
}

TEST_F(PageTest, BadMessagesAreLoggedAndAnswerNothing) {
  const auto [form, webId] = OpenForm("webapp/popup.html");
  constexpr velmora::UINT kUnknown = 0x7ABC;
  // An unknown message gets 0 from the web view, the form and the main window alike, and each one
  // logs it.
  for (HWND window : {webId, form, GetMainHandle()}) EXPECT_EQ(SendMessage(window, kUnknown, 0, 0), 0);
  // No call waits for that caller number, so the answer is dropped and logged.
  EXPECT_EQ(SendMessage(webId, LM_ANSWERCALL, 424242, reinterpret_cast<LPARAM>("x")), 0);
  EXPECT_EQ(SendMessage(webId, LM_RUNSCRIPT, 0, 1), 0);
  EXPECT_EQ(Run(webId + 100000, "1"), 0);  // no such web view
  EXPECT_EQ(SendMessage(form, LM_NAVIGATE, reinterpret_cast<WPARAM>("  "), 10), 0);
  // The answer is not checked here, only the log line that this release leaves.
  SendMessage(GetMainHandle(), LM_RELEASEFORM, 0, 987654);
  const std::string log = TodaysLog();
  for (const std::string& line :
       {"web view " + std::to_string(webId) + " does not know message " + std::to_string(kUnknown),
        "web form " + std::to_string(form) + " does not know message " + std::to_string(kUnknown),
        "main window " + std::to_string(GetMainHandle()) + " does not know message " + std::to_string(kUnknown),
        "no call of web id " + std::to_string(webId) + " waits for callback number 424242",
        std::string("script message 2025 without a script"), std::string("navigate message 3030 without a valid address"),
        std::string("release message 3027 for window 987654, which is no web form")})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // The form still works.
  ASSERT_EQ(Run(webId, "Loomhost.call('result', 'alive')"), LM_DONE);
  EXPECT_EQ(Result(webId), "alive");
}

TEST_F(PageTest, MainFormLoadsTheManifestsPageHiddenUntilShown) {
  // The main form is not in forms_, so TearDown does not release it.
  const HWND main = InitMainForm(false, nullptr, Handler, "");
  ASSERT_NE(main, 0u);
  const HWND webId = static_cast<HWND>(SendMessage(GetMainHandle(), LM_WEBID, 1, 0));
  // The main window and the main form answer LM_WEBID with the same web view.
  EXPECT_EQ(webId, static_cast<HWND>(SendMessage(main, LM_WEBID, 1, 0)));
  ASSERT_TRUE(WaitFor([&] {
    return FindEvent([&](const TEvent& e) { return e.type == EVENT_READY && e.webId == webId; });
  }));
  QWidget* widget = FormWidget(main);
  EXPECT_FALSE(widget->isVisible());
  // It stays hidden after loading until LM_SHOW. It then takes the manifest's 800x560.
  SendMessage(main, LM_SHOW, 1, 1);
  EXPECT_TRUE(widget->isVisible());
  EXPECT_EQ(widget->size(), QSize(800, 560));
  // A zero leaves that side as it was: 900 by 0 gives 900x560, then 0 by 600 gives 900x600.
  SendMessage(main, LM_RESIZE, 900, 0);
  SendMessage(main, LM_RESIZE, 0, 600);
  EXPECT_EQ(widget->size(), QSize(900, 600));
  // Rendered: more than one colour on the screen.
  QImage image;
  // Two pixels near the top and bottom edges differ once the page has been painted.
  ASSERT_TRUE(WaitFor([&] {
    image = widget->grab().toImage();
    return image.pixelColor(10, 10) != image.pixelColor(10, image.height() - 10);
  }));
  // The image is saved only when VELMORA_WEBCORE_SCREENSHOT names a file.
  if (const char* shot = std::getenv("VELMORA_WEBCORE_SCREENSHOT")) image.save(shot);
  // The form's handle reaches the real window.
  EXPECT_TRUE(velmora::MinimizeWindow(main));
  EXPECT_TRUE(widget->isMinimized());
  EXPECT_TRUE(velmora::RestoreWindow(main));
  EXPECT_FALSE(widget->isMinimized());
  // Hides the main form at the end.
  widget->hide();
}

}  // namespace
