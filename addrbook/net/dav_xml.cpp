/*
 * Builds a tree of elements from an XML reply with expat and lets callers look through it or write
 * it out again. ReadDavXml owns the parser and a TReader, which expat hands to each callback as
 * user data. OnStart hangs a new element under the current one and steps into it, OnText adds to
 * it, and OnEnd steps back to its parent. A stopped or failed parse leaves the elements read so
 * far in the tree, with Complete false and Error set.
 */
#include "addrbook/net/dav_xml.h"

#include <expat.h>

#include "foundation/text_utils.h"

namespace {

// Depth beyond which a reply is taken for hostile.
constexpr int kMaxDepth = 64;

struct TReader {
  TDavDocument *Doc;
  // The innermost open element, not owned here; null before the root starts and again after it
  // ends.
  TDavElement *Current = nullptr;
  int Depth = 0;
  XML_Parser Parser;
  bool Doctype = false;  // the reading ended at a document type declaration
};

void Split(const char *Name, std::string &NS, std::string &Local, std::string *Prefix = nullptr) {
  // expat joins namespace, local name and prefix with the separator '\n'.
  const std::string s(Name);
  // With the prefix D, "DAV:\nhref\nD" gives NS "DAV:", Local "href" and Prefix "D". A name
  // outside any namespace has no separator and is all Local. Without a prefix part, *Prefix keeps
  // its value.
  const std::size_t p = s.find('\n');
  if (p == std::string::npos) {
    NS.clear();
    Local = s;
    return;
  }
  NS = s.substr(0, p);
  const std::size_t q = s.find('\n', p + 1);
  Local = s.substr(p + 1, q == std::string::npos ? std::string::npos : q - p - 1);
  if (Prefix && q != std::string::npos) *Prefix = s.substr(q + 1);
}

// The name as the document wrote it.
std::string Written(const std::string &Prefix, const std::string &Local) {
  return Prefix.empty() ? Local : Prefix + ":" + Local;
}

void XMLCALL OnStart(void *Data, const XML_Char *Name, const XML_Char **Attrs) {
  auto *r = static_cast<TReader *>(Data);
  // The root has depth 1, so depth 64 is still kept and an element at 65 stops the parser before
  // it is built.
  if (++r->Depth > kMaxDepth) {
    XML_StopParser(r->Parser, XML_FALSE);
    return;
  }
  auto e = std::make_unique<TDavElement>();
  Split(Name, e->NS, e->Name, &e->Prefix);
  for (const XML_Char **a = Attrs; a && a[0]; a += 2) {
    std::string ns, local, prefix;
    Split(a[0], ns, local, &prefix);
    e->Attrs.emplace_back(Written(prefix, local), a[1]);
  }
  e->Parent = r->Current;
  // Taken before the move empties e. The pointer stays valid as Children grows, because the vector
  // moves the unique_ptrs and not the elements.
  TDavElement *raw = e.get();
  if (!r->Current)
    r->Doc->Root = std::move(e);
  else
    r->Current->Children.push_back(std::move(e));
  r->Current = raw;
}

void XMLCALL OnEnd(void *Data, const XML_Char *) {
  auto *r = static_cast<TReader *>(Data);
  --r->Depth;
  if (r->Current) {
    r->Current->Closed = true;
    r->Current = r->Current->Parent;
  }
}

void XMLCALL OnText(void *Data, const XML_Char *S, int Len) {
  auto *r = static_cast<TReader *>(Data);
  // expat may deliver one run of text in several pieces, and S is not null-terminated, hence the
  // append with a length.
  if (r->Current) r->Current->Text.append(S, static_cast<std::size_t>(Len));
}

// A document type declaration ends the reading: DAV replies have none, and
// its entities could expand without bound.
void XMLCALL OnDoctype(void *Data, const XML_Char *, const XML_Char *, const XML_Char *, int) {
  auto *r = static_cast<TReader *>(Data);
  r->Doctype = true;
  XML_StopParser(r->Parser, XML_FALSE);
}

}  // namespace

const TDavElement *TDavElement::Child(const std::string &ANS, const std::string &AName) const {
  for (const auto &c : Children)
    if (c->Name == AName && (ANS.empty() || c->NS == ANS)) return c.get();
  return nullptr;
}

std::string TDavElement::TrimmedText() const {
  const char *blanks = " \t\r\n";
  const std::size_t b = Text.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  // The last search cannot fail, since a character that is not blank was found at b.
  return Text.substr(b, Text.find_last_not_of(blanks) - b + 1);
}

std::string TDavElement::Attr(const std::string &Local) const {
  // A name such as "D:name" is compared as "name", and the first match wins. An absent attribute
  // and an empty one look the same to the caller.
  for (const auto &[name, value] : Attrs) {
    const std::size_t colon = name.find(':');
    if ((colon == std::string::npos ? name : name.substr(colon + 1)) == Local) return value;
  }
  return {};
}

std::string TDavElement::Xml() const {
  const std::string name = Written(Prefix, Name);
  std::string out = "<" + name;
  for (const auto &[n, v] : Attrs) {
    out += " " + n + "=\"" + HtmlEscapeAllA(v) + "\"";
  }
  if (Text.empty() && Children.empty()) return out + "/>";
  // Text is all the element's character data run together, so text that stood between or after
  // children comes out before them.
  out += ">" + HtmlEscapeAllA(Text);
  for (const auto &c : Children) out += c->Xml();
  return out + "</" + name + ">";
}

TDavDocument ReadDavXml(const std::string &Data) {
  TDavDocument doc;
  TReader r{&doc, nullptr, 0, nullptr};
  r.Parser = XML_ParserCreateNS("UTF-8", '\n');
  // Makes expat append the prefix as the third part of a name; without it Split would find no
  // prefix and Written could not restore the name.
  XML_SetReturnNSTriplet(r.Parser, 1);
  XML_SetUserData(r.Parser, &r);
  XML_SetElementHandler(r.Parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(r.Parser, OnText);
  XML_SetStartDoctypeDeclHandler(r.Parser, OnDoctype);
  XML_SetParamEntityParsing(r.Parser, XML_PARAM_ENTITY_PARSING_NEVER);
  // XML_TRUE marks this as the last piece of input, so a reply cut off in the middle is an error
  // and not a wait for more.
  const bool ok = XML_Parse(r.Parser, Data.data(), static_cast<int>(Data.size()), XML_TRUE) == XML_STATUS_OK;
  doc.Complete = ok && r.Depth == 0 && doc.Root;
  if (!doc.Complete) {
    // Both deliberate stops give XML_ERROR_ABORTED; the Doctype flag tells the declaration from
    // excessive depth. The code has to be read before the parser is freed.
    const XML_Error code = XML_GetErrorCode(r.Parser);
    doc.Error = r.Doctype ? "a document type declaration, which is refused"
                : code == XML_ERROR_NONE || code == XML_ERROR_ABORTED ? "refused XML"
                                                                     : XML_ErrorString(code);
  }
  XML_ParserFree(r.Parser);
  return doc;
}
