// The editor control's input: keys through the commanders, typed characters
// and input-method text as typing commands, the mouse building selections
// and starting drags, auto-scroll while selecting past the edges, the
// context menu's items, and the clipboard.

#include <chrono>
#include <cstdlib>

#include "foundation/charsets.h"
#include "foundation/clipboard.h"
#include "foundation/text_utils.h"
#include "templates/quoting.h"
#include "texteditor/block_commands.h"
#include "texteditor/text_transfer.h"
#include "texteditor/editor_control.h"

namespace {

enum : int {
  vkTab = 9, vkReturn = 13, vkEscape = 27, vkNumpad0 = 0x60, vkNumpad9 = 0x69,
};

// A press counts with the one before it within this time (triple clicks).
constexpr std::uint64_t kDoubleClickMs = 1000;
// At this interval the 20 pixels of a horizontal step come to about 400 pixels a second.
constexpr int kAutoScrollMs = 50;

// A steady clock does not jump when the system time is set, so the gaps between presses stay
// meaningful.
std::uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A text rewrapped at the wrap width for insertion, its quoted lines keeping their prefixes.
std::u16string FormattedForInsertion(const std::u16string &Text) {
  TStringList lines;
  std::size_t pos = 0;
  // The test is <= so that a break at the very end yields a last empty line: "a\r\n" gives "a" and
  // "", and the join below restores the break. An empty text gives one empty line.
  while (pos <= Text.size()) {
    std::size_t end = Text.find(u"\r\n", pos);
    if (end == std::u16string::npos) end = Text.size();
    lines.Add(Text.substr(pos, end - pos));
    pos = end + 2;
  }
  WrapQuotedLines(lines, EditorWrapWidth());
  std::u16string out;
  for (int i = 0; i < lines.Count(); ++i) out += (i ? u"\r\n" : u"") + lines.Strings(i);
  return out;
}

// Trailing NULs of a stream are no text.
std::u16string WithoutTrailingNuls(const std::u16string &Text) {
  // NULs inside the text stay; a text of nothing but NULs becomes empty.
  const std::size_t last = Text.find_last_not_of(u'\0');
  return last == std::u16string::npos ? std::u16string() : Text.substr(0, last + 1);
}

}  // namespace

// Returns a reference, so a caller can assign to it, and the one width is shared by all editors.
// It counts characters, not pixels.
int &EditorWrapWidth() {
  static int width = 72;
  return width;
}

// ------------------------------------------------------------------ keys and characters

