/*
 * Breaks the stored lines of a text into display rows and answers questions about text, sizes and
 * drawing in terms of those rows. BuildRows runs the wrapper over the lines and fills fWrapLines,
 * whose records tie a row to its stored line, start and length. Reading and display methods add
 * the row's Start to get a stored position and then work on fText. Rows of one stored line are
 * neighbours, and a real line end lies only where Line changes. The table has to be rebuilt
 * through RewrapLines when text, styles or wrap limit change.
 */
#include "texteditor/wrap_processor.h"

#include <algorithm>

#include "foundation/charsets.h"

namespace {

bool IsPrefixStyle(int ID) { return ID == wsiQuotePrefixEven || ID == wsiQuotePrefixOdd; }
// This is a range test, so it depends on the numeric order of the style IDs: an ID added between
// the two bounds would count as a quote style too.
bool IsQuoteStyle(int ID) { return (ID >= wsiQuoteEven && ID <= wsiQuotePrefixOdd) || ID == 9 || ID == 10; }

}  // namespace

// ---- Wrappers

void TWMEBySizeWrapper::InitWrapLimit() {
  const int width = fProcessor.Editor() ? fProcessor.Editor()->TextAreaWidth() : 0;
  // Without an editor, or before its text area has a width, 600 stands in, so wrapping has a
  // positive limit to start from.
  fWrapLimit = width > 0 ? width : 600;
}

// Fills Rows for one stored line and cuts any run that crosses a row break, so that afterwards a
// run belongs to one row only. RowRuns and the width methods depend on this. Runs is replaced, and
// RunsModified set, only when a cut was made.
void TWMEPixelWrapper::Wrap(const char16_t *S, int Len, TWMEWrapArray &Rows, TWTextStyleArray &Runs,
                            bool &RunsModified) {
  Rows.clear();
  RunsModified = false;
  if (Runs.empty()) {
    // A line without runs still gets one empty row; otherwise it would vanish from the display and
    // from the row numbering.
    Rows.push_back({0, 0, 0, -1, 0, 0});
    return;
  }
  const bool quoted = IsPrefixStyle(Runs.front().ID);
  const int prefixEnd = quoted ? Runs.front().Start + Runs.front().Len : 0;
  const int prefixWidth = quoted ? Runs.front().Width : 0;
  int limit = fWrapLimit;
  TWTextStyleArray out;
  std::vector<TWTextStyle> pending(Runs.begin(), Runs.end());
  std::size_t next = 0;
  int rowStart = pending.front().Start;
  bool firstRow = true;
  TCanvas *canvas = fProcessor.GetMeasureDC();
  auto widthOf = [&](const TWTextStyle &R, int From, int Count) {
    return fProcessor.StyleByID(R.ID).TextWidth(S + From, Count);
  };
  while (next < pending.size()) {
    // Runs that fit whole.
    int width = 0;
    // Whole runs are taken by their stored widths, and a run that exactly reaches the limit still
    // fits. With a limit of 100 and runs of 60, 40 and 10, the first two are taken and i stops at
    // the third.
    std::size_t i = next;
    while (i < pending.size() && width + pending[i].Width <= limit) width += pending[i++].Width;
    int breakAt;
    if (i == pending.size()) {
      breakAt = Len;
    } else {
      const TWTextStyle &r = pending[i];
      // When there is no canvas to measure with, fit stays 0 and the search for a break starts at
      // the beginning of the run that did not fit.
      int fit = 0;
      if (width <= limit && canvas) {
        int extra = 0;
        fit = std::min(fProcessor.StyleByID(r.ID).GetCharFromPos(*canvas, S + r.Start, r.Len, limit - width, extra,
                                                                  nullptr),
                       r.Len);
      }
      const int pos = r.Start + fit;
      breakAt = -1;
      if (pos < Len && S[pos] == u' ') {
        int j = pos;
        while (j < Len && S[j] == u' ') ++j;
        // These blanks are not counted against the limit, so a row's width can exceed it by its
        // trailing blanks.
        breakAt = j;  // blanks at the end of a line join its last row
      } else {
        // The first row of a quoted line may not break inside the prefix, so the backward search
        // stops at the prefix's end.
        const int floor = firstRow && quoted ? std::max(rowStart, prefixEnd) : rowStart;
        for (int k = pos - 1; k >= floor; --k)
          if (S[k] == u' ') {
            // The blank stays on the upper row. In "one two three" with pos 10, the search meets
            // the blank at 7 and breaks at 8, giving "one two " and "three".
            breakAt = k + 1;
            break;
          }
        if (breakAt < 0) {
          // One word longer than the row: the row runs to its end and the blanks after it.
          int j = std::max(pos, floor);
          while (j < Len && S[j] != u' ') ++j;
          while (j < Len && S[j] == u' ') ++j;
          breakAt = j;
        }
      }
      // A row has to take at least one character, or the outer loop would not advance.
      if (breakAt <= rowStart) breakAt = std::min(Len, pos + 1);
    }
    // The runs of the row, the one the break falls into cut in two.
    int rowWidth = 0;
    while (next < pending.size() && pending[next].Start < breakAt) {
      TWTextStyle r = pending[next];
      if (r.Start + r.Len > breakAt) {
        TWTextStyle rest = r;
        r.Len = breakAt - r.Start;
        // The first part is measured again and the rest gets the difference, so the two add up to
        // the old width: a run of 50 whose first part measures 30 leaves 20.
        r.Width = widthOf(r, r.Start, r.Len);
        rest.Start = breakAt;
        rest.Len -= r.Len;
        rest.Width = std::max(pending[next].Width - r.Width, 0);
        // The remainder takes the run's place in pending and next is not advanced, so the
        // following row starts with it.
        pending[next] = rest;
        RunsModified = true;
        out.push_back(r);
        rowWidth += r.Width;
        break;
      }
      out.push_back(r);
      rowWidth += r.Width;
      ++next;
    }
    Rows.push_back({0, rowStart, breakAt - rowStart, -1, rowWidth, 0});
    rowStart = breakAt;
    // Later rows are drawn indented by the prefix width, so they have that much less room: a limit
    // of 600 with a prefix of 20 leaves 580.
    if (firstRow && quoted) limit = fWrapLimit - prefixWidth;
    firstRow = false;
    if (breakAt >= Len) {
      // The loop above takes only runs that start before the break. Empty runs at Len must be
      // carried over here, or they would be lost when out replaces Runs.
      for (; next < pending.size(); ++next) out.push_back(pending[next]);  // empty runs at the end
      break;
    }
  }
  if (RunsModified) Runs = std::move(out);
}

