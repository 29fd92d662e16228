#pragma once
// Whole-folder operations on a folder's message base: emptying, marking all
// read, purging by the folder's purge settings and removing duplicates. Each
// opens the base for writing, changes index entries in place (a deleted
// message stays in the base until the next compression) and refreshes the
// folder's counters.

#include <cstdint>
#include <functional>
#include <vector>

#include "msgbase/load_filters.h"

class TMailFolder;
class TMailMessage;

// Marks every message that is neither deleted nor parked deleted; answers how many were listed.
std::int32_t EmptyFolderMessages(TMailFolder *Folder);
// Marks every unread message read; answers how many were listed.
std::int32_t MarkFolderAllRead(TMailFolder *Folder);

// The purge settings of a folder: messages received more than Days days ago
// go (0: no day limit), then the oldest beyond MaxCount live messages (0: no
// count limit). Unread ones only with PurgeUnread; parked ones never.
struct TFolderPurgeSettings {
  bool Enabled = false;
  std::int32_t Days = 0;
  std::int32_t MaxCount = 0;
  bool PurgeUnread = false;
  bool AltDel = false;
};
// The folder's purge settings: by default the folder's own (model/folder_files.h); tests replace them.
std::function<TFolderPurgeSettings(TMailFolder *)> &GetPurgeSettings();
// Deletes by the folder's purge settings, oldest first; answers the number deleted.
std::int32_t PurgeFolderMessages(TMailFolder *Folder);
// The same with the settings given and "now" as Unix seconds (tests, tools).
std::int32_t PurgeFolderMessagesWith(TMailFolder *Folder, const TFolderPurgeSettings &S, std::uint32_t NowUnix);

// A load filter that lists the messages a purge by the folder's settings
// deletes (the same choice as PurgeFolderMessages): made for the folder and
// its live count, it chooses them from the folder's base at once; a walk of
// the index with FlagsOn/FlagsOff takes exactly those into Msgs. ToDeleteCount
// says how many it chose, LiveAfter how many live messages remain, AltDel
// whether the purge deletes the alternative way.
class TFolderPurgeLister : public TMBaseDefLoadFilter {
public:
  TFolderPurgeLister(TMailFolder *Folder, std::int32_t LiveCount);
  // The same with the settings given and "now" as Unix seconds (tests, tools).
  TFolderPurgeLister(TMailFolder *Folder, std::int32_t LiveCount, const TFolderPurgeSettings &S, std::uint32_t NowUnix);
  bool IsHeaderOK(TMailFolder *Folder, std::int32_t Index, const TUNewBaseIdxRecord &Rec) override;

  std::int32_t ToDeleteCount = 0;
  std::int32_t LiveAfter = 0;
  std::uint32_t FlagsOff = 0;
  std::uint32_t FlagsOn = 0;
  bool AltDel = false;

private:
  std::vector<std::uint32_t> fChosen;  // base UIDs, sorted
};

// Finds the duplicates among List (nil: the whole folder) and deletes them;
// Progress (when given) hears each one deleted with Arg. Answers the number found.
using TDupeProgress = void (*)(void *Arg, TMailMessage *Dupe);
std::int32_t KillFolderDupes(TMailFolder *Folder, const std::vector<TMailMessage *> *List, TDupeProgress Progress,
                             void *Arg);
