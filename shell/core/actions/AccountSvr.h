#pragma once
// The "app" actions: the application's identity and configuration, and the user's log-in through
// the account library (VLAccount).
#include "uCustomAttributeUnit.h"

namespace velmora::shell {

// No fields: every answer comes from the parameter store, the program context or the account
// library, which guards its own state.
class TAccountSvr : public TActionObject {
public:
  // Prepares the account library for this application; false when it is not loaded or refused.
  bool InitEnvironment(TCallerContext* aContext);

  std::string appId(TCallerContext* aContext);
  std::string MsgAppId(TCallerContext* aContext);
  std::string AppHost(TCallerContext* aContext);
  std::string AppCenterID(TCallerContext* aContext);
  std::string appver(TCallerContext* aContext);
  std::string areaCode(TCallerContext* aContext);
  std::string appmac(TCallerContext* aContext);
  std::string webroot(TCallerContext* aContext);
  std::string appinfor(TCallerContext* aContext);

  // p0 {"loginName","password"}: the status object {"Logined","Msg"}.
  std::string login(TCallerContext* aContext);
  // p0 a stored login: the status object.
  std::string SetLoginUser(TCallerContext* aContext);
  // p0 a stored login with "loginInfo": "true" when it became the current user's; the current
  // user of another account stays.
  std::string UpdateLoginUser(TCallerContext* aContext);
  // The current user's information, or the status object; the log shows it with the token masked.
  std::string userinfor(TCallerContext* aContext);
  std::string header(TCallerContext* aContext);
  std::string GetUserToken(TCallerContext* aContext);
  std::string logout(TCallerContext* aContext);
  std::string TaxCalendarURL(TCallerContext* aContext);
  std::string RefreshUser(TCallerContext* aContext);
  std::string EncUrl(TCallerContext* aContext);
  std::string EncA(TCallerContext* aContext);
  // "true" once after the shell was asked to open its help, else "".
  std::string isNeedHelp(TCallerContext* aContext);

  static const TCefActionClass& Class();

private:
  bool InnerSetLoginUser(const std::string& loginJson);
};

}  // namespace velmora::shell