// ---- The processor

TWrapTextProcessor::TWrapTextProcessor(TTextProcessorEditor *Editor) : TStdTextProcessor(Editor) {
  // The editing processor's constructor attached the editing provider.
  fStyleProvider->Unregister(fStyleProvID);
  AttachStyleProvider();
  LoadStyles();
  SetWrapper(std::make_unique<TWMEBySizeWrapper>(*this));
}

void TWrapTextProcessor::AttachStyleProvider() {
  TStdStyleProvider *installed = TextStyleServices().ViewerProvider ? TextStyleServices().ViewerProvider() : nullptr;
  fStyleProvider = installed ? installed : &SharedViewStyleProvider();
  // The callback captures this, so the registration must not outlive the processor.
  fStyleProvID = fStyleProvider->Register([this](TObject *) {
    ResetStyles();
    if (fEdit && fEdit->HasWindow()) fEdit->Invalidate();
  });
  const TColor forced = fStyleProvider->ForceBkColor();
  if (forced != clNone && fEdit) fEdit->SetBkColor(forced);
}

void TWrapTextProcessor::CreateLines() {
  TTextProcessorBase::CreateLines();
  SetWrapper(std::make_unique<TWMEBySizeWrapper>(*this));
}

// Sets the wrapper and its first limit but does not rewrap. Existing rows stand until the next
// SetText or RewrapLines.
void TWrapTextProcessor::SetWrapper(std::unique_ptr<TWMETextWrapper> Wrapper) {
  fWrapper = std::move(Wrapper);
  fWrapper->InitWrapLimit();
}

