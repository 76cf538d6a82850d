#include "HostelaRun.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ActionRegistry.h"
#include "Clock.h"
#include "JsonConfig.h"
#include "Loomhost.h"
#include "Paths.h"
#include "Processes.h"
#include "ShellEnd.h"
#include "TkvqContext.h"
#include "TraceLog.h"
#include "VLAccountLoader.h"
#include "VLLastCompanyUitl.h"
#include "ZephService.h"

namespace velmora::shell {

namespace {

constexpr int kHandOverWaitMs = 10000;
// How long a second start with an activation token waits for the first instance's answer.
constexpr int kFirstInstanceAnswerMs = 3000;

[[noreturn]] void TerminateSelf() { std::_Exit(-1); }

// No taxpayer of an earlier run is taken over.
void ClearLastTaxpayer() {
  try {
    TVLLastCompanyUitl().RemoveLastNsrInfo();
    TCurNsrInfo().Erase();
  } catch (const std::exception& e) {
    TraceLog().Write(std::string("清除纳税人信息失败：") + e.what());
  }
}

}  // namespace

int THostelaRun::Run() {
  const std::string programDir = ProgramDir();
  TraceLog().SetEnabled(ReadJsonConfig(programDir + "Config/EnviParams.cfg", "EnviParams", "TraceLog", "") == "1");
  ForceDirectories(programDir + "Temp/");

  TraceRun("0");
  units_.NetData->InitializeWhenPresent(programDir);
  TraceRun("1");
  // The application object is the web core's: it makes it in InitWebCore.
  TraceRun("2");
  if (TLoomhost::isCefSubProc()) {
    TraceRun("25");
    Loomhost().InitWebCore("", true, true);
    TraceRun("26 ");
    return 0;
  }

  // Taken before anything is started, which would inherit it.
  const std::string activationToken = TakeActivationToken();
  // A request to end from now on waits for the loop (or a box of the start) to serve it, rather
  // than killing the process in the middle of its start; the last guard bounds the wait.
  GuardTerminationRequests(0);
  // The account library comes up with the program, before its context.
  LoadVLAccount();
  TraceRun("3");
  const std::uint64_t startTick = TickCount64();
  const std::string emergency = programDir + ProgramFileName("ZephEmergency.exe");
  if (FileExists(emergency)) ShellOpen(emergency, "", "", ShowMode::Hidden);
  TraceRun("4");

  TTkvqContext& context = TkvqContext();
  context.StartTick = startTick;
  context.SetUi(&ui_);
  context.ActivationToken = activationToken;
  TraceRun("5");
  units_.Assistant->AssistantPreCheck();
  TraceRun("6");
  if (!context.InitProgram(CommandLineArgs(), *units_.Device)) SecondInstance();
  // Only the first instance: a second start must not wipe the running one's taxpayer.
  ClearLastTaxpayer();

  TraceRun("7");
  std::error_code ignored;
  std::filesystem::current_path(context.appPath, ignored);
  TraceRun("8");
  // The installation check reads the whole program folder: it does so beside the web core's start.
  if (context.CheckSecurity) units_.Security->StartInstallCheck();
  // Forms need the application, which the web core makes; so the splash follows it.
  Loomhost().InitWebCore(context.GetMainFest(), false, true);
  ui_.ApplicationCreated();
  TraceRun("9");
  context.CheckSoftReg();
  if (context.CheckSecurity) units_.Security->RunInstallCheck();
  TraceRun("10");
  if (!Loomhost().UpdateApp("", -1)) Loomhost().Log("升级未能成功！");
  TraceRun("11");
  units_.Assistant->SlimUpStart(context.AppID, context.AreaCode, context.ProcuctCode);
  TraceRun("12");
  if (units_.Assistant->AssistantHandOver()) {
    TraceRun("13");
    context.CloseMutex();
    TraceRun("14");
    HandOverWait();
  }

  ui_.ShowSplash();
  TraceRun("16");
  ui_.ProcessMessages();
  Loomhost().AppContext().RegContext("TkvqContext", &context);
  TraceRun("17");
  context.MainFormHD = Loomhost().InitMainForm(false, &context, &TTkvqContext::OnMainFormEvent, "");
  ui_.AttachMainForm(context.MainFormHD);
  TraceRun("18");
  context.SetCheckFlashTime();
  context.InitFinished(*units_.ServiceHost);
  TraceRun("19");
  context.InitTime = static_cast<std::int64_t>(TickCount64() - startTick);
  TraceRun("20");

  Loomhost().AppRun();
  if (Finalize()) {
    // A page may have asked for the staged update: its version starts as this process ends, and
    // must not find a first instance.
    context.CloseMutex();
    Loomhost().UpdateRestart();
  }
  return 0;
}

void THostelaRun::SecondInstance() {
  TraceRun("21");
  if (units_.Assistant->AssistantHandOver()) HandOverWait();
  TraceRun("22");
  // The first instance's answer (SM_RESTORED) hands it the token and ends this process.
  if (!TkvqContext().ActivationToken.empty()) {
    ServeMessagesFor(kFirstInstanceAnswerMs);
    Loomhost().Log("已运行的实例未回应，激活令牌未交出");
  }
  // The main form was never made, so it stays hidden.
  TraceRun("23");
  TerminateSelf();
}

void THostelaRun::HandOverWait() {
  TkvqContext().SetHandOverWait(true);
  ServeMessagesFor(kHandOverWaitMs);
  TerminateSelf();
}

void THostelaRun::ServeMessagesFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    ui_.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool THostelaRun::Finalize() {
  ArmLastGuard(0);
  if (!EndShellCore(kWorkerEndWaitMs)) {
    // A call still runs, maybe inside one of the maker's libraries: they stay loaded, and the
    // process ends around it.
    Loomhost().Log("程序结束时仍有调用在执行，库保持加载");
    return false;
  }
  Loomhost().Log("动作注册表已释放");
  UnloadVLAccount();
  units_.ServiceHost->Unload();
  units_.Security->Release();
  units_.Device->Release();
  TZephService::Release();
  return true;
}

}  // namespace velmora::shell
