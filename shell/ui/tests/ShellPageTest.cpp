// The shell's side of the web core in the real web core (offscreen): page calls dispatched to
// actions and answered, the extension module's hook, and a panel that embeds a web form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QWidget>
#include <chrono>
#include <functional>

#include "ActionRegistry.h"
#include "AppMainCoreCls.h"
#include "DynamicLibrary.h"
#include "ExtendModules.h"
#include "Loomhost.h"
#include "Sandbox.h"
#include "WebCoreControl.h"
#include "WindowMessages.h"

using namespace velmora;
using namespace velmora::shell;
using namespace loomhost;

namespace {

struct TEvent {
  int type;
  std::string name;
  HWND webId;
};
// The events of every page the test opened: the main form's as well as its own page's.
std::vector<TEvent> g_events;

// What the shell's event handlers do with a page call, and what the test watches for.
void Handler(void* sender, void* userContext, int type, const char* name, IAppContext* context) {
  if (auto hook = Loomhost().OnMainBrowserEvent()) {
    bool handled = false;
    hook(sender, userContext, type, name, context, &handled);
  }
  g_events.push_back({type, name, context ? context->WebID() : 0});
  if (std::string(name).find('.') != std::string::npos && type != EVENT_READY && type != EVENT_POPUP)
    AnswerPageCall(name, context);
}

bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

bool Seen(int type, const std::string& name) {
  for (const auto& e : g_events)
    if (e.type == type && e.name == name) return true;
  return false;
}

// Page-ready of that page alone: the main form's page loads beside a test's own page and may be
// ready first, while a script sent to the other page would still run in its empty first document.
bool ReadyIn(HWND webId) {
  for (const auto& e : g_events)
    if (e.type == EVENT_READY && e.webId == webId) return true;
  return false;
}

class ShellPage : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static bool ready = [] {
      RegisterActionClasses({&TAppMainCoreCls::Class()});
      const std::string manifest = R"({"MainPage":"webapp/index.html","Width":640,"Height":480,
          "extendModule":{"Modules":{"demo":"DemoExt.InitModule"}}})";
      if (!Loomhost().InitWebCore(manifest, false, true)) return false;
      ProvideQtFace();
      LoadExtendModules(manifest);
      mainForm = Loomhost().InitMainForm(false, nullptr, Handler, "");
      return mainForm != 0;
    }();
    ASSERT_TRUE(ready);
  }
  static inline HWND mainForm = 0;

  static HWND MainWebId() { return static_cast<HWND>(SendMessage(mainForm, LM_WEBID, 1, 0)); }
  static void Run(HWND webId, const std::string& script) {
    ASSERT_TRUE(Loomhost().ExecuteJavaScript(webId, script.c_str())) << script;
  }
};

TEST_F(ShellPage, PageCallsReachActionsAndTheirAnswersComeBack) {
  const HWND page = MainWebId();
  ASSERT_TRUE(WaitFor([&] { return ReadyIn(page); }));
  Run(page, "Loomhost.callAsync('appCore.RunTest', 'a', 'b').then(v => Loomhost.notify('async:' + v));");
  EXPECT_TRUE(WaitFor([] { return Seen(EVENT_NOTIFY, "async:RunTest OK参数：a,b,"); }));
  Run(page, "Loomhost.notify('sync:' + Loomhost.call('DemoExt.Echo', '甲', 2));");
  EXPECT_TRUE(WaitFor([] { return Seen(EVENT_NOTIFY, "sync:DemoExt:甲,2"); }));
  // The module's hook saw the main form's events before the shell handled them.
  auto demo = DynamicLibrary::Load(velmora::testing::BinDir() + "DemoExt.so");
  EXPECT_GE(demo.Bind<int()>("DemoExtSeen")(), 3);
}

TEST_F(ShellPage, PanelEmbedsAWebFormAndReleasesItWhenItGoes) {
  QWidget form;
  form.resize(500, 400);
  auto* holder = new QWidget(&form);  // a plain panel on the form: the form is the owner
  holder->resize(500, 400);
  auto* panel = new TWebCoreControl(holder);
  panel->SetOnWebBrowserEvent(Handler);
  form.show();
  EXPECT_EQ(panel->GetWebID(), 0u);  // nothing embedded yet
  panel->SetsUrl("loomhost://app/webapp/popup.html");
  const HWND webId = panel->GetWebID();
  ASSERT_GT(webId, 0u);
  ASSERT_TRUE(WaitFor([&] { return ReadyIn(webId); }));
  EXPECT_EQ(Loomhost().GetWebID(panel), webId);
  EXPECT_TRUE(panel->ExecuteJavaScript(0, "Loomhost.notify('from-panel');"));  // falls back to its page
  EXPECT_TRUE(WaitFor([] { return Seen(EVENT_NOTIFY, "from-panel"); }));
  // A page that is gone does not take the script: the panel's own page does.
  const HWND gone = CreateWindow("TLoomhostView", "", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  DestroyWindow(gone);
  EXPECT_TRUE(panel->ExecuteJavaScript(gone, "Loomhost.notify('retried');"));
  EXPECT_TRUE(WaitFor([] { return Seen(EVENT_NOTIFY, "retried"); }));
  QWidget* embedded = static_cast<QWidget*>(panel->WebCoreForm()->CurForm());
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(embedded->parentWidget(), panel);
  EXPECT_EQ(embedded->size(), panel->size());

  const HWND formHandle = panel->WebCoreForm()->Handle();
  delete panel;
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(formHandle); }));
  EXPECT_FALSE(IsWindow(webId));
}

