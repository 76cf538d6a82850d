#pragma once
// The page actions the context calls itself. They live in the actions layer above, which hands
// them over at start, so that each call is checked by the compiler rather than made by a name.
#include <string>

namespace velmora::shell {

// Each answers as its action does; the defaults, before any are handed over, answer "" and do
// nothing, as a call to an action that is not registered did.
class IContextActions {
public:
  virtual ~IContextActions() = default;
  // "app.AppCenterID": the product code the page's appKey signs.
  virtual std::string AppCenterID() { return ""; }
  // "sys.Enc": a pop-up's address encrypted for the pop-up page's query.
  virtual std::string Enc(const std::string& /*text*/) { return ""; }
  // "app.areaCode"
  virtual std::string AreaCode() { return ""; }
  // "app.UpdateLoginUser" with a log-in hand-over's JSON text: "true" when it was taken.
  virtual std::string UpdateLoginUser(const std::string& /*handOver*/) { return ""; }
  // "msg.InitEnvironment"
  virtual void InitMessageCenter() {}
};

// Hands the actions over (nullptr: the defaults again); they stay for the process.
void SetContextActions(IContextActions* actions);
IContextActions& ContextActions();

}  // namespace velmora::shell
