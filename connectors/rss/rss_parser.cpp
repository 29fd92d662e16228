/*
 * Turns a feed's bytes into a series of calls on an item receiver. CreateRssParser loads the XML,
 * asks the format classes whether the root element is theirs and moves the document into the one
 * that agrees; GetItems then walks the tree, reports an item's known elements in document order
 * and closes it with CommitItem. The two RSS classes share ParseItem, which sorts an item's
 * children by namespace and passes those in the default namespace to the virtual ParseItemElement.
 * W3C dates become RFC 822 text on the way, through DateOf.
 */
#include "connectors/rss/rss_parser.h"

#include <cctype>
#include <vector>

#include "foundation/charsets.h"
#include "msgformat/html_text_utils.h"
#include "platform/utf.h"

namespace {

constexpr char16_t kAtomNs[] = u"http://www.w3.org/2005/Atom";
constexpr char16_t kRss10Ns[] = u"http://purl.org/rss/1.0/";
constexpr char16_t kDublinCoreNs[] = u"http://purl.org/dc/elements/1.1/";
constexpr char16_t kContentNs[] = u"http://purl.org/rss/1.0/modules/content/";

// Only A to Z are folded; all other characters must match exactly. ParseItem and the child lookups
// compare namespace URIs this way, while FormatSupported compares the root's xmlns exactly.
bool SameTextAscii(const std::u16string &A, const std::u16string &B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    char16_t a = A[i], b = B[i];
    if (a >= u'A' && a <= u'Z') a = a - u'A' + u'a';
    if (b >= u'A' && b <= u'Z') b = b - u'A' + u'a';
    if (a != b) return false;
  }
  return true;
}

bool IsElement(const TRssXmlNode &N) { return N.Kind == TRssXmlNode::xnElement; }

std::u16string FindChildText(const TRssXmlNode &Node, const std::u16string &LocalName, const std::u16string &Ns) {
  for (const auto &C : Node.Children)
    if (IsElement(*C) && C->LocalName == LocalName && SameTextAscii(C->NamespaceURI, Ns)) return C->Text;
  return {};
}

// An Atom text construct as plain text: one of type "html" holds markup, so
// its tags go and its character references are decoded; other types are
// their text as it stands.
std::u16string AtomPlainText(const TRssXmlNode &E) {
  if (E.Attr(u"type") != u"html") return E.Text;
  std::u16string Bare;
  Bare.reserve(E.Text.size());
  for (std::size_t i = 0; i < E.Text.size(); ++i) {
    if (E.Text[i] == u'<') {
      const std::size_t Close = E.Text.find(u'>', i + 1);
      // A "<" with no ">" after it is plain text and is kept, so "a < b" comes out whole.
      if (Close != std::u16string::npos) {
        i = Close;
        continue;
      }
    }
    Bare += E.Text[i];
  }
  // Decoding comes after the tags are gone, so an escaped word such as &lt;live&gt; ends up as
  // visible text in angle brackets; decoded first, it would be cut out as a tag.
  return DecodeHtmlEntities(Bare);
}

// The Atom child element of that local name in the node's namespace, or none.
const TRssXmlNode *FindAtomChild(const TRssXmlNode &Node, const std::u16string &LocalName) {
  for (const auto &C : Node.Children)
    if (IsElement(*C) && C->LocalName == LocalName && SameTextAscii(C->NamespaceURI, Node.NamespaceURI)) return C.get();
  return nullptr;
}

// The element's text, or with several children their texts joined by blanks.
std::u16string GetXmlNodeText(const TRssXmlNode &N) {
  if (N.Children.size() <= 1) return N.Text;
  std::u16string R;
  for (std::size_t i = 0; i < N.Children.size(); ++i) {
    // Children of every kind are joined, text nodes included, and keep their own blanks: "two ",
    // "parts" and " here" come out with two blanks between the words.
    if (i) R += u' ';
    R += GetXmlNodeText(*N.Children[i]);
  }
  return R;
}

class TRssAbstractParser : public IRssParser {
public:
  TRssAbstractParser(TRssXmlDocument D, TRssClock C) : FXmlDocument(std::move(D)), FClock(std::move(C)) {}

protected:
  const TRssXmlNode &Root() const { return *FXmlDocument.DocumentElement; }
  std::u16string DateOf(const std::u16string &Text, std::u16string &Unread) const {
    bool Readable = false;
    std::u16string R = W3CDateToRfc822(Text, FClock, &Readable);
    Unread = Readable ? std::u16string() : Text;
    return R;
  }
  TRssXmlDocument FXmlDocument;
  TRssClock FClock;
};

