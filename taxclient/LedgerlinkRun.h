#pragma once
// The program's start: a parameter list in, "ledgerresult.ini" out.
#include <string>
#include <string_view>

namespace velmora::taxclient {

// The value of `name` in a list of "key=value" items separated by ";" (keys without regard to
// case, the first non-empty value wins, the last item counts even when empty), with "&eq%" and
// then "&lim%" unescaped. Empty when absent.
std::string GetParamValue(std::string_view params, std::string_view name);

// Runs one request when "runmode" is "1" and writes the outcome to "ledgerresult.ini" in
// `workPath` (the program's folder, trailing separator); otherwise touches nothing.
void RunFromParams(std::string_view params, const std::string& workPath);

}  // namespace velmora::taxclient
