#pragma once
// Reading through messages from a list pane: the viewer frame's command
// numbers, space reading (page the message, then go on to the next unread),
// moves to the next unread or viewed message, the keys the embedding window
// forwards, the keyboard's application commands, the mouse's X buttons and
// the message URLs of the selection. Keys come as the virtual key codes
// below with the modifiers as a TShiftState; the Qt frame translates them.

#include <cstdint>
#include <string>

#include "foundation/shift_state.h"
#include "msglist/pane/msglist_pane.h"

// The viewer frame's scroll requests (the viewer's parts number them alike).
namespace msglist {
enum TVFScrollCode : int {
  vfscPgDown = 0,
  vfscPgUp = 1,
  vfscDown = 2,
  vfscUp = 3,
  vfscLeft = 4,
  vfscRight = 5,
  vfscSpace = 6,
  vfscCtrlSpace = 7,
  vfspcSpaceNUnread = 8,
  vfspcSpaceMarkNU = 9
};
}  // namespace msglist

// Key codes the pane reacts to.
namespace navkey {
constexpr std::uint16_t Tab = 0x09, Escape = 0x1B, Space = 0x20, PageUp = 0x21, PageDown = 0x22, Left = 0x25,
                        Up = 0x26, Right = 0x27, Down = 0x28, Insert = 0x2D, C = 0x43;
}

// The application commands of the keyboard (browser, mail and document keys).
namespace appcmd {
constexpr int BrowserBack = 1, BrowserForward = 2, BrowserSearch = 5, LaunchMail = 15, Find = 28, New = 29,
              Open = 30, Save = 32, Print = 33, ReplyToMail = 39, ForwardMail = 40, SendMail = 41;
}

// What the embedding window knows of its focused control for the keys.
struct TNavFocus {
  // An edit box, rich edit or combo box has the focus, or a control whose name begins with "__".
  bool EditControl = false;
  // The name of the focused control's parent ("pnREdit": the quick-reply editor).
  std::u16string ParentName;
};

// Runs a viewer frame command by number (reply, forward, mark, moves ...); other numbers do nothing.
void ProcessFrameCommand(TMsgListPane &P, int Cmd);
// Moves the cursor by ADelta rows, or with UnreadOnly asks the embedding
// window for the next unread message; then checks the read state of the
// message left behind when DoCheckRead and the viewer still shows it.
void DoMoveNext(TMsgListPane &P, TMoveMode MoveMode, bool UnreadOnly, int ADelta, bool DoCheckRead);
// Space reading, as the SmartSpace preferences say.
void DoMoveDown(TMsgListPane &P);
bool ScrollContent(TMsgListPane &P, int Code);

// The keys of the embedding window; Key becomes 0 when it was swallowed.
void FormKeyDown(TMsgListPane &P, std::uint16_t &Key, TShiftState Shift, const TNavFocus &Focus);
// The message filter bound to the shortcut HK (key code with scShift, scCtrl,
// scAlt) runs on the selection: the current account's own, else one of the
// root or another open account that the current account shares.
void ControlHotkey(TMsgListPane &P, std::uint16_t HK);
// The shortcut value of a key code and modifiers.
std::uint16_t ShortCutOf(std::uint16_t Key, TShiftState Shift);
// The keys of the list (FromList) and of the folder tree.
void ListOrFoldersKeyDown(TMsgListPane &P, bool FromList, std::uint16_t &Key, TShiftState Shift);
// True when the command was handled.
bool HandleAppCommand(TMsgListPane &P, int Cmd, TShiftState Shift);
// Runs the configured code of X button 1 or 2; true when handled.
bool PerformXButton(TMsgListPane &P, int XButton);
bool PerformXButtonCode(TMsgListPane &P, int Code);

// The URL of every selected message, each followed by CR LF, in selection order.
std::u16string GetMsgURLs(TMsgListPane &P);
void CopyMsgURLs(TMsgListPane &P);

// The owner window for the pane's boxes.
HWND PaneParentHandle(TMsgListPane &P);
