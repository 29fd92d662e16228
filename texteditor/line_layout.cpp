// The display half of the editing processor: vertical layout of the lines,
// characters to pixels and back, and drawing one line.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "texteditor/text_processor.h"

namespace {

// The red of the wavy line under misspelled words.
constexpr TColor kMisspelledColor = 0x0000FF;

}  // namespace

// Returns a pointer to the runs handed out by GetLineInfo, not a copy. The callers check that the
// line exists before they call and treat a null result as a line without runs.
const TWTextStyleArray *TStdTextProcessor::MeasuredRuns(int Line) {
  const char16_t *s;
  const TWTextStyleArray *runs;
  int len, height, base;
  fText->GetLineInfo(Line, s, len, runs, height, base);
  return runs;
}

// Lines outside the text have a height too: style 0 stands in above the first line and the line
// end style below the last.
int TStdTextProcessor::GetLineHeight(int Line) {
  if (Line < 0) return StyleByID(0).Height();
  if (Line >= fText->Count()) return LineEndStyle(Line).Height();
  // A line not measured yet gets its height from its runs' styles alone: the
  // tops of a long text are laid out without measuring every line's text.
  // The store keeps it, so a line whose height changed is laid out again.
  const TWTextStyleArray &runs = fText->GetTextStyle(Line);
  // A negative width in the first run marks the whole line as not measured.
  if (!runs.empty() && runs.front().Width < 0) {
    int base = 0;
    const int height = RunsHeight(Line, runs, base);
    fText->SetLineHeight(Line, height);
    // Height and base are stored together because drawing and GetCharSize subtract one from the
    // other to find the baseline.
    fText->SetLineBase(Line, base);
    return height;
  }
  return fText->CheckLineHeight(Line);
}

int TTextProcessorBase::ViewLineVPos(int Line) {
  RecalcLineTops();
  const int count = ViewLineCount();
  if (Line <= 0) return 0;
  if (Line >= count) return fTotalLinesHeight + (Line - count) * ViewLineEndStyle(Line).Height();
  return fLines[Line];
}

// The reverse of ViewLineVPos; Offset receives the distance from the top of the line found.
int TTextProcessorBase::ViewLineAtVPos(int VPos, int &Offset) {
  Offset = 0;
  if (VPos <= 0) return 0;
  RecalcLineTops();
  const int count = ViewLineCount();
  if (VPos < fTotalLinesHeight) {
    // The last line whose top is at or above VPos.
    const auto it = std::upper_bound(fLines.begin(), fLines.begin() + count, VPos);
    const int line = static_cast<int>(it - fLines.begin()) - 1;
    Offset = VPos - fLines[line];
    return line;
  }
  // At least 1, since the height is divided by below.
  const int h = std::max(ViewLineEndStyle(count).Height(), 1);
  const int below = VPos - fTotalLinesHeight;
  Offset = below % h;
  return count + below / h;
}

int TTextProcessorBase::ViewTotalHeight() {
  RecalcLineTops();
  return fTotalLinesHeight;
}

// A negative Count means up to the line end. Positions past the end count as blanks: with 5
// characters, StartChar 3 and Count 6, the range ends at 9, so two characters are measured and
// four blanks added.
int TStdTextProcessor::GetTextWidth(int Line, int StartChar, int Count) {
  if (Line < 0 || Line >= fText->Count()) return 0;
  const TWTextStyleArray *runs = MeasuredRuns(Line);
  const std::u16string s = fText->Get(Line);
  const int len = static_cast<int>(s.size());
  StartChar = std::max(StartChar, 0);
  const int end = Count < 0 ? len : StartChar + Count;
  const int inEnd = std::min(end, len);
  int width = 0;
  if (!runs || runs->empty()) {
    if (inEnd > StartChar) width += LineEndStyle(Line).TextWidth(s.data() + StartChar, inEnd - StartChar);
  } else {
    for (const auto &r : *runs) {
      const int from = std::max(r.Start, StartChar), to = std::min(r.Start + r.Len, inEnd);
      if (to <= from) continue;
      // A run wholly inside the range uses its stored width; a run cut by either end, or not
      // measured yet, has its text measured here.
      if (from == r.Start && to == r.Start + r.Len && r.Width >= 0) {
        width += r.Width;
      } else {
        TStdTextStyle &style = StyleByID(r.ID);
        width += style.TextWidth(s.data() + from, to - from);
        // The overhang is added only when more of the range follows this piece.
        if (to < inEnd) width += style.Overhang();
      }
    }
  }
  // The larger of start and length keeps a range that begins past the end right: length 5, start 8
  // and count 2 give two blanks, not five.
  if (end > std::max(StartChar, len)) width += (end - std::max(StartChar, len)) * LineEndStyle(Line).SpaceWidth();
  return width;
}

