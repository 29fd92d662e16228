/*
 * Runs a text editor control: options, commands with undo, scrolling, caret, hit testing and
 * painting. A key goes through the commanders to a macro name, and a command then runs and joins
 * the undo chain. The processor reports text changes to the head of the notificator chain, which
 * drops stale measurements, passes the call on and then asks for a repaint. The view shares one
 * cache of line heights counted from the top line; fVisibleHeight below 0 marks it stale, and
 * RebuildCache must run before the heights are used as current ones.
 */
#include "texteditor/editor_control.h"

#include <algorithm>

#include "foundation/streams.h"
#include "foundation/text_utils.h"

namespace {

// The list is built on first use, so an editor created while other static objects are being set up
// already finds it ready.
std::vector<TDizezAdW *> &EditorList() {
  static std::vector<TDizezAdW *> list;
  return list;
}

// The default line height when the display gives none.
int DefaultHeight(IEditTextDisplayProcessor &D) {
  const int h = D.GetLineHeight(-1);
  // The result serves as a divisor, so it must stay above 0.
  return h > 0 ? h : 8;
}

// A colour Percent % of the way from A to B.
TColor MixColor(TColor A, TColor B, int Percent) {
  // Both colours are turned into plain RGB first, since a system colour such as clHighlight is not
  // made of channels.
  const TColor a = ColorToRGB(A), b = ColorToRGB(B);
  TColor out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int ca = static_cast<int>(a >> shift & 0xFF), cb = static_cast<int>(b >> shift & 0xFF);
    // Each channel is mixed separately: from 0 to 200 at 20 % gives 0 + 200 * 20 / 100 = 40.
    out |= static_cast<TColor>(ca + (cb - ca) * Percent / 100) << shift;
  }
  return out;
}

}  // namespace

// ------------------------------------------------------------------ the head of the chain

void TStdTextNotificator::Begin() {
  // Starts the count anew for this event; whatever the links add to it, End reports it with one
  // SelectionChanged.
  fEdit.SelectionChangeCount = 0;
  fEdit.InvalidateCache();
  fEdit.ForgetCaretCaches();
}

void TStdTextNotificator::End() {
  if (fEdit.SelectionChangeCount != 0) fEdit.SelectionChanged();
}

// Wraps one event: caches are dropped before the links see it, and the repaint is asked for after
// they have acted. A Line below 0 means that the whole view is affected.
template <class F> void TStdTextNotificator::Around(F PassOn, int Line) {
  Begin();
  // Lines inserted, deleted, joined or split move the lines under the measured heights.
  if (Line < 0) fEdit.fHeights.clear();
  PassOn();
  if (Line >= 0)
    fEdit.InvalidateLines(Line, 1);
  else
    fEdit.Invalidate();
  fEdit.UpdateScrollBars();
  End();
}

void TStdTextNotificator::TextInserted(int Line, int CharPos, int TextLen) {
  Around([&] { TEditTextNotificator::TextInserted(Line, CharPos, TextLen); }, Line);
}

void TStdTextNotificator::TextDeleted(int Line, int CharPos, int TextLen) {
  Around([&] { TEditTextNotificator::TextDeleted(Line, CharPos, TextLen); }, Line);
}

void TStdTextNotificator::LineCountChanged(int NewLineCount) {
  Begin();
  fEdit.fHeights.clear();
  TEditTextNotificator::LineCountChanged(NewLineCount);
  fEdit.UpdateScrollBars();
  End();
}

void TStdTextNotificator::LinesInserted(int Line, int Count) {
  Around([&] { TEditTextNotificator::LinesInserted(Line, Count); }, -1);
}

void TStdTextNotificator::LinesDeleted(int Line, int Count) {
  Around([&] { TEditTextNotificator::LinesDeleted(Line, Count); }, -1);
}

void TStdTextNotificator::LinesJoined(int Line, int FirstLen, int SecondLen) {
  Around([&] { TEditTextNotificator::LinesJoined(Line, FirstLen, SecondLen); }, -1);
}

void TStdTextNotificator::LineSplit(int Line, int FirstLen, int SecondLen) {
  Around([&] { TEditTextNotificator::LineSplit(Line, FirstLen, SecondLen); }, -1);
}

void TStdTextNotificator::LineChanged(int Line) {
  // The height of the line as last measured for this view.
  const int i = Line - fEdit.fTopLine;
  const int before = fEdit.fHeightsTop == fEdit.fTopLine && i >= 0 && i < static_cast<int>(fEdit.fHeights.size())
                         ? fEdit.fHeights[static_cast<std::size_t>(i)]
                         : -1;
  Begin();
  TEditTextNotificator::LineChanged(Line);
  // With an unchanged height the lines below stay in place, so this line alone is repainted.
  if (before >= 0 && fEdit.Display().GetLineHeight(Line) == before)
    fEdit.InvalidateLines(Line, 1);
  else
    fEdit.Invalidate();
  End();
}

void TStdTextNotificator::TextCleared() {
  fEdit.fHeights.clear();
  fEdit.SelectionChangeCount = 0;
  fEdit.InvalidateCache();
  fEdit.ForgetCaretCaches();
  // ScrollTo returns early when the view is already at the top, so the repaint and the scroll bars
  // are still asked for below.
  fEdit.ScrollTo(0, 0);
  TEditTextNotificator::TextCleared();
  fEdit.Invalidate();
  fEdit.UpdateScrollBars();
}

// ------------------------------------------------------------------ creation

