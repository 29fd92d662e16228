/*
 * Compares a stored pattern with one or more texts of a message and, where a server can decide the
 * same question, writes it as IMAP SEARCH criteria. Test asks the kind how many texts there are,
 * fetches them one by one and hands each, with an upper-case copy, to EvaluateTarget, which
 * branches on the search type. The compiled expression and the word list are built when a
 * comparison needs them, so the setters must drop both. GetText and SetText store a condition as
 * text, and TextFilterClass maps a class number to the descriptor that creates the kind.
 */
#include "filters/engine/text_conditions.h"

#include <algorithm>

#include "filters/engine/imap_criteria.h"
#include "filters/engine/msg_source_ops.h"
#include "foundation/ansi_strings.h"
#include "foundation/regexp.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "platform/utf.h"

namespace {

const std::uint32_t kPresenceID = FieldNameHash(u"presence");
const std::uint32_t kTextID = FieldNameHash(u"text");
const std::uint32_t kFieldID = FieldNameHash(u"field");

constexpr TMsgFilterContexts kFLSIMP{mfcFilters, mfcList, mfcSearch, mfcIMAP, mfcMover, mfcSelective};
constexpr TMsgFilterContexts kFLSIMX{mfcFilters, mfcList, mfcSearch, mfcIMAP, mfcMover, mfcIndex};
constexpr TMsgFilterContexts kFLSIM{mfcFilters, mfcList, mfcSearch, mfcIMAP, mfcMover};
constexpr TMsgFilterContexts kFSIMP{mfcFilters, mfcSearch, mfcIMAP, mfcMover, mfcSelective};
constexpr const char16_t *kTextControls = u"presence:sc,text:e";
constexpr const char16_t *kTextFields = u"presence:text";

template <class T> std::unique_ptr<TBasicMsgFilter> Make() { return std::make_unique<T>(); }

// Test reads this to choose between "every target must pass" and "one target is enough", so a
// negated type that is not listed here would be judged by its first passing target.
bool IsNegativeSearch(TMsgTextFilterSearch S) {
  switch (S) {
    case tfsNotContain: case tfsNotMatch: case tfsNotIs: case tfsNotStart: case tfsNotEnd: case tfsContainNone:
    case tfsOneNot:
      return true;
    default:
      return false;
  }
}

// Relies on the order of the enumeration: tfsContainAny to tfsOneNot are neighbours, values 10 to
// 13.
bool IsWordList(TMsgTextFilterSearch S) { return S >= tfsContainAny && S <= tfsOneNot; }
bool IsRegExpList(TMsgTextFilterSearch S) { return S == tfsAnyRE || S == tfsAllRE; }

// Substring search as the comparisons use it: an empty word never occurs.
bool Occurs(const std::u16string &Word, const std::u16string &U) {
  return !Word.empty() && U.find(Word) != std::u16string::npos;
}

// CR LF becomes LF before matching, because a CR left at the end of a line would keep $ from
// matching there. With it gone, ^h.l+o$ finds Hello as the middle one of three lines.
std::string Utf8Subject(const std::u16string &T) {
  std::u16string s = T;
  ReplaceAllW(u"\r\n", u"\n", s);
  return Utf16ToUtf8(s);
}

std::vector<std::u16string> Lines(const std::u16string &Text) {
  TStringList l;
  l.SetText(Text);
  std::vector<std::u16string> r;
  // Blank lines and a trailing line break add no word, so a, an empty line and b give two words.
  for (int i = 0; i < l.Count(); ++i)
    if (!l.Strings(i).empty()) r.push_back(l.Strings(i));
  return r;
}

TPattOptions RegExpOptions() { return TPattOptions{poCaseless, poMultiline, poUTF8}; }

void LogRegExpFailure(const std::exception &E) { WriteExLog(u"AdvFilters", u"RegExp checking", &E); }

}  // namespace

// ---- The common text condition

TMsgTextFilter::TMsgTextFilter() = default;
// Defined here because the header only declares TPcre, and unique_ptr needs the complete type to
// delete it.
TMsgTextFilter::~TMsgTextFilter() = default;

// RE depends on the pattern; MatchList depends on the pattern and on the search type, which
// decides whether its words are in upper case. Left in place after a change, they would go on
// testing the old condition.
void TMsgTextFilter::DropCompiled() {
  RE.reset();
  MatchList.reset();
}