void TWrapTextProcessor::SetStyleProvider(TStdStyleProvider *Provider) {
  // A null provider or the current one changes nothing, which avoids a needless rewrap.
  if (!Provider || Provider == fStyleProvider) return;
  TStdTextProcessor::SetStyleProvider(Provider);
  RewrapLines(true);
}

void TWrapTextProcessor::SetText(const std::u16string &Text) {
  if (TEditTextNotificator *n = Notify()) n->TextCleared();
  fText->LockSpelling(0);
  fText->SetTextStr(Text);
  RewrapLines(false);
  fText->SetLanguages({});
  // The count sent is in rows, not stored lines, so it has to follow RewrapLines.
  if (TEditTextNotificator *n = Notify()) n->LineCountChanged(GetLineCount());
}

void TWrapTextProcessor::ClearText() {
  fText->Clear();
  // Rows refer to stored lines by index, so they must go together with the text.
  fWrapLines.clear();
}

void TWrapTextProcessor::EditorResize(int TextAreaWidth) {
  bool rewrap = false;
  // The wrapper decides whether the new width matters; if it leaves rewrap false, rows and editor
  // positions stay untouched.
  fWrapper->SizeChanged(TextAreaWidth, rewrap);
  if (!rewrap) return;
  RewrapLines(true);
  if (TEditTextNotificator *n = Notify()) n->LineCountChanged(GetLineCount());
  if (fEdit && fEdit->HasWindow()) fEdit->Invalidate();
}

// Rebuilds the rows while keeping the editor's positions on the same characters. Positions become
// stored ones through the old table, BuildRows replaces the table, and the new one turns them
// back. Character 5 of a row starting at 80 is held as 85 in its stored line meanwhile.
void TWrapTextProcessor::RewrapLines(bool ForceReset) {
  // The editor's positions stand on rows: they go over as stored positions.
  if (fEdit && !fWrapLines.empty())
    fEdit->MapPositions([this](int &Line, int &Char) {
      if (!ValidRow(Line)) return;
      Char += fWrapLines[static_cast<std::size_t>(Line)].Start;
      Line = fWrapLines[static_cast<std::size_t>(Line)].Line;
    });
  BuildRows(ForceReset);
  // Line and Char serve as both input and output here. That works because LinePosToRowPos takes
  // its inputs by value.
  if (fEdit && !fWrapLines.empty())
    fEdit->MapPositions([this](int &Line, int &Char) { LinePosToRowPos(Line, Char, Line, Char); });
}

void TWrapTextProcessor::BuildRows(bool ForceReset) {
  if (ForceReset) fText->ResetStyles();
  fMaxLineWidth = 10;
  fMaxLineWidthIdx = 0;
  if (fWrapLimit < 1) fWrapLimit = 120;
  fWrapLines.clear();
  fWrapMaxLen = 0;
  TWMEWrapArray rows;
  for (int l = 0; l < fText->Count(); ++l) {
    const char16_t *s;
    const TWTextStyleArray *runs;
    int len, height, base;
    fText->GetLineInfo(l, s, len, runs, height, base);
    // The wrapper may cut runs, so it gets a copy; the stored runs are replaced only when it
    // reports a change.
    TWTextStyleArray copy = runs ? *runs : TWTextStyleArray();
    if (len == 0) copy.clear();
    bool modified = false;
    fWrapper->Wrap(s, len, rows, copy, modified);
    if (modified) fText->SetTextStyle(l, copy);
    for (auto &row : rows) {
      row.Line = l;
      // A height of -1 marks the row as unmeasured; GetLineHeight measures it when first asked.
      row.Height = -1;
      if (row.Width > fMaxLineWidth) {
        fMaxLineWidth = row.Width;
        fMaxLineWidthIdx = static_cast<int>(fWrapLines.size());
      }
      fWrapMaxLen = std::max(fWrapMaxLen, row.Len);
      fWrapLines.push_back(row);
    }
  }
  fText->SetHeightsModified(true);
}

