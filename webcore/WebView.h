#pragma once
// One page's view: a window of its own (its handle is the page's web id), the page API's
// messages of its page, answers to pending calls, scripts and registered functions; what a
// person does with the page (print, zoom, the context menu) and what happens when its renderer
// ends.
#include <QElapsedTimer>
#include <QWebEngineView>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CrashGuard.h"
#include "LoomhostInterfaces.h"

class QJsonObject;
class QWebEngineNewWindowRequest;

namespace loomhost {

class TViewForm;
class TAppContext;
class TPagePermissions;

class TWebView : public QWebEngineView {
  Q_OBJECT
public:
  TWebView(TViewForm* form, HWND formWindow);
  ~TWebView() override;

  HWND WebID() const { return FWebID; }
  TViewForm* Form() const { return FForm; }
  // Delivers the answer of a callAsync waiting under `callerNo`; false when none waits.
  bool AnswerCall(int callerNo, std::string_view text);
  // Rejects the callAsync waiting under `callerNo`, when one still waits: its call was left
  // without an answer.
  void FailCall(int callerNo, const std::string& name);
  void RunScript(const std::string& script);

  void Print();
  // Ctrl +, Ctrl -, Ctrl 0: the zoom steps; the factor is kept for the page's host.
  void Zoom(int step);
  // The Chinese context menu of what was clicked last.
  QMenu* MakeContextMenu();

protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  std::optional<QString> OnPageMessage(const QString& kind, const QString& message,
                                       const QUrl& origin);
  QString RaiseCall(int eventType, const QJsonObject& fields, int callerNo);
  // Hands the page a large answer it was told of, once; "" when none waits under `callerNo`.
  QString TakeAnswer(int callerNo);
  void OnLoadFinished(bool ok);
  void OnNewWindow(QWebEngineNewWindowRequest& request);
  void OnRendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
  bool TakeOpening(const QUrl& url);
  velmora::LRESULT WindowProc(velmora::UINT msg, velmora::WPARAM wParam, velmora::LPARAM lParam);

  TViewForm* FForm;
  HWND FWebID = 0;
  std::set<int> FWaiting;
  std::map<int, QString> FAnswers;  // large answers the page has yet to take
  int FLastCallerNo = 0;
  TPagePermissions* FPermissions = nullptr;
  // Windows a trusted frame said it opens, with when it said so.
  struct TOpening {
    QUrl Url;
    QElapsedTimer Since;
  };
  std::vector<TOpening> FOpenings;
  TCrashGuard FCrashes;
  QString FZoomHost;
};

}  // namespace loomhost
