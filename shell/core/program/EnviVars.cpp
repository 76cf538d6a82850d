/*
 * Keeps the login flag as text in the web core's "Sys"/"State" parameter store.
 */
#include "EnviVars.h"

#include <string>

#include "Loomhost.h"
#include "Text.h"

namespace velmora::shell {

bool TEnviVars::IsLogin() const {
  const std::string text = Loomhost().GetControlParamsText("Sys", "State", "IsLogin", "0");
  if (SameText(text, "true")) return true;
  try {
    // A leading integer decides ("2x" reads true); text with no integer, or one out of int range,
    // throws and reads as false.
    return std::stoi(text) != 0;
  } catch (const std::exception&) {
    return false;
  }
}

void TEnviVars::SetIsLogin(bool value) { Loomhost().SetControlParams("Sys", "State", "IsLogin", value ? "1" : "0"); }

}  // namespace velmora::shell
