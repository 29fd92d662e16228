/*
 * Expands mail templates: plain text is copied, and each "%" name is replaced by a value from a
 * user table, the macro table or its fallback. Parse is the entry and is re-entered for
 * parameters, since TMacroParams::Get expands a parameter only when a handler asks for it. The
 * depth counter tells the outermost call from nested ones; only the outermost decides on HTML, and
 * only there are values escaped, marks removed and the signature added. Values live in numbered
 * slots, with headers and variables kept as runs of slots plus a count. Finished quotes go into
 * one cache that all processors share under a lock.
 */
#include "templates/template_processor.h"

#include <bit>
#include <cstring>
#include <deque>
#include <mutex>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "msgformat/html_text_utils.h"
#include "msgformat/html_to_text.h"
#include "msgformat/mail_text_helpers.h"
#include "foundation/charsets.h"
#include "templates/builtin_macros.h"
#include "templates/quoting.h"
#include "templates/rich_text_extender.h"

namespace {

bool IsNameChar(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}
bool IsParamBlank(char16_t c) { return c == u'\t' || c == u'\r' || c == u'\n' || c == u' '; }
bool StartsAt(const std::u16string &S, std::size_t I, std::u16string_view P) {
  return I <= S.size() && S.compare(I, P.size(), P.data(), P.size()) == 0 && S.size() - I >= P.size();
}

// Computed once at start-up and compared with the id of a name in ParseBody. MacroNameID works on
// the upper-case form, so "%if" and "%IF" give the same id.
const std::uint32_t kIdIF = MacroNameID(u"IF");
const std::uint32_t kIdIFN = MacroNameID(u"IFN");
const std::uint32_t kIdIFCASE = MacroNameID(u"IFCASE");
const std::uint32_t kIdPLAINTEXT = MacroNameID(u"PLAINTEXT");
const std::uint32_t kIdSINGLELINE = MacroNameID(u"SINGLELINE");
const std::uint32_t kIdONELINE = MacroNameID(u"ONELINE");

// Removes the line continuations "%-" CR LF in one pass. "%%" pairs take no
// part. When the character before the "%" is a name character and either the
// text ends after the line break, or that character ends a macro name and a
// name character follows the break, only the CR LF goes: "%-" then separates
// the name from what follows.
std::u16string RemoveLineContinuations(const std::u16string &S) {
  // Two examples: in "ab%-" CR LF "cd" no macro name ends at the mark, so the result is "abcd". In
  // "%A%-" CR LF "b" the name A ends there, and dropping the mark would make it the macro "%Ab";
  // the result is "%A%-b", and ParseBody later skips the "%-".
  std::u16string out;
  out.reserve(S.size());
  std::size_t locked = 0;  // out[0, locked) holds "%%" pairs that cannot match
  std::size_t i = 0, n = S.size();
  while (i < n) {
    if (S[i] == u'%' && i + 1 < n && S[i + 1] == u'%') {
      out += u"%%";
      locked = out.size();
      i += 2;
      continue;
    }
    // Looks back at out rather than at S, and needs two characters past locked. In "%%-" CR LF the
    // percent sign belongs to the pair, only "-" follows it, and the line break stays.
    if (S[i] == u'\r' && i + 1 < n && S[i + 1] == u'\n' && out.size() >= locked + 2 &&
        out[out.size() - 2] == u'%' && out.back() == u'-') {
      std::size_t pct = out.size() - 2;
      bool keepMark = false;
      if (pct > locked && IsNameChar(out[pct - 1])) {
        if (i + 2 >= n) {
          keepMark = true;
        } else if (IsNameChar(S[i + 2])) {
          // Walks back over the name characters before the mark; only when a "%" outside the
          // locked pairs stands in front of them are they a macro name.
          std::size_t k = pct;
          while (k > locked && IsNameChar(out[k - 1])) --k;
          keepMark = k > locked && out[k - 1] == u'%' && k - 1 >= locked;
        }
      }
      if (!keepMark) out.resize(pct);
      i += 2;
      continue;
    }
    out += S[i++];
  }
  return out;
}

// Between parameters "%+" and "%-" count as blanks together with a CR and LF behind them, so a
// long parameter list can be spread over several lines.
void SkipParamBlanks(const std::u16string &T, std::size_t &i) {
  while (i < T.size()) {
    if (IsParamBlank(T[i])) {
      ++i;
    } else if (T[i] == u'%' && i + 1 < T.size() && (T[i + 1] == u'+' || T[i + 1] == u'-')) {
      i += 2;
      if (i < T.size() && T[i] == u'\r') ++i;
      if (i < T.size() && T[i] == u'\n') ++i;
    } else {
      break;
    }
  }
}

// Characters that open a delimited value. As "-" and "." are among them, a value such as -5 has to
// be written inside other delimiters, for instance "-5" in double quotes; a bare -5 would be read
// up to the next "-".
bool IsValueDelimiter(char16_t c) {
  return std::u16string_view(u"!\"#$&'*+-./<@[\\^_`{|~").find(c) != std::u16string_view::npos;
}
char16_t ClosingDelimiter(char16_t c) {
  switch (c) {
  case u'<': return u'>';
  case u'[': return u']';
  case u'{': return u'}';
  default: return c;
  }
}
bool IsCompareChar(char16_t c) { return c == u'!' || c == u'<' || c == u'=' || c == u'>'; }

// Reads the parameters behind a macro name. The methods take a position in the text and move it
// past what they read. The reader keeps a reference to the text, which must outlive it and stay
// unchanged. Nothing is expanded here: nested macros are returned as source text for TMacroParams
// to expand later.
class TParamReader {
public:
  TParamReader(const std::u16string &T, bool Html) : fT(T), fHtml(Html) {}

