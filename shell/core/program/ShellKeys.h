#pragma once
// The shell's cipher keys and secrets. Keys that shipped built into the program are settings of
// the parameter store with the shipped values as defaults; secrets of the deployment have no
// default. None of them is ever written to a log.
#include <string>

namespace velmora::shell {

// "sys.Enc"/"sys.Dec": EnviParams "SysTextKey".
std::string SysTextKey();
// "app.EncA": EnviParams "EncAKey".
std::string EncAKey();
// "app.EncUrl" and the tax calendar's query: DyncParams "TaxCalendarKey".
std::string UrlParamKey();
// The signing secret of "sys.A2": DyncParams "A2AppSecret", empty when the deployment gave none.
std::string A2AppSecret();
// The application key "ProductKey" of the DyncParams section `section` ("DyncParams",
// "MsgCenter"), stored encrypted: decrypted with the context's cipher, empty stays empty.
std::string DecryptedProductKey(const std::string& section);

}  // namespace velmora::shell
