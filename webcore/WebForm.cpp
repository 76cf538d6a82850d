/*
 * Builds and runs a web form: a top-level widget paired with a handle window whose procedure
 * forwards the shell's messages to it. The form holds a TWebView, with a find bar and a download
 * bar stacked beneath it. The constructor registers the form with TWebCore, and the destructor
 * unregisters it, deletes the view and then destroys the handle window. ShowModal runs a nested
 * event loop that closeEvent quits. CloseFromPage stores the page's result and values before a
 * deferred close, so closeEvent can tell a result the page chose from a close the user caused.
 * Page events reach the caller's handler through RaiseEvent, which logs handler exceptions instead
 * of letting them escape.
 */
#include "WebForm.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "CallerContext.h"
#include "FormBars.h"
#include "QtWindowState.h"
#include "WebCore.h"
#include "WebCoreServices.h"
#include "WebView.h"
#include "WindowMessages.h"

namespace loomhost {

namespace {

// The modal result of a form the user closed.
constexpr int kClosedByUser = 2;

}  // namespace

TWebForm::TWebForm(TProcWebBrowserEventEx handler, void* userContext, HWND parentWindow,
                   const TFormOptions& options)
    : FHandler(handler), FUserContext(userContext), FParentWindow(parentWindow) {
  // The window procedure can be called after the form is deleted, so it captures a guarded pointer
  // and answers 0 once the form is gone instead of calling into a dead object.
  QPointer<TWebForm> self(this);
  FHandle = velmora::CreateWindow(FORM_WINDOW_CLASS, "", [self](HWND, velmora::UINT msg,
                                                            velmora::WPARAM w, velmora::LPARAM l) {
    return self ? self->WindowProc(msg, w, l) : 0;
  });
  // Minimise, restore and bring to front by handle reach the real window.
  velmora::SetWindowState(FHandle, std::make_shared<velmora::QtWindowState>(this));
  FView = new TWebView(this, FHandle);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Stretch 1 gives the view all spare height; the find and download bars added after it keep
  // their own size below it.
  layout->addWidget(FView, 1);
  FFind = new TFindBar(FView, this);
  layout->addWidget(FFind);
  FDownloads = new TDownloadBar(this);
  layout->addWidget(FDownloads);
  const std::pair<QKeySequence, std::function<void()>> keys[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_F), [this] { OpenFind(); }},
      {QKeySequence(Qt::CTRL | Qt::Key_P), [this] { FView->Print(); }},
      {QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { FView->Zoom(1); }},
      {QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { FView->Zoom(1); }},
      {QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { FView->Zoom(-1); }},
      {QKeySequence(Qt::CTRL | Qt::Key_0), [this] { FView->Zoom(0); }},
  };
  for (const auto& [key, run] : keys) {
    auto* shortcut = new QShortcut(key, this);
    // WidgetWithChildrenShortcut makes the keys fire while focus is anywhere inside this form, the
    // web view included, but not while another form has focus.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, run);
  }
  Apply(options);
  TWebCore::Instance().AddForm(this);
}

TWebForm::~TWebForm() {
  TWebCore::Instance().RemoveForm(this);
  delete FView;  // before the form's window, which is the view window's parent
  velmora::DestroyWindow(FHandle);
}

void TWebForm::Apply(const TFormOptions& options) {
  // A width or height of 0 or less keeps the current value; for example, Width 0 and Height 500
  // keeps the width and sets the height to 500.
  resize(options.Width > 0 ? options.Width : width(), options.Height > 0 ? options.Height : height());
  // Locks whatever size the resize above produced, so Fixed without a width or height fixes the
  // current size.
  if (options.Fixed) setFixedSize(size());
  if (options.HideHeadBar) setWindowFlag(Qt::FramelessWindowHint);
  if (!options.Title.isEmpty()) setWindowTitle(options.Title);
}

void TWebForm::RaiseEvent(int eventType, const std::string& name, IAppContext* context) {
  if (!FHandler) return;
  try {
    // The handler gets the form as a QWidget pointer, the caller's own context pointer and the
    // name as a C string that lives only for this call.
    FHandler(static_cast<QWidget*>(this), FUserContext, eventType, name.c_str(), context);
  } catch (const std::exception& e) {
    // Handler exceptions are logged here and go no further, so they never unwind through Qt's
    // event dispatch or the page's call.
    Log().Write("the handler of event " + std::to_string(eventType) + " \"" + name +
                "\" failed: " + e.what());
  } catch (...) {
    Log().Write("the handler of event " + std::to_string(eventType) + " \"" + name + "\" failed");
  }
}

