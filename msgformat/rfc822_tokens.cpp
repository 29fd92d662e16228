#include "msgformat/rfc822_tokens.h"

#include <array>
#include <bitset>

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

void TRFCToken::SetText(std::string_view Text) {
  fText.assign(Text);
  RecalcData();
}

void TRFCToken::RecalcData() {
  fCRC = Crc32OfAnsiCI(fText);
  fChar = fText.empty() ? '\0' : fText[0];
  fValue = RFCTokenValue(fText);
}

TRFCTokenList::TRFCTokenList() {
  Def.fType = rttWhiteSpace;
  Def.SetText(" ");
}

TRFCToken &TRFCTokenList::Add(TRFC822TokenType Type, std::string_view Text, std::int32_t Pos) {
  TRFCToken &t = fItems.emplace_back();
  t.fType = Type;
  t.fPos = Pos;
  t.SetText(Text);
  return t;
}

const TRFCToken &TRFCTokenList::GetToken(int Idx) const {
  if (Idx < 0 || Idx >= Count()) return Def;
  return fItems[static_cast<std::size_t>(Idx)];
}

std::string TRFCTokenList::GetItemFullText(int Idx) const {
  const TRFCToken &t = GetToken(Idx);
  switch (t.fType) {
    case rttQuoted: return '"' + EscapeSpecials(t.fText, true, false) + '"';
    case rttComment: return '(' + EscapeSpecials(t.fText, false, true) + ')';
    case rttDomain: return '[' + EscapeDomainLiteral(t.fText) + ']';
    default: return t.fText;
  }
}

bool TRFCTokenList::IsSpecial(int Idx, char C) const {
  const TRFCToken &t = GetToken(Idx);
  return t.fType == rttSpecial && t.fChar == C;
}

char TRFCTokenList::NextSpecial(int Idx, int &NPos) const {
  for (int i = Idx + 1; i < Count(); ++i) {
    const TRFCToken &t = GetToken(i);
    if (t.fType == rttWhiteSpace || t.fType == rttComment) continue;
    NPos = i;
    return t.fType == rttSpecial ? t.fChar : ' ';
  }
  NPos = Count();
  return '\0';
}

std::string TRFCTokenList::JoinTokens(int A, int B, bool KeepBlanks) const {
  std::string r;
  if (A < 0) A = 0;
  if (B >= Count()) B = Count() - 1;
  for (int i = A; i <= B; ++i) {
    const TRFCToken &t = GetToken(i);
    if (t.fType == rttWhiteSpace || t.fType == rttComment) continue;
    r += GetItemFullText(i);
    if (KeepBlanks && i < B && t.fWSLen > 0) r.append(static_cast<std::size_t>(t.fWSLen), ' ');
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
  int end = Count();
  std::string comment;
  for (int i = Idx; i < end; ++i) {
    const TRFCToken &t = GetToken(i);
    if (t.fType == rttComment) {
      comment += GetItemFullText(i);
      continue;
    }
    if (t.fType != rttSpecial) continue;
    switch (t.fChar) {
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
  AParam.clear();
  if (Idx < 0) Idx = 0;
  int i = Idx;
  while (i < Count() && IsSpecial(i, ';')) ++i;
  for (; i < Count(); ++i) {
    const TRFCToken &t = GetToken(i);
    if (t.fType == rttSpecial && t.fChar == ';') return i + 1;
    if (t.fType == rttComment || t.fType == rttWhiteSpace) continue;
    if (t.fType == rttDomain)
      AParam += GetItemFullText(i);
    else
      AParam += t.fText;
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
  TokenizeRFC822(Text.data(), static_cast<std::int64_t>(Text.size()), List, Complete);
}

void TokenizeRFC822(const char *Text, std::int64_t Length, TRFCTokenList &List, bool &Complete) {
  Complete = true;
  if (Text == nullptr || Length <= 0) return;
  // Offsets are 32-bit in the token; longer texts are cut there.
  if (Length > 0x7FFFFFFF) Length = 0x7FFFFFFF;
  const auto n = static_cast<std::size_t>(Length);
  const auto at = [Text](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
  const std::bitset<256> &delims = DelimiterSet();
  std::size_t i = 0;
  std::string buf;
  while (i < n) {
    Complete = true;
    unsigned char c = at(i);
    if (i + 1 < n && at(i + 1) == 8) {  // a character rubbed out by a backspace
      i += 2;
      continue;
    }
    if (c == 8) {
      ++i;
      continue;
    }
    if (IsWhiteSpace(c)) {
      std::size_t start = i;
      while (i < n && IsWhiteSpace(at(i))) ++i;
      if (TRFCToken *last = List.Last()) last->fWSLen = static_cast<std::int32_t>(i - start);
      continue;
    }
    if (c == '"' || c == '(' || c == '[') {
      const std::size_t open = i++;
      const TRFC822TokenType type = c == '"' ? rttQuoted : c == '(' ? rttComment : rttDomain;
      const unsigned char close = c == '"' ? '"' : c == '(' ? ')' : ']';
      int depth = 1;
      buf.clear();
      bool closed = false;
      while (i < n) {
        unsigned char d = at(i);
        if (i + 1 < n && at(i + 1) == 8) {
          i += 2;
          continue;
        }
        if (d == '\\') {
          if (i + 1 < n) {
            buf.push_back(static_cast<char>(at(i + 1)));
            i += 2;
          } else {
            buf.push_back('\\');
            ++i;
          }
          continue;
        }
        ++i;
        if (d == close) {
          if (--depth == 0) {
            closed = true;
            break;
          }
          buf.push_back(static_cast<char>(d));
          continue;
        }
        if (type == rttComment && d == '(') {
          ++depth;
          buf.push_back(static_cast<char>(d));
          continue;
        }
        if (type == rttDomain && d == '[') continue;
        buf.push_back(static_cast<char>(d));
      }
      if (!closed) Complete = false;
      List.Add(type, buf, static_cast<std::int32_t>(open));
      continue;
    }
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (delims.test(c)) {
      List.Add(rttSpecial, std::string_view(Text + i, 1), static_cast<std::int32_t>(i));
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < n && !delims.test(at(i))) ++i;
    List.Add(rttAtom, std::string_view(Text + start, i - start), static_cast<std::int32_t>(start));
  }
}
