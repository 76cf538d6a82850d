#pragma once
// A registered action class: its namespace, its exported methods and its one instance. The
// registry holds these and the worker runs calls on them.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

}  // namespace velmora::shell