TDizezAdW::TDizezAdW() {
  EditorList().push_back(this);
  fNotificators = std::make_unique<TStdTextNotificator>(*this);
  fCaret = std::make_unique<TMETextCaret>(*this);
  // One object plays all three roles at first. The three pointers do not own it, so SetDriver can
  // redirect them while fOwnProcessor keeps it alive.
  fOwnProcessor = std::make_unique<TStdTextProcessor>(this);
  fDriver = fOwnProcessor.get();
  fProcessor = fOwnProcessor.get();
  fDisplay = fOwnProcessor.get();
  fProcessor->SetEditor(this);
  fNotificators->AddNotificator(fCaret.get());
  auto std = std::make_unique<TStdTextCommander>();
  std->SetEditor(this);
  fCommanders.push_back(std::move(std));
  // Comes last because it uses both the caret and the driver.
  ApplyOptionSideEffects();
}

TDizezAdW::~TDizezAdW() {
  auto &list = EditorList();
  // Leaves the list first, so that AllEditors no longer hands out an editor that is being taken
  // apart.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  fCommanders.clear();
  fUndoCurrent = nullptr;
  fUndoHead.reset();
  fCaret.reset();
  // A driver set from outside is not owned and may live on, so it must forget this editor.
  if (fProcessor) fProcessor->SetEditor(nullptr);
  if (fDisplay) fDisplay->SetEditor(nullptr);
  fNotificators.reset();
}

const std::vector<TDizezAdW *> &TDizezAdW::AllEditors() { return EditorList(); }

void TDizezAdW::SetWindow(TEditorWindow *Window) {
  fWindow = Window;
  if (fWindow) {
    ResetScrollData(fScroll);
    // Makes the next Resized lay out the text at once; the posted message leaves the scroll bars
    // until the window handles its messages.
    fFirstResize = true;
    fWindow->PostToSelf(kMsgUpdateScrollBars);
  }
  RecreateDropTarget();
}

void TDizezAdW::SetDriver(TTextProcessorBase *Driver, IEditTextProcessor *Processor,
                          IEditTextDisplayProcessor *Display) {
  // The three roles change together or not at all. The pointers are only borrowed, so the caller
  // must keep the objects alive while the editor uses them.
  if (!Driver || !Processor || !Display) return;
  if (fProcessor) fProcessor->SetEditor(nullptr);
  if (fDisplay) fDisplay->SetEditor(nullptr);
  fDriver = Driver;
  fProcessor = Processor;
  fDisplay = Display;
  fProcessor->SetEditor(this);
  fDisplay->SetEditor(this);
  // The vertical scroll values were computed for the former text.
  fScroll.V = {};
  InvalidateCache();
}

void TDizezAdW::ResetCaret() {
  fNotificators->DeleteNotificator(fCaret.get());
  fCaret = std::make_unique<TMETextCaret>(*this);
  // The new caret joins at the end of the chain, behind the links that are there by now.
  fNotificators->AddNotificator(fCaret.get());
}

// ------------------------------------------------------------------ properties

std::u16string TDizezAdW::Text() { return fProcessor->GetText(); }

void TDizezAdW::SetText(const std::u16string &Text) {
  fProcessor->SetText(Text);
  if (fWindow) fWindow->PostToSelf(kMsgUpdateScrollBars);
  // Must follow the new text: it resets the change count and frees the commands, whose positions
  // refer to the old text.
  SetModified(false);
}

std::u16string TDizezAdW::SelText() {
  if (!fCaret->AnySelectionVisible()) return u"";
  TMemoryStream s;
  fCaret->SaveSelections(s);
  // The selections are saved as UTF-16, two bytes for a character, so 8 bytes make a string of 4.
  std::u16string out(static_cast<std::size_t>(s.GetSize()) / 2, u'\0');
  // Saving left the position at the end, so without this there would be nothing to read.
  s.SetPosition(0);
  if (!out.empty()) s.ReadBuffer(out.data(), static_cast<std::int64_t>(out.size() * 2));
  return out;
}

void TDizezAdW::Clear() {
  SetText(u"");
  TempModify = false;
}

void TDizezAdW::SetReadOnly(bool V) {
  if (V == fReadOnly) return;
  // A read-only text is not spell checked, but fAutoSpellWish keeps what was asked for, so
  // checking returns when the text becomes writable again.
  fDriver->Lines().SetAutoSpellCheck(fAutoSpellWish && !V);
  Invalidate();
  fReadOnly = V;
  RecreateDropTarget();
}

void TDizezAdW::SetAutoSpellcheck(bool V) {
  fAutoSpellWish = V;
  fDriver->Lines().SetAutoSpellCheck(V && !fReadOnly);
  Invalidate();
}

void TDizezAdW::SetBorderStyle(TEditorBorderStyle Style) {
  if (Style == fBorderStyle) return;
  fBorderStyle = Style;
  if (!fWindow) return;
  fWindow->SetBorder(Style == ebsSingle);
  Resized();
}

void TDizezAdW::SetSpellLngIDs(const std::vector<int> &IDs) {
  fSpellLngIDs = IDs;
  fDriver->Lines().SetLanguages(IDs);
}

std::u16string TDizezAdW::SpellLanguages() const {
  return fSpellLngIDs.empty() ? std::u16string{} : SpellLanguageServices().LngList(fSpellLngIDs);
}

void TDizezAdW::SetSpellLanguages(const std::u16string &Languages) {
  SetSpellLngIDs(SpellLanguageServices().LngIndexes(Languages));
}

// Depends on both the window and the read-only state, so a change of either has to call this.
void TDizezAdW::RecreateDropTarget() { fHasDropTarget = fWindow && !fReadOnly; }

void TDizezAdW::SetModified(bool V) {
  // Each change adds to a count. Setting false zeroes it and frees the undo chain, so nothing done
  // before can be undone.
  if (V) {
    ++fChangeCount;
    return;
  }
  fChangeCount = 0;
  ClearUndo();
}

void TDizezAdW::SetOverwriteMode(bool V) {
  const bool changed = V != fOverwrite;
  fOverwrite = V;
  // The unknown size makes ShowCaret create the system caret again in its new shape.
  fCaretWidth = fCaretHeight = -1;
  HideCaret();
  ShowCaret();
  if (changed && OnOverwriteModeChange) OnOverwriteModeChange();
}

