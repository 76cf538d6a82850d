#pragma once
// The tax service as one taxpayer sees it: log in, then relay one business request through the
// files beside the program.
#include "LedgerSettings.h"
#include "SoapCaller.h"
#include "sfjrServicewsdl.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmora::taxclient {

// Result codes of Execute, as callers read them from "ledgerresult.ini".
enum TLedgerResult : int { lrSuccess = 0, lrLoginFailed = 1, lrServiceFailed = -1 };

class TLedgerlink {
public:
  // `workPath` is the program's folder with its trailing separator; the settings are read there.
  TLedgerlink(std::string nsrsbh, std::string password, std::string workPath, std::string djxh);
  TLedgerlink(const TLedgerlink&) = delete;
  TLedgerlink& operator=(const TLedgerlink&) = delete;

  // "login" logs in only; any other id relays "inParam.txt" to that service into "outParam.txt".
  int Execute(const std::string& serviceId);
  bool Login();

  std::string BuildLoginRequest() const;
  std::string BuildPackage(const std::string& serviceId, const std::string& body,
                           const std::string& extraElement);
  // DES/ECB/PKCS #5 in Base64; `withTime` appends "_" and NowMillis to the text first.
  static std::string EncryptPassword(const std::string& text, const std::string& key,
                                     bool withTime);
  static std::string NowMillis();
  // The caller's before-send hook: adds the WS-Security header and gives the envelope the
  // prefixes the service expects.
  void AddSecurityHeader(const std::string& methodName, std::string& soapRequest) const;
  bool ParseResponse(const std::string& response);

  const std::string& LastError() const { return FLastError; }

private:
  std::string FWorkPath;
  std::string FNsrsbh;
  std::string FDjxh;
  std::string FPassword;
  std::string FClientNo;
  std::string FSessionId;
  std::string FLastError;
  TLedgerSettings FSettings;
  std::shared_ptr<TSoapCaller> FRio;
  int32_t FTranSeq = 0;
  std::shared_ptr<ISfjrService> FService;
};

}  // namespace velmora::taxclient
