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
#include <string_view>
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

// One message of S (from its position) stored in a write session of Folder's
// base, its index entries written and the base committed: durable; stored
// but not durable (the reason given) when the commit failed, so that nothing
// may rely on it yet; or not stored when the base cannot be written. Each
// failure is in the exception log too. NewRecord (when given) receives the
// stored message's record with one use the caller lets go (nullptr when
// none). Nothing follows the store: the caller tells the lists or runs After.
// UserFlagsOn: user flags set on the stored message before the commit.
TStoreResult StoreAndCommit(TMailFolder *Folder, TStream &S, std::uint32_t Flags, std::uint32_t RcvTimeUnix,
                            const std::string &ServerUID, TMailMessage **NewRecord, std::uint32_t XLT = 0,
                            const std::u16string &Memo = {}, const std::string &CustomData = {},
                            std::uint64_t UserFlagsOn = 0);

// The program's own save of one message (from the position of S) into
// Folder: stored in a write session of the folder's base, the base
// committed, and then what follows a store carried out (After, when given,
// with the stored record set here; else the lists told). Not stored (with
// the reason, in the exception log too, and After's follow-ups dropped
// unrun) when the base cannot be written or its commit failed. ServerUID:
// the server's UID the stored message keeps (a copy of a fetched one).
TStoreResult SaveMessageInFolder(TMailFolder *Folder, TStream &S, std::uint32_t Flags, std::uint32_t RcvTimeUnix = 0,
                                 TAfterStore *After = nullptr, const std::string &ServerUID = {});

// Store flag of the imports: take the message flags from its X-Mozilla-Status header.
inline constexpr std::uint32_t kStoreFlagMozillaStatus = 0x40000000u;

// The message flags an X-Mozilla-Status header of a message's header stands
// for (read, replied, flagged, deleted, forwarded), which the store takes
// with store flag 0x40000000; false when the header has neither
// X-Mozilla-Status nor X-Mozilla-Status2, or the status is not hexadecimal.
bool MozillaStatusFlags(std::string_view Header, std::uint32_t &Flags);

// The flags a store of the message in S (from its position, which is kept)
// gives it: Flags, or with store flag 0x40000000 the flags of its
// X-Mozilla-Status header in place of the others (Flags without that bit
// when the header has none). The bit itself is never stored.
std::uint32_t ResolveStoreFlags(TStream &S, std::uint32_t Flags);