// The cast needs both enumerations to give the same number to the same kind of block.
TBlockType TDizezAdW::BlockType() { return static_cast<TBlockType>(fCaret->CurrentSelectionType()); }

void TDizezAdW::SetBlockType(TBlockType T) {
  fCaret->SetCurrentSelectionType(T == btColumn ? selColumn : T == btLine ? selLine : selStream);
}

void TDizezAdW::SetOption(int Index, bool Value) {
  // The options are the bits of a 16-bit value: index 3 stands for the mask 8, and index 15 is the
  // last that fits.
  if (Index < 0 || Index > 15) return;
  if (Value)
    fOptions = static_cast<std::uint16_t>(fOptions | (1u << Index));
  else
    fOptions = static_cast<std::uint16_t>(fOptions & ~(1u << Index));
  ApplyOptionSideEffects();
}

void TDizezAdW::SetAllOptions(std::uint16_t Options) {
  fOptions = Options;
  ApplyOptionSideEffects();
}

void TDizezAdW::ApplyOptionSideEffects() {
  if (fCaret) {
    if (GetOption(meoPersistentBlocks)) fCaret->PersistentSelection = true;
    fDriver->SetPreserveLineEnds(GetOption(meoPreserveLineEnds) || !fCaret->GetIgnoreEOL());
  }
}

// ------------------------------------------------------------------ text operations

void TDizezAdW::InsertText(const std::u16string &AText) {
  // A text of several lines is typed as one command whose undo removes it whole.
  std::u16string text = AText;
  // Line ends are brought to a single carriage return: "a\r\nb\nc" becomes "a\rb\rc". The pairs go
  // first, or each would turn into two line ends.
  for (std::size_t i = 0; (i = text.find(u"\r\n", i)) != std::u16string::npos;) text.erase(i + 1, 1);
  std::replace(text.begin(), text.end(), u'\n', u'\r');
  const bool lines = text.find(u'\r') != std::u16string::npos;
  ExecuteCommand(std::make_unique<TMEText>(text));
  if (lines) fCaret->DeselectAll();
}

void TDizezAdW::InsertText(const std::u16string &AText, int ALine, int AChar) {
  // Checked here because ExecuteCommand would refuse only after the caret had already moved.
  if (fReadOnly) return;
  fCaret->MoveSilent(ALine, AChar);
  ExecuteCommand(std::make_unique<TMEText>(AText));
}

std::u16string TDizezAdW::GetWordAt(int ALine, int AChar, bool Remove) {
  int start = AChar, len = 0;
  // Moves start back to the beginning of the word and sets len; a length below 1 means that there
  // is no word.
  fProcessor->GetWordAt(ALine, start, len);
  if (len < 1) return u"";
  const std::u16string word = fProcessor->GetTextChunk(ALine, start, len);
  if (Remove) {
    // DeleteChunk expects line, column and count in this order. Going through the macro makes the
    // removal undoable.
    TStringList params;
    params.Add(IntToStrW(ALine));
    params.Add(IntToStrW(start));
    params.Add(IntToStrW(len));
    ExecuteMacro(u"DeleteChunk", &params);
  }
  return word;
}

std::u16string TDizezAdW::GetCurrentText(bool RemoveLF, bool Remove) {
  if (!fCaret->AnySelectionVisible()) return GetWordAt(fCaret->LineIndex(), fCaret->CharPos(), Remove);
  std::u16string s = SelText();
  if (RemoveLF) std::erase_if(s, [](char16_t c) { return c == u'\r' || c == u'\n'; });
  if (Remove) ExecuteMacro(u"ClearSelection");
  return s;
}

std::u16string TDizezAdW::GetCurrentURL(bool FromCurMousePos) {
  int line = fCaret->LineIndex(), ch = fCaret->CharPos(), percent = 0;
  if (FromCurMousePos) {
    // Without a window the point (-1, -1) lies outside the edit rectangle, so the answer is an
    // empty string.
    const TCanvasPoint p = fWindow ? fWindow->CursorPos() : TCanvasPoint{-1, -1};
    if (!PointToText(p.X, p.Y, line, ch, percent)) return u"";
  }
  return fProcessor->GetURL(line, ch);
}

bool TDizezAdW::GetSpellInfo(int ALine, int AChar, std::u16string &Word) {
  Word.clear();
  if (fProcessor->IsSpellingValid(ALine, AChar)) return true;
  Word = GetWordAt(ALine, AChar, false);
  return false;
}

void TDizezAdW::SetPasswordChar(char16_t C) {
  fPasswordChar = C;
  fDriver->ResetStyles();
  // The shown characters may have other widths now, so measured heights and caret positions are
  // dropped too.
  FullRepaint();
}

void TDizezAdW::SetCaretTextPos(int I) {
  int line = 0, ch = 0;
  fProcessor->TextPosToLinePos(I, line, ch, 2);
  fCaret->MoveTo(line, ch, false, true, esmClearSelection);
}

void TDizezAdW::SelectAll() { fCaret->SelectAll(true); }

void TDizezAdW::ClearSelection() { fCaret->DeselectAll(); }

void TDizezAdW::DeleteSelection() {
  if (!fReadOnly) ExecuteMacro(u"ClearSelection");
}

void TDizezAdW::CutToClipboard() {
  if (fReadOnly) return;
  // The copy must come first, since the deletion takes the selection away.
  CopyToClipboard();
  DeleteSelection();
}


// ------------------------------------------------------------------ commands and undo

bool TDizezAdW::ExecuteMacro(const std::u16string &AMacro, const TStringList *InParams, TStringList *OutParams) {
  // The commander added last is asked first, so it can replace a standard command by answering
  // true.
  for (auto it = fCommanders.rbegin(); it != fCommanders.rend(); ++it)
    if ((*it)->ExecuteMacro(AMacro, InParams, OutParams)) return true;
  return false;
}

