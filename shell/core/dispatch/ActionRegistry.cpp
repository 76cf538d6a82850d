/*
 * Collects the program's action classes, builds one reference per namespace from them and
 * dispatches calls named "<namespace>.<function>" from pages and native code. BuildActionRegistry
 * turns the plan PlanOf derives into g_registry, the library route and the worker, and
 * ReleaseActionRegistry stops the worker and the instances before clearing them. CallAction sends
 * a namespace that names a library file to the route's method and any other to its reference,
 * whose CallActionFun runs the method at once or queues it on the worker.
 */
#include "ActionRegistry.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "AsyRunTask.h"
#include "ModuleTable.h"
#include "Loomhost.h"
#include "Paths.h"
#include "Text.h"

namespace velmora::shell {

using namespace loomhost;

// --- TCallerContext ----------------------------------------------------------------------------

TCallerContext::TCallerContext(IAppContext* aCallerParam) : iCallerParam(aCallerParam) {
  // The reference taken here is dropped in the destructor, so the app context outlives every
  // caller context that holds it.
  if (!aCallerParam) throw EShellError("TCallerContext.Create 必须传aCallerParam");
  aCallerParam->AddRef();
}

TCallerContext::~TCallerContext() { iCallerParam->Release(); }

// --- TCefActionReference -----------------------------------------------------------------------

TCefActionReference::TCefActionReference(const TCefActionClass& metaclass)
    : NameSpace(metaclass.ANamespace), MetaclassType(metaclass) {}

void TCefActionReference::AddActionMethod(const std::string& AMethod, const std::string& aName,
                                          TActionMethodType AType) {
  methods_[aName] = {aName, AMethod, AType};
}

std::optional<TMethodInfo> TCefActionReference::GetMethodInfo(const std::string& aCallName) const {
  auto it = methods_.find(aCallName);
  if (it == methods_.end()) return std::nullopt;
  return it->second;
}

bool TCefActionReference::ShutdownInstance(unsigned timeoutMs) {
  // The pointer is copied under the lock and Shutdown runs outside it, so threads being ended that
  // still reach GetActInstance, which takes the same lock, are not blocked while Shutdown waits
  // for them.
  TActionObject* instance;
  {
    std::lock_guard lock(instanceLock_);
    instance = instance_.get();
  }
  return !instance || instance->Shutdown(timeoutMs);
}

TActionObject& TCefActionReference::GetActInstance(bool bNeedCallInit) {
  std::lock_guard lock(instanceLock_);
  if (!instance_) {
    instance_ = MetaclassType.create();
    // InitEnvironment runs under the lock, so a second caller waits until it is done and never
    // gets an uninitialised instance; only the first table entry of that name runs.
    if (bNeedCallInit)
      for (const auto& m : MetaclassType.methods)
        if (m.methodName == "InitEnvironment") {
          m.invoke(*instance_, nullptr);
          break;
        }
  }
  return *instance_;
}

std::string TCefActionReference::Invoke(const std::string& realName, TCallerContext* context) {
  TActionObject& instance = GetActInstance(true);
  for (const auto& m : MetaclassType.methods)
    if (m.methodName == realName) return m.invoke(instance, context);
  throw EShellError(MetaclassType.className + " has no method " + realName);
}

namespace {

std::unique_ptr<TAsyRunTask> g_worker;
// Workers whose task did not come back at an end: their threads still use them, so they go only
// once a later end finds their task returned.
std::vector<TAsyRunTask*> g_abandoned;

}  // namespace

TCurrentCallerType TCefActionReference::CallActionFun(const std::string& aFunName, TCallerContext* aContext) {
  const auto info = GetMethodInfo(aFunName);
  if (!info || info->sRealFunName.empty()) return CLNotFound;
  const bool initialisation = SameText(aFunName, "InitEnvironment");
  // Calling InitEnvironment itself makes the instance without the automatic InitEnvironment, so a
  // first call does not run it twice; any other call makes and initialises the instance before a
  // task is queued.
  GetActInstance(!initialisation);
  // An async method is queued only for a page that awaits a callback (CallerNo not 0) and while a
  // worker exists; with CallerNo 0 the same method runs here at once.
  if (info->ExeType == actASync && aContext && aContext->iCallerParam->CallerNo() != 0 && g_worker) {
    g_worker->AppendTask(this, *info, aContext);
    return CLAsync;
  }
  try {
    std::string result = Invoke(info->sRealFunName, aContext);
    // Neither an InitEnvironment call nor a call without context yields an answer; CLError keeps
    // AnswerPageCall from sending one.
    if (initialisation || !aContext) return CLError;
    if (!result.empty()) aContext->sRetValue = std::move(result);
    return CLSync;
  } catch (const std::exception& e) {
    // The page gets no answer; the shell goes on.
    Loomhost().Log("同步执行:%s[%s]时异常:%s", info->sExportName, info->sRealFunName, e.what());
    return CLError;
  }
}

// --- the registry --------------------------------------------------------------------------

namespace {

std::mutex g_registryLock;  // building, releasing and every look-up
std::vector<const TCefActionClass*> g_classes;
std::map<std::string, std::unique_ptr<TCefActionReference>> g_registry;
std::optional<TLibraryRoute> g_route;
bool g_built = false;

TCefActionReference* GetActionReference(const std::string& nameSpace) {
  std::lock_guard lock(g_registryLock);
  auto it = g_registry.find(nameSpace);
  return it == g_registry.end() ? nullptr : it->second.get();
}

std::optional<TLibraryRoute> LibraryRoute() {
  std::lock_guard lock(g_registryLock);
  return g_route;
}

// The library a namespace names: a plain name's library in the program folder, else the
// extension module of that name. Other names never select a library.
std::string LibraryOfNamespace(const std::string& nameSpace) {
  if (!IsPlainLibraryName(nameSpace)) return "";
  // Example: "net" tries ProgramDir() + LibraryFileName("net.dll") first and only then the path
  // ModuleLibraryPath gives for "net".
  const std::string beside = ProgramDir() + LibraryFileName(nameSpace + ".dll");
  if (FileExists(beside)) return beside;
  const std::string module = ModuleLibraryPath(nameSpace);
  return !module.empty() && FileExists(module) ? module : "";
}

}  // namespace

bool IsPlainLibraryName(const std::string& name) {
  if (name.empty()) return false;
  // Each byte goes through unsigned char so isalnum never sees a negative value; no dot or
  // separator passes, so no name can reach another folder.
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '_' && c != '-') return false;
  return true;
}

