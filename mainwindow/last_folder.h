#pragma once
// SetLastFolder: the object the folder tree focuses at start. The stored
// last-folder path wins when it names a folder (or its account while the
// account's password is not known), unless another account is the default
// one; then the default account, then the account a path of the form
// "\\Account..." names, then the first Inbox whose password is known, then
// the first row of the tree.

#include <string>
#include <vector>

class TObject;
class TUser;

// The choice over what the tree and the accounts answer.
struct TLastFolderFacts {
  std::u16string Path;  // the stored last-folder path
  // The folder the path names among the root account's folders, its account
  // and whether that account's password is known.
  TObject *Found = nullptr;
  TObject *FoundAccount = nullptr;
  bool FoundPasswordKnown = false;
  TObject *Default = nullptr;  // the default account of the run
  // The account named by the path from its third character, and whether it is locked.
  TObject *NamedAccount = nullptr;
  bool NamedAccountLocked = false;
  // The visible tree rows that are accounts or folders, top down.
  struct TRow {
    TObject *Object = nullptr;
    bool IsAccount = false;
    bool PasswordKnown = false;
    TObject *Inbox = nullptr;  // an account's Inbox
  };
  std::vector<TRow> Rows;
};
TObject *ChooseLastFolder(const TLastFolderFacts &F);

// The account's name in a path "\\Account\Folder" (empty for any other path).
std::u16string AccountNameOfPath(const std::u16string &Path);

// Collects the facts from the accounts list and the tree's visible rows and
// chooses; nullptr without accounts.
TObject *LastFolderTarget(const std::vector<TObject *> &VisibleRows);
// Posts the choice to the main window (request 3071 code 8) unless the tree
// has it focused already (Focused).
void SetLastFolder(const std::vector<TObject *> &VisibleRows, TObject *Focused);
