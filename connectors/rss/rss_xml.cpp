#include "connectors/rss/rss_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "connectors/rss/rss_parser.h"
#include "platform/utf.h"

namespace {

std::u16string FromXml(const xmlChar *S) {
  return S ? Utf8ToUtf16(reinterpret_cast<const char *>(S)) : std::u16string();
}

std::u16string QualifiedName(const xmlChar *Prefix, const xmlChar *Name) {
  std::u16string R;
  if (Prefix && *Prefix) R = FromXml(Prefix) + u":";
  return R + FromXml(Name);
}

std::u16string ContentOf(xmlNodePtr N) {
  xmlChar *C = xmlNodeGetContent(N);
  std::u16string R = FromXml(C);
  if (C) xmlFree(C);
  return R;
}

std::unique_ptr<TRssXmlNode> Convert(xmlNodePtr N) {
  auto R = std::make_unique<TRssXmlNode>();
  switch (N->type) {
    case XML_ELEMENT_NODE: {
      R->Kind = TRssXmlNode::xnElement;
      R->LocalName = FromXml(N->name);
      R->NodeName = QualifiedName(N->ns ? N->ns->prefix : nullptr, N->name);
      if (N->ns) R->NamespaceURI = FromXml(N->ns->href);
      // Namespace declarations are attributes of the DOM too.
      for (xmlNsPtr D = N->nsDef; D; D = D->next)
        R->Attributes.emplace_back(QualifiedName(D->prefix ? reinterpret_cast<const xmlChar *>("xmlns") : nullptr,
                                                 D->prefix ? D->prefix : reinterpret_cast<const xmlChar *>("xmlns")),
                                   FromXml(D->href));
      for (xmlAttrPtr A = N->properties; A; A = A->next) {
        xmlChar *V = xmlNodeListGetString(N->doc, A->children, 1);
        R->Attributes.emplace_back(QualifiedName(A->ns ? A->ns->prefix : nullptr, A->name), FromXml(V));
        if (V) xmlFree(V);
      }
      R->Text = ContentOf(N);
      for (xmlNodePtr C = N->children; C; C = C->next) R->Children.push_back(Convert(C));
      break;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      R->Kind = TRssXmlNode::xnText;
      R->NodeName = N->type == XML_TEXT_NODE ? u"#text" : u"#cdata-section";
      R->Text = ContentOf(N);
      break;
    default:
      R->Kind = TRssXmlNode::xnOther;
      R->NodeName = u"#other";
      break;
  }
  return R;
}

std::u16string LastErrorText() {
  const xmlError *E = xmlGetLastError();
  std::string M = E && E->message ? E->message : "XML parse error";
  while (!M.empty() && (M.back() == '\n' || M.back() == '\r')) M.pop_back();
  std::string R;
  for (std::size_t i = 0; i < M.size(); ++i) {
    if (M[i] == '\r' && i + 1 < M.size() && M[i + 1] == '\n') {
      R += " / ";
      ++i;
    } else if (M[i] == '\n') {
      R += " / ";
    } else {
      R += M[i];
    }
  }
  if (E && E->line > 0) R = "line " + std::to_string(E->line) + ": " + R;
  return Utf8ToUtf16(R);
}

// No network, no DTD loading, no entity substitution; the depth limit of the
// library stays (XML_PARSE_HUGE is not set).
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

TRssXmlDocument Finish(xmlDocPtr D) {
  if (!D) throw ERssParserInvalidXml(LastErrorText());
  struct TFree {
    xmlDocPtr D;
    ~TFree() { xmlFreeDoc(D); }
  } Guard{D};
  // A feed has no use for entities of its own; declaring them is how a
  // document would expand itself or name local files.
  if (D->intSubset && (D->intSubset->entities || D->intSubset->pentities))
    throw ERssParserInvalidXml(u"The document declares entities");
  TRssXmlDocument R;
  if (xmlNodePtr Root = xmlDocGetRootElement(D)) R.DocumentElement = Convert(Root);
  return R;
}

// The library sets up its global state (its locks, the per-thread error
// records) on its first parse, and doing that from two threads at once loses
// what one of them made: the feed check parses on several threads, so the
// set-up runs once, before any parse.
void InitXmlLibrary() {
  static const bool Done = [] {
    xmlInitParser();
    return true;
  }();
  (void)Done;
}

}  // namespace

std::u16string TRssXmlNode::Attr(const std::u16string &QualifiedName) const {
  for (const auto &A : Attributes)
    if (A.first == QualifiedName) return A.second;
  return {};
}

bool TRssXmlNode::HasAttr(const std::u16string &QualifiedName) const {
  for (const auto &A : Attributes)
    if (A.first == QualifiedName) return true;
  return false;
}

TRssXmlDocument LoadRssXmlFromText(const std::u16string &Text) {
  // The text is handed over in UTF-8; an encoding its declaration names is overridden.
  const std::string U = Utf16ToUtf8(Text);
  InitXmlLibrary();
  xmlResetLastError();
  return Finish(xmlReadMemory(U.data(), static_cast<int>(U.size()), nullptr, "UTF-8", kParseOptions));
}

TRssXmlDocument LoadRssXmlFromBytes(const std::string &Bytes) {
  InitXmlLibrary();
  xmlResetLastError();
  return Finish(xmlReadMemory(Bytes.data(), static_cast<int>(Bytes.size()), nullptr, nullptr, kParseOptions));
}
