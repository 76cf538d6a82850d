#pragma once
// The program's start: a parameter list in, "ledgerresult.ini" out.
#include <string>
#include <string_view>

namespace velmora::taxclient {

// The value of `name` in a list of "key=value" items separated by ";" (keys without regard to
// case, the first non-empty value wins, the last item counts even when empty), with "&eq%" and
// then "&lim%" unescaped. Empty when absent.
std::string GetParamValue(std::string_view params, std::string_view name);

// The result message while a run has not ended.
inline constexpr const char* kUnfinishedRun = "调用未完成";

// Runs one request when "runmode" is "1": the result file first says the run failed, then
// holds its outcome, in `workPath` (the program's folder, trailing separator); otherwise touches
// nothing. False when the result could not be written.
bool RunFromParams(std::string_view params, const std::string& workPath);

}  // namespace velmora::taxclient
