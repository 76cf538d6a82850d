/*
 * Drives every download of a profile from the request to its outcome. OnRequested picks the final
 * path: through the save question, or, for a request that SaveWithoutQuestion queued for that view
 * and address, in the remembered folder under a free name. Follow then points Chromium at a part
 * file beside that path and adds a row to the view's download bar. On completion it renames the
 * part file to the final name, and it removes the part file on cancel or failure. FSilent holds
 * the view and address of each pending question-free save until the matching request arrives and
 * takes it.
 */
#include "Downloads.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "DownloadFiles.h"
#include "FormBars.h"
#include "PageDialogs.h"
#include "UserFolders.h"
#include "ViewForm.h"
#include "WebCoreServices.h"
#include "WebView.h"

namespace loomhost {

namespace {

std::string Text(const QString& text) { return text.toStdString(); }

// What the log and the bar call an address: data: addresses can be long.
QString Shown(const QUrl& url) {
  const QString text = url.toString();
  // Anything longer than 120 characters becomes its first 120 and an ellipsis, so a large data:
  // address does not fill the log line or the row.
  return text.size() > 120 ? text.left(120) + QStringLiteral("…") : text;
}

// Maps Qt's interrupt reasons to the texts shown in the row; any reason not listed falls to the
// general text in the default branch.
QString FailureText(QWebEngineDownloadRequest::DownloadInterruptReason reason) {
  using R = QWebEngineDownloadRequest;
  switch (reason) {
    case R::FileAccessDenied: return QStringLiteral("没有写入权限");
    case R::FileNoSpace: return QStringLiteral("磁盘空间不足");
    case R::FileNameTooLong: return QStringLiteral("文件名太长");
    case R::FileTooLarge: return QStringLiteral("文件太大");
    case R::NetworkTimeout: return QStringLiteral("网络超时");
    case R::NetworkDisconnected: return QStringLiteral("网络已断开");
    case R::NetworkServerDown: return QStringLiteral("服务器无响应");
    case R::ServerBadContent:
    case R::ServerUnreachable: return QStringLiteral("服务器没有提供该文件");
    case R::ServerUnauthorized:
    case R::ServerForbidden:
    case R::ServerCertProblem: return QStringLiteral("服务器拒绝了请求");
    default: return QStringLiteral("传输中断");
  }
}

// Our part file and the one Chromium writes below it until its own rename. Chromium's file
// thread may still be closing its file when the state changes: once more a little later.
void RemovePart(const QString& part) {
  // The lambda holds its own copy of `part`, so the delayed call still has the path after this
  // function has returned.
  const auto remove = [part] {
    QFile::remove(part);
    QFile::remove(part + QStringLiteral(".download"));
  };
  remove();
  // The second attempt runs 1.5 s later with qApp as its context, so it does not depend on the
  // caller's objects still existing.
  QTimer::singleShot(1500, qApp, remove);
}

}  // namespace

// Parented to the profile, so it lives as long as the profile and receives the download requests
// of all its pages.
TDownloads::TDownloads(QWebEngineProfile* profile) : QObject(profile) {
  connect(profile, &QWebEngineProfile::downloadRequested, this, &TDownloads::OnRequested);
}

void TDownloads::SaveWithoutQuestion(TWebView* view, const QUrl& url, const QString& fileName) {
  // Noted before the download starts, so that OnRequested can tell this request apart from one the
  // page started itself.
  FSilent.push_back({view, url});
  // After the page's call has returned: the folder question may come first.
  QPointer<TWebView> guarded(view);
  // Zero delay: the download starts from the event loop after the page's call has returned, and
  // only if the view still exists.
  QTimer::singleShot(0, this, [guarded, url, fileName] {
    if (guarded) guarded->page()->download(url, fileName);
  });
}

// Removes the first entry that matches, so each queued save answers one request only; a second
// request for the same view and address gets the save question.
bool TDownloads::TakeSilent(TWebView* view, const QUrl& url) {
  for (auto it = FSilent.begin(); it != FSilent.end(); ++it)
    if (it->View == view && it->Url == url) {
      FSilent.erase(it);
      return true;
    }
  return false;
}

void TDownloads::OnRequested(QWebEngineDownloadRequest* request) {
  // The view is null for a page that is not shown in a TWebView; such a request has no dialog
  // parent, is never a silent save and gets no bar row.
  auto* view = qobject_cast<TWebView*>(QWebEngineView::forPage(request->page()));
  QWidget* parent = view ? view->window() : nullptr;
  const QString name = QString::fromStdString(SafeFileName(Text(request->suggestedFileName())));
  QString finalPath;
  if (view && TakeSilent(view, request->url())) {
    QString folder = QString::fromStdString(UserSettings().DownloadFolder());
    // A folder is asked for when none is set or the set one is no longer a folder; the answer is
    // stored for later saves, and a failure to store it is only logged.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
      folder = AskFolder(parent, QStringLiteral("选择自动保存下载文件的文件夹"),
                         QString::fromStdString(velmora::UserDownloadDir()));
      if (!folder.isEmpty() && !UserSettings().SetDownloadFolder(Text(folder)))
        Log().Write("download folder " + Text(folder) + " could not be noted in the user's settings");
    }
    if (folder.isEmpty()) {
      Log().Write("download " + Text(Shown(request->url())) + " cancelled: no folder was chosen");
      request->cancel();
      return;
    }
    // A name counts as taken when the file or its part file exists, so a running download is not
    // overwritten: when "a.zip" exists the result is "a (1).zip".
    finalPath = QString::fromStdString(
        FreeFileName(Text(QDir(folder).absolutePath()) + "/", Text(name), [](const std::string& path) {
          return QFileInfo::exists(QString::fromStdString(path)) ||
                 QFileInfo::exists(QString::fromStdString(PartFileName(path)));
        }));
  } else {
    // The save question starts in the user's download folder, with the safe name already filled
    // in.
    finalPath = AskSaveAs(parent, QString::fromStdString(velmora::UserDownloadDir()) + name);
    if (finalPath.isEmpty()) {
      Log().Write("download " + Text(Shown(request->url())) + " cancelled at the save question");
      request->cancel();
      return;
    }
  }
  Follow(request, view, finalPath);
}