bool TDizezAdW::ExecuteMacroWith(const std::u16string &AMacro, const std::u16string &S1, const std::u16string &S2) {
  TStringList params;
  params.Add(S1);
  // An empty S2 is left out, so the command receives one parameter and not a blank second one.
  if (!S2.empty()) params.Add(S2);
  return ExecuteMacro(AMacro, &params);
}

void TDizezAdW::AddCommander(std::unique_ptr<TEditTextCommander> C) {
  // The editor owns C from here on. C must not be null.
  C->SetEditor(this);
  fCommanders.push_back(std::move(C));
}

bool TDizezAdW::KeyDown(int &Key, std::uint16_t Shift) {
  KeyboardShift = Shift;
  for (auto it = fCommanders.rbegin(); it != fCommanders.rend(); ++it) {
    TStringList params;
    std::u16string macro;
    (*it)->TranslateKeyDown(Key, Shift, params, macro);
    if (!macro.empty()) {
      // The name goes to all commanders, newest first, not just to the one that translated the
      // key. The key counts as used even if none of them knows the name.
      ExecuteMacro(macro, &params);
      return true;
    }
    // A waiting first key, such as Ctrl+K, also ends the search, so that no other commander acts
    // on it.
    if (Key == 0 || (*it)->NeedNextKey()) return true;
  }
  return false;
}

// The common end of a new command, an undo and a redo; each of them counts as a change of the
// text.
void TDizezAdW::TextChangedByCommand() {
  fCaret->TextChanged();
  TempModify = true;
  if (OnChange) OnChange();
}

void TDizezAdW::ExecuteCommand(std::unique_ptr<TMEditCommand> C, const TStringList *Params) {
  // Read-only mode stops only commands that change the content; those that do not may still run.
  if (!C || (C->ChangesContent() && fReadOnly)) return;
  C->SetData(*this, Params);
  TMEditCommand *r = C->Execute();
  // Null means that there is nothing to undo. The command is freed and the redo part of the chain
  // stays.
  if (!r) return;
  // The command may answer another one to record in its place (it no longer owns it).
  if (r != C.get()) C.reset(r);
  C->StoreEndData();
  if (!fUndoHead) {
    // The head is an empty command that stands for the state before the first change. It has no
    // Prev, which marks the point where nothing is left to undo.
    fUndoHead = std::make_unique<TMEditCommand>();
    fUndoCurrent = fUndoHead.get();
  }
  // A new command makes the undone ones behind this point invalid, so they are freed before it is
  // joined or merged.
  fUndoCurrent->Next.reset();
  TMEditCommand *x = fUndoCurrent->CombineWith(*C);
  if (x == fUndoCurrent) {
    // Merged; C goes.
  } else if (x == C.get() && fUndoCurrent->Prev) {
    // prev is read first because the assignment to prev->Next frees the current command.
    // fUndoCurrent takes the bare pointer before C is moved, as C.get() gives null afterwards.
    TMEditCommand *prev = fUndoCurrent->Prev;
    C->Prev = prev;
    fUndoCurrent = C.get();
    prev->Next = std::move(C);
  } else if (x && x != C.get() && fUndoCurrent->Prev) {
    TMEditCommand *prev = fUndoCurrent->Prev;
    // A third command replaces both: the chain takes ownership of it, the old current one is freed
    // here and C at the end of the method.
    x->Prev = prev;
    fUndoCurrent = x;
    prev->Next.reset(x);
  } else {
    C->Prev = fUndoCurrent;
    TMEditCommand *c = C.get();
    fUndoCurrent->Next = std::move(C);
    fUndoCurrent = c;
  }
  fNotificators->UndoInfoChanged(true, false);
  TextChangedByCommand();
}

void TDizezAdW::Undo() {
  if (!CanUndo()) return;
  TMEditCommand *c = fUndoCurrent;
  // When the caret is elsewhere, this brings it to the change and answers false, so the user sees
  // the place before the text is altered.
  if (!c->CheckUndoPosition()) return;
  c->Undo();
  // The selections refer to the old text, so it has to be back first.
  c->RestoreSelections();
  // The undone command stays owned by its predecessor's Next, where Redo finds it.
  fUndoCurrent = c->Prev;
  fNotificators->UndoInfoChanged(fUndoCurrent->Prev != nullptr, true);
  TextChangedByCommand();
}

void TDizezAdW::Redo() {
  if (!CanRedo()) return;
  TMEditCommand *c = fUndoCurrent->Next.get();
  if (!c->CheckRedoPosition()) return;
  // The command already stands in the chain, so the result, which would name a command to record,
  // is not needed.
  c->Execute();
  fUndoCurrent = c;
  fNotificators->UndoInfoChanged(true, c->Next != nullptr);
  TextChangedByCommand();
}

void TDizezAdW::ClearUndo() {
  fUndoCurrent = nullptr;
  // Freed from the newest, so that a long chain does not recurse deeply.
  if (fUndoHead) {
    std::vector<std::unique_ptr<TMEditCommand>> all;
    for (std::unique_ptr<TMEditCommand> c = std::move(fUndoHead); c;) {
      // Next is taken out before its owner is stored, so freeing one command no longer frees the
      // one behind it.
      std::unique_ptr<TMEditCommand> next = std::move(c->Next);
      all.push_back(std::move(c));
      c = std::move(next);
    }
  }
  if (OnChange) OnChange();
}

// ------------------------------------------------------------------ geometry

