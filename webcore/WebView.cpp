/*
 * Implements the shell's web view: a QWebEngineView with its TWebPage, its permission and security
 * helpers, and a handle window registered with TWebCore under its web id. Page requests arrive
 * through OnPageMessage, which refuses any origin that is not trusted. Accepted requests become
 * events raised through the form's handler, each with a TAppContext. An asynchronous call gets a
 * caller number, kept in FWaiting until AnswerCall or FailCall settles it in the page; each new
 * load clears those numbers, the stored answers and the page's registrations. The view also
 * diverts new windows and outside links, shows an error page after the renderer ends, keeps zoom
 * per host in the user's settings and trims the context menu.
 */
#include "WebView.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTimer>
#include <QVariant>
#include <QWebEngineNewWindowRequest>
#include <array>

#include "CallerContext.h"
#include "Downloads.h"
#include "ErrorPage.h"
#include "PagePermissions.h"
#include "PagePrinter.h"
#include "PageSecurity.h"
#include "QtThreadQueue.h"
#include "WebCore.h"
#include "WebCoreServices.h"
#include "UpdateService.h"
#include "ViewForm.h"
#include "WebPage.h"
#include "WindowMessages.h"

namespace loomhost {

namespace {

std::string Text(const QString& text) { return text.toStdString(); }

// Messages whose parameters point into this process.
bool FromOtherProcess(const char* what) {
  // A message from this same process passes; one from another process is logged and refused.
  if (!velmora::InSendMessageFromOtherProcess()) return false;
  Log().Write(std::string(what) + " refused: it carries a pointer and came from another process");
  return true;
}

// Who asked, for the log: the origin, or for a frame without one (a data: frame, an error page)
// what is known of the page it is in.
std::string Asker(const QUrl& origin, const QUrl& page) {
  const QString text = origin.toString();
  // An opaque origin serialises as "null", so it falls through to the page address, cut to 100
  // characters plus an ellipsis.
  if (!text.isEmpty() && text != QLatin1String("null")) return Text(text);
  QString address = page.toString();
  if (address.size() > 100) address = address.left(100) + QStringLiteral("...");
  return "opaque origin (in " + Text(address) + ")";
}

// Ascending, as Zoom's forward and backward searches need.
constexpr std::array<double, 15> kZoomSteps = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0,
                                              1.1,  1.25, 1.5, 1.75, 2.0,  2.5, 3.0};

// A request to open a window counts as the trusted frame's when the frame said so just before.
constexpr qint64 kOpeningValidMs = 5000;

// Qt WebEngine's menu texts, which Debian has no Chinese for.
void UseChineseActionTexts(QWebEnginePage* page) {
  using A = QWebEnginePage;
  const std::pair<A::WebAction, const char*> texts[] = {
      {A::Back, "后退"},           {A::Forward, "前进"},         {A::Stop, "停止"},
      {A::Reload, "重新加载"},     {A::Cut, "剪切"},             {A::Copy, "复制"},
      {A::Paste, "粘贴"},          {A::Undo, "撤销"},            {A::Redo, "重做"},
      {A::SelectAll, "全选"},      {A::PasteAndMatchStyle, "粘贴为纯文本"},
      {A::OpenLinkInThisWindow, "打开链接"}, {A::CopyLinkToClipboard, "复制链接地址"},
      {A::DownloadLinkToDisk, "链接另存为…"}, {A::CopyImageToClipboard, "复制图片"},
      {A::CopyImageUrlToClipboard, "复制图片地址"}, {A::DownloadImageToDisk, "图片另存为…"},
      {A::CopyMediaUrlToClipboard, "复制媒体地址"}, {A::ToggleMediaControls, "显示控件"},
      {A::ToggleMediaLoop, "循环播放"}, {A::ToggleMediaPlayPause, "播放/暂停"},
      {A::ToggleMediaMute, "静音"},  {A::DownloadMediaToDisk, "媒体另存为…"},
      {A::ExitFullScreen, "退出全屏"}, {A::Unselect, "取消选择"}};
  for (const auto& [action, text] : texts) page->action(action)->setText(QString::fromUtf8(text));
}

QString EndText(QWebEnginePage::RenderProcessTerminationStatus status) {
  switch (status) {
    case QWebEnginePage::CrashedTerminationStatus: return QStringLiteral("crashed");
    case QWebEnginePage::KilledTerminationStatus: return QStringLiteral("was killed");
    case QWebEnginePage::AbnormalTerminationStatus: return QStringLiteral("ended abnormally");
    default: return QStringLiteral("ended");
  }
}

// Answers up to this size settle their promise inside the script that delivers them; a larger one
// waits here until the page takes it as data, which spares compiling it as a script literal.
constexpr size_t kInlineAnswer = 16 * 1024;

// A call's value as the page sent it: a whole number stays whole, as the JSON reader keeps it.
nlohmann::json ParamValue(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Bool:
      return value.toBool();
    case QJsonValue::String:
      return value.toString().toStdString();
    case QJsonValue::Double: {
      const QVariant number = value.toVariant();
      // QJsonValue reports every number as Double, but the variant is LongLong when the JSON held
      // a whole number, so 3 goes on as the integer 3 and 2.5 as a double.
      if (number.typeId() == QMetaType::LongLong) return number.toLongLong();
      return value.toDouble();
    }
    case QJsonValue::Null:
      return nullptr;
    default:
      // Arrays, objects and undefined values become nlohmann's discarded value.
      return nlohmann::json(nlohmann::json::value_t::discarded);
  }
}

