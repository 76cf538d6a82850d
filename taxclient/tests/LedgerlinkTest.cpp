/*
 * Drives TLedgerlink in-process against FakeTaxService. Execute first logs in under the login
 * service id; for any other id it then sends inParam.txt's bytes in Base64 inside a business
 * package, using the client number and session from the login answer. It writes the answer to
 * outParam.txt in the code page. The tests check the SOAP envelope's prefixes and namespaces, the
 * package's element order, the time-stamped passwords and the transaction sequence. They also
 * check the failure codes lrLoginFailed and lrServiceFailed with LastError, and that failures
 * leave an earlier answer file alone. Small helpers read libxml2 nodes by local name and
 * namespace.
 */
#include "Clock.h"
#include "DesCipher.h"
#include "FakeTaxService.h"
#include "LedgerSettings.h"
#include "Paths.h"
#include "ProfileFile.h"
#include "Sandbox.h"
#include "SoapCaller.h"
#include "Text.h"
#include "XmlDoc.h"
#include "f_Ledgerlink.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace velmora::taxclient {
namespace {

using testing::FakeTaxService;
using testing::LoginAnswer;
using testing::LoginBody;
using testing::TReceived;
using testing::TReply;

// The service id every login package carries, checked against got[0] and used by the fake's answer
// to tell logins apart.
constexpr const char* LoginService = "SJJZ.TY.DZSWJ.nsrdlyz";
// WS-Security namespaces checked on the Security header and on the UsernameToken's Id attribute.
constexpr const char* WsseNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* WsuNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

std::string Attr(const xmlNode* node, const char* name, const char* ns = nullptr) {
  xmlChar* value = xmlGetNsProp(node, reinterpret_cast<const xmlChar*>(name),
                                reinterpret_cast<const xmlChar*>(ns));
  // The libxml2 string is copied before it is freed.
  std::string out = value ? reinterpret_cast<const char*>(value) : "<none>";
  xmlFree(value);
  return out;
}

// An empty string for a null node or one without a namespace, which is how an unqualified element
// such as bizXml shows.
std::string NsOf(const xmlNode* node) {
  return node && node->ns ? reinterpret_cast<const char*>(node->ns->href) : "";
}

std::string PrefixOf(const xmlNode* node) {
  return node && node->ns && node->ns->prefix ? reinterpret_cast<const char*>(node->ns->prefix)
                                              : "";
}

// Follows one child element per name in order; for example {"identity", "customer", "djxh"} goes
// down three levels.
xmlNodePtr Path(const xmlNode* node, std::initializer_list<const char*> names) {
  xmlNodePtr n = const_cast<xmlNodePtr>(node);
  for (const char* name : names) n = ChildElement(n, name);
  return n;
}

std::string TextAt(const xmlNode* node, std::initializer_list<const char*> names) {
  return NodeText(Path(node, names));
}

// Every element's name below `node`, in document order.
std::string ElementNames(const xmlNode* node) {
  std::string out;
  for (xmlNodePtr c = FirstChildElement(node); c; c = NextSiblingElement(c)) {
    out += std::string(LocalName(c)) + " ";
    out += ElementNames(c);
  }
  return out;
}

// A "<text>_<millis>" password: decrypts with the key, and the time lies within the run.
void ExpectTimedPassword(const std::string& encrypted, const std::string& key,
                         const std::string& text, long long before, long long after) {
  std::string plain = DesDecryptEcb(Base64Decode(encrypted), key);
  // ASSERT returns from this helper at once when the prefix is wrong, so stoll never sees
  // malformed text.
  ASSERT_EQ(plain.substr(0, text.size() + 1), text + "_") << plain;
  long long millis = std::stoll(plain.substr(text.size() + 1));
  EXPECT_GE(millis, before);
  EXPECT_LE(millis, after);
}

// Uses the same clock as the code under test, so its readings bound the timestamps the run embeds.
long long NowMs() { return std::stoll(TLedgerlink::NowMillis()); }

class LedgerlinkTest : public velmora::testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    testing::WriteSysConfig(dir_, service_.Url());
    // Loaded from the same folder after the config is written; the keys and namespaces checked
    // below come from here.
    settings_ = LoadLedgerSettings(dir_);
  }

  std::string ReadOut() const { return ReadFileBytes(dir_ + "outParam.txt"); }

  FakeTaxService service_;
  TLedgerSettings settings_;
};

