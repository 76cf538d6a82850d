/*
 * Provides a loopback SOAP server for tests, on cpp-httplib. Each POST is recorded as a TReceived,
 * with its package and service id pulled out of the envelope, and answered by the current TAnswer.
 * The answer can be a result envelope, a fault with status 500, a plain 404, a stall held until
 * destruction, or a truncated body. The server listens on its own thread, and the mutex guards the
 * received list, the answer function and the closed flag. Helpers build login answers and write
 * the endpoint into SysConfig.ini.
 */
#include "FakeTaxService.h"

#include "ProfileFile.h"
#include "SoapCaller.h"
#include "XmlDoc.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace velmora::taxclient::testing {

namespace {

// The text is escaped so that ReadSoapAnswer hands it back unescaped as the first part.
std::string ResultEnvelope(const std::string& text) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope xmlns:soap=\"") +
         SoapEnvelopeNamespace +
         "\"><soap:Body><ns2:doServiceResponse xmlns:ns2=\"urn:fake\"><return>" +
         EscapeXmlText(text) + "</return></ns2:doServiceResponse></soap:Body></soap:Envelope>";
}

std::string FaultEnvelope(const std::string& message) {
  return std::string("<soap:Envelope xmlns:soap=\"") + SoapEnvelopeNamespace +
         "\"><soap:Body><soap:Fault><faultcode>soap:Server</faultcode><faultstring>" +
         EscapeXmlText(message) + "</faultstring></soap:Fault></soap:Body></soap:Envelope>";
}

// The login service id gets a successful login with client "C&1" and session "S<2>", whose "&" and
// "<" must survive both escaping layers. Every other service id gets BusinessAnswer.
TReply DefaultAnswer(const TReceived& request) {
  if (request.ServiceId == "SJJZ.TY.DZSWJ.nsrdlyz")
    return {TReply::Result, LoginAnswer("000", "", LoginBody("0000", "", "C&1", "S<2>"))};
  return {TReply::Result, FakeTaxService::BusinessAnswer};
}

// The package inside an envelope, and its service id; empty when the envelope is not readable,
// which the tests then see in what was received.
void ReadPackage(TReceived& r) {
  try {
    TXmlDoc envelope(r.Envelope);
    xmlNodePtr call = FirstChildElement(ChildElement(envelope.Root(), "Body"));
    r.Package = NodeText(ChildElement(call, "bizXml"));
    TXmlDoc package(r.Package);
    r.ServiceId = NodeText(ChildElement(ChildElement(package.Root(), "service"), "serviceId"));
  } catch (const EXmlError&) {
  }
}

}  // namespace

FakeTaxService::FakeTaxService() : answer_(DefaultAnswer) {
  // Set for the whole process; libcurl reads no_proxy, so the client's loopback calls bypass any
  // configured proxy.
  setenv("no_proxy", "*", 1);  // loopback only, whatever proxy the machine has
  server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    TReceived r{req.get_header_value("Content-Type"), req.get_header_value("SOAPAction"), req.body};
    ReadPackage(r);
    TAnswer answer;
    {
      std::lock_guard<std::mutex> guard(lock_);
      received_.push_back(r);
      // The answer function is copied under the lock and called outside it, so a slow answer does
      // not block other requests or SetAnswer.
      answer = answer_;
    }
    TReply reply = answer(r);
    switch (reply.kind) {
      case TReply::Result:
        res.set_content(ResultEnvelope(reply.text), "text/xml; charset=utf-8");
        break;
      case TReply::Fault:
        res.status = 500;
        res.set_content(FaultEnvelope(reply.text), "text/xml; charset=utf-8");
        break;
      case TReply::HttpError:
        res.status = 404;
        res.set_content(reply.text, "text/plain");
        break;
      case TReply::Stall: {
        // The wait releases the lock while blocked and returns only once the destructor sets
        // closed_. The client's stall watch then ends the call.
        std::unique_lock<std::mutex> guard(lock_);
        closing_.wait(guard, [this] { return closed_; });
        break;
      }
      case TReply::CutOff:
        // Promises more than it sends, then drops the connection.
        res.set_content_provider(1000, "text/xml", [](size_t, size_t, httplib::DataSink& sink) {
          sink.write("<soap:Envelope", 14);
          return false;
        });
        break;
    }
  });
  // Binds any free loopback port before the thread starts, so Url is valid as soon as the
  // constructor returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake tax service: no loopback port");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

FakeTaxService::~FakeTaxService() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Set before stopping so that a handler waiting in the Stall case returns and the listen
    // thread can finish.
    closed_ = true;
  }
  closing_.notify_all();
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_.stop();
  thread_.join();
}

void FakeTaxService::SetAnswer(TAnswer answer) {
  std::lock_guard<std::mutex> guard(lock_);
  answer_ = std::move(answer);
}

std::string FakeTaxService::Url() const {
  // Only the port matters, because the handler accepts POSTs on any path.
  return "http://127.0.0.1:" + std::to_string(port_) + "/sfjr/SfjrService";
}

std::vector<TReceived> FakeTaxService::Received() const {
  std::lock_guard<std::mutex> guard(lock_);
  // Returns a copy, so a test can read it while requests still arrive.
  return received_;
}

std::string LoginAnswer(const std::string& rtnCode, const std::string& message,
                        const std::string& bodyXml) {
  // bodyXml is escaped into body, so ParseResponse receives it as text and parses it again.
  // rtnCode goes unescaped into both rtn_code and Code.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML><head><rtn_code>" + rtnCode +
         "</rtn_code><rtn_msg><Code>" + rtnCode + "</Code><Message>" + EscapeXmlText(message) +
         "</Message></rtn_msg></head><body>" + EscapeXmlText(bodyXml) + "</body></taxML>";
}

std::string LoginBody(const std::string& rtnCode, const std::string& rtnMsg,
                      const std::string& clientNo, const std::string& sessionId) {
  // Declares GBK although it is built as UTF-8, and the client reads this layer as UTF-8 text
  // whatever its declaration says.
  return "<?xml version=\"1.0\" encoding=\"GBK\"?><taxML><rtnCode>" + rtnCode +
         "</rtnCode><rtnMsg>" + EscapeXmlText(rtnMsg) + "</rtnMsg><clientNo>" +
         EscapeXmlText(clientNo) + "</clientNo><sessionId>" + EscapeXmlText(sessionId) +
         "</sessionId></taxML>";
}

void WriteSysConfig(const std::string& workPath, const std::string& url) {
  // Writes `url` under key ledgerweburl in section sys of SysConfig.ini in workPath.
  ProfileFile(workPath + "SysConfig.ini").WriteString("sys", "ledgerweburl", url);
}

}  // namespace velmora::taxclient::testing
