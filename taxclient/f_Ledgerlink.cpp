/*
 * Implements the taxpayer's client. The constructor loads settings, seeds the transaction
 * sequence, installs AddSecurityHeader as the caller's before-send hook and binds the service.
 * Execute calls Login first; Login sends a login package and, through ParseResponse, stores the
 * client number and session id that every later BuildPackage writes into its package. Execute then
 * relays inParam.txt as the Base64 content of a package and writes the answer to outParam.txt.
 * Each doService call passes through AddSecurityHeader, which reparses the envelope, adds a
 * WS-Security header and renames namespaces. Errors go to FLastError.
 */
#include "f_Ledgerlink.h"

#include "Clock.h"
#include "DesCipher.h"
#include "FileUpdate.h"
#include "Paths.h"
#include "Text.h"
#include "XmlDoc.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace velmora::taxclient {

namespace {

constexpr const char* ApplicationId = "qorv";
constexpr const char* LoginServiceId = "SJJZ.TY.DZSWJ.nsrdlyz";
// Appended after the content of every sub-package, for login and business calls alike.
constexpr const char* ExtraParamList = "<paramList/>";
constexpr const char* XmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

constexpr const char* WsseNamespace =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* WsuNamespace =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr const char* PasswordTextType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0"
    "#PasswordText";
// The same Id attribute goes on every UsernameToken.
constexpr const char* UsernameTokenId = "KzgufsfkDqati-bip66415-thjb-7469-2954-087awl351e48";

// A reinterpretation only, with no conversion, so the text must already be UTF-8.
const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Inserts `text` unescaped, so callers escape it first.
std::string Element(const std::string& name, const std::string& text) {
  return "<" + name + ">" + text + "</" + name + ">";
}

// Sets the root's declaration of `prefix`, replacing an existing one.
xmlNsPtr DeclareNamespace(xmlNodePtr node, const char* prefix, const char* uri) {
  // Searches only this node's own declarations. Changing href in place moves every node already
  // bound to that xmlNs to the new URI; without a match, a new declaration is added on the node.
  for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next) {
    if (ns->prefix && xmlStrEqual(ns->prefix, X(prefix))) {
      xmlFree(const_cast<xmlChar*>(ns->href));
      ns->href = xmlStrdup(X(uri));
      return ns;
    }
  }
  return xmlNewNs(node, X(uri), X(prefix));
}

// The service reads the body as "soap:Body", the operation as "ns2:doService" and its parts
// without a namespace. The envelope is reshaped on the tree so that no payload text changes.
void ShapeForService(xmlNodePtr node, xmlNsPtr soap, const std::string& serviceNs) {
  // A prefixless declaration of the service namespace gets the prefix ns2, so the operation
  // element serialises as ns2:doService without changing the node. For example, <doService
  // xmlns="S"><bizXml>…</bizXml></doService> becomes <ns2:doService
  // xmlns:ns2="S"><bizXml>…</bizXml></ns2:doService>. The Header keeps SOAP-ENV, because only an
  // element named Body is moved to the soap prefix.
  for (xmlNsPtr def = node->nsDef; def; def = def->next)
    if (!def->prefix && def->href && serviceNs == reinterpret_cast<const char*>(def->href))
      def->prefix = xmlStrdup(X("ns2"));
  if (node->ns && node->ns->href) {
    const std::string href = reinterpret_cast<const char*>(node->ns->href);
    if (href == SoapEnvelopeNamespace && LocalName(node) == "Body")
      xmlSetNs(node, soap);
    else if (href == serviceNs && LocalName(node) != "doService")
      xmlSetNs(node, nullptr);
  }
  for (xmlNodePtr child = FirstChildElement(node); child; child = NextSiblingElement(child))
    ShapeForService(child, soap, serviceNs);
}

// Any failure to read the file, not only its absence, gives an empty body.
std::string ReadRequestBody(const std::string& path) {
  try {
    return ReadFileBytes(path);
  } catch (const std::exception&) {
    return {};  // a missing request file sends an empty body
  }
}

}  // namespace

// Members are initialised in declaration order, and FWorkPath is declared before FSettings. That
// is why LoadLedgerSettings sees the moved-in path; declaring FSettings first would make it read
// an empty path.
TLedgerlink::TLedgerlink(std::string nsrsbh, std::string password, std::string workPath,
                         std::string djxh)
    : FWorkPath(std::move(workPath)),
      FNsrsbh(std::move(nsrsbh)),
      FDjxh(std::move(djxh)),
      FPassword(std::move(password)),
      FSettings(LoadLedgerSettings(FWorkPath)),
      FRio(std::make_shared<TSoapCaller>()) {
  // Time of day and two digits 0..8: distinct enough between the runs of one day.
  std::random_device random;
  std::uniform_int_distribution<int> digit(0, 8);
  LocalDateTime now = Now();
  // Packs the time of day and the two digits into at most eight decimal digits. For example,
  // 14:05:09 with digits 3 and 7 gives ((1405)*100+9)*100+37 = 14050937, and 23:59:59 gives at
  // most 23595988, which fits int32_t.
  FTranSeq =
      ((now.hour * 100 + now.minute) * 100 + now.second) * 100 + digit(random) * 10 + digit(random);
  // The hook captures `this`, which is why copying TLedgerlink is deleted.
  FRio->OnBeforeExecute = [this](const std::string& method, std::string& request) {
    AddSecurityHeader(method, request);
  };
  FService = BindSfjrService(FSettings, FRio);
}