TRect TDizezAdW::GetEditRect() {
  // Without a window the rectangle is empty, and the margins then give it a negative width, which
  // CaretMoved takes as nothing to keep in view. With a client width of 500 and a scroll bar of 17
  // the text gets 8 to 475.
  TRect r = fWindow ? fWindow->ClientRect() : TRect{};
  if (fWindow) {
    if (fDriver->VScrollBar() == sboShow || fWindow->IsScrollBarVisible(true)) r.Right -= fWindow->ScrollBarSize(true);
    if (fDriver->HScrollBar() == sboShow || fWindow->IsScrollBarVisible(false))
      r.Bottom -= fWindow->ScrollBarSize(false);
  }
  AdjustEditRect(r);
  return r;
}

void TDizezAdW::AdjustEditRect(TRect &R) {
  R.Left += 8;
  R.Right -= 8;
}

// Only marks the cache as stale. The heights stay, since InvalidateLines compares them with new
// ones to find out how much to repaint.
void TDizezAdW::InvalidateCache() { fVisibleHeight = -1; }

void TDizezAdW::ForgetCaretCaches() {
  fCaretWidth = fCaretHeight = -1;
  fXLine = fXChar = -1;
}

void TDizezAdW::RebuildCache() {
  // The busy count stops a nested rebuild when measuring a line leads back into this method.
  if (fVisibleHeight >= 0 || fCacheBusy > 0) return;
  ++fCacheBusy;
  const TRect r = GetEditRect();
  const int count = fProcessor->GetLineCount();
  fHeights.clear();
  fHeightsTop = fTopLine;
  fHeightsOffset = fTopOffset;
  fVisibleLines = fFullVisibleLines = 0;
  // Starts above the rectangle by the hidden part of the top line. With a height of 100, lines of
  // 30 and an offset of 10, the bottoms are 20, 50, 80 and 110: four visible lines, three of them
  // wholly visible, and a visible height of 120.
  int bottom = r.Top - fTopOffset;
  for (int l = fTopLine; l < count && bottom < r.Bottom; ++l) {
    const int h = fDisplay->GetLineHeight(l);
    fHeights.push_back(h);
    bottom += h;
    ++fVisibleLines;
    if (bottom <= r.Bottom) ++fFullVisibleLines;
  }
  fVisibleHeight = bottom - (r.Top - fTopOffset);
  // The number of further lines of default height that would fit into the empty space below the
  // text.
  fVirtualLines = std::max(r.Bottom - bottom, 0) / DefaultHeight(*fDisplay);
  --fCacheBusy;
}

int TDizezAdW::CachedLineHeight(int Line) {
  RebuildCache();
  const int i = Line - fTopLine;
  // During a rebuild the cache is still marked stale and its list incomplete, so the display is
  // asked instead.
  if (fVisibleHeight >= 0 && i >= 0 && i < static_cast<int>(fHeights.size()))
    return fHeights[static_cast<std::size_t>(i)];
  return fDisplay->GetLineHeight(Line);
}

int TDizezAdW::VisibleLines() {
  RebuildCache();
  return fVisibleLines;
}
int TDizezAdW::FullVisibleLines() {
  RebuildCache();
  return fFullVisibleLines;
}
int TDizezAdW::VirtualLines() {
  RebuildCache();
  return fVirtualLines;
}

void TDizezAdW::Invalidate() {
  if (fWindow) fWindow->Invalidate(nullptr);
}

void TDizezAdW::InvalidateLines(int ALine, int ACount) {
  if (!fWindow) return;
  // The heights measured last from the same top line stand in for a cache
  // that a change has just dropped: an edit of one line repaints that line.
  if (fHeights.empty() || fHeightsTop != fTopLine || fHeightsOffset != fTopOffset) {
    fWindow->Invalidate(nullptr);
    return;
  }
  if (ALine + ACount <= fTopLine) return;
  if (ALine < fTopLine) {
    ACount -= fTopLine - ALine;
    ALine = fTopLine;
  }
  const int shown = static_cast<int>(fHeights.size());
  if (ALine - fTopLine >= shown) return;  // below the view
  const TRect client = fWindow->ClientRect();
  int top = GetEditRect().Top - fTopOffset;
  for (int i = 0; i < ALine - fTopLine; ++i) top += fHeights[static_cast<std::size_t>(i)];
  int bottom = top;
  bool stretched = false;
  for (int l = ALine; l < ALine + ACount && l - fTopLine < shown; ++l) {
    const int cached = fHeights[static_cast<std::size_t>(l - fTopLine)];
    // A line of another height shifts all lines below it, so the repaint reaches to the window's
    // bottom and the cache is dropped.
    if (fDisplay->GetLineHeight(l) != cached) {
      stretched = true;
      break;
    }
    bottom += cached;
  }
  const TRect r{client.Left, top, client.Right, stretched ? client.Bottom : bottom + 2};
  if (stretched) InvalidateCache();
  fWindow->Invalidate(&r);
  if (fCaret->LineIndex() >= ALine && fCaret->LineIndex() < ALine + ACount) ShowCaret();
}

void TDizezAdW::FullRepaint() {
  InvalidateCache();
  ForgetCaretCaches();
  Invalidate();
  ShowCaret();
}

void TDizezAdW::TextWidthChanged() {
  UpdateScrollBars();
  if (OnTextWidthChanged) OnTextWidthChanged();
}

// ------------------------------------------------------------------ scrolling

void TDizezAdW::ScrollTo(int ALineIndex, int AOffset) {
  ALineIndex = std::max(ALineIndex, 0);
  AOffset = std::max(AOffset, 0);
  // A view that starts inside a line must still move, because ScrollTo aligns it to the top of a
  // whole line.
  if (ALineIndex == fTopLine && AOffset == fLeftOffset && fTopOffset == 0) return;
  MoveView(ALineIndex, 0, fDisplay->GetLineVPos(ALineIndex), AOffset);
}

void TDizezAdW::PixelScroll(int ATop, int AOffset) {
  ATop = std::max(ATop, 0);
  AOffset = std::max(AOffset, 0);
  int offset = 0;
  // Splits the pixel position into a line and the number of its pixels hidden above the view.
  const int line = fDisplay->GetLineAtVPos(ATop, offset);
  if (line == fTopLine && offset == fTopOffset && AOffset == fLeftOffset) return;
  MoveView(line, offset, ATop, AOffset);
}

