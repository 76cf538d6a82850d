/*
 * Hosts a web core form inside a Qt widget: each panel fills its owner and owns a native handle
 * for focus messages. On the first navigation it asks the bridge for a form, reparents that form's
 * widget into its layout and records it in a shared map. Events from the web core arrive at the
 * static EventRelay, which looks the sender up in that map under a lock, notes the latest page id
 * and forwards the event to the panel's handler. Taking the form out, by the form's own callback
 * or the destructor, removes the map entry before the widget is detached.
 */
#include "WebCoreControl.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMainWindow>
#include <QVBoxLayout>
#include <map>
#include <mutex>

#include "TkvqContext.h"
#include "WindowMessages.h"

namespace velmora::shell {

using namespace loomhost;

namespace {

// Which panel embeds which form object, for the event relay.
std::mutex g_panelsLock;
// Keyed by the embedded form widget, which is the sender the relay receives; entries exist only
// while a form is embedded.
std::map<void*, TWebCoreControl*> g_panels;

bool IsForm(QWidget* w) {
  return w->isWindow() && (qobject_cast<QMainWindow*>(w) || qobject_cast<QDialog*>(w) ||
                           w->metaObject() == &QWidget::staticMetaObject);
}

QWidget* EffectiveOwner(QWidget* owner) {
  if (!owner) throw EShellError("实例化TWebCoreControl时Owner不能为nil");
  // The owner's parent when it has one, otherwise the owner itself; that widget must be a
  // top-level form or a scroll area.
  QWidget* effective = owner->parentWidget() ? owner->parentWidget() : owner;
  if (!IsForm(effective) && !qobject_cast<QAbstractScrollArea*>(effective))
    throw EShellError("实例化TWebCoreControl时，必须传入此控件所属窗口");
  return effective;
}

}  // namespace

TWebCoreControl::TWebCoreControl(QWidget* AOwner, TLoomhost& bridge)
    : QFrame(AOwner), bridge_(bridge), owner_(EffectiveOwner(AOwner)) {
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setFocusPolicy(Qt::StrongFocus);
  setGeometry(AOwner->rect());
  // Follows the owner's resizes through eventFilter, so the panel keeps filling it.
  AOwner->installEventFilter(this);
  setLayout(new QVBoxLayout);
  layout()->setContentsMargins(0, 0, 0, 0);
  handle_ = CreateWindow("TWebCoreControl", "", [this](HWND, UINT msg, WPARAM w, LPARAM l) {
    return PanelProc(msg, w, l);
  });
  bridge_.RegisterWebControl(this, this);
}

TWebCoreControl::~TWebCoreControl() {
  // Cleared first so that events relayed during the teardown below reach no handler.
  onWebBrowserEvent_ = nullptr;
  bridge_.UnregisterWebControl(this);
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  FWebCoreForm.reset();  // takes an embedded form out and has the web core release it
  DestroyWindow(handle_);
}

HRESULT TWebCoreControl::QueryInterface(const GUID& iid, void** object) {
  if (!object) return E_NOINTERFACE;
  if (iid == IID_IUnknown || iid == IID_IWebCoreControlInf) {
    *object = static_cast<IWebCoreControlInf*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

void TWebCoreControl::TakeFormOut() {
  if (!form_) return;
  {
    std::lock_guard lock(g_panelsLock);
    // Erased before the widget is detached, so the relay no longer finds this panel for it.
    g_panels.erase(form_.data());
  }
  form_->hide();
  form_->setParent(nullptr);
  form_->close();
  form_ = nullptr;
}

void TWebCoreControl::Embed() {
  if (FWebCoreForm) return;
  FWebCoreForm = bridge_.GetWebCoreForm(handle_, userContext, bUseIE, "", &TWebCoreControl::EventRelay, nullptr);
  // If no widget comes back, the form is still shown but not embedded, and form_ stays null.
  auto* form = reinterpret_cast<QWidget*>(SendMessage(FWebCoreForm->Handle(), LM_FORMOBJECT, 0, 0));
  if (form) {
    {
      std::lock_guard lock(g_panelsLock);
      g_panels[form] = this;
    }
    form_ = form;
    form->setParent(this);
    layout()->addWidget(form);
    form->show();
    FWebCoreForm->SetEmbedded(form, [this] { TakeFormOut(); });
  }
  FWebCoreForm->Show();
  // Posted, so focus moves after the form is shown; wParam 1 gives it to the first focusable child
  // of the owner form.
  PostMessage(handle_, LM_PANELFOCUS, 1, 1);
}

void TWebCoreControl::SetsUrl(const char* url) {
  sUrl_ = url ? url : "";
  Embed();
  SendMessage(FWebCoreForm->Handle(), LM_NAVIGATE, reinterpret_cast<WPARAM>(sUrl_.c_str()), 10);
}

HWND TWebCoreControl::GetWebID() {
  if (!FWebCoreForm) return 0;
  webId_ = static_cast<HWND>(SendMessage(FWebCoreForm->Handle(), LM_WEBID, 1, static_cast<LPARAM>(handle_)));
  return webId_;
}

bool TWebCoreControl::ExecuteJavaScript(HWND webId, const char* script) {
  // The caller's page first; without one, or when it did not take the script, the panel's own.
  if (static_cast<std::int64_t>(webId) >= 1 && bridge_.ExecuteJavaScript(webId, script)) return true;
  return bridge_.ExecuteJavaScript(GetWebID(), script);
}

void TWebCoreControl::EventRelay(void* sender, void* userContext, int eventType, const char* eventName,
                                 IAppContext* context) {
  TWebCoreControl* panel = nullptr;
  {
    std::lock_guard lock(g_panelsLock);
    if (auto it = g_panels.find(sender); it != g_panels.end()) panel = it->second;
  }
  if (!panel) return;
  // Only positive ids replace the remembered one, which GetWebID later overwrites with a fresh
  // query.
  if (context && static_cast<std::int64_t>(context->WebID()) > 0) panel->webId_ = context->WebID();
  if (panel->onWebBrowserEvent_) panel->onWebBrowserEvent_(panel, userContext, eventType, eventName, context);
}

LRESULT TWebCoreControl::PanelProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Focus runs in posted steps. 1 focuses the owner's first enabled, visible, tab-focusable child.
  // Any other value posts 2, which raises and activates the top window and then posts 3, which
  // focuses the handle given in lParam.
  if (msg != LM_PANELFOCUS) return 0;
  switch (wParam) {
    case 1:
      if (IsForm(owner_))
        for (QWidget* child : owner_->findChildren<QWidget*>())
          if (child->isEnabled() && child->isVisible() && (child->focusPolicy() & Qt::TabFocus)) {
            child->setFocus(Qt::OtherFocusReason);
            break;
          }
      break;
    case 2:
      window()->raise();
      window()->activateWindow();
      PostMessage(handle_, LM_PANELFOCUS, 3, lParam);
      break;
    case 3:
      SetFocus(static_cast<HWND>(lParam));
      break;
    default:
      PostMessage(handle_, LM_PANELFOCUS, 2, lParam);
  }
  return 0;
}

void TWebCoreControl::focusInEvent(QFocusEvent* event) {
  QFrame::focusInEvent(event);
  // Only with an embedded form is the web form told that the panel has focus.
  if (FWebCoreForm && form_) PostMessage(FWebCoreForm->Handle(), LM_FOCUS, 1, static_cast<LPARAM>(handle_));
}

bool TWebCoreControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QFrame::eventFilter(watched, event);
}

void ProvideQtFace(TLoomhost& bridge) {
  bridge.SetApplication(qApp);
  bridge.SetWebControlFactory([&bridge](void* owner) -> loomhost::IWebCoreControlInf* {
    try {  // nothing thrown may reach the module
      // The factory captures bridge by reference, so the bridge must outlive every call to it; a
      // failed constructor is logged and yields no panel.
      auto* panel = new TWebCoreControl(static_cast<QWidget*>(owner), bridge);
      panel->SetOnWebBrowserEvent(&TTkvqContext::OnLoginFormEvent);
      return panel;
    } catch (const std::exception& e) {
      bridge.Log("GetWebControl异常：%s", std::string(e.what()));
      return nullptr;
    }
  });
}

}  // namespace velmora::shell
