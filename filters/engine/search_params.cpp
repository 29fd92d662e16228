/*
 * Turns two kinds of typed query into a test on a message source, the set of message parts that
 * test needs, and IMAP SEARCH criteria. The constructors do the parsing: the web-like query
 * becomes alternatives of terms, the one-line parameter a place, a way and a text or expression.
 * With case ignored, plain search text is upper-cased there, so it has to meet upper-cased message
 * text, while an expression is compiled caseless. Both criteria builders end in
 * ImapCriteriaPieces, which leaves the caller with one string or a list of pieces.
 */
#include "filters/engine/search_params.h"

#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "filters/engine/msg_source.h"
#include "foundation/ansi_strings.h"
#include "foundation/files_paths.h"
#include "foundation/regexp.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

bool IsTermBreak(char16_t C) { return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n' || C == u'\f' || C == u'+'; }

// A backslash before every character that is special in a pattern.
std::u16string EscapePattern(const std::u16string &S) {
  // Some of these, such as "-" and "#", are special in certain places only. A backslash before a
  // character that is neither letter nor digit means that character anywhere, so the extra ones
  // change nothing.
  static const std::u16string special = u"\\^$.|?*+()[]{}-/#";
  std::u16string r;
  for (char16_t c : S) {
    if (special.find(c) != std::u16string::npos) r += u'\\';
    r += c;
  }
  return r;
}

std::unique_ptr<TPcre> CompilePattern(const std::u16string &Pattern, bool IgnoreCase) {
  auto re = std::make_unique<TPcre>();
  // With poUTF8 the subject must be UTF-8 too, which is why callers convert before matching.
  // poMultiline lets ^ and $ hold at each line of the subject. An invalid pattern is not noticed
  // here but when PatternMatches calls Study.
  TPattOptions o{poUTF8, poMultiline};
  if (IgnoreCase) o.Include(poCaseless);
  re->SetPattOptions(o);
  re->SetPattern(Utf16ToUtf8(Pattern));
  return re;
}

// A pattern holds on a text; a pattern that does not compile never holds.
bool PatternMatches(TPcre &RE, const std::string &Subject) {
  if (!RE.Study()) return false;
  return RE.Match(Subject) > 0;
}

}  // namespace