// Reference values from the openssl command line tool: only the key text's first 8 bytes count.
TEST(LedgerlinkPasswordTest, EncryptsWithDesAndBase64) {
  EXPECT_EQ(TLedgerlink::EncryptPassword("kqmt#%847", "plantow5391", false),
            "cswhpXmLkWAqwR/nW5KMng==");
  EXPECT_EQ(TLedgerlink::EncryptPassword("abc", "key", false), "mvgA6XUMhNk=");
}

TEST_F(LedgerlinkTest, LogsInAndRelaysTheBusinessRequest) {
  // A CR LF ending and bytes that are not UTF-8 must come back unchanged from the package's
  // content.
  const std::string request = "\xD6\xD0<query/>\r\n";  // raw bytes, not UTF-8
  WriteFileBytes(dir_ + "inParam.txt", request);
  long long before = NowMs();
  // "&", "<" and ">" in the caller's values must be escaped for XML and arrive as given.
  TLedgerlink ledger("9144&<x>", "secret", dir_, "D>1");
  ASSERT_EQ(ledger.Execute("SB.ZS.query"), lrSuccess) << ledger.LastError();
  long long after = NowMs();
  EXPECT_EQ(ledger.LastError(), "");
  EXPECT_EQ(ReadOut(), Utf8ToAnsi(FakeTaxService::BusinessAnswer));

  std::vector<TReceived> got = service_.Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].ServiceId, LoginService);
  EXPECT_EQ(got[1].ServiceId, "SB.ZS.query");

  for (const TReceived& r : got) {
    SCOPED_TRACE(r.ServiceId);
    EXPECT_EQ(r.ContentType, "text/xml; charset=utf-8");
    // SOAPAction is an empty quoted string: two quote characters.
    EXPECT_EQ(r.SoapAction, "\"\"");

    // The envelope: security header first, then the operation with the service's prefix.
    TXmlDoc envelope(r.Envelope);
    xmlNodePtr root = envelope.Root();
    ASSERT_EQ(LocalName(root), "Envelope");
    EXPECT_EQ(NsOf(root), SoapEnvelopeNamespace);
    xmlNodePtr header = FirstChildElement(root);
    ASSERT_EQ(LocalName(header), "Header");
    EXPECT_EQ(PrefixOf(header), "SOAP-ENV");
    // The soap prefix is declared on the root even though the header uses SOAP-ENV; the Body below
    // uses soap.
    EXPECT_NE(r.Envelope.find("xmlns:soap=\"" + std::string(SoapEnvelopeNamespace) + "\""),
              std::string::npos);

    xmlNodePtr security = ChildElement(header, "Security");
    EXPECT_EQ(NsOf(security), WsseNs);
    EXPECT_EQ(PrefixOf(security), "wsse");
    EXPECT_EQ(Attr(security, "mustUnderstand", SoapEnvelopeNamespace), "1");
    EXPECT_NE(r.Envelope.find("xmlns:wsu=\"" + std::string(WsuNs) + "\""), std::string::npos);
    xmlNodePtr token = ChildElement(security, "UsernameToken");
    EXPECT_EQ(Attr(token, "Id", WsuNs), "KzgufsfkDqati-bip66415-thjb-7469-2954-087awl351e48");
    EXPECT_EQ(TextAt(token, {"Username"}), "qorv");
    xmlNodePtr password = ChildElement(token, "Password");
    EXPECT_EQ(Attr(password, "Type"),
              "http://docs.oasis-open.org/wss/2004/01/"
              "oasis-200401-wss-username-token-profile-1.0#PasswordText");
    // The header's password follows the same scheme as the package's: the app password, "_" and
    // the milliseconds, under PackageKey.
    ExpectTimedPassword(NodeText(password), settings_.PackageKey, settings_.AppPassword, before,
                        after);

    xmlNodePtr body = NextSiblingElement(header);
    EXPECT_EQ(PrefixOf(body), "soap");
    EXPECT_EQ(LocalName(body), "Body");
    xmlNodePtr call = FirstChildElement(body);
    EXPECT_EQ(PrefixOf(call), "ns2");
    EXPECT_EQ(LocalName(call), "doService");
    EXPECT_EQ(NsOf(call), settings_.ServiceNamespace);
    // The service namespace is bound only to the ns2 prefix and never as a default namespace, so
    // bizXml stays unqualified.
    EXPECT_EQ(NsOf(ChildElement(call, "bizXml")), "");  // the part is unqualified
    EXPECT_NE(r.Envelope.find("<ns2:doService xmlns:ns2=\"" + settings_.ServiceNamespace + "\">"),
              std::string::npos);
    EXPECT_EQ(r.Envelope.find("xmlns=\"" + settings_.ServiceNamespace), std::string::npos);

    // The package: element order, namespaces, credentials.
    TXmlDoc package(r.Package);
    xmlNodePtr pkg = package.Root();
    EXPECT_EQ(LocalName(pkg), "tiripPackage");
    EXPECT_EQ(Attr(pkg, "version"), "1");
    EXPECT_EQ(Attr(pkg, "type", "http://www.w3.org/2001/XMLSchema"), "tiripPackage");
    EXPECT_EQ(NsOf(pkg), settings_.DataNamespace);
    // authenticateType, password and cert appear twice, once under application and once under
    // customer.
    EXPECT_EQ(ElementNames(pkg),
              "sessionId service serviceId clientNo tranSeq repeatFlag tranReqDate identity "
              "application applicationId supplier version authenticateType password cert "
              "customer customerId authenticateType password cert nsrsbh djxh contentControl "
              "control id type impl routerSession paramList name value signData signType "
              "signSource signValue businessContent subPackage id content paramList ");
    EXPECT_EQ(TextAt(pkg, {"identity", "application", "applicationId"}), "qorv");
    EXPECT_EQ(TextAt(pkg, {"identity", "application", "version"}), "V2.0.0");
    ExpectTimedPassword(TextAt(pkg, {"identity", "application", "password"}), settings_.PackageKey,
                        settings_.AppPassword, before, after);
    ExpectTimedPassword(TextAt(pkg, {"identity", "customer", "password"}), settings_.PackageKey,
                        settings_.AppPassword, before, after);
    // Values from the caller and the server arrive as they were given.
    EXPECT_EQ(TextAt(pkg, {"identity", "customer", "customerId"}), "9144&<x>");
    EXPECT_EQ(TextAt(pkg, {"identity", "customer", "nsrsbh"}), "9144&<x>");
    EXPECT_EQ(TextAt(pkg, {"identity", "customer", "djxh"}), "D>1");
    EXPECT_EQ(TextAt(pkg, {"routerSession", "paramList", "value"}), "9144&<x>");
    EXPECT_EQ(TextAt(pkg, {"contentControl", "control", "impl"}), "BASE64");
    EXPECT_EQ(TextAt(pkg, {"service", "tranReqDate"}), FormatDateTime("yyyy-mm-dd", Now()));
    // The subPackage's paramList is present but has no child elements.
    EXPECT_EQ(FirstChildElement(Path(pkg, {"businessContent", "subPackage", "paramList"})),
              nullptr);
  }

  TXmlDoc login(got[0].Package), business(got[1].Package);
  // Before the login there is no client number or session; afterwards the server's are used.
  EXPECT_EQ(TextAt(login.Root(), {"service", "clientNo"}), "");
  EXPECT_EQ(TextAt(login.Root(), {"sessionId"}), "");
  EXPECT_EQ(TextAt(business.Root(), {"service", "clientNo"}), "C&1");
  EXPECT_EQ(TextAt(business.Root(), {"sessionId"}), "S<2>");
  EXPECT_EQ(Base64Decode(TextAt(business.Root(), {"businessContent", "subPackage", "content"})),
            request);

  // Sequence numbers: "qorv", client number, "00000", date, then consecutive running numbers.
  const std::string date = FormatDateTime("yyyymmdd", Now());
  std::string seq1 = TextAt(login.Root(), {"service", "tranSeq"});
  std::string seq2 = TextAt(business.Root(), {"service", "tranSeq"});
  // 4 + 5 + 8 + 8 = 25 characters for the login; its prefix is 17 long without a client number.
  // The business prefix is 20 because "C&1" is inserted, and its counter is the login's plus one.
  ASSERT_EQ(seq1.size(), 4u + 5 + 8 + 8) << seq1;
  EXPECT_EQ(seq1.substr(0, 17), "qorv00000" + date);
  EXPECT_EQ(seq2.substr(0, 20), "qorvC&100000" + date);
  EXPECT_EQ(std::stol(seq2.substr(20)), std::stol(seq1.substr(17)) + 1);

  // The login request carries the taxpayer's password under the login key.
  TXmlDoc loginRequest(
      Base64Decode(TextAt(login.Root(), {"businessContent", "subPackage", "content"})));
  xmlNodePtr taxml = loginRequest.Root();
  EXPECT_EQ(LocalName(taxml), "taxML");
  EXPECT_EQ(NsOf(taxml), settings_.DataNamespace);
  EXPECT_EQ(Attr(taxml, "type", "http://www.w3.org/2001/XMLSchema-instance"), "NfnsrdlyzRequest");
  for (const char* empty : {"bbh", "xmlbh", "xmlmc"}) EXPECT_EQ(Attr(taxml, empty), "");
  EXPECT_EQ(ElementNames(taxml),
            "hhid authenticateType yhzh yhmm dlsj dlsj_str sjly sffhyhxx cert random signValue "
            "caType ");
  EXPECT_EQ(TextAt(taxml, {"yhzh"}), "9144&<x>");
  // The taxpayer's password uses LoginKey rather than PackageKey and carries no time suffix; dlsj
  // holds the login time in milliseconds.
  EXPECT_EQ(DesDecryptEcb(Base64Decode(TextAt(taxml, {"yhmm"})), settings_.LoginKey), "secret");
  long long dlsj = std::stoll(TextAt(taxml, {"dlsj"}));
  EXPECT_GE(dlsj, before);
  EXPECT_LE(dlsj, after);

  // The password itself never travels or lands anywhere in the clear.
  for (const TReceived& r : got) EXPECT_EQ(r.Envelope.find("secret"), std::string::npos);
  EXPECT_EQ(ReadOut().find("secret"), std::string::npos);
}