// Finds the row holding a stored position. The binary search needs fWrapLines sorted by Line, as
// BuildRows leaves it. A position on a row boundary goes to the start of the next row, except at
// the end of the stored line. With rows of 8 and 5 characters, position 8 gives character 0 of the
// second row and 13 gives its character 5. A line without rows returns the input unchanged.
void TWrapTextProcessor::LinePosToRowPos(int Line, int CharPos, int &Row, int &RowChar) {
  Row = Line;
  RowChar = CharPos;
  auto it = std::lower_bound(fWrapLines.begin(), fWrapLines.end(), Line,
                             [](const TWMEWrapRecord &R, int L) { return R.Line < L; });
  if (it == fWrapLines.end() || it->Line != Line) return;
  for (; it + 1 != fWrapLines.end() && (it + 1)->Line == Line && CharPos >= it->Start + it->Len; ++it) {
  }
  Row = static_cast<int>(it - fWrapLines.begin());
  RowChar = CharPos - it->Start;
}

// ---- Reading

std::u16string TWrapTextProcessor::GetLine(int Row) {
  if (!ValidRow(Row)) return {};
  const TWMEWrapRecord &r = fWrapLines[Row];
  return fText->Get(r.Line).substr(r.Start, r.Len);
}

int TWrapTextProcessor::GetLineLength(int Row) { return ValidRow(Row) ? fWrapLines[Row].Len : 0; }

// Joins stored lines, so wrapping leaves no trace in the result. The last line also gets a line
// end.
std::u16string TWrapTextProcessor::GetText() {
  std::u16string out;
  for (int i = 0; i < fText->Count(); ++i) out += fText->Get(i) + u"\r\n";
  return out;
}

// Returns up to Count characters from a row position, with a stored line's end counting as one
// carriage return and a wrap as nothing. For the lines "ab" and "cd", a Count of 4 from the start
// gives "ab", the return and "c".
std::u16string TWrapTextProcessor::GetTextChunk(int Row, int CharPos, int Count) {
  std::u16string out;
  int pos = std::max(CharPos, 0);
  for (int r = std::max(Row, 0); r < GetLineCount() && static_cast<int>(out.size()) < Count; ++r, pos = 0) {
    const std::u16string s = GetLine(r);
    if (pos < static_cast<int>(s.size())) out += s.substr(pos, static_cast<std::size_t>(Count) - out.size());
    const bool lineEnd = r + 1 >= GetLineCount() || fWrapLines[r + 1].Line != fWrapLines[r].Line;
    if (lineEnd && static_cast<int>(out.size()) < Count) out += u'\r';
  }
  return out;
}

// Counts the characters between two row positions given in either order. A negative EndRow means
// the last row and a negative EndChar the end of its row. With "hello " and "world" as rows of one
// line, "x" as the next line and LineEndLen 2, the whole range counts 6 + 5 + 2 + 1 = 14.
int TWrapTextProcessor::GetCharCount(int StartRow, int StartChar, int EndRow, int EndChar, int LineEndLen) {
  const int count = GetLineCount();
  if (count == 0) return 0;
  const int last = count - 1;
  if (EndRow < 0) EndRow = last;
  if (EndChar < 0) EndChar = GetLineLength(std::min(EndRow, last));
  auto clip = [&](int &R, int &C) {
    if (R > last) {
      R = last;
      C = GetLineLength(last);
    }
    R = std::max(R, 0);
    C = std::clamp(C, 0, GetLineLength(R));
  };
  clip(StartRow, StartChar);
  clip(EndRow, EndChar);
  if (EndRow < StartRow || (EndRow == StartRow && EndChar < StartChar)) {
    std::swap(StartRow, EndRow);
    std::swap(StartChar, EndChar);
  }
  if (StartRow == EndRow) return EndChar - StartChar;
  int n = GetLineLength(StartRow) - StartChar;
  for (int r = StartRow + 1; r <= EndRow; ++r) {
    if (fWrapLines[r].Line != fWrapLines[r - 1].Line) n += LineEndLen;
    n += r < EndRow ? GetLineLength(r) : EndChar;
  }
  return n;
}

