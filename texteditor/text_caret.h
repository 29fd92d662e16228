#pragma once
// The caret, the selections and the search hits of the plain-text editor
// control. Each is a link of the editor's notificator chain, so that it
// follows every change of the text. Positions are (line, char) pairs,
// 0-based, the char counted in UTF-16 units.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ansi_strings.h"
#include "foundation/regexp_unicode.h"
#include "foundation/streams.h"
#include "texteditor/edit_notificators.h"
#include "texteditor/text_processor.h"

class TDizezAdW;

// A position in the text: X the char, Y the line.
struct TEditPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TEditPoint &) const = default;
  // Line first, then char.
  bool operator<(const TEditPoint &O) const { return Y != O.Y ? Y < O.Y : X < O.X; }
};

enum TMEMoveCode {
  mmcNone, mmcUp, mmcDown, mmcLeft, mmcRight, mmcWordLeft, mmcWordRight, mmcPageUp, mmcPageDown,
  mmcTextStart, mmcTextEnd, mmcLineStart, mmcLineEnd, mmcScreenStart, mmcScreenEnd,
};
enum TMESelectMode { esmNone, esmSelect, esmClearSelection, esmNewSelection };
enum TSetMode { smToggle, smOn, smOff };

enum TMESearchOption : unsigned {
  mesoCaseSensitive = 1u << 0,
  mesoRegExp = 1u << 1,
  mesoWholeWords = 1u << 2,
  mesoInSelection = 1u << 3,
  mesoFromStart = 1u << 4,
  mesoFromEnd = 1u << 5,
  mesoForward = 1u << 6,
  mesoBackwards = 1u << 7,
  mesoShowAll = 1u << 8,
  mesoDontClear = 1u << 9,
};
using TMESearchOptions = unsigned;

// The selection classes by their ID.
enum : int { selStream = 0, selColumn = 1, selLine = 2 };

class TMEditCommand;

// The base of the selections: a run of text between two positions.
class TMETextSelection : public TEditTextNotificator {
public:
  explicit TMETextSelection(TDizezAdW &Editor);
  ~TMETextSelection() override;

  virtual int ID() const = 0;
  virtual const char16_t *Caption() const = 0;
  virtual bool IsColumnar() const { return false; }

  TEditPoint Start() const { return fStart; }
  TEditPoint Ending() const { return fEnd; }
  virtual TEditPoint NormalStart();
  virtual TEditPoint NormalEnding();
  virtual void SetStart(TEditPoint P);
  virtual void SetEnding(TEditPoint P);
  virtual bool GetVisible();
  void SetVisible(bool V);
  // The pixel columns (left, right) of a column selection; (0, 0) otherwise.
  virtual TEditPoint Pixels() { return {}; }
  // Word-wise: the ends widen to the words they lie in.
  bool AutoWordSelection() const { return fAutoWord; }
  void SetAutoWordSelection(bool V) { fAutoWord = V; }
  // Ends word-wise selection, keeping the widened ends in their direction.
  virtual void FinishWordSelection();

  // The selected segment of Line (Len -1: to the line end); false when none.
  virtual bool GetLineInfo(int Line, int &Start, int &Length);
  virtual std::u16string GetText();
  // Puts AText back and selects it again from AStart to AEnd.
  virtual void RestoreText(const std::u16string &AText, TEditPoint AStart, TEditPoint APixels, TEditPoint AEnd);
  // Deletes the selected text.
  virtual void Clear();
  // The command that deletes this selection (not yet run).
  virtual std::unique_ptr<TMEditCommand> GetClearCommand();
  // True when an insertion at the point does not fall inside the selection.
  virtual bool AdjustInsertPoint(int &Line, int &Char);
  virtual void SaveToStream(TStream &S);
  virtual void SaveToTextStream(TStream &S, int CodePage);
  // Applies Map to both ends (the lines were rebuilt under them).
  virtual void MapEnds(const std::function<void(int &Line, int &Char)> &Map);

  // The sub-matches of a regular-expression hit (owned).
  std::unique_ptr<TStringList> Matches;

  void TextInserted(int Line, int CharPos, int TextLen) override;
  void TextDeleted(int Line, int CharPos, int TextLen) override;
  void LineCountChanged(int NewLineCount) override;
  void LinesInserted(int Line, int Count) override;
  void LinesDeleted(int Line, int Count) override;
  void LinesJoined(int Line, int FirstLen, int SecondLen) override;
  void LineSplit(int Line, int FirstLen, int SecondLen) override;
  void TextCleared() override;

protected:
  // Repaints the lines from A to B and tells the editor the selection changed.
  void Changed(int A, int B);
  // An end moved by an edit: stored, repainted, counted as a selection change.
  void Moved(TEditPoint &End, TEditPoint To);

