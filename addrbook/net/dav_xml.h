#pragma once
// The XML of WebDAV replies as a small tree of elements named by namespace
// and local name. Read without a DTD and without external entities; an error
// keeps the elements read before it.

#include <memory>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char *kDavNS = "DAV:";
inline constexpr const char *kCardDavNS = "urn:ietf:params:xml:ns:carddav";

struct TDavElement {
  std::string NS, Name;  // namespace URI and local name
  std::string Prefix;    // the prefix the document wrote, if any
  // The attributes as written (prefix:local or local) with their values.
  std::vector<std::pair<std::string, std::string>> Attrs;
  std::string Text;      // the character data directly inside
  std::vector<std::unique_ptr<TDavElement>> Children;
  TDavElement *Parent = nullptr;
  bool Closed = false;  // its end tag was read

  // The first child of that namespace and local name; an empty NS matches any.
  const TDavElement *Child(const std::string &ANS, const std::string &AName) const;
  // The text with the surrounding blanks removed.
  std::string TrimmedText() const;
  // The value of the attribute of that local name (any prefix), else empty.
  std::string Attr(const std::string &Local) const;
  // The element again as XML text: its name as written, the attributes,
  // the character data and the children, markup characters escaped.
  std::string Xml() const;
};

struct TDavDocument {
  std::unique_ptr<TDavElement> Root;
  bool Complete = false;  // false after an XML error (Root holds what came before it)
  std::string Error;
};

TDavDocument ReadDavXml(const std::string &Data);