class TRssParser_RSS_Abstract : public TRssAbstractParser {
public:
  TRssParser_RSS_Abstract(TRssXmlDocument D, TRssClock C) : TRssAbstractParser(std::move(D), std::move(C)) {
    // D has been moved into the base by now, so xmlns is read from the stored document through
    // Root().
    FDefaultNamespace = Root().Attr(u"xmlns");
  }
  std::u16string GetFeedName() override {
    const TRssXmlNode *Ch = Channel();
    if (!Ch) return {};
    std::u16string N = FindChildText(*Ch, u"title", Ch->NamespaceURI);
    if (N.empty()) N = FindChildText(*Ch, u"title", kDublinCoreNs);
    return N;
  }

protected:
  virtual void ParseItemElement(const TRssXmlNode &E, IRssItemReceiver &R) = 0;

  const TRssXmlNode *Channel() const {
    for (const auto &C : Root().Children)
      if (IsElement(*C) && (C->NodeName == u"channel" || C->LocalName == u"channel")) return C.get();
    return nullptr;
  }

  // The namespace URI decides, whatever prefix the feed uses; elements of other namespaces, such
  // as an atom:link inside an RSS 2.0 item, are passed over. Nothing is merged: an item with both
  // title and dc:title causes two SetTitle calls, in document order.
  void ParseItem(const TRssXmlNode &Item, IRssItemReceiver &R) {
    for (const auto &C : Item.Children) {
      if (!IsElement(*C)) continue;
      const TRssXmlNode &E = *C;
      if (SameTextAscii(E.NamespaceURI, FDefaultNamespace)) {
        ParseItemElement(E, R);
      } else if (SameTextAscii(E.NamespaceURI, kDublinCoreNs)) {
        if (E.LocalName == u"title") R.SetTitle(E.Text);
        else if (E.LocalName == u"creator") R.SetAuthor(E.Text, {}, {});
        else if (E.LocalName == u"date") {
          std::u16string Unread;
          const std::u16string D = DateOf(E.Text, Unread);
          R.SetDate(D, Unread);
        } else if (E.LocalName == u"identifier") R.SetId(E.Text);
        else if (E.LocalName == u"description") R.SetText(GetXmlNodeText(E), rttSummary);
      } else if (SameTextAscii(E.NamespaceURI, kContentNs)) {
        if (E.LocalName == u"encoded") R.SetText(GetXmlNodeText(E), rttContent);
      }
    }
    R.CommitItem();
  }

  std::u16string FDefaultNamespace;
};

class TRssParser_RSS_v20 : public TRssParser_RSS_Abstract {
public:
  using TRssParser_RSS_Abstract::TRssParser_RSS_Abstract;
  // The version must match one of the three texts exactly, so 0.93 is refused. The root is
  // dereferenced, so D must have one.
  static bool FormatSupported(const TRssXmlDocument &D) {
    const TRssXmlNode &R = *D.DocumentElement;
    const std::u16string V = R.Attr(u"version");
    return R.NodeName == u"rss" && (V == u"2.0" || V == u"0.91" || V == u"0.92");
  }
  void GetItems(IRssItemReceiver &R) override {
    const TRssXmlNode *Ch = Channel();
    if (!Ch) return;
    for (const auto &C : Ch->Children)
      if (IsElement(*C) && C->NodeName == u"item") ParseItem(*C, R);
  }

protected:
  // The author element goes in as the e-mail address, the second argument, whereas dc:creator in
  // ParseItem goes in as the name.
  void ParseItemElement(const TRssXmlNode &E, IRssItemReceiver &R) override {
    // pubDate is an RFC 822 date already and is passed as it stands.
    if (E.LocalName == u"author") R.SetAuthor({}, E.Text, {});
    else if (E.LocalName == u"pubDate") R.SetDate(E.Text, {});
    else if (E.LocalName == u"title") R.SetTitle(E.Text);
    else if (E.LocalName == u"guid") R.SetId(E.Text);
    else if (E.LocalName == u"link") R.SetLink(E.Text);
    else if (E.LocalName == u"description") R.SetText(GetXmlNodeText(E), rttSummary);
  }
};