void TDownloads::Follow(QWebEngineDownloadRequest* request, TWebView* view, const QString& finalPath) {
  const QFileInfo target(finalPath);
  const QString part = QString::fromStdString(PartFileName(Text(finalPath)));
  RemovePart(part);  // a part file of this name is a leftover: the user chose the name
  // Chromium writes into the part file in the target's folder; the final name appears only at
  // completion.
  request->setDownloadDirectory(target.absolutePath());
  request->setDownloadFileName(QFileInfo(part).fileName());
  TDownloadRow* row = nullptr;
  if (view) {
    QPointer<QWebEngineDownloadRequest> guarded(request);
    // The cancel action holds a guarded pointer, so a click after the request has been deleted
    // does nothing.
    row = view->Form()->DownloadBar()->Add(target.fileName(), [guarded] {
      if (guarded) guarded->cancel();
    });
  }
  QPointer<TDownloadRow> shownRow(row);
  const std::string address = Text(Shown(request->url()));
  Log().Write("download " + address + " to " + Text(finalPath) + " started");
  // Progress only reaches a row that still exists, because the user may already have closed it.
  connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this, [request, shownRow] {
    if (shownRow) shownRow->Progress(request->receivedBytes(), request->totalBytes());
  });
  connect(request, &QWebEngineDownloadRequest::stateChanged, this,
          [request, shownRow, part, finalPath, address](QWebEngineDownloadRequest::DownloadState state) {
            QString text;
            bool ok = false;
            switch (state) {
              case QWebEngineDownloadRequest::DownloadCompleted:
                // The whole file takes its name only now.
                QFile::remove(finalPath);
                ok = QFile::rename(part, finalPath);
                text = ok ? QStringLiteral("已完成") : QStringLiteral("下载失败：无法保存为 ") + finalPath;
                Log().Write("download " + address + (ok ? " saved as " : " could not be renamed to ") + Text(finalPath));
                break;
              case QWebEngineDownloadRequest::DownloadCancelled:
                RemovePart(part);
                text = QStringLiteral("已取消");
                Log().Write("download " + address + " cancelled");
                break;
              case QWebEngineDownloadRequest::DownloadInterrupted:
                RemovePart(part);
                text = QStringLiteral("下载失败：") + FailureText(request->interruptReason());
                Log().Write("download " + address + " failed: " + Text(request->interruptReasonString()));
                break;
              // Every other state, such as a download still in progress, leaves the row as it is.
              default:
                return;
            }
            if (shownRow) shownRow->Finish(text, ok);
          });
  // Accepted only after the folder, the file name and both connections are set, so no state change
  // is missed.
  request->accept();
}

}  // namespace loomhost
