#pragma once
// A web form: a window of its own holding one web view, with its find bar and download bar below
// it and the keys a person uses on pages (Ctrl+F, Ctrl +/-/0, Ctrl+P); raises its pages' events to
// the handler it was given. The form is the QWidget that message 6030 hands out for embedding.
#include <QWidget>

#include "api/LoomhostInterfaces.h"

class QEventLoop;

namespace loomhost {

class TWebView;
class TDownloadBar;
class TFindBar;

struct TFormOptions {
  int Width = 0;   // 0: as it is
  int Height = 0;
  bool HideHeadBar = false;  // no window frame
  bool Fixed = false;        // the user cannot resize it
  QString Title;

  // "Width", "Height", "HideHeadBar", "Fixed", "Title" of `params` (may be none).
  static TFormOptions From(IControlParamsInf* params);
};

class TWebForm : public QWidget {
  Q_OBJECT
public:
  TWebForm(TProcWebBrowserEventEx handler, void* userContext, HWND parentWindow,
           const TFormOptions& options);
  ~TWebForm() override;

  HWND Handle() const { return FHandle; }
  HWND ParentWindow() const { return FParentWindow; }
  TWebView* View() const { return FView; }
  TProcWebBrowserEventEx Handler() const { return FHandler; }
  void* UserContext() const { return FUserContext; }
  bool InModalRun() const { return FModalLoop != nullptr; }
  TDownloadBar* DownloadBar() const { return FDownloads; }
  void OpenFind();

  // Hands a page event to the handler; the handler's errors stop here.
  void RaiseEvent(int eventType, const std::string& name, IAppContext* context);
  void Navigate(const QUrl& url);
  // Shows the form modally until it closes; the answer is its modal result. `context` (may be
  // none) receives the values the page closes with.
  int ShowModal(IAppContext* context);
  // The page's close: ends the form after the page's call has returned.
  void CloseFromPage(int result, IJsCallerInf* values);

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