void TWrapTextProcessor::SaveToStream(TStream &Stream, int StartRow, int StartPos, int EndRow, int EndPos) {
  SaveToTextStream(Stream, StartRow, StartPos, EndRow, EndPos, 1200);
}

// Writes the range between two row positions, in either order, with a line end only between stored
// lines and none added after the last. Unlike in GetCharCount, a negative end row means the very
// start of the text, not its end.
void TWrapTextProcessor::SaveToTextStream(TStream &Stream, int StartRow, int StartPos, int EndRow, int EndPos,
                                          int CodePage) {
  const int count = GetLineCount();
  if (count == 0) return;
  auto clip = [&](int &R, int &P) {
    if (R >= count) {
      R = count - 1;
      P = GetLineLength(R);
    } else if (R < 0) {
      R = 0;
      P = 0;
    }
    P = std::clamp(P, 0, GetLineLength(R));
  };
  clip(StartRow, StartPos);
  clip(EndRow, EndPos);
  if (EndRow < StartRow || (EndRow == StartRow && EndPos < StartPos)) {
    std::swap(StartRow, EndRow);
    std::swap(StartPos, EndPos);
  }
  auto write = [&](std::u16string_view Piece) {
    if (CodePage == 1200) {
      std::string bytes;
      // Code page 1200 is UTF-16 with the low byte first, so "A" becomes the bytes 41 00. No byte
      // order mark is written.
      for (char16_t c : Piece) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
      Stream.WriteString(bytes);
    } else {
      Stream.WriteString(UnicodeToCodePage(Piece, CodePage));
    }
  };
  for (int r = StartRow; r <= EndRow; ++r) {
    if (r > StartRow && fWrapLines[r].Line != fWrapLines[r - 1].Line) write(u"\r\n");
    const std::u16string s = GetLine(r);
    const int from = r == StartRow ? StartPos : 0;
    const int to = r == EndRow ? EndPos : static_cast<int>(s.size());
    if (to > from) write(std::u16string_view(s).substr(from, to - from));
  }
}

std::u16string TWrapTextProcessor::GetDefaultURLPrefix(int Row) {
  return ValidRow(Row) ? fText->GetDefaultURLPrefix(fWrapLines[Row].Line) : std::u16string();
}

bool TWrapTextProcessor::IsSpellingValid(int Row, int CharPos) {
  if (!ValidRow(Row) || CharPos >= fWrapLines[Row].Len) return true;
  for (const auto &w : fText->GetSpelling(fWrapLines[Row].Line)) {
    // Spelling entries hold positions in the stored line. In a row starting at 8, character 2 is
    // position 10, which a word with Start 10 and Len 4 covers, as it does up to 13.
    const int c = fWrapLines[Row].Start + CharPos;
    if (w.Start <= c && c < w.Start + w.Len) return false;
  }
  return true;
}

void TWrapTextProcessor::IgnoreWord(int Row, int CharPos) {
  if (!ValidRow(Row) || CharPos >= fWrapLines[Row].Len) return;
  TStdTextProcessor::IgnoreWord(fWrapLines[Row].Line, fWrapLines[Row].Start + CharPos);
}

int TWrapTextProcessor::GetAreaID(int Row, int CharPos, int X, int Y) {
  if (!ValidRow(Row)) return 0;
  return TStdTextProcessor::GetAreaID(fWrapLines[Row].Line, fWrapLines[Row].Start + CharPos, X, Y);
}

std::unique_ptr<TRegExpUnicodeHelper> TWrapTextProcessor::GetRegExpHelper() {
  auto helper = std::make_unique<TRegExpUnicodeHelper>();
  // The last argument tells the helper whether a stored line ends with this row or runs on into
  // the next.
  for (int r = 0; r < GetLineCount(); ++r)
    helper->AddLine(GetLine(r), r, r + 1 >= GetLineCount() || fWrapLines[r + 1].Line != fWrapLines[r].Line);
  return helper;
}

// ---- Display

TStdTextStyle &TWrapTextProcessor::ViewLineEndStyle(int Row) {
  return ValidRow(Row) ? LineEndStyle(fWrapLines[Row].Line) : StyleByID(0);
}