// The call's values, read once from the request the page sent.
bool SetCallParams(TJsCallerParams& params, const QJsonObject& fields) {
  const QJsonArray types = fields.value("paramTypes").toArray();
  const QJsonArray values = fields.value("paramValues").toArray();
  // Both fields must be arrays of equal length; a missing field reads as an empty array, so only
  // the isArray test catches it.
  if (!fields.value("paramTypes").isArray() || !fields.value("paramValues").isArray() ||
      types.size() != values.size())
    return false;
  std::vector<TJsCallerParams::TTypedValue> typed;
  typed.reserve(types.size());
  for (qsizetype i = 0; i < types.size(); ++i) {
    const QVariant type = types[i].toVariant();
    // Every type must be a whole number: a type written as 1.5 or "1" fails the whole call.
    if (type.typeId() != QMetaType::LongLong) return false;
    typed.push_back({static_cast<int>(type.toLongLong()), ParamValue(values[i])});
  }
  return params.SetParams(std::move(typed));
}

}  // namespace

TWebView::TWebView(TViewForm* form, HWND formWindow) : QWebEngineView(form), FForm(form) {
  auto* page = new TWebPage(
      TWebCore::Instance().Profile(),
      [this](const QString& kind, const QString& message, const QUrl& origin) {
        return OnPageMessage(kind, message, origin);
      },
      this);
  setPage(page);
  UseChineseActionTexts(page);
  FPermissions = new TPagePermissions(page, form);
  new TPageSecurity(page, form);
  QPointer<TWebView> self(this);
  // The same guarded-pointer pattern as the form's, with the form's handle window as the owner;
  // after the view is deleted, messages get 0.
  FWebID = velmora::CreateWindow("TLoomhostView", "", [self](HWND, velmora::UINT msg,
                                                             velmora::WPARAM w, velmora::LPARAM l) {
    return self ? self->WindowProc(msg, w, l) : 0;
  }, formWindow);
  // Registered so that ViewOf(web id) finds this view, which a late-failing call relies on.
  TWebCore::Instance().AddView(FWebID, this);
  connect(page, &QWebEnginePage::loadStarted, this, [this] {
    // The page that made the calls and registrations is going.
    FWaiting.clear();
    // Stored large answers go too, so the new page cannot take an answer meant for the old one.
    FAnswers.clear();
    PageFunctions().ForgetPage(FWebID);
  });
  connect(page, &QWebEnginePage::loadFinished, this, &TWebView::OnLoadFinished);
  connect(page, &QWebEnginePage::newWindowRequested, this, &TWebView::OnNewWindow);
  // The page's window.close() closes the whole form, not just the view.
  connect(page, &QWebEnginePage::windowCloseRequested, form, &QWidget::close);
  connect(page, &QWebEnginePage::renderProcessTerminated, this, &TWebView::OnRendererEnded);
  // Not inside the page's window.print(): the preview runs a loop of its own.
  connect(this, &QWebEngineView::printRequested, this, [this] { QTimer::singleShot(0, this, &TWebView::Print); });
  connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
    // Zoom is reapplied only when the host changes, so a zoom the user set survives navigation
    // within one host; pages without a host, such as data: or about:blank, keep the current zoom.
    if (url.host().isEmpty() || url.host() == FZoomHost) return;
    FZoomHost = url.host();
    setZoomFactor(UserSettings().Zoom(Text(FZoomHost)));
  });
}

