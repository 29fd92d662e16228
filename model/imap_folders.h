#pragma once
// The IMAP part of an account's folder tree: one local folder per server
// mailbox, found by the mailbox's full name (value 245) and placed after the
// server's hierarchy, the utility folders (Inbox, Outbox, Sent, Trash) at
// fixed places at the top, and the folders of vanished mailboxes removed with
// their files. The hierarchy comes from the IMAP client as a tree of items
// seen through TImapHierarchyItem.
//
// Nothing a server sends names a path: mailbox names become folder names and
// values 245/349 only, and every IMAP base gets a random file name (value 246)
// in the account's IMAP folder.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/folder.h"

class TUser;

// Folder values of an IMAP folder.
namespace imapv {
constexpr std::int32_t FullName = 245;   // the mailbox's full name, modified UTF-7
constexpr std::int32_t BaseFile = 246;   // the message-base file name
constexpr std::int32_t Separator = 255;  // the hierarchy separator
constexpr std::int32_t NoSelect = 247;
constexpr std::int32_t LeafName = 349;  // the leaf name, modified UTF-7
constexpr std::int32_t ParkedCount = 351;   // the parked count as stored
constexpr std::int32_t ParkedStored = 352;  // value 351 holds a stored count
constexpr std::int32_t DownloadOption[3] = {1000000, 1000001, 1000002};
}  // namespace imapv

// Values of a hierarchy item of the IMAP client.
namespace hierv {
constexpr std::int32_t FullName = 1335;
constexpr std::int32_t Chosen = 11203;
constexpr std::int32_t Options[3] = {11204, 11206, 11205};
constexpr std::int32_t LinkedFolder = 11210;
constexpr std::int32_t OptionsChanged = 11300;
}  // namespace hierv

// One mailbox of the server's hierarchy as the IMAP client lists it.
class TImapHierarchyItem {
public:
  virtual ~TImapHierarchyItem() = default;
  virtual int Count() = 0;
  virtual TImapHierarchyItem *Items(int Idx) = 0;
  virtual std::u16string Caption() = 0;
  virtual std::string Separator() = 0;
  // A mailbox flag such as "\NoSelect".
  virtual bool GetFlag(const std::string &Flag) = 0;
  // Values: 1335 (8-bit), 11203 and 11300 (Booleans), 11204 to 11206 (integers).
  virtual std::string GetAStr(std::int32_t Id) = 0;
  virtual bool GetBool(std::int32_t Id) = 0;
  virtual void SetBool(std::int32_t Id, bool V) = 0;
  virtual std::int32_t GetInt(std::int32_t Id) = 0;
  // The local folder linked to the item (value 11210).
  virtual void SetFolder(TMailFolder *F) = 0;
};

// What an IMAP folder needs of the IMAP client and the message lists, which
// sit above the model; their owners fill these at start-up.
struct TImapFolderHooks {
  // Clears the local cache of the folder's watcher when it has one (never makes one).
  std::function<void(TMailFolder *)> ClearWatcherCache = [](TMailFolder *) {};
  // Whether a message list shows the folder.
  std::function<bool(TMailFolder *)> IsFolderViewed = [](TMailFolder *) { return false; };
};
TImapFolderHooks &ImapFolderHooks();

// The moves a filter run on an IMAP folder holds back until the run ends.
class TDelayedMsgMoves {
public:
  explicit TDelayedMsgMoves(TMailFolder *AFolder) : fFolder(AFolder) {}
  // Runs the held moves in order.
  void Run();
  std::vector<std::unique_ptr<TObject>> fItems;
  TMailFolder *fFolder;
};

// A folder that mirrors a server mailbox: its messages are cached in a base
// in the account's IMAP folder, and its changes are asked of the server
// through the account's online task.
class TImapMailFolder : public TMailFolder {
public:
  static constexpr std::uint32_t kStorageFlags = 345248916;
  ~TImapMailFolder() override;
  const char *ClassName() const override { return "TImapMailFolder"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TImapMailFolder>(); }
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtIMAP; }
  TFolderTypeSource FolderTypeSource() override { return ftImap; }
  std::uint32_t GetStorageFlags() override { return kStorageFlags; }
  std::int32_t FolderClassID() const override { return 1; }
  bool DefaultOKTicker() const override { return false; }

  // The name for display, decoded from modified UTF-7 (value 349, else 213).
  // A leaf name stored as wide text is turned into 8-bit text once.
  std::u16string DecodedName() override;
  // The parked count, kept in values 351 and 352 so that it outlives the session.
  std::int32_t _Parked() override;
  void Set_Parked(std::int32_t V) override;
  // Asks the online task for a rescan; a folder without a server name rescans like a local one.
  void RequestSingleFolderRescan() override;
  bool CanHaveLostMessages() override { return true; }
  std::u16string GetExtendedHint() override;
  std::int32_t GetHolderID() const override { return 4; }
  // Only makes sure the account has an online task.
  void RequestSync() override;
  // The server compresses (the IMAP "compress" folder action); nothing local.
  std::int32_t Compress(bool, bool) override { return 0; }
  // Drops the watcher's cache and, for a folder a list shows, asks for a new listing.
  std::int32_t ClearCache() override;
  // The account's IMAP folder (or the working directory's without an account).
  std::u16string PathName() override;
  // The base file named by value 246 inside PathName; empty without a name.
  std::u16string BaseName() override;
  // The filter-run bracket; it may nest, the outermost one holds the delayed moves.
  void BeginFiltering() override;
  void EndFiltering() override;
  bool ReloadMessageFor(TObject *Sender, std::int32_t AMsgIndex) override;
  std::int32_t FilterRunDepth() const { return fDelayCopyMove.load(); }

private:
  std::atomic<std::int32_t> fDelayCopyMove{0};
  std::unique_ptr<TDelayedMsgMoves> fDelayedMoves;
  bool fParkedLoaded = false;
};

// Bounds on what a server's hierarchy may make: nesting depth and the
// mailboxes taken from one level.
constexpr int kMaxImapHierarchyDepth = 64;
constexpr int kMaxImapSiblings = 10000;

// The account's IMAP folder, where the IMAP bases live (no final separator).
std::u16string ImapBaseDir(TUser &U);

// The local folder of a server mailbox; with Create a missing one is made under Parent.
TMailFolder *FindDBImapFolder(TUser &U, const std::u16string &AFullName, const std::u16string &AName, bool Create,
                              TMailFolder *Parent);
// Finds or makes the utility folder AString and places it at XPos of L.
TMailFolder *FixupImapUtilityFolder(TUser &U, std::vector<TMailFolder *> &L, const std::u16string &AString,
                                    std::size_t XPos, bool IsRemote, const std::u16string &RemoteName);
// Adds the folders of a hierarchy without removing any.
void AddImapFoldersDirect(TUser &U, TImapHierarchyItem *Root);
// Rebuilds the IMAP part of the tree from a hierarchy. The folders of
// mailboxes that are gone are deleted with their files only when Complete
// says the server's list succeeded; the Inbox is never deleted.
void RebuildImapFoldersDirect(TUser &U, TImapHierarchyItem *Root, bool Complete);
// Merges duplicate folders and puts the utility folders in place.
void FixupImapFolders(TUser &U);