std::string ImapCriteriaPieces(std::string Criteria, std::vector<std::string> &LongLiterals) {
  LongLiterals.clear();
  if (Criteria.find('\r') == std::string::npos) return Criteria;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = Criteria.find("\r\n", start);
    // Pieces are stored without their CRLF, and the last one before the loop ends, so one CRLF
    // gives two pieces.
    LongLiterals.push_back(Criteria.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return {};
}

// ---- One alternative

TAdvWebLikeSet::TAdvWebLikeSet() = default;
TAdvWebLikeSet::~TAdvWebLikeSet() = default;
TAdvWebLikeSet::TAdvWebLikeSet(TAdvWebLikeSet &&) noexcept = default;
TAdvWebLikeSet &TAdvWebLikeSet::operator=(TAdvWebLikeSet &&) noexcept = default;

bool TAdvWebLikeSet::Test(const std::u16string &AText) {
  std::string utf8;
  bool haveUtf8 = false;
  // The first failing term settles the answer. The UTF-8 copy is made when a pattern is first met
  // and shared by later ones; plain terms need none.
  for (TTerm &t : Terms) {
    bool found;
    if (t.RE) {
      if (!haveUtf8) {
        utf8 = Utf16ToUtf8(AText);
        haveUtf8 = true;
      }
      found = PatternMatches(*t.RE, utf8);
    } else {
      found = AText.find(t.Text) != std::u16string::npos;
    }
    if (found == t.Excluded) return false;
  }
  return true;
}

bool TAdvWebLikeSet::HasRegExp() const {
  for (const TTerm &t : Terms)
    if (t.RE) return true;
  return false;
}

std::string TAdvWebLikeSet::IMAPText(bool &MultiArg, const std::vector<std::string> &Keys) const {
  MultiArg = false;
  std::string r;
  bool first = true;
  for (const TTerm &t : Terms) {
    // Patterns have no IMAP form and are left out, so the criteria can accept more than the set
    // does: "a*b c" asks for c alone.
    if (t.RE || Keys.empty()) continue;
    const std::string q = ImapSearchString(t.Text);
    std::string prefix = t.Excluded ? " NOT " : " ";
    if (first) prefix.erase(0, 1);
    else MultiArg = true;
    first = false;
    r += prefix;
    if (Keys.size() == 1) {
      r += Keys[0] + q;
    } else {
      r += '(';
      // OR takes exactly two arguments, so the keys are nested to the right: FROM and SUBJECT with
      // x give (OR FROM "x" SUBJECT "x"). The parentheses make it one argument, as a NOT before it
      // needs.
      for (std::size_t i = 0; i + 1 < Keys.size(); ++i) r += "OR " + Keys[i] + q + ' ';
      r += Keys.back() + q + ')';
    }
  }
  return r;
}

// ---- The web-like query

TAdvWebLikeParams::TAdvWebLikeParams(const std::u16string &AText, bool AIgnoreCase, bool AIsRegExp, bool AWholeWords)
    : IgnoreCase(AIgnoreCase), IsRegExp(AIsRegExp), WholeWords(AWholeWords) {
  std::size_t pos = 0;
  // The first colon ends the scope wherever it stands, and what precedes it is not searched for:
  // "2:ann" looks for ann in the sender, "x:lunch" for lunch everywhere.
  const std::size_t colon = AText.find(u':');
  if (colon != std::u16string::npos) {
    const std::u16string head = AText.substr(0, colon);
    // Eight hexadecimal digits are the most that fit the 32 bits of v; any other head gives the
    // full scope.
    bool ok = !head.empty() && head.size() <= 8;
    std::uint32_t v = 0;
    for (char16_t c : head) {
      int d = -1;
      if (c >= u'0' && c <= u'9') d = c - u'0';
      else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
      if (d < 0) ok = false;
      else v = v * 16 + static_cast<std::uint32_t>(d);
    }
    Scope = ok ? v : 0xFFFF;
    pos = colon + 1;
  }
  if (IsRegExp) {
    std::u16string p = AText.substr(pos);
    if (WholeWords) p = u"\\b" + p + u"\\b";
    TAdvWebLikeSet set;
    // CompilePattern is called directly because p already has its word boundaries, and Compile
    // would add them again. A "|" in the expression is left to the pattern, so there is one set.
    set.Terms.push_back({p, false, CompilePattern(p, IgnoreCase)});
    Sets.push_back(std::move(set));
    return;
  }
  Parse(AText, pos);
}

TAdvWebLikeParams::~TAdvWebLikeParams() = default;

std::unique_ptr<TPcre> TAdvWebLikeParams::Compile(const std::u16string &Pattern) const {
  return CompilePattern(WholeWords ? u"\\b" + Pattern + u"\\b" : Pattern, IgnoreCase);
}

// The next term opens a new alternative, so separators in a row leave no empty set behind. That
// matters because a set without terms would pass every text.
void TAdvWebLikeParams::CloseSet() {
  if (fSetOpen && Sets.back().Terms.empty()) Sets.pop_back();
  fSetOpen = false;
}

void TAdvWebLikeParams::AddTerm(std::u16string Term, bool Excluded, bool IsPattern, bool IsPhrase) {
  if (!IsPhrase && !IsPattern && Term == u"OR") {
    CloseSet();
    return;
  }
  if (Term.empty()) return;
  // Word boundaries need a pattern, so a plain term is escaped and becomes one; Compile adds the
  // boundaries. The term is then no longer part of the IMAP criteria.
  if (WholeWords && !IsPattern) {
    Term = EscapePattern(Term);
    IsPattern = true;
  }
  if (!fSetOpen) {
    Sets.emplace_back();
    fSetOpen = true;
  }
  TAdvWebLikeSet::TTerm t;
  t.Excluded = Excluded;
  if (IsPattern) {
    t.RE = Compile(Term);
    t.Text = std::move(Term);
  } else {
    // Must agree with Test, which upper-cases the message text under the same flag. A pattern
    // stays as typed, since upper case could turn an escape such as \b into its opposite \B.
    t.Text = IgnoreCase ? UpperCaseW(Term) : std::move(Term);
  }
  Sets.back().Terms.push_back(std::move(t));
}

void TAdvWebLikeParams::Parse(const std::u16string &AText, std::size_t Pos) {
  const std::size_t n = AText.size();
  while (Pos < n) {
    while (Pos < n && IsTermBreak(AText[Pos])) ++Pos;
    if (Pos >= n) break;
    if (AText[Pos] == u'|') {
      CloseSet();
      ++Pos;
      continue;
    }
    bool excluded = false, phrase = false;
    // A hyphen excludes at the start of a term; the one in "invoice-free" is part of the word.
    // Followed by a blank it yields an empty term, which AddTerm drops.
    if (AText[Pos] == u'-') {
      excluded = true;
      ++Pos;
    }
    if (Pos < n && AText[Pos] == u'"') {
      phrase = true;
      ++Pos;
    }
    std::u16string term;
    bool pattern = false;
    while (Pos < n) {
      const char16_t c = AText[Pos];
      if (c == u'"') {
        if (phrase) ++Pos;  // a word's quote starts the next term, a phrase
        break;
      }
      // A "|" ends a word as well: "a|b" are two alternatives.
      if (!phrase && (IsTermBreak(c) || c == u'|')) break;
      ++Pos;
      if (c == u'*') {
        // A leading star would add nothing, as terms are looked for anywhere in the text. Later
        // stars turn the whole term into a pattern, in quotes too: "hol*day" gives "hol.*day".
        if (term.empty()) continue;
        term += u".*";
        pattern = true;
      } else if (c == u'\\' && Pos < n) {
        // The character after a backslash loses its meaning for the query, so an escaped quote or
        // blank stays in the term. Once a star has made the term a pattern, the backslash is kept
        // for the pattern to see.
        if (pattern) term += u'\\';
        term += AText[Pos++];
      } else {
        term += c;
      }
    }
    AddTerm(std::move(term), excluded, pattern, phrase);
  }
  CloseSet();
}

bool TAdvWebLikeParams::Test(TMsgSource &M) {
  static const TMsgSrcFieldID fields[] = {sfiBody, sfiSender, sfiRecipient, sfiSubject,
                                          sfiHeader, sfiMemo, sfiAttachmentNames, sfiTags};
  if (Sets.empty()) return false;
  std::u16string text;
  bool first = true;
  for (int bit = 0; bit < 8; ++bit) {
    if (!(Scope & (1u << bit))) continue;
    // The line break keeps a word from forming across two fields. Since the fields become one
    // text, wanted terms may lie in different fields, and an excluded one must be missing from all
    // of them.
    if (!first) text += u"\r\n";
    text += M.GetTextW(fields[bit]);
    first = false;
  }
  if (IgnoreCase) text = UpperCaseW(text);
  for (TAdvWebLikeSet &s : Sets)
    if (s.Test(text)) return true;
  return false;
}

TFilterMessageParts TAdvWebLikeParams::MsgPartsRequired() const {
  TFilterMessageParts r;
  if (Sets.empty()) return r;
  auto has = [this](int bit) { return (Scope & (1u << bit)) != 0; };
  // No field belongs to bit 8. It is set in the default scope 0xFFFF and stands here for a search
  // of everything.
  if (has(8)) {
    r = {fmpNoImap, fmpBody};
  } else {
    if (has(7)) r = r | TFilterMessageParts{fmpNoImap, fmpRfcHeader};
    if (has(0)) r.Include(fmpBody);
    else if (has(4)) r = r | TFilterMessageParts{fmpNoImap, fmpRfcHeader};
    // IMAP SEARCH compares without regard to case, so it cannot answer a case-sensitive query, and
    // ImapSearchText has no key for the memo or the attachment names.
    if (!IgnoreCase || has(5) || has(6)) r.Include(fmpNoImap);
  }
  for (const TAdvWebLikeSet &s : Sets)
    if (s.HasRegExp()) r.Include(fmpNoImap);
  return r;
}

std::string TAdvWebLikeParams::ImapSearchText(bool &MultiArg, std::vector<std::string> &LongLiterals) const {
  std::vector<std::string> keys;
  if (Scope & 1u) keys.push_back("BODY ");
  if (Scope & 2u) keys.push_back("FROM ");
  if (Scope & 4u) keys.insert(keys.end(), {"TO ", "CC ", "BCC "});
  if (Scope & 8u) keys.push_back("SUBJECT ");
  if (keys.empty()) keys.push_back("TEXT ");
  std::vector<std::pair<std::string, bool>> parts;
  for (const TAdvWebLikeSet &s : Sets) {
    bool multi = false;
    std::string c = s.IMAPText(multi, keys);
    if (!c.empty()) parts.emplace_back(std::move(c), multi);
  }
  MultiArg = false;
  std::string r;
  if (parts.size() == 1) {
    r = parts[0].first;
    MultiArg = parts[0].second;
  } else if (parts.size() > 1) {
    MultiArg = true;
    // Each side of OR must be one argument, so an alternative of several terms gets parentheses:
    // "8:a|b c" gives OR SUBJECT "a" (SUBJECT "b" SUBJECT "c").
    auto wrap = [](const std::pair<std::string, bool> &p) { return p.second ? "(" + p.first + ")" : p.first; };
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) r += "OR " + wrap(parts[i]) + ' ';
    r += wrap(parts.back());
  }
  return ImapCriteriaPieces(std::move(r), LongLiterals);
}

