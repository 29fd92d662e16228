#pragma once
// Flag answers of the server (FETCH ... FLAGS) applied to the local base of
// a folder: the flags the server decides and the colour group replace the
// local ones, the message lists learn of every change, and after a complete
// listing of the folder's flags (only once its command ended with OK) every
// local message the server did not name is marked gone. A local base that
// holds one server UID twice keeps the first and marks the later ones gone.

#include <cstdint>
#include <vector>

class TMailFolder;
class TImapMessage;

struct TImapFlagsReplyFromServer {
  std::uint32_t UID = 0;
  std::uint32_t FlagsValue = 0;
  std::uint32_t FlagsMask = 0;
  std::uint32_t ColorGroup = 0;
};

class TFlagRepliesFromServerList {
public:
  explicit TFlagRepliesFromServerList(bool AEntireFolder = false) : fGettingFlagsForEntireFolder(AEntireFolder) {}
  // The reply of a FETCH answer that carried a UID and FLAGS; others are ignored.
  void Add(const TImapMessage &M);
  void Add(const TImapFlagsReplyFromServer &R) { fItems.push_back(R); }
  const std::vector<TImapFlagsReplyFromServer> &Items() const { return fItems; }
  bool fGettingFlagsForEntireFolder;

private:
  std::vector<TImapFlagsReplyFromServer> fItems;
};

struct TImapFlagApplyResult {
  std::int32_t Changed = 0;     // entries whose flags or colour changed
  std::int32_t Vanished = 0;    // entries marked gone
  std::int32_t Duplicates = 0;  // later entries of a UID held twice
  std::int32_t CountsMoved = 0; // entries that became read, unread, deleted or undeleted
};

// Applies L to F's base. ACommandOK: the command that fetched the flags
// ended with OK (a refused listing marks nothing gone).
TImapFlagApplyResult ApplyImapFlagReplies(TMailFolder *F, const TFlagRepliesFromServerList &L, bool ACommandOK);
// Marks gone (deleted and gone) every later entry of a server UID the base
// holds twice; answers how many.
std::int32_t MarkImapDuplicateUIDs(TMailFolder *F);