// Turns a pixel offset into a character position. PastEnd tells how many blank widths X lies
// behind the text, and the result includes them, so it can exceed the line length.
int TStdTextProcessor::GetCharFromPos(int Line, int X, int &PastEnd, int *Percent) {
  PastEnd = 0;
  if (Percent) *Percent = 0;
  if (X <= 0) return 0;
  const TWTextStyleArray *runs = Line >= 0 && Line < fText->Count() ? MeasuredRuns(Line) : nullptr;
  const int space = LineEndStyle(Line).SpaceWidth();
  // The text length is 0 here, so the position and PastEnd are the same number.
  if (!runs || fText->GetLineLength(Line) == 0) {
    PastEnd = space > 0 ? X / space : 0;
    return PastEnd;
  }
  const std::u16string s = fText->Get(Line);
  int left = 0;
  for (const auto &r : *runs) {
    const int right = left + std::max(r.Width, 0);
    if (right > X) {
      TCanvas *canvas = GetMeasureDC();
      // Without a canvas the position inside the run can't be measured, so the start of the run is
      // returned.
      if (!canvas) return r.Start;
      int extra = 0;
      return r.Start + StyleByID(r.ID).GetCharFromPos(*canvas, s.data() + r.Start, r.Len, X - left, extra, Percent);
    }
    // X on the border belongs to the position behind the run. With widths 30 and 20, X = 30 ends
    // the first run, while 35 is looked up 5 pixels into the second.
    if (right == X) return r.Start + r.Len;
    left = right;
  }
  PastEnd = space > 0 ? (X - left) / space : 0;
  return static_cast<int>(s.size()) + PastEnd;
}

// BaseLine and AscentPoint are distances down from the top of the line. With a line of height 20
// and base 5, BaseLine is 15; a style of height 12 and base 3 then has its top at 15 + 3 - 12 = 6.
void TStdTextProcessor::GetCharSize(int Line, int CharPos, TTextSize &Size, int &BaseLine, int &AscentPoint) {
  const int height = GetLineHeight(Line);
  BaseLine = height - fText->GetLineBase(Line);
  const int len = fText->GetLineLength(Line);
  const TWTextStyleArray *runs = Line >= 0 && Line < fText->Count() ? MeasuredRuns(Line) : nullptr;
  TStdTextStyle *style = &LineEndStyle(Line);
  if (CharPos >= 0 && CharPos < len && runs) {
    for (const auto &r : *runs)
      if (CharPos >= r.Start && CharPos < r.Start + r.Len) {
        style = &StyleByID(r.ID);
        break;
      }
    const std::u16string s = fText->Get(Line);
    Size.cx = style->TextWidth(s.data() + CharPos, 1);
  } else {
    Size.cx = style->SpaceWidth();
    // Without runs or a height the line gives no usable baseline, so it comes from the style
    // alone.
    if (!runs || height <= 0) BaseLine = style->Height() - style->BaseLine();
  }
  Size.cy = style->Height();
  AscentPoint = BaseLine + style->BaseLine() - style->Height();
}

int TStdTextProcessor::LinesInHeight(int, int Height) {
  GetMeasureDC();
  // An estimate from one font height plus the spacing, whatever the styles of the lines: 100
  // pixels at a step of 16 give 6 lines.
  const int step = GetLineSpacing() + MeasureFontHeight();
  return step > 0 ? std::abs(Height / step) : 0;
}

int TStdTextProcessor::GetSpaceWidth(int Line, int) { return LineEndStyle(Line).SpaceWidth(); }

void TTextProcessorBase::FillMarkedLineEnd(TCanvas &Canvas, const TRect &R, TStdTextStyle &EndStyle, int Len,
                                           const std::vector<TLinePoint> &Marks, const std::function<int(int)> &XOf) {
  // A mark with a negative length has no end. The fill starts at the mark or at the text end,
  // whichever is further right, but not left of R when the line is scrolled.
  for (const TLinePoint &m : Marks)
    if (m.Len < 0 || m.Start + m.Len > Len)
      EndStyle.FillRect(Canvas, {std::max(XOf(std::max(m.Start, Len)), R.Left), R.Top, R.Right, R.Bottom},
                        m.SelType == 1 ? edfSearchSelection : edfSelected);
}