TWebView::~TWebView() {
  PageFunctions().ForgetPage(FWebID);
  TWebCore::Instance().RemoveView(FWebID);
  velmora::DestroyWindow(FWebID);
}

bool TWebView::AnswerCall(int callerNo, std::string_view text) {
  // Only a number still waiting is answered, so each call is settled at most once; a second
  // answer, or one after a reload, returns false.
  if (FWaiting.erase(callerNo) == 0) return false;
  const std::string number = std::to_string(callerNo);
  // For example, a 10 KB answer goes inline as a script literal, while a 20 KB one is stored in
  // FAnswers and the page is told to fetch it through a take-answer request.
  if (text.size() <= kInlineAnswer) {
    RunScript("Loomhost.__answer(" + number + "," + ScriptLiteral(text) + ");");
  } else {
    FAnswers[callerNo] = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    RunScript("Loomhost.__answerReady(" + number + ");");
  }
  return true;
}

QString TWebView::TakeAnswer(int callerNo) {
  const auto found = FAnswers.find(callerNo);
  // An unknown number, or one already taken, gives an empty string, because each answer is removed
  // when taken.
  if (found == FAnswers.end()) return QString();
  QString answer = std::move(found->second);
  FAnswers.erase(found);
  return answer;
}

void TWebView::FailCall(int callerNo, const std::string& name) {
  // A call that was already answered or forgotten by a reload stays quiet.
  if (FWaiting.erase(callerNo) == 0) return;
  Log().Write("page call \"" + name + "\" was left without an answer");
  RunScript("Loomhost.__fail(" + std::to_string(callerNo) + "," +
            ScriptLiteral("no answer to \"" + name + "\"") + ");");
}

void TWebView::RunScript(const std::string& script) {
  page()->runJavaScript(QString::fromStdString(script));
}

