/*
 * Reads the shell's keys from the web core's parameter store, each under its own section and name,
 * with a fallback value or none.
 */
#include "ShellKeys.h"

#include "Loomhost.h"
#include "TkvqContext.h"

namespace velmora::shell {

std::string SysTextKey() {
  return Loomhost().GetControlParamsText("StaticConfig", "EnviParams", "SysTextKey", "qa##!*mvrk816");
}

std::string EncAKey() {
  return Loomhost().GetControlParamsText("StaticConfig", "EnviParams", "EncAKey", "]k/3p9z7-hb:_%/m");
}

std::string UrlParamKey() {
  return Loomhost().GetControlParamsText("DyncConfig", "DyncParams", "TaxCalendarKey", "QWMRQWMR");
}

std::string A2AppSecret() {
  return Loomhost().GetControlParamsText("DyncConfig", "DyncParams", "A2AppSecret", "");
}

std::string DecryptedProductKey(const std::string& section) {
  const std::string stored = Loomhost().GetControlParamsText("DyncConfig", section, "ProductKey", "");
  // An empty stored value comes back as it is, without going through the context's decryption.
  return stored.empty() ? "" : TkvqContext().DecryptString(stored);
}

}  // namespace velmora::shell