TEST_F(LedgerlinkTest, EnvelopeReshapingLeavesPayloadTextAlone) {
  // Envelope-like text in the service id and in djxh must pass through whatever reshapes the
  // envelope's prefixes and namespaces.
  const std::string serviceId = "SB.doService.SOAP-ENV:Body";
  const std::string djxh = "xmlns=\"" + settings_.ServiceNamespace + "\"";
  TLedgerlink ledger("9144", "secret", dir_, djxh);
  ASSERT_EQ(ledger.Execute(serviceId), lrSuccess) << ledger.LastError();
  std::vector<TReceived> got = service_.Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].ServiceId, serviceId);
  TXmlDoc package(got[1].Package);
  EXPECT_EQ(TextAt(package.Root(), {"identity", "customer", "djxh"}), djxh);
}

TEST_F(LedgerlinkTest, LoginOnlyLeavesTheAnswerFileAlone) {
  WriteFileBytes(dir_ + "outParam.txt", "older answer");
  TLedgerlink ledger("9144", "secret", dir_, "D1");
  // A login alone sends one package and leaves an existing answer file untouched.
  EXPECT_EQ(ledger.Execute("login"), lrSuccess);
  EXPECT_EQ(ledger.LastError(), "");
  EXPECT_EQ(service_.Received().size(), 1u);
  EXPECT_EQ(ReadOut(), "older answer");
}