// ---- A search parameter

TAdvSearchParam::TAdvSearchParam(const std::u16string &AText, bool AIgnoreCase, bool AWholeWords)
    : IgnoreCase(AIgnoreCase), WholeWords(AWholeWords) {
  const std::size_t colon = AText.find(u':');
  Text = colon == std::u16string::npos ? AText : AText.substr(colon + 1);
  // A colon at place 1 gives Where, at place 2 also How. Elsewhere it sets neither, yet the text
  // before it is still cut off. The character need not be a digit: a Where outside 0 to 7 makes
  // Test go through several fields.
  if (colon == 1 || colon == 2) Where = AText[0] - u'0';
  if (colon == 2) How = AText[1] - u'0';
  bool isRE = How == 2 || How == 3;
  // Whole words need an expression, so "contains" (0) becomes "matches" (2) and "does not contain"
  // (1) becomes "does not match" (3).
  if (!isRE && WholeWords && !Text.empty()) {
    Text = u"\\b" + EscapePattern(Text) + u"\\b";
    How = How == 0 ? 2 : 3;
    isRE = true;
  }
  if (isRE) RE = CompilePattern(Text, IgnoreCase);
  else if (IgnoreCase) Text = UpperCaseW(Text);
}

TAdvSearchParam::~TAdvSearchParam() = default;

