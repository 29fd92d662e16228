/*
 * Builds, stores, tests and translates condition trees. Parsing a stored group reads it line by
 * line, looks up the kind by the number in the line's head, lets the descriptor create the item
 * and hands it the rest of the line. Test and GetIMAPText of a group both split the items into
 * terms at the OR operators, so a change to the grouping in one has to be made in the other. The
 * text helpers at the end come in matching pairs of escaping and reading, and the criteria pieces
 * keep IMAP literals apart from the command text around them.
 */
#include "filters/engine/filter_conditions.h"

#include "filters/engine/imap_criteria.h"

#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

std::unique_ptr<TBasicMsgFilter> MakeBasic() { return std::make_unique<TBasicMsgFilter>(); }
std::unique_ptr<TBasicMsgFilter> MakeGroup() { return std::make_unique<TMsgComplexFilter>(); }

bool IsNegated(TFilterLogicOperation L) { return L == floANDNOT || L == floORNOT; }
// AND binds tighter than OR: the items A, AND B, OR C mean (A and B) or C.
bool StartsTerm(TFilterLogicOperation L) { return L == floOR1 || L == floORNOT; }

std::u16string Decimal(std::int64_t N) { return Utf8ToUtf16(std::to_string(N)); }

// A stored operator; a number that names none reads as AND.
TFilterLogicOperation LogicOf(std::int64_t N) {
  return N >= floAND && N <= floORNOT ? static_cast<TFilterLogicOperation>(N) : floAND;
}

}  // namespace

// ---- Class descriptors and the table of kinds

std::u16string TMsgFilterClass::EditorNameW() const {
  if (EditorMsg == 0) return InterfaceServices().GetNamedUIString(EditorUIName ? EditorUIName : u"");
  return GetLngString(EditorMsg);
}

// An empty list still passes through the loop once, but a name without usable characters hashes to
// 0xFFFFFFFF and is skipped, so the result is empty.
TDwordXList TMsgFilterClass::GetFieldOrder() const {
  TDwordXList ids;
  std::u16string_view s = FieldOrderStr ? FieldOrderStr : u"";
  while (true) {
    const std::size_t colon = s.find(u':');
    const std::uint32_t h = FieldNameHash(s.substr(0, colon));
    if (h != 0xFFFFFFFFu) ids.push_back(h);
    if (colon == std::u16string_view::npos) break;
    s.remove_prefix(colon + 1);
  }
  return ids;
}

std::uint32_t FieldNameHash(std::u16string_view Name) {
  std::string bytes;
  for (char16_t c : Name) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    // Other characters are dropped, not replaced, so "Msg-Size" and "msgsize" have the same hash.
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || c == u'_') bytes.push_back(static_cast<char>(c));
  }
  return Crc32Update(bytes.data(), bytes.size(), 0xFFFFFFFFu);
}

const TMsgFilterClass &TBasicMsgFilter::StaticClass() {
  static const TMsgFilterClass C{21, "TBasicMsgFilter", 2112, nullptr, u"", u"", kAllFilterContexts, &MakeBasic};
  return C;
}

// Shares identifier 21 with the basic condition. The table lists only the basic one, so a lookup
// of 21 creates a single condition; groups are recognised in stored text by their "{" instead.
const TMsgFilterClass &TMsgComplexFilter::StaticClass() {
  static const TMsgFilterClass C{21, "TMsgComplexFilter", 2112, nullptr, u"", u"", kAllFilterContexts, &MakeGroup};
  return C;
}

// The kinds are listed by the files that define them.
const TMsgFilterClass *TextFilterClass(std::uint32_t ID);
const TMsgFilterClass *OtherFilterClass(std::uint32_t ID);
const TMsgFilterClass *FurtherFilterClass(std::uint32_t ID);

