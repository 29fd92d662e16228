#pragma once
// The small XML document model the feed parsers work on: each element keeps
// its qualified name, local name, namespace URI, attributes by qualified
// name, its children in document order and its text. Loaded with libxml2,
// which here reads no DTD, loads no external entity and substitutes no
// entity; a document that declares entities is refused.

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct TRssXmlNode {
  enum TKind { xnElement, xnText, xnOther };
  TKind Kind = xnOther;
  std::u16string NodeName;      // with its prefix as written
  std::u16string LocalName;
  std::u16string NamespaceURI;
  // The text as a DOM gives it: the node's own text, or the concatenated
  // text of an element's descendants.
  std::u16string Text;
  std::vector<std::pair<std::u16string, std::u16string>> Attributes;
  std::vector<std::unique_ptr<TRssXmlNode>> Children;

  // The attribute's value, empty when absent.
  std::u16string Attr(const std::u16string &QualifiedName) const;
  bool HasAttr(const std::u16string &QualifiedName) const;
};

struct TRssXmlDocument {
  std::unique_ptr<TRssXmlNode> DocumentElement;  // nullptr when the document has none
};

// Loads UTF-16 text (Utf16 true) or raw bytes whose declaration or byte-order
// mark decides the encoding. Raises ERssParserInvalidXml with the library's
// message on a parse error or a document that declares entities.
TRssXmlDocument LoadRssXmlFromText(const std::u16string &Text);
TRssXmlDocument LoadRssXmlFromBytes(const std::string &Bytes);