namespace {

// Where Needle first occurs in Hay, npos when nowhere. A body search looks
// into the text of every message: where the processor has SSE2, eight
// places at a time are compared with the needle's first two characters.
std::size_t FindText(std::u16string_view Hay, std::u16string_view Needle) {
  if (Needle.empty()) return 0;
  // Must come before last is worked out, as the unsigned difference would wrap round.
  if (Needle.size() > Hay.size()) return std::u16string_view::npos;
  const char16_t first = Needle[0];
  const std::size_t rest = (Needle.size() - 1) * sizeof(char16_t), last = Hay.size() - Needle.size();
  auto restMatches = [&](std::size_t At) { return std::memcmp(Hay.data() + At + 1, Needle.data() + 1, rest) == 0; };
  std::size_t i = 0;
#if defined(__SSE2__)
  // The second character of the last place read lies inside Hay: last + 1
  // places of a needle of two or more characters end before its end.
  const __m128i f = _mm_set1_epi16(static_cast<short>(first));
  const __m128i g = _mm_set1_epi16(static_cast<short>(Needle.size() > 1 ? Needle[1] : 0));
  // A block is read while all its eight starts are at most last. With 20 characters and a needle
  // of 9, last is 11: the block at 0 is read, and places 8 to 11 are left to the loop below.
  for (; Needle.size() > 1 && i + 8 <= last + 1; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Hay.data() + i));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Hay.data() + i + 1));
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi16(v, f), _mm_cmpeq_epi16(w, g));
    // The byte mask has two bits per character, so half the index of the lowest set bit is the
    // place, and two bits are cleared each round. Rising order returns the first occurrence.
    for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(both)); m != 0; m &= m - 1, m &= m - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(m)) / 2;
      if (restMatches(at)) return at;
    }
  }
#endif
  for (; i <= last; ++i)
    if (Hay[i] == first && restMatches(i)) return i;
  return std::u16string_view::npos;
}