void TMsgTextFilter::SetSearchType(TMsgTextFilterSearch Value) {
  fSearchType = Value;
  DropCompiled();
}

void TMsgTextFilter::SetMatchTextW(const std::u16string &Value) {
  fMatchTextW = Value;
  fMatchUpperW = UpperCaseW(Value);
  DropCompiled();
}

std::u16string TMsgTextFilter::GetFieldText(std::uint32_t AFieldID) {
  if (AFieldID == kPresenceID) return Utf8ToUtf16(std::to_string(fSearchType));
  if (AFieldID == kTextID) return fMatchTextW;
  return {};
}

bool TMsgTextFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  RE.reset();
  if (AFieldID == kPresenceID) {
    // Text that is not a number becomes -1 and is refused like any value outside 0 to 15, before
    // the cast to the enumeration. SetText is lenient instead and falls back to tfsContain.
    const std::int64_t n = FieldNumber(V, -1);
    if (n < 0 || n >= kTextFilterSearchCount) return false;
    SetSearchType(static_cast<TMsgTextFilterSearch>(n));
  } else if (AFieldID == kTextID) {
    SetMatchTextW(V);
  }
  return true;
}

// The pattern's own grave accents are escaped, so the first one in the result ends the search
// type. A slash is escaped as well, being the escape sign: b/c is stored as b/2Fc.
std::u16string TMsgTextFilter::GetText() {
  return Utf8ToUtf16(std::to_string(fSearchType)) + u'`' + EscapeFieldHex(fMatchTextW);
}

void TMsgTextFilter::SetText(const std::u16string &AText) {
  std::size_t pos = 0;
  // Each read moves pos on, so the type has to be read before the pattern.
  const std::int64_t n = FieldNumber(ReadTextField(pos, AText), 0);
  SetSearchType(n >= 0 && n < kTextFilterSearchCount ? static_cast<TMsgTextFilterSearch>(n) : tfsContain);
  SetMatchTextW(UnescapeFieldHex(ReadTextField(pos, AText)));
}

TFilterMessageParts TMsgTextFilter::MsgPartsRequired() {
  TFilterMessageParts r = KindParts();
  // Types 2 to 9 and the two expression lists need a local test, because the string keys of an
  // IMAP SEARCH look for substrings only.
  if ((fSearchType >= tfsMatch && fSearchType <= tfsNotEnd) || IsRegExpList(fSearchType)) r.Include(fmpNoImap);
  return r;
}

bool TMsgTextFilter::RunMatch(TMsgSource &AMsg, TPcre &R, const std::string &Subject) {
  // As in PCRE, a positive value is a match, -1 is an ordinary miss and anything lower is an
  // engine error.
  const int n = R.Match(Subject);
  if (n < -1) {
    // The engine gave up (a limit of steps, depth or memory): no match.
    if (!fLimitLogged) {
      // The flag belongs to the condition and is not cleared, so a condition that runs into the
      // limit on every message still writes one line.
      fLimitLogged = true;
      std::u16string name;
      if (auto *base = dynamic_cast<TBaseMsgSource *>(&AMsg)) name = base->CurFilterName;
      WriteExLog(u"AdvFilters", u"RegExp limit reached (error " + Utf8ToUtf16(std::to_string(n)) + u") in filter \"" +
                                    name + u"\"");
    }
    return false;
  }
  return n > 0;
}

void TMsgTextFilter::StoreGroups(TMsgSource &AMsg, const TPcre &R) {
  for (int i = 0; i < R.MatchCount(); ++i) AMsg.SetResult(i, Utf8ToUtf16(R.GetMatch(i)));
}

bool TMsgTextFilter::MatchRegExp(TMsgSource &AMsg, const std::u16string &T) {
  if (!RE) {
    RE = std::make_unique<TPcre>();
    RE->SetPattOptions(RegExpOptions());
    RE->SetPattern(Utf16ToUtf8(fMatchTextW));
  }
  if (fSearchType == tfsNotMatch) {
    // A failure must give false directly: negated as a miss, a bad expression would make
    // tfsNotMatch hold. A match stopped by the engine's limits is different, since RunMatch
    // reports it as a miss and tfsNotMatch then holds.
    try {
      return !RunMatch(AMsg, *RE, Utf8Subject(T));
    } catch (const std::exception &e) {
      LogRegExpFailure(e);
      return false;
    }
  }
  try {
    if (!RunMatch(AMsg, *RE, Utf8Subject(T))) return false;
  } catch (const ERegExp &) {
    throw;
  } catch (const std::exception &e) {
    LogRegExpFailure(e);
    return false;
  }
  StoreGroups(AMsg, *RE);
  return true;
}

