#pragma once
// How action classes declare themselves: each class describes its namespace and exported methods
// in a static table beside it, and the registry is built from the list of those tables.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LoomhostInterfaces.h"

namespace velmora::shell {

enum TActionMethodType { actSync, actASync, actALL };
enum TCurrentCallerType { CLError, CLSync, CLAsync, CLNotFound };

// One action call: its web-core context and the answer the method gives.
class TCallerContext {
public:
  // Keeps a reference to the context; EShellError "TCallerContext.Create 必须传aCallerParam" without one.
  explicit TCallerContext(loomhost::IAppContext* aCallerParam);
  ~TCallerContext();
  TCallerContext(const TCallerContext&) = delete;
  TCallerContext& operator=(const TCallerContext&) = delete;

  std::string sRetValue;
  loomhost::IAppContext* const iCallerParam;
};

// The base of every action class (the system's TPersistent).
class TActionObject {
public:
  virtual ~TActionObject() = default;
  // Before the registry releases the instances, with the action worker stopped: a class whose
  // own threads call actions ends them here, waiting at most `timeoutMs`. False when a thread
  // still runs; the instance is then kept, since that thread may still use it.
  virtual bool Shutdown(unsigned /*timeoutMs*/) { return true; }
};

// What a page passes to an action, as the page's value kinds: "text", "integer", "number",
// "boolean", "json" (an object, or its JSON text) or "any". A rest parameter takes every further
// argument.
struct TActionParam {
  std::string name;
  std::string type;
  bool optional = false;
  bool rest = false;
};
// What an action answers (always text): "text", "json" (JSON text) or "none" (nothing of use), and
// what it says.
struct TActionAnswer {
  std::string type = "text";
  std::string description;
};

// How a table entry calls its method on an instance.
using TActionInvoke = std::string (*)(TActionObject&, TCallerContext*);

// CefActionMethod on one method: exported name (empty: the method's own), type, version, and how
// to call the method on an instance. An action method answers text; InitEnvironment answers
// whether it worked ("true"/"false"), which the dispatcher ignores. The parameters and the answer
// describe the method to page authors (the shell's --describe-actions). One method of the program
// is the library route: the dispatcher hands it the calls whose namespace names a library.
struct TCefActionMethodAttr {
  std::string AMethod;
  std::string methodName;
  TActionMethodType AType;
  std::string AVersion;
  std::function<std::string(TActionObject&, TCallerContext*)> invoke;
  std::vector<TActionParam> params = {};
  TActionAnswer answer = {};
  bool libraryRoute = false;
};

// CefAction on a class, with the class's methods and its own constructor.
struct TCefActionClass {
  std::string className;
  std::string ANamespace;
  std::function<std::unique_ptr<TActionObject>()> create;
  std::vector<TCefActionMethodAttr> methods;
};

// One table entry: the method `Method` of class `Class`, as a callable for TCefActionMethodAttr.
template <class Class, std::string (Class::*Method)(TCallerContext*)>
std::string CallActionMethod(TActionObject& instance, TCallerContext* context) {
  return (static_cast<Class&>(instance).*Method)(context);
}
template <class Class, bool (Class::*Method)(TCallerContext*)>
std::string CallInitMethod(TActionObject& instance, TCallerContext* context) {
  return (static_cast<Class&>(instance).*Method)(context) ? "true" : "false";
}

}  // namespace velmora::shell