// Collects the runs that start within a row, which is enough because Wrap cut them at the row
// breaks. The pointers lead into the text's own style array, so they must not be kept across a
// rewrap or style change. WithPrefix adds the quote run that opens the stored line to a
// continuation row.
std::vector<const TWTextStyle *> TWrapTextProcessor::RowRuns(int Row, bool WithPrefix) {
  std::vector<const TWTextStyle *> out;
  if (!ValidRow(Row)) return out;
  const TWMEWrapRecord &row = fWrapLines[Row];
  const TWTextStyleArray &runs = fText->GetTextStyle(row.Line);
  if (WithPrefix && row.Start > 0 && !runs.empty() && IsQuoteStyle(runs.front().ID)) out.push_back(&runs.front());
  // Taking an empty row as one character long lets it find a run that starts at its position.
  for (const auto &r : runs)
    if (r.Start >= row.Start && r.Start < row.Start + std::max(row.Len, 1)) out.push_back(&r);
  return out;
}

// BaseLine is the distance from the baseline down to the bottom. The largest part below and the
// largest part above are found separately, so mixed runs can need more than the tallest one:
// heights 16 and 20 with baselines 4 and 3 give 4 + 17 = 21.
void TWrapTextProcessor::MeasureRow(int Row) {
  TWMEWrapRecord &row = fWrapLines[Row];
  int base = 0, ascent = 1;
  for (const TWTextStyle *r : RowRuns(Row, true)) {
    base = std::max(base, static_cast<int>(r->BaseLine));
    ascent = std::max(ascent, r->Height - r->BaseLine);
  }
  row.BaseLine = base;
  row.Height = base + ascent;
}

int TWrapTextProcessor::GetLineHeight(int Row) {
  if (!ValidRow(Row)) return ViewLineEndStyle(Row).Height();
  if (fWrapLines[Row].Height <= 0) MeasureRow(Row);
  const int h = fWrapLines[Row].Height;
  // A row without runs measures exactly 1, and the line end style's height is used instead. Line
  // spacing is added to the result only, never to the stored height.
  return (h > 1 ? h : ViewLineEndStyle(Row).Height()) + GetLineSpacing();
}

int TWrapTextProcessor::RowIndent(int Row) {
  // The first row contains the prefix as text, so only later rows are indented.
  if (!ValidRow(Row) || fWrapLines[Row].Start == 0) return 0;
  const TWTextStyleArray &runs = fText->GetTextStyle(fWrapLines[Row].Line);
  return !runs.empty() && IsQuoteStyle(runs.front().ID) ? std::max(runs.front().Width, 0) : 0;
}

// Gives the width of part of a row; a negative Count means up to the row's end. Runs covered whole
// use their stored width and partly covered ones are measured. Starting at 0 includes the indent,
// so the result can serve as an x position.
int TWrapTextProcessor::GetTextWidth(int Row, int StartChar, int Count) {
  if (!ValidRow(Row)) return 0;
  const TWMEWrapRecord &row = fWrapLines[Row];
  const int space = ViewLineEndStyle(Row).SpaceWidth();
  const int end = Count < 0 ? row.Len : StartChar + Count;
  if (fText->GetTextStyle(row.Line).empty()) return (end - StartChar) * space;
  const std::u16string s = fText->Get(row.Line);
  int width = StartChar == 0 ? RowIndent(Row) : 0;
  const int a = row.Start + std::max(StartChar, 0), b = row.Start + std::min(end, row.Len);
  for (const TWTextStyle *r : RowRuns(Row, false)) {
    const int from = std::max(r->Start, a), to = std::min(r->Start + r->Len, b);
    if (to <= from) continue;
    width += from == r->Start && to == r->Start + r->Len ? r->Width
                                                         : StyleByID(r->ID).TextWidth(s.data() + from, to - from);
  }
  // Positions past the row's end count as blanks: in a row of 5, StartChar 3 and Count 6 end at 9,
  // which adds 4 blanks.
  if (end > row.Len) width += (end - std::max(StartChar, row.Len)) * space;
  return width;
}

