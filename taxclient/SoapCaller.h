#pragma once
// The SOAP 1.1 caller behind the tax service's binding: a document-style call is written as an
// envelope, handed to the before-send hook (which may rewrite it), posted over HTTP(S) and its
// answer read back.
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmora::taxclient {

// A transport failure, an HTTP error or a SOAP fault; the message is the one to show.
class ESOAPError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class ESOAPFault : public ESOAPError {
public:
  using ESOAPError::ESOAPError;
};

inline constexpr const char* SoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

class TSoapCaller {
public:
  // Gets the operation name and the envelope text about to be sent, and may replace the text.
  using TBeforeExecuteEvent =
      std::function<void(const std::string& methodName, std::string& request)>;

  std::string URL;
  TBeforeExecuteEvent OnBeforeExecute;
  // Seconds without a byte moving (connecting, sending or waiting for the answer) before the call
  // fails.
  int TimeOut = 60;

  // Calls `operation` of the namespace `ns` with text parts (name, value) and returns the text of
  // the answer's first part (empty when the answer has none). Throws ESOAPError.
  std::string Invoke(const std::string& ns, const std::string& operation,
                     const std::vector<std::pair<std::string, std::string>>& parts);
};

// The text of an answer envelope's first part (empty when it has none). Throws ESOAPFault with
// the fault's message, ESOAPError for anything that is no SOAP envelope.
std::string ReadSoapAnswer(const std::string& envelope);

}  // namespace velmora::taxclient
