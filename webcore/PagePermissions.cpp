/*
 * Answers a page's feature-permission and full-screen requests through Decide. Decide refuses an
 * untrusted origin outright, returns an answer already stored in the user's settings, or else asks
 * the user over the window and stores a definite answer. Requests for the same origin and feature
 * that arrive while the question stands queue in FWaiting and all get the one answer. Callbacks
 * reach the page or window through QPointer, so an answer that comes after either is gone leaves
 * it alone. Revoke clears the stored answers and Chromium's session answers.
 */
#include "PagePermissions.h"

#include <QWebEngineFullScreenRequest>
#include <QWidget>

#include "PageDialogs.h"
#include "WebCore.h"
#include "WebCoreServices.h"

namespace loomhost {

namespace {

using F = QWebEnginePage::Feature;
// These are the eight features Revoke resets, and the same eight that FeatureName and Wording
// name.
constexpr F kFeatures[] = {F::Notifications,        F::Geolocation,         F::MediaAudioCapture,
                           F::MediaVideoCapture,    F::MediaAudioVideoCapture, F::MouseLock,
                           F::DesktopVideoCapture,  F::DesktopAudioVideoCapture};
const QString kFullScreen = QStringLiteral("fullscreen");

QString Wording(F feature) {
  switch (feature) {
    case F::Notifications: return QStringLiteral("向您显示通知");
    case F::Geolocation: return QStringLiteral("获取您的位置");
    case F::MediaAudioCapture: return QStringLiteral("使用您的麦克风");
    case F::MediaVideoCapture: return QStringLiteral("使用您的摄像头");
    case F::MediaAudioVideoCapture: return QStringLiteral("使用您的摄像头和麦克风");
    case F::MouseLock: return QStringLiteral("锁定鼠标指针");
    case F::DesktopVideoCapture: return QStringLiteral("共享您的屏幕");
    case F::DesktopAudioVideoCapture: return QStringLiteral("共享您的屏幕和声音");
  }
  // Reached by any feature outside the eight.
  return QStringLiteral("使用一项功能");
}

QString OriginText(const QUrl& origin) { return origin.toString(QUrl::RemovePath | QUrl::StripTrailingSlash); }

}  // namespace

QString TPagePermissions::FeatureName(QWebEnginePage::Feature feature) {
  switch (feature) {
    case F::Notifications: return QStringLiteral("notifications");
    case F::Geolocation: return QStringLiteral("geolocation");
    case F::MediaAudioCapture: return QStringLiteral("microphone");
    case F::MediaVideoCapture: return QStringLiteral("camera");
    case F::MediaAudioVideoCapture: return QStringLiteral("camera+microphone");
    case F::MouseLock: return QStringLiteral("pointerLock");
    case F::DesktopVideoCapture: return QStringLiteral("screen");
    case F::DesktopAudioVideoCapture: return QStringLiteral("screen+audio");
  }
  // An unnamed feature still gets a key of its own, built from its enum value.
  return QStringLiteral("feature") + QString::number(static_cast<int>(feature));
}

TPagePermissions::TPagePermissions(QWebEnginePage* page, QWidget* window)
    : QObject(page), FPage(page), FWindow(window) {
  connect(page, &QWebEnginePage::featurePermissionRequested, this, &TPagePermissions::OnFeature);
  connect(page, &QWebEnginePage::fullScreenRequested, this, &TPagePermissions::OnFullScreen);
}

void TPagePermissions::OnFeature(const QUrl& origin, QWebEnginePage::Feature feature) {
  // A queued callback can run after the modal question returns, and by then the page may be gone.
  QPointer<QWebEnginePage> page(FPage);
  Decide(origin, FeatureName(feature), Wording(feature), [page, origin, feature](bool allowed) {
    if (page)
      page->setFeaturePermission(origin, feature,
                                 allowed ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
  });
}

void TPagePermissions::OnFullScreen(QWebEngineFullScreenRequest request) {
  QPointer<QWidget> window(FWindow);
  // Leaving full screen is accepted without a question and returns the window to its normal state.
  if (!request.toggleOn()) {
    request.accept();
    if (window) window->showNormal();
    return;
  }
  Decide(request.origin(), kFullScreen, QStringLiteral("全屏显示"), [request, window](bool allowed) mutable {
    // A refusal, or a window that closed while the question stood, rejects the request.
    if (!allowed || !window) return request.reject();
    request.accept();
    window->showFullScreen();
  });
}

void TPagePermissions::Decide(const QUrl& origin, const QString& feature, const QString& what,
                              std::function<void(bool)> answer) {
  const QString who = OriginText(origin);
  // Trust is checked before the settings, so a stored answer for an origin that is no longer
  // trusted is never used.
  if (!TWebCore::Instance().IsTrusted(origin)) {
    Log().Write("untrusted page " + who.toStdString() + " asked for " + feature.toStdString() + ": refused");
    return answer(false);
  }
  if (const std::optional<bool> known = UserSettings().Permission(who.toStdString(), feature.toStdString()))
    return answer(*known);
  const QString key = who + '|' + feature;
  auto& waiting = FWaiting[key];
  waiting.push_back(std::move(answer));
  // AskAllow runs a nested event loop in which more requests can arrive. These only queue here,
  // and the first call answers them all.
  if (waiting.size() > 1) return;  // the question stands already
  const std::optional<bool> allowed =
      AskAllow(FWindow, QStringLiteral("%1 请求%2。\n是否允许？").arg(origin.host().isEmpty() ? who : origin.host(), what));
  // A question closed without an answer is not stored, so the next request asks again, but every
  // waiting request is refused this time.
  if (allowed) {
    if (!UserSettings().SetPermission(who.toStdString(), feature.toStdString(), *allowed))
      Log().Write("the answer for " + who.toStdString() + " could not be noted in the user's settings");
    Log().Write("page " + who.toStdString() + " " + (*allowed ? "allowed " : "refused ") + feature.toStdString() + " by the user");
  }
  // The callbacks are moved out and the key erased before any runs, so a callback that causes a
  // new request starts a fresh question.
  std::vector<std::function<void(bool)>> answers = std::move(FWaiting[key]);
  FWaiting.erase(key);
  for (auto& each : answers) each(allowed.value_or(false));
}

void TPagePermissions::Revoke(const QUrl& origin) {
  const QString who = OriginText(origin);
  // Stored answers are dropped first, so a request prompted by the reset below already finds none.
  UserSettings().RevokePermissions(who.toStdString());
  // Chromium keeps what it was told for the session; back to asking.
  for (const F feature : kFeatures) FPage->setFeaturePermission(origin, feature, QWebEnginePage::PermissionUnknown);
  // Only the origin is logged; no answers are recorded.
  Log().Write("the user revoked the permissions of " + who.toStdString());
}

}  // namespace loomhost
