#pragma once
// A page of a web view. The page API's messages arrive through prompt() with a marker; the
// view answers them. Every other prompt(), alert() and confirm() is the page's own and asks the
// user in a box titled with the program's name; <input type="file"> asks in Qt's file dialog in
// Chinese. A link to an address outside the trusted hosts goes to the user's own browser.
#include <QWebEnginePage>
#include <QWidget>
#include <functional>
#include <optional>

namespace loomhost {

class TWebPage : public QWebEnginePage {
  Q_OBJECT
public:
  // kind, message (JSON text), the calling frame's origin → the answer, or nothing to refuse.
  using TPageMessage =
      std::function<std::optional<QString>(const QString&, const QString&, const QUrl&)>;

  TWebPage(QWebEngineProfile* profile, TPageMessage onMessage, QWidget* view);

  static const QString& Marker();

protected:
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                        QString* result) override;
  void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                          const QStringList& acceptedMimeTypes) override;
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
  TPageMessage FOnMessage;
  QWidget* FView;
};

// Opens `url` in the user's own browser (the desktop's URL handler); false, logged, when that
// failed.
bool OpenInUsersBrowser(const QUrl& url);

// An address the shell hands to the user's browser rather than show: http(s) and mailto
// addresses outside the trusted hosts.
bool BelongsToUsersBrowser(const QUrl& url);

}  // namespace loomhost
