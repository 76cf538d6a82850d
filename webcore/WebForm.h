#pragma once
// A web form: a window of its own holding one web view, with its find bar and download bar below
// it and the keys a person uses on pages (Ctrl+F, Ctrl +/-/0, Ctrl+P); raises its pages' events to
// the handler it was given. The form is the QWidget that message 6030 hands out for embedding.
#include "ViewForm.h"

class QEventLoop;

namespace loomhost {

class TFindBar;

class TWebForm : public TViewForm {
  Q_OBJECT
public:
  TWebForm(TProcWebBrowserEventEx handler, void* userContext, HWND parentWindow,
           const TFormOptions& options);
  ~TWebForm() override;

  HWND Handle() const override { return FHandle; }
  HWND ParentWindow() const override { return FParentWindow; }
  TWebView* View() const override { return FView; }
  HWND WebID() const override;
  void* UserContext() const override { return FUserContext; }
  bool InModalRun() const override { return FModalLoop != nullptr; }
  TDownloadBar* DownloadBar() const override { return FDownloads; }
  void OpenFind() override;

  void RaiseEvent(int eventType, const std::string& name, IAppContext* context) override;
  void Navigate(const QUrl& url) override;
  // Shows the form modally until it closes; the answer is its modal result. `context` (may be
  // none) receives the values the page closes with.
  int ShowModal(IAppContext* context);
  void CloseFromPage(int result, IJsCallerInf* values) override;
  TViewForm* NewPopup(const TFormOptions& options) const override;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void Apply(const TFormOptions& options);
  velmora::LRESULT WindowProc(velmora::UINT msg, velmora::WPARAM wParam, velmora::LPARAM lParam);

  TProcWebBrowserEventEx FHandler;
  void* FUserContext;
  HWND FParentWindow;
  HWND FHandle = 0;
  TWebView* FView = nullptr;
  TFindBar* FFind = nullptr;
  TDownloadBar* FDownloads = nullptr;
  QEventLoop* FModalLoop = nullptr;
  IAppContext* FModalContext = nullptr;
  int FModalResult = 0;
  bool FResultSet = false;
};

}  // namespace loomhost
