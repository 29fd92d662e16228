/*
 * Refills a block of lines to a new width while following caret and other points through the
 * change. Compress joins the lines into one text and ties each point to a word number and an
 * offset; Wrap cuts that text with WrapAt and passes the pieces to AddNewLine, and ProcessNewLine
 * turns the word ties back into line and column. Word count and carry pass from one new line to
 * the next, so the lines must be produced in order, each exactly once. The derived wrappers add
 * width and indents, then a common quote prefix and alignment.
 */
#include "templates/rewrap.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "foundation/text_utils.h"
#include "templates/editor_word_classes.h"
#include "templates/quoting.h"

namespace {

// The character class next to which WrapAt may break a line without a blank.
constexpr int kIdeographClass = 25;

std::uint8_t FlagOf(TTextLinePointFlag F) { return static_cast<std::uint8_t>(1u << F); }

// The words of a line from column From (0-based): [start, end) runs of
// characters other than U+0020.
using TWordSpans = std::vector<std::pair<int, int>>;
void FindWords(const std::u16string &Line, int From, TWordSpans &Words) {
  Words.clear();
  const int len = static_cast<int>(Line.size());
  // A column inside a word starts a span there, so the skipped part of a line never counts as a
  // word.
  for (int i = std::max(From, 0); i < len;) {
    if (Line[static_cast<std::size_t>(i)] == u' ') {
      ++i;
      continue;
    }
    const int start = i;
    while (i < len && Line[static_cast<std::size_t>(i)] != u' ') ++i;
    Words.emplace_back(start, i);
  }
}

// Attaches a point of a line to a word of the block: Base is the number of
// words in the lines before, K the skipped length.
void AttachPoint(TTextLinePoint &P, int LineLength, const TWordSpans &Words, int Base, int K) {
  const int x = P.X;
  const int nw = static_cast<int>(Words.size());
  if (x < K) {
    P.Flags = FlagOf(tlpfSkipped);
    P.Word = Base;
    return;
  }
  if (x >= LineLength) {
    const int lastEnd = nw > 0 ? Words.back().second : 0;
    // Directly behind the last word the point belongs to that word, with its length as offset, so
    // it stays attached to the word's end.
    if (nw > 0 && x == lastEnd && lastEnd > 0) {
      P.Flags = FlagOf(tlpfText);
      P.Word = Base + nw - 1;
      P.WordPos = Words.back().second - Words.back().first;
    } else {
      P.Flags = FlagOf(tlpfSpace);
      P.Word = Base + nw;
      // The negative offset records the distance beyond the last word, less one. For "ab" and x =
      // 5 it is 2 - 5 - 1 = -4, and if no word follows, ProcessNewLine places the point 3 columns
      // after the end.
      P.WordPos = lastEnd - x - 1;
    }
    return;
  }
  for (int w = 0; w < nw; ++w) {
    const auto [start, end] = Words[static_cast<std::size_t>(w)];
    if (x < start) {
      // In the blanks before word w.
      P.Flags = FlagOf(tlpfSpace);
      // Between two words the point is bound to the left one: offset 0 is directly behind it, and
      // larger offsets all end up one column further. Before the first word the offset is
      // negative, which later means the start of that word.
      if (w > 0) {
        P.Word = Base + w - 1;
        P.WordPos = x - Words[static_cast<std::size_t>(w - 1)].second;
      } else {
        P.Word = Base;
        P.WordPos = -(start - x + 1);
      }
      return;
    }
    if (x < end) {
      P.Flags = FlagOf(tlpfText);
      P.Word = Base + w;
      P.WordPos = x - start;
      return;
    }
  }
  // In the blanks after the line's last word: bound to the next word.
  P.Flags = FlagOf(tlpfSpace);
  P.Word = Base + nw;
  P.WordPos = -(LineLength - x + 1);
}

}  // namespace

// ---- TWrapMachine

TWrapMachine::TWrapMachine() : fDoubleSpaceSyntax(EditorWordServices().DoubleSpaceBetweenSentences()) {
  fPoints.reserve(4);
}

TWrapMachine::~TWrapMachine() = default;

// Returns the position after wrapping, while SetPoint stores the one before it. The result is
// therefore only renewed by Wrap, and an index out of range gives -1, -1.
TTextPos TWrapMachine::GetPoint(int Idx) const {
  if (Idx < 0 || Idx >= PointCount()) return {-1, -1};
  const TTextLinePoint &p = fPoints[static_cast<std::size_t>(Idx)];
  return {p.NewX, p.NewY};
}