bool TMsgTextFilter::MatchRegExpList(TMsgSource &AMsg, const std::u16string &T) {
  // IsValid may have left the expression of a single line in RE; the list works with its own
  // objects.
  RE.reset();
  const std::string subject = Utf8Subject(T);
  std::vector<std::string> words;
  for (int i = 0; i < MatchList->Count(); ++i) words.push_back(Utf16ToUtf8(MatchList->Strings(i)));
  bool r = false;
  std::unique_ptr<TPcre> last;
  try {
    auto compile = [](const std::string &Pattern) {
      auto p = std::make_unique<TPcre>();
      p->SetPattOptions(RegExpOptions());
      p->SetPattern(Pattern);
      if (!p->Study()) throw ERegExp(Utf8ToUtf16(p->ErrMsg()));
      return p;
    };
    if (fSearchType == tfsAnyRE) {
      if (words.empty()) return false;
      std::string joined;
      // One alternation serves the whole list: ^a+$ and b\d become ^a+$|b\d. Group numbers run on
      // across the words, so a word's groups follow those of the words sorted before it.
      for (const auto &w : words) joined += (joined.empty() ? "" : "|") + w;
      last = compile(joined);
      r = RunMatch(AMsg, *last, subject);
    } else {
      // An empty list fails. Otherwise each word must match, and only the groups of the final word
      // in sorted order become results.
      r = !words.empty();
      for (const auto &w : words) {
        auto p = compile(w);
        if (!RunMatch(AMsg, *p, subject)) {
          r = false;
          break;
        }
        last = std::move(p);
      }
    }
  } catch (const std::exception &e) {
    // A word whose match failed was not found: the list does not hold.
    LogRegExpFailure(e);
    return false;
  }
  if (r && last) StoreGroups(AMsg, *last);
  return r;
}

void TMsgTextFilter::PrepareList(TMsgSource &AMsg) {
  if (MatchList) return;
  MatchList = std::make_unique<TStringList>();
  MatchList->SetSorted(true);
  MatchList->SetDuplicates(dupIgnore);
  // Word lists are compared with upper-case text and so hold upper-case words. Expressions stay as
  // typed, since upper case would turn \d into \D.
  const bool upper = IsWordList(fSearchType);
  for (const auto &w : Lines(upper ? fMatchUpperW : fMatchTextW)) MatchList->Add(w);
  // With no context, or one that is not a TStrings, the cast gives null and the lines of the
  // pattern stand alone.
  if (auto *ctx = dynamic_cast<TStrings *>(AMsg.fContext)) {
    for (int i = 0; i < ctx->Count(); ++i) {
      const std::u16string s = ctx->Strings(i);
      if (!s.empty()) MatchList->Add(upper ? UpperCaseW(s) : s);
    }
  }
}

