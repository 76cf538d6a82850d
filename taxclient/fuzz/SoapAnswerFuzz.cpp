// An answer of the tax service: the SOAP envelope read for its result, and that result read as
// the login answer, whose body holds one more document as text.
#include "FuzzSandbox.h"
#include "SoapCaller.h"
#include "f_Ledgerlink.h"

using namespace velmora;
using namespace velmora::taxclient;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testing::FuzzSandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TLedgerlink client("", "", testing::FuzzSandbox(), "");
  try {
    client.ParseResponse(ReadSoapAnswer({reinterpret_cast<const char*>(data), size}));
  } catch (const ESOAPError&) {
  }
  return 0;
}
