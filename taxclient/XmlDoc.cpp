/*
 * Wraps libxml2 for parsing text into an owned document and walking it by element local name.
 * TXmlDoc owns its xmlDoc from construction to destruction, parses with network access and
 * diagnostic printing off, and rejects documents carrying a document type declaration. The free
 * look-up functions accept null nodes, so chains such as ChildElement(ChildElement(root, "a"),
 * "b") need no checks between steps. The escape functions build text for hand-written XML.
 */
#include "XmlDoc.h"

#include "Text.h"

#include <libxml/parser.h>

#include <memory>

namespace velmora::taxclient {

namespace {

// Takes the last error recorded on the context and trims the trailing whitespace of libxml2's
// message.
std::string ParserMessage(xmlParserCtxtPtr ctxt) {
  const xmlError* err = xmlCtxtGetLastError(ctxt);
  if (!err || !err->message) return "XML parse error";
  std::string msg(Trim(err->message));
  return "XML parse error: " + msg;
}

}  // namespace

TXmlDoc::TXmlDoc(std::string_view xml, TSource source) {
  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> ctxt(xmlNewParserCtxt(),
                                                                    xmlFreeParserCtxt);
  if (!ctxt) throw EXmlError("XML parser unavailable");
  // The NOERROR and NOWARNING flags stop libxml2 from printing, so errors reach the caller only
  // through the context.
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  // With IGNORE_ENC and the "UTF-8" argument, FromText input is decoded as UTF-8 even when it
  // declares GBK. FromBytes passes null, so the declaration decides.
  if (source == FromText) options |= XML_PARSE_IGNORE_ENC;
  doc_ = xmlCtxtReadMemory(ctxt.get(), xml.data(), static_cast<int>(xml.size()), nullptr,
                           source == FromText ? "UTF-8" : nullptr, options);
  if (!doc_) throw EXmlError(ParserMessage(ctxt.get()));
  if (doc_->intSubset) {
    // Freed by hand, because the destructor does not run when a constructor throws.
    xmlFreeDoc(doc_);
    throw EXmlError("XML parse error: document type declarations are not accepted");
  }
}

TXmlDoc::~TXmlDoc() { xmlFreeDoc(doc_); }

xmlNodePtr TXmlDoc::Root() const { return xmlDocGetRootElement(doc_); }

// The dump is copied into a std::string and the libxml2 buffer freed, so the result does not
// depend on the document.
std::string TXmlDoc::ToString() const {
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc_, &mem, &size, "UTF-8");
  std::string out(reinterpret_cast<const char*>(mem), static_cast<size_t>(size));
  xmlFree(mem);
  return out;
}

// Skips text, comment and other non-element nodes, and returns null for a null parent.
xmlNodePtr FirstChildElement(const xmlNode* parent) {
  if (!parent) return nullptr;
  for (xmlNodePtr n = parent->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE) return n;
  return nullptr;
}

xmlNodePtr NextSiblingElement(const xmlNode* node) {
  for (xmlNodePtr n = node ? node->next : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE) return n;
  return nullptr;
}

// Compares local names only, so <soap:Body> and <Body> both match "Body" whatever their namespace.
xmlNodePtr ChildElement(const xmlNode* parent, std::string_view name) {
  for (xmlNodePtr n = FirstChildElement(parent); n; n = NextSiblingElement(n))
    if (LocalName(n) == name) return n;
  return nullptr;
}

// The view points into the tree's own storage and is valid only while the document lives.
std::string_view LocalName(const xmlNode* node) {
  return node && node->name ? std::string_view(reinterpret_cast<const char*>(node->name))
                            : std::string_view();
}

// xmlNodeGetContent joins the text of all descendants with escapes resolved, so "a&amp;b" reads as
// "a&b".
std::string NodeText(const xmlNode* node) {
  if (!node) return {};
  xmlChar* content = xmlNodeGetContent(node);
  std::string out = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return out;
}

// Quotes are left as they are, which is enough inside element text.
std::string EscapeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Text escaping runs first so each "&" is escaped once. For example, a"&b becomes a"&amp;b and
// then a&quot;&amp;b.
std::string EscapeXmlAttr(std::string_view text) {
  std::string out;
  for (char c : EscapeXmlText(text)) {
    if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

}  // namespace velmora::taxclient
