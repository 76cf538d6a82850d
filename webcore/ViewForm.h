#pragma once
// The form a page's view lives in, as the core, the view and the page's parts see it; TWebForm is
// the one kind. The view raises its page's events through it and opens pop-ups as forms like it.
#include <QString>
#include <QUrl>
#include <QWidget>
#include <string>

#include "LoomhostInterfaces.h"

namespace loomhost {

class TDownloadBar;
class TWebView;

struct TFormOptions {
  int Width = 0;   // 0: as it is
  int Height = 0;
  bool HideHeadBar = false;  // no window frame
  bool Fixed = false;        // the user cannot resize it
  QString Title;

  // "Width", "Height", "HideHeadBar", "Fixed", "Title" of `params` (may be none).
  static TFormOptions From(IControlParamsInf* params);
};

class TViewForm : public QWidget {
public:
  using QWidget::QWidget;

  virtual HWND Handle() const = 0;
  // The window the form is embedded in; 0 when none.
  virtual HWND ParentWindow() const = 0;
  virtual TWebView* View() const = 0;
  virtual HWND WebID() const = 0;  // its view's
  virtual void* UserContext() const = 0;
  virtual bool InModalRun() const = 0;
  virtual TDownloadBar* DownloadBar() const = 0;
  virtual void OpenFind() = 0;
  virtual void Navigate(const QUrl& url) = 0;

  // Hands a page event to the handler; the handler's errors stop here.
  virtual void RaiseEvent(int eventType, const std::string& name, IAppContext* context) = 0;
  // The page's close: ends the form after the page's call has returned.
  virtual void CloseFromPage(int result, IJsCallerInf* values) = 0;
  // A new form (not shown) for a pop-up of its page, with this form's handler and user context.
  virtual TViewForm* NewPopup(const TFormOptions& options) const = 0;
};

}  // namespace loomhost