void TWebForm::Navigate(const QUrl& url) { FView->load(url); }

void TWebForm::OpenFind() { FFind->Open(); }

HWND TWebForm::WebID() const { return FView->WebID(); }

TViewForm* TWebForm::NewPopup(const TFormOptions& options) const {
  // The pop-up has no parent window but shares this form's handler and user context, so its events
  // reach the same handler.
  return new TWebForm(FHandler, FUserContext, 0, options);
}

int TWebForm::ShowModal(IAppContext* context) {
  // A second call while the loop runs returns 0 at once and leaves the first run's context and
  // result in place.
  if (FModalLoop) return 0;  // already modal
  QEventLoop loop;
  FModalLoop = &loop;
  FModalContext = context;
  // Cleared so that a result left over from an earlier run is not mistaken for this one's.
  FResultSet = false;
  setWindowModality(Qt::ApplicationModal);
  show();
  // Blocks here while events keep being processed, until closeEvent quits the loop.
  loop.exec();
  FModalLoop = nullptr;
  FModalContext = nullptr;
  setWindowModality(Qt::NonModal);
  return FModalResult;
}

void TWebForm::CloseFromPage(int result, IJsCallerInf* values) {
  FModalResult = result;
  FResultSet = true;
  if (FModalContext) {
    IJsCallerInf* target = FModalContext->JsCallerParams();
    // Values are copied by type: booleans as booleans, integers and floats both as floats,
    // everything else as text. Without a modal context the values are dropped, but the result is
    // still kept.
    for (int i = 0; i < values->ParamCount(); ++i) {
      const int type = values->ParamType(i);
      if (type == PARAM_BOOLEAN)
        target->AddParam(type, values->ParamAsBool(i, false));
      else if (type == PARAM_INTEGER || type == PARAM_FLOAT)
        target->AddParam(type, values->ParamAsFloat(i, 0));
      else
        target->AddParam(type, values->ParamAsText(i));
    }
  }
  // Not inside the page's own call, which is still running.
  QTimer::singleShot(0, this, &QWidget::close);
}

void TWebForm::closeEvent(QCloseEvent* event) {
  // A close with no result from the page (the title bar, window.close(), a quit) reports
  // kClosedByUser; the flag is then reset, so the next close starts clean.
  if (!FResultSet) FModalResult = kClosedByUser;
  FResultSet = false;
  if (FModalLoop) FModalLoop->quit();
  // Closing the main form ends the whole web core.
  if (this == TWebCore::Instance().MainForm()) TWebCore::Instance().Quit();
  event->accept();
}

velmora::LRESULT TWebForm::WindowProc(velmora::UINT msg, velmora::WPARAM wParam,
                                      velmora::LPARAM lParam) {
  switch (msg) {
    case LM_FOCUS:
      FView->setFocus();
      return 0;
    case LM_WEBID:
      return static_cast<velmora::LRESULT>(FView->WebID());
    case LM_SHOW:
      // wParam 2 asks for a modal show and answers with the modal result; any other value shows
      // and raises the form without waiting.
      if (wParam == 2) return ShowModal(nullptr);
      show();
      raise();
      return 0;
    case LM_RESIZE:
      // Each dimension changes only when its parameter is positive, so 0 leaves that dimension as
      // it is.
      if (wParam > 0) resize(static_cast<int>(wParam), height());
      if (lParam > 0) resize(width(), static_cast<int>(lParam));
      return 0;
    case LM_NAVIGATE: {
      // The address is a pointer into the sender's memory, so the message is refused when another
      // process sent it.
      if (velmora::InSendMessageFromOtherProcess()) {
        Log().Write("navigate message 3030 refused: it came from another process");
        return 0;
      }
      const auto* address = reinterpret_cast<const char*>(wParam);
      // A null pointer becomes an empty string, which the validity check below rejects.
      const QUrl url = TWebCore::Instance().ResolveUrl(QString::fromUtf8(address ? address : ""));
      if (!url.isValid() || url.isEmpty()) {
        Log().Write("navigate message 3030 without a valid address");
        return 0;
      }
      Navigate(url);
      return LM_DONE;
    }
    case LM_FORMOBJECT:
      // The widget pointer means something only inside this process, so another process gets 0.
      if (velmora::InSendMessageFromOtherProcess()) return 0;
      return reinterpret_cast<velmora::LRESULT>(static_cast<QWidget*>(this));
    case velmora::WM_DESTROY:
      return 0;
    default:
      return UnknownMessage("web form", FHandle, msg);
  }
}

}  // namespace loomhost