  TDizezAdW &fEdit;
  TEditPoint fStart, fEnd;
  bool fVisible = false;
  bool fAutoWord = false;
};

class TMEStreamSelection : public TMETextSelection {
public:
  using TMETextSelection::TMETextSelection;
  int ID() const override { return selStream; }
  const char16_t *Caption() const override { return u"Stream"; }
};

// Whole lines: the last line is taken with its line end.
class TMELineSelection : public TMEStreamSelection {
public:
  using TMEStreamSelection::TMEStreamSelection;
  int ID() const override { return selLine; }
  const char16_t *Caption() const override { return u"Linear"; }
  TEditPoint NormalStart() override;
  TEditPoint NormalEnding() override;
  void RestoreText(const std::u16string &AText, TEditPoint AStart, TEditPoint APixels, TEditPoint AEnd) override;
  bool AdjustInsertPoint(int &Line, int &Char) override;
};

// A rectangle of lines and pixel columns.
class TMEColumnSelection : public TMETextSelection {
public:
  using TMETextSelection::TMETextSelection;
  int ID() const override { return selColumn; }
  const char16_t *Caption() const override { return u"Column"; }
  bool IsColumnar() const override { return true; }
  // Word-wise selection does not apply to columns.
  void FinishWordSelection() override { SetAutoWordSelection(false); }
  TEditPoint NormalStart() override;
  TEditPoint NormalEnding() override;
  void SetStart(TEditPoint P) override;
  void SetEnding(TEditPoint P) override;
  bool GetVisible() override;
  TEditPoint Pixels() override;
  bool GetLineInfo(int Line, int &Start, int &Length) override;
  std::u16string GetText() override;
  void RestoreText(const std::u16string &AText, TEditPoint AStart, TEditPoint APixels, TEditPoint AEnd) override;
  void Clear() override;
  std::unique_ptr<TMEditCommand> GetClearCommand() override;
  bool AdjustInsertPoint(int &Line, int &Char) override;
  void SaveToStream(TStream &S) override;
  void SaveToTextStream(TStream &S, int CodePage) override;
  void MapEnds(const std::function<void(int &Line, int &Char)> &Map) override;

  void LineCountChanged(int NewLineCount) override;
  void TextInserted(int Line, int, int) override { LineChanged(Line); }
  void TextDeleted(int Line, int, int) override { LineChanged(Line); }
  void LinesInserted(int Line, int Count) override;
  void LinesDeleted(int Line, int Count) override;
  void LinesJoined(int Line, int FirstLen, int SecondLen) override;
  void LineSplit(int Line, int FirstLen, int SecondLen) override;
  void LineChanged(int Line) override;

private:
  struct TStartEndRecord {
    bool Valid = false;
    int Start = 0, End = 0;
  };
  // The segment of Line, from the cache.
  TStartEndRecord Segment(int Line);
  void ResetCache();
  void ShiftLines(int From, int By, int Floor);

  std::vector<TStartEndRecord> fCache = std::vector<TStartEndRecord>(16);
};

// Points that follow the edits, for commands that must find a place again.
class TMEPointNotificator : public TEditTextNotificator {
public:
  int AddPoint(TEditPoint P);
  int AddPoint(int Line, int Char) { return AddPoint(TEditPoint{Char, Line}); }
  // (0, 0) for an index out of range.
  TEditPoint GetPoint(int Idx) const;
  void Clear() { fPoints.clear(); }

  void TextInserted(int Line, int CharPos, int TextLen) override;
  void TextDeleted(int Line, int CharPos, int TextLen) override;
  void LineCountChanged(int NewLineCount) override;
  void LinesInserted(int Line, int Count) override;
  void LinesDeleted(int Line, int Count) override;
  void LinesJoined(int Line, int FirstLen, int SecondLen) override;
  void LineSplit(int Line, int FirstLen, int SecondLen) override;
  void TextCleared() override;

private:
  std::vector<TEditPoint> fPoints;
};

// The caret with its selections and search hits.
class TMETextCaret : public TEditTextNotificator {
public:
  explicit TMETextCaret(TDizezAdW &Editor);
  ~TMETextCaret() override;

  int LineIndex() const { return fPos.Y; }
  int CharPos() const { return fPos.X; }
  TEditPoint Pos() const { return fPos; }

  void MoveBy(TMEMoveCode Code, TMESelectMode SelectMode);
  // Char -1 takes the char at PixelPos.
  void MoveTo(int Line, int Char, bool KeepColumn, bool Forward, TMESelectMode SelectMode, int PixelPos = 0);
  // Moves without touching the selections (clamped into the text).
  void MoveSilent(int Line, int Char);