  // A list after "(" or ":" (i just after it); answers where the scan resumes.
  std::size_t ReadList(std::size_t i, char16_t Sep, std::vector<std::u16string> &Out) {
    // A comparison adds three entries, not one: after "%IF:" the text "a"="b":"x":"y" gives a, =,
    // b, x, y. An empty pair of parentheses still gives one empty entry, because a value is read
    // before the ")" is looked at.
    SkipParamBlanks(fT, i);
    if (i >= fT.size()) return i;
    for (;;) {
      Out.push_back(ReadValue(i));
      // Remembers the end of the value before blanks are skipped. If neither a separator nor a
      // closing parenthesis follows, the scan resumes here and the blanks remain part of the
      // template's text.
      std::size_t afterValue = i;
      if (i < fT.size() && IsCompareChar(fT[i])) {
        std::u16string op(1, fT[i++]);
        if (i < fT.size() && IsCompareChar(fT[i])) op += fT[i++];
        Out.push_back(op);
        Out.push_back(ReadValue(i));
        afterValue = i;
      } else if (i < fT.size() && fT[i] == u'&') {
        // In HTML source an operator may be written with entities, so "&lt;&gt;" is decoded to the
        // two characters of "not equal". The operator ends at the next quote or after 10
        // characters, which keeps a stray "&" from swallowing the rest of the text.
        std::size_t j = i;
        while (j < fT.size() && j - i < 10 && fT[j] != u'"' && fT[j] != u'\'') ++j;
        std::u16string op = fT.substr(i, j - i);
        DecodeHtmlEntitiesInPlace(op, false);
        i = j;
        Out.push_back(op);
        Out.push_back(ReadValue(i));
        afterValue = i;
      }
      SkipParamBlanks(fT, i);
      if (i < fT.size() && fT[i] == Sep) {
        ++i;
        continue;
      }
      if (Sep == u',' && i < fT.size() && fT[i] == u')') return i + 1;
      return afterValue;
    }
  }

  std::u16string ReadValue(std::size_t &i) {
    for (;;) {
      SkipParamBlanks(fT, i);
      if (i >= fT.size()) return std::u16string();
      if (fT[i] != u'%' || i + 1 >= fT.size() || (fT[i + 1] != u'+' && fT[i + 1] != u'-')) break;
      i += 2;  // "%+" or "%-" and a line break after them
      if (i < fT.size() && fT[i] == u'\r') ++i;
      if (i < fT.size() && fT[i] == u'\n') ++i;
    }
    char16_t c = fT[i];
    if (IsValueDelimiter(c)) return ReadQuoted(i);
    if (c == u'%') {
      if (i + 1 >= fT.size()) {
        ++i;
        return std::u16string();
      }
      if (fT[i + 1] == u'%') {
        i += 2;
        return u"%";
      }
      return ReadNestedMacro(i);
    }
    // A bare value ends before a blank, line break or one of the listed signs. It may be empty
    // without the position moving: a list that begins with a comma gets an empty first value, and
    // ReadList then steps over the comma.
    std::size_t start = i;
    while (i < fT.size() && std::u16string_view(u"\r\n !%),:<=>").find(fT[i]) == std::u16string_view::npos) ++i;
    return fT.substr(start, i - start);
  }

private:
  std::u16string ReadQuoted(std::size_t &i) {
    char16_t open = fT[i++];
    char16_t close = ClosingDelimiter(open);
    std::u16string v;
    while (i < fT.size()) {
      char16_t c = fT[i];
      if (c == close) {
        // A doubled closing character stands for itself: "a""b" gives a"b. A value that is never
        // closed runs to the end of the text.
        if (i + 1 < fT.size() && fT[i + 1] == close) {
          v += close;
          i += 2;
          continue;
        }
        ++i;
        return v;
      }
      if (fHtml && open == u'"' && c == u'<') {
        // Double quotes inside a markup tag do not end the value.
        std::size_t j = i + 1;
        // Looks for the ">" of the tag and jumps over quoted attribute values, so a ">" or a quote
        // inside an attribute does not end the search. The whole tag is then copied into the
        // value.
        while (j < fT.size() && fT[j] != u'>') {
          if (fT[j] == u'"') {
            std::size_t q = fT.find(u'"', j + 1);
            if (q == std::u16string::npos) break;
            j = q;
          }
          ++j;
        }
        if (j < fT.size()) {
          v.append(fT, i, j + 1 - i);
          i = j + 1;
          continue;
        }
      }
      v += c;
      ++i;
    }
    return v;
  }

  // "%", the name and its own parameters, kept as written. Past
  // kMaxNestedMacros levels the parameters of a nested macro are not read
  // here: they stay text for the expansion of the parameter to meet.
  std::u16string ReadNestedMacro(std::size_t &i) {
    // The parameters are read only to find where the macro ends; the scratch list is thrown away
    // and the source text is returned. This keeps a comma inside the nested parentheses from
    // splitting the outer list.
    std::size_t start = i++;
    while (i < fT.size() && IsNameChar(fT[i])) ++i;
    if (i < fT.size() && fNested < kMaxNestedMacros) {
      ++fNested;
      std::vector<std::u16string> scratch;
      if (fT[i] == u'(') {
        i = ReadList(i + 1, u',', scratch);
      } else if (fT[i] == u':') {
        i = ReadList(i + 1, u':', scratch);
      } else if (fT[i] == u'=' && !(i + 1 < fT.size() && IsCompareChar(fT[i + 1]))) {
        // Reached only when no second comparison character follows the "=", so after a nested name
        // "==" is left for ReadList to take as an operator.
        ++i;
        ReadValue(i);
      }
      --fNested;
    }
    return fT.substr(start, i - start);
  }

  static constexpr int kMaxNestedMacros = 64;
  int fNested = 0;

