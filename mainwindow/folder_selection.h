#pragma once
// The main window's rules for the folder tree without its widgets: which
// focus change refreshes the template lists, the account access check, what
// happens at the end of a folder's unread messages, what files dropped on
// the tree do, collapsing an account of the encrypted store, and sorting an
// account's folders by a header click.

class TUser;

// Tracks the account of the focused tree item: true when a focus moved to
// another account, so that the template lists are refreshed once per change.
class TFocusedAccount {
public:
  bool Changed(TUser *Account) {
    const bool changed = Account != fAccount;
    fAccount = Account;
    return changed;
  }

private:
  TUser *fAccount = nullptr;
};

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_loop.h"

class TMailFolder;
class TObject;

// The account password prompt: true when the account may be entered. A
// locked account may not; an open one (or any, while the store is not
// encrypted) may. Otherwise the password is asked for until it is right
// (a beep after each wrong one) or the prompt is cancelled; the right one
// opens the account and its folders are rescanned. The typed text is wiped.
bool CheckAccountPassword(TUser *U, HWND Owner);
// Expanding an account's row: its folder changes are marked; in the
// encrypted store an account whose password is not entered yet asks for it
// and stays closed without it (the right one rescans its folders). An open
// account expands without a rescan: the tree's refills expand rows too.
bool AccountMayExpand(TUser *U, HWND Owner);
// Whether the selected tree item may be entered: nothing, or anything but
// an account, or an account that passes the password check.
bool OKEnter(TObject *Selected, HWND Owner);

// The end of a folder's unread messages, by "UnreadMoveMode": 0 asks
// (message 1317 with the next unread folder's full name) and moves on OK,
// 1 beeps and moves, 2 moves silently, 3 only beeps. Without a next unread
// folder, mode 0 shows message 3286 as an error.
struct TUnreadEndHooks {
  std::function<void()> Beep;
  std::function<TMailFolder *()> FindNextUnread;
  std::function<bool(const std::u16string &Question)> Confirm;
  std::function<void(TMailFolder *)> MoveTo;
  std::function<void(const std::u16string &)> ShowError;
};
void AtEndOfUnread(int UnreadMoveMode, const TUnreadEndHooks &H);

// The folders of the tree's top rows in their order, each depth first: an
// account row stands for its folders, a folder row (a common folder of the
// root account) for itself and its subfolders.
std::vector<TMailFolder *> FoldersInTreeOrder(const std::vector<TObject *> &TopRows);
// The tree's top rows: the root account's list of accounts and common
// folders, or the accounts in list order without one.
std::vector<TObject *> TreeTopRows();
// The folder the next-unread move goes to, by the list's mode: 0 the first
// one from the top, 1 the one before Current, 2 the one after it, 3 the
// first one from the bottom. A folder qualifies with unread messages of its
// own in an account whose password is known; with OnlyAccount set, only in
// that account. Current itself never does. nullptr when none.
TMailFolder *FindUnreadFolder(const std::vector<TMailFolder *> &Order, TMailFolder *Current, int Mode,
                              TUser *OnlyAccount);
// The list's direction for the move's mode (first 12, previous 3, next 2,
// last 13); 0 for another mode.
int UnreadMoveDirection(int Mode);

// Files dropped on the tree: a drag from the program's own message list is
// refused.
bool DropIsValid(bool FromOwnMessageList);
// Only ".EML" and ".MSG" files (any case), and at least one.
bool AllMessageFiles(const std::vector<std::u16string> &Files);
// With a folder and only message files: they are imported into it; else an
// editor of the account and folder starts with the files attached (and the
// "To" field set when recipients are given).
struct TSendFileHooks {
  std::function<void(TMailFolder *, const std::vector<std::u16string> &Files)> ImportFiles;
  std::function<void(TUser *, TMailFolder *, const std::vector<std::u16string> &Files, const std::u16string &To)>
      EditorWithFiles;
};
void SendFileList(const std::vector<std::u16string> &Files, TUser *U, const std::u16string &To, TMailFolder *F,
                  const TSendFileHooks &H);

// An account of the encrypted store collapsed in the tree while its
// password is known: the password is forgotten, its folders are stored and
// the counters of every folder of it are set to 0. False when nothing was
// forgotten.
bool ForgetAccountOnCollapse(TUser *U);

// Sorts the account's top-level folders by the header section (1: unread
// count, 2: total count, fewer first, then by name; other sections by name
// alone, without case) and then the subfolders of every folder with at
// least two of them, not descending through one with fewer. Folders whose
// place changed are marked modified.
void SortAccountFolders(TUser *U, int Section);

// The window's answer to the model's question for the folder it shows,
// filled by the window while it exists. The model's main-window hooks for
// the current folder, showing a folder (request 3071 code 8) and a changed
// branch of the tree (the tree is filled again) are filled here.
struct TWindowFolderHooks {
  std::function<TMailFolder *()> CurrentFolder = [] { return static_cast<TMailFolder *>(nullptr); };
  // The list shows only the messages from Address (empty: all again).
  std::function<void(const std::u16string &Address)> FilterListBySender = [](const std::u16string &) {};
};
TWindowFolderHooks &WindowFolderHooks();
// Fills the model's hooks (done when the program starts; tests again).
void FillMainWindowFolderHooks();

// The parent of a new folder: the current folder, or the Trash's owner when
// the Trash is current (the account's top level for a top-level Trash);
// without a folder, the account's top level.
TMailFolder *NewFolderParent(TMailFolder *Current, TUser *Account);
// The new-folder dialog of the folder dialogs (nothing until they come):
// Kind "CreateFolderNew" asks for a plain folder, any other kind for a
// filtered folder bound to the account and the parent.
struct TFolderCommandHooks {
  std::function<void(TUser *Account, TMailFolder *Parent, std::uint32_t Kind)> NewFolder =
      [](TUser *, TMailFolder *, std::uint32_t) {};
};
TFolderCommandHooks &FolderCommandHooks();