// The upper case of each character of the basic plane as UpperCaseW gives
// it, or kNotOneToOne where it is not one character that stands on its own:
// a longer mapping (German sharp s), a surrogate, a combining mark, or a
// letter (Greek) whose upper case may depend on its neighbours.
constexpr std::uint32_t kNotOneToOne = 0x10000;

const std::vector<std::uint32_t> &UpperCaseTable() {
  // Built at the first call and then shared. The entries have 32 bits so that kNotOneToOne, one
  // above the largest char16_t, can equal no character.
  static const std::vector<std::uint32_t> table = [] {
    std::vector<std::uint32_t> t(0x10000, kNotOneToOne);
    for (std::uint32_t c = 0; c < 0x10000; ++c) {
      if ((c >= 0xD800 && c <= 0xDFFF) || (c >= 0x0300 && c <= 0x03FF) || (c >= 0x1F00 && c <= 0x1FFF) ||
          (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
          (c >= 0xFE20 && c <= 0xFE2F))
        continue;
      const char16_t one = static_cast<char16_t>(c);
      const std::u16string up = UpperCaseW(std::u16string_view(&one, 1));
      if (up.size() == 1) t[c] = up[0];
    }
    return t;
  }();
  return table;
}

// Whether Hay upper-cased holds Needle (already upper-cased), without
// upper-casing Hay: each character is mapped as it is compared. Answers -1
// when Hay holds a character the table cannot map; the caller then maps the
// whole text.
int FindUpperCased(std::u16string_view Hay, std::u16string_view Needle) {
  if (Needle.empty()) return 1;
  const std::uint32_t *up = UpperCaseTable().data();
  const std::uint32_t first = Needle[0];
  const std::size_t n = Hay.size(), m = Needle.size();
  // Whether the needle stands at I (its first character already matched).
  auto restMatches = [&](std::size_t I) {
    if (m > n - I) return false;
    // A character marked kNotOneToOne equals no needle character and so counts as a mismatch here.
    // The scan still reaches it later and answers -1 there, unless a match comes first.
    std::size_t j = 1;
    while (j < m && up[Hay[I + j]] == Needle[j]) ++j;
    return j == m;
  };
  auto scalar = [&](std::size_t I) {
    const std::uint32_t u = up[Hay[I]];
    if (u == kNotOneToOne) return -1;
    return u == first && restMatches(I) ? 1 : 0;
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  // Most text is ASCII, whose characters all map one to one: eight
  // characters at a time are tested for a byte above 127 and compared with
  // the needle's first character in either case; only a block holding a
  // non-ASCII character or a possible start is looked at one by one.
  if (first < 0x80 && up[first] == first) {
    const char16_t lower = first >= u'A' && first <= u'Z' ? static_cast<char16_t>(first + 32) : static_cast<char16_t>(first);
    const __m128i f = _mm_set1_epi16(static_cast<short>(first)), l = _mm_set1_epi16(static_cast<short>(lower));
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80)), zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Hay.data() + i));
      const unsigned ascii =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)));
      const unsigned hits =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, f), _mm_cmpeq_epi16(v, l))));
      if (ascii == 0xFFFF) {
        // 0x5555 keeps one of the two mask bits of each character, so clearing one bit moves on by
        // one character.
        for (unsigned b = hits & 0x5555u; b != 0; b &= b - 1)
          if (restMatches(i + static_cast<std::size_t>(__builtin_ctz(b)) / 2)) return 1;
        continue;
      }
      // Of an ASCII character only a possible start can matter; every other
      // character is looked at one by one, in order.
      for (unsigned b = (hits | ~ascii) & 0x5555u; b != 0; b &= b - 1)
        if (const int r = scalar(i + static_cast<std::size_t>(__builtin_ctz(b)) / 2); r != 0) return r;
    }
  }
#endif
  for (; i < n; ++i)
    if (const int r = scalar(i); r != 0) return r;
  return 0;
}

}  // namespace