bool TMsgTextFilter::EvaluateTarget(TMsgSource &AMsg, const std::u16string &T, const std::u16string &U) {
  const std::u16string &P = fMatchUpperW;
  switch (fSearchType) {
    case tfsContain: return P.empty() || U.find(P) != std::u16string::npos;
    case tfsNotContain: return !P.empty() && U.find(P) == std::u16string::npos;
    case tfsMatch: case tfsNotMatch: return MatchRegExp(AMsg, T);
    case tfsIs: return U == P;
    // Not the plain opposite of tfsIs: for ABC against ABC, CR LF, DEF both are false, because the
    // pattern followed by a line break occurs in the text.
    case tfsNotIs: return !(U == P || U.find(P + u"\r\n") != std::u16string::npos);
    // compare cuts the range at the end of U, so a text shorter than the pattern is simply unequal
    // and nothing is thrown.
    case tfsStart: return U.compare(0, P.size(), P) == 0;
    case tfsNotStart: return U.compare(0, P.size(), P) != 0;
    case tfsEnd: case tfsNotEnd: {
      // Only the text is trimmed, so a pattern ending in a blank cannot match. For END in THE END
      // the comparison starts at 7 - 3 = 4. The length check comes first because the unsigned
      // subtraction would wrap for a pattern longer than the text.
      const std::u16string t = TrimW(U);
      const bool longer = P.size() > t.size();
      const bool ends = !longer && t.compare(t.size() - P.size(), P.size(), P) == 0;
      return fSearchType == tfsEnd ? ends : (longer || !ends);
    }
    case tfsContainAny: case tfsContainAll: case tfsContainNone: case tfsOneNot: {
      PrepareList(AMsg);
      // Each type leaves the loop at the first word that settles it. When the words run out,
      // tfsContainAny has found none and tfsOneNot has found them all, so both fail;
      // tfsContainNone holds, even for an empty list.
      for (int i = 0; i < MatchList->Count(); ++i) {
        const bool occurs = Occurs(MatchList->Strings(i), U);
        if (fSearchType == tfsContainAny && occurs) return true;
        if (fSearchType == tfsContainAll && !occurs) return false;
        if (fSearchType == tfsContainNone && occurs) return false;
        if (fSearchType == tfsOneNot && !occurs) return true;
      }
      if (fSearchType == tfsContainAll) return MatchList->Count() > 0;
      return fSearchType == tfsContainNone;
    }
    case tfsAnyRE: case tfsAllRE: {
      // The list is rebuilt for each target, so the context strings are read anew each time.
      MatchList.reset();
      PrepareList(AMsg);
      const bool r = MatchRegExpList(AMsg, T);
      MatchList.reset();
      RE.reset();
      return r;
    }
  }
  return false;
}

bool TMsgTextFilter::Test(TMsgSource &AMsg) {
  const bool negative = IsNegativeSearch(fSearchType);
  // The start value is the answer when there is no target at all: a header field that does not
  // occur satisfies the negative types and fails the others.
  bool result = negative;
  const int count = GetCount(AMsg);
  for (int n = 0; n < count; ++n) {
    const std::u16string T = GetTargetTextW(AMsg, n);
    const bool r = EvaluateTarget(AMsg, T, UpperCaseW(T));
    result = r;
    if (negative ? !r : r) break;
  }
  // A successful expression has already stored its groups, which this would overwrite; the other
  // types report the pattern itself as result 0.
  if (result && fSearchType != tfsMatch && fSearchType != tfsNotMatch && !IsRegExpList(fSearchType))
    AMsg.SetResult(0, fMatchTextW);
  return result;
}

bool TMsgTextFilter::IsValid(std::u16string &ErrorMsg) {
  std::vector<std::u16string> patterns;
  if (fSearchType == tfsMatch || fSearchType == tfsNotMatch)
    patterns.push_back(fMatchTextW);
  else if (IsRegExpList(fSearchType))
    patterns = Lines(fMatchTextW);
  bool ok = true;
  // There is no stop at the first bad expression, and ErrorMsg is appended to rather than
  // replaced, so a group can collect the messages of all its items, separated by CR.
  for (const auto &p : patterns) {
    RE = std::make_unique<TPcre>();
    RE->SetPattOptions(RegExpOptions());
    RE->SetPattern(Utf16ToUtf8(p));
    if (RE->Study()) continue;
    ok = false;
    if (!ErrorMsg.empty()) ErrorMsg += u'\r';
    ErrorMsg += Utf8ToUtf16(RE->ErrMsg());
  }
  return ok;
}