void TDizezAdW::MoveView(int TopLine, int TopOffset, int TopPixel, int LeftOffset) {
  fTopLine = TopLine;
  fTopOffset = TopOffset;
  fTopPixel = TopPixel;
  fLeftOffset = LeftOffset;
  // The caches belong to the old top line, so they go before GetCharPos below asks for the caret's
  // place.
  InvalidateCache();
  ForgetCaretCaches();
  Invalidate();
  UpdateScrollBars();
  // A focused caret that the view no longer shows is hidden.
  if (fWindow && fWindow->Focused()) {
    TCanvasPoint p;
    if (!GetCharPos(fCaret->LineIndex(), fCaret->CharPos(), p))
      HideCaret();
    else
      ShowCaret();
  }
}

// Finds the first row from which the rows before ARow still fit into AHeight. With rows of 20 and
// a height of 50, row 10 gives 8, since a third row would need 60.
int TDizezAdW::PageBefore(int ARow, int AHeight) {
  int sum = 0;
  while (ARow > 0) {
    const int h = CachedLineHeight(ARow - 1);
    if (sum + h > AHeight) break;
    sum += h;
    --ARow;
  }
  return ARow;
}

int TDizezAdW::PageAfter(int ARow, int AHeight, bool IncludeNonExisting) {
  const int last = fProcessor->GetLineCount() - 1;
  int sum = 0;
  while (ARow < last) {
    const int h = CachedLineHeight(ARow);
    if (sum + h > AHeight) break;
    sum += h;
    ++ARow;
  }
  // Goes on below the text in steps of the default height: 60 pixels left and a height of 20 add
  // three rows. The lower bound of 1 prevents a division by zero.
  if (IncludeNonExisting && sum < AHeight && ARow >= last) {
    int h = fDisplay->GetLineHeight(-1);
    if (h <= 0) h = CachedLineHeight(ARow);
    ARow += (AHeight - sum) / std::max(h, 1);
  }
  return ARow;
}

void TDizezAdW::CaretMoved(int ALine, int AChar) {
  const int x = fDisplay->GetTextWidth(ALine, 0, AChar);
  const TRect edit = GetEditRect();
  const int width = edit.Width();
  int top = fTopLine, offset = fLeftOffset;
  if (ALine < fTopLine)
    top = ALine;
  else if (fWindow && ALine >= fTopLine + FullVisibleLines() + VirtualLines())
    top = PageBefore(ALine, edit.Height()) + 1;
  if (width <= 0) {
    // No window yet: nothing to keep in view.
  } else if (fBlockAutoScroll) {
    if (x < fLeftOffset) offset = x;
  } else if (x < fLeftOffset) {
    // Leaves room around the caret, so that the next few steps do not scroll again: a fifth of the
    // width to its left here, four fifths in the case below. With a width of 500, x = 600 gives an
    // offset of 200.
    offset = x - width / 5;
  } else if (x >= fLeftOffset + width - 8) {
    offset = x - 4 * width / 5;
  }
  offset = std::max(offset, 0);
  if (top != fTopLine || offset != fLeftOffset)
    ScrollTo(top, offset);
  else if (fWindow && fWindow->Focused())
    ShowCaret();
  if (OnCaretMoved) OnCaretMoved(ALine, AChar, x);
}

void TDizezAdW::UpdateScrollBars() {
  if (!fWindow || (fDriver->VScrollBar() == sboHide && fDriver->HScrollBar() == sboHide)) return;
  TRect r = fWindow->ClientRect();
  AdjustEditRect(r);
  auto horizontal = [&](int Page) {
    TScrollRec &h = fScroll.h;
    if (fDriver->HScrollBar() == sboHide) {
      h.rMin = h.rMax = h.rPage = h.rPos = 0;
      return;
    }
    h.ForceShow = fDriver->HScrollBar() == sboShow;
    int max = MaxLineWidth();
    if (max < Page) {
      // A view scrolled to the right keeps a range although the text would fit, so that the user
      // can scroll back; otherwise the range is 0.
      if (fLeftOffset > 0)
        max = fLeftOffset + Page;
      else
        max = 0, Page = 0;
    }
    h.rMin = 0;
    h.rMax = max;
    h.rPage = Page;
    h.rPos = fLeftOffset;
  };
  auto vertical = [&](int Page) {
    TScrollRec &v = fScroll.V;
    if (fDriver->VScrollBar() == sboHide) {
      v.rMin = v.rMax = v.rPage = v.rPos = 0;
      return;
    }
    v.ForceShow = fDriver->VScrollBar() == sboShow;
    long long total = fDisplay->GetTotalTextHeight();
    // The range always covers what is shown now, even if the view starts close to the end of the
    // text or beyond it.
    total = std::max<long long>(total, static_cast<long long>(fTopPixel) + Page);
    // Doubled until the range is below 0x8000: a height of 100000 gives a divisor of 4 and a range
    // of 25000. Positions from the bar must be multiplied by it again, as VScroll does.
    fVDivisor = 1;
    while (total / fVDivisor >= 0x8000) fVDivisor *= 2;
    v.rMin = 0;
    v.rMax = static_cast<std::int32_t>(total / fVDivisor);
    v.rPage = Page / fVDivisor;
    v.rPos = fTopPixel / fVDivisor;
  };
  const int hSize = fWindow->ScrollBarSize(false), vSize = fWindow->ScrollBarSize(true);
  if (fDriver->VScrollBar() == sboShow) {
    vertical(r.Height());
    horizontal(r.Width() - vSize);
  } else {
    // Each bar takes space from the other: the horizontal one is computed first, then the vertical
    // one with the height left, and the horizontal one again if the vertical one is needed.
    horizontal(r.Width());
    const bool hShown = fScroll.h.rMax > 0 || fScroll.h.ForceShow;
    vertical(r.Height() - (hShown ? hSize : 0));
    if (fScroll.V.rMax > fScroll.V.rPage) horizontal(r.Width() - vSize);
  }
  ApplyScrollData(fScroll, *fWindow);
}

