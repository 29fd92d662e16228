#include "foundation/regexp_unicode.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "platform/utf.h"

namespace {

bool IsContinuation(unsigned char C) { return (C & 0xC0) == 0x80; }

// The code point of the UTF-8 character at Text[I] (up to 4 bytes, never
// past End); 0xFFFD for a broken sequence, 0 at End.
char32_t DecodeUtf8At(const std::string &Text, std::size_t I, std::size_t End) {
  if (I >= End) return 0;
  auto b0 = static_cast<unsigned char>(Text[I]);
  if (b0 < 0x80) return b0;
  int n = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
  if (n < 0 || b0 > 0xF4) return 0xFFFD;
  char32_t cp = b0 & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    if (I + static_cast<std::size_t>(k) >= End) return 0xFFFD;
    auto b = static_cast<unsigned char>(Text[I + static_cast<std::size_t>(k)]);
    if (!IsContinuation(b)) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

// The length of the UTF-8 character whose first byte is at Text[I], at least
// 1 and never past End.
std::size_t Utf8CharLen(const std::string &Text, std::size_t I, std::size_t End) {
  std::size_t n = 1;
  while (I + n < End && IsContinuation(static_cast<unsigned char>(Text[I + n])) && n < 4) ++n;
  return n;
}

}  // namespace

bool IsRegExpWordDelimiter(char32_t Ch) {
  static constexpr UProperty kDelimiterProperties[] = {
      UCHAR_DASH,           UCHAR_EXTENDER,       UCHAR_HYPHEN,
      UCHAR_NONCHARACTER_CODE_POINT, UCHAR_PATTERN_SYNTAX, UCHAR_PATTERN_WHITE_SPACE,
      UCHAR_QUOTATION_MARK, UCHAR_TERMINAL_PUNCTUATION, UCHAR_WHITE_SPACE,
  };
  auto c = static_cast<UChar32>(Ch);
  for (UProperty p : kDelimiterProperties)
    if (u_hasBinaryProperty(c, p)) return true;
  return false;
}

TRegExpUnicodeHelper::TRegExpUnicodeHelper() {
  fMemory.reserve(2048);
  fLines.reserve(16);
  fSearchResults.reserve(8);
}

TRegExpUnicodeHelper::~TRegExpUnicodeHelper() { ClearResults(); }

void TRegExpUnicodeHelper::ClearResults() {
  for (auto &r : fSearchResults) delete r.Sub;
  fSearchResults.clear();
}

void TRegExpUnicodeHelper::AddLine(const std::u16string &WS, std::int32_t LineNo, bool WithCR) {
  // Offsets are kept as 32-bit numbers: a text that would pass 2 GB takes no further lines.
  std::string bytes = Utf16ToUtf8(WS);
  if (fMemory.size() + bytes.size() + 2 > static_cast<std::size_t>(INT32_MAX)) return;
  fLines.push_back({LineNo, static_cast<std::int32_t>(fMemory.size())});
  fMemory += bytes;
  if (WithCR) fMemory += '\n';
}

void TRegExpUnicodeHelper::PositionOf(std::size_t B, std::int32_t &Line, std::int32_t &CharPos,
                                      std::size_t &LineIdx) const {
  Line = -1;
  CharPos = 0;
  LineIdx = 0;
  // The last line that starts at or before B.
  auto it = std::upper_bound(fLines.begin(), fLines.end(), B,
                             [](std::size_t b, const TRELine &l) { return b < static_cast<std::size_t>(l.XPos); });
  if (it == fLines.begin()) return;
  --it;
  LineIdx = static_cast<std::size_t>(it - fLines.begin());
  Line = it->Line;
  std::int32_t n = 0;
  for (std::size_t i = static_cast<std::size_t>(it->XPos); i < B && i < fMemory.size(); ++i) {
    auto c = static_cast<unsigned char>(fMemory[i]);
    if (IsContinuation(c)) continue;
    n += c >= 0xF0 ? 2 : 1;  // characters beyond the BMP take two UTF-16 units
  }
  CharPos = n;
}

bool TRegExpUnicodeHelper::IsWholeWord(std::size_t M, std::size_t E, std::size_t StartLineIdx,
                                       std::int32_t StartCharPos) const {
  std::size_t total = fMemory.size();
  if (M != 0 && StartCharPos != 0) {
    // The character before the hit, inside its line.
    std::size_t lineStart = static_cast<std::size_t>(fLines[StartLineIdx].XPos);
    std::size_t p = M - 1;
    while (p > lineStart && IsContinuation(static_cast<unsigned char>(fMemory[p]))) --p;
    if (!IsRegExpWordDelimiter(DecodeUtf8At(fMemory, p, M))) return false;
  }
  // The end of the text and the start of a line end a word too.
  if (E >= total) return true;
  auto next = std::lower_bound(fLines.begin(), fLines.end(), E,
                               [](const TRELine &l, std::size_t e) { return static_cast<std::size_t>(l.XPos) < e; });
  bool atLineStart = next != fLines.end() && static_cast<std::size_t>(next->XPos) == E;
  if (atLineStart && E > 0) return true;
  return IsRegExpWordDelimiter(DecodeUtf8At(fMemory, E, total));
}

int TRegExpUnicodeHelper::ApplyRegExp(const std::u16string &WS, TURESearchOptions Options) {
  ClearResults();
  // A word boundary alone matches only empty strings between characters.
  if (WS == u"\\b" || WS == u"\\B") return 0;
  if (fLines.empty()) return 0;
  try {
    TPcre re;
    TPattOptions po{poMultiline, poUTF8};
    if (!Options.Has(ureCaseSensitive)) po.Include(poCaseless);
    if (!Options.Has(ureGreed)) po.Include(poUngreedy);
    re.SetPattOptions(po);
    re.SetPattern(Utf16ToUtf8(WS));
    const std::size_t total = fMemory.size();
    std::size_t P = 0;
    while (P <= total) {
      if (re.MatchAtBuf(fMemory.data(), static_cast<std::ptrdiff_t>(total), P) < 0) break;
      TVector v;
      if (!re.GetVector(0, v)) break;
      std::size_t M = static_cast<std::size_t>(v.Start), S = static_cast<std::size_t>(v.End - v.Start);
      TREResult r;
      std::size_t startIdx = 0, endIdx = 0;
      PositionOf(M, r.StartLine, r.StartCharPos, startIdx);
      PositionOf(M + S, r.EndLine, r.EndCharPos, endIdx);
      bool counts = r.StartLine >= 0 && r.EndLine >= 0;
      if (counts && Options.Has(ureWholeWords)) counts = IsWholeWord(M, M + S, startIdx, r.StartCharPos);
      if (counts) {
        if (re.MatchCount() > 1) {
          auto sub = std::make_unique<TStringList>();
          for (int g = 1; g < re.MatchCount(); ++g) sub->Add(Utf8ToUtf16(re.GetMatch(g)));
          r.Sub = sub.release();
        }
        fSearchResults.push_back(r);
      }
      // After an empty hit the search goes on after the whole character, so
      // that it never starts inside one.
      P = S == 0 ? M + Utf8CharLen(fMemory, M, total) : M + S;
    }
  } catch (...) {
    // A pattern that does not compile (or any other failure) ends the search.
  }
  return ResultCount();
}

void TRegExpUnicodeHelper::GetResult(int Index, TREResult &R) const {
  if (Index < 0 || Index >= ResultCount()) {
    R = TREResult();
    return;
  }
  R = fSearchResults[static_cast<std::size_t>(Index)];
}

std::unique_ptr<TStringList> TRegExpUnicodeHelper::ReleaseSub(int Index) {
  if (Index < 0 || Index >= ResultCount()) return nullptr;
  TStringList *s = fSearchResults[static_cast<std::size_t>(Index)].Sub;
  fSearchResults[static_cast<std::size_t>(Index)].Sub = nullptr;
  return std::unique_ptr<TStringList>(s);
}
