// The context window's messages and the registered shell message on the application window.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "AsyRunTask.h"
#include "ContextActions.h"
#include "Loomhost.h"
#include "Processes.h"
#include "Text.h"
#include "TkvqContext.h"

namespace velmora::shell {

using namespace loomhost;

namespace {

constexpr const char* kLoginPage = "loomhost://app/webapp/login.html";
// Upper bound for the send that hands the activation token to the first instance.
constexpr unsigned kActivationHandOverMs = 2000;

// std::_Exit ends the process at once, with no atexit handlers or static destructors.
[[noreturn]] void TerminateSelf() { std::_Exit(-1); }

}  // namespace

// Messages not listed are answered 0, with no default handling.
LRESULT TTkvqContext::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COPYDATA:
      return OnCopyData(wParam, lParam);
    case CM_FOCUS:
      return 0;
    case CM_INITMSGCENTER:
      ContextActions().InitMessageCenter();
      return 0;
    case CM_OPENLOGIN:
      OpenLoginForm();
      return 0;
    case CM_ANSWERTASK:
    case CM_UPDATELOGINUSER:
      // Both carry pointers into this process's memory.
      if (InSendMessageFromOtherProcess()) {
        Loomhost().Log("消息%d来自其他进程，已忽略", static_cast<int>(msg));
        return 0;
      }
      return msg == CM_ANSWERTASK ? OnAnswerTask(wParam) : OnUpdateLoginUser(wParam);
    default:
      return 0;
  }
}

// The checks run in order, and the first one that fails gives its code: valid UTF-8, a JSON
// object, a non-empty "token", an object "loginInfo", then a non-empty loginInfo "accountId". For
// example, {"token":"t","loginInfo":{}} gives HANDOVER_NO_ACCOUNT. Non-string values count through
// their dump, so "token":0 reads as "0".
LRESULT ReadLoginHandOver(const COPYDATASTRUCT* data, std::string* text) {
  if (!data) return HANDOVER_UNREAD;
  const char* bytes = static_cast<const char*>(data->lpData);
  // Up to the first zero within the received length, never past it.
  text->assign(bytes ? bytes : "", bytes ? strnlen(bytes, data->cbData) : 0);
  if (!IsValidUtf8(*text)) return HANDOVER_NOT_JSON;
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object()) return HANDOVER_NOT_JSON;
  const auto textOf = [](const nlohmann::json& object, const char* name) -> std::string {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
  };
  if (textOf(json, "token").empty()) return HANDOVER_NO_TOKEN;
  const auto loginInfo = json.find("loginInfo");
  if (loginInfo == json.end() || !loginInfo->is_object()) return HANDOVER_NO_LOGININFO;
  if (textOf(*loginInfo, "accountId").empty()) return HANDOVER_NO_ACCOUNT;
  return HANDOVER_DONE;
}

bool ReadActivationToken(const COPYDATASTRUCT* data, std::string* token) {
  // The dwData tag tells a token apart from a log-in hand-over on the same WM_COPYDATA.
  if (!data || data->dwData != CD_ACTIVATIONTOKEN || !data->lpData || data->cbData == 0 ||
      data->cbData > kMaxActivationToken)
    return false;
  token->assign(static_cast<const char*>(data->lpData), data->cbData);
  for (const char c : *token)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

std::string TakeActivationToken() {
  const char* value = std::getenv("XDG_ACTIVATION_TOKEN");
  std::string token = value ? value : "";
  // The value is copied before unsetenv, because the pointer from getenv refers into the
  // environment.
  unsetenv("XDG_ACTIVATION_TOKEN");
  return token;
}

LRESULT TTkvqContext::OnCopyData(WPARAM, LPARAM lParam) {
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  std::string text;
  const LRESULT read = ReadLoginHandOver(data, &text);
  // Only the length is logged, and only when copy-data was present.
  if (data) Loomhost().Log("收到WM_COPYDATA，dataLen=%d", static_cast<int>(text.size()));
  if (read != HANDOVER_DONE) return read;
  // The text is copied with its terminator into a heap block. Ownership passes through wParam to
  // OnUpdateLoginUser, which frees it. SendMessage is synchronous, so its result becomes the reply
  // to the copy-data sender.
  auto block = std::make_unique<char[]>(text.size() + 10);
  std::memcpy(block.get(), text.c_str(), text.size() + 1);
  const auto address = reinterpret_cast<WPARAM>(block.release());
  return SendMessage(handle_, CM_UPDATELOGINUSER, address, static_cast<LPARAM>(address));
}

LRESULT TTkvqContext::OnUpdateLoginUser(WPARAM wParam) {
  // Takes back the block OnCopyData released; a null pointer gives "".
  std::unique_ptr<char[]> block(reinterpret_cast<char*>(wParam));
  const std::string handOver = block ? block.get() : "";
  // Only an answer of "true", in any case, counts as accepted.
  return SameText(ContextActions().UpdateLoginUser(handOver), "true") ? HANDOVER_DONE : HANDOVER_REFUSED;
}

LRESULT TTkvqContext::OnAnswerTask(WPARAM wParam) {
  // WndProc lets this run only for senders in this process, so the pointer is one of its own
  // tasks.
  auto* task = reinterpret_cast<TTaskInfo*>(wParam);
  if (task && task->aContext) {
    IAppContext* page = task->aContext->iCallerParam;
    // Hands the task's return value to the page call that started it; the reply is always
    // HANDOVER_DONE.
    Loomhost().JsCaller().CallJsFunction(page->WebID(), page->CallerNo(), task->aContext->sRetValue.c_str());
  }
  return HANDOVER_DONE;
}

void TTkvqContext::OpenLoginForm() {
  IAppContext* context = Loomhost().GetAppContext();
  // Without an app context, no form opens.
  if (!context) return;
  IControlParamsInf* params = context->ControlParams();
  params->SetValue("Width", 500);
  params->SetValue("Height", 400);
  params->SetValue("HideActionButton", 5);
  params->SetValue("Fixed", true);
  // Blocks until the modal log-in form closes; its result and the page's values are then shown
  // through the UI.
  const int result = Loomhost().FormShowModal(this, false, kLoginPage, &TTkvqContext::OnLoginFormEvent, context);
  IJsCallerInf* values = context->JsCallerParams();
  const std::string text = "iRet=" + std::to_string(result) + " count=" + std::to_string(values->ParamCount()) + " " +
                           values->ParamsText();
  context->Release();
  if (ui_) ui_->ShowMessage(text);
}

LRESULT TTkvqContext::AppWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (std::string token;
      msg == WM_COPYDATA && ReadActivationToken(reinterpret_cast<const COPYDATASTRUCT*>(lParam), &token)) {
    Loomhost().Log("收到第二次启动的激活令牌");
    if (ui_) ui_->ActivateMainForm(token);
    return 1;
  }
  // A zero shellMessage_ means InitProgram has not registered it, so every message goes on to the
  // former procedure.
  if (msg != shellMessage_ || shellMessage_ == 0) return previousAppProc_ ? previousAppProc_(window, msg, wParam, lParam) : 0;
  if (!handOverWait_) OnShellMessage(wParam, lParam);
  return 0;
}

