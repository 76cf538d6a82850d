#pragma once
// The shell's program context: reads the configuration, guards the single instance, owns the
// hidden message window that other programs and modules talk to, and handles the main form's
// and the log-in form's page events. One per process, never released.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ActionDescription.h"
#include "ContextMessages.h"
#include "EnviVars.h"
#include "NamedMutex.h"
#include "ShellUi.h"
#include "ShellUnits.h"
#include "WindowMessages.h"
#include "LoomhostInterfaces.h"

namespace velmora::shell {

// The id a shell without a configured one runs as, and the record key without a product code.
inline constexpr const char* kDefaultAppID = "VLLoomhost";
inline constexpr const char* kDefaultProductCode = "NULL";

// Reads a log-in hand-over's copy-data: up to the received length and the first zero within it.
// HANDOVER_DONE with the text in `text` when it is one, else the code that says why not.
LRESULT ReadLoginHandOver(const COPYDATASTRUCT* data, std::string* text);

// Reads a second start's activation token from copy-data: true with the token in `token` when it
// is one (printable ASCII without spaces, at most kMaxActivationToken bytes).
bool ReadActivationToken(const COPYDATASTRUCT* data, std::string* token);

// The activation token the desktop handed this start (XDG_ACTIVATION_TOKEN), taken out of the
// environment so that no program started later passes it off as its own; "" when none.
std::string TakeActivationToken();

class TTkvqContext {
public:
  // The context on the program folder `programDir`; its window is a child of the application
  // window. Throws when MainFest.cfg cannot be read.
  explicit TTkvqContext(std::string programDir);
  TTkvqContext(const TTkvqContext&) = delete;
  TTkvqContext& operator=(const TTkvqContext&) = delete;
  ~TTkvqContext();

  HWND Handle() const { return handle_; }
  void SetUi(IShellUi* ui) { ui_ = ui; }

  // Reads the command line and the configuration, registers the shell message and takes the
  // instance mutex; false when another instance holds it (it was asked to come forward).
  bool InitProgram(const std::vector<std::string>& args, IDeviceInterface& device);
  std::string GetMainFest() const;
  void CheckSoftReg();
  void SetCheckFlashTime();
  void InitFinished(IServiceHost& serviceHost);
  std::string EncryptString(const std::string& value) const;
  std::string DecryptString(const std::string& value) const;

  // The names the main page meets: what it may notify and query, and the global function the
  // shell runs in it when another start asks for help.
  static std::vector<TPageName> PageNames();
  static constexpr const char* kHelpFunction = "isNeedHelp";

  static void OnMainFormEvent(void* sender, void* userContext, int eventType, const char* eventName,
                              loomhost::IAppContext* context);
  static void OnLoginFormEvent(void* sender, void* userContext, int eventType, const char* eventName,
                               loomhost::IAppContext* context);
  std::string GetTaxCalendarURL();
  static bool ForceForeground(HWND window);

  UINT ShellMessage() const { return shellMessage_; }
  void CloseMutex() { mutex_.Close(); }
  // While the hand-over to the assistant waits, the shell message is answered 0 and left alone.
  void SetHandOverWait(bool waiting) { handOverWait_ = waiting; }
  // The splash is gone and the main form shown.
  bool Inited() const { return inited_; }

  // --- state, named as the system names it ------------------------------------------------
  nlohmann::json MainFest;                 // empty when MainFest.cfg is no JSON
  std::vector<std::string> manifestLines;  // MainFest.cfg's lines
  HWND MainFormHD = 0;
  std::string AppID;
  std::string popFormUrl;
  bool bIsRunInZQB = false;
  std::atomic<bool> bIsNeedOpenHelp{false};  // cleared by "app.isNeedHelp" on the action worker
  std::string appPath;
  std::string AreaCode;
  std::string ProcuctCode;
  bool CheckSecurity = false;
  std::string FcurUrl;
  // This start's desktop activation token; a second start hands it to the first.
  std::string ActivationToken;
  TEnviVars EnviVars;
  HWND FMainCallerID = 0;

  // Start-up times in milliseconds from StartTick: to the first page-ready, to the message loop.
  std::uint64_t StartTick = 0;
  std::atomic<std::int64_t> LoadTime{0};
  std::atomic<std::int64_t> InitTime{0};

private:
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT AppWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnCopyData(WPARAM wParam, LPARAM lParam);
  LRESULT OnUpdateLoginUser(WPARAM wParam);
  LRESULT OnAnswerTask(WPARAM wParam);
  void OpenLoginForm();
  void OnShellMessage(WPARAM wParam, LPARAM lParam);
  void HandOverActivationToken(HWND firstInstanceWindow);
  void CloseSplashAndShowMain();
  std::string ContextKey() const;

  IShellUi* ui_ = nullptr;
  HWND handle_ = 0;
  HWND appWindow_ = 0;
  WNDPROC previousAppProc_;
  UINT shellMessage_ = 0;
  NamedMutex mutex_;
  bool inited_ = false;
  bool handOverWait_ = false;
};

// The process's context, made by the start (step 5) on the program folder.
TTkvqContext& TkvqContext();

}  // namespace velmora::shell
