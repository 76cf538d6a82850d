#include "AppSchemeHandler.h"

#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <filesystem>

#include "Manifest.h"
#include "Paths.h"

namespace loomhost {

namespace {

// The file a request names, or empty when it names none inside `root`.
std::string FileInside(const std::string& root, const QUrl& url) {
  if (url.host() != "app") return "";
  const std::string relative = velmora::ContainedPath(url.path().mid(1).toStdString());
  if (relative.empty()) return "";
  std::error_code error;
  const auto base = std::filesystem::canonical(root, error);
  if (error) return "";
  const auto file = std::filesystem::canonical(base / relative, error);
  if (error || !std::filesystem::is_regular_file(file, error)) return "";
  const auto [rootEnd, fileAt] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  return rootEnd == base.end() ? file.string() : "";
}

}  // namespace

TAppSchemeHandler::TAppSchemeHandler(std::string root, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), FRoot(std::move(root)) {}

void TAppSchemeHandler::RegisterScheme() {
  QWebEngineUrlScheme scheme(QByteArray(kAppScheme.data(), kAppScheme.size()));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void TAppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const std::string path = FileInside(FRoot, job->requestUrl());
  auto* file = path.empty() ? nullptr : new QFile(QString::fromStdString(path), job);
  if (!file || !file->open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const QString mime = QMimeDatabase().mimeTypeForFile(file->fileName(), QMimeDatabase::MatchExtension).name();
  job->reply(mime.toUtf8(), file);
}

}  // namespace loomhost
