#pragma once
// A new plain folder from the window's "FolderNew" command: the checks of
// the name the user typed and the creation through the account's folder
// maker, which stores the account's folders and tells the window to fill
// its tree again. No widgets.

#include <string>

class TMailFolder;
class TUser;

enum TNewFolderNameError { nfnOk, nfnEmpty, nfnSeparator, nfnExists };
// Whether Name (trimmed) may be a new folder's under Parent: not empty,
// without "/" or "\", and no folder of that name (without case) there yet.
TNewFolderNameError CheckNewFolderName(TMailFolder *Parent, const std::u16string &Name);
// The message the dialog shows for the error (empty for nfnOk).
std::u16string NewFolderNameErrorText(TNewFolderNameError Error, const std::u16string &Name);
// The caption of the dialog: the root account's common folders have their own.
std::u16string NewFolderCaption(TUser *Account);

// Creates the folder Name (trimmed) under Parent, a folder of U or U's top
// level; nullptr when the name does not pass the checks or the account
// could not make the folder.
TMailFolder *CreateNewFolder(TUser *U, TMailFolder *Parent, const std::u16string &Name);
