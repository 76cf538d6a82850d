#pragma once
// The "appCore" actions: a function of an extension library called for a page, and a test call.
#include "uCustomAttributeUnit.h"

namespace velmora::shell {

class TAppMainCoreCls : public TActionObject {
public:
  // The library route: calls the export "funName" of the library "path" (both in the call's
  // ControlParams) with the call's context; its answer is what the function handed back with
  // SetRetValue.
  std::string DllFun(TCallerContext* aContext);
  // "RunTest OK参数：" and every argument followed by ",".
  std::string RunTest(TCallerContext* aContext);

  static const TCefActionClass& Class();
};

}  // namespace velmora::shell