// Login returns at once when a client number is already stored, so repeated calls on one object
// log in only once. Login failures return lrLoginFailed (1), and any exception from building,
// sending or writing returns lrServiceFailed (-1) with its message in FLastError.
int TLedgerlink::Execute(const std::string& serviceId) {
  if (!Login()) return lrLoginFailed;
  if (serviceId == "login") return lrSuccess;
  try {
    std::string body = ReadRequestBody(FWorkPath + "inParam.txt");
    std::string answer = FService->doService(BuildPackage(serviceId, body, ExtraParamList));
    // Callers read the file whenever they like: it holds a whole answer, the old one or the new.
    ReplaceFileContent(FWorkPath + "outParam.txt", Utf8ToAnsi(answer, Unconvertible::Replace));
    return lrSuccess;
  } catch (const std::exception& e) {
    FLastError = e.what();
    return lrServiceFailed;
  }
}

// An empty password fails without sending anything and leaves FLastError untouched. A successful
// answer carrying an empty clientNo returns true, but the next call logs in again.
bool TLedgerlink::Login() {
  if (!FClientNo.empty()) return true;
  if (FPassword.empty()) return false;
  try {
    std::string answer =
        FService->doService(BuildPackage(LoginServiceId, BuildLoginRequest(), ExtraParamList));
    return ParseResponse(answer);
  } catch (const std::exception& e) {
    FLastError = e.what();
    return false;
  }
}

// The account is escaped, while the encrypted password is Base64 and needs no escaping. That
// password uses LoginKey with no time appended, and dlsj is the current time in milliseconds.
std::string TLedgerlink::BuildLoginRequest() const {
  std::string xml = XmlDeclaration;
  xml +=
      "<taxML xsi:type=\"NfnsrdlyzRequest\" xmlns=\"" + EscapeXmlAttr(FSettings.DataNamespace) +
      "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" bbh=\"\" xmlbh=\"\" xmlmc=\"\">";
  xml += "<hhid></hhid>";
  xml += "<authenticateType>2</authenticateType>";
  xml += Element("yhzh", EscapeXmlText(FNsrsbh));
  xml += Element("yhmm", EncryptPassword(FPassword, FSettings.LoginKey, false));
  xml += Element("dlsj", NowMillis());
  xml +=
      "<dlsj_str></dlsj_str><sjly>2</sjly><sffhyhxx>Y</sffhyhxx><cert/><random></random>"
      "<signValue/><caType/>";
  xml += "</taxML>";
  return xml;
}

// tranSeq joins ApplicationId, FClientNo, "00000", the date as yyyymmdd and the sequence padded to
// eight digits. For example, sequence 10237 gives "00010237". The login package is built before
// FClientNo and FSessionId are known, so both are empty in it.
std::string TLedgerlink::BuildPackage(const std::string& serviceId, const std::string& body,
                                      const std::string& extraElement) {
  LocalDateTime today = Now();
  char seq[16];
  std::snprintf(seq, sizeof(seq), "%.8d", FTranSeq);
  std::string tranSeq =
      ApplicationId + FClientNo + "00000" + FormatDateTime("yyyymmdd", today) + seq;
  // Advanced after each package, so the packages of one run carry distinct sequences.
  ++FTranSeq;

  const std::string nsrsbh = EscapeXmlText(FNsrsbh);
  std::string xml = XmlDeclaration;
  xml +=
      "<tiripPackage version=\"1\" xsi:type=\"tiripPackage\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema\" xmlns=\"" +
      EscapeXmlAttr(FSettings.DataNamespace) + "\">";
  xml += Element("sessionId", EscapeXmlText(FSessionId));
  xml += "<service>" + Element("serviceId", EscapeXmlText(serviceId)) +
         Element("clientNo", EscapeXmlText(FClientNo)) +
         Element("tranSeq", EscapeXmlText(tranSeq)) + "<repeatFlag>0</repeatFlag>" +
         Element("tranReqDate", FormatDateTime("yyyy-mm-dd", today)) + "</service>";
  xml += "<identity><application>";
  // Each encrypted password is made by its own call with its own timestamp, so the application and
  // customer passwords can differ.
  xml += Element("applicationId", ApplicationId) + Element("supplier", ApplicationId) +
         Element("version", "V2.0.0") + "<authenticateType>2</authenticateType>" +
         Element("password", EncryptPassword(FSettings.AppPassword, FSettings.PackageKey, true)) +
         "<cert/>";
  xml += "</application><customer>";
  xml += Element("customerId", nsrsbh) + "<authenticateType>2</authenticateType>" +
         Element("password", EncryptPassword(FSettings.AppPassword, FSettings.PackageKey, true)) +
         "<cert/>" + Element("nsrsbh", nsrsbh) + Element("djxh", EscapeXmlText(FDjxh));
  xml += "</customer></identity>";
  xml +=
      "<contentControl><control><id>1</id><type>code</type><impl>BASE64</impl></control>"
      "</contentControl>";
  xml += "<routerSession><paramList><name>SENDER</name>" + Element("value", nsrsbh) +
         "</paramList></routerSession>";
  xml +=
      "<signData><signType>2</signType><signSource></signSource><signValue></signValue>"
      "</signData>";
  // Base64 lets any bytes of the request file pass through the XML unchanged.
  xml += "<businessContent><subPackage><id>1</id>" + Element("content", Base64Encode(body)) +
         extraElement + "</subPackage></businessContent>";
  xml += "</tiripPackage>";
  return xml;
}

