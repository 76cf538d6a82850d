#include "WebCore.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <cstdlib>
#include <utility>
#include <nlohmann/json.hpp>

#include "AppSchemeHandler.h"
#include "DesktopApplication.h"
#include "Downloads.h"
#include "HttpClientIntf.h"
#include "Memory.h"
#include "Paths.h"
#include "Processes.h"
#include "QtMessagePump.h"
#include "QtThreadQueue.h"
#include "WebCoreServices.h"
#include "WindowMessages.h"

namespace loomhost {

namespace {

void AddChromiumFlag(const QByteArray& flag) {
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (flags.contains(flag)) return;
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags.isEmpty() ? flags : flags + " ") + flag);
}

// Chromium as Qt runs it, also without a display, a GPU or an unprivileged user, in the pages'
// language whatever the machine's locale.
void PrepareChromium(const std::string& language) {
  if (!qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--lang="))
    AddChromiumFlag("--lang=" + QByteArray::fromStdString(language));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qgetenv("QT_QPA_PLATFORM") == "offscreen") AddChromiumFlag("--disable-gpu");
  if (velmora::RunsAsAdministrator()) {
    // Chromium's sandbox refuses to run for root.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    AddChromiumFlag("--no-sandbox");
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// DevTools for page authors, on loopback only: anyone who reaches the port drives the pages. Qt
// reads the variable when the first profile is made.
void OpenDevTools(int port) {
  const QByteArray set = qgetenv("QTWEBENGINE_REMOTE_DEBUGGING");
  if (!set.isEmpty()) {
    Log().Write("DevTools: QTWEBENGINE_REMOTE_DEBUGGING is set to " + set.toStdString() + "; it applies");
    return;
  }
  if (port == 0) return;
  qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + QByteArray::number(port));
  Log().Write("DevTools: remote debugging on 127.0.0.1:" + std::to_string(port));
}

QString PageApiScript(const std::vector<std::string>& trustedHosts) {
  QFile file(":/loomhost/PageApi.js");
  file.open(QIODevice::ReadOnly);
  QString source = QString::fromUtf8(file.readAll());
  QJsonArray hosts;
  for (const std::string& host : trustedHosts) hosts.append(QString::fromStdString(host));
  QJsonObject kinds;
  for (const char* kind : REQUEST_KINDS)
    kinds.insert(QString::fromUtf8(kind), QString::fromUtf8(kind));
  return source
      .replace("/*TRUSTED_HOSTS*/[]", QString::fromUtf8(QJsonDocument(hosts).toJson(QJsonDocument::Compact)))
      .replace("/*REQUEST_KINDS*/{}", QString::fromUtf8(QJsonDocument(kinds).toJson(QJsonDocument::Compact)));
}

// Chinese text in the families pages name most (and in pages that name none) is drawn with a CJK
// font rather than whatever fontconfig falls back to glyph by glyph.
void UseCjkFonts(QWebEngineSettings& settings) {
  const QString sans = QStringLiteral("Noto Sans CJK SC");
  const QString serif = QStringLiteral("Noto Serif CJK SC");
  if (!QFontDatabase::hasFamily(sans)) return;
  settings.setFontFamily(QWebEngineSettings::StandardFont, sans);
  settings.setFontFamily(QWebEngineSettings::SansSerifFont, sans);
  settings.setFontFamily(QWebEngineSettings::SerifFont, QFontDatabase::hasFamily(serif) ? serif : sans);
}

}  // namespace

velmora::LRESULT UnknownMessage(const char* window, HWND handle, velmora::UINT msg) {
  // Registered messages (0xC000 up) are broadcast to every top-level window; they are not ours.
  if (msg >= velmora::WM_USER && msg < 0xC000)
    Log().Write(std::string(window) + " " + std::to_string(handle) + " does not know message " +
                std::to_string(msg));
  return 0;
}

TWebCore& TWebCore::Instance() {
  static TWebCore core;
  return core;
}

