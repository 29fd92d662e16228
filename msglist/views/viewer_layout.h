#pragma once
// What the separate message list viewer decides without a window: the list's
// size for a split mode, the history of the messages it showed, the kind of
// a path it is asked to open, the texts of its status elements, and the
// memo window's caption and stored text.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TViewerSettings;
class TMailFolder;

// The split modes: the list hidden, or on top, right, bottom or left of the viewer.
enum TViewerSplitMode : std::int32_t { vsmHidden = -1, vsmTop = 0, vsmRight = 1, vsmBottom = 2, vsmLeft = 3 };

// True for the modes whose list size is a width (right and left).
bool SplitIsHorizontal(std::int32_t Mode);
// The list's size for Mode in a window of WinWidth x WinHeight: the size
// remembered for the mode scaled by the window against the remembered window
// size, else a third of the width (right, left) or height (top, bottom); 0
// for the hidden list or an unknown mode.
std::int32_t SplitListSize(const TViewerSettings &S, std::int32_t Mode, std::int32_t WinWidth, std::int32_t WinHeight);
// Remembers the list's and the window's size when Mode is left.
void RememberSplitSizes(TViewerSettings &S, std::int32_t Mode, std::int32_t ListSize, std::int32_t WinSize);

// One message shown in a viewer: its folder and base index.
struct TViewedMessage {
  TMailFolder *Folder = nullptr;
  std::int32_t Index = -1;
  bool operator==(const TViewedMessage &) const = default;
};

// The messages a viewer showed, in the order shown, with a pointer for
// back and forward.
class TViewerHistory {
public:
  // A message shown; nothing while a walk focuses one, or when it is the one at the pointer.
  void Add(const TViewedMessage &M);
  // Moves one step back (or forward) and focuses the message there with
  // TryFocus; a message that can no longer be focused is skipped in the same
  // direction. False when the pointer left the history without a focus.
  bool Step(bool Back, const std::function<bool(const TViewedMessage &)> &TryFocus);
  // Forgets the messages of a folder that goes away.
  void RemoveFolder(TMailFolder *F);
  const std::vector<TViewedMessage> &Items() const { return fItems; }
  std::int32_t Pointer() const { return fPointer; }

private:
  std::vector<TViewedMessage> fItems;
  std::int32_t fPointer = -1;
  bool fWalking = false;
};

// How OpenMsgListViewerForFile treats a path.
enum TViewerPathKind { vpkNone, vpkDiskFolder, vpkFile };
// Empty, or a lookup that fails other than for a missing file in an existing
// folder: nothing. A path ending in "/" is a disk folder when it names an
// existing folder (else nothing); anything else is a message file.
TViewerPathKind ClassifyViewerPath(const std::u16string &Path);

// The counts element ("%d / %d", selected and total) and the filter element
// ("%d", shown), which is visible only while shown and total differ.
std::u16string ViewerCountsText(int Total, int Selected);
std::u16string ViewerFilterText(int Shown);
bool ViewerFilterVisible(int Total, int Shown);

// ---- the memo window

// The memo as stored: line breaks as CR LF, the trailing ones removed.
std::u16string MemoTextToStore(const std::u16string &Text);
// "Memo of the message from %s to %s" with each name cut to 200 characters.
std::u16string MemoCaption(const std::u16string &From, const std::u16string &To);
// The caption without a message, and when building the caption failed.
std::u16string MemoDefaultCaption();
// Stores Text as the memo of the message (folder, base index, server and
// base identity) through the folder's "set.Memo" action, run at once. False
// without a folder or when the folder has no such action.
bool SaveMessageMemo(TMailFolder *F, std::int32_t Idx, std::uint32_t ServerUID, std::uint32_t BaseUID,
                     const std::u16string &Text);
