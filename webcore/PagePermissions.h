#pragma once
// What a page may use beyond the page itself: notifications, camera, microphone, location,
// screen, pointer lock, full screen. A trusted origin's first request asks the user; the answer
// is kept per origin in the user's settings until revoked. An untrusted origin is refused
// without a question. Every request is answered: none is left pending.
#include <QObject>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>
#include <map>
#include <vector>

class QWebEngineFullScreenRequest;

namespace loomhost {

class TPagePermissions : public QObject {
  Q_OBJECT
public:
  // Answers the requests of `page`; questions stand over `window`.
  TPagePermissions(QWebEnginePage* page, QWidget* window);

  // Forgets the answers given to `origin`: its next request asks again.
  void Revoke(const QUrl& origin);
  // The name the settings keep for `feature` ("camera", "microphone", ...).
  static QString FeatureName(QWebEnginePage::Feature feature);

private:
  void OnFeature(const QUrl& origin, QWebEnginePage::Feature feature);
  void OnFullScreen(QWebEngineFullScreenRequest request);
  // Asks (once) whether `origin` may use `feature`, `what` its Chinese wording; `answer` gets it.
  void Decide(const QUrl& origin, const QString& feature, const QString& what, std::function<void(bool)> answer);

  QWebEnginePage* FPage;
  QWidget* FWindow;
  // Requests waiting for a question that stands, by origin and feature.
  std::map<QString, std::vector<std::function<void(bool)>>> FWaiting;
};

}  // namespace loomhost