// The second start broadcasts SM_RESTORE with its application window. The first instance posts
// back SM_RESTORED with MainFormHD, and the second then hands over its token, raises that window,
// unhooks, drops the mutex and exits. TerminateSelf does not return, so SM_RESTORED never falls
// into SM_RESTORE.
void TTkvqContext::OnShellMessage(WPARAM wParam, LPARAM lParam) {
  const HWND other = static_cast<HWND>(lParam);
  switch (wParam) {
    case SM_RESTORED:
      // With no window to raise, this start does not exit.
      if (other == 0) return;
      if (!ActivationToken.empty()) HandOverActivationToken(other);
      if (IsIconic(other)) RestoreWindow(other);
      else SetForegroundWindow(other);
      SetWindowProc(appWindow_, previousAppProc_);
      CloseMutex();
      TerminateSelf();
    case SM_RESTORE: {
      Loomhost().Log("收到Restore%d，返回：%d", static_cast<std::int64_t>(other), static_cast<std::int64_t>(MainFormHD));
      PostMessage(other, shellMessage_, SM_RESTORED, static_cast<LPARAM>(MainFormHD));
      // A wake-up hook that returns true skips the minimize-and-restore step.
      if (auto wakeUp = Loomhost().OnAppWakeUp())
        if (wakeUp(static_cast<int>(shellMessage_), other, 1, MainFormHD)) return;
      if (!IsForegroundWindow(MainFormHD)) {
        // Minimizing and restoring brings the application forward when the main form is not in
        // front.
        MinimizeWindow(appWindow_);
        RestoreWindow(appWindow_);
      }
      return;
    }
    case SM_DISCOVER:
      Loomhost().Log("收到广播%d，返回：%d", static_cast<std::int64_t>(other), static_cast<std::int64_t>(handle_));
      // Answers a discovery broadcast with this context window, so the sender can talk to it
      // directly.
      PostMessage(other, CM_CONTEXTWINDOW, SM_DISCOVER, static_cast<LPARAM>(handle_));
      return;
    case SM_SHOWHELP:
      // Runs the help function in the page whose web id OnMainFormEvent stored.
      Loomhost().ExecuteJavaScript(FMainCallerID, (std::string(kHelpFunction) + "();").c_str());
      RestoreWindow(appWindow_);
      ForceForeground(MainFormHD);
      return;
    default:
      return;
  }
}

// The token goes to the application window of the process that answered, the one window there
// whose procedure is the shell's own.
void TTkvqContext::HandOverActivationToken(HWND firstInstanceWindow) {
  const int process = GetWindowProcessId(firstInstanceWindow);
  // Only the first TApplication window of that process is tried; with none, no token is sent.
  for (const WindowInfo& window : EnumTopLevelWindows()) {
    if (window.processId != process || window.className != "TApplication") continue;
    const COPYDATASTRUCT data{CD_ACTIVATIONTOKEN, static_cast<std::uint32_t>(ActivationToken.size()),
                              ActivationToken.data()};
    LRESULT taken = 0;
    // The time-out keeps a hung first instance from blocking this start. A zero result means the
    // send either timed out or was refused.
    SendMessageTimeout(window.handle, WM_COPYDATA, static_cast<WPARAM>(appWindow_),
                       reinterpret_cast<LPARAM>(&data), kActivationHandOverMs, &taken);
    if (taken == 0) Loomhost().Log("激活令牌未能交给已运行的实例");
    return;
  }
}

// Returns whether the window ends up in the foreground.
bool TTkvqContext::ForceForeground(HWND window) {
  if (IsIconic(window)) RestoreWindow(window);
  if (IsForegroundWindow(window)) return true;
  // The system's thread-input attachment and foreground lock time-out have no counterpart: the
  // window state raises and activates the form itself.
  SetForegroundWindow(window);
  return IsForegroundWindow(window);
}

}  // namespace velmora::shell
