#pragma once
// The action registry and its dispatcher: a page call named "<namespace>.<method>" reaches a
// registered action class, or a function of an extension library through the method marked as
// the library route.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "ActionReference.h"
#include "ShellValues.h"

namespace velmora::shell {

// The program's action classes, in the order they were made known; a class whose name is known
// already is not added again.
void RegisterActionClasses(const std::vector<const TCefActionClass*>& classes);

// What the registry serves: each namespace's class (the first class of a namespace keeps it) and
// its methods by exported name (a later method of the same exported name replaces the earlier).
struct TRegistryNamespace {
  const TCefActionClass* cls;
  std::map<std::string, const TCefActionMethodAttr*> methods;
};
std::map<std::string, TRegistryNamespace> RegistryPlan();

// The plan's method marked `libraryRoute`, with the namespace and exported name it is served
// under; none when no class that keeps its namespace marks one.
struct TLibraryRoute {
  std::string nameSpace;
  std::string exported;
  const TCefActionMethodAttr* method;
};
std::optional<TLibraryRoute> LibraryRouteOf(const std::map<std::string, TRegistryNamespace>& plan);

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
// worker still runs a call: the registry then stays, as that call uses it, and a later end collects
// that worker once its call has come back. A process that ends without it (exit) has it done first,
// before anything static goes.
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

// The name pages call the entry of `cls` that runs `invoke` by ("<namespace>.<exported name>");
// "" when the class's table has no such entry.
std::string ActionNameOf(const TCefActionClass& cls, TActionInvoke invoke);

// Native code calling the method `Method` of the action class `A` (its table: `A::Class()`) as
// CallActionByName does, under the name the table gives it: a renamed method breaks the build,
// a renamed export is followed.
template <class A, auto Method>
std::string CallActionOf(const TValueList& values) {
  TActionInvoke invoke;
  if constexpr (std::is_same_v<decltype(Method), bool (A::*)(TCallerContext*)>)
    invoke = CallInitMethod<A, Method>;
  else
    invoke = CallActionMethod<A, Method>;
  return CallActionByName(ActionNameOf(A::Class(), invoke), values);
}

// A namespace that may name a library: letters, digits, "_" and "-" only.
bool IsPlainLibraryName(const std::string& name);

}  // namespace velmora::shell