// Built once, on first use. Identifier 21 is answered here; for the others the three lookup
// functions are asked in turn and the first that knows the kind wins. Callers have to skip the
// nullptr separators.
const std::vector<const TMsgFilterClass *> &FilterClassTable() {
  static const std::vector<const TMsgFilterClass *> table = [] {
    // The editor's order by identifier; 0xFFFF separates groups. Kinds that
    // this build does not know stay out.
    static const std::uint32_t order[] = {0,  1,  2,  3,  4,  5,  6,  7,      8,  0xFFFF, 9,  10, 13, 14, 15, 16,
                                          31, 0xFFFF, 11, 28, 12, 0xFFFF, 17, 18, 20, 19, 30, 24, 29, 27, 21};
    std::vector<const TMsgFilterClass *> t;
    for (std::uint32_t id : order) {
      if (id == 0xFFFF) {
        t.push_back(nullptr);
        continue;
      }
      const TMsgFilterClass *c = id == 21 ? &TBasicMsgFilter::StaticClass() : TextFilterClass(id);
      if (!c) c = OtherFilterClass(id);
      if (!c) c = FurtherFilterClass(id);
      if (c) t.push_back(c);
    }
    return t;
  }();
  return table;
}

const TMsgFilterClass *GetFilterClass(std::uint32_t ID) {
  for (const TMsgFilterClass *c : FilterClassTable())
    if (c && c->ID == ID) return c;
  return nullptr;
}

// ---- Named texts of the control sets

std::u16string ConditionUIString(const std::u16string &Name) {
  std::u16string s = InterfaceServices().GetNamedUIString(Name);
  if (!s.empty()) return s;
  static const std::pair<const char16_t *, const char16_t *> defaults[] = {
      {u"FltMsgFileFmtLabel", u"matching mask"},
      {u"FltMsgFileFmtPresence", u"is attached|is not attached"},
      {u"FltMsgSizeFmtSign", u"is greater than|is less than|approximately is"},
      {u"FltMsgSizeFmtSize", u"4096000"},
      {u"FltMsgSizeFmtLabel", u"K bytes"},
      {u"FltMsgContainsDoesNotContain", u"contains|does not contain"},
      {u"FltMsgContainDoNotContain", u"contain|do not contain"},
      {u"FltMsgAgeFmtSign", u"is greater than|is less than|approximately is"},
      {u"FltMsgAgeFmtAge", u"36500"},
      {u"FltMsgAgeFmtLabel", u"days"},
      {u"FltMsgRCEC", u"reception|creation|evaluation (current)"},
      {u"FltDateOfFmtIBIAI", u"is before|is after|is"},
      {u"FltTimeOfFmtIsFrom", u"is from"},
      {u"FltTimeOfFmtTo", u"to"},
      {u"FltMsgPtyNHL", u"Normal|High|Low"},
      {u"FltMsgIsIsNot", u"is|is not"},
      {u"FltMsgFlagsList", u"read|flagged|with attachments|signed|replied|parked|forwarded"},
      {u"FltMsgSS", u"active|inactive"},
      {u"FltMsgIsOneOfNotOneOf", u"is one of|is not one of"},
      {u"FltMsgIsETIsNotET", u"is equal to|is not equal to"},
      {u"FltMsgORDOCD", u"of receive date is|of create date is"},
      {u"FltMsgTagsMatch", u"match any of|match all of"},
  };
  for (const auto &[name, text] : defaults)
    if (Name == name) return text;
  return {};
}

// For "Normal|High|Low" and Index 1 the loop moves start past the first bar to 7, the next bar is
// at 11, and the 4 characters "High" are returned. For the last item no bar follows, and substr
// cuts the huge count at the end of the text.
std::u16string ConditionUIItem(const std::u16string &Name, int Index) {
  const std::u16string s = ConditionUIString(Name);
  std::size_t start = 0;
  for (int i = 0; i < Index; ++i) {
    start = s.find(u'|', start);
    if (start == std::u16string::npos || Index < 0) return {};
    ++start;
  }
  if (Index < 0) return {};
  return s.substr(start, s.find(u'|', start) - start);
}

// ---- The base condition

std::u16string TBasicMsgFilter::BasicText() const {
  return Decimal(Logic) + u'`' + Decimal(ID()) + u'`';
}

std::u16string TBasicMsgFilter::GetFieldText(std::uint32_t) { return {}; }
bool TBasicMsgFilter::SetFieldText(std::uint32_t, const std::u16string &) { return true; }

