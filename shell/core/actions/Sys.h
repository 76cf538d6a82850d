#pragma once
// The "sys" actions: text encryption for pages, the signed-request header and start-up times.
#include "uCustomAttributeUnit.h"

namespace velmora::shell {

class TSys : public TActionObject {
public:
  bool InitEnvironment(TCallerContext* aContext);
  // p0 as ANSI bytes, AES in length-prefix mode, hexadecimal; "" without p0 or on any error.
  std::string EncryptStr(TCallerContext* aContext);
  // The reverse of EncryptStr; "" without p0 or on any error.
  std::string DecryptStr(TCallerContext* aContext);
  // p0 is a TRequestDTO; the answer {"appId","appkey","timestamp"} signs it, "" on any error.
  std::string A2(TCallerContext* aContext);
  // "LoadTime"/"InitTime" (any case): that start-up time in milliseconds; else "0".
  std::string Status(TCallerContext* aContext);
  std::string test(TCallerContext* aContext);

  static const TCefActionClass& Class();
};

}  // namespace velmora::shell