  // ---- Selections; the last of the list is the current one.
  void SelectAll(bool MoveEnd);
  void DeselectAll();
  std::unique_ptr<TMETextSelection> CreateNewSelection();
  std::unique_ptr<TMETextSelection> CreateSelection(int ID);
  // Inserts S at the front of the list.
  void AddSelection(std::unique_ptr<TMETextSelection> S);
  // Appends S: the selections the caret makes for the user become current.
  void AppendSelection(std::unique_ptr<TMETextSelection> S);
  TMETextSelection *GetSelection(int Index) const;
  int SelectionCount() const { return static_cast<int>(fSelections.size()); }
  // The last selection; one at the caret is made when there is none.
  TMETextSelection &CurrentSelection();
  // Replaces the selection at Index by one of another class.
  void ReplaceSelection(int Index, std::unique_ptr<TMETextSelection> S);
  // Removes one selection, keeping the others.
  void RemoveSelection(TMETextSelection *S);
  bool AnySelectionVisible();
  void SetCurSelTypeEx(int ID, bool ChangeExisting);
  int CurrentSelectionType() const { return fSelType; }
  void SetCurrentSelectionType(int ID) { SetCurSelTypeEx(ID, true); }
  void SetColumnBlock(TSetMode Mode);
  bool AllowMultiSelect();
  bool PersistentSelection = false;
  bool IgnoreEOF = false;
  bool GetIgnoreEOL() const { return fIgnoreEOL; }
  void SetIgnoreEOL(bool V);
  bool LeftMovesToEOL = true;
  bool Visible = true;
  bool StartNewSelection = true;
  int PixelHPos();
  void SetPixelHPos(int X);
  TEditPoint LastSelStart() const;
  TEditPoint LastSelEnd() const;

  // While the count is positive the caret does not follow the edits.
  void BeginUpdate() { ++fUpdateCount; }
  void EndUpdate() { --fUpdateCount; }

  std::vector<TLinePoint> GetLineSelections(int Line, bool VisibleOnly);
  // The visible selections in text order as UTF-16, the editor's separator between them.
  void SaveSelections(TStream &S);
  void SaveSelectionsAsText(TStream &S, int CodePage);

  // ---- Search
  bool SearchText(const std::u16string &Text, TMESearchOptions Options);
  bool SearchNext(TMESearchOptions Dir);
  void ResetSearch();
  bool HasSearchResults() const { return !fHits.empty(); }
  int AllSearchSelCount() const { return static_cast<int>(fHits.size()); }
  // All hits sorted by start.
  std::vector<TMETextSelection *> GetAllSearchSelections();
  TMETextSelection *GetASSelection(int Index) const;
  // The hit that starts at the caret, else null.
  TMETextSelection *GetCurrentSearchSelection();
  bool IsHitShown(const TMETextSelection *Hit) const;
  void TextChanged();
  // Applies Map to the caret, every selection end and every hit.
  void MapPositions(const std::function<void(int &Line, int &Char)> &Map);

  void TextInserted(int Line, int CharPos, int TextLen) override;
  void TextDeleted(int Line, int CharPos, int TextLen) override;
  void LineCountChanged(int NewLineCount) override;
  void LinesInserted(int Line, int Count) override;
  void LinesDeleted(int Line, int Count) override;
  void LinesJoined(int Line, int FirstLen, int SecondLen) override;
  void LineSplit(int Line, int FirstLen, int SecondLen) override;
  void LineChanged(int Line) override;
  void TextCleared() override;

private:
  void SetPos(TEditPoint P);
  void ClearSelectionsUnlessPersistent();
  void ChooseHit(int FirstNew, TMESearchOptions Options);
  void ShowOnly(TMETextSelection *Hit);
  void SortHits();

  TDizezAdW &fEdit;
  TEditPoint fPos;
  std::vector<std::unique_ptr<TMETextSelection>> fSelections;
  int fSelType = selStream;
  bool fIgnoreEOL = false;
  TEditPoint fLastSelStart, fLastSelEnd;
  int fColumn = 0;
  bool fColumnKept = false;
  int fUpdateCount = 0;

  std::u16string fSearchText;
  TMESearchOptions fSearchOptions = 0;
  std::vector<std::unique_ptr<TMETextSelection>> fHits;
  std::vector<TMETextSelection *> fShown;
  bool fShowAll = false;
  bool fSearchStale = false;
  std::unique_ptr<TRegExpUnicodeHelper> fRegExp;
};