  const std::u16string &fT;
  bool fHtml;
};

// Upper-case CRC of a header name.
std::uint32_t HeaderHash(const std::u16string &Name) { return Crc32OfTextCI(Name); }

// Header kinds of the definitions: the standard headers that have a value of their own.
enum THeaderKind {
  // SetHeader casts the kind number of a configured definition straight to this type, so
  // renumbering would change the meaning of stored definitions. A number without a name here, such
  // as 13, falls into the default branch there and is handled like hkOther.
  hkFrom = 0, hkReplyTo = 1, hkSender = 2, hkOrganization = 3, hkTo = 4, hkCC = 5, hkBCC = 6, hkSubject = 7,
  hkXMailer = 8, hkDate = 9, hkReceived = 10, hkComments = 11, hkMessageID = 12, hkReferences = 14,
  hkReturnPath = 15, hkOther = -1
};

struct TBuiltInHeader {
  const char16_t *Name;
  THeaderKind Kind;
  bool AddressList;
};
// Names must be in upper case, as SetHeader compares them with the upper-case form of the header.
// AddressList decides whether an added value is joined with a comma or with a blank.
const TBuiltInHeader kBuiltInHeaders[] = {
    {u"FROM", hkFrom, true},          {u"REPLY-TO", hkReplyTo, true},     {u"SENDER", hkSender, true},
    {u"ORGANIZATION", hkOrganization, false}, {u"TO", hkTo, true},        {u"CC", hkCC, true},
    {u"BCC", hkBCC, true},            {u"SUBJECT", hkSubject, false},     {u"X-MAILER", hkXMailer, false},
    {u"DATE", hkDate, false},         {u"RECEIVED", hkReceived, false},   {u"COMMENTS", hkComments, false},
    {u"MESSAGE-ID", hkMessageID, false}, {u"REFERENCES", hkReferences, false},
    {u"RETURN-PATH", hkReturnPath, true},
};

}  // namespace

// ---- Macro names and tables

std::uint32_t MacroNameID(const std::u16string &Name) { return Crc32OfUnicode(UpperCaseW(Name), 0xFFFFFFFFu); }

// Only the id of the upper-case name is kept as the key, so adding a name again, in whatever case,
// replaces the earlier entry.
void TMacroTable::Add(const std::u16string &Name, TMacroEntry Entry) {
  fEntries[MacroNameID(Name)] = std::move(Entry);
}

const TMacroEntry *TMacroTable::Find(std::uint32_t MacroID) const {
  auto it = fEntries.find(MacroID);
  return it == fEntries.end() ? nullptr : &it->second;
}

// Filled on the first call and then shared. The reference is not const, so an entry added through
// it is seen by all processors that use the default table.
TMacroTable &BuiltInMacros() {
  static TMacroTable table = [] {
    TMacroTable t;
    FillBuiltInMacroTable(t);
    return t;
  }();
  return table;
}

// ---- Address book

namespace {
// Stands in when no address book is set: it finds nobody and leaves handles as they are, so
// gAddressBook is never null and callers need no test.
class TNoAddressBook : public ITemplateAddressBook {
public:
  ITemplateAddressEntry *FindAddress(const std::u16string &) override { return nullptr; }
  bool ExpandAddressHandles(TObject *, std::u16string &) override { return false; }
};
TNoAddressBook gNoAddressBook;
ITemplateAddressBook *gAddressBook = &gNoAddressBook;
}  // namespace

ITemplateAddressBook &TemplateAddressBook() { return *gAddressBook; }
// The book is not owned and must outlive its use. A processor takes the pointer in its
// constructor, so a change here reaches only processors built afterwards. Null brings back the
// empty book.
void SetTemplateAddressBook(ITemplateAddressBook *Book) { gAddressBook = Book ? Book : &gNoAddressBook; }

// ---- Parameters

int TMacroParams::Add(const std::u16string &S) {
  // The first character of an item is a tag: "?" marks text still to be expanded, a blank marks a
  // finished value. Set stores finished values, while Add and Insert store text that Get expands
  // on first use.
  fItems.push_back(u"?" + S);
  return Count() - 1;
}

void TMacroParams::Set(int Idx, const std::u16string &S) {
  if (Idx < 0 || Idx >= Count()) return;
  fItems[static_cast<std::size_t>(Idx)] = u" " + S;
}

void TMacroParams::Insert(int Idx, const std::u16string &S) {
  if (Idx < 0 || Idx > Count()) return;
  fItems.insert(fItems.begin() + Idx, u"?" + S);
}

std::u16string TMacroParams::Get(int Idx) {
  if (Idx < 0 || Idx >= Count()) return std::u16string();
  std::u16string &item = fItems[static_cast<std::size_t>(Idx)];
  // Expands once: the result is stored again under the blank tag, so a second call runs no macro
  // twice and gives the same text. A parameter that no handler asks for is not expanded at all.
  if (!item.empty() && item[0] == u'?') {
    std::u16string text = item.substr(1);
    if (Processor) {
      // In HTML mode the parameter loses its tags before it is parsed, and the nested Parse
      // decodes its entities, so handlers work on plain text. ProcessMacro escapes the outermost
      // value again.
      if (Processor->IsHtml()) text = TransformOutsideMarks(text, StripTags, true);
      text = Processor->Parse(text);
    }
    // The list may have been changed by the nested call only through this
    // entry's own processor, which keeps its own lists; the index still holds.
    fItems[static_cast<std::size_t>(Idx)] = u" " + text;
    return text;
  }
  return item.empty() ? item : item.substr(1);
}

// Answers the item as it stands, without expanding it: the source text before the first Get, the
// expanded value after it.
std::u16string TMacroParams::GetEncoded(int Idx) const {
  if (Idx < 0 || Idx >= Count()) return std::u16string();
  const std::u16string &item = fItems[static_cast<std::size_t>(Idx)];
  return item.empty() ? item : item.substr(1);
}