std::string TMsgTextFilter::GetIMAPText(bool &MultiArg, std::vector<std::string> &LongLiterals) {
  // Cleared first so that the early returns leave no pieces from a former call.
  LongLiterals.clear();
  if (MsgPartsRequired().Has(fmpNoImap)) return {};
  std::vector<std::string> locations;
  {
    const std::string l = IMAPLocationPrefix();
    std::size_t start = 0;
    while (start <= l.size()) {
      std::size_t cr = l.find('\r', start);
      if (cr == std::string::npos) cr = l.size();
      const std::string piece = TrimA(l.substr(start, cr - start));
      if (!piece.empty()) locations.push_back(piece);
      start = cr + 1;
    }
  }
  if (locations.empty()) return {};
  TImapCriteria c;
  if (IsWordList(fSearchType) && fMatchTextW.find(u'\r') != std::u16string::npos) {
    int keys = 0;
    for (const auto &w : Lines(fMatchTextW)) {
      c.AppendKey(ImapStringKey(locations, w, false));
      // OR is a prefix key with two operands, so each word after the first puts one more in front:
      // a, b and c give OR OR a b c.
      if (++keys > 1 && (fSearchType == tfsContainAny || fSearchType == tfsContainNone)) c.Prepend("OR ");
    }
    if (keys > 1 && (fSearchType == tfsContainAny || fSearchType == tfsContainNone)) c.Multi = false;
    if (keys > 0 && (fSearchType == tfsContainNone || fSearchType == tfsOneNot)) {
      // NOT applies to the one key after it, hence the parentheses. For tfsOneNot the words stand
      // side by side, which IMAP reads as AND, so NOT (a b) holds when at least one is missing.
      if (keys > 1) {
        c.Prepend("NOT (");
        c.Append(")");
        c.Multi = false;
      } else {
        c.Prepend("NOT ");
      }
    }
  } else {
    const bool negated = fSearchType == tfsNotContain || fSearchType == tfsContainNone || fSearchType == tfsOneNot;
    c.AppendKey(ImapStringKey(locations, fMatchTextW, negated));
  }
  // The flag is only ever raised here, so a value set by the caller beforehand survives.
  if (c.Multi) MultiArg = true;
  LongLiterals = std::move(c.Pieces);
  return c.Text;
}

// ---- Address kinds

int TMsgAddressFilter::GetCount(TMsgSource &AMsg) {
  const std::u16string t = AMsg.GetTextW(MsgSrcFieldID());
  // A text with a comma is taken as a list and compared only as a whole. Without one, a split that
  // returns the text itself as both name and address means a bare address, and two more targets
  // would just repeat the first.
  if (t.find(u',') != std::u16string::npos) return 1;
  std::u16string name, addr;
  SplitAddressW(t, name, addr);
  return t == name && t == addr ? 1 : 3;
}

std::u16string TMsgAddressFilter::GetTargetTextW(TMsgSource &AMsg, int N) {
  const std::u16string t = AMsg.GetTextW(MsgSrcFieldID());
  if (N == 0) return t;
  if (N > 2 || N < 0) throw Exception(u"TMsgAddressFilter.GetTargetTextW out of bounds");
  std::u16string name, addr;
  SplitAddressW(t, name, addr);
  return N == 1 ? addr : name;
}

std::u16string TMsgSourceTextFilter::GetTargetTextW(TMsgSource &AMsg, int) { return AMsg.GetTextW(TextID()); }

// ---- One header field

void TMsgHeaderFieldFilter::SetHeader(const std::u16string &Value) {
  fHeader = Value;
  fHeaderUpper = UpperCaseW(Value);
}

std::u16string TMsgHeaderFieldFilter::GetFieldText(std::uint32_t AFieldID) {
  if (AFieldID == kFieldID) return fHeader;
  return TMsgTextFilter::GetFieldText(AFieldID);
}

bool TMsgHeaderFieldFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  if (AFieldID == kFieldID) {
    SetHeader(V);
    return true;
  }
  return TMsgTextFilter::SetFieldText(AFieldID, V);
}

std::u16string TMsgHeaderFieldFilter::GetText() {
  return EscapeFieldBackslash(fHeader) + u'`' + TMsgTextFilter::GetText();
}

void TMsgHeaderFieldFilter::SetText(const std::u16string &AText) {
  std::size_t pos = 0;
  SetHeader(ReadTextField(pos, AText));
  // The clamp keeps substr from throwing out_of_range should pos lie past the end of the text.
  TMsgTextFilter::SetText(AText.substr(std::min(pos, AText.size())));
}

int TMsgHeaderFieldFilter::GetCount(TMsgSource &AMsg) { return AMsg.GetFieldCount(fHeaderUpper); }

std::u16string TMsgHeaderFieldFilter::GetTargetTextW(TMsgSource &AMsg, int N) {
  return AMsg.GetFieldW(fHeaderUpper, N);
}

// GetIMAPText splits this prefix at CR. A name containing one does not get that far, because
// KindParts marks it fmpNoImap.
std::string TMsgHeaderFieldFilter::IMAPLocationPrefix() { return "HEADER " + QuoteBackslashA(Utf16ToUtf8(fHeader)); }