class TRssParser_RSS_v10 : public TRssParser_RSS_Abstract {
public:
  using TRssParser_RSS_Abstract::TRssParser_RSS_Abstract;
  // Only one spelling passes: the literal prefix rdf on the root and RSS 1.0 as the default
  // namespace. GetItems relies on the same prefix when it looks up rdf:about.
  static bool FormatSupported(const TRssXmlDocument &D) {
    const TRssXmlNode &R = *D.DocumentElement;
    return R.NodeName == u"rdf:RDF" && R.Attr(u"xmlns") == kRss10Ns;
  }
  void GetItems(IRssItemReceiver &R) override {
    for (const auto &C : Root().Children)
      if (IsElement(*C) && C->NodeName == u"item") {
        // The id is an attribute of the item, not a child, so it is reported here. It must come
        // before ParseItem, which ends with CommitItem; set afterwards, it would fall to the next
        // item.
        R.SetId(C->Attr(u"rdf:about"));
        ParseItem(*C, R);
      }
  }

protected:
  void ParseItemElement(const TRssXmlNode &E, IRssItemReceiver &R) override {
    if (E.LocalName == u"title") R.SetTitle(E.Text);
    else if (E.LocalName == u"link") R.SetLink(E.Text);
    else if (E.LocalName == u"description") R.SetText(GetXmlNodeText(E), rttSummary);
  }
};

class TRssParser_Atom : public TRssAbstractParser {
public:
  using TRssAbstractParser::TRssAbstractParser;
  static bool FormatSupported(const TRssXmlDocument &D) {
    const TRssXmlNode &R = *D.DocumentElement;
    return R.NodeName == u"feed" && R.Attr(u"xmlns") == kAtomNs;
  }
  std::u16string GetFeedName() override {
    const TRssXmlNode *T = FindAtomChild(Root(), u"title");
    return T ? AtomPlainText(*T) : std::u16string();
  }
  void GetItems(IRssItemReceiver &R) override {
    for (const auto &C : Root().Children) {
      if (!IsElement(*C) || C->NodeName != u"entry") continue;
      for (const auto &P : C->Children) {
        if (!IsElement(*P)) continue;
        const TRssXmlNode &E = *P;
        // The name with its prefix is compared, so an extension element such as media:title is not
        // taken for the entry's title.
        const std::u16string &N = E.NodeName;
        if (N == u"author") {
          R.SetAuthor(FindChildText(E, u"name", E.NamespaceURI), FindChildText(E, u"email", E.NamespaceURI),
                      FindChildText(E, u"uri", E.NamespaceURI));
        } else if (N == u"updated") {
          std::u16string Unread;
          const std::u16string D = DateOf(E.Text, Unread);
          R.SetDate(D, Unread);
        } else if (N == u"title") {
          R.SetTitle(AtomPlainText(E));
        } else if (N == u"id") {
          R.SetId(E.Text);
        } else if (N == u"link") {
          const std::u16string Rel = E.Attr(u"rel");
          // A link without rel counts as alternate; other rel values, such as enclosure or self,
          // are skipped.
          if (Rel.empty() || Rel == u"alternate") R.SetLink(E.Attr(u"href"));
        } else if (N == u"summary") {
          R.SetText(GetXmlNodeText(E), rttSummary);
        } else if (N == u"content") {
          R.SetText(GetXmlNodeText(E), rttContent);
        }
      }
      R.CommitItem();
    }
  }
};

bool Digits(const std::string &S, std::size_t &P, int N, int &V) {
  V = 0;
  for (int i = 0; i < N; ++i, ++P) {
    if (P >= S.size() || S[P] < '0' || S[P] > '9') return false;
    V = V * 10 + (S[P] - '0');
  }
  return true;
}

// Steps over C when it is there. When it is not, P stays and the answer is Optional, so a
// separator may be left out only if the caller allows it.
bool Sep(const std::string &S, std::size_t &P, char C, bool Optional) {
  if (P < S.size() && S[P] == C) {
    ++P;
    return true;
  }
  return Optional;
}

}  // namespace

TRssClock RssSystemClock() {
  // TDateTime counts days, so the seconds are divided by 86400 and shifted by 25569, the day
  // number of 1970-01-01. Unix time 43200 becomes 25569.5, noon of that day.
  return [] { return static_cast<TDateTime>(UnixTimeNow()) / 86400.0 + 25569.0; };
}

