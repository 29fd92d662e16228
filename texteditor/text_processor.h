#pragma once
// The text processor: what an editor control reads and changes of its text
// (IEditTextProcessor) and how it lays out, measures, hit-tests and draws
// its lines (IEditTextDisplayProcessor). A processor holds the line store,
// one style object per style identifier and the top pixel of every line,
// and tells the editor about every change through its notificator chain.
// Line and character positions are 0-based.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/canvas.h"
#include "foundation/regexp_unicode.h"
#include "foundation/streams.h"
#include "texteditor/edit_notificators.h"
#include "texteditor/text_lines.h"
#include "texteditor/text_normaliser.h"
#include "texteditor/text_styles.h"

// One segment of a painted line: Len -1 runs to the line end; SelType 0 is
// a selection, 1 a search hit.
struct TLinePoint {
  int Start = 0;
  int Len = 0;
  std::uint8_t SelType = 0;
  bool operator==(const TLinePoint &) const = default;
};

// What a processor needs of the editor that owns it.
class TTextProcessorEditor {
public:
  virtual ~TTextProcessorEditor() = default;
  // The head of the editor's notificator chain.
  virtual TEditTextNotificator *Notificators() = 0;
  virtual bool HasWindow() { return false; }
  virtual void InvalidateLine(int) {}
  virtual void Invalidate() {}
  virtual void TextWidthChanged() {}
  virtual void SetBkColor(TColor) {}
  // How far the view is scrolled to the right, in pixels.
  virtual int HorzOffset() { return 0; }
  // The width of the editor's text area, 0 when unknown.
  virtual int TextAreaWidth() { return 0; }
  // The selected and found segments of a line, in order.
  virtual std::vector<TLinePoint> LineSelections(int) { return {}; }
  // Applies Map to every position the editor keeps (caret, selection ends,
  // search hits), as (line, char) of the lines it sees: a processor that
  // rebuilds its lines carries them over.
  virtual void MapPositions(const std::function<void(int &Line, int &Char)> &) {}
};

enum TScrollBarOption { sboAuto, sboHide, sboShow };

// Reading and changing the text. The processor stays the owner's: the
// interface frees nothing.
class IEditTextProcessor {
public:
  virtual void SetEditor(TTextProcessorEditor *Editor) = 0;
  virtual std::u16string GetLine(int Line) = 0;
  virtual void SetLine(int Line, const std::u16string &S) = 0;
  virtual int GetLineCount() = 0;
  virtual int GetLineLength(int Line) = 0;
  virtual void SetLineLength(int Line, int Length) = 0;
  virtual std::u16string GetText() = 0;
  virtual void SetText(const std::u16string &Text) = 0;
  virtual void ClearText() = 0;
  virtual void LockSpaceCheck(int Line) = 0;
  virtual void InsertLine(int Line, const std::u16string &S) = 0;
  virtual void InsertText(int Line, int CharPos, const std::u16string &Text) = 0;
  virtual void DeleteLine(int Line, int Count) = 0;
  virtual void DeleteText(int Line, int CharPos, int Count) = 0;
  virtual void ReplaceText(int Line, int CharPos, int Count, const std::u16string &Text) = 0;
  virtual std::u16string GetTextChunk(int Line, int CharPos, int Count) = 0;
  virtual void SaveToStream(TStream &Stream, int StartLine, int StartPos, int EndLine, int EndPos) = 0;
  virtual void SaveToTextStream(TStream &Stream, int StartLine, int StartPos, int EndLine, int EndPos,
                                int CodePage) = 0;
  virtual void JoinLines(int Line) = 0;
  virtual void SplitLines(int Line, int CharPos) = 0;
  virtual int GetCharCount(int StartLine, int StartChar, int EndLine, int EndChar, int LineEndLen) = 0;
  virtual bool FindWord(int StartLine, int StartChar, bool Backwards, bool StopAtWordEnd, int &FoundLine,
                        int &FoundChar) = 0;
  virtual void GetWordAt(int Line, int &CharPos, int &Len) = 0;
  virtual int GetRelativePos(int Line, int CharPos) = 0;
  virtual int GetMaxLineWidth() = 0;
  virtual void SortLines(int StartLine, const std::vector<int> &Order) = 0;
  virtual std::u16string GetURL(int Line, int CharPos) = 0;
  virtual std::u16string GetNoSpaceChunk(int Line, int CharPos, int &Start, int &Len) = 0;
  virtual void TextPosToLinePos(int Offset, int &Line, int &CharPos, int LineEndLen) = 0;
  virtual bool IsSpellingValid(int Line, int CharPos) = 0;
  virtual void IgnoreWord(int Line, int CharPos) = 0;
  virtual void CaretTouched() = 0;
  virtual std::u16string GetDefaultURLPrefix(int Line) = 0;

protected:
  ~IEditTextProcessor() = default;
};

