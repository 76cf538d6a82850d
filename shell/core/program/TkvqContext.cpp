/*
 * Builds the shell's program context and runs its start-up steps. The constructor makes the hidden
 * message window and loads MainFest.cfg. InitProgram then reads the command line and the Config
 * files, hooks the application window and takes the single-instance mutex; CheckSoftReg,
 * SetCheckFlashTime and InitFinished follow with the product's registry record, the splash timer
 * and the extension modules. AppID is taken from EnviParams.cfg, then MainFest's "AppID", then
 * kDefaultAppID. EncryptString and DecryptString read their key from EnviParams.cfg on every call
 * and turn any cipher failure into "".
 */
#include "TkvqContext.h"

#include <charconv>
#include <sstream>

#include "ActionRegistry.h"
#include "AesHex.h"
#include "ExtendModules.h"
#include "JsonConfig.h"
#include "Loomhost.h"
#include "ObjectNames.h"
#include "Paths.h"
#include "Registry.h"
#include "Text.h"

namespace velmora::shell {

namespace {

// Shipped value of the context's text cipher key (EnviParams "ContextKey").
constexpr const char* kDefaultContextKey = "qa##!*YYYY816";

// Splits on '\n' and drops one trailing '\r' per line, so CRLF and LF files give the same lines;
// with getline, a last line without a newline is kept and a final newline adds no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Ends every line, the last one too, with "\r\n"; the result only feeds the JSON parser, where
// line ends are whitespace.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

// appPath always ends in a delimiter, so the later appPath + "Config/..." joins need no separator
// of their own.
TTkvqContext::TTkvqContext(std::string programDir) : appPath(IncludeTrailingPathDelimiter(programDir)) {
  // The system's message filter (WM_COPYDATA from lower integrity) has no counterpart here: the
  // window system takes messages only from the user's own processes.
  appWindow_ = ApplicationWindow();
  // The procedure calls back into this object, so the context must outlive the window; the
  // destructor destroys it.
  handle_ = CreateWindow("TTkvqContext", "", [this](HWND, UINT msg, WPARAM w, LPARAM l) { return WndProc(msg, w, l); },
                         appWindow_);
  manifestLines = SplitLines(ReadFileBytes(appPath + "MainFest.cfg"));
  // Parsing without exceptions gives a discarded value on bad JSON. Anything that is not an
  // object, a valid array or number included, is reset to null, so later code checks only
  // is_object.
  MainFest = nlohmann::json::parse(Joined(manifestLines), nullptr, false);
  if (!MainFest.is_object()) MainFest = nlohmann::json();
}

TTkvqContext::~TTkvqContext() {
  // Puts the application window's former procedure back, but only if InitProgram hooked it, before
  // this object goes away.
  if (previousAppProc_) SetWindowProc(appWindow_, previousAppProc_);
  DestroyWindow(handle_);
}

// A null manifest gives "" rather than the text "null".
std::string TTkvqContext::GetMainFest() const { return MainFest.is_null() ? "" : MainFest.dump(); }

// AppID must be settled before RegisterWindowMessage and the mutex, since both are named by it.
bool TTkvqContext::InitProgram(const std::vector<std::string>& args, IDeviceInterface& device) {
  bIsRunInZQB = false;
  for (const std::string& arg : args) {
    // The ';' wrapping and lowering make the match case-insensitive ("RunMode=ZQB" counts).
    // Because of the else, one argument sets at most one flag, and neither flag is cleared by a
    // later argument.
    const std::string text = LowerAscii(";" + arg + ";");
    if (text.find("runmode=zqb") != std::string::npos) bIsRunInZQB = true;
    else if (text.find("needopenhelp") != std::string::npos) bIsNeedOpenHelp = true;
  }
  if (bIsRunInZQB) device.GetWBXInsertUpdateEvent();

  const std::string enviParams = appPath + "Config/EnviParams.cfg";
  AppID = ReadJsonConfig(enviParams, "EnviParams", "AppID", "");
  if (AppID.empty() && MainFest.is_object()) {
    const auto id = MainFest.find("AppID");
    if (id != MainFest.end() && id->is_string()) AppID = id->get<std::string>();
  }
  if (AppID.empty()) AppID = kDefaultAppID;
  // Whichever source gave AppID, a name that fails the check falls back to the default.
  if (!IsPlainObjectName(AppID)) {
    Loomhost().Log("AppID不是合法的名称，改用%s", kDefaultAppID);
    AppID = kDefaultAppID;
  }
  // The current AreaCode is the default, so a missing key keeps it.
  AreaCode = ReadJsonConfig(enviParams, "EnviParams", "areaCode", AreaCode);
  ProcuctCode = ReadJsonConfig(appPath + "Config/DyncParams.cfg", "DyncParams", "ProductCode", "");
  // Only the exact text "1" turns the check on.
  CheckSecurity = ReadJsonConfig(enviParams, "EnviParams", "CheckSecurity", "") == "1";

  shellMessage_ = RegisterWindowMessage(AppID);
  // The previous procedure is kept so other messages can be chained to it and the destructor can
  // restore it.
  previousAppProc_ = SetWindowProc(appWindow_, [this](HWND window, UINT msg, WPARAM w, LPARAM l) {
    return AppWndProc(window, msg, w, l);
  });

  // Made and asked in one step: of two starts at the same moment only one is the first.
  mutex_ = NamedMutex::Create(AppID);
  // Another instance holds the mutex: this start drops its handle and broadcasts SM_RESTORE with
  // its own application window, so the first can post SM_RESTORED back to it.
  if (mutex_.AlreadyExisted()) {
    mutex_.Close();
    BroadcastMessage(shellMessage_, SM_RESTORE, static_cast<LPARAM>(appWindow_), false);
    return false;
  }
  // A mutex that could not be made is only logged; the start goes on without the instance guard.
  if (!mutex_) Loomhost().Log("互斥量%s无法创建：%s", AppID, mutex_.ErrorText());

  // The action registry is built once, and only when the VLAccount library sits in the program
  // folder.
  if (FileExists(appPath + LibraryFileName("VLAccount.dll")) && !ActionRegistryBuilt()) BuildActionRegistry();
  return true;
}

void TTkvqContext::CheckSoftReg() {
  // Taken from the control parameters, not from the ProcuctCode field that InitProgram read.
  std::string code = Loomhost().GetControlParamsText("DyncConfig", "DyncParams", "ProductCode", kDefaultProductCode);
  // The code becomes part of the registry path, so it must pass the name check.
  if (!IsPlainObjectName(code)) {
    Loomhost().Log("ProductCode不是合法的名称，改用%s", kDefaultProductCode);
    code = kDefaultProductCode;
  }
  try {
    // The key is created if absent; a RegistryError in any step is logged, and the writes after it
    // are skipped.
    RegistryKey key = RegistryKey::Create(RegRoot::CurrentUser, "\\SOFTWARE\\VelMora\\" + code);
    std::string title;
    if (MainFest.is_object() && MainFest.contains("Title") && MainFest["Title"].is_string())
      title = MainFest["Title"].get<std::string>();
    key.WriteString("InstalledPath", appPath);
    key.WriteString("PID", code);
    // Uses the manifest's "Title" when it is a non-empty string, else the program's file name.
    key.WriteString("Name", title.empty() ? ExtractFileName(ProgramPath()) : title);
    key.WriteString("Version", Loomhost().GetControlParamsText("Tessel", "System", "ver", "1.0"));
    key.WriteString("FileName", ExtractFileName(ProgramPath()));
  } catch (const RegistryError& e) {
    Loomhost().Log("写产品注册信息失败：%s", e.what());
  }
}

void TTkvqContext::SetCheckFlashTime() {
  // The whole text is the number, or it is none ("12abc" waits for the page, as "abc" does).
  const std::string text = Loomhost().GetControlParamsText("DyncConfig", "DyncParams", "splashWait", "1001");
  // The default "1001" gives a 1001 ms timer; "0", a negative value or a failed parse arms no
  // timer.
  int wait = 0;
  if (const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), wait);
      error != std::errc() || end != text.data() + text.size())
    wait = 0;
  // The callback checks the splash again because the first EVENT_READY may already have closed it.
  if (wait > 0 && ui_) ui_->StartTimer(wait, [this] {
    if (ui_->SplashExists()) CloseSplashAndShowMain();
  });
}