TFilterMessageParts TMsgHeaderFieldFilter::KindParts() {
  TFilterMessageParts r{fmpRfcHeader};
  // A name that no header can have is not sent to a server.
  const bool usable = !fHeader.empty() && std::all_of(fHeader.begin(), fHeader.end(), [](char16_t c) {
    // Characters 33 to 126 without the colon: X-Mailer passes, while a name with a space (32) is
    // refused.
    return c > 32 && c < 127 && c != u':';
  });
  if (!usable) r.Include(fmpNoImap);
  return r;
}

// ---- Class descriptors

const TMsgFilterClass &TMsgSenderFilter::StaticClass() {
  // The local static is built at the first call and keeps its address, so TextFilterClass can hand
  // out pointers to it. The first value is the class number and has to agree with the case label
  // there, as in the descriptors below.
  static const TMsgFilterClass C{0, "TMsgSenderFilter", 2114, nullptr, kTextControls, kTextFields, kFLSIMP,
                                 &Make<TMsgSenderFilter>};
  return C;
}
const TMsgFilterClass &TMsgRecipientFilter::StaticClass() {
  static const TMsgFilterClass C{1, "TMsgRecipientFilter", 2115, nullptr, kTextControls, kTextFields, kFLSIMP,
                                 &Make<TMsgRecipientFilter>};
  return C;
}
const TMsgFilterClass &TMsgSubjectFilter::StaticClass() {
  static const TMsgFilterClass C{2, "TMsgSubjectFilter", 2116, nullptr, kTextControls, kTextFields, kFLSIMP,
                                 &Make<TMsgSubjectFilter>};
  return C;
}
const TMsgFilterClass &TMsgCommentFilter::StaticClass() {
  static const TMsgFilterClass C{3, "TMsgCommentFilter", 2117, nullptr, kTextControls, kTextFields, kFLSIMX,
                                 &Make<TMsgCommentFilter>};
  return C;
}
const TMsgFilterClass &TMsgBodyFilter::StaticClass() {
  static const TMsgFilterClass C{4, "TMsgBodyFilter", 2118, nullptr, kTextControls, kTextFields, kFLSIMX,
                                 &Make<TMsgBodyFilter>};
  return C;
}
const TMsgFilterClass &TMsgHeaderFilter::StaticClass() {
  static const TMsgFilterClass C{5, "TMsgHeaderFilter", 2120, nullptr, kTextControls, kTextFields, kFLSIMP,
                                 &Make<TMsgHeaderFilter>};
  return C;
}
const TMsgFilterClass &TMsgEntireMessageFilter::StaticClass() {
  static const TMsgFilterClass C{6, "TMsgEntireMessageFilter", 2119, nullptr, kTextControls, kTextFields, kFLSIM,
                                 &Make<TMsgEntireMessageFilter>};
  return C;
}
const TMsgFilterClass &TMsgHeaderFieldFilter::StaticClass() {
  static const TMsgFilterClass C{7, "TMsgHeaderFieldFilter", 2122, nullptr, u"field:hfl,presence:sc,text:e",
                                 u"field:presence:text", kFSIMP, &Make<TMsgHeaderFieldFilter>};
  return C;
}
const TMsgFilterClass &TMsgMemoFilter::StaticClass() {
  static const TMsgFilterClass C{8, "TMsgMemoFilter", 2121, nullptr, kTextControls, kTextFields, kFLSIMX,
                                 &Make<TMsgMemoFilter>};
  return C;
}

// A number outside 0 to 8 gives nullptr, which the caller has to expect.
const TMsgFilterClass *TextFilterClass(std::uint32_t ID) {
  switch (ID) {
    case 0: return &TMsgSenderFilter::StaticClass();
    case 1: return &TMsgRecipientFilter::StaticClass();
    case 2: return &TMsgSubjectFilter::StaticClass();
    case 3: return &TMsgCommentFilter::StaticClass();
    case 4: return &TMsgBodyFilter::StaticClass();
    case 5: return &TMsgHeaderFilter::StaticClass();
    case 6: return &TMsgEntireMessageFilter::StaticClass();
    case 7: return &TMsgHeaderFieldFilter::StaticClass();
    case 8: return &TMsgMemoFilter::StaticClass();
    default: return nullptr;
  }
}
