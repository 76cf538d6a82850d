/*
 * Handles a page's connection-security events. Certificate errors are always rejected and
 * remembered, so that when the load then fails the page is replaced by a Chinese error page.
 * Client-certificate requests are answered from a choice kept per host and port, or by asking the
 * user. Server and proxy log-ins are filled from a name-and-password form. FRefusedUrl and
 * FRefusedReason carry state from OnCertificateError to OnLoadFinished: the first sets them and
 * the second clears the URL.
 */
#include "PageSecurity.h"

#include <QAuthenticator>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEnginePage>
#include <map>

#include "ErrorPage.h"
#include "PageDialogs.h"
#include "WebCoreServices.h"

namespace loomhost {

namespace {

std::string Text(const QString& text) { return text.toStdString(); }

// The certificate each server got this session, by host and port.
std::map<QString, QSslCertificate>& ChosenCertificates() {
  // Allocated once and never freed, so the map lives for the whole process and is shared by every
  // TPageSecurity.
  static auto* chosen = new std::map<QString, QSslCertificate>;
  return *chosen;
}

QString Describe(const QSslCertificate& certificate) {
  const QStringList names = certificate.subjectInfo(QSslCertificate::CommonName);
  const QStringList issuers = certificate.issuerInfo(QSslCertificate::CommonName);
  // Shows the subject's common names, or the serial number when there are none, then the issuer's
  // names or 未知, then the expiry date as yyyy-MM-dd.
  return QStringLiteral("%1（颁发者：%2，有效期至 %3）")
      .arg(names.isEmpty() ? certificate.serialNumber() : names.join(' '),
           issuers.isEmpty() ? QStringLiteral("未知") : issuers.join(' '),
           certificate.expiryDate().toString(QStringLiteral("yyyy-MM-dd")));
}

}  // namespace

TPageSecurity::TPageSecurity(QWebEnginePage* page, QWidget* window) : QObject(page), FPage(page), FWindow(window) {
  connect(page, &QWebEnginePage::certificateError, this, &TPageSecurity::OnCertificateError);
  connect(page, &QWebEnginePage::loadFinished, this, &TPageSecurity::OnLoadFinished);
  connect(page, &QWebEnginePage::selectClientCertificate, this, &TPageSecurity::OnClientCertificate);
  connect(page, &QWebEnginePage::authenticationRequired, this,
          [this](const QUrl& url, QAuthenticator* authenticator) { OnLogin(url, authenticator, QString()); });
  connect(page, &QWebEnginePage::proxyAuthenticationRequired, this, &TPageSecurity::OnLogin);
}

QString TPageSecurity::Reason(int type) {
  using E = QWebEngineCertificateError;
  switch (type) {
    case E::CertificateCommonNameInvalid: return QStringLiteral("证书上的名称与该网站的地址不符");
    case E::CertificateDateInvalid: return QStringLiteral("证书已过期或尚未生效");
    case E::CertificateAuthorityInvalid: return QStringLiteral("证书不是由受信任的机构颁发的");
    case E::CertificateRevoked: return QStringLiteral("证书已被吊销");
    case E::CertificateWeakSignatureAlgorithm: return QStringLiteral("证书使用了不安全的签名算法");
    case E::CertificateWeakKey: return QStringLiteral("证书的密钥强度不够");
    case E::CertificateValidityTooLong: return QStringLiteral("证书的有效期过长");
    case E::CertificateNameConstraintViolation:
    case E::CertificateNonUniqueName: return QStringLiteral("证书上的名称无效");
    case E::SslObsoleteVersion: return QStringLiteral("该网站使用的加密协议已过时");
    case E::SslPinnedKeyNotInCertificateChain: return QStringLiteral("证书与该网站预期的证书不符");
    // Every other type gets the general reason.
    default: return QStringLiteral("证书无效");
  }
}

void TPageSecurity::OnCertificateError(const QWebEngineCertificateError& error) {
  // rejectCertificate is not const, so it is called on a copy of the const error.
  QWebEngineCertificateError refused = error;
  // Never overridden: a page that is not who it says could read the user's token.
  refused.rejectCertificate();
  // Only the last refused URL and its reason are kept for the next failed load.
  FRefusedUrl = error.url();
  FRefusedReason = Reason(error.type());
  Log().Write("certificate of " + Text(error.url().host()) + " refused for " + Text(error.url().toString()) + ": " +
              Text(error.description()));
}

void TPageSecurity::OnLoadFinished(bool ok) {
  // A successful load, or a failure with no refused certificate pending, leaves the page alone.
  if (ok || FRefusedUrl.isEmpty()) return;
  const QUrl url = FRefusedUrl;
  // Cleared before the error page loads, so each refusal shows its page once.
  FRefusedUrl.clear();
  const QString host = url.host();
  const std::string html =
      ErrorPageHtml(Text(QStringLiteral("无法安全地连接到 %1").arg(host)),
                    Text(QStringLiteral("%1 的安全证书有问题：%2。为保护您的信息，已停止打开该网站。请稍后再试，或与网站管理员联系。")
                             .arg(host, FRefusedReason)),
                    Text(url.toString()));
  // No base address: the error page has an opaque origin of its own and no page API.
  FPage->setHtml(QString::fromStdString(html));
}

void TPageSecurity::OnClientCertificate(QWebEngineClientCertificateSelection selection) {
  const QUrl host = selection.host();
  // The key is host and port, with 443 when no port is given, for example "a.example:443".
  const QString key = host.host() + ':' + QString::number(host.port(443));
  const QList<QSslCertificate> offered = selection.certificates();
  // A remembered certificate is reused only when the server offers it again; otherwise the user is
  // asked anew.
  if (const auto it = ChosenCertificates().find(key); it != ChosenCertificates().end() && offered.contains(it->second)) {
    selection.select(it->second);
    return;
  }
  if (offered.isEmpty()) {
    Log().Write("server " + Text(key) + " asked for a client certificate; there is none");
    selection.selectNone();
    return;
  }
  QStringList choices;
  for (const QSslCertificate& certificate : offered) choices << Describe(certificate);
  const int chosen = AskChoice(FWindow, QStringLiteral("%1 要求出示证书以确认您的身份。\n请选择证书：").arg(host.host()), choices);
  // A cancel answers selectNone and remembers nothing, so the next request asks again.
  if (chosen < 0) {
    Log().Write("server " + Text(key) + " asked for a client certificate; the user chose none");
    selection.selectNone();
    return;
  }
  // The choice then holds for every page in the process, keyed by host and port.
  ChosenCertificates()[key] = offered[chosen];
  Log().Write("server " + Text(key) + " asked for a client certificate; the user chose one");
  selection.select(offered[chosen]);
}

void TPageSecurity::OnLogin(const QUrl& url, QAuthenticator* authenticator, const QString& proxyHost) {
  // The realm appears in full-width parentheses only when the server names one.
  const QString realm = authenticator->realm().isEmpty() ? QString() : QStringLiteral("（%1）").arg(authenticator->realm());
  const QString what = proxyHost.isEmpty()
                           ? QStringLiteral("%1 要求输入用户名和密码%2。").arg(url.host(), realm)
                           : QStringLiteral("代理服务器 %1 要求输入用户名和密码%2。").arg(proxyHost, realm);
  // The name field is prefilled from the authenticator; the password is always typed afresh.
  QString user = authenticator->user();
  QString password;
  const std::string who = Text(proxyHost.isEmpty() ? url.host() : proxyHost);
  if (!AskLogin(FWindow, what, user, password)) {
    Log().Write((proxyHost.isEmpty() ? "log-in for " : "proxy log-in for ") + who + ": cancelled by the user");
    *authenticator = QAuthenticator();  // no answer: the request fails
    return;
  }
  Log().Write((proxyHost.isEmpty() ? "log-in for " : "proxy log-in for ") + who + ": answered");
  // Only the authenticator gets the name and password; the log lines above carry the host alone.
  authenticator->setUser(user);
  authenticator->setPassword(password);
}

}  // namespace loomhost
