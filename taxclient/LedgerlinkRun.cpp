#include "LedgerlinkRun.h"

#include <filesystem>

#include "DebugOutput.h"
#include "ProfileFile.h"
#include "Text.h"
#include "f_Ledgerlink.h"

namespace velmora::taxclient {

namespace {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

// An INI value is one line in the code page: line breaks and characters the code page lacks
// would otherwise corrupt the file or fail the write.
std::string AsProfileValue(const std::string& text) {
  std::string line = text;
  for (char& c : line)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return AnsiToUtf8(Utf8ToAnsi(Trim(line), Unconvertible::Replace), Unconvertible::Replace);
}

bool WriteResult(const std::string& workPath, int result, const std::string& message) {
  try {
    // Both keys in one replace: a caller never reads this run's code with another run's text.
    ProfileFile(workPath + "ledgerresult.ini").Update([&](ProfileText& text) {
      text.Set("sys", "result", std::to_string(result));
      text.Set("sys", "resultmessage", AsProfileValue(message));
    });
    return true;
  } catch (const std::exception& e) {
    OutputDebugString(std::string("Ledgerlink: ") + e.what());
    return false;
  }
}

}  // namespace

std::string GetParamValue(std::string_view params, std::string_view name) {
  std::string value;
  size_t start = 0;
  for (;;) {
    size_t end = params.find(';', start);
    bool last = end == std::string_view::npos;
    std::string_view item = params.substr(start, last ? std::string_view::npos : end - start);
    size_t eq = item.find('=');
    if (eq != std::string_view::npos && SameText(item.substr(0, eq), name) &&
        (last || eq + 1 < item.size())) {
      value = item.substr(eq + 1);
      break;
    }
    if (last) break;
    start = end + 1;
  }
  ReplaceAll(value, "&eq%", "=");
  ReplaceAll(value, "&lim%", ";");
  return value;
}

bool RunFromParams(std::string_view params, const std::string& workPath) {
  if (GetParamValue(params, "runmode") != "1") return true;
  const std::string serviceId = GetParamValue(params, "serviceid");
  // Until the run has ended, its result reads as a failure: a run that is killed or crashes
  // leaves no earlier result, nor an earlier answer, to pass for its own.
  if (!WriteResult(workPath, lrServiceFailed, kUnfinishedRun)) return false;
  if (serviceId != "login") {
    std::error_code ec;
    if (!std::filesystem::remove(workPath + "outParam.txt", ec) && ec) {
      OutputDebugString("Ledgerlink: " + workPath + "outParam.txt: " + ec.message());
      return false;
    }
  }
  int result = lrServiceFailed;
  std::string message;
  try {
    TLedgerlink ledger(GetParamValue(params, "nsrsbh"), GetParamValue(params, "password"), workPath,
                       GetParamValue(params, "djxh"));
    result = ledger.Execute(serviceId);
    message = ledger.LastError();
  } catch (const std::exception& e) {
    message = e.what();
  }
  return WriteResult(workPath, result, message);
}

}  // namespace velmora::taxclient