// Start and Len index S, while marks and XOf count from MarkBase, so p converts between the two.
void TTextProcessorBase::DrawMarkedRun(TCanvas &Canvas, const TRect &R, TStdTextStyle &Style, TRect Text,
                                       const char16_t *S, int Start, int Len, int MarkBase,
                                       const std::vector<TLinePoint> &Marks, const std::function<int(int)> &XOf,
                                       int Width) {
  if (Marks.empty()) {
    Style.DrawText(0, Canvas, R, Text, S + Start, Len, true, Width);
    return;
  }
  // The run in pieces of one look each: the flags at a position and where they change next.
  for (int from = Start; from < Start + Len;) {
    const int p = from - MarkBase;
    // INT32_MAX stands for no change ahead. It is tested before MarkBase is added, which would
    // otherwise overflow.
    int next = INT32_MAX;
    TEditorDrawFlags flags = 0;
    // Where marks overlap, the later one in the list decides the look. The next change always lies
    // beyond p, so the outer loop moves forward.
    for (const TLinePoint &m : Marks) {
      const int end = m.Len < 0 ? INT32_MAX : m.Start + m.Len;
      if (p >= m.Start && p < end) {
        flags = m.SelType == 1 ? edfSearchSelection : edfSelected;
        next = std::min(next, end);
      } else if (m.Start > p) {
        next = std::min(next, m.Start);
      }
    }
    // For a run of 10 characters from 0 and a mark from 3 with length 4, the pieces are 0 to 3, 3
    // to 7 and 7 to 10.
    const int to = next == INT32_MAX ? Start + Len : std::min(next + MarkBase, Start + Len);
    Text.Left = Text.Right = XOf(p);
    // The stored width fits only the undivided run, so a piece is passed -1 instead.
    const bool whole = from == Start && to == Start + Len;
    Style.DrawText(flags, Canvas, R, Text, S + from, to - from, to == Start + Len, whole ? Width : -1);
    from = to;
  }
}

void TStdTextProcessor::DrawLine(TCanvas &Canvas, int Line, int StartX, const TRect &R) {
  Canvas.SetFont(ProcessorFont());
  if (Line < 0 || Line >= fText->Count()) return;
  const std::vector<TLinePoint> marks = fEdit ? fEdit->LineSelections(Line) : std::vector<TLinePoint>{};
  const int len = fText->GetLineLength(Line);
  const auto xOf = [&](int P) { return R.Left + GetTextWidth(Line, 0, P) - StartX; };
  // A selection that runs to the line end also covers the room after the text.
  FillMarkedLineEnd(Canvas, R, LineEndStyle(Line), len, marks, xOf);
  const TWTextStyleArray *runs = MeasuredRuns(Line);
  if (!runs || len == 0) return;
  const std::u16string s = fText->Get(Line);
  const int lineHeight = fText->GetLineHeight(Line), lineBase = fText->GetLineBase(Line);
  // Runs measured on the measuring canvas keep their widths for drawing;
  // without one they hold estimates, and drawing measures them.
  const bool measured = GetMeasureDC() != nullptr;
  int left = 0;
  for (const auto &r : *runs) {
    const int width = std::max(r.Width, 0);
    const int x = R.Left + left - StartX;
    left += width;
    // left is already the right edge of this run, so runs ending before the scrolled-in part are
    // skipped; the first one starting beyond the right edge ends the loop.
    if (left < StartX) continue;
    if (x >= R.Right) break;
    // Puts every run on the common baseline of the line, so smaller text sits lower instead of
    // hanging from the top.
    const int top = R.Top + (lineHeight - lineBase) - (r.Height - r.BaseLine);
    DrawMarkedRun(Canvas, R, StyleByID(r.ID), {x, top, x, top + r.Height}, s.data(), r.Start, r.Len, 0, marks, xOf,
                  measured ? r.Width : -1);
  }
  for (const auto &w : fText->GetSpelling(Line)) {
    const int from = GetTextWidth(Line, 0, w.Start) + R.Left - StartX;
    const int to = GetTextWidth(Line, 0, w.Start + w.Len) + R.Left - StartX;
    if (to <= R.Left || from >= R.Right) continue;
    std::vector<TCanvasPoint> wave;
    bool up = true;
    // The line goes through points 2 pixels apart, in turn 3 and 1 above the bottom: from x = 10
    // they are at 10, 12, 14 and so on. Limiting x to R avoids points for hidden parts of a long
    // word.
    for (int x = std::max(from, R.Left); x < std::min(to, R.Right); x += 2, up = !up)
      wave.push_back({x, up ? R.Bottom - 3 : R.Bottom - 1});
    Canvas.Polyline(wave, kMisspelledColor);
  }
}
