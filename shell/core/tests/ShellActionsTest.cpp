// What the program context calls of the shell's own actions, as the program registers them: each
// call reaches its action.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ActionTest.h"
#include "ShellKeys.h"
#include "UrlEncoding.h"
#include "WindowMessages.h"

namespace velmora::shell {
namespace {

using namespace loomhost;

class ContextCalls : public ActionTest {
protected:
  // A main-form event on the program's context; the page's context it went with.
  static IAppContext* MainFormEvent(int type, const char* name, const char* url = nullptr) {
    IAppContext* page = Loomhost().GetAppContext();
    if (url) page->ControlParams()->SetValue("URL", url);
    TTkvqContext::OnMainFormEvent(nullptr, &TkvqContext(), type, name, page);
    return page;
  }
  static LRESULT HandOver(const std::string& text) {
    std::string bytes = text;
    const COPYDATASTRUCT data{0, static_cast<std::uint32_t>(bytes.size()), bytes.data()};
    return SendMessage(TkvqContext().Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  }
};

TEST_F(ContextCalls, TheAppKeyThePopUpAndTheTaxCalendarReachTheirActions) {
  Configure("DyncConfig", "AppCenter", "ProductCode", "center-7");
  IAppContext* page = MainFormEvent(EVENT_QUERY, "appKey");
  EXPECT_EQ(nlohmann::json::parse(page->JsCallerParams()->RetValue())["ProductCode"], "center-7");
  page->Release();

  // The pop-up's address goes to its page in sys.Enc's cipher, which sys.Dec reads back.
  const std::string popUp = "loomhost://app/pop.html?url=";
  const char* url = "https://a.example/x?y=纳税";
  TkvqContext().popFormUrl = "loomhost://app/pop.html";
  page = MainFormEvent(EVENT_POPUP, url, url);
  TkvqContext().popFormUrl = "";
  const std::string wrapped = page->ControlParams()->GetValue("URL");
  page->Release();
  ASSERT_TRUE(wrapped.starts_with(popUp)) << wrapped;
  EXPECT_EQ(Call("sys.Dec", {wrapped.substr(popUp.size())}), url);

  // The calendar's query carries the region: the first four digits of app.areaCode.
  Configure("DyncConfig", "DyncParams", "TaxCalendarHost", "https://calendar.example/client.php?tkvq=");
  Configure("StaticConfig", "EnviParams", "areaCode", "440300");
  EXPECT_EQ(Call("app.TaxCalendarURL"),
            "https://calendar.example/client.php?tkvq=" +
                UrlEncrypt(R"({"nsrsbh":"","areaCode":"4403","name":"","position":"","phone":"","email":"",)"
                           R"("yhlx":"0","yhtz":"","business":"","taxType":"001","ywlx":"008"})",
                           UrlParamKey()));
}

TEST_F(ContextCalls, ALogInHandOverReachesTheAccountActions) {
  Call("app.logout");
  EXPECT_EQ(HandOver(R"({"token":"t-hand","loginInfo":{"accountId":"HAND-1"}})"), HANDOVER_DONE);
  EXPECT_EQ(Call("app.GetUserToken"), "t-hand");
  // Another account while HAND-1 is logged in: refused by the action, HAND-1 stays.
  EXPECT_EQ(HandOver(R"({"token":"t-other","loginInfo":{"accountId":"HAND-2"}})"), HANDOVER_REFUSED);
  EXPECT_EQ(Call("app.GetUserToken"), "t-hand");
  Call("app.logout");
}

}  // namespace
}  // namespace velmora::shell
