#pragma once
// Which of the main window's commands are enabled or shown for the account
// and folder the list shows, for the moves the folder tree allows, and for
// the tree row whose popup menu opens. The window applies these whenever the
// focus, the folder or the selection changes. No widgets.

#include <cstdint>
#include <string>
#include <vector>

class TMailFolder;
class TObject;
class TPropertyCollection;
class TMainFormCommands;
class TUser;

struct TCommandState {
  std::u16string Name;
  bool On = false;
};

// The window's command states for the current folder and account
// ("InvalidateCommands"): Enabled and Shown act on the window's collection,
// ListEnabled on the list frame's.
struct TMainCommandStates {
  std::vector<TCommandState> Enabled, Shown, ListEnabled;
};
TMainCommandStates MainCommandStates(TMailFolder *CurFolder, TUser *CurAccount);
// Sets the states on the window's commands (through its guarded operations)
// and on the list frame's collection (nullptr: none).
void ApplyCommandStates(const TMainCommandStates &States, TMainFormCommands &Window, TPropertyCollection *List);

// The tree moves the folder frame allows for the focused row (bit 1 << direction):
// "FolderTreeMoveUp", "FolderTreeMoveDown", "FolderTreeMoveIn" and "FolderTreeMoveOut".
std::vector<TCommandState> FolderMoveStates(std::uint8_t MoveBits);

// The popup menu of a tree row: a folder's, an IMAP account's or another
// account's (none for other rows).
enum TTreePopupKind { tpkNone, tpkFolder, tpkImapAccount, tpkAccount };
TTreePopupKind TreePopupKind(TObject *Data);
// The layout control of that popup ("pnFldPopup", "pnIMAPpopup", "pnPOPpopup");
// empty for none.
const char *TreePopupControl(TTreePopupKind Kind);

// "FolderMarkRead" as the folder popup opens: the folder (with its
// subfolders) has unread messages, or without a folder the account has.
bool FolderMarkReadEnabled(TMailFolder *CurFolder, TUser *CurAccount);
