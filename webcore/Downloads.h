#pragma once
// Downloads of every page of the profile: the save question (or, for a save a trusted page asked
// for, the user's folder for saves without a question), the bytes in a part file renamed at the
// end, progress and outcome in the form's download bar, a log line for each.
#include <QObject>
#include <QUrl>
#include <vector>

class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace loomhost {

class TWebView;

class TDownloads : public QObject {
  Q_OBJECT
public:
  explicit TDownloads(QWebEngineProfile* profile);

  // A trusted page's save without a question: downloads `url` into the folder the user chose
  // once for such saves (asked the first time), under the server's name or `fileName`.
  void SaveWithoutQuestion(TWebView* view, const QUrl& url, const QString& fileName);

private:
  void OnRequested(QWebEngineDownloadRequest* request);
  bool TakeSilent(TWebView* view, const QUrl& url);
  void Follow(QWebEngineDownloadRequest* request, TWebView* view, const QString& finalPath);

  struct TSilent {
    TWebView* View;
    QUrl Url;
  };
  std::vector<TSilent> FSilent;
};

}  // namespace loomhost
