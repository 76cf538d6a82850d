/*
 * Routes a web page's dialogs and navigation. Prompt text that starts with the marker goes to the
 * view's message callback with the marker stripped. Plain prompt, alert, confirm and file choosing
 * go to the program's own dialogs, parented on the view. acceptNavigationRequest sends the clicked
 * links that BelongsToUsersBrowser picks to OpenInUsersBrowser instead of loading them.
 */
#include "WebPage.h"

#include "PageDialogs.h"
#include "Processes.h"
#include "WebCore.h"
#include "WebCoreServices.h"

namespace loomhost {

TWebPage::TWebPage(QWebEngineProfile* profile, TPageMessage onMessage, QWidget* view)
    : QWebEnginePage(profile, view), FOnMessage(std::move(onMessage)), FView(view) {}

const QString& TWebPage::Marker() {
  // The control characters around the name keep a page's ordinary prompt text from being taken as
  // a page API message.
  static const QString marker = QStringLiteral("\u0001Loomhost\u0001");
  return marker;
}

bool TWebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                const QString& defaultValue, QString* result) {
  if (!msg.startsWith(Marker())) {
    const std::optional<QString> text = AskText(FView, msg, defaultValue);
    // A cancelled box leaves *result untouched and returns false, which the page's prompt() sees
    // as null.
    if (text) *result = *text;
    return text.has_value();
  }
  const std::optional<QString> answer =
      FOnMessage(msg.mid(Marker().size()), defaultValue, securityOrigin);
  // No answer means a refusal: the page's prompt() then yields null.
  if (!answer) return false;
  *result = *answer;
  return true;
}

void TWebPage::javaScriptAlert(const QUrl&, const QString& msg) { ShowAlert(FView, msg); }

bool TWebPage::javaScriptConfirm(const QUrl&, const QString& msg) { return AskConfirm(FView, msg); }

QStringList TWebPage::chooseFiles(FileSelectionMode mode, const QStringList&, const QStringList& acceptedMimeTypes) {
  // Multiple selection maps to Several and folder upload to Folder; every other mode, single open
  // or save, maps to One.
  const TUploadMode upload = mode == FileSelectOpenMultiple ? TUploadMode::Several
                             : mode == FileSelectUploadFolder ? TUploadMode::Folder
                                                              : TUploadMode::One;
  return AskFilesToUpload(FView, upload, acceptedMimeTypes);
}

bool TWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // The error and crash pages' reload goes back to the page they stand for.
  const bool fromErrorPage = this->url().scheme() == QLatin1String("data");
  // Only main-frame link clicks are diverted; typed loads, redirects, script navigation and
  // subframes load in place.
  if (isMainFrame && type == NavigationTypeLinkClicked && !fromErrorPage && BelongsToUsersBrowser(url)) {
    OpenInUsersBrowser(url);
    return false;
  }
  return true;
}

bool BelongsToUsersBrowser(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("mailto")) return true;
  // Any other scheme, such as file or data, stays in the shell.
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !TWebCore::Instance().IsTrusted(url);
}

bool OpenInUsersBrowser(const QUrl& url) {
  const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
  const velmora::StartOutcome opened = velmora::ShellOpen(address);
  // Both outcomes are logged, the failure with the system's error text.
  Log().Write("address " + address + (opened ? " handed to the user's browser" : " could not be handed to the user's browser: " + opened.ErrorText()));
  return static_cast<bool>(opened);
}

}  // namespace loomhost
