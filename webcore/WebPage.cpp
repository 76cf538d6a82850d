#include "WebPage.h"

namespace loomhost {

TWebPage::TWebPage(QWebEngineProfile* profile, TPageMessage onMessage, QObject* parent)
    : QWebEnginePage(profile, parent), FOnMessage(std::move(onMessage)) {}

const QString& TWebPage::Marker() {
  static const QString marker = QStringLiteral("\u0001Loomhost\u0001");
  return marker;
}

bool TWebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                const QString& defaultValue, QString* result) {
  if (!msg.startsWith(Marker()))
    return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
  const std::optional<QString> answer =
      FOnMessage(msg.mid(Marker().size()), defaultValue, securityOrigin);
  if (!answer) return false;
  *result = *answer;
  return true;
}

}  // namespace loomhost