// ---- Text helpers

std::u16string JoinIntoOneLine(const std::u16string &Text) {
  // Only CR begins a line break here, and a lone LF is copied like other text; that is why
  // ParseBody normalizes the breaks first. A break with all white space after it becomes one
  // blank, so "a" CR LF CR LF "  b" gives "a b".
  std::u16string r;
  r.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == u'\r') {
      r += u' ';
      while (i + 1 < Text.size() && (Text[i + 1] == u'\t' || Text[i + 1] == u'\r' || Text[i + 1] == u'\n' ||
                                     Text[i + 1] == u' '))
        ++i;
    } else {
      r += Text[i];
    }
  }
  std::size_t b = r.find_first_not_of(u' ');
  if (b == std::u16string::npos) return std::u16string();
  std::size_t e = r.find_last_not_of(u' ');
  return r.substr(b, e - b + 1);
}

namespace {
std::u16string PieceToHtml(const std::u16string &Text) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string r;
  bool keptBlank = true;  // a blank that begins the piece becomes a no-break space
  for (char16_t c : Text) {
    if (c == u' ') {
      // Browsers fold runs of blanks, so plain and no-break blanks alternate: in "a  b" the first
      // blank stays plain and the second becomes U+00A0. A line break resets the alternation as
      // any other character does.
      r += keptBlank ? u'\u00A0' : u' ';
      keptBlank = !keptBlank;
      continue;
    }
    keptBlank = false;
    switch (c) {
    case u'\r': r += u"<br>"; break;
    case u'\n': break;
    case u'"': r += u"&quot;"; break;
    case u'&': r += u"&amp;"; break;
    case u'<': r += u"&lt;"; break;
    case u'>': r += u"&gt;"; break;
    default:
      if (c >= 0x7F) {
        r += u"&#x";
        // Writes four hex digits from the highest to the lowest, so U+00E9 becomes the reference
        // with 00E9.
        for (int s = 12; s >= 0; s -= 4) r += kHex[(c >> s) & 0xF];
        r += u';';
      } else {
        r += c;
      }
    }
  }
  return r;
}
}  // namespace

std::u16string TextToHtmlValue(const std::u16string &Text) { return TransformOutsideMarks(Text, PieceToHtml, false); }

// ---- Processor

const char16_t TTemplateProcessor::kNestingError[] = u" *** Error: templates nested too deeply ***";

TTemplateProcessor::TTemplateProcessor(TTemplateTrust ATrust, const TMacroTable *Table)
    : AddressBook(&TemplateAddressBook()), fTrust(ATrust), fMacros(Table ? Table : &BuiltInMacros()) {}

TTemplateProcessor::~TTemplateProcessor() = default;

std::unique_ptr<TMacroParams> TTemplateProcessor::NewParamList() { return std::make_unique<TMacroParams>(this); }

namespace {
// Whether the text holds "%!". The byte of "%" is found with memchr, far
// faster on a long text (a quoted original) than a search by characters.
bool HasMarkSpan(const std::u16string &S) {
  const char *bytes = reinterpret_cast<const char *>(S.data());
  const std::size_t n = S.size() * sizeof(char16_t);
  std::size_t at = 0;
  while (at < n) {
    const void *hit = std::memchr(bytes + at, '%', n - at);
    if (!hit) return false;
    const std::size_t off = static_cast<std::size_t>(static_cast<const char *>(hit) - bytes);
    // A byte hit need not be a percent sign: U+2500 also holds the byte 0x25. The halved offset
    // gives the character that owns the byte, whichever byte order is used, and the full character
    // is compared before the hit counts.
    const std::size_t i = off / sizeof(char16_t);
    if (S[i] == u'%' && i + 1 < S.size() && S[i + 1] == u'!') return true;
    at = off + 1;
  }
  return false;
}
}  // namespace

// Past the depth limit the error text is returned as the value instead of throwing, so a template
// that includes itself ends with a visible message. HTML mode is fixed at depth 0 from the
// template's own text and is shared by the nested calls.
std::u16string TTemplateProcessor::Parse(const std::u16string &S) {
  if (fMacroStep >= kMaxParseDepth) return kNestingError;
  if (fMacroStep == 0) fIsHtml = IsHtmlText(S);
  ++fMacroStep;
  // The regular expression values are saved around each level so that a nested parameter with its
  // own pattern does not disturb the macro that asked for it. An empty saved subject is not
  // written back, so a subject set during the parse then stays.
  std::u16string savedPattern = GetWStr(tvRegExpPattern);
  std::u16string savedSubject = GetWStr(tvRegExpSubject);
  std::u16string result;
  try {
    result = ParseBody(S);
  } catch (...) {
    // Restores the same state before passing the exception on. If the depth stayed raised, the
    // next Parse would count as nested and would neither choose its HTML mode nor remove marks nor
    // add the signature.
    SetWStr(tvRegExpPattern, savedPattern);
    if (!savedSubject.empty()) SetWStr(tvRegExpSubject, savedSubject);
    --fMacroStep;
    throw;
  }
  SetWStr(tvRegExpPattern, savedPattern);
  if (!savedSubject.empty()) SetWStr(tvRegExpSubject, savedSubject);
  --fMacroStep;
  if (fMacroStep == 0) {
    // Marks stay in nested results because the levels above still have to recognize the marked
    // spans; they go only when no further pass follows.
    if (HasMarkSpan(result)) ReplaceAllW(u"%!", u"", result);
    std::u16string signature = GetWStr(tvSignature);
    if (GetBool(tvAppendSignature) && !signature.empty()) {
      // The signature is brought to the form of the body, whichever form it was stored in. In HTML
      // the blank after "--" is written as a character reference, which keeps the usual separator
      // of two hyphens and a blank intact.
      if (fIsHtml) {
        if (!GetBool(tvSignatureIsHtml)) signature = SignatureToHtml(signature);
        result += u"<p>--&#32;</p>\r\n" + signature;
      } else {
        if (GetBool(tvSignatureIsHtml)) {
          std::u16string plain;
          HtmlToPlainW(UnicodeToCodePage(signature, CP_UTF8), nullptr, false, plain, false);
          signature = plain;
        }
        AppendSignature(result, signature);
      }
    }
  }
  return result;
}