void RegisterActionClasses(const std::vector<const TCefActionClass*>& classes) {
  std::lock_guard lock(g_registryLock);
  for (const auto* cls : classes) {
    bool known = false;
    // Known classes are matched by class name, not by pointer: a second table with a known name is
    // dropped.
    for (const auto* k : g_classes) known = known || k->className == cls->className;
    if (!known) g_classes.push_back(cls);
  }
}

namespace {

std::map<std::string, TRegistryNamespace> PlanOf(const std::vector<const TCefActionClass*>& classes) {
  std::map<std::string, TRegistryNamespace> plan;
  for (const auto* cls : classes) {
    if (cls->ANamespace.empty() || plan.count(cls->ANamespace)) continue;
    TRegistryNamespace& entry = plan[cls->ANamespace];
    entry.cls = cls;
    // The key is AMethod when set, else methodName, so an entry exported as "open" and a method
    // named open without AMethod share one key.
    for (const auto& m : cls->methods) entry.methods[m.AMethod.empty() ? m.methodName : m.AMethod] = &m;
  }
  return plan;
}

}  // namespace

std::map<std::string, TRegistryNamespace> RegistryPlan() {
  std::lock_guard lock(g_registryLock);
  return PlanOf(g_classes);
}

std::optional<TLibraryRoute> LibraryRouteOf(const std::map<std::string, TRegistryNamespace>& plan) {
  // The first marked method in map order wins: with marks under namespaces "b" and "a", the route
  // is the one in "a".
  for (const auto& [nameSpace, entry] : plan)
    for (const auto& [exported, m] : entry.methods)
      if (m->libraryRoute) return TLibraryRoute{nameSpace, exported, m};
  return std::nullopt;
}

std::string ActionNameOf(const TCefActionClass& cls, TActionInvoke invoke) {
  // target yields null when the stored callable is no plain TActionInvoke, so such entries never
  // match; a match compares function pointers.
  for (const auto& m : cls.methods)
    if (const auto* own = m.invoke.target<TActionInvoke>(); own && *own == invoke)
      return cls.ANamespace + "." + (m.AMethod.empty() ? m.methodName : m.AMethod);
  return "";
}

namespace {

// A process that ends by exit() stops the workers before its static objects go. Objects made
// after this registration go before it runs; what the tasks use of those (the bridge, the web
// core's log and store) is never destroyed.
void ReleaseAtExit() { ReleaseActionRegistry(); }

}  // namespace

void BuildActionRegistry() {
  std::lock_guard lock(g_registryLock);
  if (g_built) return;
  // Loomhost() is called before std::atexit, so any static it makes on first use is complete
  // earlier and, by the language's order, is destroyed only after ReleaseAtExit runs; the static
  // registers once per process.
  static const bool atExit = (Loomhost(), std::atexit(ReleaseAtExit) == 0);
  (void)atExit;
  const auto plan = PlanOf(g_classes);
  for (const auto& [nameSpace, entry] : plan) {
    auto reference = std::make_unique<TCefActionReference>(*entry.cls);
    for (const auto& [exported, m] : entry.methods) reference->AddActionMethod(m->methodName, exported, m->AType);
    g_registry.emplace(nameSpace, std::move(reference));
  }
  g_route = LibraryRouteOf(plan);
  g_built = true;
  g_worker = std::make_unique<TAsyRunTask>();
}

bool ActionRegistryBuilt() {
  std::lock_guard lock(g_registryLock);
  return g_built;
}