TEST_F(LedgerlinkTest, MissingRequestFileSendsAnEmptyContent) {
  TLedgerlink ledger("9144", "secret", dir_, "D1");
  // Without inParam.txt the business package still goes out, with empty content, and the run
  // succeeds.
  ASSERT_EQ(ledger.Execute("SB.ZS.query"), lrSuccess) << ledger.LastError();
  std::vector<TReceived> got = service_.Received();
  ASSERT_EQ(got.size(), 2u);
  TXmlDoc package(got[1].Package);
  EXPECT_EQ(TextAt(package.Root(), {"businessContent", "subPackage", "content"}), "");
}

TEST_F(LedgerlinkTest, EmptyPasswordFailsWithoutAsking) {
  // An empty password fails the login before anything is sent, with no error text.
  TLedgerlink ledger("9144", "", dir_, "D1");
  EXPECT_EQ(ledger.Execute("SB.ZS.query"), lrLoginFailed);
  EXPECT_EQ(ledger.LastError(), "");
  EXPECT_TRUE(service_.Received().empty());
}

TEST_F(LedgerlinkTest, RefusedLoginGivesTheServersMessage) {
  struct Case {
    const char* name;
    TReply reply;
    // Message worked through: "XML parse error*" accepts any LastError starting with "XML parse
    // error".
    std::string message;  // expected last error; a trailing "*" matches a prefix
  };
  // The head code "000" with a body code "0000" is the accepted login used elsewhere; other codes
  // refuse it, with the head's or the body's message. Unreadable answers give a parse error, and a
  // fault gives its message.
  const Case cases[] = {
      {"head refuses", {TReply::Result, LoginAnswer("001", "密码错误", "")}, "密码错误"},
      {"other head code",
       {TReply::Result, LoginAnswer("ABC", "", LoginBody("0000", "", "C", "S"))},
       ""},
      {"body refuses",
       {TReply::Result, LoginAnswer("000", "", LoginBody("0001", "用户不存在", "C", "S"))},
       "用户不存在"},
      {"body unreadable", {TReply::Result, LoginAnswer("000", "", "not xml")}, "XML parse error*"},
      {"answer unreadable", {TReply::Result, "<taxML><head>"}, "XML parse error*"},
      {"no body",
       {TReply::Result, "<taxML><head><rtn_code>000</rtn_code></head></taxML>"},
       "XML parse error*"},
      {"fault", {TReply::Fault, "服务暂停"}, "服务暂停"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own service and config, so the count of received packages is per case.
    FakeTaxService service;
    service.SetAnswer([&](const TReceived&) { return c.reply; });
    testing::WriteSysConfig(dir_, service.Url());
    TLedgerlink ledger("9144", "secret", dir_, "D1");
    EXPECT_EQ(ledger.Execute("SB.ZS.query"), lrLoginFailed);
    if (c.message.ends_with('*'))
      EXPECT_TRUE(ledger.LastError().starts_with(c.message.substr(0, c.message.size() - 1)))
          << ledger.LastError();
    else
      EXPECT_EQ(ledger.LastError(), c.message);
    // A refused login sends no business request and writes no answer file.
    EXPECT_EQ(service.Received().size(), 1u);
    EXPECT_FALSE(FileExists(dir_ + "outParam.txt"));
  }
}

TEST_F(LedgerlinkTest, FailedBusinessCallKeepsTheOlderAnswer) {
  struct Case {
    const char* name;
    TReply reply;
    std::string message;  // empty: any message
  };
  const Case cases[] = {
      {"connection cut", {TReply::CutOff, ""}, ""},
      {"fault", {TReply::Fault, "业务异常"}, "业务异常"},
      {"http error", {TReply::HttpError, "missing"}, "HTTP error 404"},
      {"no answer", {TReply::Stall, ""}, "No data from the service within 1 s"},
  };
  // A 1-second timeout in SysConfig.ini's ledgerlink section makes the stalled case fail fast with
  // a message naming it.
  ProfileFile(dir_ + "SysConfig.ini").WriteString("ledgerlink", "timeout", "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir_ + "outParam.txt", "older answer");
    // The login is accepted with client "C" and session "S"; only the business call gets the
    // case's reply.
    service_.SetAnswer([&](const TReceived& r) {
      return r.ServiceId == LoginService
                 ? TReply{TReply::Result, LoginAnswer("000", "", LoginBody("0000", "", "C", "S"))}
                 : c.reply;
    });
    TLedgerlink ledger("9144", "secret", dir_, "D1");
    EXPECT_EQ(ledger.Execute("SB.ZS.query"), lrServiceFailed);
    if (c.message.empty())
      EXPECT_NE(ledger.LastError(), "");
    else
      EXPECT_EQ(ledger.LastError(), c.message);
    // Every business failure keeps the earlier answer file as it was.
    EXPECT_EQ(ReadOut(), "older answer");
  }
}

TEST_F(LedgerlinkTest, UnreachableServiceFailsTheLogin) {
  // A loopback port with no fake service behind it: the connection failure counts as a failed
  // login with a non-empty error.
  testing::WriteSysConfig(dir_, "http://127.0.0.1:1/sfjr");
  TLedgerlink ledger("9144", "secret", dir_, "D1");
  EXPECT_EQ(ledger.Execute("login"), lrLoginFailed);
  EXPECT_NE(ledger.LastError(), "");
}

}  // namespace
}  // namespace velmora::taxclient