int TWrapTextProcessor::GetCharFromPos(int Row, int X, int &PastEnd, int *Percent) {
  PastEnd = 0;
  if (Percent) *Percent = 0;
  if (!ValidRow(Row)) return 0;
  X -= RowIndent(Row);
  if (X <= 0) return 0;
  const TWMEWrapRecord &row = fWrapLines[Row];
  const std::u16string s = fText->Get(row.Line);
  int left = 0;
  for (const TWTextStyle *r : RowRuns(Row, false)) {
    const int right = left + std::max(r->Width, 0);
    if (right > X) {
      TCanvas *canvas = GetMeasureDC();
      if (!canvas) return r->Start - row.Start;
      int extra = 0;
      return r->Start - row.Start +
             StyleByID(r->ID).GetCharFromPos(*canvas, s.data() + r->Start, r->Len, X - left, extra, Percent);
    }
    left = right;
  }
  const int space = ViewLineEndStyle(Row).SpaceWidth();
  // To the right of the text, X falls on imagined blanks. With a row of 10 characters ending at
  // 80, blanks of 5 and X at 92, PastEnd is 2 and the result 12.
  PastEnd = space > 0 ? (X - left) / space : 0;
  return row.Len + PastEnd;
}

void TWrapTextProcessor::GetCharSize(int Row, int CharPos, TTextSize &Size, int &BaseLine, int &AscentPoint) {
  TStdTextStyle &style = ViewLineEndStyle(Row);
  // This call must come before BaseLine is read below, since it measures a row that has no height
  // yet.
  const int height = GetLineHeight(Row);
  BaseLine = height - (ValidRow(Row) ? fWrapLines[Row].BaseLine : 0);
  // BaseLine counts down from the row's top here, and AscentPoint is where text in the line end
  // style begins. Without spacing, a row 21 high with 4 below the baseline gives 17, and a style
  // of height 16 and baseline 4 gives 17 + 4 - 16 = 5.
  AscentPoint = BaseLine + style.BaseLine() - style.Height();
  Size.cy = style.Height();
  if (ValidRow(Row) && CharPos >= 0 && CharPos < fWrapLines[Row].Len) {
    const std::u16string s = fText->Get(fWrapLines[Row].Line);
    Size.cx = style.TextWidth(s.data() + fWrapLines[Row].Start + CharPos, 1);
  } else {
    Size.cx = style.SpaceWidth();
  }
}

void TWrapTextProcessor::DrawLine(TCanvas &Canvas, int Row, int StartX, const TRect &R) {
  Canvas.SetFont(ProcessorFont());
  if (!ValidRow(Row)) return;
  // Called for its side effect: it fills in the row's Height and BaseLine, which place the runs
  // below.
  GetLineHeight(Row);
  const TWMEWrapRecord &row = fWrapLines[Row];
  const std::u16string s = fText->Get(row.Line);
  const std::vector<TLinePoint> marks = fEdit ? fEdit->LineSelections(Row) : std::vector<TLinePoint>{};
  const auto xOf = [&](int P) { return R.Left + GetTextWidth(Row, 0, P) - StartX; };
  FillMarkedLineEnd(Canvas, R, ViewLineEndStyle(Row), row.Len, marks, xOf);
  int left = RowIndent(Row);
  for (const TWTextStyle *r : RowRuns(Row, false)) {
    const int width = std::max(r->Width, 0);
    const int x = R.Left + left - StartX;
    left += width;
    // The width is already added to left, so a run scrolled out on the left still moves the ones
    // after it.
    if (left < StartX || r->Len == 0) continue;
    if (x >= R.Right) break;
    // Sets the runs on a common baseline. In a row 21 high with 4 below it, a run of height 16 and
    // baseline 4 starts 17 - 12 = 5 below the top.
    const int top = R.Top + (row.Height - row.BaseLine) - (r->Height - r->BaseLine);
    DrawMarkedRun(Canvas, R, StyleByID(r->ID), {x, top, x, top + r->Height}, s.data(), r->Start, r->Len, row.Start,
                  marks, xOf);
  }
}
