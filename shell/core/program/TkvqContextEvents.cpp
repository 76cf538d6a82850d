// The page events of the main form and the log-in form.
#include "ActionRegistry.h"
#include "Clock.h"
#include "ContextActions.h"
#include "EpochMillis.h"
#include "Loomhost.h"
#include "Sha1Hex.h"
#include "TkvqContext.h"

namespace velmora::shell {

using namespace loomhost;

namespace {

// A dotted name such as "app.isNeedHelp" is an action call for AnswerPageCall; a name without a
// dot, such as "OpenLogin", goes to the notify and query branches.
bool IsActionName(const std::string& name) { return name.find('.') != std::string::npos; }

constexpr const char* kOpenLogin = "OpenLogin";
constexpr const char* kAppKey = "appKey";

// The type-10 "appKey": the page's signature of the application's requests.
std::string AppKeyText(const TTkvqContext& context) {
  // The appKey is the SHA-1 hex of the product code, the decrypted ProductKey and this millisecond
  // time stamp, joined in that order. The same time stamp is returned with it, so the receiver can
  // compute it again. A missing or undecryptable ProductKey counts as "".
  const std::string timeStamp = std::to_string(EpochMillis());
  const std::string productCode = ContextActions().AppCenterID();
  const std::string productKey =
      context.DecryptString(Loomhost().GetControlParamsText("DyncConfig", "DyncParams", "ProductKey", ""));
  const std::string appKey = Sha1Hex(productCode + productKey + timeStamp);
  return "{\"timeStamp\": \"" + timeStamp + "\", \"appKey\":\"" + appKey + "\", \"ProductCode\":\"" + productCode +
         "\"}";
}

}  // namespace

std::vector<TPageName> TTkvqContext::PageNames() {
  return {{"notify", kOpenLogin, {}, "opens the log-in window"},
          {"query", kAppKey, {},
           "{\"timeStamp\",\"appKey\",\"ProductCode\"}: the signature of the application's requests"},
          {"script", kHelpFunction, {}, "the shell runs it in the main page when another start asks for help"}};
}

void TTkvqContext::OnMainFormEvent(void* sender, void* userContext, int eventType, const char* eventName,
                                   IAppContext* context) {
  // userContext must be the TTkvqContext that registered this handler.
  auto& self = *static_cast<TTkvqContext*>(userContext);
  const std::string name = eventName ? eventName : "";
  Loomhost().Log("OnMainFormEvent IN %s", name);
  // The hook runs first, but its handled flag is only logged; the switch below runs either way.
  if (auto hook = Loomhost().OnMainBrowserEvent()) {
    bool handled = false;
    hook(sender, userContext, eventType, eventName, context, &handled);
    Loomhost().Log(handled ? "当前请求已经被接管!" : "当前请求未被接管，主框架继续处理请求!");
  }
  switch (eventType) {
    case 8:
      break;
    // Keeps the requested URL and fixes the size at 900x600. When PopForm is set, the request is
    // wrapped as its encoded "url" parameter, and the head bar is hidden.
    case EVENT_POPUP: {
      IControlParamsInf* params = context->ControlParams();
      self.FcurUrl = params->GetValue("URL");
      params->SetValue("Width", "900");
      params->SetValue("Height", "600");
      if (!self.popFormUrl.empty()) {
        const std::string wrapped = self.popFormUrl + "?url=" + ContextActions().Enc(self.FcurUrl);
        params->SetValue("URL", wrapped.c_str());
        params->SetValue("HideHeadBar", true);
      }
      break;
    }
    case EVENT_READY:
      // The first ready with a splash still shown records LoadTime and shows the main form; later
      // ready events only fill LoadTime if it is still 0.
      if (self.ui_ && self.ui_->SplashExists()) {
        self.LoadTime = static_cast<std::int64_t>(TickCount64() - self.StartTick);
        self.CloseSplashAndShowMain();
      } else if (self.LoadTime == 0) {
        self.LoadTime = static_cast<std::int64_t>(TickCount64() - self.StartTick);
      }
      break;
    default:
      if (IsActionName(name)) {
        // The first action caller's web id is kept; SM_SHOWHELP runs the help function in that
        // page.
        if (self.FMainCallerID == 0) self.FMainCallerID = context->WebID();
        AnswerPageCall(name, context);
      } else if (eventType == EVENT_NOTIFY) {
        // Posted rather than called, so the modal log-in form opens after this event handler
        // returns.
        if (name == kOpenLogin) PostMessage(self.Handle(), CM_OPENLOGIN, 0, 0);
        // "getMsg" and "GetTZGG" ask for nothing here.
      } else if (eventType == EVENT_QUERY) {
        // Any query other than appKey is answered with "".
        context->JsCallerParams()->SetRetValue(name == kAppKey ? AppKeyText(self).c_str() : "");
      }
  }
  Loomhost().Log("OnMainFormEvent OUT %s", name);
}

void TTkvqContext::OnLoginFormEvent(void*, void*, int, const char* eventName, IAppContext* context) {
  const std::string name = eventName ? eventName : "";
  // The log-in page only gets action calls answered; other events are ignored.
  if (!IsActionName(name)) return;
  // A synchronous answer is logged only for caller number 0.
  if (AnswerPageCall(name, context) == CLSync && context->CallerNo() == 0) Loomhost().Log("%s为同步返回", name);
}

}  // namespace velmora::shell
