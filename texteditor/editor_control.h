#pragma once
// TDizezAdW, the plain-text editor control: the text lives in a text
// processor, the control keeps the view (top line, horizontal offset, the
// heights of the visible lines, the scroll bars), the caret and selections,
// the commanders that turn keys and names into commands, and the undo chain.
// It reaches its window only through TEditorWindow, so that it runs and is
// tested without Qt; texteditor/ui/ gives it a Qt widget.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ansi_strings.h"
#include "foundation/canvas.h"
#include "foundation/shift_state.h"
#include "widgets/gui_utils.h"
#include "texteditor/edit_commands.h"
#include "texteditor/text_caret.h"
#include "texteditor/text_processor.h"

// The message the control posts to itself to recompute its scroll bars.
constexpr int kMsgUpdateScrollBars = 1034;
// Its timers: vertical and horizontal auto-scroll, the coalesced resize.
constexpr int kTimerVAutoScroll = 20, kTimerHAutoScroll = 21, kTimerResize = 22;

// What the control needs of the window it lives in.
class TEditorWindow : public TScrollBarTarget {
public:
  virtual TRect ClientRect() = 0;
  // Repaints R, or the whole window for null.
  virtual void Invalidate(const TRect *R) = 0;
  virtual bool IsScrollBarVisible(bool Vertical) = 0;
  virtual int ScrollBarSize(bool Vertical) = 0;
  // The position the scroll bar shows now.
  virtual int ScrollPos(bool Vertical) = 0;
  // The system caret: made with a size, placed, shown and hidden.
  virtual void CreateCaret(int Width, int Height) = 0;
  virtual void SetCaretPos(int X, int Y) = 0;
  virtual void ShowSystemCaret() = 0;
  virtual void HideSystemCaret() = 0;
  virtual bool Focused() = 0;
  virtual void SetFocus() = 0;
  virtual void SetTimer(int Id, int Milliseconds) = 0;
  virtual void KillTimer(int Id) = 0;
  // Posts Message to the control through the window's queue.
  virtual void PostToSelf(int Message) = 0;
  // The mouse pointer in client coordinates.
  virtual TCanvasPoint CursorPos() { return {-1, -1}; }
  // The mouse cursor over the text.
  enum TCursorShape { csIBeam, csArrow, csHandPoint };
  virtual void SetCursorShape(TCursorShape) {}
  // Drags the editor's visible selections; true when the drop took them as a move.
  virtual bool RunTextDrag() { return false; }
  // Draws the window's single border, or none.
  virtual void SetBorder(bool) {}
};

// The frame around the editor's window.
enum TEditorBorderStyle { ebsNone, ebsSingle };

// What a held mouse button is doing (mtmHover while none is held).
enum TDizezAdMouseTrackMode {
  mtmHover, mtmSelect, mtmLinkSelect, mtmWordSelect, mtmItemClick, mtmSelectionClick, mtmDragDetect, mtmDragging,
};
enum TEditorMouseButton { mbLeft, mbRight, mbMiddle };

// One item of the editor's context menu; Name empty for a separator.
struct TEditorMenuItem {
  std::u16string Name, Caption, Command;
  int Tag = 0;
  bool Enabled = true;
};

// Editor options: bit = ordinal in the options word.
enum TDizezAdOption : int {
  meoAutoIndent, meoBackSpaceUnindent, meoSmartTab, meoTraceQuotes, meoOverwriteBlocks, meoPersistentBlocks,
  meoPreserveLineEnds, meoDosCaret, meoBlockInsCaret, meoAutoFormat, meoFormatJustify, meoAutoWrap,
  meoMultipleSelections, meoWantTab, meoMoveOnActivate,
};
constexpr std::uint16_t kDefaultEditorOptions = 0x705F;

// The column past which typing wraps the line (auto-wrap); 72 until the
// editor preferences set it.
int &EditorWrapWidth();

enum TBlockType { btStream = 0, btColumn = 1, btLine = 2 };


// The clipboard type that marks its text as the rows of a column selection.
inline constexpr const char *kColumnSelectionType = "application/x-pellam-column-selection";

// The notificator at the head of an editor's chain: drops the editor's
// caches, repaints what changed, and reports moved selections.
class TStdTextNotificator : public TEditTextNotificator {
public:
  explicit TStdTextNotificator(TDizezAdW &Editor) : fEdit(Editor) {}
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
  void Begin();
  void End();
  // Passes a change on and repaints Line, or the window for -1.
  template <class F> void Around(F PassOn, int Line);
  TDizezAdW &fEdit;
};

