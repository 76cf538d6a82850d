/*
 * Serves a web engine's requests for the custom app scheme from files below one root folder.
 * RegisterScheme declares the scheme with host syntax, as secure and local. requestStarted maps
 * each URL to a file through FileInside and replies with the opened file and a type from MimeType.
 * Otherwise it fails with not found.
 */
#include "AppSchemeHandler.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <filesystem>
#include <utility>

#include "Manifest.h"
#include "Paths.h"

namespace loomhost {

namespace {

// The file a request names, or empty when it names none inside `root`.
std::string FileInside(const std::string& root, const QUrl& url) {
  // Only the host "app" is served; a URL with any other host finds nothing.
  if (url.host() != "app") return "";
  // The path's leading slash is dropped, and an empty result from ContainedPath rejects the
  // request.
  const std::string relative = velmora::ContainedPath(url.path().mid(1).toStdString());
  if (relative.empty()) return "";
  std::error_code error;
  const auto base = std::filesystem::canonical(root, error);
  if (error) return "";
  // canonical resolves links and dot segments, so the check below sees where the file really lies.
  // A missing file or a folder is rejected.
  const auto file = std::filesystem::canonical(base / relative, error);
  if (error || !std::filesystem::is_regular_file(file, error)) return "";
  // Compares whole path components rather than text, so root C:\app does not contain C:\app2\x,
  // though a text prefix would match it.
  const auto [rootEnd, fileAt] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  return rootEnd == base.end() ? file.string() : "";
}

// The types of a web application's own files by extension: the system's type database takes tens
// of milliseconds to load on its first use, which would fall on the first page's load.
QByteArray MimeType(const QString& fileName) {
  static const std::pair<const char*, const char*> known[] = {
      {"html", "text/html"},         {"htm", "text/html"},         {"js", "text/javascript"},
      {"mjs", "text/javascript"},    {"css", "text/css"},          {"json", "application/json"},
      {"png", "image/png"},          {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},          {"svg", "image/svg+xml"},     {"ico", "image/vnd.microsoft.icon"},
      {"webp", "image/webp"},        {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},           {"wasm", "application/wasm"}, {"txt", "text/plain"},
      {"xml", "application/xml"},
  };
  // The suffix is lowered, so "Main.JS" gets text/javascript. An unknown suffix falls back to the
  // type database, matched by extension only.
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  for (const auto& [extension, type] : known)
    if (suffix == QLatin1String(extension)) return type;
  return QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name().toUtf8();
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
  // The file is parented to the job and is deleted with it. A missing path and an unreadable file
  // both give not found.
  auto* file = path.empty() ? nullptr : new QFile(QString::fromStdString(path), job);
  if (!file || !file->open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  job->reply(MimeType(file->fileName()), file);
}

}  // namespace loomhost
