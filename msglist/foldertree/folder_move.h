#pragma once
// Moving a folder with its subfolders and their message bases to another
// parent or account (a drop on the folder tree, the tree's move commands).
// Within one account the folder objects stay and only their place and files
// change; into another account every folder of the subtree gets a new record
// in that account's folder store, which replaces the old one once the whole
// move succeeded. Every step is noted, and a failure undoes all of them: the
// files go back, created directories go, removed ones come back, new records
// are removed again and the folders return to their old places.

#include <functional>
#include <string>

class TMailFolder;
class TUser;

// A folder whose server moves it (an EWS folder): the move asks the server
// instead of moving local files.
class IEwsFolderMover {
public:
  virtual ~IEwsFolderMover() = default;
  // Moves the folder under AParent on the server (nullptr or the account's
  // top level for the top); false when the server refused.
  virtual bool MoveIntoFolder(TMailFolder *AParent) = 0;
};

// The seams of the move: the rename of one file and the error box over the
// active window. Tests replace them.
struct TFolderMoveHooks {
  std::function<bool(const std::u16string &From, const std::u16string &To)> RenameFile;
  std::function<void(const std::u16string &Text)> ShowError;
};
TFolderMoveHooks &FolderMoveHooks();

// Moves Src with all its subfolders under DstParent (nullptr: the top level
// of DstAccount; for the root account APos is then a place in its display
// list) at APos. Answers the folder that now stands for Src (Src itself
// within one account), nullptr when nothing moved: a name clash in the
// destination (message 1448, before anything changed), a folder with a
// directory of its own, a directory that cannot be made (1447) or a file
// that cannot be renamed (1446); everything is then as before.
TMailFolder *MoveFolderTree(TMailFolder *Src, TUser *DstAccount, TMailFolder *DstParent, int APos);

// Puts MoveFolderTree behind the folder sets' FolderTreeMover (start-up, tests).
void InstallFolderTreeMover();