bool TAdvSearchParam::TestField(TMsgSource &M, int AWhere) {
  static const TMsgSrcFieldID fields[] = {sfiBody, sfiSender, sfiRecipient, sfiSubject,
                                          sfiHeader, sfiMemo, sfiAttachmentNames, sfiTags};
  // For attachments these two ways have their own meaning: 2 looks for a file name that fits the
  // mask in Text, 3 holds when the file list is blank, whatever Text is. RE plays no part.
  if (AWhere == 6 && (How == 2 || How == 3)) {
    const std::u16string files = M.GetFileListW();
    if (How == 3) return TrimW(files).empty();
    if (auto *content = dynamic_cast<TContentMsgSource *>(&M)) return content->HasFileW(Text);
    TStringList names;
    names.SetText(files);
    const std::u16string mask = UpperCaseW(Text);
    for (int i = 0; i < names.Count(); ++i)
      if (MatchesMaskExW(UpperCaseW(names.Strings(i)), mask, MASK_CASE_SENSITIVE | MASK_ANYWHERE)) return true;
    return false;
  }
  const std::u16string &text = M.TextOf(fields[AWhere]);
  const bool upperCased = M.TextUpperCased(fields[AWhere]);
  if ((How == 0 || How == 1) && IgnoreCase && !upperCased) {
    int found = FindUpperCased(text, Text);
    // A character such as sharp s was reached before a match. The full mapping makes it SS, so
    // "strasse" is still found in a text spelled with it.
    if (found < 0) found = FindText(UpperCaseW(text), Text) != std::u16string::npos ? 1 : 0;
    return (found == 1) == (How == 0);
  }
  std::u16string upper;
  if (IgnoreCase && !upperCased) upper = UpperCaseW(text);
  const std::u16string &f = IgnoreCase && !upperCased ? upper : text;
  switch (How) {
    case 0: return FindText(f, Text) != std::u16string::npos;
    case 1: return FindText(f, Text) == std::u16string::npos;
    case 2: return RE && PatternMatches(*RE, Utf16ToUtf8(f));
    case 3: return RE && !PatternMatches(*RE, Utf16ToUtf8(f));
    default: return false;
  }
}

bool TAdvSearchParam::Test(TMsgSource &M) {
  if (Where >= 0 && Where <= 7) return TestField(M, Where);
  // One field that satisfies How is enough, for the negated ways too: "91:pictures" holds as soon
  // as some field lacks the word.
  static const TMsgSrcFieldID order[] = {sfiSender, sfiRecipient, sfiSubject, sfiHeader,
                                         sfiMemo,   sfiComment,   sfiBody,    sfiMessage};
  for (TMsgSrcFieldID id : order) {
    std::u16string f = M.GetTextW(id);
    if (IgnoreCase && !M.TextUpperCased(id)) f = UpperCaseW(f);
    bool r = false;
    switch (How) {
      case 0: r = f.find(Text) != std::u16string::npos; break;
      case 1: r = f.find(Text) == std::u16string::npos; break;
      case 2: r = RE && PatternMatches(*RE, Utf16ToUtf8(f)); break;
      case 3: r = RE && !PatternMatches(*RE, Utf16ToUtf8(f)); break;
      default: return false;
    }
    if (r) return true;
  }
  return false;
}

TFilterMessageParts TAdvSearchParam::MsgPartsRequired() const {
  TFilterMessageParts r;
  if (How == 2 || How == 3) r.Include(fmpNoImap);
  switch (Where) {
    case 1: case 2: case 3: return r;
    case 4: r.Include(fmpRfcHeader); return r;
    case 5: return {fmpNoImap};
    case 6: r.Include(fmpStructure); return r;
    case 7: return {fmpNoImap, fmpRfcHeader};
    default: r.Include(fmpBody); return r;
  }
}

std::string TAdvSearchParam::IMAPText(bool &MultiArg, std::vector<std::string> &LongLiterals) const {
  MultiArg = false;
  LongLiterals.clear();
  if (Text.empty()) return {};
  const std::string q = ImapSearchString(Text);
  std::string r;
  switch (Where) {
    case 0: r = "TEXT " + q; break;
    case 1: r = "FROM " + q; break;
    case 2:
      r = "OR TO " + q + " OR CC " + q + " BCC " + q;
      MultiArg = true;
      break;
    case 3: r = "SUBJECT " + q; break;
    case 4: case 5: case 6: return {};
    default:
      r = "OR BODY " + q + " TEXT " + q;
      MultiArg = true;
      break;
  }
  // MultiArg decides on the parentheses, which make NOT cover the OR as a whole.
  if (How == 1 || How == 3) r = MultiArg ? "NOT (" + r + ")" : "NOT " + r;
  return ImapCriteriaPieces(std::move(r), LongLiterals);
}