std::u16string TTemplateProcessor::ParseBody(const std::u16string &S) {
  const std::u16string T = RemoveLineContinuations(S);
  std::unique_ptr<TMacroParams> params = NewParamList();
  // The loop below uses params without a test, so a null from NewParamList is replaced by a plain
  // list.
  if (!params) params = std::make_unique<TMacroParams>(this);
  TParamReader reader(T, fIsHtml);
  bool oneLine = false;
  std::u16string result;
  result.reserve(T.size());
  std::size_t i = 0, n = T.size();
  while (i < n) {
    std::size_t pct = T.find(u'%', i);
    const std::size_t plainLen = pct == std::u16string::npos ? std::u16string::npos : pct - i;
    // Nested text is decoded to plain characters because ProcessMacro escapes the outermost value
    // as a whole. Without this an "&amp;" inside a parameter would be escaped twice.
    if (fIsHtml && fMacroStep > 1) {
      std::u16string plain = T.substr(i, plainLen);
      DecodeHtmlEntitiesInPlace(plain, false);
      result += plain;
    } else {
      result.append(T, i, plainLen);
    }
    if (pct == std::u16string::npos) break;
    i = pct + 1;
    if (i >= n) break;  // a "%" at the very end is dropped
    char16_t c = T[i];
    if (c == u'!') {
      // A span between two marks is copied as it is, marks included, and no macro in it is
      // expanded. Without a closing mark only the "%" is lost and reading goes on at the "!".
      std::size_t close = T.find(u"%!", i + 1);
      if (close == std::u16string::npos) continue;  // read on from the "!"
      result.append(T, pct, close + 2 - pct);
      i = close + 2;
      continue;
    }
    if (c == u'%') {
      result += u'%';
      ++i;
      continue;
    }
    if (c == u'+' || c == u'-') {
      ++i;
      if (StartsAt(T, i, u"\r\n")) i += 2;
      continue;
    }
    // The name may be empty, as in "50% off"; it is then looked up like any other name and can end
    // at the fallback handler.
    std::size_t nameStart = i;
    while (i < n && IsNameChar(T[i])) ++i;
    std::u16string name = T.substr(nameStart, i - nameStart);
    std::uint32_t id = MacroNameID(name);
    if (StartsAt(T, i, u"%+\r\n") || StartsAt(T, i, u"%-\r\n")) i += 4;
    params->Clear();
    // An opening character at the very end of the text has nothing behind it and stays plain text.
    // The ":" form is limited to the three conditional macros, so in "%NAME: text" the colon is
    // kept.
    if (i + 1 < n) {
      std::vector<std::u16string> values;
      if (T[i] == u'(') {
        i = reader.ReadList(i + 1, u',', values);
      } else if (T[i] == u':' && (id == kIdIF || id == kIdIFN || id == kIdIFCASE)) {
        i = reader.ReadList(i + 1, u':', values);
      } else if (T[i] == u'=') {
        ++i;
        values.push_back(reader.ReadValue(i));
      }
      for (const auto &v : values) params->Add(v);
    }
    std::u16string value;
    // PLAINTEXT gives its parameter back unexpanded. The one-line macros join their parameter when
    // they have one; without it they set a flag that joins the whole result of this level after
    // the loop. None of them passes through ProcessMacro, so its HTML escaping does not apply.
    if (id == kIdPLAINTEXT) {
      value = params->GetEncoded(0);
    } else if (id == kIdSINGLELINE || id == kIdONELINE) {
      if (params->Count() > 0) {
        std::u16string crlf;
        std::u16string text = params->Get(0);
        if (NormalizeLineBreaks(text, crlf)) text = crlf;
        value = JoinIntoOneLine(text);
      } else {
        oneLine = true;
      }
    } else {
      value = ProcessMacro(name, id, *params);
    }
    if (result.empty())
      result = std::move(value);  // a large value (a quoted text) is not copied again
    else
      result += value;
  }
  if (oneLine) {
    std::u16string crlf;
    if (NormalizeLineBreaks(result, crlf)) result = crlf;
    result = JoinIntoOneLine(TrimTrailingLineBreaks(result));
  }
  return result;
}

std::u16string TTemplateProcessor::ProcessMacro(const std::u16string &AMacro, std::uint32_t MacroID,
                                                TMacroParams &Params) {
  std::u16string value;
  bool keepsMarkup = false;
  // Without a user table the iterator is only default-constructed, and the test of htable before
  // the comparison keeps it from being used. An entry of the user table hides a built-in macro
  // with the same id.
  auto user = htable ? htable->find(MacroID) : decltype(htable->end())();
  if (htable && user != htable->end()) {
    value = GetWStr(user->second);
  } else if (const TMacroEntry *e = fMacros->Find(MacroID)) {
    if (e->Handler) value = e->Handler(*this, AMacro, Params);
    keepsMarkup = e->KeepsMarkup;
  } else if (const TMacroEntry &f = fMacros->Fallback(); f.Handler) {
    value = f.Handler(*this, AMacro, Params);
    keepsMarkup = f.KeepsMarkup;
  }
  // Escapes only at the outermost level, so a value that passes through several nested macros is
  // escaped once. Entries that keep markup answer finished HTML and are left alone.
  if (fIsHtml && fMacroStep <= 1 && !keepsMarkup && !value.empty()) value = TextToHtmlValue(value);
  return value;
}