class TDizezAdW : public TTextProcessorEditor {
public:
  TDizezAdW();
  ~TDizezAdW() override;
  TDizezAdW(const TDizezAdW &) = delete;
  TDizezAdW &operator=(const TDizezAdW &) = delete;

  // The window, or null while there is none; attaching posts 1034 and
  // re-creates the drop target.
  void SetWindow(TEditorWindow *Window);
  TEditorWindow *Window() const { return fWindow; }

  // ---- The text and its processor
  TTextProcessorBase &Driver() { return *fDriver; }
  IEditTextProcessor &Processor() { return *fProcessor; }
  IEditTextDisplayProcessor &Display() { return *fDisplay; }
  // Puts another driver in; its two interfaces are attached with it.
  void SetDriver(TTextProcessorBase *Driver, IEditTextProcessor *Processor, IEditTextDisplayProcessor *Display);
  TMETextCaret &Caret() { return *fCaret; }
  // Frees the caret and makes a fresh one.
  void ResetCaret();

  std::u16string Text();
  void SetText(const std::u16string &Text);
  std::u16string SelText();
  std::u16string GetLine(int Line) { return fProcessor->GetLine(Line); }
  void SetLine(int Line, const std::u16string &S) { fProcessor->SetLine(Line, S); }
  void Clear();
  bool ReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool V);
  TEditorBorderStyle BorderStyle() const { return fBorderStyle; }
  // The window gets its border or loses it, and the view follows its new size.
  virtual void SetBorderStyle(TEditorBorderStyle Style);
  bool AutoSpellcheck() const { return fAutoSpellWish && !fReadOnly; }
  void SetAutoSpellcheck(bool V);
  // The spelling languages as indexes of the spell-checking centre; set,
  // they are passed on to the line store.
  const std::vector<int> &SpellLngIDs() const { return fSpellLngIDs; }
  void SetSpellLngIDs(const std::vector<int> &IDs);
  // The same as the centre's language list ("GE,RU"), empty without any.
  std::u16string SpellLanguages() const;
  void SetSpellLanguages(const std::u16string &Languages);
  bool Modified() const { return fUndoCurrent != nullptr || fChangeCount > 0; }
  void SetModified(bool V);
  bool TempModify = false;
  bool OverwriteMode() const { return fOverwrite; }
  void SetOverwriteMode(bool V);
  TBlockType BlockType();
  void SetBlockType(TBlockType T);
  bool GetOption(int Index) const { return Index >= 0 && Index <= 15 && (fOptions >> Index & 1u); }
  void SetOption(int Index, bool Value);
  std::uint16_t AllOptions() const { return fOptions; }
  void SetAllOptions(std::uint16_t Options);
  TColor BkColor = clWindow;
  int CharsPerTab = 8;
  int CodePage = 0;
  std::u16string SelectionSeparator;
  // A read-only editor has no drop target; an editable one has one while the window exists.
  bool HasDropTarget() const { return fHasDropTarget; }

  // ---- Text operations
  void InsertText(const std::u16string &AText);
  void InsertText(const std::u16string &AText, int ALine, int AChar);
  std::u16string GetWordAt(int ALine, int AChar, bool Remove);
  std::u16string GetCurrentText(bool RemoveLF, bool Remove);
  std::u16string GetCurrentURL(bool FromCurMousePos);
  void SetCaretTextPos(int I);
  void SelectAll();
  bool SelectionVisible() { return fCaret->AnySelectionVisible(); }
  // Deselects: the text stays.
  void ClearSelection();
  // Deletes the selected text (the block command "ClearSelection").
  void DeleteSelection();
  void CutToClipboard();
  void CopyToClipboard();
  int MaxLineWidth() { return fProcessor->GetMaxLineWidth(); }
  // True when the word at the position is spelt right (Word empty); else the word.
  bool GetSpellInfo(int ALine, int AChar, std::u16string &Word);
  void IgnoreCurrentWord() { fProcessor->IgnoreWord(fCaret->LineIndex(), fCaret->CharPos()); }
  void RecheckAll() { fDriver->Lines().RecheckAll(); }
  char16_t PasswordChar() const { return fPasswordChar; }
  // Stored; the styles are made anew and the window repainted.
  void SetPasswordChar(char16_t C);
  bool HideSelection = false;

  // ---- Commands and undo
  bool ExecuteMacro(const std::u16string &AMacro, const TStringList *InParams = nullptr,
                    TStringList *OutParams = nullptr);
  bool ExecuteMacroWith(const std::u16string &AMacro, const std::u16string &S1, const std::u16string &S2 = u"");
  void ExecuteCommand(std::unique_ptr<TMEditCommand> C, const TStringList *Params = nullptr);
  void Undo();
  void Redo();
  bool CanUndo() const { return !fReadOnly && fUndoCurrent && fUndoCurrent->Prev; }
  bool CanRedo() const { return !fReadOnly && fUndoCurrent && fUndoCurrent->Next; }
  void ClearUndo();
  std::u16string UndoName() const { return CanUndo() ? fUndoCurrent->UndoName() : u""; }
  std::u16string RedoName() const { return CanRedo() ? fUndoCurrent->Next->RedoName() : u""; }
  // Commanders are asked from the last added to the first.
  void AddCommander(std::unique_ptr<TEditTextCommander> C);
  // A key through the commanders: true when it became a command (and ran).
  bool KeyDown(int &Key, std::uint16_t Shift);
  // The shift state the move commands read (the keyboard's, set by the window).
  std::uint16_t KeyboardShift = 0;

  // ---- Keyboard, characters, input method and mouse (editor_input.cpp)
  // A key pressed: true when the editor took it.
  bool HandleKeyDown(int Key, std::uint16_t Shift, bool RightShift = false, int KeyData = 0);
  // A typed character; KeyData ties it to the key press it came from.
  void HandleChar(char16_t C, int KeyData = 0);
  // The finished text of an input method: one typing step.
  void InsertComposition(const std::u16string &Text);
  void MouseDown(TEditorMouseButton Button, std::uint16_t Shift, int X, int Y);
  void MouseMove(std::uint16_t Shift, int X, int Y);
  void MouseUp(TEditorMouseButton Button, std::uint16_t Shift, int X, int Y);
  TDizezAdMouseTrackMode MouseMode() const { return fMouseMode; }
  // The milliseconds of the clock the double clicks are timed on.
  std::function<std::uint64_t()> TickCount;
  // Set by a drop into this editor: the drag's source then deletes nothing.
  bool IgnoreDropResult = false;
  // Text dropped at the window point (X, Y). From this editor's own drag the
  // selections move there (are copied with Copy); other text is inserted.
  void DropText(const std::u16string &Text, bool IsColumn, bool FromSelf, bool Copy, int X, int Y);
  std::function<void(bool RightShift)> OnTabPress;
  std::function<void(const std::u16string &URL)> OnLinkClick;
  std::function<void()> OnBeforePopup;
  // The context menu's items with their enabling for now.
  std::vector<TEditorMenuItem> ContextMenuItems();
  // True when the clipboard holds text to paste.
  bool CanPaste();
  // Inserts the clipboard's text: as it stands, quoted, or as a formatted block.
  void PasteFromClipboard(int Kind);
  // Text inserted at the caret as one undoable step: as it stands (as a
  // column block when IsColumn), rewrapped at the wrap width, or quoted
  // with QuoteStart before each new quote mark (the signature left out).
  void InsertTextStream(const std::u16string &Text, bool IsColumn);
  void InsertFormatted(const std::u16string &Text);
  void InsertQuoted(const std::u16string &Text, const std::u16string &QuoteStart);

  // ---- View
  int TopLine() const { return fTopLine; }
  void SetTopLine(int V) { ScrollTo(V, fLeftOffset); }
  int LeftOffset() const { return fLeftOffset; }
  void SetLeftOffset(int V) { ScrollTo(fTopLine, V); }
  int VisibleLines();
  int FullVisibleLines();
  int VirtualLines();
  virtual TRect GetEditRect();
  virtual void AdjustEditRect(TRect &R);
  void ScrollTo(int ALineIndex, int AOffset);
  void PixelScroll(int ATop, int AOffset);
  int PageBefore(int ARow, int AHeight);
  int PageAfter(int ARow, int AHeight, bool IncludeNonExisting);
  void CaretMoved(int ALine, int AChar);
  void ShowCaretInView() { CaretMoved(fCaret->LineIndex(), fCaret->CharPos()); }
  void ShowCaret();
  void HideCaret();
  void InvalidateLines(int ALine, int ACount);
  void FullRepaint();
  virtual void UpdateScrollBars();
  bool GetCharPos(int ALine, int AChar, TCanvasPoint &P);
  bool PointToText(int X, int Y, int &Line, int &Char, int &Percent);
  int PointToTextArea(int X, int Y, int &Line, int &Char);
  void SetDropInfo(bool IsTarget, int X, int Y);
  bool IsDropTarget() const { return fIsDropTarget; }
  int DropLine() const { return fDropLine; }
  int DropChar() const { return fDropChar; }
  int VScrollDivisor() const { return fVDivisor; }
  const TScrollData &ScrollData() const { return fScroll; }
  // The line-height cache and the caret caches are dropped.
  void InvalidateCache();
  void ForgetCaretCaches();

  // ---- Window events
  // Paints the part Update of the window on Canvas.
  void Paint(TCanvas &Canvas, const TRect &Update);
  void HandleMessage(int Message);
  void Resized();
  void TimerFired(int Id);
  void FocusChanged(bool Focused);
  // Scroll-bar requests: the Windows codes (0 line up ... 8 end scroll).
  void VScroll(int Code, int Pos);
  void HScroll(int Code, int Pos);

  // ---- Events
  std::function<void(int Line, int Char, int Pixel)> OnCaretMoved;
  std::function<void()> OnChange, OnSelectionChange, OnSelectionTypeChanged, OnOverwriteModeChange,
      OnTextWidthChanged, OnBlockRead, OnBlockWrite;
  std::function<void(bool Replace, const std::u16string &TextAtPos)> OnStartSearch;

  // Counted by selections that an edit moved; the head of the chain reads it.
  int SelectionChangeCount = 0;
  // The selection changed: the event fires.
  void SelectionChanged() {
    if (OnSelectionChange) OnSelectionChange();
  }

  // ---- TTextProcessorEditor
  TEditTextNotificator *Notificators() override { return fNotificators.get(); }
  bool HasWindow() override { return fWindow != nullptr; }
  void InvalidateLine(int Line) override { InvalidateLines(Line, 1); }
  void Invalidate() override;
  void TextWidthChanged() override;
  void SetBkColor(TColor C) override { BkColor = C; }
  int HorzOffset() override { return fLeftOffset; }
  int TextAreaWidth() override { return GetEditRect().Width(); }
  std::vector<TLinePoint> LineSelections(int Line) override { return fCaret->GetLineSelections(Line, true); }
  void MapPositions(const std::function<void(int &Line, int &Char)> &Map) override { fCaret->MapPositions(Map); }

  // Every editor of the process, oldest first.
  static const std::vector<TDizezAdW *> &AllEditors();

