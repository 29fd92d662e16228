#pragma once
// TEwsMailFolder: a folder of an EWS account. Its message base holds local
// copies of the server's items; its identity on the server is its folder key
// (value 392). All folders of an account keep their bases in the account's
// "EWS" directory, one base file per folder, named after the key.
//
// The folder also holds what the storing of items needs between callbacks:
// the body records that wait for their mail, the folder's lock (taken inside
// the facade's lock, never the other way round) and the ids of the items
// known to be stored.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "connectors/ews/ews_records.h"
#include "foundation/locks.h"
#include "model/folder.h"
#include "model/protocol_handler.h"
#include "msglist/foldertree/folder_move.h"

class TFolderSession;

namespace ews {

class TEwsFacade;

// Values of an EWS folder: its kind on the server as decimal text, the name
// the server gives it and its change key.
inline constexpr std::int32_t kEwsFolderKind = 393;
inline constexpr std::int32_t kEwsFolderServerName = 394;
inline constexpr std::int32_t kEwsFolderChangeKey = 399;

// The flags under which the folder class is stored with the folder tree.
inline constexpr std::uint32_t kEwsFolderFlags = 403837464u;

// The longest folder key that names its base file itself.
inline constexpr std::size_t kEwsMaxKeyFileName = 200;

// The base file's name (without directory and extension) of a folder key: the
// key with "/" turned into "_"; a key holding anything but base64 text, or
// longer than kEwsMaxKeyFileName, is named by the SHA-256 of the key in
// lower-case hexadecimal instead, so a server cannot name a file outside the
// account's EWS directory.
std::u16string EwsKeyFileName(const std::u16string &Key);

// The standard folder type (the model's fldt numbers) of an EWS folder kind
// (value 393, decimal text; empty for a folder without a kind).
std::int32_t EwsFolderTypeOfKind(const std::u16string &Kind);

class TEwsMailFolder : public TMailFolder, public IEwsFolderMover, public IServerFolderDelete {
public:
  TEwsMailFolder();
  ~TEwsMailFolder() override;
  const char *ClassName() const override { return "TEwsMailFolder"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TEwsMailFolder>(); }
  std::uint32_t GetStorageFlags() override { return kEwsFolderFlags; }
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtExchange; }
  // The message actions of EWS folders (registered under class id 8).
  std::int32_t FolderClassID() const override { return 8; }

  // ---- the folder on the server (connectors/ews/ews_folder_ops.cpp)
  bool DefaultOKTicker() const override { return false; }
  bool CanHaveLostMessages() override { return true; }
  // Queues a load of the whole account.
  void RequestSingleFolderRescan() override;
  // Forgets what the folder loaded: its base and new-index files go, and the
  // next load asks for the account's and the folder's items from time 0.
  std::int32_t ClearCache() override;
  // The delete-folder command's first step: hidden (with the account's list
  // of hidden folders), or deleted on the server (to the Trash or wiped).
  // True lets the command go on with its own local deletion.
  bool DoServerDelete(TFolderDeleteMode Mode) override;
  // Moves the folder under AParent on the server and in the tree.
  bool MoveIntoFolder(TMailFolder *AParent) override;

  // Facade := fas when no facade is set yet. Called before the EWS code
  // uses the folder.
  void Init(TEwsFacade *fas);

  // The account's home directory (or the default mail directory for a
  // folder of no account) joined with "EWS".
  std::u16string PathName() override;
  // PathName joined with EwsKeyFileName(value 392) and the store's base
  // extension (".PLB", in the encrypted store ".EPB").
  std::u16string BaseName() override;
  // By the folder's kind (value 393), EwsFolderTypeOfKind.
  std::int32_t GetFolderType() override;

  std::string ServerKey() { return GetAStr(392); }

  // ---- assembly and storing (connectors/ews/ews_mail_store.cpp)
  // Takes one record that the routing of F delivers (with F's QueueCS held):
  // a body record waits in Bodies; a mail record is assembled from its body
  // records (the last of which must be "flags"), stored with its item id as
  // server id and its change key as item 81 unless it is stored already, run
  // through the incoming filters and announced to the message lists. A null
  // mail record drops its waiting records.
  void AddToQueue(std::unique_ptr<TEwsItemInfo> Info, TEwsFacade &F);
  // Whether Uid is among the item ids known to be in the folder's base; the
  // cache is built from the base on the first question after it was emptied.
  bool CheckSoftForOlderItem(TEwsFacade *F, const std::string &Uid);
  // The body records waiting for their mails (tests).
  std::size_t WaitingBodies();
  // The end of a load: the write session the stores kept open ends (its
  // messages committed) and the folder's counters are brought up to date.
  void EndStoring();

  // ---- the known-id cache: the UTF-8 ids of items known to be in the base.
  // A hash set answers the questions; uids keeps the ids in the order they
  // came (sorted when the cache is built and when a library thread of the
  // folder finishes). Empty means not built (SetKnownIds builds it, also
  // with no id at all).
  bool KnownIdsEmpty();
  bool IsKnownId(const std::string &Id);
  void AddKnownId(const std::string &Id);
  // Replaces the cache by Ids (sorted in byte order).
  void SetKnownIds(std::vector<std::string> Ids);
  void SortKnownIds();
  void ClearKnownIds();
  std::vector<std::string> KnownIds();

  std::atomic<TEwsFacade *> Facade{nullptr};
  void *POriginalObject = nullptr;
  // Body records waiting for their mail, by the mail's item id (under QueueCS).
  std::map<std::u16string, std::vector<std::unique_ptr<TEwsItemInfo>>> Bodies;
  // The folder's lock: taken inside the facade's QueueCS, never around it.
  TPellamCriticalSection QueueCS{u"TEwsMailFolder.QueueCS"};

private:
  void StoreBodyRecord(std::unique_ptr<TEwsItemInfo> Info);
  void CleanupBodies(const std::u16string &Id, TEwsFacade &F);
  void StoreMail(const TEwsItemInfo &Info, TEwsFacade &F);
  void BuildKnownIds();

  // The base stays open for writing from the first store of a load to its
  // end: opening it reads its whole index (under QueueCS).
  std::unique_ptr<TFolderSession> fWrite;

  std::mutex fUidsLock;
  bool fUidsBuilt = false;
  std::vector<std::string> uids;
  std::unordered_set<std::string> fUidSet;
};

}  // namespace ews