// Laying out, measuring and drawing lines.
class IEditTextDisplayProcessor {
public:
  virtual void SetEditor(TTextProcessorEditor *Editor) = 0;
  virtual int GetLineHeight(int Line) = 0;
  virtual int GetLineVPos(int Line) = 0;
  virtual int GetLineAtVPos(int VPos, int &Offset) = 0;
  virtual int GetTotalTextHeight() = 0;
  virtual int GetTextWidth(int Line, int StartChar, int Count) = 0;
  virtual int GetApproximateWidth(int Line) = 0;
  virtual int GetCharFromPos(int Line, int X, int &PastEnd, int *Percent) = 0;
  virtual void DrawLine(TCanvas &Canvas, int Line, int StartX, const TRect &R) = 0;
  virtual void GetCharSize(int Line, int CharPos, TTextSize &Size, int &BaseLine, int &AscentPoint) = 0;
  virtual int LinesInHeight(int StartLine, int Height) = 0;
  virtual int GetSpaceWidth(int Line, int CharPos) = 0;
  virtual int GetAreaID(int Line, int CharPos, int X, int Y) = 0;

protected:
  ~IEditTextDisplayProcessor() = default;
};

// What both processors share: the store, the styles and the line tops.
class TTextProcessorBase : public TObject, public TTextStyleHost {
public:
  explicit TTextProcessorBase(TTextProcessorEditor *Editor = nullptr);
  ~TTextProcessorBase() override;

  // The shared measuring canvas with this processor's font selected; none
  // until the windows give one.
  virtual TCanvas *GetMeasureDC();
  virtual void CreateLines();
  virtual void AttachStyleProvider();
  virtual void SetStyleProvider(TStdStyleProvider *Provider);
  virtual void LoadStyles();
  // The style object of a style identifier, made on demand; style 0 when the provider makes none.
  virtual TStdTextStyle &StyleByID(int ID);
  // The style of the area after the line's last character.
  virtual TStdTextStyle &LineEndStyle(int Line);
  virtual std::u16string GetLine(int Line) = 0;
  virtual void SetLine(int Line, const std::u16string &S) = 0;
  virtual const TCanvasFont &GetFont();
  virtual void SetFont(const TCanvasFont &Font);
  virtual bool GetPreserveLineEnds() { return fText->PreserveLineEnds(); }
  virtual void SetPreserveLineEnds(bool Value) { fText->SetPreserveLineEnds(Value); }
  virtual int GetLineSpacing() { return 4; }
  // A line's length plus the line-end length.
  virtual int GetLineSpan(int Line, int LineEndLen) { return fText->GetLineLength(Line) + LineEndLen; }
  virtual void ResetStyles();
  virtual void ReloadStyles();
  // Installs a store (the mail store, for instance); null installs a new plain one.
  virtual void SetLines(std::unique_ptr<TWTextStrings> Lines);
  virtual int GetLineHeight(int Line) = 0;
  // A helper holding every line, each followed by a line break.
  virtual std::unique_ptr<TRegExpUnicodeHelper> GetRegExpHelper();
  virtual TWTextEmailNormaliser &GetNormaliser() { return EmailNormaliser(); }
  virtual TScrollBarOption VScrollBar() { return sboAuto; }
  virtual TScrollBarOption HScrollBar() { return sboAuto; }
  virtual bool CanTab() { return true; }
  virtual bool NeedReturn() { return true; }
  // The editor's text area became TextAreaWidth pixels wide.
  virtual void EditorResize(int) {}

  TStdStyleProvider &StyleProvider() override { return *fStyleProvider; }
  TCanvasFont &ProcessorFont() override;
  TWTextStrings &Lines() { return *fText; }
  TTextProcessorEditor *Editor() const { return fEdit; }

protected:
  // The lines the editor sees (stored lines here, rows of the wrap processor).
  virtual int ViewLineCount() { return fText->Count(); }
  // The style of the area after a line the editor sees.
  virtual TStdTextStyle &ViewLineEndStyle(int Line) { return LineEndStyle(Line); }
  // Vertical layout over the lines the editor sees.
  int ViewLineVPos(int Line);
  int ViewLineAtVPos(int VPos, int &Offset);
  int ViewTotalHeight();
  // The notificator chain of the editor, null without one.
  TEditTextNotificator *Notify() const { return fEdit ? fEdit->Notificators() : nullptr; }
  // Measures the runs of a line for the store.
  virtual void CalcStyles(int Line, const char16_t *S, int Len, TWTextStyleArray &Runs);
  // The height of a line of these runs and its base line: the runs' styles
  // decide them, not the widths of their texts.
  int RunsHeight(int Line, const TWTextStyleArray &Runs, int &Base);
  void RecalcLineTops();
  // Draws Len characters of S from Start as a run of Style in Text; the
  // pieces that Marks cover (positions of the view line: Start - MarkBase)
  // get their selection look, each placed at XOf(position). Width, when not
  // negative, is the whole run's measured extent, kept for drawing it whole.
  void DrawMarkedRun(TCanvas &Canvas, const TRect &R, TStdTextStyle &Style, TRect Text, const char16_t *S, int Start,
                     int Len, int MarkBase, const std::vector<TLinePoint> &Marks, const std::function<int(int)> &XOf,
                     int Width = -1);
  // Fills the room after a view line of Len characters where a mark runs past them.
  void FillMarkedLineEnd(TCanvas &Canvas, const TRect &R, TStdTextStyle &EndStyle, int Len,
                         const std::vector<TLinePoint> &Marks, const std::function<int(int)> &XOf);
  // Count lines were deleted at Line: the tops after them move up without measuring.
  void LineTopsRemoved(int Line, int Count);