void TWrapMachine::SetPoint(int Idx, TTextPos V) {
  if (Idx < 0 || Idx >= PointCount()) return;
  fPoints[static_cast<std::size_t>(Idx)].X = V.X;
  fPoints[static_cast<std::size_t>(Idx)].Y = V.Y;
}

int TWrapMachine::AddPoint(TTextPos P, bool IsCaret) {
  if (fPoints.size() == fPoints.capacity()) fPoints.reserve(std::max<std::size_t>(4, fPoints.capacity() * 2));
  TTextLinePoint point;
  point.X = P.X;
  point.Y = P.Y;
  point.IsCaret = IsCaret;
  fPoints.push_back(point);
  return PointCount() - 1;
}

// Only the lines go; the points and their indexes stay valid.
void TWrapMachine::Clear() { TStringList::Clear(); }

std::u16string TWrapMachine::Compress() {
  // This many characters at the start of each line are left out of the joined text.
  const int k = SkipLength();
  const int count = Count();
  std::u16string out;
  std::vector<std::u16string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  std::size_t total = 0;
  for (int y = 0; y < count; ++y) {
    lines.push_back(Strings(y));
    total += lines.back().size() + 1;
  }
  out.reserve(total);
  TWordSpans words;
  int base = 0;
  bool firstWord = true;
  char16_t lastChar = 0;
  for (int y = 0; y < count; ++y) {
    const std::u16string &line = lines[static_cast<std::size_t>(y)];
    FindWords(line, k, words);
    // Points are tied before base grows, so that their word number counts from the start of the
    // block and matches the order in which ProcessNewLine meets the words.
    for (auto &p : fPoints)
      if (p.Y == y) AttachPoint(p, static_cast<int>(line.size()), words, base, k);
    for (const auto &[start, end] : words) {
      if (!firstWord) {
        out += u' ';
        // Runs of blanks in the source have been reduced to word spans, so the second blank after
        // a sentence has to be put back here.
        if (fDoubleSpaceSyntax && IsSentenceEnd(lastChar)) out += u' ';
      }
      out.append(line, static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
      lastChar = line[static_cast<std::size_t>(end - 1)];
      firstWord = false;
    }
    base += static_cast<int>(words.size());
  }
  return out;
}

// Positions are 1-based, and a piece covers p up to but not including e. With "aa bb cc" and room
// for 5, the first piece is 1 to 5, the blank at 6 is skipped and the next starts at 7. A block
// without words yields no lines at all.
bool TWrapMachine::Wrap() {
  const std::u16string text = Compress();
  fWordCount = 0;
  fContinuesWord = false;
  fCarry = 0;
  TStringList out;
  const int n = static_cast<int>(text.size());
  int p = 1;
  while (p <= n) {
    int e = WrapAt(text, p);
    if (e <= p) e = p + 1;  // every line takes at least one character
    // Blanks at a break belong to neither line, unless KeepTrails leaves them at the end of the
    // upper one.
    int q = e;
    while (q <= n && text[static_cast<std::size_t>(q - 1)] == u' ') ++q;
    const int end = KeepTrails() ? q : e;
    // No blank before the piece means that the previous line ended inside a word.
    fContinuesWord = p > 1 && text[static_cast<std::size_t>(p - 2)] != u' ';
    AddNewLine(out, text.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(end - p)), q > n);
    p = q;
  }
  // The list is replaced only when a line differs, but the points have their new positions either
  // way.
  bool changed = out.Count() != Count();
  for (int i = Count() - 1; i >= 0 && !changed; --i) changed = out.Strings(i) != Strings(i);
  if (changed) Assign(out);
  return changed;
}

void TWrapMachine::AddNewLine(TStringList &AList, const std::u16string &AText, bool IsLast) {
  std::u16string s = AText;
  // This runs before the line is added, because the current count is the new line's number and the
  // text may still be padded.
  ProcessNewLine(AList.Count(), s, 1, IsLast);
  AList.Add(s);
}