// The sample module shows a page in a window of its own through a panel of the shell; that page's
// calls reach the actions.
TEST_F(ShellPage, AModuleMakesAPanelWhosePageCallsActions) {
  EXPECT_EQ(Loomhost().GetApplication(), static_cast<void*>(qApp));
  ASSERT_TRUE(WaitFor([] { return ReadyIn(MainWebId()); }));
  g_events.clear();
  Run(MainWebId(), "Loomhost.notify('panel:' + Loomhost.call('DemoExt.OpenPanel', 'webapp/popup.html'));");
  HWND panelPage = 0;
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& [type, name, webId] : g_events)
      if (type == EVENT_NOTIFY && name.starts_with("panel:")) panelPage = std::stoull(name.substr(6));
    return panelPage != 0;
  }));
  auto demo = DynamicLibrary::Load(velmora::testing::BinDir() + "DemoExt.so");
  auto lastEcho = demo.Bind<const char*()>("DemoExtLastEcho");
  // Asked again while the page is still loading (a script then runs in the page before it).
  auto next = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitFor([&] {
    if (std::chrono::steady_clock::now() >= next) {
      next += std::chrono::milliseconds(500);
      Loomhost().ExecuteJavaScript(panelPage, "if (window.Loomhost) Loomhost.callAsync('appCore.RunTest', 'p')"
                                              ".then(v => Loomhost.call('DemoExt.Echo', v));");
    }
    return std::string(lastEcho()) == "DemoExt:RunTest OK参数：p,";
  }));
  EXPECT_EQ(Loomhost().GetWebControl(nullptr), nullptr);  // no owner: logged, no panel
}

// A module may hold one of the web core's pop-up forms (its form object) in place of a panel.
TEST_F(ShellPage, PopUpFormsAreKnownByTheirFormObject) {
  g_events.clear();
  auto popup = Loomhost().GetWebCoreForm(0, nullptr, false, "webapp/popup.html", Handler, nullptr);
  ASSERT_TRUE(popup);
  popup->Show();
  const HWND webId = static_cast<HWND>(SendMessage(popup->Handle(), LM_WEBID, 1, 0));
  ASSERT_GT(webId, 0u);
  ASSERT_TRUE(WaitFor([&] { return ReadyIn(webId); }));
  void* object = reinterpret_cast<void*>(SendMessage(popup->Handle(), LM_FORMOBJECT, 0, 0));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(Loomhost().GetWebID(object), webId);
  EXPECT_TRUE(Loomhost().ExecuteJavaScript(object, "Loomhost.notify('in-popup');"));
  EXPECT_TRUE(WaitFor([] { return Seen(EVENT_NOTIFY, "in-popup"); }));
  int other = 0;
  EXPECT_EQ(Loomhost().GetWebID(&other), 0u);  // anything else is no page
  popup->Close();
}

// The panel's focus message 1124: 1 focuses the form's first control; any other wParam brings the
// panel's window to the front and then gives the keyboard focus to the window lParam (2, then 3).
TEST_F(ShellPage, PanelFocusMessageWalksItsChain) {
  struct FocusProbe final : IWindowState {
    int focused = 0;
    bool IsMinimized() override { return false; }
    void Minimize() override {}
    void Restore() override {}
    void BringToFront() override {}
    bool IsForeground() override { return false; }
    void SetFocus() override { ++focused; }
  };
  QWidget form;
  auto* edit = new QLineEdit(&form);  // the form's first control
  auto* panel = new TWebCoreControl(&form);
  form.show();
  const HWND target = CreateWindow("FocusTarget", "", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  auto probe = std::make_shared<FocusProbe>();
  SetWindowState(target, probe);

  PostMessage(panel->Handle(), 1124, 1, 1);
  EXPECT_TRUE(WaitFor([&] { return form.focusWidget() == edit; }));
  PostMessage(panel->Handle(), 1124, 7, static_cast<LPARAM>(target));
  EXPECT_TRUE(WaitFor([&] { return probe->focused == 1; }));
  PostMessage(panel->Handle(), 1124, 3, static_cast<LPARAM>(target));
  EXPECT_TRUE(WaitFor([&] { return probe->focused == 2; }));
  DestroyWindow(target);
}

TEST_F(ShellPage, PanelsNeedAFormToLiveOn) {
  auto errorOf = [](QWidget* owner) -> std::string {
    try {
      TWebCoreControl panel(owner);
    } catch (const EShellError& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(errorOf(nullptr), "实例化TWebCoreControl时Owner不能为nil");
  QFrame bare;  // no owner and no form
  EXPECT_EQ(errorOf(&bare), "实例化TWebCoreControl时，必须传入此控件所属窗口");
  QWidget form;
  EXPECT_EQ(errorOf(&form), "");
}

}  // namespace
