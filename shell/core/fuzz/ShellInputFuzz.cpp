// The texts the shell reads from outside: its JSON configuration files, a page call's parameter
// text and a log-in handed over by another program. The first byte picks the reader.
#include <string>

#include "CallerParam.h"
#include "FuzzSandbox.h"
#include "JsonConfig.h"
#include "ShellValues.h"
#include "TkvqContext.h"

using namespace velmora;
using namespace velmora::shell;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testing::FuzzSandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      const std::string file = testing::WriteFuzzInput("EnviParams.cfg", data + 1, size - 1);
      for (const char* key : {"AppID", "areaCode", "CheckSecurity"}) ReadJsonConfig(file, "EnviParams", key, "x");
      break;
    }
    case 1: {
      auto* call = new TCallerParam(text);
      for (int i = 0; i < call->Count(); ++i) {
        call->ParamType(i);
        call->ParamValue(i);
      }
      try {
        call->ParamValue(call->Count());
        __builtin_trap();  // past the end must raise
      } catch (const EShellError&) {
      }
      call->Release();
      break;
    }
    default: {
      // The received bytes exactly, no zero after them: the reader must stop at their end.
      COPYDATASTRUCT copy{0, static_cast<std::uint32_t>(size - 1), data + 1};
      std::string handedOver;
      ReadLoginHandOver(&copy, &handedOver);
      if (handedOver.size() > size - 1) __builtin_trap();
    }
  }
  return 0;
}
