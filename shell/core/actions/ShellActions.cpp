/*
 * Registers the account, message, sys and app-core action classes. It also installs context
 * actions that forward each call to those classes through CallActionOf, dispatching it as a page's
 * call would be.
 */
#include "ShellActions.h"

#include "AccountSvr.h"
#include "ActionRegistry.h"
#include "AppMainCoreCls.h"
#include "ContextActions.h"
#include "MessageCenter.h"
#include "Sys.h"

namespace velmora::shell {

namespace {

// Passes the text as the only parameter of the call.
template <class A, auto Method>
std::string CallWithText(const std::string& text) {
  TValueList values;
  values.Add(text);
  return CallActionOf<A, Method>(values);
}

// Dispatched as a page's call would be, each under the name its class's table gives it.
class TShellContextActions final : public IContextActions {
public:
  std::string AppCenterID() override { return CallActionOf<TAccountSvr, &TAccountSvr::AppCenterID>(TValueList()); }
  std::string Enc(const std::string& text) override { return CallWithText<TSys, &TSys::EncryptStr>(text); }
  std::string AreaCode() override { return CallActionOf<TAccountSvr, &TAccountSvr::areaCode>(TValueList()); }
  std::string UpdateLoginUser(const std::string& handOver) override {
    return CallWithText<TAccountSvr, &TAccountSvr::UpdateLoginUser>(handOver);
  }
  // The answer of InitEnvironment is dropped; the call only runs it.
  void InitMessageCenter() override { CallActionOf<TMessageCenter, &TMessageCenter::InitEnvironment>(TValueList()); }
};

}  // namespace

void RegisterShellActions() {
  // The app-core class is registered in a separate call after the other three.
  RegisterActionClasses({&TAccountSvr::Class(), &TMessageCenter::Class(), &TSys::Class()});
  RegisterActionClasses({&TAppMainCoreCls::Class()});
  static auto* const actions = new TShellContextActions;  // never destroyed, like the context
  SetContextActions(actions);
}

}  // namespace velmora::shell
