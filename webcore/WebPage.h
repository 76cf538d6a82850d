#pragma once
// A page of a web view. The page API's messages arrive through prompt() with a marker; the
// view answers them. Every other prompt() is the page's own and is shown as usual.
#include <QWebEnginePage>
#include <functional>
#include <optional>

namespace loomhost {

class TWebPage : public QWebEnginePage {
  Q_OBJECT
public:
  // kind, message (JSON text), the calling frame's origin → the answer, or nothing to refuse.
  using TPageMessage =
      std::function<std::optional<QString>(const QString&, const QString&, const QUrl&)>;

  TWebPage(QWebEngineProfile* profile, TPageMessage onMessage, QObject* parent);

  static const QString& Marker();

protected:
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                        QString* result) override;

private:
  TPageMessage FOnMessage;
};

}  // namespace loomhost