void TDizezAdW::VScroll(int Code, int Pos) {
  const TRect edit = GetEditRect();
  // The codes are the platform's scroll bar requests, from 0 for one line up to 8 for the end of
  // scrolling.
  switch (Code) {
    case 0:  // line up
      SetTopLine(fTopLine - 1);
      break;
    case 1:  // line down
      // Stops once the last line is wholly visible.
      if (fTopLine + FullVisibleLines() < fProcessor->GetLineCount()) SetTopLine(fTopLine + 1);
      break;
    case 2:
      SetTopLine(PageBefore(fTopLine, edit.Height()));
      break;
    case 3:
      SetTopLine(PageAfter(fTopLine, edit.Height(), false));
      break;
    case 5:  // thumb tracking
      PixelScroll(Pos * fVDivisor, fLeftOffset);
      break;
    case 4:
    case 8:
      // The position comes from the window's bar here, not from Pos, and is scaled back to pixels.
      if (fWindow) PixelScroll(fWindow->ScrollPos(true) * fVDivisor, fLeftOffset);
      break;
    case 6:
      SetTopLine(0);
      break;
    case 7:
      SetTopLine(PageBefore(fProcessor->GetLineCount() - 1, edit.Height()));
      break;
    default:
      break;
  }
}

void TDizezAdW::HScroll(int Code, int Pos) {
  const int width = GetEditRect().Width(), max = MaxLineWidth();
  switch (Code) {
    case 0:
      SetLeftOffset(std::max(fLeftOffset - 20, 0));
      break;
    case 1:
      SetLeftOffset(std::min(fLeftOffset + 20, std::max(max, 0)));
      break;
    case 2:
      SetLeftOffset(std::max(fLeftOffset - width, 0));
      break;
    case 3:
      SetLeftOffset(std::min(fLeftOffset + width, std::max(max, 0)));
      break;
    case 5:
      SetLeftOffset(Pos);
      break;
    case 4:
    case 8:
      if (fWindow) SetLeftOffset(fWindow->ScrollPos(false));
      break;
    case 6:
      SetLeftOffset(0);
      break;
    case 7:
      // Shows the end of the widest line at the right edge; a text narrower than the view gives 0.
      SetLeftOffset(std::max(max - width, 0));
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------------ the caret on screen

bool TDizezAdW::GetCharPos(int ALine, int AChar, TCanvasPoint &P) {
  // A place far outside the window, which the caller gets when the character is not in the view.
  P = {-100, -100};
  const TRect edit = GetEditRect();
  const int count = fProcessor->GetLineCount();
  RebuildCache();
  auto inside = [&](const TCanvasPoint &Q) {
    return Q.X >= edit.Left && Q.X < edit.Right && Q.Y >= edit.Top && Q.Y < edit.Bottom;
  };
  if (ALine >= count && !(count == 0 && ALine == 0) && ALine > 0) {
    // Below the text (the caret may stand there with IgnoreEOF).
    int y = edit.Top - fTopOffset + fVisibleHeight;
    if (fTopLine + fVisibleLines < count) return false;
    int h = fDisplay->GetLineHeight(-1);
    if (h <= 0) h = MeasureFontHeight();
    if (h <= 0) h = 8;
    y += (ALine - count) * h;
    int space = fDisplay->GetSpaceWidth(ALine, 0);
    if (space <= 0) space = 8;
    P = {edit.Left + AChar * space - fLeftOffset, y};
    return inside(P);
  }
  if (ALine < fTopLine || (ALine >= fTopLine + fVisibleLines && !(count == 0 && ALine == 0))) return false;
  int y = edit.Top - fTopOffset;
  for (int l = fTopLine; l < ALine; ++l) y += fHeights[static_cast<std::size_t>(l - fTopLine)];
  // Keeps the last measured position, as the same caret place is often asked for again.
  // ForgetCaretCaches must run whenever text or layout changes, or the old pixel stays in use.
  if (ALine != fXLine || AChar != fXChar) {
    fXLine = ALine;
    fXChar = AChar;
    fXPixel = fDisplay->GetTextWidth(ALine, 0, AChar);
  }
  P = {fXPixel - fLeftOffset + edit.Left, y};
  return P.X >= edit.Left && P.X < edit.Right;
}

void TDizezAdW::ShowCaret() {
  // There is one system caret for all windows, so only the focused editor may show it.
  if (!fWindow || !fWindow->Focused() || !fCaret->Visible) return;
  TCanvasPoint p;
  if (!GetCharPos(fCaret->LineIndex(), fCaret->CharPos(), p)) return;
  TTextSize size;
  int base = 0, ascent = 0;
  fDisplay->GetCharSize(fCaret->LineIndex(), fCaret->CharPos(), size, base, ascent);
  // The option swaps the shapes: without it inserting has the thin caret and overwriting the
  // block, with it the other way round.
  const bool thin = GetOption(meoBlockInsCaret) == fOverwrite;
  int w, h, top = ascent;
  if (GetOption(meoDosCaret)) {
    w = size.cx;
    h = thin ? 3 : size.cy;
    // The flat caret lies at the foot of the character: a height of 16 moves it down by 13.
    if (thin) top += size.cy - 3;
  } else {
    h = size.cy;
    w = thin ? 2 : size.cx;
  }
  if (w != fCaretWidth || h != fCaretHeight) {
    fCaretWidth = w;
    fCaretHeight = h;
    fWindow->CreateCaret(w, h);
  }
  fWindow->SetCaretPos(p.X, p.Y + top);
  fWindow->ShowSystemCaret();
}

void TDizezAdW::HideCaret() {
  if (!fWindow) return;
  fWindow->HideSystemCaret();
  // Forgets the size, so the next ShowCaret creates the caret again.
  fCaretWidth = fCaretHeight = -1;
}

// ------------------------------------------------------------------ hit testing

bool TDizezAdW::PointToText(int X, int Y, int &Line, int &Char, int &Percent) {
  const TRect edit = GetEditRect();
  // A point outside is moved to the nearest edge and still gives a line and a column; only the
  // result tells that it was outside.
  bool ok = true;
  if (X < edit.Left) X = edit.Left, ok = false;
  if (X >= edit.Right) X = edit.Right - 1, ok = false;
  if (Y < edit.Top) Y = edit.Top, ok = false;
  if (Y >= edit.Bottom) Y = edit.Bottom - 1, ok = false;
  RebuildCache();
  const int count = fProcessor->GetLineCount();
  int y = edit.Top - fTopOffset;
  int line = fTopLine;
  bool below = true;
  for (std::size_t i = 0; i < fHeights.size(); ++i, ++line) {
    if (Y < y + fHeights[i]) {
      below = false;
      break;
    }
    y += fHeights[i];
  }
  if (below) {
    ok = false;
    line = std::max(std::min(line, count) - 1, 0);
    if (fCaret->IgnoreEOF) line = count + (Y - y) / DefaultHeight(*fDisplay);
  }
  int past = 0;
  // Lines below the text have no characters, so the last real line is measured. X becomes a text
  // position by adding the scrolled part and taking off the margin.
  Char = fDisplay->GetCharFromPos(std::min(line, std::max(count - 1, 0)), X + fLeftOffset - edit.Left, past, &Percent);
  Line = line;
  return ok;
}

int TDizezAdW::PointToTextArea(int X, int Y, int &Line, int &Char) {
  int percent = 0;
  if (!PointToText(X, Y, Line, Char, percent)) return 0;
  return fDisplay->GetAreaID(Line, Char, X, Y);
}

void TDizezAdW::SetDropInfo(bool IsTarget, int X, int Y) {
  // Entering or leaving only switches the mark on its line; moves within the editor are handled
  // further down.
  if (IsTarget != fIsDropTarget) {
    fIsDropTarget = IsTarget;
    if (IsTarget) {
      PointToTextArea(X, Y, fDropLine, fDropChar);
      InvalidateLines(fDropLine, 1);
    } else {
      InvalidateLines(fDropLine, 1);
    }
    return;
  }
  if (!IsTarget) return;
  int line = 0, ch = 0;
  PointToTextArea(X, Y, line, ch);
  if (line == fDropLine && ch == fDropChar) return;
  // The old line has to be repainted too, or its mark would stay on the screen.
  const int old = fDropLine;
  fDropLine = line;
  fDropChar = ch;
  if (old == line)
    InvalidateLines(line, 1);
  else if (std::abs(old - line) == 1)
    InvalidateLines(std::min(old, line), 2);
  else {
    InvalidateLines(old, 1);
    InvalidateLines(line, 1);
  }
}

// ------------------------------------------------------------------ painting and window events

void TDizezAdW::Paint(TCanvas &Canvas, const TRect &Update) {
  const TRect client = fWindow ? fWindow->ClientRect() : Update;
  const TRect edit = GetEditRect();
  RebuildCache();
  int y = edit.Top - fTopOffset;
  for (int i = 0; i < fVisibleLines; ++i) {
    const int line = fTopLine + i;
    const int h = fHeights[static_cast<std::size_t>(i)];
    const TRect row{edit.Left, y, edit.Right, y + h};
    // Moved on before the test below, as a skipped line still takes up its height.
    y += h;
    if (IntersectRects(row, Update).IsEmpty()) continue;
    const TColor bk = fIsDropTarget && line == fDropLine ? MixColor(BkColor, clHighlight, 20) : BkColor;
    // Without the limit to the edit rectangle, a scrolled or partly visible line would paint over
    // the margins.
    Canvas.SetClipRect(IntersectRects(IntersectRects(row, Update), edit));
    Canvas.FillRect(row, bk);
    fDisplay->DrawLine(Canvas, line, fLeftOffset, row);
  }
  // The areas filled below lie outside the last line's clip.
  Canvas.ResetClip();
  // Below the last line and the margins around the edit rectangle.
  auto fill = [&](const TRect &R) {
    const TRect r = IntersectRects(R, Update);
    if (!r.IsEmpty()) Canvas.FillRect(r, BkColor);
  };
  // Starts where the last drawn line ended, or at the top of the rectangle if there is no text.
  fill({client.Left, std::max(y, edit.Top), client.Right, client.Bottom});
  fill({client.Left, client.Top, edit.Left, client.Bottom});
  fill({edit.Right, client.Top, client.Right, client.Bottom});
  fill({client.Left, client.Top, client.Right, edit.Top});
}

void TDizezAdW::HandleMessage(int Message) {
  if (Message == kMsgUpdateScrollBars) UpdateScrollBars();
}

void TDizezAdW::Resized() {
  InvalidateCache();
  if (fWindow && fWindow->Focused()) {
    TCanvasPoint p;
    if (!GetCharPos(fCaret->LineIndex(), fCaret->CharPos(), p)) HideCaret();
  }
  // The first resize after a window was set lays out at once; later ones start a timer, so that a
  // quick series of sizes does not lay out the text each time.
  if (fFirstResize) {
    fFirstResize = false;
    fDriver->EditorResize(GetEditRect().Width());
    UpdateScrollBars();
  } else if (fWindow) {
    fWindow->SetTimer(kTimerResize, 200);
  }
}

void TDizezAdW::FocusChanged(bool Focused) {
  if (Focused)
    ShowCaret();
  else
    HideCaret();
}