// D is written only after the whole text has matched, so a failed parse leaves it as it was. Each
// separator is optional by itself: with SeparatorsOptional, 2005-0701T10:2030Z passes. The T is
// required either way.
bool ParseW3CDateTimeEx(const std::string &S, TW3CDateTime &D, bool SeparatorsOptional) {
  std::size_t P = 0;
  int y, mo, d, h, mi, s;
  if (!Digits(S, P, 4, y) || !Sep(S, P, '-', SeparatorsOptional) || !Digits(S, P, 2, mo) ||
      !Sep(S, P, '-', SeparatorsOptional) || !Digits(S, P, 2, d))
    return false;
  if (P >= S.size() || S[P] != 'T') return false;
  ++P;
  if (!Digits(S, P, 2, h) || !Sep(S, P, ':', SeparatorsOptional) || !Digits(S, P, 2, mi) ||
      !Sep(S, P, ':', SeparatorsOptional) || !Digits(S, P, 2, s))
    return false;
  int ms = 0;
  if (P < S.size() && (S[P] == ',' || S[P] == '.')) {
    ++P;
    int n = 0;
    // A fourth digit is left at P, where the zone must start, and so the text is refused.
    while (n < 3 && P < S.size() && S[P] >= '0' && S[P] <= '9') {
      ms = ms * 10 + (S[P] - '0');
      ++n, ++P;
    }
    if (n == 0) return false;
    // Scales the fraction to milliseconds: "5" becomes 500 and "25" becomes 250.
    for (; n < 3; ++n) ms *= 10;
  }
  if (P >= S.size()) return false;
  bool Positive = true;
  int oh = 0, om = 0;
  if (S[P] == 'Z') {
    if (P + 1 != S.size()) return false;
  } else if (S[P] == '+' || S[P] == '-') {
    Positive = S[P] == '+';
    ++P;
    if (!Digits(S, P, 2, oh) || !Sep(S, P, ':', SeparatorsOptional) || !Digits(S, P, 2, om) || P != S.size())
      return false;
  } else {
    return false;
  }
  D.Year = static_cast<std::uint16_t>(y);
  D.Month = static_cast<std::uint16_t>(mo);
  D.Day = static_cast<std::uint16_t>(d);
  D.Hour = static_cast<std::uint16_t>(h);
  D.Minute = static_cast<std::uint16_t>(mi);
  D.Second = static_cast<std::uint16_t>(s);
  D.MilliSecond = static_cast<std::uint16_t>(ms);
  D.OffsetPositive = Positive;
  D.OffsetHours = static_cast<std::uint16_t>(oh);
  D.OffsetMinutes = static_cast<std::uint16_t>(om);
  return true;
}

bool ParseW3CDateTime(const std::string &S, TW3CDateTime &D) { return ParseW3CDateTimeEx(S, D, false); }

std::u16string W3CDateToRfc822(const std::u16string &S, const TRssClock &Clock, bool *Readable) {
  TW3CDateTime D;
  TDateTime Date = 0, Time = 0;
  // Out-of-range fields (month 13, hour 24, second 60) count as unreadable
  // too, like any text off the grammar.
  const bool Ok = ParseW3CDateTime(UnicodeToCodePage(S, CP_UTF16), D) && TryEncodeDate(D.Year, D.Month, D.Day, Date) &&
                  TryEncodeTime(D.Hour, D.Minute, D.Second, D.MilliSecond, Time) && D.OffsetMinutes < 60;
  if (Readable) *Readable = Ok;
  if (!Ok) return Utf8ToUtf16(DateTimeToRfc822A(0, Clock()));
  const int Offset = (D.OffsetHours * 60 + D.OffsetMinutes) * (D.OffsetPositive ? 1 : -1);
  // Date and Time are the feed's local time and are not shifted; the offset, in signed minutes,
  // only labels them. So 10:20:30-05:30 has Offset -330 and comes out as 10:20:30 -0530.
  return Utf8ToUtf16(DateTimeToRfc822A(Offset, Date + Time));
}

std::unique_ptr<IRssParser> CreateRssParser(const std::string &Bytes, const std::string &Charset, TRssClock Clock) {
  TRssXmlDocument D;
  bool Loaded = false;
  if (!Charset.empty()) {
    std::u16string Cs = Utf8ToUtf16(Charset);
    bool Valid = false;
    const std::u16string Text = DecodeTextByCharset(Bytes, Cs, Valid);
    // An unknown charset (or bytes that do not belong to it) leaves the
    // decision to the document's declaration.
    if (Valid && (!Text.empty() || Bytes.empty())) {
      D = LoadRssXmlFromText(Text);
      Loaded = true;
    }
  }
  if (!Loaded) D = LoadRssXmlFromBytes(Bytes);
  // Must precede the format checks and the parsers' Root(), which dereference the root element
  // unchecked.
  if (!D.DocumentElement) throw ERssParserEmptyXml(u"Empty XML document");
  // The root names rss, feed and rdf:RDF exclude one another, so the order of the three checks
  // does not affect the choice. D is moved only once a check has succeeded, which keeps it whole
  // for the next one.
  if (TRssParser_RSS_v20::FormatSupported(D)) return std::make_unique<TRssParser_RSS_v20>(std::move(D), Clock);
  if (TRssParser_Atom::FormatSupported(D)) return std::make_unique<TRssParser_Atom>(std::move(D), Clock);
  if (TRssParser_RSS_v10::FormatSupported(D)) return std::make_unique<TRssParser_RSS_v10>(std::move(D), Clock);
  throw ERssParserUnsupportedFormat(u"Unsupported feed format: " + D.DocumentElement->NodeName);
}
