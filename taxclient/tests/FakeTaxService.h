#pragma once
// An in-process stand-in for the tax authority's SOAP service on loopback: it records every
// request and answers each package as the test decides.
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::taxclient::testing {

struct TReceived {
  std::string ContentType;
  std::string SoapAction;
  std::string Envelope;
  std::string Package;    // the bizXml text
  std::string ServiceId;  // the package's service id
};

struct TReply {
  enum Kind { Result, Fault, HttpError, CutOff, Stall } kind = Result;  // Stall: no answer at all
  std::string text;  // the returned text, or the fault's message
};

class FakeTaxService {
public:
  FakeTaxService();
  ~FakeTaxService();

  std::string Url() const;
  std::vector<TReceived> Received() const;

  using TAnswer = std::function<TReply(const TReceived&)>;
  // Decides the replies to the packages from now on; by default a login is accepted (client
  // number "C&1", session id "S<2>") and a business request answered with BusinessAnswer.
  void SetAnswer(TAnswer answer);
  static inline const std::string BusinessAnswer = "<result>纳税人 OK</result>";

private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex lock_;
  std::vector<TReceived> received_;
  TAnswer answer_;  // under lock_: the server's thread reads it while the test may replace it
  std::condition_variable closing_;
  bool closed_ = false;
};

// A login answer of the service: the head's code and message, the body's document as text.
std::string LoginAnswer(const std::string& rtnCode, const std::string& message,
                        const std::string& bodyXml);
// The body document of a login answer.
std::string LoginBody(const std::string& rtnCode, const std::string& rtnMsg,
                      const std::string& clientNo, const std::string& sessionId);

// Writes "SysConfig.ini" in `workPath` with the endpoint.
void WriteSysConfig(const std::string& workPath, const std::string& url);

}  // namespace velmora::taxclient::testing