void TWrapMachine::ProcessNewLine(int LineNo, std::u16string &S, int StartFrom, bool IsLast) {
  TWordSpans words;
  FindWords(S, StartFrom - 1, words);
  const int first = fWordCount;
  // A word broken after an ideograph goes on in the first run of this line:
  // the points beyond its placed part move here, and it is not counted again.
  const int skip = fContinuesWord && !words.empty() ? 1 : 0;
  if (skip) {
    const auto [start, end] = words.front();
    for (auto &p : fPoints) {
      if (p.Word != first - 1 || p.WordPos < 0) continue;
      // fCarry is the part of the word already placed on earlier lines. If three characters were
      // placed, offset 4 lands one column after the start of this run.
      if (p.Has(tlpfText) && p.WordPos >= fCarry) {
        p.NewY = LineNo;
        p.NewX = start + p.WordPos - fCarry;
      } else if (p.Has(tlpfSpace)) {
        p.NewY = LineNo;
        p.NewX = p.WordPos == 0 ? end : end + 1;
      }
    }
  }
  // The continued run was counted on the line where its word began; counting it again would shift
  // all later points by one word.
  const int nw = static_cast<int>(words.size()) - skip;
  for (auto &p : fPoints) {
    const int rel = p.Word - first;
    if (rel < 0 || rel >= nw) continue;
    const auto [start, end] = words[static_cast<std::size_t>(rel + skip)];
    p.NewY = LineNo;
    if (p.Has(tlpfText))
      p.NewX = start + p.WordPos;
    else if (p.Has(tlpfSpace))
      p.NewX = p.WordPos < 0 ? start : (p.WordPos == 0 ? end : end + 1);
    else if (p.Has(tlpfSkipped))
      p.NewX = p.WordPos;
  }
  const int placed = first + nw;
  if (IsLast) {
    // What had no word left is placed after the end, at the distance Compress recorded.
    const int len = static_cast<int>(S.size());
    int pad = len;
    for (auto &p : fPoints) {
      if (p.Word < placed) continue;
      p.NewY = LineNo;
      p.NewX = len + (p.WordPos < 0 ? -p.WordPos - 1 : 0);
      // Only the caret gets real blanks up to its column; other points may lie beyond the end of
      // the line.
      if (p.IsCaret) pad = std::max(pad, p.NewX);
    }
    if (pad > len) S.append(static_cast<std::size_t>(pad - len), u' ');
  }
  if (!words.empty()) {
    const int lastLength = words.back().second - words.back().first;
    // A word that fills this whole line and goes on adds to the carry: cut into 3, 3 and 1, it
    // carries 3 and then 6.
    fCarry = skip && words.size() == 1 ? fCarry + lastLength : lastLength;
  }
  fWordCount = placed;
}

// ---- TCountWrapper

void TCountWrapper::Assign(const TStringsOf<std::u16string> &Source) {
  TWrapMachine::Assign(Source);
  // A negative offset asks for the indent to be derived from the text. Indents of 4, 2 and 6 give
  // 2 for the first and the other lines; blank lines do not count. Afterwards the offset is no
  // longer negative, so later assignments keep it.
  if (fFirstLineOffset >= 0) return;
  fFirstLineOffset = 0;
  int smallest = -1;
  for (int i = 0; i < Count(); ++i) {
    const std::u16string line = Strings(i);
    const std::size_t first = line.find_first_not_of(u' ');
    if (first == std::u16string::npos) continue;
    const int indent = static_cast<int>(first);
    if (smallest < 0 || indent < smallest) smallest = indent;
    if (indent == 0) break;
  }
  if (smallest >= 0) fFirstLineOffset = fLeftOffset = smallest;
}

int TCountWrapper::WrapAt(const std::u16string &S, int StartFrom) {
  const int n = static_cast<int>(S.size());
  // Only the first line starts at position 1, which is how its own indent is chosen. At least one
  // column remains, even if the indent uses up the width.
  const int width = std::max(1, MaxChars() - (StartFrom == 1 ? FirstLineOffset() : LeftOffset()));
  // The search starts one position past the room, since a blank there means that the word before
  // it just fits.
  const int e = StartFrom + width;
  if (n < e) return n + 1;
  auto at = [&](int Pos) { return S[static_cast<std::size_t>(Pos - 1)]; };
  int j = e;
  while (j > StartFrom && at(j) != u' ' && IsWordCharW(at(j)) != kIdeographClass) --j;
  if (j > StartFrom) {
    if (at(j) != u' ') return j + 1;  // after an ideograph
    while (j > StartFrom && at(j) == u' ') --j;
    // A line never starts with a blank, so this ends after the word before
    // the blanks, even when that word is the line's first character.
    return j + 1;
  }
  // With no earlier break, a leading ideograph stands alone on its line.
  if (IsWordCharW(at(StartFrom)) == kIdeographClass) return StartFrom + 1;
  // A single over-long word: it is not broken.
  int f = e;
  while (f <= n && at(f) != u' ') ++f;
  return f;
}