// ---- Quoting

std::u16string TTemplateProcessor::GetQuoteStart() {
  // The first letter of the style selects the rule, in either case. With "IF" the initials of the
  // first name are used, with "I" alone those of the whole name; "=" takes the rest literally, and
  // a style with no known letter is itself the prefix. An empty style leaves the stored prefix in
  // force; otherwise the result is stored as the new one.
  std::u16string style = GetWStr(tvQuoteStyle);
  if (style.empty()) return GetWStr(tvQuotePrefix);
  std::u16string name, addr, first, last;
  SplitAddressW(GetWStr(tvOrigFrom), name, addr);
  SplitFirstLastName(name, first, last);
  std::u16string prefix;
  char16_t c = style[0];
  char16_t c2 = style.size() > 1 ? style[1] : u'\0';
  if (c == u'=') {
    prefix = style.substr(1);
  } else if (c == u'F' || c == u'f') {
    prefix = first;
  } else if (c == u'L' || c == u'l') {
    prefix = last;
  } else if (c == u'I' || c == u'i') {
    if (c2 == u'F' || c2 == u'f')
      prefix = GetInitials(first);
    else if (c2 == u'L' || c2 == u'l')
      prefix = GetInitials(last);
    else
      prefix = GetInitials(name);
  } else if (UpperCaseW(style) == u"NONE") {
    prefix.clear();
  } else if (c == u'N' || c == u'n') {
    prefix = name;
  } else {
    prefix = style;
  }
  SetWStr(tvQuotePrefix, prefix);
  return prefix;
}

namespace {

// A 64-bit hash of a text's bytes, 32 at a step in four lanes that the
// processor works on side by side: a cached quote hashes the whole original.
std::uint64_t QuoteTextHash(std::u16string_view S) {
  constexpr std::uint64_t K1 = 0x9E3779B185EBCA87ull, K2 = 0xC2B2AE3D27D4EB4Full;
  const auto *p = reinterpret_cast<const unsigned char *>(S.data());
  std::size_t n = S.size() * sizeof(char16_t);
  auto round = [](std::uint64_t V, std::uint64_t W) { return std::rotl(V + W * K2, 31) * K1; };
  auto word = [](const unsigned char *At) {
    std::uint64_t w;
    std::memcpy(&w, At, sizeof w);
    return w;
  };
  // The length goes in first, so texts that differ only in zero padding of the last word start
  // from different states. A text of 40 characters is 80 bytes: two steps of 32 bytes, then two
  // single words. memcpy reads the words without needing alignment.
  std::uint64_t h = K2 ^ (n * K1);
  if (n >= 32) {
    std::uint64_t v0 = K1 + K2, v1 = K2, v2 = 0, v3 = 0 - K1;
    for (; n >= 32; p += 32, n -= 32) {
      v0 = round(v0, word(p));
      v1 = round(v1, word(p + 8));
      v2 = round(v2, word(p + 16));
      v3 = round(v3, word(p + 24));
    }
    for (const std::uint64_t v : {v0, v1, v2, v3}) h = (h ^ round(0, v)) * K1 + K2;
  }
  for (; n >= 8; p += 8, n -= 8) h = std::rotl(h ^ round(0, word(p)), 27) * K1 + K2;
  if (n > 0) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = std::rotl(h ^ (w * K1), 23) * K2;
  }
  // Folds high bits into low ones, as a multiplication alone carries changes only upwards.
  h ^= h >> 33;
  h *= K2;
  h ^= h >> 29;
  h *= K1;
  return h ^ (h >> 32);
}

}  // namespace

std::u16string TTemplateProcessor::QuoteText(const std::u16string &S) {
  // Runs even when the cache has the quote, because it also updates tvQuotePrefix and its result
  // is part of the key.
  std::u16string prefix = GetQuoteStart();
  bool emptyLines = GetBool(tvQuoteEmptyLines);
  bool keepSignature = GetBool(tvQuoteSignature);
  // One pass of a 64-bit hash over the text, which is most of a cached
  // quote's time. The key and the check mix the text's hash, its length, the
  // prefix and the options differently.
  const std::uint64_t textHash = QuoteTextHash(S);
  const std::uint64_t prefixHash = QuoteTextHash(prefix);
  const unsigned options = (emptyLines ? 2u : 0u) | (keepSignature ? 1u : 0u);
  const std::uint64_t mixed = (textHash ^ (prefixHash * 0x9E3779B97F4A7C15ull)) + options;
  const std::uint32_t key = static_cast<std::uint32_t>(mixed ^ (mixed >> 32));
  // The options take the values 0 to 3, and the factor 4 leaves two free bits for them: quoting
  // empty lines without the signature adds 2. A wrong quote could be returned only if both this
  // number and the key agreed.
  std::uint64_t check = (textHash * 31 + S.size()) * 31 + prefixHash;
  check = check * 4 + options;
  std::u16string cached;
  if (templates::QuoteCacheFind(key, check, cached)) return cached;
  std::u16string quoted = QuoteTextLines(S, prefix, emptyLines, keepSignature);
  templates::QuoteCacheAdd(key, check, quoted);
  return quoted;
}