std::string TLedgerlink::EncryptPassword(const std::string& text, const std::string& key,
                                         bool withTime) {
  // For example, text "p" with withTime becomes "p_<milliseconds>" before the DES encryption with
  // `key` and the Base64 encoding.
  return Base64Encode(DesEncryptEcb(withTime ? text + "_" + NowMillis() : text, key));
}

std::string TLedgerlink::NowMillis() {
  using namespace std::chrono;
  // Milliseconds since the system clock's epoch, as decimal digits.
  return std::to_string(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

void TLedgerlink::AddSecurityHeader(const std::string& /*methodName*/,
                                    std::string& soapRequest) const {
  // The envelope is parsed as UTF-8 program text, and an unreadable envelope throws EXmlError out
  // of the hook and so out of Invoke.
  TXmlDoc doc(soapRequest, TXmlDoc::FromText);
  xmlNodePtr root = doc.Root();
  // The soap prefix names the same namespace as SOAP-ENV and is used for Body and for the
  // mustUnderstand attribute.
  xmlNsPtr soap = DeclareNamespace(root, "soap", SoapEnvelopeNamespace);

  xmlNodePtr header = xmlNewDocNode(doc.Handle(), nullptr, X("Header"), nullptr);
  xmlSetNs(header, xmlNewNs(header, X(SoapEnvelopeNamespace), X("SOAP-ENV")));
  // Placing the Header before the first child puts it ahead of the Body.
  if (root->children)
    xmlAddPrevSibling(root->children, header);
  else
    xmlAddChild(root, header);

  xmlNodePtr security = xmlNewChild(header, nullptr, X("Security"), nullptr);
  xmlNsPtr wsse = xmlNewNs(security, X(WsseNamespace), X("wsse"));
  xmlNsPtr wsu = xmlNewNs(security, X(WsuNamespace), X("wsu"));
  xmlSetNs(security, wsse);
  xmlNewNsProp(security, soap, X("mustUnderstand"), X("1"));

  xmlNodePtr token = xmlNewChild(security, wsse, X("UsernameToken"), nullptr);
  xmlNewNsProp(token, wsu, X("Id"), X(UsernameTokenId));
  xmlNewTextChild(token, wsse, X("Username"), X(ApplicationId));
  // Time-stamped on every call, so each request's token carries a fresh password.
  std::string password = EncryptPassword(FSettings.AppPassword, FSettings.PackageKey, true);
  xmlNodePtr passwordNode = xmlNewTextChild(token, wsse, X("Password"), X(password.c_str()));
  xmlNewProp(passwordNode, X("Type"), X(PasswordTextType));

  ShapeForService(root, soap, FSettings.ServiceNamespace);
  // Serialisation replaces the caller's request, and that text is what PostXml sends.
  soapRequest = doc.ToString();
}

// Reads two layers. The outer taxML needs head/rtn_code equal to "000". The text of its body is a
// second XML document, which needs rtnCode "0000" before clientNo and sessionId are stored. Only
// EXmlError is caught here. With the test service's default login answer, both layers unescape,
// giving FClientNo "C&1" and FSessionId "S<2>".
bool TLedgerlink::ParseResponse(const std::string& response) {
  try {
    TXmlDoc answer(response, TXmlDoc::FromText);
    xmlNodePtr head = ChildElement(answer.Root(), "head");
    // A missing head gives null look-ups and empty text, so the check fails with an empty
    // FLastError.
    if (!SameText(NodeText(ChildElement(head, "rtn_code")), "000")) {
      FLastError = NodeText(ChildElement(ChildElement(head, "rtn_msg"), "Message"));
      return false;
    }
    // NodeText unescapes the body into the inner document, which is parsed as UTF-8 whatever its
    // declaration. An empty body throws EXmlError, which is caught below.
    TXmlDoc body(NodeText(ChildElement(answer.Root(), "body")), TXmlDoc::FromText);
    xmlNodePtr result = body.Root();
    if (NodeText(ChildElement(result, "rtnCode")) != "0000") {
      FLastError = NodeText(ChildElement(result, "rtnMsg"));
      return false;
    }
    FClientNo = NodeText(ChildElement(result, "clientNo"));
    FSessionId = NodeText(ChildElement(result, "sessionId"));
    return true;
  } catch (const EXmlError& e) {
    FLastError = e.what();
    return false;
  }
}

}  // namespace velmora::taxclient