std::optional<QString> TWebView::OnPageMessage(const QString& kind, const QString& message,
                                               const QUrl& origin) {
  // Trust is checked before the message is parsed, so an untrusted frame's request is never read.
  if (!TWebCore::Instance().IsTrusted(origin)) {
    Log().Write("untrusted page " + Asker(origin, url()) + " asked for \"" + Text(kind) + "\": refused");
    return std::nullopt;
  }
  // Read once: a call's values may be megabytes.
  const QJsonObject fields = QJsonDocument::fromJson(message.toUtf8()).object();
  const QString name = fields.value("name").toString();
  // A synchronous call's answer is the prompt's return value.
  if (kind == REQUEST_CALL) return RaiseCall(EVENT_CALL, fields, 0);
  if (kind == REQUEST_CALLASYNC) {
    // The number is put in FWaiting before the event is raised, so a handler that answers while
    // still inside the event finds the call waiting; 0 is left to mean "no caller number" in
    // RaiseCall.
    const int callerNo = ++FLastCallerNo;
    FWaiting.insert(callerNo);
    RaiseCall(EVENT_CALL, fields, callerNo);
    // The page receives its caller number as text, to match against the later answer.
    return QString::number(callerNo);
  }
  if (kind == REQUEST_TAKEANSWER) return TakeAnswer(fields.value("number").toInt());
  // The event runs but its return value is dropped; the page always gets an empty answer.
  if (kind == REQUEST_NOTIFY) return RaiseCall(EVENT_NOTIFY, fields, 0), QString();
  if (kind == REQUEST_QUERY) return RaiseCall(EVENT_QUERY, fields, 0);
  if (kind == REQUEST_UPDATESTATUS) return QString::fromStdString(UpdateStatus());
  if (kind == REQUEST_APPLYUPDATE) {
    bool restart = false;
    const std::string answer = AskUpdateRestart(restart);
    // The answer is still returned to the page after the quit has been asked for.
    if (restart) TWebCore::Instance().Quit();
    return QString::fromStdString(answer);
  }
  if (kind == REQUEST_REGISTER) {
    PageFunctions().Register(Text(name), FWebID);
    return QString();
  }
  if (kind == REQUEST_OPENING) {
    // The note is timed from now; TakeOpening honours it for up to kOpeningValidMs.
    FOpenings.push_back({QUrl(fields.value("url").toString()), {}});
    FOpenings.back().Since.start();
    return QString();
  }
  if (kind == REQUEST_DOWNLOAD) {
    const QUrl address = url().resolved(QUrl(fields.value("url").toString()));
    if (!address.isValid() || address.isEmpty()) return QStringLiteral("false");
    TWebCore::Instance().Downloads().SaveWithoutQuestion(this, address, fields.value("fileName").toString());
    return QStringLiteral("true");
  }
  if (kind == REQUEST_CLOSE) {
    // The whole message is read again as the values the page closes with; this reference is
    // released once CloseFromPage has copied them.
    auto* params = new TJsCallerParams;
    params->SetParamsText(message.toUtf8().constData());
    FForm->CloseFromPage(fields.value("result").toInt(), params);
    params->Release();
    return QString();
  }
  // An unknown request is refused after being logged.
  Log().Write("page " + Text(origin.toString()) + " sent an unknown request \"" + Text(kind) + "\"");
  return std::nullopt;
}

QString TWebView::RaiseCall(int eventType, const QJsonObject& fields, int callerNo) {
  const std::string name = Text(fields.value("name").toString());
  auto* context = new TAppContext({eventType, name, callerNo, FWebID, FForm->Handle(),
                                   Text(url().toString()), FForm->UserContext()});
  // Values that fail to read are logged, but the call still goes to the handler.
  if (fields.contains("paramTypes") && !SetCallParams(*context->Params(), fields))
    Log().Write("page call \"" + name + "\" came with values that do not read");
  if (callerNo != 0)
    // Whoever answers later keeps the context; when it goes unanswered, the page hears so on the
    // page's own thread.
    context->OnLastRelease([webId = FWebID, callerNo, name] {
      // Nothing is posted once the application object is gone, which can happen when the last
      // reference drops during exit.
      if (QCoreApplication::instance())
        velmora::PostToQtThread([webId, callerNo, name] {
          // The view is looked up by web id because it may be deleted before the last release;
          // FailCall does nothing if the call was answered meanwhile.
          if (TWebView* view = TWebCore::Instance().ViewOf(webId)) view->FailCall(callerNo, name);
        });
    });
  FForm->RaiseEvent(eventType, name, context);
  // For a synchronous call, this is the answer the handler left in the context.
  const QString answer = QString::fromUtf8(context->JsCallerParams()->RetValue());
  // Drops this function's reference; a handler that kept an asynchronous call's context keeps it
  // alive until it answers.
  context->Release();
  return answer;
}

void TWebView::OnLoadFinished(bool ok) {
  // Failed loads and untrusted pages raise no ready event.
  if (!ok || !TWebCore::Instance().IsTrusted(url())) return;
  const std::string address = Text(url().toString());
  auto* context = new TAppContext({EVENT_READY, address, 0, FWebID, FForm->Handle(), address,
                                   FForm->UserContext()});
  FForm->RaiseEvent(EVENT_READY, address, context);
  context->Release();
  UpdatePageReady();
}

