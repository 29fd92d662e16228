#pragma once
// Folder counters and the change-watcher lists. The counter operations
// themselves are members of TMailFolder (model/folder.h) and are implemented in
// folder_counters.cpp: a change of a folder's own or sub-folder counter goes up
// the owner chain as a difference and ends at the account; the watcher lists
// are told when an own counter leaves or reaches 0 and when a colour group
// changes. Watchers are called on the thread that changed the counter; the
// folder tree panes only post a window message to themselves from there.

#include <cstdint>
#include <functional>

#include "foundation/exceptions.h"
#include "foundation/watchers.h"

class TMailFolder;

PELLAM_EXCEPTION_CLASS(EFolderLoadingError, Exception);

// Change identifiers the watchers receive.
inline constexpr std::int32_t FolderChangeUnread = 1;
inline constexpr std::int32_t FolderChangeColorGroup = 6;

// Told when an own counter goes from 0 to another value: (folder, kind, new value, 0).
TWatcherList &FolderUnreadWatchers();
// Told when an own counter becomes 0: (folder, kind, 0, negated old value).
TWatcherList &FolderReadWatchers();
// Told when a folder's colour group changes: (folder, 6, new group, old group).
TWatcherList &FolderColorGroupWatchers();

// What the counters need of the folder tree panes (subsystem 15).
struct TFolderTreeServices {
  // Repaints the folder's row in every folder tree.
  std::function<void(TMailFolder *)> InvalidateFolderInAllFrames = [](TMailFolder *) {};
};
TFolderTreeServices &FolderTreeServices();