std::u16string TBasicMsgFilter::GetText() {
  std::u16string r;
  for (std::uint32_t id : Class().GetFieldOrder()) {
    if (!r.empty()) r += u'`';
    r += EscapeFieldHex(GetFieldText(id));
  }
  return r;
}

// Splitting comes before unescaping: a grave accent inside a value is stored as "/60", so it
// cannot be taken for a separator. When the text runs out, the remaining fields are set from empty
// strings.
void TBasicMsgFilter::SetText(const std::u16string &AText) {
  std::size_t pos = 0;
  for (std::uint32_t id : Class().GetFieldOrder()) SetFieldText(id, UnescapeFieldHex(ReadTextField(pos, AText)));
}

bool TBasicMsgFilter::Test(TMsgSource &) { return true; }

std::string TBasicMsgFilter::GetIMAPText(bool &, std::vector<std::string> &LongLiterals) {
  LongLiterals.clear();
  return {};
}

bool TBasicMsgFilter::IsValid(std::u16string &) { return true; }

// ---- Groups

std::u16string TMsgComplexFilter::GetText() {
  std::u16string r = u"{" + Decimal(Logic) + u"\r\n";
  for (const auto &item : fItems) r += item->BasicText() + item->GetText() + u"\r\n";
  return r + u"}";
}

// DoSetText only appends, so the old items have to go first.
void TMsgComplexFilter::SetText(const std::u16string &AText) {
  fItems.clear();
  std::size_t pos = 0;
  DoSetText(AText, pos);
}

// The operator after "{" is the one that joins this group to its own parent. Reading ends at "}"
// or at the end of the text, whichever comes first.
void TMsgComplexFilter::DoSetText(const std::u16string &AText, std::size_t &Pos, int Depth) {
  std::u16string head = ReadEscapedLine(Pos, AText);
  if (!head.empty() && head[0] == u'{') head.erase(0, 1);
  Logic = LogicOf(FieldNumber(head, 0));
  while (Pos < AText.size()) {
    const std::size_t start = Pos;
    const std::u16string line = ReadEscapedLine(Pos, AText);
    if (line.empty()) continue;
    if (line[0] == u'}') break;
    if (line[0] == u'{') {
      // Bounds the recursion, and with it the stack that a deeply nested text can use.
      if (Depth >= kMaxGroupDepth) continue;
      auto nested = std::make_unique<TMsgComplexFilter>();
      // Back to the start of the line, because the nested call reads the "{" and the operator
      // itself.
      Pos = start;
      nested->DoSetText(AText, Pos, Depth + 1);
      // An empty group passes every message, so keeping one could make a whole OR term true.
      if (nested->Count() > 0) fItems.push_back(std::move(nested));
      continue;
    }
    std::size_t fp = 0;
    const std::int64_t logic = FieldNumber(ReadTextField(fp, line), 0);
    const std::int64_t id = FieldNumber(ReadTextField(fp, line), 0);
    // The range is checked before the cast; otherwise 4294967317 would wrap round to 21 and find a
    // kind.
    const TMsgFilterClass *cls = id >= 0 && id <= 0xFFFFFFFFll ? GetFilterClass(static_cast<std::uint32_t>(id)) : nullptr;
    if (!cls) continue;
    std::unique_ptr<TBasicMsgFilter> item = cls->Create();
    item->Logic = LogicOf(logic);
    // The line still has its backslashes, so the item resolves the escapes of its own fields.
    item->SetText(line.substr(std::min(fp, line.size())));
    fItems.push_back(std::move(item));
  }
}

// With A, AND B, OR C and A false, B is passed over without being tested, j stops at C, and C
// alone decides the second term. The do-while takes the first item whatever its operator is, so a
// leading OR does no harm. A group without items holds.
bool TMsgComplexFilter::Test(TMsgSource &AMsg) {
  if (fItems.empty()) return true;
  std::size_t i = 0;
  while (i < fItems.size()) {
    // One term: this item and the AND items after it.
    bool term = true;
    std::size_t j = i;
    do {
      if (term) {
        TBasicMsgFilter &item = *fItems[j];
        const bool v = item.Test(AMsg);
        term = IsNegated(item.Logic) ? !v : v;
      }
      ++j;
    } while (j < fItems.size() && !StartsTerm(fItems[j]->Logic));
    if (term) return true;
    i = j;
  }
  return false;
}

