/*
 * Sends document-style SOAP calls over libcurl and reads their answers. Invoke builds the envelope
 * with BuildEnvelope, lets the OnBeforeExecute hook rewrite it, posts it with PostXml and passes
 * the body to ReadSoapAnswer, which parses it with TXmlDoc. PostXml collects the body through
 * AppendBody, and a TStallWatch progress callback aborts the transfer once no byte has moved for
 * TimeOut seconds. Transport failures, HTTP errors and faults all leave as ESOAPError, faults as
 * its subclass ESOAPFault.
 */
#include "SoapCaller.h"

#include "XmlDoc.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

namespace velmora::taxclient {

namespace {

// Filled by PostXml: Status is read from libcurl only after a completed transfer, and Body
// collects every chunk received.
struct THttpAnswer {
  long Status = 0;
  std::string Body;
};

// libcurl write callback: it appends each chunk to the string given as WRITEDATA. Returning the
// full byte count tells libcurl the chunk was taken, and any other count would abort the transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Stops a transfer once no byte has moved, either way, for `limit`: the library's own low-speed
// check averages over several seconds and would hold on far longer.
struct TStallWatch {
  // Seconds allowed without progress, taken from the caller's TimeOut.
  std::chrono::seconds limit;
  // Total of bytes received plus bytes sent when the last callback ran.
  curl_off_t moved = 0;
  // When that total last changed; it starts at construction, so connecting counts against the
  // limit too.
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  // Left set after an abort so that PostXml can tell a stall from other failures.
  bool stalled = false;

  // libcurl calls this repeatedly during the transfer, and a nonzero return makes it abort. For
  // example, with limit 60 s and the total stuck at 512 bytes since t=10 s, the call at t=70 s
  // finds 60 s ≥ limit, sets stalled and aborts. A limit of 0 or less stalls at the first call.
  static int OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* watch = static_cast<TStallWatch*>(self);
    auto now = std::chrono::steady_clock::now();
    if (received + sent != watch->moved) {
      watch->moved = received + sent;
      watch->since = now;
    }
    watch->stalled = now - watch->since >= watch->limit;
    return watch->stalled ? 1 : 0;
  }
};

// POST with libcurl; server certificates are checked and only HTTP(S) is allowed, whatever the
// configured address says.
THttpAnswer PostXml(const std::string& url, const std::string& body, int timeOut) {
  // The function-local static runs curl_global_init once per process. Its result is kept, so a
  // failed initialisation makes every later call throw as well.
  static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (globalInit != CURLE_OK) throw ESOAPError(curl_easy_strerror(globalInit));

  // The unique_ptr frees the handle on every path out, including the throws below.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw ESOAPError("HTTP transport unavailable");
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
  headers = curl_slist_append(headers, "SOAPAction: \"\"");
  headers = curl_slist_append(headers, "Expect:");  // no wait for "100 Continue"
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                         curl_slist_free_all);
  THttpAnswer answer;
  // Starts empty so that the error branch below can tell whether libcurl wrote a message.
  char error[CURL_ERROR_SIZE] = "";
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  // libcurl does not copy POSTFIELDS, so `body` has to stay alive until curl_easy_perform returns.
  // It does here, because it is the caller's string.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.Body);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  TStallWatch watch{std::chrono::seconds(timeOut)};
  // libcurl calls the transfer-info callback only while NOPROGRESS is off.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TStallWatch::OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
  CURLcode rc = curl_easy_perform(h);
  // Checked before rc, because a stall ends as a generic callback abort and this gives the
  // time-out message instead.
  if (watch.stalled)
    throw ESOAPError("No data from the service within " + std::to_string(timeOut) + " s");
  // libcurl's detailed buffer text is preferred, and the generic code text is used when the buffer
  // was left empty.
  if (rc != CURLE_OK) throw ESOAPError(*error ? error : curl_easy_strerror(rc));
  // Any status, 4xx and 5xx included, returns normally here, and Invoke decides what it means.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.Status);
  return answer;
}

// A document-style call: the operation element in its namespace as the default one, one child
// element per part.
std::string BuildEnvelope(const std::string& ns, const std::string& operation,
                          const std::vector<std::pair<std::string, std::string>>& parts) {
  // Only the namespace and the part values are escaped, while operation and part names go in as
  // they are. For example, ("urn:x", "doService", {("bizXml", "a<b")}) gives <doService
  // xmlns="urn:x"><bizXml>a&lt;b</bizXml></doService> inside the Body.
  std::string env = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  env += std::string("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") + SoapEnvelopeNamespace +
         "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
  env += "<SOAP-ENV:Body><" + operation + " xmlns=\"" + EscapeXmlAttr(ns) + "\">";
  for (const auto& [name, value] : parts)
    env += "<" + name + ">" + EscapeXmlText(value) + "</" + name + ">";
  env += "</" + operation + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return env;
}

}  // namespace

// The answer is parsed as bytes, so its encoding declaration decides the decoding. Parse errors
// are rethrown as ESOAPError, and only local names are checked, not namespaces. A Body without
// element children returns an empty string, because every look-up below accepts null.
std::string ReadSoapAnswer(const std::string& envelope) {
  std::unique_ptr<TXmlDoc> doc;
  try {
    doc = std::make_unique<TXmlDoc>(envelope);
  } catch (const EXmlError& e) {
    throw ESOAPError(std::string("Invalid SOAP answer: ") + e.what());
  }
  xmlNodePtr body = ChildElement(doc->Root(), "Body");
  if (LocalName(doc->Root()) != "Envelope" || !body)
    throw ESOAPError("Invalid SOAP answer: no Body");
  xmlNodePtr first = FirstChildElement(body);
  if (LocalName(first) == "Fault") {
    std::string message = NodeText(ChildElement(first, "faultstring"));
    throw ESOAPFault(message.empty() ? "SOAP fault" : message);
  }
  // NodeText joins the text of all descendants, so escaped XML inside the part comes back
  // unescaped.
  return NodeText(FirstChildElement(first));
}

// Statuses 200–299 return the first part's text. Any other status is parsed too, only to pass a
// fault on as ESOAPFault. Otherwise, even for a well-formed non-fault envelope, the call throws
// "HTTP error <status>": a 500 with faultstring "boom" throws ESOAPFault("boom"), and a 404 with
// plain text throws ESOAPError("HTTP error 404").
std::string TSoapCaller::Invoke(const std::string& ns, const std::string& operation,
                                const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string request = BuildEnvelope(ns, operation, parts);
  // Whatever text the hook leaves in `request` is what gets posted. An exception thrown by the
  // hook passes out of Invoke unchanged.
  if (OnBeforeExecute) OnBeforeExecute(operation, request);
  THttpAnswer answer = PostXml(URL, request, TimeOut);
  if (answer.Status >= 200 && answer.Status < 300) return ReadSoapAnswer(answer.Body);
  // A fault comes with an error status; other errors may carry no envelope at all.
  try {
    ReadSoapAnswer(answer.Body);
  } catch (const ESOAPFault&) {
    throw;
  } catch (const ESOAPError&) {
  }
  throw ESOAPError("HTTP error " + std::to_string(answer.Status));
}

}  // namespace velmora::taxclient
