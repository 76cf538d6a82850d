// The tax calendar's address: the user's region, encrypted into the calendar page's query.
#include <nlohmann/json.hpp>

#include "ContextActions.h"
#include "Loomhost.h"
#include "ShellKeys.h"
#include "TkvqContext.h"
#include "UrlEncoding.h"

namespace velmora::shell {

namespace {

// The calendar service of the deployment replaces this (DyncParams "TaxCalendarHost"); the host's
// query ends in the key that takes the encrypted text.
constexpr const char* kDefaultTaxCalendarHost = "https://calendar.tax.example/client.php?tkvq=";

}  // namespace

std::string TTkvqContext::GetTaxCalendarURL() {
  nlohmann::ordered_json query;
  query["nsrsbh"] = "";
  query["areaCode"] = ContextActions().AreaCode().substr(0, 4);
  for (const char* empty : {"name", "position", "phone", "email"}) query[empty] = "";
  query["yhlx"] = "0";
  query["yhtz"] = "";
  query["business"] = "";
  query["taxType"] = "001";
  query["ywlx"] = "008";
  const std::string key = UrlParamKey();
  return Loomhost().GetControlParamsText("DyncConfig", "DyncParams", "TaxCalendarHost", kDefaultTaxCalendarHost) +
         UrlEncrypt(query.dump(), key);
}

}  // namespace velmora::shell