TFilterMessageParts TMsgComplexFilter::MsgPartsRequired() {
  TFilterMessageParts r;
  for (const auto &item : fItems) r = r | item->MsgPartsRequired();
  return r;
}

std::string TMsgComplexFilter::GetImapExtensionName() {
  if (MsgPartsRequired().Has(fmpExtension)) return {};
  std::string r;
  for (const auto &item : fItems) {
    const std::string n = item->GetImapExtensionName();
    if (n.empty()) continue;
    if (!r.empty()) r += "\r\n";
    r += n;
  }
  return r;
}

namespace {

// Criteria in parentheses when they are several keys: one key for OR and NOT.
TImapCriteria OneKey(TImapCriteria C) {
  if (C.Multi) {
    C.Prepend("(");
    C.Append(")");
    C.Multi = false;
  }
  return C;
}

}  // namespace

std::string TMsgComplexFilter::GetIMAPText(bool &MultiArg, std::vector<std::string> &LongLiterals) {
  MultiArg = false;
  LongLiterals.clear();
  // One item that a server cannot test leaves the whole group without criteria.
  if (MsgPartsRequired().Has(fmpNoImap)) return {};
  // The group's meaning as Test has it: an OR of terms, each term the AND of
  // an item that starts it and the AND items after it; a negated operator
  // negates its own item, the first one's too. An item without criteria
  // holds for every message.
  std::vector<TImapCriteria> terms;
  bool anyItem = false, trueTerm = false;
  std::size_t i = 0;
  while (i < fItems.size()) {
    TImapCriteria term;
    bool falseTerm = false;
    std::size_t j = i;
    do {
      TBasicMsgFilter &item = *fItems[j];
      TImapCriteria c;
      c.Text = item.GetIMAPText(c.Multi, c.Pieces);
      // A single piece contains no literal boundary, so it is treated as plain text.
      if (c.Pieces.size() == 1) {
        c.Text = std::move(c.Pieces.front());
        c.Pieces.clear();
      }
      if (c.Empty()) {
        // The item holds for every message, so its negation holds for none and the whole term
        // drops out of the OR.
        if (IsNegated(item.Logic)) falseTerm = true;
      } else {
        anyItem = true;
        if (IsNegated(item.Logic)) {
          // NOT applies to one key only; without the parentheses "NOT A B" would negate A and
          // still demand B.
          c = OneKey(std::move(c));
          c.Prepend("NOT ");
        }
        term.AppendKey(std::move(c));
      }
      ++j;
    } while (j < fItems.size() && !StartsTerm(fItems[j]->Logic));
    i = j;
    if (falseTerm) continue;
    // Nothing in this term restricts the result, so the OR as a whole is true.
    if (term.Empty()) trueTerm = true;
    else terms.push_back(std::move(term));
  }
  TImapCriteria result;
  if (trueTerm) {
    // One term holds for every message.
    if (!anyItem) return {};
    result.Text = "ALL";
  } else if (terms.empty()) {
    // Every term was dropped as false, and "NOT ALL" is a criterion that matches no message.
    result.Text = anyItem ? "NOT ALL" : std::string();
    if (result.Text.empty()) return {};
  } else {
    // OR t1 OR t2 ... OR tn-1 tn
    result = terms.size() == 1 ? std::move(terms.back()) : OneKey(std::move(terms.back()));
    // OR takes exactly two keys, so the terms are folded from the right: a, b, c become "OR b c"
    // and then "OR a OR b c". The outcome is one key, hence Multi is reset after AppendKey has set
    // it. A single term stays unparenthesised and passes its Multi on to the caller.
    for (std::size_t k = terms.size() - 1; k-- > 0;) {
      TImapCriteria left = OneKey(std::move(terms[k]));
      left.Prepend("OR ");
      left.AppendKey(std::move(result));
      left.Multi = false;
      result = std::move(left);
    }
  }
  MultiArg = result.Multi;
  LongLiterals = std::move(result.Pieces);
  return result.Text;
}

// Goes on after a failure so that ErrorMsg can collect the reasons of all items.
bool TMsgComplexFilter::IsValid(std::u16string &ErrorMsg) {
  bool ok = true;
  for (const auto &item : fItems)
    if (!item->IsValid(ErrorMsg)) ok = false;
  return ok;
}