  std::vector<std::unique_ptr<TStdTextStyle>> fStyles;
  std::int32_t fStyleProvID = 0;
  TStdStyleProvider *fStyleProvider = nullptr;
  std::unique_ptr<TWTextStrings> fText;
  int fAveCharWidth = 8;
  std::vector<int> fLines;
  int fTotalLinesHeight = 0;
  int fLastTopsCount = -1;
  std::optional<TCanvasFont> fMeasuredFont;
  TTextProcessorEditor *fEdit = nullptr;
};

// The editing processor: one editor line is one stored line.
class TStdTextProcessor : public TTextProcessorBase, public IEditTextProcessor, public IEditTextDisplayProcessor {
public:
  explicit TStdTextProcessor(TTextProcessorEditor *Editor = nullptr);

  // ---- Reading and changing
  void SetEditor(TTextProcessorEditor *Editor) override;
  std::u16string GetLine(int Line) override;
  void SetLine(int Line, const std::u16string &S) override;
  int GetLineCount() override { return fText->Count(); }
  int GetLineLength(int Line) override { return fText->GetLineLength(Line); }
  void SetLineLength(int Line, int Length) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &Text) override;
  void ClearText() override;
  void LockSpaceCheck(int Line) override { fText->LockSpaceCheck(Line); }
  void InsertLine(int Line, const std::u16string &S) override;
  void InsertText(int Line, int CharPos, const std::u16string &Text) override;
  void DeleteLine(int Line, int Count) override;
  void DeleteText(int Line, int CharPos, int Count) override;
  void ReplaceText(int Line, int CharPos, int Count, const std::u16string &Text) override;
  std::u16string GetTextChunk(int Line, int CharPos, int Count) override;
  void SaveToStream(TStream &Stream, int StartLine, int StartPos, int EndLine, int EndPos) override;
  void SaveToTextStream(TStream &Stream, int StartLine, int StartPos, int EndLine, int EndPos,
                        int CodePage) override;
  void JoinLines(int Line) override;
  void SplitLines(int Line, int CharPos) override;
  int GetCharCount(int StartLine, int StartChar, int EndLine, int EndChar, int LineEndLen) override;
  bool FindWord(int StartLine, int StartChar, bool Backwards, bool StopAtWordEnd, int &FoundLine,
                int &FoundChar) override;
  void GetWordAt(int Line, int &CharPos, int &Len) override;
  int GetRelativePos(int, int) override { return 0; }
  int GetMaxLineWidth() override { return fText->GetMaxWidth(); }
  void SortLines(int StartLine, const std::vector<int> &Order) override;
  std::u16string GetURL(int Line, int CharPos) override;
  std::u16string GetNoSpaceChunk(int Line, int CharPos, int &Start, int &Len) override;
  void TextPosToLinePos(int Offset, int &Line, int &CharPos, int LineEndLen) override;
  bool IsSpellingValid(int Line, int CharPos) override;
  void IgnoreWord(int Line, int CharPos) override;
  void CaretTouched() override { fText->CheckDelayedLine(); }
  std::u16string GetDefaultURLPrefix(int Line) override { return fText->GetDefaultURLPrefix(Line); }

  // ---- Layout, measuring and drawing
  int GetLineHeight(int Line) override;
  int GetLineVPos(int Line) override { return ViewLineVPos(Line); }
  int GetLineAtVPos(int VPos, int &Offset) override { return ViewLineAtVPos(VPos, Offset); }
  int GetTotalTextHeight() override { return ViewTotalHeight(); }
  int GetTextWidth(int Line, int StartChar, int Count) override;
  int GetApproximateWidth(int Line) override { return fText->GetLineLength(Line) * fAveCharWidth; }
  int GetCharFromPos(int Line, int X, int &PastEnd, int *Percent) override;
  void DrawLine(TCanvas &Canvas, int Line, int StartX, const TRect &R) override;
  void GetCharSize(int Line, int CharPos, TTextSize &Size, int &BaseLine, int &AscentPoint) override;
  int LinesInHeight(int StartLine, int Height) override;
  int GetSpaceWidth(int Line, int CharPos) override;
  // 1 on a link, else 0.
  int GetAreaID(int Line, int CharPos, int X, int Y) override;

  int GetMeasureSpaceWidth();
  void MaxWidthChanged();

private:
  // Adds empty lines until Line exists.
  void EnsureLines(int Line);
  // The measured runs of a line (null for a bad index).
  const TWTextStyleArray *MeasuredRuns(int Line);
  void WriteRange(int StartLine, int StartPos, int EndLine, int EndPos,
                  const std::function<void(std::u16string_view Piece, bool LineEnd)> &Write);
};

// The height of the processors' font as the measuring canvas last gave it (12 before).
int MeasureFontHeight();

// The shutdown step that frees the shared providers and the normaliser's state.
void FinalizeWDizezAd();