namespace templates {
namespace {
// The records by key, and the keys in the order they came, oldest first.
std::mutex gQuoteLock;
struct TQuoteCacheRecord {
  std::uint64_t Check;  // a second hash of the same key, so that a CRC collision misses
  std::u16string ws;
};
std::unordered_map<std::uint32_t, TQuoteCacheRecord> gQuoteCache;
std::deque<std::uint32_t> gQuoteOrder;
// Counts characters, not bytes: the sum over all records of the text's length plus
// kRecordOverhead. A text of 84 characters counts as 100, so many short quotes reach the limit
// too.
std::size_t gQuoteChars = 0;
std::uint64_t gQuoteMisses = 0;
constexpr std::size_t kRecordOverhead = 16;
}  // namespace

bool QuoteCacheFind(std::uint32_t Key, std::uint64_t Check, std::u16string &Text) {
  std::lock_guard<std::mutex> lock(gQuoteLock);
  auto it = gQuoteCache.find(Key);
  // A record under the same key but with another check counts as a miss. The text is copied while
  // the lock is held, since another thread may remove the record right after.
  if (it != gQuoteCache.end() && it->second.Check == Check) {
    Text = it->second.ws;
    return true;
  }
  ++gQuoteMisses;
  return false;
}

void QuoteCacheAdd(std::uint32_t Key, std::uint64_t Check, const std::u16string &Text) {
  std::lock_guard<std::mutex> lock(gQuoteLock);
  // A text that could not fit even into an empty cache is not stored, so it does not push out all
  // the others.
  if (Text.size() + kRecordOverhead > kQuoteCacheMaxChars) return;
  auto [it, added] = gQuoteCache.try_emplace(Key, TQuoteCacheRecord{Check, Text});
  if (!added) {
    // Replacing a record changes the total by the difference of the texts only, as its overhead is
    // already counted: 100 characters replaced by 40 lower it by 60. The key keeps its old place
    // in the order.
    gQuoteChars -= it->second.ws.size();
    it->second = TQuoteCacheRecord{Check, Text};
    gQuoteChars += Text.size();
  } else {
    gQuoteOrder.push_back(Key);
    gQuoteChars += Text.size() + kRecordOverhead;
  }
  // Removes the records that came first, not those used least, since a hit does not move a key.
  // Each removal takes back exactly what the record had added.
  while (gQuoteChars > kQuoteCacheMaxChars && !gQuoteOrder.empty()) {
    auto old = gQuoteCache.find(gQuoteOrder.front());
    gQuoteOrder.pop_front();
    if (old == gQuoteCache.end()) continue;
    gQuoteChars -= old->second.ws.size() + kRecordOverhead;
    gQuoteCache.erase(old);
  }
}

std::size_t QuoteCacheChars() {
  std::lock_guard<std::mutex> lock(gQuoteLock);
  return gQuoteChars;
}

// Records, order and total must be cleared together, as the total is computed from the records.
// The number of misses is kept.
void QuoteCacheClear() {
  std::lock_guard<std::mutex> lock(gQuoteLock);
  gQuoteCache.clear();
  gQuoteOrder.clear();
  gQuoteChars = 0;
}

std::uint64_t QuoteCacheMisses() {
  std::lock_guard<std::mutex> lock(gQuoteLock);
  return gQuoteMisses;
}
}  // namespace templates

// ---- Hooks of editors and subclasses

bool TTemplateProcessor::CantModifyHeader(const std::u16string &) { return false; }
// SetHeader calls this after the new value is stored, and CantModifyHeader before anything is
// written; a refusal there leaves the header as it was.
void TTemplateProcessor::HeaderModified(const std::u16string &) {}
std::u16string TTemplateProcessor::GetMsgMemo() { return GetWStr(tvMemo); }

std::u16string TTemplateProcessor::GetAddrSplitPart(std::int32_t Idx, int PartNo, int SubPartNo) {
  std::u16string list = GetWStr(Idx);
  // SubPartNo counts from 0. For "one, two, three" and 1 the text up to the first comma is removed
  // and the rest is cut at the next comma, which leaves " two". If the list has too few entries
  // nothing is removed, and the first entry is answered.
  if (SubPartNo > 0) {
    std::size_t pos = 0;
    int found = 0;
    for (std::size_t k = 0; k < list.size() && found < SubPartNo; ++k)
      if (list[k] == u',') {
        ++found;
        pos = k + 1;
      }
    if (found == SubPartNo) list.erase(0, pos);
  }
  std::size_t comma = list.find(u',');
  if (comma != std::u16string::npos) list.resize(comma);
  std::u16string name, addr;
  SplitAddressW(list, name, addr);
  switch (PartNo) {
  case 0: return addr;
  case 1: return name;
  case 2:
  case 3: {
    std::u16string first, last;
    SplitFirstLastName(name, first, last);
    return PartNo == 2 ? first : last;
  }
  default: return std::u16string();
  }
}

std::u16string TTemplateProcessor::GetBodyTextLF() {
  // Filled on first use, with CR removed so that each line break is a single character. A later
  // change of tvOrigText is not seen while the copy is filled; an empty copy is simply built
  // again.
  if (BodyTextLF.empty()) {
    BodyTextLF = GetWStr(tvOrigText);
    std::erase(BodyTextLF, u'\r');
  }
  return BodyTextLF;
}

// ---- Headers, subject, variables

std::int32_t TTemplateProcessor::FindHeader(const std::u16string &AHeader, bool Old) {
  // Headers of this table are answered with the slot of their value, where Subject means the form
  // without a reply prefix. Others are answered with the slot of their name, and the caller adds
  // tvHeaderValue - tvHeaderName to reach the value. -1 means the header is absent.
  struct TKnown {
    const char16_t *Name;
    std::int32_t New, Orig;
  };
  static const TKnown kKnown[] = {
      {u"Subject", tvSubjectNoPrefix, tvOrigSubject}, {u"Subj", tvSubjectNoPrefix, tvOrigSubject},
      {u"Reply-To", tvReplyTo, tvOrigReplyTo},        {u"ReplyTo", tvReplyTo, tvOrigReplyTo},
      {u"BCC", tvBCC, tvOrigBCC},                     {u"Comment", tvComments, tvOrigComments},
      {u"References", tvReferences, tvOrigReferences}, {u"From", tvFrom, tvOrigFrom},
      {u"To", tvTo, tvOrigTo},                        {u"CC", tvCC, tvOrigCC},
      {u"Organization", tvOrganization, tvOrigOrganization},
  };
  std::uint32_t h = HeaderHash(AHeader);
  for (const auto &k : kKnown)
    if (HeaderHash(k.Name) == h) return Old ? k.Orig : k.New;
  std::int32_t base = Old ? tvOrigHeaderName : tvHeaderName;
  std::int32_t count = GetInt(Old ? tvOrigHeaderCount : tvHeaderCount);
  if (count > 100000) count = 100000;
  std::u16string upper = UpperCaseW(AHeader);
  for (std::int32_t k = 0; k < count; ++k)
    if (UpperCaseW(GetWStr(base + k)) == upper) return base + k;
  return -1;
}