bool TDizezAdW::HandleKeyDown(int Key, std::uint16_t Shift, bool RightShift, int KeyData) {
  // Stored before any return, because a plain letter leaves here unhandled and HandleChar later
  // needs the key and its data to match the character with this press.
  fLastKey = Key;
  fLastKeyData = KeyData;
  // Other bits, such as the double-click flag, are dropped so that the exact comparison with ssAlt
  // below holds.
  Shift = static_cast<std::uint16_t>(Shift & (ssShift | ssAlt | ssCtrl));
  // Shift+Tab goes to the handler in any editor, plain Tab only in a read-only one with
  // meoWantTab. Without a handler the key goes on to the commanders.
  if (Key == vkTab && ((Shift & ssShift) || (fReadOnly && GetOption(meoWantTab))) && OnTabPress) {
    OnTabPress(RightShift);
    return true;
  }
  if (Key == vkReturn && !fDriver->NeedReturn()) return false;
  if (Key == vkEscape) fCaret->ResetSearch();
  const bool letterOrDigit = (Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z');
  // Plain letters and digits come as characters (the second key of a
  // sequence too: HandleChar finds its command).
  if (letterOrDigit && !(Shift & (ssAlt | ssCtrl))) return false;
  // Alt with the numeric pad is how Windows enters a character by its code, so these keys are left
  // unhandled. Adding Ctrl or Shift makes them ordinary keys again.
  if (Key >= vkNumpad0 && Key <= vkNumpad9 && Shift == ssAlt) return false;
  int key = Key;
  return KeyDown(key, Shift);
}

void TDizezAdW::HandleChar(char16_t C, int KeyData) {
  // Control characters are not typed as text: Return, Tab and Backspace do their work as keys in
  // HandleKeyDown.
  if (C < 32 || C == 127) return;
  bool pending = false;
  for (const auto &c : fCommanders) pending = pending || c->NeedNextKey();
  if (pending) {
    // The second key of a sequence: its key, not its character, finds the command.
    if (KeyData != fLastKeyData) return;
    int key = fLastKey;
    // The shift state is passed as 0, so the second key finds the same command whether or not
    // Shift is held.
    KeyDown(key, 0);
    return;
  }
  if (fReadOnly) return;
  ExecuteCommand(std::make_unique<TMEText>(std::u16string(1, C)));
  // Formatting wins over wrapping when both options are set. The caret already stands after the
  // new character, so with a width of 72 the wrap runs from position 73 on.
  if (GetOption(meoAutoFormat))
    ExecuteMacro(GetOption(meoFormatJustify) ? u"FormatJustify" : u"FormatLeft");
  else if (GetOption(meoAutoWrap) && fCaret->CharPos() > EditorWrapWidth())
    ExecuteMacro(u"PerformAutoWrap");
}

void TDizezAdW::InsertComposition(const std::u16string &Text) {
  // The text ends at its first NUL; with none, find gives npos and substr takes the whole. Unlike
  // typed characters, this text sets off no automatic format or wrap.
  const std::u16string text = Text.substr(0, Text.find(u'\0'));
  if (text.empty() || fReadOnly) return;
  ExecuteCommand(std::make_unique<TMEText>(text));
}

// ------------------------------------------------------------------ mouse

void TDizezAdW::MouseDown(TEditorMouseButton Button, std::uint16_t Shift, int X, int Y) {
  // The press that brings the focus is used up by it unless meoMoveOnActivate is set, so caret and
  // selection stay as they were.
  if (fWindow && !fWindow->Focused()) {
    fWindow->SetFocus();
    if (!GetOption(meoMoveOnActivate)) return;
  }
  int line = 0, ch = 0, percent = 0;
  if (Button == mbRight) {
    // The caret moves only when the point is on text, and the mouse mode is left alone.
    if (PointToText(X, Y, line, ch, percent)) fCaret->MoveSilent(line, ch);
    return;
  }
  if (Button != mbLeft) return;
  const std::uint64_t now = TickCount ? TickCount() : SteadyMs();
  bool isDouble = (Shift & ssDouble) != 0;
  // A press soon after a double click is the third click.
  if (fLastDoubleClick != 0 && now - fLastDoubleClick < kDoubleClickMs) isDouble = true;
  StopAutoScroll();
  // MouseMove measures its thresholds from this point, so it is taken only when no other tracking
  // is under way.
  if (fMouseMode == mtmHover) {
    fPressPoint = {X, Y};
    fPressShift = Shift;
  }
  PointToText(X, Y, line, ch, percent);
  // Past the middle of a character the caret goes behind it, but never beyond the line's end.
  if (percent > 50 && ch < fProcessor->GetLineLength(line)) ++ch;
  const int area = fDisplay->GetAreaID(line, ch, X, Y);
  // Stays set while the press moves the caret. The returns inside the lambda leave only the
  // lambda, so the reset further down is still reached.
  fBlockAutoScroll = true;

  auto startSelection = [&](TDizezAdMouseTrackMode Mode) {
    // A press on a visible selection may be the start of a drag, so the selection is kept until
    // MouseMove or MouseUp decides. A double click skips this and can select a word there.
    if (!isDouble) {
      for (int i = 0; i < fCaret->SelectionCount(); ++i) {
        TMETextSelection *s = fCaret->GetSelection(i);
        int start = 0, len = 0;
        if (!s->GetVisible() || !s->GetLineInfo(line, start, len)) continue;
        // Both ends count as inside: start 3 and length 4 accept positions 3 to 7. A negative
        // length has no right end on this line.
        if (ch >= start && (len < 0 || ch <= start + len)) {
          fMouseMode = mtmDragDetect;
          fCaret->MoveSilent(line, ch);
          return;
        }
      }
    }
    fMouseMode = Mode;
    if (Shift & ssAlt)
      fCaret->SetColumnBlock(smOn);
    else if (Shift & ssShift)
      fCaret->SetColumnBlock(smOff);
    // Ctrl comes before Shift: with both held a new selection is begun rather than the old one
    // extended.
    const TMESelectMode m = (Shift & ssCtrl) ? esmNewSelection : (Shift & ssShift) ? esmSelect : esmClearSelection;
    fCaret->MoveTo(line, ch, false, true, m);
  };

  if (area == 1) {
    startSelection(mtmLinkSelect);
    // An editable text opens a link here on a double click; a single click is handled on release
    // in MouseUp. Going back to hover keeps later moves from selecting.
    if (!fReadOnly && isDouble && OnLinkClick) {
      const std::u16string url = fProcessor->GetURL(line, ch);
      if (!url.empty()) OnLinkClick(url);
      fMouseMode = mtmHover;
    }
  } else if (area == 2) {
    fMouseMode = mtmItemClick;
  } else {
    startSelection(mtmSelect);
  }
  fBlockAutoScroll = false;

  // A double click at 5000 ms selects the word and is remembered. A press on the same line at 5600
  // is within 1000 ms and selects the line; at 6000 it would be an ordinary press and reset the
  // memory to 0.
  if (isDouble && line == fLastPressLine) {
    if (fLastDoubleClick == 0 || now - fLastDoubleClick >= kDoubleClickMs) {
      ExecuteMacro(u"SelectWord");
      fNeedWordSelection = true;
    } else {
      ExecuteMacro(u"SelectLine");
    }
    if (fCaret->SelectionCount() > 0) {
      const TEditPoint end = fCaret->GetSelection(0)->NormalEnding();
      // Puts the caret at the selection's end; the point holds the character in X and the line in
      // Y.
      fCaret->MoveSilent(end.Y, end.X);
    }
    fLastDoubleClick = now;
  } else {
    fLastDoubleClick = 0;
  }
  fLastPressLine = line;
}

void TDizezAdW::MouseMove(std::uint16_t Shift, int X, int Y) {
  int line = 0, ch = 0;
  const int area = PointToTextArea(X, Y, line, ch);
  const int dx = std::abs(X - fPressPoint.X), dy = std::abs(Y - fPressPoint.Y);
  switch (fMouseMode) {
    case mtmSelect:
      // Up to two pixels of jitter do not start a selection. Once one is visible each move counts,
      // so it can also be shrunk back.
      if (!fCaret->AnySelectionVisible() && dx < 3 && dy < 3) return;
      fCaret->MoveTo(line, ch, false, true, esmSelect);
      if (fCaret->SelectionCount() > 0) {
        TMETextSelection &s = fCaret->CurrentSelection();
        if (fNeedWordSelection) s.SetAutoWordSelection(true);
        // Comes after the line above so that Shift wins and the selection goes by single
        // characters.
        if (Shift & ssShift) s.SetAutoWordSelection(false);
      }
      CheckAutoScroll(X, Y);
      break;
    case mtmLinkSelect:
      // Leaving the link, or moving more than 5 pixels, turns the press into a plain selection,
      // and MouseUp then no longer opens the link.
      if (area != 1 || dx > 5 || dy > 5) {
        fMouseMode = mtmSelect;
        if (fWindow) fWindow->SetCursorShape(TEditorWindow::csIBeam);
      }
      fCaret->MoveTo(line, ch, false, true, esmSelect);
      CheckAutoScroll(X, Y);
      break;
    case mtmDragDetect:
      if (dx > 5 || dy > 5) {
        fMouseMode = mtmDragging;
        // Cleared before the drag and read after it: a drop into this same editor sets it in
        // DropText, where the copy or move command has already dealt with the text, so the macro
        // below must not run as well.
        IgnoreDropResult = false;
        const bool moved = fWindow && fWindow->RunTextDrag();
        if (moved && !IgnoreDropResult) ExecuteMacro(u"ClearSelection");
        fMouseMode = mtmHover;
      }
      break;
    case mtmHover:
    case mtmDragging:
      if (fWindow)
        fWindow->SetCursorShape(area == 1 && (fReadOnly || (Shift & ssCtrl)) ? TEditorWindow::csHandPoint
                                : area == 2                                 ? TEditorWindow::csArrow
                                                                            : TEditorWindow::csIBeam);
      break;
    default: break;
  }
}

void TDizezAdW::MouseUp(TEditorMouseButton Button, std::uint16_t Shift, int X, int Y) {
  if (Button != mbLeft) return;
  if (fCaret->SelectionCount() > 0 && fCaret->CurrentSelection().GetVisible())
    fCaret->CurrentSelection().FinishWordSelection();
  fNeedWordSelection = false;
  if (fMouseMode == mtmLinkSelect) {
    int line = 0, ch = 0;
    // A read-only text opens the link on a plain click, an editable one needs Ctrl.
    if (PointToTextArea(X, Y, line, ch) == 1 && OnLinkClick && (fReadOnly || (Shift & ssCtrl))) {
      const std::u16string url = fProcessor->GetURL(line, ch);
      if (!url.empty()) OnLinkClick(url);
    }
  } else if (fMouseMode == mtmDragDetect) {
    // The press on the selection never became a drag, so it counts as a click that drops the
    // selection; MouseDown has already placed the caret.
    fCaret->DeselectAll();
    Invalidate();
  }
  fMouseMode = mtmHover;
  if (fWindow) fWindow->SetCursorShape(TEditorWindow::csIBeam);
  StopAutoScroll();
}

void TDizezAdW::CheckAutoScroll(int X, int Y) {
  const TRect r = GetEditRect();
  const int v = Y < r.Top ? -1 : Y >= r.Bottom ? 1 : 0;
  const int h = X < r.Left ? -1 : X >= r.Right ? 1 : 0;
  // The timer starts only when the direction leaves zero; restarting it on each mouse move could
  // keep it from ever firing. When the direction returns to zero, the next AutoScrollStep ends the
  // timer.
  if (v != 0 && fVAutoScroll == 0 && fWindow) fWindow->SetTimer(kTimerVAutoScroll, kAutoScrollMs);
  if (h != 0 && fHAutoScroll == 0 && fWindow) fWindow->SetTimer(kTimerHAutoScroll, kAutoScrollMs);
  fVAutoScroll = v;
  fHAutoScroll = h;
}

void TDizezAdW::StopAutoScroll() {
  fVAutoScroll = fHAutoScroll = 0;
  if (!fWindow) return;
  fWindow->KillTimer(kTimerVAutoScroll);
  fWindow->KillTimer(kTimerHAutoScroll);
}

void TDizezAdW::AutoScrollStep(int Id) {
  const int dir = Id == kTimerVAutoScroll ? fVAutoScroll : fHAutoScroll;
  if (dir == 0) {
    if (fWindow) fWindow->KillTimer(Id);
    return;
  }
  if (Id == kTimerVAutoScroll) {
    const bool lastShown = fTopLine + FullVisibleLines() >= fProcessor->GetLineCount();
    if (dir < 0 && fTopLine > 0)
      SetTopLine(fTopLine - 1);
    else if (dir > 0 && !lastShown)
      SetTopLine(fTopLine + 1);
  } else {
    SetLeftOffset(std::max(0, fLeftOffset + 20 * dir));
  }
  // A mouse held still beyond the edge sends no moves, so one is made from the cursor's position
  // to stretch the selection over the lines just scrolled in. It also renews the scroll
  // directions.
  if ((fMouseMode == mtmSelect || fMouseMode == mtmLinkSelect) && fWindow) {
    const TCanvasPoint p = fWindow->CursorPos();
    MouseMove(0, p.X, p.Y);
  }
}

void TDizezAdW::DropText(const std::u16string &Text, bool IsColumn, bool FromSelf, bool Copy, int X, int Y) {
  // Comes before the read-only test, so the drop mark is taken away even when the text is refused.
  SetDropInfo(false, X, Y);
  if (fReadOnly) return;
  // The character under the point, in decimal, is where the command inserts.
  int line = 0, ch = 0;
  PointToTextArea(X, Y, line, ch);
  TStringList params;
  params.Add(IntToStrW(line));
  params.Add(IntToStrW(ch));
  if (FromSelf) {
    // Must be set before control returns to MouseMove, which reads it once the drag ends. The
    // given text is not used here, as the command works from the editor's own selection.
    IgnoreDropResult = true;
    ExecuteMacro(Copy ? u"CopySelection" : u"MoveSelection", &params);
    return;
  }
  ExecuteCommand(std::make_unique<TMEInsertTextStream>(WithoutTrailingNuls(Text), IsColumn), &params);
}

// ------------------------------------------------------------------ context menu

std::vector<TEditorMenuItem> TDizezAdW::ContextMenuItems() {
  const bool sel = fCaret->AnySelectionVisible();
  std::vector<TEditorMenuItem> items;
  if (!fReadOnly) {
    items.push_back({u"m_Undo", u"&Undo", u"undo", 1, CanUndo()});
    items.push_back({u"mRedo", u"Redo", u"redo", 2, CanRedo()});
    items.push_back({});
  }
  items.push_back({u"m_Cut", u"C&ut", u"cut", 3, !fReadOnly && sel});
  items.push_back({u"m_Copy", u"&Copy", u"copy", 4, sel});
  // Needs both the drop target, which a read-only editor lacks, and text on the clipboard.
  items.push_back({u"m_Paste", u"&Paste", u"paste", 5, fHasDropTarget && CanPaste()});
  items.push_back({u"m_Clear", u"Clear", u"delete", 6, !fReadOnly});
  items.push_back({});
  items.push_back({u"m_SelectAll", u"&Select all", u"selectall", 7, true});
  return items;
}

// ------------------------------------------------------------------ clipboard

void TDizezAdW::CopyToClipboard() {
  TMETextSource source(*this);
  TClipboardFormats formats;
  // When the selection yields no formats, the clipboard keeps what it holds.
  if (source.SelectionFormats(formats)) Clipboard().SetFormats(formats);
}

bool TDizezAdW::CanPaste() {
  if (fReadOnly) return false;
  std::string data;
  return Clipboard().GetFormat(kClipboardText, data) && !data.empty();
}

void TDizezAdW::PasteFromClipboard(int Kind) {
  if (fReadOnly) return;
  std::string data;
  if (!Clipboard().GetFormat(kClipboardText, data) || data.empty()) return;
  // Text in UTF-8; text that is not is 8-bit in the ANSI code page.
  std::u16string text = IsValidUtf8(data) ? CodePageToUnicode(data, CP_UTF8)
                                          : CodePageToUnicode(data, LegacyAnsiCodePage());
  // Kind 1 quotes the text, 2 rewraps it, and any other value inserts it as it is. Only the last
  // honours the column marker, since the others rebuild the lines and a block's shape would be
  // lost.
  if (Kind == 1)
    InsertQuoted(text, u"");
  else if (Kind == 2)
    InsertFormatted(text);
  else
    InsertTextStream(text, Clipboard().HasFormat(kColumnSelectionType));
}

void TDizezAdW::InsertTextStream(const std::u16string &Text, bool IsColumn) {
  ExecuteCommand(std::make_unique<TMEInsertTextStream>(WithoutTrailingNuls(Text), IsColumn));
}

void TDizezAdW::InsertFormatted(const std::u16string &Text) { InsertTextStream(FormattedForInsertion(Text), false); }

void TDizezAdW::InsertQuoted(const std::u16string &Text, const std::u16string &QuoteStart) {
  InsertTextStream(QuoteTextLines(Text, QuoteStart, true, false), false);
}

// ------------------------------------------------------------------ timers

void TDizezAdW::TimerFired(int Id) {
  if (Id == kTimerVAutoScroll || Id == kTimerHAutoScroll) {
    AutoScrollStep(Id);
    return;
  }
  if (Id != kTimerResize || !fWindow) return;
  // Killed first, so one resize is handled once. The driver gets the new width before the scroll
  // bars are updated, because a new width may change the number of rows.
  fWindow->KillTimer(kTimerResize);
  fDriver->EditorResize(GetEditRect().Width());
  UpdateScrollBars();
}
