#pragma once
// What follows a message that the program stored in a folder: the open lists
// are told of it, the copy it replaces is deleted, the message it answers is
// marked replied or forwarded, and the actions waiting for it run. The
// program's own saves (the editor's, a form's, the welcome message) call it
// after their folder's Commit answered true, the store action after its
// store; the message actions fill it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/folder_base_types.h"
#include "model/msg_actions.h"

class TMailFolder;
class TStream;
class TMailMessage;

struct TAfterStore {
  // The stored message's record; the caller holds a use of it for the call.
  TMailMessage *Record = nullptr;
  // The lists are not told (a caller that tells them itself).
  bool QuietLists = false;
  // The copy that the stored message replaces (nullptr: none), deleted in place.
  TMailFolder *ReplacedFolder = nullptr;
  std::int32_t ReplacedIdx = -1, ReplacedBaseUID = 0, ReplacedServerUID = 0;
  // The answered message, named by its folder and index or else by its mail link.
  bool MarkReplied = false, MarkForwarded = false;
  TMailFolder *AnsweredFolder = nullptr;
  std::int32_t AnsweredIdx = -1, AnsweredBaseUID = 0, AnsweredServerUID = 0;
  std::u16string AnsweredUrl;
  // Actions run with the stored message, each handed to the action runner.
  std::vector<std::unique_ptr<TMailMessageAction>> FollowUps;
};

struct TAfterStoreServices {
  // Carries out the steps of A; until the message actions fill it, nothing follows a store.
  std::function<void(TAfterStore &A)> AfterStore = [](TAfterStore &) {};
};
TAfterStoreServices &AfterStoreServices();

// The program's own save of one message (from the position of S) into
// Folder: stored in a write session of the folder's base, the base
// committed, and then the lists told. Not stored (with the reason, in the
// exception log too) when the base cannot be written or its commit failed.
TStoreResult SaveMessageInFolder(TMailFolder *Folder, TStream &S, std::uint32_t Flags, std::uint32_t RcvTimeUnix = 0);
