#pragma once
// The action registry and its dispatcher: a page call named "<namespace>.<method>" reaches a
// registered action class, or a function of an extension library through "appCore"."DllFun".
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ShellValues.h"
#include "uCustomAttributeUnit.h"

namespace velmora::shell {

struct TMethodInfo {
  std::string sExportName;
  std::string sRealFunName;
  TActionMethodType ExeType = actSync;
};

class TCefActionReference {
public:
  explicit TCefActionReference(const TCefActionClass& metaclass);

  const std::string NameSpace;
  const TCefActionClass& MetaclassType;

  // A later method with the same exported name replaces the earlier.
  void AddActionMethod(const std::string& AMethod, const std::string& aName, TActionMethodType AType);
  std::optional<TMethodInfo> GetMethodInfo(const std::string& aCallName) const;
  TCurrentCallerType CallActionFun(const std::string& aFunName, TCallerContext* aContext);
  // The class's one instance, made on first use; unless `bNeedCallInit` is false, a new instance
  // runs its InitEnvironment without a context first.
  TActionObject& GetActInstance(bool bNeedCallInit);
  // The instance's Shutdown, when it was made; false when its threads did not end in time.
  bool ShutdownInstance(unsigned timeoutMs);
  // Calls the method by its own name on the instance.
  std::string Invoke(const std::string& realName, TCallerContext* context);

private:
  std::map<std::string, TMethodInfo> methods_;
  std::mutex instanceLock_;  // the main thread and the worker may both make the first call
  std::unique_ptr<TActionObject> instance_;
};

// The program's action classes, in the order they were made known; a class whose name is known
// already is not added again.
void RegisterActionClasses(const std::vector<const TCefActionClass*>& classes);

// Fills the registry once from the known classes and starts the worker. The first class of a
// namespace keeps it.
void BuildActionRegistry();
bool ActionRegistryBuilt();
// How long the end waits for the workers' running calls (a call into a closed library cannot be
// cancelled, and the end must not wait for its time-out).
inline constexpr unsigned kWorkerEndWaitMs = 3000;
// At the end: the worker stops (a running task finishes first, its answer dropped), each instance
// shuts its own threads down, then the registry and its instances go; all within `timeoutMs`,
// serving meanwhile what the workers send the calling thread. False, with a log line, when a
// worker still runs a call: the registry then stays, as that call uses it. A process that ends
// without it (exit) has it done first, before anything static goes.
bool ReleaseActionRegistry(unsigned timeoutMs = kWorkerEndWaitMs);
// The tasks the workers run now (for the last guard's log).
std::vector<std::string> RunningActionTasks();

// The dispatcher.
TCurrentCallerType CallAction(const std::string& name, TCallerContext* aContext);
// A page call from its event to its answer: dispatched; answered at once (CallJsFunction for a
// page that awaits a callback, SetRetValue otherwise) or by the worker; no answer for CLError and
// CLNotFound. Takes its own reference to the context.
TCurrentCallerType AnswerPageCall(const std::string& name, loomhost::IAppContext* context);
// Native code calling an action: the answer when it ran at once, else "".
std::string CallActionByName(const std::string& name, const TVarRec* values, int count);
inline std::string CallActionByName(const std::string& name, const TValueList& values) {
  return CallActionByName(name, values.Data(), values.Count());
}

// A namespace that may name a library: letters, digits, "_" and "-" only.
bool IsPlainLibraryName(const std::string& name);

}  // namespace velmora::shell
