#pragma once
// The XML reading the client needs, on libxml2: documents from untrusted text (no network, no
// document type, so no entity expansion), element look-up by local name, text escaping.
#include <libxml/tree.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::taxclient {

class EXmlError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TXmlDoc {
public:
  // Bytes from outside follow their encoding declaration; text from inside the program is UTF-8
  // whatever its declaration says.
  enum TSource { FromBytes, FromText };

  // Throws EXmlError with the parser's message.
  explicit TXmlDoc(std::string_view xml, TSource source = FromBytes);
  ~TXmlDoc();
  TXmlDoc(const TXmlDoc&) = delete;
  TXmlDoc& operator=(const TXmlDoc&) = delete;

  xmlDocPtr Handle() const { return doc_; }
  xmlNodePtr Root() const;
  // The document as UTF-8 text with its XML declaration.
  std::string ToString() const;

private:
  xmlDocPtr doc_ = nullptr;
};

// The first child element with that local name, or null; a null parent gives null.
xmlNodePtr ChildElement(const xmlNode* parent, std::string_view name);
xmlNodePtr FirstChildElement(const xmlNode* parent);
xmlNodePtr NextSiblingElement(const xmlNode* node);
// The node's text content; empty for a null node.
std::string NodeText(const xmlNode* node);
std::string_view LocalName(const xmlNode* node);

// "&", "<" and ">" escaped, for element text.
std::string EscapeXmlText(std::string_view text);
// Element-text escaping plus the double quote, for attribute values in double quotes.
std::string EscapeXmlAttr(std::string_view text);

}  // namespace velmora::taxclient
