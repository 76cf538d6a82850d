#pragma once
// TWebCoreControl: a panel that embeds one web form of the web core inside a shell window. The
// form is made on the first navigation and lives until the panel goes.
#include <QFrame>
#include <QPointer>
#include <memory>
#include <string>

#include "Loomhost.h"

namespace velmora::shell {

class TWebCoreControl : public QFrame, public loomhost::IWebCoreControlInf {
public:
  // EShellError "实例化TWebCoreControl时Owner不能为nil" without an owner, and
  // "实例化TWebCoreControl时，必须传入此控件所属窗口" when neither the owner's owner nor the owner
  // is a form or a scroll area. The panel fills the owner.
  explicit TWebCoreControl(QWidget* AOwner, TLoomhost& bridge = Loomhost());
  ~TWebCoreControl() override;

  std::string sRunParams;
  bool bUseIE = false;
  void* userContext = nullptr;
  HWND Handle() const { return handle_; }  // the panel's own window
  TAppForm* WebCoreForm() const { return FWebCoreForm.get(); }

  // IWebCoreControlInf; the panel's lifetime is its owner's, so nothing is counted.
  loomhost::HRESULT QueryInterface(const loomhost::GUID& iid, void** object) override;
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  void* Instance() override { return this; }
  HWND GetWebID() override;
  const char* GetsUrl() override { return sUrl_.c_str(); }
  loomhost::TProcWebBrowserEventEx OnWebBrowserEvent() override { return onWebBrowserEvent_; }
  void SetOnWebBrowserEvent(loomhost::TProcWebBrowserEventEx handler) override { onWebBrowserEvent_ = handler; }
  // Embeds the web form when needed, then navigates it (3030).
  void SetsUrl(const char* url) override;
  bool ExecuteJavaScript(HWND webId, const char* script) override;

protected:
  void focusInEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  static void EventRelay(void* sender, void* userContext, int eventType, const char* eventName,
                         loomhost::IAppContext* context);
  void Embed();
  LRESULT PanelProc(UINT msg, WPARAM wParam, LPARAM lParam);
  void TakeFormOut();

  TLoomhost& bridge_;
  QWidget* owner_;
  HWND handle_ = 0;
  std::string sUrl_;
  HWND webId_ = 0;
  loomhost::TProcWebBrowserEventEx onWebBrowserEvent_ = nullptr;
  std::unique_ptr<TAppForm> FWebCoreForm;
  QPointer<QWidget> form_;
};

// What extension modules ask of the Qt side, given to the bridge once the application exists: the
// application (GetApplication) and panels (GetWebControl, on a QWidget as owner). A panel's page
// calls are dispatched as on the shell's other forms until the module sets a handler of its own.
void ProvideQtFace(TLoomhost& bridge = Loomhost());

}  // namespace velmora::shell
