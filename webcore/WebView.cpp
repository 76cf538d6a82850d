#include "WebView.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <QWebEngineNewWindowRequest>

#include "CallerContext.h"
#include "QtThreadQueue.h"
#include "WebCore.h"
#include "WebCoreServices.h"
#include "WebForm.h"
#include "UpdateService.h"
#include "WebPage.h"
#include "WindowMessages.h"

namespace loomhost {

namespace {

std::string Text(const QString& text) { return text.toStdString(); }

// Messages whose parameters point into this process.
bool FromOtherProcess(const char* what) {
  if (!velmora::InSendMessageFromOtherProcess()) return false;
  Log().Write(std::string(what) + " refused: it carries a pointer and came from another process");
  return true;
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
      if (number.typeId() == QMetaType::LongLong) return number.toLongLong();
      return value.toDouble();
    }
    case QJsonValue::Null:
      return nullptr;
    default:
      return nlohmann::json(nlohmann::json::value_t::discarded);
  }
}

// The call's values, read once from the request the page sent.
bool SetCallParams(TJsCallerParams& params, const QJsonObject& fields) {
  const QJsonArray types = fields.value("paramTypes").toArray();
  const QJsonArray values = fields.value("paramValues").toArray();
  if (!fields.value("paramTypes").isArray() || !fields.value("paramValues").isArray() ||
      types.size() != values.size())
    return false;
  std::vector<TJsCallerParams::TTypedValue> typed;
  typed.reserve(types.size());
  for (qsizetype i = 0; i < types.size(); ++i) {
    const QVariant type = types[i].toVariant();
    if (type.typeId() != QMetaType::LongLong) return false;
    typed.push_back({static_cast<int>(type.toLongLong()), ParamValue(values[i])});
  }
  return params.SetParams(std::move(typed));
}

}  // namespace

TWebView::TWebView(TWebForm* form, HWND formWindow) : QWebEngineView(form), FForm(form) {
  auto* page = new TWebPage(
      TWebCore::Instance().Profile(),
      [this](const QString& kind, const QString& message, const QUrl& origin) {
        return OnPageMessage(kind, message, origin);
      },
      this);
  setPage(page);
  QPointer<TWebView> self(this);
  FWebID = velmora::CreateWindow("TLoomhostView", "", [self](HWND, velmora::UINT msg,
                                                             velmora::WPARAM w, velmora::LPARAM l) {
    return self ? self->WindowProc(msg, w, l) : 0;
  }, formWindow);
  TWebCore::Instance().AddView(this);
  connect(page, &QWebEnginePage::loadStarted, this, [this] {
    // The page that made the calls and registrations is going.
    FWaiting.clear();
    FAnswers.clear();
    PageFunctions().ForgetPage(FWebID);
  });
  connect(page, &QWebEnginePage::loadFinished, this, &TWebView::OnLoadFinished);
  connect(page, &QWebEnginePage::newWindowRequested, this, &TWebView::OnNewWindow);
}

TWebView::~TWebView() {
  PageFunctions().ForgetPage(FWebID);
  TWebCore::Instance().RemoveView(this);
  velmora::DestroyWindow(FWebID);
}

bool TWebView::AnswerCall(int callerNo, std::string_view text) {
  if (FWaiting.erase(callerNo) == 0) return false;
  const std::string number = std::to_string(callerNo);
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
  if (found == FAnswers.end()) return QString();
  QString answer = std::move(found->second);
  FAnswers.erase(found);
  return answer;
}