bool TWebCore::Init(bool takeApplication, const std::string& manifestText) {
  if (Ready()) return true;
  velmora::ReuseLargeAllocations();
  std::string error;
  FManifest = ParseManifest(manifestText, error);
  if (!error.empty()) Log().Write("manifest: " + error + "; its defaults apply");
  if (!qApp) {
    if (!takeApplication) {
      Log().Write("InitWebCore: there is no application and the caller keeps it");
      return false;
    }
    PrepareChromium(FManifest.Language);
    TAppSchemeHandler::RegisterScheme();
    static int argc = 1;
    static std::string program = velmora::ProgramPath();
    static char* argv[] = {program.data(), nullptr};
    new QApplication(argc, argv);
    // The web core's questions and Qt's dialogs in Chinese also where no program set them up.
    velmora::InstallChineseTranslations();
  } else if (QWebEngineUrlScheme::schemeByName(kAppScheme.data()).name().isEmpty()) {
    Log().Write("InitWebCore: the application exists already; the app scheme may not work");
  }
  new velmora::QtMessagePump(qApp);

  OpenDevTools(FManifest.DevToolsPort);
  FProfile = new QWebEngineProfile(QStringLiteral("Loomhost"), qApp);
  FProfile->setHttpAcceptLanguage(QString::fromStdString(FManifest.AcceptLanguage()));
  UseCjkFonts(*FProfile->settings());
  // Full screen is asked for like the other features (PagePermissions).
  FProfile->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  FProfile->installUrlSchemeHandler(QByteArray(kAppScheme.data(), kAppScheme.size()),
                                    new TAppSchemeHandler(ProgramFolder(), FProfile));
  QWebEngineScript api;
  api.setName(QStringLiteral("Loomhost"));
  api.setInjectionPoint(QWebEngineScript::DocumentCreation);
  api.setWorldId(QWebEngineScript::MainWorld);
  api.setRunsOnSubFrames(false);
  api.setSourceCode(PageApiScript(FManifest.TrustedHosts));
  FProfile->scripts()->insert(api);
  FDownloads = new TDownloads(FProfile);

  FMainWindow = velmora::CreateWindow(
      "TLoomhostMain", FManifest.AppID,
      [this](HWND, velmora::UINT msg, velmora::WPARAM w, velmora::LPARAM l) {
        return MainWindowProc(msg, w, l);
      });
  return true;
}

bool TWebCore::IsTrusted(const QUrl& url) const {
  return FManifest.IsTrusted(url.scheme().toStdString(), url.host().toStdString());
}

QUrl TWebCore::ResolveUrl(const QString& address) const {
  const QString trimmed = address.trimmed();
  if (trimmed.isEmpty()) return {};
  const QUrl url(trimmed);
  if (!url.scheme().isEmpty()) return url;
  QString path = trimmed;
  while (path.startsWith('/')) path.remove(0, 1);
  return QUrl(QStringLiteral("loomhost://app/") + path);
}

void TWebCore::AddForm(TViewForm* form) { FForms[form->Handle()] = form; }
void TWebCore::RemoveForm(TViewForm* form) { FForms.erase(form->Handle()); }
void TWebCore::AddView(HWND webId, TWebView* view) { FViews[webId] = view; }
void TWebCore::RemoveView(HWND webId) { FViews.erase(webId); }

TViewForm* TWebCore::FormOf(HWND window) const {
  const auto it = FForms.find(window);
  return it == FForms.end() ? nullptr : it->second.data();
}

TWebView* TWebCore::ViewOf(HWND webId) const {
  const auto it = FViews.find(webId);
  return it == FViews.end() ? nullptr : it->second;
}

bool TWebCore::CallRegistered(const std::string& name, IJsCallerInf* params) {
  const std::vector<HWND> pages = PageFunctions().PagesOf(name);
  if (pages.empty() || !qApp) return false;
  const std::string script = "Loomhost.__invoke(" + nlohmann::json(name).dump() + ",[" +
                             (params ? params->ParamsAsScript() : "") + "]);";
  auto run = [this, pages, script] {
    for (HWND webId : pages)
      if (ViewOf(webId))
        velmora::SendMessage(webId, LM_RUNSCRIPT, reinterpret_cast<velmora::WPARAM>(script.c_str()), 1);
  };
  // On the application's thread at once, in order with what it does next; from a worker, queued.
  if (velmora::OnQtThread()) run();
  else velmora::PostToQtThread(std::move(run));
  return true;
}

void TWebCore::Quit() {
  FQuitRequested = true;
  // exit, not quit: the end does not wait for windows to agree, and nested loops end as well.
  if (qApp) QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void TWebCore::Run() {
  if (!FQuitRequested) QApplication::exec();
  velmora::CancelHttpRequests();
}

velmora::LRESULT TWebCore::MainWindowProc(velmora::UINT msg, velmora::WPARAM, velmora::LPARAM lParam) {
  switch (msg) {
    case LM_WEBID: {
      // lParam: the window a form is embedded in, or 0 for the main form.
      TViewForm* found = lParam == 0 ? FMainForm.data() : nullptr;
      for (const auto& [handle, form] : FForms)
        if (!found && form && form->ParentWindow() == static_cast<HWND>(lParam)) found = form;
      return found ? static_cast<velmora::LRESULT>(found->WebID()) : 0;
    }
    case LM_RELEASEFORM: {
      TViewForm* form = FormOf(static_cast<HWND>(lParam));
      if (!form) {
        Log().Write("release message 3027 for window " + std::to_string(lParam) +
                    ", which is no web form");
        return 0;
      }
      if (form->InModalRun()) {
        form->close();  // FormShowModal releases it when its run ends
        return 0;
      }
      form->hide();
      form->deleteLater();
      return 0;
    }
    case velmora::WM_DESTROY:
      return 0;
    default:
      return UnknownMessage("main window", FMainWindow, msg);
  }
}

}  // namespace loomhost