void TCountWrapper::AddNewLine(TStringList &AList, const std::u16string &AText, bool IsLast) {
  const int indent = AList.Count() > 0 ? LeftOffset() : FirstLineOffset();
  if (indent < 1) {
    TWrapMachine::AddNewLine(AList, AText, IsLast);
    return;
  }
  // The indent is added before the points are placed, so their columns include it.
  std::u16string s(static_cast<std::size_t>(indent), u' ');
  s += AText;
  TWrapMachine::AddNewLine(AList, s, IsLast);
}

// ---- TEmailWrapper

int TEmailWrapper::FirstLineOffset() const {
  // A quote start already contains the blanks common to all lines, so a quoted block gets no
  // further indent.
  if (!fQuoteStart.empty()) return 0;
  if (fAlign == waRight || fAlign == waCentre) return fLeftOffset;
  return fFirstLineOffset;
}

int TEmailWrapper::LeftOffset() const { return fQuoteStart.empty() ? fLeftOffset : 0; }

int TEmailWrapper::MaxChars() const { return std::max(0, fMaxChars - static_cast<int>(fQuoteStart.size())); }

std::u16string TEmailWrapper::Compress() {
  // The quote start must be known before the lines are joined and measured, as width and indents
  // depend on it.
  fQuoteStart.clear();
  if (Count() > 0) {
    const std::u16string first = Strings(0);
    const std::u16string prefix = GetQuotePrefix(first);
    if (!prefix.empty()) {
      auto blanksAfter = [&](const std::u16string &Line) {
        std::size_t i = prefix.size();
        while (i < Line.size() && Line[i] == u' ') ++i;
        return i - prefix.size();
      };
      std::size_t extra = blanksAfter(first);
      bool common = true;
      for (int i = 1; i < Count() && common; ++i) {
        const std::u16string line = Strings(i);
        // One line with another prefix makes the whole block unquoted, and its prefixes are then
        // wrapped as ordinary words.
        if (GetQuotePrefix(line) != prefix)
          common = false;
        else if (extra > 0)
          extra = std::min(extra, blanksAfter(line));
      }
      // With prefix "> " and lines having two and one further blanks, the smaller number counts
      // and the quote start becomes ">" with two blanks.
      if (common) fQuoteStart = prefix + std::u16string(extra, u' ');
    }
  }
  return TCountWrapper::Compress();
}

void TEmailWrapper::EmitLine(TStringList &AList, const std::u16string &AText, bool IsLast, bool Raw) {
  if (!fQuoteStart.empty()) {
    std::u16string s = fQuoteStart + AText;
    // Starting behind the quote start keeps initials and ">" from being counted as a word, which
    // would misplace the points.
    ProcessNewLine(AList.Count(), s, static_cast<int>(fQuoteStart.size()) + 1, IsLast);
    AList.Add(s);
  } else if (Raw) {
    TWrapMachine::AddNewLine(AList, AText, IsLast);
  } else {
    TCountWrapper::AddNewLine(AList, AText, IsLast);
  }
}

void TEmailWrapper::AddNewLine(TStringList &AList, const std::u16string &AText, bool IsLast) {
  // An over-long word can make this negative, hence the clamps below. Centring puts half of it in
  // front, rounded down: 7 free columns give 3 blanks.
  const int room = MaxChars() - static_cast<int>(AText.size());
  switch (fAlign) {
    case waRight:
      EmitLine(AList, std::u16string(static_cast<std::size_t>(std::max(room, 0)), u' ') + AText, IsLast, true);
      return;
    case waCentre:
      EmitLine(AList, std::u16string(static_cast<std::size_t>(std::max(room / 2, 0)), u' ') + AText, IsLast, true);
      return;
    case waJustify: {
      std::u16string text = AText;
      // The last line keeps its natural gaps. Widening gaps does not disturb the points, because
      // they are tied to words and placed only afterwards.
      if (room > 0 && !IsLast) {
        int width = MaxChars();
        // The indent is added later by the base class, so its columns are taken off here.
        if (fQuoteStart.empty()) width -= std::max(0, AList.Count() > 0 ? LeftOffset() : FirstLineOffset());
        JustifyLine(text, width);
      }
      EmitLine(AList, text, IsLast, false);
      return;
    }
    case waLeft:
      break;
  }
  EmitLine(AList, AText, IsLast, false);
}
