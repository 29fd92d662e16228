#pragma once
// The read-only processor that shows stored lines wrapped into rows that fit
// a width: the lines the editor sees are rows, pieces of stored lines; the
// stored text never changes. Continuation rows of a quoted line are indented
// by the width of its quote prefix.

#include <memory>
#include <vector>

#include "texteditor/text_processor.h"

// One row: characters [Start, Start + Len) of stored line Line.
struct TWMEWrapRecord {
  int Line = 0;
  int Start = 0;
  int Len = 0;
  int Height = -1;  // -1 or 0: to be measured
  int Width = 0;
  int BaseLine = 0;
};
using TWMEWrapArray = std::vector<TWMEWrapRecord>;

class TWrapTextProcessor;

// Decides where the rows of a line break.
class TWMETextWrapper {
public:
  explicit TWMETextWrapper(TWrapTextProcessor &Processor) : fProcessor(Processor) {}
  virtual ~TWMETextWrapper() = default;
  virtual int GetWrapLimit() { return fWrapLimit; }
  virtual void SetWrapLimit(int Value) { fWrapLimit = Value; }
  virtual void InitWrapLimit() {}
  // Cuts one line into Rows; the runs are cut where rows break (RunsModified).
  virtual void Wrap(const char16_t *S, int Len, TWMEWrapArray &Rows, TWTextStyleArray &Runs, bool &RunsModified) = 0;
  virtual void SizeChanged(int, bool &Rewrap) { Rewrap = false; }
  virtual bool NeedPermanentVScroll() { return false; }

protected:
  TWrapTextProcessor &fProcessor;
  int fWrapLimit = 0;
};

// Breaks at a fixed pixel width (600 to begin with).
class TWMEPixelWrapper : public TWMETextWrapper {
public:
  explicit TWMEPixelWrapper(TWrapTextProcessor &Processor) : TWMETextWrapper(Processor) {}
  void InitWrapLimit() override { fWrapLimit = 600; }
  void Wrap(const char16_t *S, int Len, TWMEWrapArray &Rows, TWTextStyleArray &Runs, bool &RunsModified) override;
};

// Breaks at the width of the editor's text area and rewraps when it changes.
class TWMEBySizeWrapper : public TWMEPixelWrapper {
public:
  explicit TWMEBySizeWrapper(TWrapTextProcessor &Processor) : TWMEPixelWrapper(Processor) {}
  void InitWrapLimit() override;
  void SizeChanged(int NewWidth, bool &Rewrap) override {
    fWrapLimit = NewWidth;
    Rewrap = true;
  }
  bool NeedPermanentVScroll() override { return true; }
};

// The editing processor's word, link and chunk operations work on the rows'
// text; everything that changes text does nothing.
class TWrapTextProcessor : public TStdTextProcessor {
public:
  explicit TWrapTextProcessor(TTextProcessorEditor *Editor = nullptr);

  void AttachStyleProvider() override;
  void CreateLines() override;
  void SetEditor(TTextProcessorEditor *Editor) override { fEdit = Editor; }
  void SetStyleProvider(TStdStyleProvider *Provider) override;
  void SetText(const std::u16string &Text) override;
  void ClearText() override;
  // Tells the wrapper the editor's new text width; rewraps when it asks.
  void EditorResize(int TextAreaWidth) override;
  TScrollBarOption VScrollBar() override { return fWrapper->NeedPermanentVScroll() ? sboShow : sboAuto; }
  // Builds the rows again (ForceReset: every line analysed and measured again).
  void RewrapLines(bool ForceReset);
  TWMETextWrapper &Wrapper() { return *fWrapper; }
  void SetWrapper(std::unique_ptr<TWMETextWrapper> Wrapper);
  const TWMEWrapRecord &Row(int Row) const { return fWrapLines[Row]; }
  // The row that holds a stored position, and the character in it.
  void LinePosToRowPos(int Line, int CharPos, int &Row, int &RowChar);

  // ---- Reading, by row
  std::u16string GetLine(int Row) override;
  int GetLineCount() override { return static_cast<int>(fWrapLines.size()); }
  int GetLineLength(int Row) override;
  std::u16string GetText() override;
  std::u16string GetTextChunk(int Row, int CharPos, int Count) override;
  int GetCharCount(int StartRow, int StartChar, int EndRow, int EndChar, int LineEndLen) override;
  void SaveToStream(TStream &Stream, int StartRow, int StartPos, int EndRow, int EndPos) override;
  void SaveToTextStream(TStream &Stream, int StartRow, int StartPos, int EndRow, int EndPos, int CodePage) override;
  int GetMaxLineWidth() override { return fMaxLineWidth; }
  int GetApproximateWidth(int Row) override { return GetLineLength(Row) * fAveCharWidth; }
  bool GetPreserveLineEnds() override { return true; }
  std::u16string GetDefaultURLPrefix(int Row) override;
  void LockSpaceCheck(int) override {}
  bool IsSpellingValid(int Row, int CharPos) override;
  void IgnoreWord(int Row, int CharPos) override;
  int GetAreaID(int Row, int CharPos, int X, int Y) override;
  // The rows, with a line break only where the next row is of another stored line.
  std::unique_ptr<TRegExpUnicodeHelper> GetRegExpHelper() override;

  // ---- Changing: nothing
  void SetLine(int, const std::u16string &) override {}
  void SetLineLength(int, int) override {}
  void InsertLine(int, const std::u16string &) override {}
  void InsertText(int, int, const std::u16string &) override {}
  void DeleteLine(int, int) override {}
  void DeleteText(int, int, int) override {}
  void ReplaceText(int, int, int, const std::u16string &) override {}
  void JoinLines(int) override {}
  void SplitLines(int, int) override {}
  void SortLines(int, const std::vector<int> &) override {}
  void SetPreserveLineEnds(bool) override {}

  // ---- Display, by row
  int GetLineSpacing() override { return 0; }
  int GetLineHeight(int Row) override;
  int GetTextWidth(int Row, int StartChar, int Count) override;
  int GetCharFromPos(int Row, int X, int &PastEnd, int *Percent) override;
  void DrawLine(TCanvas &Canvas, int Row, int StartX, const TRect &R) override;
  void GetCharSize(int Row, int CharPos, TTextSize &Size, int &BaseLine, int &AscentPoint) override;
  int LinesInHeight(int, int) override { return 1; }
  int GetSpaceWidth(int Row, int) override { return ViewLineEndStyle(Row).SpaceWidth(); }
  // The indent of a continuation row of a quoted line: its prefix's width.
  int RowIndent(int Row);

protected:
  int ViewLineCount() override { return GetLineCount(); }
  TStdTextStyle &ViewLineEndStyle(int Row) override;

private:
  bool ValidRow(int Row) const { return Row >= 0 && Row < static_cast<int>(fWrapLines.size()); }
  // The runs of a row (and, for a continuation row of a quoted line, the prefix run).
  std::vector<const TWTextStyle *> RowRuns(int Row, bool WithPrefix);
  void MeasureRow(int Row);
  void BuildRows(bool ForceReset);

  TWMEWrapArray fWrapLines;
  int fWrapLimit = 0;
  int fWrapMaxLen = 0;
  int fMaxLineWidthIdx = 0;
  int fMaxLineWidth = 10;
  std::unique_ptr<TWMETextWrapper> fWrapper;
};
