#include "LedgerlinkRun.h"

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

void RunFromParams(std::string_view params, const std::string& workPath) {
  if (GetParamValue(params, "runmode") != "1") return;
  TLedgerlink ledger(GetParamValue(params, "nsrsbh"), GetParamValue(params, "password"), workPath,
                     GetParamValue(params, "djxh"));
  int result = ledger.Execute(GetParamValue(params, "serviceid"));
  ProfileFile ini(workPath + "ledgerresult.ini");
  ini.WriteInteger("sys", "result", result);
  ini.WriteString("sys", "resultmessage", AsProfileValue(ledger.LastError()));
}

}  // namespace velmora::taxclient