private:
  friend class TStdTextNotificator;
  void TextChangedByCommand();
  // The view's new top and offsets: caches dropped, window and bars updated.
  void MoveView(int TopLine, int TopOffset, int TopPixel, int LeftOffset);
  int CachedLineHeight(int Line);
  void RebuildCache();
  void ApplyOptionSideEffects();
  void RecreateDropTarget();

  TEditorWindow *fWindow = nullptr;
  std::unique_ptr<TStdTextProcessor> fOwnProcessor;
  TTextProcessorBase *fDriver = nullptr;
  IEditTextProcessor *fProcessor = nullptr;
  IEditTextDisplayProcessor *fDisplay = nullptr;
  std::unique_ptr<TStdTextNotificator> fNotificators;
  std::unique_ptr<TMETextCaret> fCaret;
  std::vector<std::unique_ptr<TEditTextCommander>> fCommanders;

  std::unique_ptr<TMEditCommand> fUndoHead;
  TMEditCommand *fUndoCurrent = nullptr;
  int fChangeCount = 0;

  std::uint16_t fOptions = kDefaultEditorOptions;
  bool fReadOnly = false;
  bool fAutoSpellWish = false;
  TEditorBorderStyle fBorderStyle = ebsSingle;
  std::vector<int> fSpellLngIDs;
  char16_t fPasswordChar = 0;
  bool fOverwrite = false;
  bool fHasDropTarget = false;

  int fTopLine = 0, fTopPixel = 0, fTopOffset = 0, fLeftOffset = 0;
  int fVisibleLines = 0, fFullVisibleLines = 0, fVisibleHeight = -1, fVirtualLines = 0;
  std::vector<int> fHeights;
  int fHeightsTop = -1, fHeightsOffset = 0;  // the view the heights were measured for
  int fCacheBusy = 0;
  TScrollData fScroll;
  int fVDivisor = 1;
  bool fFirstResize = true;
  int fCaretWidth = -1, fCaretHeight = -1;
  int fXLine = -1, fXChar = -1, fXPixel = 0;
  bool fIsDropTarget = false;
  int fDropLine = -1, fDropChar = -1;
  bool fBlockAutoScroll = false;

  void CheckAutoScroll(int X, int Y);
  void StopAutoScroll();
  void AutoScrollStep(int Id);
  TDizezAdMouseTrackMode fMouseMode = mtmHover;
  TCanvasPoint fPressPoint{0, 0};
  std::uint16_t fPressShift = 0;
  int fLastPressLine = -1;
  std::uint64_t fLastDoubleClick = 0;
  std::uint64_t fLastClick = 0;
  bool fNeedWordSelection = false;
  int fVAutoScroll = 0, fHAutoScroll = 0;
  int fLastKey = 0, fLastKeyData = 0;
};