bool TTemplateProcessor::SetHeader(const std::u16string &AHeader, const std::u16string &Value, bool DoAdd) {
  std::u16string upper = UpperCaseW(AHeader);
  THeaderKind kind = hkOther;
  bool addressList = false;
  // The configured definition decides; the standard headers keep their
  // kinds when the configuration lacks them.
  TConfigDB *db = GetConfigDB();
  if (TRFCHeader *def = db ? db->FindRFCHeader(UnicodeToCodePage(upper, CP_UTF8)) : nullptr) {
    kind = static_cast<THeaderKind>(def->GetInt(TRFCHeader::rhKind));
    addressList = def->GetBool(TRFCHeader::rhDecode);
  } else {
    for (const auto &h : kBuiltInHeaders)
      if (upper == h.Name) {
        kind = h.Kind;
        addressList = h.AddressList;
      }
  }
  // A slot that stays -1 means a header kept in the name and value runs. The kinds that return
  // false here cannot be set by a template.
  std::int32_t slot = -1;
  switch (kind) {
  case hkFrom: slot = tvFrom; break;
  case hkReplyTo: slot = tvReplyTo; break;
  case hkOrganization: slot = tvOrganization; break;
  case hkTo: slot = tvTo; break;
  case hkCC: slot = tvCC; break;
  case hkBCC: slot = tvBCC; break;
  case hkSubject: slot = tvSubject; break;
  case hkComments: slot = tvComments; break;
  case hkReferences: slot = tvReferences; break;
  case hkReturnPath: slot = tvReturnPath; break;
  case hkSender: case hkXMailer: case hkDate: case hkReceived: case hkMessageID: return false;
  default: break;
  }
  if (slot < 0) {
    std::int32_t found = FindHeader(AHeader, false);
    if (found < 0) {
      // A new header goes behind the last one, with its count raised after name and value are in
      // place. DoAdd makes no difference here, as there is no earlier value to add to.
      std::int32_t count = GetInt(tvHeaderCount);
      if (CantModifyHeader(AHeader)) return false;
      SetWStr(tvHeaderName + count, AHeader);
      SetWStr(tvHeaderValue + count, Value);
      SetInt(tvHeaderCount, count + 1);
      HeaderModified(AHeader);
      return true;
    }
    slot = found + (tvHeaderValue - tvHeaderName);
  }
  if (CantModifyHeader(AHeader)) return false;
  std::u16string current = GetWStr(slot);
  std::u16string v = Value;
  if (DoAdd && !current.empty()) {
    if (addressList) {
      // The separators around both texts make only whole entries match: adding "bob" to "ann, bob"
      // changes nothing, while "bo" is appended. The comparison is by exact text, case included.
      if ((u", " + current + u", ").find(u", " + Value + u", ") != std::u16string::npos)
        v = current;
      else
        v = current + u", " + Value;
    } else {
      v = current + u" " + Value;
    }
  }
  // Goes through SetSubject so that the subject without its prefix is updated together with the
  // full one.
  if (slot == tvSubject)
    SetSubject(v, false);
  else
    SetWStr(slot, v);
  HeaderModified(AHeader);
  return true;
}

// Each line break, whether CR LF, CR or LF, becomes one blank, so a subject cannot start a new
// header line. For a message being written both forms are stored: "Re: Hello" and "Hello".
void TTemplateProcessor::SetSubject(const std::u16string &ASubj, bool IsOld) {
  std::u16string s;
  s.reserve(ASubj.size());
  for (std::size_t k = 0; k < ASubj.size(); ++k) {
    if (ASubj[k] == u'\r') {
      s += u' ';
      if (k + 1 < ASubj.size() && ASubj[k + 1] == u'\n') ++k;
    } else if (ASubj[k] == u'\n') {
      s += u' ';
    } else {
      s += ASubj[k];
    }
  }
  if (IsOld) {
    SetWStr(tvOrigSubject, s);
  } else {
    SetWStr(tvSubject, s);
    SetWStr(tvSubjectNoPrefix, StripReplyPrefix(s));
  }
}

// Answers a position in the run of variables, not a slot; the caller adds it to the base of the
// run. Names match whatever their case. A variable created here gets only its name, and without
// AutoCreate an unknown one gives -1.
std::int32_t TTemplateProcessor::GetVarIndex(const std::u16string &AName, bool AutoCreate) {
  std::int32_t count = GetInt(tvVarCount);
  std::u16string upper = UpperCaseW(AName);
  for (std::int32_t k = 0; k < count; ++k)
    if (UpperCaseW(GetWStr(tvVarName + k)) == upper) return k;
  if (!AutoCreate) return -1;
  SetWStr(tvVarName + count, AName);
  SetInt(tvVarCount, count + 1);
  return count;
}

// Changes Addrs in place through the book taken at construction. With the empty book it answers
// false and leaves the text alone.
bool TTemplateProcessor::ExpandAddrHandles(std::u16string &Addrs) {
  return AddressBook->ExpandAddressHandles(nullptr, Addrs);
}
