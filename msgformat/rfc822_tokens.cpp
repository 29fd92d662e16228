#include "msgformat/rfc822_tokens.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>

#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"

namespace {

constexpr std::string_view kSpecials = "\"(),.:;<>@[\\]";

// The tokenizer's delimiter set: control characters, blank and the specials.
const std::bitset<256> &DelimiterSet() {
  static const std::bitset<256> set = [] {
    std::bitset<256> s;
    for (unsigned c = 0; c < 32; ++c) s.set(c);
    s.set(' ');
    for (char c : kSpecials) s.set(static_cast<unsigned char>(c));
    return s;
  }();
  return set;
}

bool IsWhiteSpace(unsigned char c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// The characters EscapeSpecials puts a backslash before (below 256).
bool NeedsEscape(unsigned c, bool QuotedMode, bool CommentMode) {
  if (c == 9) return false;
  if (c < 32) return true;
  if (QuotedMode) return c == '"' || c == '\\';
  if (CommentMode) return c == '(' || c == ')' || c == '\\';
  return IsRFC822Special(c);
}

// Domain literals are written back with only the characters escaped that
// would end or break the literal: escaping its dots (as the specials mode
// would) turns '[10.0.0.1]' into a form that SMTP servers refuse.
std::string EscapeDomainLiteral(std::string_view S) {
  std::string r;
  r.reserve(S.size() + 2);
  for (char ch : S) {
    auto c = static_cast<unsigned char>(ch);
    if (c != 9 && (c < 32 || c == '[' || c == ']' || c == '\\')) r.push_back('\\');
    r.push_back(ch);
  }
  return r;
}

}  // namespace

bool IsRFC822Special(unsigned C) { return C < 128 && C != 0 && kSpecials.find(static_cast<char>(C)) != std::string_view::npos; }

std::int32_t RFCTokenValue(std::string_view Text) {
  // Trimmed as TrimA does (everything up to the blank), without a copy.
  std::string_view v = Text;
  while (!v.empty() && static_cast<unsigned char>(v.front()) <= 32) v.remove_prefix(1);
  while (!v.empty() && static_cast<unsigned char>(v.back()) <= 32) v.remove_suffix(1);
  bool negative = false;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  std::int64_t n = 0;
  if (!TryDigitsToInt64A(v, n) || n < 0 || n > 2147483647) return -1;
  return static_cast<std::int32_t>(negative ? -n : n);
}

namespace {
// Copied texts are kept in blocks of this size (larger ones alone).
constexpr std::size_t kChunkSize = 4096;

// The end of an encoded word "=?charset?encoding?text?=" that starts at I,
// or I when none does. The word holds no white space; the search stops after
// a bounded length, so that a text of many "=?" stays linear.
std::size_t EncodedWordEnd(const char *Text, std::size_t N, std::size_t I) {
  constexpr std::size_t kMaxWord = 1024;
  if (I + 1 >= N || Text[I + 1] != '?') return I;
  const std::size_t limit = std::min(N, I + kMaxWord);
  int marks = 0;  // the '?' after the charset and after the encoding
  for (std::size_t j = I + 2; j < limit; ++j) {
    const auto d = static_cast<unsigned char>(Text[j]);
    if (d <= 32 || d == 127) return I;
    if (d != '?') continue;
    if (marks < 2) {
      ++marks;
      continue;
    }
    if (j + 1 < N && Text[j + 1] == '=') return j + 2;
  }
  return I;
}
}  // namespace

// The scan of a text still being cut into tokens.
struct TRFCTokenList::TScan {
  const char *Text;
  std::size_t N;
  std::size_t I = 0;
  bool Complete = true;
  std::string Buf;  // the text of a delimited token being collected

