#pragma once
// The "msg" actions: the bureau's push messages for the pages, through the push client library,
// with background fetches on the message centre's worker.
#include <cstdint>
#include <mutex>
#include <string>

#include "uCustomAttributeUnit.h"

namespace velmora::shell {

// Reached from the page thread, the action worker and the message centre's worker: the fields
// are read and written under FLock; the calls that (re)register with the library and fetch run
// one at a time under FCallLock, which is taken first.
class TMessageCenter : public TActionObject {
public:
  // Ends the background tasks, which call into this instance.
  bool Shutdown(unsigned timeoutMs) override;
  bool InitEnvironment(TCallerContext* aContext);
  // bizType, MsgCount, BeginOffset[, EndOffset]: packed list of the JSON array text and the offsets.
  std::string GetMessage(TCallerContext* aContext);
  std::string GetMessageOffset(TCallerContext* aContext);
  // MsgID, Receipt: packed list of the library's result.
  std::string SendMsgReceipt(TCallerContext* aContext);
  std::string SetMsgEnterprise(TCallerContext* aContext);
  std::string SetCurUserToken(TCallerContext* aContext);
  // bizType, MsgCount, BeginOffset: the JSON array text after a fetch from the network.
  std::string SynFetchMsg(TCallerContext* aContext);
  std::string SetMsgConifg(TCallerContext* aContext);

  static const TCefActionClass& Class();

private:
  std::string Fetch(TCallerContext* aContext, bool offsetMode);
  // Registers again when the token, company list or area code changed since the last time.
  void CheckReInit();
  // Registers with the library; FisIniOK.
  bool InitMessageCenter();
  // Registers when the last registration failed or the area codes differ.
  void EnsureInit();
  std::string UniRegID();
  // "ErrorCode= <code> ErrorMsg=<message>" for an empty answer after a network error.
  std::string WithNetError(const std::string& json);

  std::mutex FCallLock;
  std::mutex FLock;
  std::string FUniRegID;
  bool FisIniOK = false;
  std::string FCurUserToken;
  std::string FpreUserToken = "null";
  std::string FMsgTypes;
  std::string FAreaCode;
  std::string FpreAreaCode;
  std::string FCurCMPList;
  std::string FPreCMPList = "null";
};

}  // namespace velmora::shell