void TWebView::FailCall(int callerNo, const std::string& name) {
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
  if (!TWebCore::Instance().IsTrusted(origin)) {
    Log().Write("untrusted page " + Text(origin.toString()) + " asked for \"" + Text(kind) +
                "\": refused");
    return std::nullopt;
  }
  // Read once: a call's values may be megabytes.
  const QJsonObject fields = QJsonDocument::fromJson(message.toUtf8()).object();
  const QString name = fields.value("name").toString();
  if (kind == REQUEST_CALL) return RaiseCall(EVENT_CALL, fields, 0);
  if (kind == REQUEST_CALLASYNC) {
    const int callerNo = ++FLastCallerNo;
    FWaiting.insert(callerNo);
    RaiseCall(EVENT_CALL, fields, callerNo);
    return QString::number(callerNo);
  }
  if (kind == REQUEST_TAKEANSWER) return TakeAnswer(fields.value("number").toInt());
  if (kind == REQUEST_NOTIFY) return RaiseCall(EVENT_NOTIFY, fields, 0), QString();
  if (kind == REQUEST_QUERY) return RaiseCall(EVENT_QUERY, fields, 0);
  if (kind == REQUEST_UPDATESTATUS) return QString::fromStdString(UpdateStatus());
  if (kind == REQUEST_APPLYUPDATE) {
    bool restart = false;
    const std::string answer = AskUpdateRestart(restart);
    if (restart) TWebCore::Instance().Quit();
    return QString::fromStdString(answer);
  }
  if (kind == REQUEST_REGISTER) {
    PageFunctions().Register(Text(name), FWebID);
    return QString();
  }
  if (kind == REQUEST_CLOSE) {
    auto* params = new TJsCallerParams;
    params->SetParamsText(message.toUtf8().constData());
    FForm->CloseFromPage(fields.value("result").toInt(), params);
    params->Release();
    return QString();
  }
  Log().Write("page " + Text(origin.toString()) + " sent an unknown request \"" + Text(kind) + "\"");
  return std::nullopt;
}

QString TWebView::RaiseCall(int eventType, const QJsonObject& fields, int callerNo) {
  const std::string name = Text(fields.value("name").toString());
  auto* context = new TAppContext({eventType, name, callerNo, FWebID, FForm->Handle(),
                                   Text(url().toString()), FForm->UserContext()});
  if (fields.contains("paramTypes") && !SetCallParams(*context->Params(), fields))
    Log().Write("page call \"" + name + "\" came with values that do not read");
  if (callerNo != 0)
    // Whoever answers later keeps the context; when it goes unanswered, the page hears so on the
    // page's own thread.
    context->OnLastRelease([webId = FWebID, callerNo, name] {
      if (QCoreApplication::instance())
        velmora::PostToQtThread([webId, callerNo, name] {
          if (TWebView* view = TWebCore::Instance().ViewOf(webId)) view->FailCall(callerNo, name);
        });
    });
  FForm->RaiseEvent(eventType, name, context);
  const QString answer = QString::fromUtf8(context->JsCallerParams()->RetValue());
  context->Release();
  return answer;
}

void TWebView::OnLoadFinished(bool ok) {
  if (!ok || !TWebCore::Instance().IsTrusted(url())) return;
  const std::string address = Text(url().toString());
  auto* context = new TAppContext({EVENT_READY, address, 0, FWebID, FForm->Handle(), address,
                                   FForm->UserContext()});
  FForm->RaiseEvent(EVENT_READY, address, context);
  context->Release();
  UpdatePageReady();
}

void TWebView::OnNewWindow(QWebEngineNewWindowRequest& request) {
  const QRect geometry = request.requestedGeometry();
  TFormOptions options;
  options.Width = geometry.width() > 0 ? geometry.width() : 800;
  options.Height = geometry.height() > 0 ? geometry.height() : 600;
  QUrl target = request.requestedUrl();
  if (TWebCore::Instance().IsTrusted(url())) {
    // The handler may change where and how the pop-up opens.
    const std::string address = Text(target.toString());
    auto* context = new TAppContext({EVENT_POPUP, address, 0, FWebID, FForm->Handle(),
                                     Text(url().toString()), FForm->UserContext()});
    IControlParamsInf* params = context->ControlParams();
    params->SetValue("URL", address.c_str());
    params->SetValue("Width", options.Width);
    params->SetValue("Height", options.Height);
    params->SetValue("HideHeadBar", false);
    FForm->RaiseEvent(EVENT_POPUP, address, context);
    target = TWebCore::Instance().ResolveUrl(QString::fromUtf8(params->GetValue("URL")));
    options = TFormOptions::From(params);
    context->Release();
  }
  auto* popup = new TWebForm(FForm->Handler(), FForm->UserContext(), 0, options);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->Navigate(target);
  popup->show();
}

velmora::LRESULT TWebView::WindowProc(velmora::UINT msg, velmora::WPARAM wParam,
                                      velmora::LPARAM lParam) {
  switch (msg) {
    case LM_RUNSCRIPT: {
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