  // Cuts the next token into L; false when the text holds no further one
  // (the white space at its end is then passed too).
  bool Next(TRFCTokenList &L);
};

bool TRFCTokenList::TScan::Next(TRFCTokenList &L) {
  const auto at = [this](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
  const std::bitset<256> &delims = DelimiterSet();
  auto add = [&L](TRFC822TokenType Type, const char *P, std::size_t Len, std::size_t Pos) {
    L.fItems.push_back({P, static_cast<std::uint32_t>(Len), static_cast<std::int32_t>(Pos), 0,
                        static_cast<std::uint8_t>(Type)});
  };
  while (I < N) {
    Complete = true;
    unsigned char c = at(I);
    if (I + 1 < N && at(I + 1) == 8) {  // a character rubbed out by a backspace
      I += 2;
      continue;
    }
    if (c == 8) {
      ++I;
      continue;
    }
    if (IsWhiteSpace(c)) {
      std::size_t start = I;
      while (I < N && IsWhiteSpace(at(I))) ++I;
      if (!L.fItems.empty()) L.fItems.back().WSLen = static_cast<std::int32_t>(I - start);
      continue;
    }
    if (c == '"' || c == '(' || c == '[') {
      const std::size_t open = I++;
      const TRFC822TokenType type = c == '"' ? rttQuoted : c == '(' ? rttComment : rttDomain;
      const unsigned char close = c == '"' ? '"' : c == '(' ? ')' : ']';
      int depth = 1;
      Buf.clear();
      bool closed = false;
      while (I < N) {
        unsigned char d = at(I);
        if (I + 1 < N && at(I + 1) == 8) {
          I += 2;
          continue;
        }
        if (d == '\\') {
          if (I + 1 < N) {
            Buf.push_back(static_cast<char>(at(I + 1)));
            I += 2;
          } else {
            Buf.push_back('\\');
            ++I;
          }
          continue;
        }
        ++I;
        if (d == close) {
          if (--depth == 0) {
            closed = true;
            break;
          }
          Buf.push_back(static_cast<char>(d));
          continue;
        }
        if (type == rttComment && d == '(') {
          ++depth;
          Buf.push_back(static_cast<char>(d));
          continue;
        }
        if (type == rttDomain && d == '[') continue;
        Buf.push_back(static_cast<char>(d));
      }
      if (!closed) Complete = false;
      // Escapes and rubbed-out characters only ever shorten the text: of the
      // same length, it is the text between the delimiters as written.
      const std::size_t raw = (closed ? I - 1 : I) - open - 1;
      const char *text = Buf.size() == raw ? Text + open + 1 : L.Keep(Buf);
      add(type, text, Buf.size(), open);
      return true;
    }
    if (c == '\\') {
      I += 2;
      continue;
    }
    if (delims.test(c)) {
      add(rttSpecial, Text + I, 1, I);
      ++I;
      return true;
    }
    std::size_t start = I;
    // An encoded word is one atom, whatever specials its text holds.
    if (c == '=') I = EncodedWordEnd(Text, N, I);
    while (I < N && !delims.test(at(I))) ++I;
    add(rttAtom, Text + start, I - start, start);
    return true;
  }
  return false;
}

TRFCTokenList::TRFCTokenList() { fDef = {" ", 1, 0, 0, static_cast<std::uint8_t>(rttWhiteSpace)}; }

TRFCTokenList::~TRFCTokenList() = default;

void TRFCTokenList::Clear() {
  fItems.clear();
  fBase = fFirst = 0;
  fScan.reset();
  fChunks.clear();
  fFree = nullptr;
  fChunkLeft = 0;
}

const char *TRFCTokenList::Keep(std::string_view Text) const {
  if (Text.empty()) return "";
  if (Text.size() > kChunkSize / 4) {
    // Large texts get a block of their own; the open block stays open.
    fChunks.push_back(std::make_unique<char[]>(Text.size()));
    std::memcpy(fChunks.back().get(), Text.data(), Text.size());
    return fChunks.back().get();
  }
  if (Text.size() > fChunkLeft) {
    fChunks.push_back(std::make_unique<char[]>(kChunkSize));
    fFree = fChunks.back().get();
    fChunkLeft = kChunkSize;
  }
  char *p = fFree;
  std::memcpy(p, Text.data(), Text.size());
  fFree += Text.size();
  fChunkLeft -= Text.size();
  return p;
}

void TRFCTokenList::CutUntil(std::size_t N) const {
  while (fScan && fBase + fItems.size() < N) {
    if (!fScan->Next(const_cast<TRFCTokenList &>(*this))) fScan.reset();
  }
}

int TRFCTokenList::Count() const {
  CutUntil(SIZE_MAX);
  return static_cast<int>(fBase + fItems.size());
}

bool TRFCTokenList::Has(int Idx) const {
  if (Idx < 0) return false;
  const auto i = static_cast<std::size_t>(Idx);
  // One token beyond: the white space after token Idx is known only then.
  if (fScan) CutUntil(i + 2);
  return i >= fFirst && i < fBase + fItems.size();
}

void TRFCTokenList::Forget(int Idx) const {
  if (Idx <= 0 || static_cast<std::size_t>(Idx) <= fFirst) return;
  fFirst = static_cast<std::size_t>(Idx);
  // The records go in batches, once they are at least half of the vector, so
  // that a reader forgetting token by token costs linear time in all. The
  // last record stays: the white space after it may still be cut.
  if (fItems.empty()) return;
  const std::size_t drop = std::min(fFirst - fBase, fItems.size() - 1);
  if (drop < 64 || drop * 2 < fItems.size()) return;
  fItems.erase(fItems.begin(), fItems.begin() + static_cast<std::ptrdiff_t>(drop));
  fBase += drop;
}

void TRFCTokenList::Attach(std::string_view Text) {
  CutUntil(SIZE_MAX);
  if (Text.empty()) return;
  fScan = std::make_unique<TScan>();
  fScan->Text = Text.data();
  // Offsets are 32-bit in the token; longer texts are cut there.
  fScan->N = std::min<std::size_t>(Text.size(), 0x7FFFFFFF);
}

void TRFCTokenList::Tokenize(const char *Text, std::size_t Length, bool &Complete) {
  Complete = true;
  CutUntil(SIZE_MAX);
  if (Text == nullptr || Length == 0) return;
  Length = std::min<std::size_t>(Length, 0x7FFFFFFF);
  // The list keeps its own copy, so that the text may go after this call.
  TScan scan;
  scan.Text = Keep(std::string_view(Text, Length));
  scan.N = Length;
  while (scan.Next(*this)) {
  }
  Complete = scan.Complete;
}

const TRFCTokenList::TRecord *TRFCTokenList::Record(int Idx) const {
  if (!Has(Idx)) return nullptr;
  return &At(Idx);
}

TRFCToken TRFCTokenList::GetToken(int Idx) const {
  const TRecord *r = Record(Idx);
  if (!r) r = &fDef;
  TRFCToken t;
  t.fType = static_cast<TRFC822TokenType>(r->Type);
  t.fText = std::string_view(r->Text, r->Len);
  t.fCRC = Crc32OfAnsiCI(t.fText);
  t.fChar = t.fText.empty() ? '\0' : t.fText[0];
  t.fValue = RFCTokenValue(t.fText);
  t.fPos = r->Pos;
  t.fWSLen = r->WSLen;
  return t;
}

TRFC822TokenType TRFCTokenList::GetItemType(int Idx) const {
  const TRecord *r = Record(Idx);
  return static_cast<TRFC822TokenType>((r ? r : &fDef)->Type);
}

char TRFCTokenList::GetItemChar(int Idx) const {
  const TRecord *r = Record(Idx);
  if (!r) r = &fDef;
  return r->Len ? r->Text[0] : '\0';
}

std::uint32_t TRFCTokenList::GetItemCRC(int Idx) const { return Crc32OfAnsiCI(GetItemText(Idx)); }

std::int32_t TRFCTokenList::GetItemValue(int Idx) const { return RFCTokenValue(GetItemText(Idx)); }

std::string_view TRFCTokenList::GetItemText(int Idx) const {
  const TRecord *r = Record(Idx);
  if (!r) r = &fDef;
  return std::string_view(r->Text, r->Len);
}

std::string TRFCTokenList::GetItemFullText(int Idx) const {
  const TRFC822TokenType type = GetItemType(Idx);
  const std::string_view text = GetItemText(Idx);
  switch (type) {
    case rttQuoted: return '"' + EscapeSpecials(text, true, false) + '"';
    case rttComment: return '(' + EscapeSpecials(text, false, true) + ')';
    case rttDomain: return '[' + EscapeDomainLiteral(text) + ']';
    default: return std::string(text);
  }
}

bool TRFCTokenList::IsSpecial(int Idx, char C) const {
  const TRecord *r = Record(Idx);
  return r && r->Type == rttSpecial && r->Len > 0 && r->Text[0] == C;
}

char TRFCTokenList::NextSpecial(int Idx, int &NPos) const {
  int i = Idx + 1;
  for (; Has(i); ++i) {
    const TRecord &r = At(i);
    if (r.Type == rttWhiteSpace || r.Type == rttComment) continue;
    NPos = i;
    return r.Type == rttSpecial ? (r.Len ? r.Text[0] : '\0') : ' ';
  }
  NPos = Count();
  return '\0';
}

std::string TRFCTokenList::JoinTokens(int A, int B, bool KeepBlanks) const {
  std::string r;
  A = std::max<int>(A, static_cast<int>(fFirst));
  // A B beyond the cut tokens means the text has been cut to its end.
  if (B >= A && !Has(B)) B = Count() - 1;
  for (int i = A; i <= B; ++i) {
    const TRecord &t = At(i);
    if (t.Type == rttWhiteSpace || t.Type == rttComment) continue;
    r += GetItemFullText(i);
    if (KeepBlanks && i < B && t.WSLen > 0) r.append(static_cast<std::size_t>(t.WSLen), ' ');
  }
  return TrimA(r);
}

int TRFCTokenList::GetAddressInfo(int Idx, std::string &AName, std::string &APath, std::string &ABox,
                                  std::string &ADomain, std::string &AComment) const {
  TRFCAddressInfo info;
  int next = GetAddressInfo(Idx, info);
  AName = std::move(info.Name);
  APath = std::move(info.Path);
  ABox = std::move(info.Mailbox);
  ADomain = std::move(info.Domain);
  AComment = std::move(info.Comment);
  return next;
}

int TRFCTokenList::GetAddressInfo(int Idx, TRFCAddressInfo &Info) const {
  Info = TRFCAddressInfo();
  if (Idx < 0) Idx = 0;
  int depth = 0, lt = -1, gt = -1, colon = -1;
  const int nameStart = Idx;
  // Only the tokens of this one address are cut: up to its ',' or ';', or
  // to the end of the text.
  int end = -1;
  std::string comment;
  for (int i = Idx; end < 0 && Has(i); ++i) {
    const TRecord &t = At(i);
    if (t.Type == rttComment) {
      comment += GetItemFullText(i);
      continue;
    }
    if (t.Type != rttSpecial || t.Len == 0) continue;
    switch (t.Text[0]) {
      case ',':
      case ';': end = i; break;
      case '<':
        ++depth;
        if (lt < 0) lt = i + 1;
        break;
      case '>':
        --depth;
        if (gt < 0) gt = i - 1;
        break;
      case ':':
        if (depth > 0 && gt < 0) colon = i;
        break;
      default: break;
    }
  }
  if (end < 0) end = Count();
  Info.Comment = TrimA(comment);
  Info.HadAngle = lt >= 0;
  if (gt < 0) gt = end;
  if (lt < 0) lt = nameStart;
  if (IsSpecial(gt, ',') || IsSpecial(gt, ';')) --gt;
  if (Info.HadAngle) Info.Name = JoinTokens(nameStart, lt - 2, true);
  int start = lt;
  if (colon >= 0) {
    Info.Path = JoinTokens(lt, colon - 1, false);
    start = colon + 1;
  }
  int at = -1;
  for (int i = gt; i >= start; --i) {
    if (IsSpecial(i, '@')) {
      at = i;
      break;
    }
  }
  if (at >= 0) {
    Info.Mailbox = JoinTokens(start, at - 1, false);
    Info.Domain = JoinTokens(at + 1, gt, false);
  } else {
    Info.Mailbox = JoinTokens(start, gt, false);
  }
  return end + 1;
}

int TRFCTokenList::GetMimeParam(int Idx, std::string &AParam) const {
  // A parameter runs to the next ';'. Quoted strings give their text without
  // quotes, so that 'name="a b"' reads as 'name=a b'; comments are dropped.
  // Blanks at the ends and around '=' are dropped; a blank inside a value
  // that should have been quoted ('name=a b') stays one blank.
  AParam.clear();
  if (Idx < 0) Idx = 0;
  int i = Idx;
  while (IsSpecial(i, ';')) ++i;
  bool blank = false;  // white space after the token before this one
  for (; Has(i); ++i) {
    const TRecord &t = At(i);
    if (t.Type == rttSpecial && t.Len && t.Text[0] == ';') return i + 1;
    const bool before = blank;
    blank = blank || t.WSLen > 0;
    if (t.Type == rttComment || t.Type == rttWhiteSpace) continue;
    const bool equals = t.Type == rttSpecial && t.Len && t.Text[0] == '=';
    if (before && !equals && !AParam.empty() && AParam.back() != '=') AParam += ' ';
    blank = t.WSLen > 0;
    if (t.Type == rttDomain)
      AParam += GetItemFullText(i);
    else
      AParam.append(t.Text, t.Len);
  }
  return i;
}

std::string EscapeSpecials(std::string_view S, bool QuotedMode, bool CommentMode) {
  std::string r;
  r.reserve(S.size() + 8);
  for (char ch : S) {
    if (NeedsEscape(static_cast<unsigned char>(ch), QuotedMode, CommentMode)) r.push_back('\\');
    r.push_back(ch);
  }
  return r;
}

std::u16string EscapeSpecialsW(std::u16string_view S, bool QuotedMode, bool CommentMode) {
  std::u16string r;
  r.reserve(S.size() + 8);
  for (char16_t ch : S) {
    if (ch < 256 && NeedsEscape(ch, QuotedMode, CommentMode)) r.push_back(u'\\');
    r.push_back(ch);
  }
  return r;
}

void TokenizeRFC822(std::string_view Text, TRFCTokenList &List, bool &Complete) {
  List.Tokenize(Text.data(), Text.size(), Complete);
}

void TokenizeRFC822(const char *Text, std::int64_t Length, TRFCTokenList &List, bool &Complete) {
  Complete = true;
  if (Text == nullptr || Length <= 0) return;
  List.Tokenize(Text, static_cast<std::size_t>(Length), Complete);
}