bool ReleaseActionRegistry(unsigned timeoutMs) {
  // One deadline covers the whole end: with 3000 ms and a worker that takes 2000 to stop, the
  // instances share the remaining 1000, and left() gives 0 once it is past.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto left = [&] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<unsigned>(std::max<std::int64_t>(0, ms.count()));
  };
  std::unique_ptr<TAsyRunTask> worker;
  std::vector<TAsyRunTask*> abandoned;
  {
    std::lock_guard lock(g_registryLock);
    worker = std::move(g_worker);
    abandoned.swap(g_abandoned);
  }
  for (TAsyRunTask* left : abandoned) {
    // Stop(0) only checks whether an abandoned worker's task has come back by now; one still
    // running goes back on the list for a later end.
    if (left->Stop(0)) {
      delete left;
    } else {
      std::lock_guard lock(g_registryLock);
      g_abandoned.push_back(left);
    }
  }
  bool ended = true;
  // The worker finishes the task it runs before the instances it uses go.
  if (worker && !worker->Stop(left())) {
    Loomhost().Log("异步任务未能按时结束，仍在执行:%s", worker->RunningTask());
    std::lock_guard lock(g_registryLock);
    // Released rather than destroyed, as its destructor joins and would block on the running call.
    g_abandoned.push_back(worker.release());
    ended = false;
  }
  std::vector<TCefActionReference*> references;
  {
    std::lock_guard lock(g_registryLock);
    for (const auto& entry : g_registry) references.push_back(entry.second.get());
  }
  // Outside the lock: threads being ended may still call actions.
  for (auto* reference : references) ended = reference->ShutdownInstance(left()) && ended;
  if (!ended) return false;
  std::lock_guard lock(g_registryLock);
  g_registry.clear();
  g_route.reset();
  g_built = false;
  return true;
}

std::vector<std::string> RunningActionTasks() {
  std::lock_guard lock(g_registryLock);
  std::vector<std::string> running;
  auto add = [&running](TAsyRunTask& worker) {
    if (std::string task = worker.RunningTask(); !task.empty()) running.push_back(std::move(task));
  };
  if (g_worker) add(*g_worker);
  for (TAsyRunTask* worker : g_abandoned) add(*worker);
  return running;
}

TCurrentCallerType CallAction(const std::string& name, TCallerContext* aContext) {
  // Only the first dot splits: "fs.read.all" gives namespace "fs" and function "read.all"; both
  // halves are trimmed, so " . x" fails as an empty namespace.
  const auto dot = name.find('.');
  if (dot == std::string::npos) return CLError;
  const std::string nameSpace(Trim(std::string_view(name).substr(0, dot)));
  const std::string function(Trim(std::string_view(name).substr(dot + 1)));
  if (nameSpace.empty() || function.empty()) return CLError;

  // A namespace naming a library file is served by the route even when a class registers that
  // namespace too.
  const std::string library = LibraryOfNamespace(nameSpace);
  if (library.empty()) {
    TCefActionReference* reference = GetActionReference(nameSpace);
    return reference ? reference->CallActionFun(function, aContext) : CLNotFound;
  }
  const auto route = LibraryRoute();
  TCefActionReference* core = route ? GetActionReference(route->nameSpace) : nullptr;
  if (!core || !aContext) return CLError;
  // The library path and function name reach the route's method as the control parameters "path"
  // and "funName", which the method is then called with under the route's exported name.
  aContext->iCallerParam->ControlParams()->SetValue("path", library.c_str());
  aContext->iCallerParam->ControlParams()->SetValue("funName", function.c_str());
  return core->CallActionFun(route->exported, aContext);
}

TCurrentCallerType AnswerPageCall(const std::string& name, IAppContext* context) {
  auto caller = std::make_unique<TCallerContext>(context);
  const TCurrentCallerType outcome = CallAction(name, caller.get());
  if (outcome == CLAsync) {
    caller.release();  // the worker owns it now
  } else if (outcome == CLSync) {
    // A nonzero caller number means the page awaits a callback; this also covers an async method
    // run at once because no worker existed.
    if (context->CallerNo() != 0)
      Loomhost().JsCaller().CallJsFunction(context->WebID(), context->CallerNo(), caller->sRetValue.c_str());
    else
      context->JsCallerParams()->SetRetValue(caller->sRetValue.c_str());
  }
  return outcome;
}

std::string CallActionByName(const std::string& name, const TVarRec* values, int count) {
  try {
    IAppContext* context = Loomhost().GetAppContext();
    auto caller = std::make_unique<TCallerContext>(context);
    context->Release();  // the caller context holds its own reference
    TranParamToJsCallerInf(values, count, context->JsCallerParams());
    const TCurrentCallerType outcome = CallAction(name, caller.get());
    if (outcome == CLSync) return caller->sRetValue;
    // An async answer goes to the page, not here, so "" is returned, as for CLError and
    // CLNotFound.
    if (outcome == CLAsync) caller.release();
  } catch (const std::exception& e) {
    Loomhost().Log("CallActionFun 异常：%s", e.what());
  }
  return "";
}

}  // namespace velmora::shell