bool TWebView::TakeOpening(const QUrl& url) {
  bool found = false;
  for (auto it = FOpenings.begin(); it != FOpenings.end();) {
    // Expired notes are dropped on every lookup, so a note older than 5 seconds never matches.
    if (it->Since.elapsed() > kOpeningValidMs) {
      it = FOpenings.erase(it);
    } else if (!found && (it->Url == url || (url.isEmpty() && it->Url == QUrl(QStringLiteral("about:blank"))))) {
      it = FOpenings.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  return found;
}

void TWebView::OnNewWindow(QWebEngineNewWindowRequest& request) {
  const QUrl requested = request.requestedUrl();
  // Only a trusted frame raises the event: a frame of another site inside a trusted page does not
  // say it opens the window (its script is not ours), and the view's own address proves nothing.
  const bool askedByTrustedFrame = TakeOpening(requested);
  // Checked after TakeOpening, so a matching note is used up even when the address leaves the
  // shell.
  if (BelongsToUsersBrowser(requested)) {
    OpenInUsersBrowser(requested);
    return;  // not adopted: the page's window.open answers null
  }
  const QRect geometry = request.requestedGeometry();
  TFormOptions options;
  // A request with no geometry, 0 by 0, opens at 800 by 600.
  options.Width = geometry.width() > 0 ? geometry.width() : 800;
  options.Height = geometry.height() > 0 ? geometry.height() : 600;
  QUrl target = requested;
  if (askedByTrustedFrame) {
    // The handler may change where and how the pop-up opens.
    const std::string address = Text(requested.toString());
    auto* context = new TAppContext({EVENT_POPUP, address, 0, FWebID, FForm->Handle(),
                                     Text(url().toString()), FForm->UserContext()});
    IControlParamsInf* params = context->ControlParams();
    // The handler sees these defaults and may overwrite any of them before the values are read
    // back below.
    params->SetValue("URL", address.c_str());
    params->SetValue("Width", options.Width);
    params->SetValue("Height", options.Height);
    params->SetValue("HideHeadBar", false);
    FForm->RaiseEvent(EVENT_POPUP, address, context);
    target = TWebCore::Instance().ResolveUrl(QString::fromUtf8(params->GetValue("URL")));
    options = TFormOptions::From(params);
    context->Release();
  }
  auto* popup = FForm->NewPopup(options);
  // The pop-up deletes itself once closed, so nothing here keeps it.
  popup->setAttribute(Qt::WA_DeleteOnClose);
  if (target == requested) {
    // The page that asked keeps its opener, and its window.close() closes the form.
    request.openIn(popup->View()->page());
  } else if (BelongsToUsersBrowser(target)) {
    OpenInUsersBrowser(target);
    popup->deleteLater();
    return;
  } else {
    // The engine's request stays unadopted; the pop-up loads the handler's address on its own.
    popup->Navigate(target);
  }
  popup->show();
}

void TWebView::OnRendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
  const QUrl lost = url();
  Log().Write("page " + Text(lost.toString()) + " lost its renderer: it " + Text(EndText(status)) +
              " (exit code " + std::to_string(exitCode) + ")");
  const bool trusted = TWebCore::Instance().IsTrusted(lost);
  // Only trusted pages reload by themselves, and only while FCrashes allows another reload at this
  // moment.
  const bool reloadByItself = trusted && FCrashes.MayReload(TCrashGuard::TClock::now());
  QString detail = QStringLiteral("显示此网页的进程意外结束了，网页无法继续显示。");
  if (reloadByItself)
    detail += QStringLiteral("将在几秒后自动重新加载，也可以点击“重新加载”。");
  else if (trusted)
    detail += QStringLiteral("此网页一分钟内已多次出错，不再自动重新加载。请点击“重新加载”再试。");
  else
    detail += QStringLiteral("请点击“重新加载”再试。");
  const QString html = QString::fromStdString(
      ErrorPageHtml("网页已崩溃", Text(detail), lost.scheme() == QLatin1String("data") ? std::string() : Text(lost.toString())));
  QPointer<TWebView> self(this);
  // The error page is set from the event loop with a guarded pointer, so a view deleted before
  // then is skipped.
  QTimer::singleShot(0, this, [self, html] {
    if (self) self->setHtml(html);
  });
  // Three seconds later the reload happens only if the view still shows a data: page, that is, the
  // error page.
  if (reloadByItself)
    QTimer::singleShot(3000, this, [self, lost] {
      // Unless the user went elsewhere meanwhile.
      if (self && self->url().scheme() == QLatin1String("data")) self->load(lost);
    });
}

void TWebView::Print() { ShowPrintPreview(this); }

void TWebView::Zoom(int step) {
  // Step 0 resets to 1.0. A positive step picks the next larger entry of kZoomSteps and a negative
  // one the next smaller, with a 0.001 tolerance: at 1.0, +1 gives 1.1 and -1 gives 0.9; at
  // 1.0999, +1 gives 1.25; at 3.0, +1 stays at 3.0.
  double factor = 1.0;
  if (step != 0) {
    const double now = zoomFactor();
    factor = now;
    if (step > 0) {
      for (const double each : kZoomSteps)
        if (each > now + 0.001) { factor = each; break; }
    } else {
      for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
        if (*it < now - 0.001) { factor = *it; break; }
    }
  }
  setZoomFactor(factor);
  const QString host = url().host();
  // The zoom is noted per host; a page without a host is zoomed but nothing is noted, and a failed
  // note is only logged.
  if (!host.isEmpty() && !UserSettings().SetZoom(Text(host), factor))
    Log().Write("the zoom of " + Text(host) + " could not be noted in the user's settings");
}

QMenu* TWebView::MakeContextMenu() {
  QMenu* menu = createStandardContextMenu();
  if (!menu) return nullptr;  // no request from the page
  using A = QWebEnginePage;
  // Nothing that opens a window of Chromium's own or a second browser inside the shell.
  for (const A::WebAction dropped : {A::OpenLinkInNewWindow, A::OpenLinkInNewTab, A::OpenLinkInNewBackgroundTab,
                                     A::InspectElement, A::ViewSource, A::SavePage})
    menu->removeAction(page()->action(dropped));
  menu->addSeparator();
  menu->addAction(QStringLiteral("查找…"), QKeySequence(Qt::CTRL | Qt::Key_F), FForm, [this] { FForm->OpenFind(); });
  menu->addAction(QStringLiteral("打印…"), QKeySequence(Qt::CTRL | Qt::Key_P), this, &TWebView::Print);
  // Scheme, host and port only, so the reset applies to the whole site.
  const QUrl origin = url().adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
  if (TWebCore::Instance().IsTrusted(origin) && !origin.host().isEmpty())
    menu->addAction(QStringLiteral("重置本网站的权限"), this, [this, origin] { FPermissions->Revoke(origin); });
  return menu;
}

void TWebView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = MakeContextMenu();
  if (!menu) return;
  // The menu frees itself once closed, and popup() does not block.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

velmora::LRESULT TWebView::WindowProc(velmora::UINT msg, velmora::WPARAM wParam,
                                      velmora::LPARAM lParam) {
  switch (msg) {
    case LM_RUNSCRIPT: {
      // Both messages carry pointers into this process, so another process's copy is refused.
      if (FromOtherProcess("script message 2025")) return 0;
      const auto* script = reinterpret_cast<const char*>(wParam);
      if (!script) {
        Log().Write("script message 2025 without a script");
        return 0;
      }
      RunScript(script);
      return LM_DONE;
    }
    case LM_ANSWERCALL: {
      if (FromOtherProcess("answer message 2029")) return 0;
      const auto* text = reinterpret_cast<const char*>(lParam);
      // wParam is the caller number and lParam the answer text; a null text answers with an empty
      // string.
      if (AnswerCall(static_cast<int>(wParam), text ? text : "")) return LM_DONE;
      Log().Write("answer message 2029: no call of web id " + std::to_string(FWebID) +
                  " waits for callback number " + std::to_string(static_cast<long long>(wParam)));
      return 0;
    }
    case velmora::WM_DESTROY:
      return 0;
    default:
      return UnknownMessage("web view", FWebID, msg);
  }
}

}  // namespace loomhost