void TMsgComplexFilter::Add(std::unique_ptr<TBasicMsgFilter> AFilter) {
  if (AFilter) fItems.push_back(std::move(AFilter));
}

// Compares addresses among the direct items only; nested groups are not searched. The pointer
// passed in is dangling once its item has been found.
void TMsgComplexFilter::Delete(TBasicMsgFilter *AFilter) {
  for (std::size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].get() == AFilter) {
      fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

void TMsgComplexFilter::DeleteAt(int Idx) {
  if (Idx >= 0 && static_cast<std::size_t>(Idx) < fItems.size()) fItems.erase(fItems.begin() + Idx);
}

// ---- Text helpers

std::u16string EscapeFieldHex(std::u16string_view S) {
  std::u16string r;
  r.reserve(S.size());
  for (char16_t c : S) {
    if (c < 32 || c == u'/' || c == u'\\' || c == u'`') {
      r += u'/';
      r += ByteToHexW(static_cast<std::uint8_t>(c));
    } else {
      r += c;
    }
  }
  return r;
}

std::u16string UnescapeFieldHex(std::u16string_view S) {
  std::u16string r(S);
  // Runs backwards so that erasing two characters does not move positions still to be visited, and
  // a decoded "/" is not decoded again: "/2F41" gives "/41". A "/" with fewer than two characters
  // after it stays as it is.
  for (std::size_t i = r.size(); i-- > 0;) {
    if (r[i] == u'/' && r.size() - i >= 3) {
      r[i] = static_cast<char16_t>(HexCharsToByteW(r[i + 1], r[i + 2]));
      r.erase(i + 1, 2);
    }
  }
  return r;
}

// ReadTextField undoes this form by itself; unlike the hex form it leaves "/" alone.
std::u16string EscapeFieldBackslash(std::u16string_view S) {
  std::u16string r;
  for (char16_t c : S) {
    if (c < 32 || c == u'\\' || c == u'`') r += u'\\';
    r += c;
  }
  return r;
}

// From "a\`b`c" at 0 it returns "a`b" and leaves Pos at 5, on the "c". At the end of the text it
// returns an empty string and Pos stays put. A backslash that is the last character is kept.
std::u16string ReadTextField(std::size_t &Pos, std::u16string_view AText) {
  std::u16string r;
  while (Pos < AText.size()) {
    char16_t c = AText[Pos];
    if (c == u'`' || c < 32) {
      ++Pos;
      if (c == u'\r' && Pos < AText.size() && AText[Pos] == u'\n') ++Pos;
      break;
    }
    if (c == u'\\' && Pos + 1 < AText.size()) {
      ++Pos;
      c = AText[Pos];
    }
    r += c;
    ++Pos;
  }
  return r;
}

std::u16string ReadEscapedLine(std::size_t &Pos, std::u16string_view AText) {
  std::u16string r;
  while (Pos < AText.size()) {
    const char16_t c = AText[Pos];
    if (c == u'\r' || c == u'\n') {
      ++Pos;
      // Only a different second character belongs to the same line end: CR LF is one end, while LF
      // LF is two and yields an empty line.
      if (Pos < AText.size() && (AText[Pos] == u'\r' || AText[Pos] == u'\n') && AText[Pos] != c) ++Pos;
      break;
    }
    r += c;
    ++Pos;
    // The next character is taken unseen, so an escaped CR or LF does not end the line. The
    // backslash stays in the result for ReadTextField to resolve later.
    if (c == u'\\' && Pos < AText.size()) r += AText[Pos++];
  }
  return r;
}

std::string ImapSearchString(std::u16string_view S) {
  const std::string u = Utf16ToUtf8(S);
  // The announced length counts UTF-8 bytes, not characters: "é" is sent as "{2}", CR LF and two
  // bytes.
  for (unsigned char b : u)
    if (b <= 26 || (b >= 28 && b <= 31) || b >= 128) return "{" + std::to_string(u.size()) + "}\r\n" + u;
  return QuoteBackslashA(u);
}

std::int64_t FieldNumber(std::u16string_view S, std::int64_t Def) {
  // Eighteen characters hold at most 18 digits, which fit in 64 bits, so the sum below cannot
  // overflow.
  if (S.empty() || S.size() > 18) return Def;
  std::int64_t v = 0;
  std::size_t i = 0;
  const bool neg = S[0] == u'-';
  if (neg) i = 1;
  if (i >= S.size()) return Def;
  for (; i < S.size(); ++i) {
    // One foreign character rejects the whole text: "12a" gives Def, not 12. A lone "-" gives Def
    // as well.
    if (S[i] < u'0' || S[i] > u'9') return Def;
    v = v * 10 + (S[i] - u'0');
  }
  return neg ? -v : v;
}

// ---- IMAP criteria pieces

void TImapCriteria::Prepend(std::string_view S) {
  (Pieces.empty() ? Text : Pieces.front()).insert(0, S);
}

// Text carries the criteria only while Pieces is empty; after that, additions go to the end of the
// last piece.
void TImapCriteria::Append(std::string_view S) {
  (Pieces.empty() ? Text : Pieces.back()) += S;
}

// Keys next to each other mean AND in a SEARCH. The first key is taken over whole, with its Multi;
// a further one makes the criteria several keys.
void TImapCriteria::AppendKey(TImapCriteria Key) {
  if (Key.Empty()) return;
  if (Empty()) {
    Text = std::move(Key.Text);
    Pieces = std::move(Key.Pieces);
    Multi = Key.Multi;
    return;
  }
  Multi = true;
  if (Key.Pieces.empty()) {
    Append(" " + Key.Text);
    return;
  }
  if (Pieces.empty()) {
    // The plain text so far becomes the beginning of the first piece, since only a literal's
    // announcement may end a piece that another follows.
    Key.Pieces.front() = Text + " " + Key.Pieces.front();
    Text.clear();
    Pieces = std::move(Key.Pieces);
    return;
  }
  // The neighbouring pieces merge for the same reason: {"A {2}", "xx"} and {"B {2}", "yy"} become
  // {"A {2}", "xx B {2}", "yy"}.
  Pieces.back() += " " + Key.Pieces.front();
  Pieces.insert(Pieces.end(), Key.Pieces.begin() + 1, Key.Pieces.end());
}

TImapCriteria ImapStringKey(const std::vector<std::string> &Places, std::u16string_view S, bool Negated) {
  TImapCriteria k;
  if (Places.empty()) return k;
  const std::string bytes = Utf16ToUtf8(S);
  // An empty string has to be quoted, or the key would be left without an argument.
  bool literal = false, quote = bytes.empty();
  for (unsigned char b : bytes) {
    if (b < 32 || b >= 127) literal = true;
    if (std::string_view(" \"()\\{}%*]").find(static_cast<char>(b)) != std::string_view::npos) quote = true;
  }
  const std::string no = Negated ? "NOT " : "";
  if (!literal) {
    const std::string s = quote ? QuoteBackslashA(bytes) : bytes;
    std::string key = Places.back() + " " + s;
    if (Places.size() > 1) {
      // Built from the last place backwards: places F, T, C give "(OR F s OR T s C s)". The
      // parentheses let a preceding NOT cover all of it.
      for (std::size_t j = Places.size() - 1; j-- > 0;) key = "OR " + Places[j] + " " + s + " " + key;
      key = "(" + key + ")";
    }
    k.Text = no + key;
    return k;
  }
  const std::string n = "{" + std::to_string(bytes.size()) + "}";
  if (Places.size() == 1) {
    k.Pieces = {no + Places[0] + " " + n, bytes};
    return k;
  }
  // The same nesting, cut after each announcement: F, T, C give "(OR F {n}", then the bytes with "
  // OR T {n}", the bytes with " C {n}", and the bytes with ")". The last place gets no OR because
  // it is the second key of the OR before it.
  k.Pieces.push_back(no + "(OR " + Places[0] + " " + n);
  for (std::size_t j = 1; j < Places.size(); ++j)
    k.Pieces.push_back(bytes + (j + 1 < Places.size() ? " OR " : " ") + Places[j] + " " + n);
  k.Pieces.push_back(bytes + ")");
  return k;
}
