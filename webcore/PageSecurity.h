#pragma once
// Who a page talks to: a certificate error shows a Chinese error page naming the host and the
// reason and is never overridden; a server asking for a client certificate gets the user's
// choice, kept for the session; a server or proxy asking for a log-in gets a name and password
// from a Chinese form. Credentials are never logged.
#include <QObject>
#include <QUrl>

class QAuthenticator;
class QWebEngineCertificateError;
class QWebEngineClientCertificateSelection;
class QWebEnginePage;
class QWidget;

namespace loomhost {

class TPageSecurity : public QObject {
  Q_OBJECT
public:
  TPageSecurity(QWebEnginePage* page, QWidget* window);

  // The Chinese reason of a certificate error type.
  static QString Reason(int certificateErrorType);

private:
  void OnCertificateError(const QWebEngineCertificateError& error);
  void OnLoadFinished(bool ok);
  void OnClientCertificate(QWebEngineClientCertificateSelection selection);
  void OnLogin(const QUrl& url, QAuthenticator* authenticator, const QString& proxyHost);

  QWebEnginePage* FPage;
  QWidget* FWindow;
  // The refused certificate's page, shown once its load has failed.
  QUrl FRefusedUrl;
  QString FRefusedReason;
};

}  // namespace loomhost