void TTkvqContext::CloseSplashAndShowMain() {
  ui_->CloseSplash();
  Loomhost().ShowForm(MainFormHD);
  inited_ = true;
}

void TTkvqContext::InitFinished(IServiceHost& serviceHost) {
  LoadExtendModules(GetMainFest());
  popFormUrl = Loomhost().GetControlParamsText("Tessel", "System", "PopForm", "");
  serviceHost.DeployHelpService(AppID, appPath);
}

// Read on each call, so a changed EnviParams.cfg takes effect without a restart.
std::string TTkvqContext::ContextKey() const {
  return ReadJsonConfig(appPath + "Config/EnviParams.cfg", "EnviParams", "ContextKey", kDefaultContextKey);
}

std::string TTkvqContext::EncryptString(const std::string& value) const {
  try {
    // Any exception gives "", so callers cannot tell a failure from an empty result.
    return AesEncryptHex(value, ContextKey(), apLengthPrefix);
  } catch (const std::exception&) {
    return "";
  }
}

std::string TTkvqContext::DecryptString(const std::string& value) const {
  try {
    return AesDecryptHex(value, ContextKey(), apLengthPrefix);
  } catch (const std::exception&) {
    return "";
  }
}

TTkvqContext& TkvqContext() {
  // A function-local static is made once, on the first call, with thread-safe initialization; the
  // destructor never runs, so the hook stays until the process ends.
  static TTkvqContext* context = new TTkvqContext(ProgramDir());  // never released
  return *context;
}

}  // namespace velmora::shell
