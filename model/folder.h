#pragma once
// TMailFolder: one mail folder of an account, a node of the account's folder
// tree and one item of the account's folder-tree store (TFolderStorage). Its
// settings are values of its container; its identity is the pair UID1, UID2,
// made on first use and never changed. TMailFolders is the plain list of
// folder references each folder keeps for its sub-folders (the folder objects
// themselves belong to the store, or to the account when it has none).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/data_store.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "model/model_services.h"

class TUser;
class TMailFolder;
class TMailMessageAction;
class TMailMessage;
class TViewMode;
class TMsgPrintControl;

enum TFolderTypeSource : int { ftPop3, ftImap, ftVirtual, ftMainMeta, ftSubMeta, ftSocial, ftExchange };
enum TFolderMetaTag : int { fmtVirtual, fmtChat, fmtIMAP, fmtHistory, fmtAggregator, fmtRSS, fmtExchange };
using TFolderMetaInfo = std::uint32_t;  // bit set of TFolderMetaTag
enum TFolderColumnsType : int {
  mlvfctOwnSettings,
  mlvfctParentFolder,
  mlvfctFolder,
  mlvfctAccount,
  mlvfctViewMode
};

struct TFldUIDRecord {
  std::int64_t UID1 = 0;
  std::int64_t UID2 = 0;
};

// Value identifiers of a folder.
namespace fldv {
constexpr std::int32_t ExitCompress = 210;
constexpr std::int32_t Expanded = 212;
constexpr std::int32_t Name = 213;
constexpr std::int32_t OKTicker = 223;
constexpr std::int32_t UseDefColumns = 236;
constexpr std::int32_t SubFolderIDs = 242;
constexpr std::int32_t SizeKB = 243;
constexpr std::int32_t ImapName = 245;
constexpr std::int32_t BaseFile = 246;
constexpr std::int32_t PurgeWithAltDel = 263;
constexpr std::int32_t ColorGroup = 269;
constexpr std::int32_t ColumnsType = 267;
constexpr std::int32_t UID1 = 271;
constexpr std::int32_t UID2 = 272;
constexpr std::int32_t SiblingPos = 273;
constexpr std::int32_t IsDeleted = 280;
constexpr std::int32_t GroupBaseChanges = 295;
constexpr std::int32_t Scanned = 326;
constexpr std::int32_t DeletedCount = 327;
constexpr std::int32_t ImapRefetchFlags = 350;
constexpr std::int32_t Total = 361;
constexpr std::int32_t Unread = 362;
constexpr std::int32_t SubTotal = 368;
constexpr std::int32_t SubUnread = 369;
constexpr std::int32_t UserDisplayName = 394;
}  // namespace fldv

// Folder type codes derived from the name of a top-level folder.
enum : std::int32_t {
  fldtOther = 0,
  fldtInbox = 1,
  fldtOutbox = 2,
  fldtTrash = 3,
  fldtSent = 4,
  fldtKnown = 5,
  fldtNames = 6,
  fldtQuarantine = 8,
  fldtJunk = 9,
  fldtChat = 10,
  fldtTicker = 11,
};

// The global folder lock: counters, scanned flags and sub-folder lists.
TPellamCriticalSection &FolderLock();

class TMailFolders {
public:
  int Count() const { return static_cast<int>(fItems.size()); }
  TMailFolder *Folders(int Idx) const {
    return Idx >= 0 && Idx < Count() ? fItems[static_cast<std::size_t>(Idx)] : nullptr;
  }
  void SetFolders(int Idx, TMailFolder *F) {
    if (Idx >= 0 && Idx < Count()) fItems[static_cast<std::size_t>(Idx)] = F;
  }
  int IndexOf(const TMailFolder *F) const;
  void Add(TMailFolder *F) { fItems.push_back(F); }
  void Insert(int Idx, TMailFolder *F);
  void Delete(int Idx);
  void Clear() { fItems.clear(); }
  std::vector<TMailFolder *> &Items() { return fItems; }
  const std::vector<TMailFolder *> &Items() const { return fItems; }

  // A folder by path ("Folder\Sub"): each element compared with value 213 ignoring case.
  TMailFolder *FindFolder(std::u16string_view AName) const;
  // Depth first in list order: the first folder whose text value AKey equals AName ignoring case.
  TMailFolder *FindFolder(const std::u16string &AName, std::int32_t AKey) const;

private:
  std::vector<TMailFolder *> fItems;
};

// One alphabetical group of sub-folders ("A" ... "Z", "Other"): up to 50
// folders as one list, a larger group as named chunks of about 50.
struct TAlphaGroup {
  std::u16string Letter;
  std::vector<TMailFolder *> Folders;  // a group of at most 50
  bool Chunked = false;
  std::vector<std::pair<std::u16string, std::vector<TMailFolder *>>> Chunks;
};

class TMailFolder : public TStoredDC {
public:
  TMailFolder();
  ~TMailFolder() override;
  // Second construction step, once the object's class is complete: the
  // ticker default of the kind, purge with the alternative deletion, no
  // grouped base changes.
  virtual void AfterConstruction();
  const char *ClassName() const override { return "TMailFolder"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TMailFolder>(); }

  // Places a folder: account, owner and physical name.
  virtual void SetData(TUser *AUser, TMailFolder *AOwner, const std::u16string &AName);
  void Assign(const TObject *O) override;
  // Copies values and stored identity; the counters only with DoTotals.
  void AssignEx(const TObject *O, bool DoTotals);

  // Display texts for small identifiers (1-20, 25, 26, 29, 30, 62).
  std::u16string GetWStr(std::int32_t Idx) override;
  // Texts under identifiers of 20 or less are computed and cannot be written.
  void SetWStr(std::int32_t Idx, const std::u16string &V) override;
  void SetAStr(std::int32_t Idx, const std::string &V) override;

  // Tree
  int Count() const { return _SubFolders.Count(); }
  TMailFolder *GetSubfolder(int Idx) const { return _SubFolders.Folders(Idx); }
  TMailFolders &GetFolderList() { return _SubFolders; }
  TMailFolder *FindSubfolder(std::u16string_view AName) const { return _SubFolders.FindFolder(AName); }
  int FindSubfolder(const TMailFolder *AFolder) const { return _SubFolders.IndexOf(AFolder); }
  TMailFolder *FindSubfolder(const std::u16string &AName, std::int32_t AKey) const {
    return _SubFolders.FindFolder(AName, AKey);
  }
  int AddSubFolder(TMailFolder *AFolder);
  void InsertSubFolder(int APos, TMailFolder *AFolder);
  void DeleteSubFolder(int APos);
  void DeleteSubFolder(TMailFolder *AFolder);
  // Every folder of the subtree (this one first, depth first) under its 8-bit
  // value AKey; the first folder met with a key keeps it.
  void GetAllFolderList(std::int32_t AKey, std::vector<std::pair<std::string, TMailFolder *>> &Dict);
  // A new folder of this one's class with its values and place.
  virtual std::unique_ptr<TMailFolder> CloneFolder() const;
  virtual std::u16string GetNewFolderNameW() { return GetLngString(31); }
  virtual std::u16string GetCreateFolderCaptionW() { return GetLngString(44); }
  virtual std::u16string DeleteFolderText() { return GetLngString(3); }
  TMailFolder *RootParent();
  bool IsParentOf(const TMailFolder *F) const;
  bool IsRootFolder() const;
  TMailFolders *OwnerList();
  virtual TMailFolder *MasterFolder() { return this; }

  // Identity
  std::int64_t UID1();
  std::int64_t UID2();
  bool Equal(TMailFolder *Fld);
  std::u16string UniqueNameW();

  // Names
  std::u16string GetSearchableName();
  virtual std::u16string DecodedName() { return GetSearchableName(); }
  std::u16string Name() { return DecodedName(); }
  // Sets value 213 and derives the type code again.
  void SetPhysicalName(const std::u16string &AName);
  virtual std::u16string DisplayName();
  std::u16string FullDisplayName();
  std::u16string FullNameSearchable();
  std::u16string FullUserNameSearchable();
  std::u16string RelativePathW(const std::u16string &AName);
  std::string GetImapNameEncodedA();
  std::u16string GetImapNameDecodedW();
  std::u16string FormatCounters(std::int32_t A, std::int32_t B);
  virtual std::int32_t GetFolderType();

  // Kinds
  virtual TFolderMetaInfo ClassMetaInfo() const { return 0; }
  bool IsVirtual() const { return (ClassMetaInfo() >> fmtVirtual) & 1; }
  bool IsChat() const { return (ClassMetaInfo() >> fmtChat) & 1; }
  bool IsIMAP() const { return (ClassMetaInfo() >> fmtIMAP) & 1; }
  bool IsRSS() const { return (ClassMetaInfo() >> fmtRSS) & 1; }
  virtual TFolderTypeSource FolderTypeSource();
  virtual std::int32_t FolderClassID() const { return 0; }
  // A new action for the keyword for this kind of folder, or nullptr
  // (model/msg_actions.cpp); IMAP and EWS folders fall back to the standard ones.
  virtual std::unique_ptr<TMailMessageAction> GetMessageAction(const std::u16string &Keyword);
  virtual bool DefaultOKTicker() const { return true; }
  std::uint32_t GetStorageFlags() override { return 0; }

  // Counters (own and sub-folder, kinds 0 and 1)
  std::int32_t Total() { return GetCounter(0, 0); }
  std::int32_t Unread() { return GetCounter(1, 0); }
  std::int32_t SubTotal() { return GetCounter(0, 1); }
  std::int32_t SubUnread() { return GetCounter(1, 1); }
  bool Scanned();
  // Setters, propagation up the tree, watcher notices, loading phases, the
  // parked count and the colour group: model/folder_counters.cpp.
  void SetTotal(std::int32_t V) { SetCounter(0, V, 0); }
  void SetUnread(std::int32_t V) { SetCounter(1, V, 0); }
  void SetSubTotal(std::int32_t V) { SetCounter(0, V, 1); }
  void SetSubUnread(std::int32_t V) { SetCounter(1, V, 1); }
  void SetScanned(bool V);
  virtual void GetBatchCounters(std::int32_t &ATotal, std::int32_t &ASubTotal, std::int32_t &AUnread,
                                std::int32_t &ASubUnread);
  virtual bool PropagatesCounters() { return true; }
  // Which: 0 the own counter, 1 the sub-folder counter; Kind 0..6.
  std::int32_t GetCounter(int Kind, int Which);
  void SetCounter(int Kind, std::int32_t Value, int Which);
  // SetCounter in two steps, for a caller that sets counters under a lock of
  // its own and tells of them once it let go of it: ExchangeCounter sets the
  // value and answers the old one, telling nobody; CounterChanged tells the
  // watchers, moves the change up the tree and repaints the folder's row.
  std::int32_t ExchangeCounter(int Kind, std::int32_t Value, int Which);
  void CounterChanged(int Kind, std::int32_t Old, std::int32_t Value, int Which);
  void AddToCounter(int Kind, int Which, std::int32_t Difference);
  void BeginLoading();
  void EndLoading();
  bool IsLoading() const { return fLoadingCount.load() > 0; }
  virtual std::int32_t _Parked();
  virtual void Set_Parked(std::int32_t V);
  std::int32_t ColorGroup();
  void SetColorGroup(std::int32_t V);
  // Sums own and sub-folder counts up from the children.
  virtual void RecalcTotals();
  void ResetCounters();

  bool IsDeleted() { return GetBool(fldv::IsDeleted); }
  void SetIsDeleted(bool V) { SetBool(fldv::IsDeleted, V); }
  bool ExitCompress() { return GetBool(fldv::ExitCompress); }
  void SetExitCompress(bool V) { SetBool(fldv::ExitCompress, V); }

  // Files and maintenance (model/folder_files.h).
  // The folder's directory (no final separator); empty when it has none.
  virtual std::u16string PathName();
  // The directory a folder named AName gets by default.
  virtual std::u16string DefaultDir(const std::u16string &AName);
  // The base file; empty when the folder has no directory.
  virtual std::u16string BaseName();
  // Renames the folder and moves its files (raises when they cannot move).
  void SetName(const std::u16string &Value);
  virtual std::int32_t Empty();
  virtual std::int32_t Purge();
  virtual std::int32_t KillDupes(void (*MB)(void *Data, TMailMessage *Dupe), void *Data);
  virtual std::int32_t MarkAllRead();
  virtual std::int32_t Compress(bool Option1, bool Option2);
  virtual std::int32_t ClearCache() { return 0; }
  virtual void RequestSingleFolderRescan();
  // Whether the folder keeps a message base of its own.
  virtual bool NeedsBase() { return true; }

  // Operations that folder kinds with a server behind them change.
  // Messages may vanish from the folder without a local action.
  virtual bool CanHaveLostMessages() { return false; }
  // The extra lines of the folder tree's hint: home directory and base size.
  virtual std::u16string GetExtendedHint();
  // The class identifier of the folder's message-list holder.
  virtual std::int32_t GetHolderID() const { return 1; }
  // Asks the folder's source to bring it up to date; nothing for a local folder.
  virtual void RequestSync() {}
  // Brackets a filter run over the folder; nothing for a local folder.
  virtual void BeginFiltering() {}
  virtual void EndFiltering() {}
  // Whether the folder's list must be asked of a server before it is shown.
  virtual bool NeedsOnlineUpdate() { return false; }
  virtual bool GotMsgListAlready() { return false; }
  // Fetches a message's content again for Sender; false when the folder cannot.
  virtual bool ReloadMessageFor(TObject *Sender, std::int32_t AMsgIndex) {
    (void)Sender;
    (void)AMsgIndex;
    return false;
  }
  // Own deleted-items folders, resolved from values 259 and 261.
  TMailFolder *fDelFolder = nullptr;
  TMailFolder *fAltDelFolder = nullptr;
  // Own view modes of the message list and the virtual list (model/folder_settings.h),
  // and the named view mode of the configuration store in use.
  std::unique_ptr<TViewMode> fOwnVM[2];
  TViewMode *fVM = nullptr;
  // Own print settings, made from values 701-727 on first use.
  std::unique_ptr<TMsgPrintControl> fPrnCtl;

  // Plug-in interface, made on first use and then reused.
  std::shared_ptr<IPLXFolder> PlxIntf();

  // Persistence in the folder-tree store.
  bool LoadFromStream(TStream &S) override;
  void SaveToStream(TStream &S) override;
  void SiblingsLoaded(TDCStorageAbstract *AStorage) override;

  // Sibling positions around a rebuild of the tree.
  void StoreSubFolderPositions();
  void RestoreSubFolderPositions();
  // Drops later sub-folders whose name repeats an earlier sibling's; answers
  // the folders taken out (removed from the store when there is one).
  std::vector<TMailFolder *> FixDuplicates();
  bool CheckValidity();
  // Groups the sub-folders by the first letter of their names into AlphaFolders.
  void CalcAlphaFolders();
  std::unique_ptr<std::vector<TAlphaGroup>> AlphaFolders;

  TUser *User = nullptr;
  TMailFolder *Owner = nullptr;
  std::int32_t FolderType = 0;
  bool Clipped = false;
  bool SkipFocus = false;
  std::int32_t Level = 0;
  std::int64_t fUID1 = 0;
  std::int64_t fUID2 = 0;
  std::int32_t fInfected = 0;
  std::int32_t fSubInfected = 0;
  bool PLIChecked = false;
  bool NoSelect = false;
  bool OldIndexChecked = false;
  std::atomic<std::int32_t> fLoadingCount{0};
  std::atomic<std::int32_t> fParked{0};

  // The folder's number for the life of the process: the high half of its
  // message keys (FolderMsgKey64), which FolderKeyToObject turns back into it.
  std::uint32_t KeyNumber() const { return fKeyNumber; }

private:
  std::uint32_t fKeyNumber;

protected:
  TMailFolders _SubFolders;
  std::shared_ptr<IPLXFolder> fPlxIntf;
};

// The folder-tree store of an account ("ACCOUNT.FLB").
class TFolderStorage : public TDCStorageExplicitFilename {
public:
  using TDCStorageExplicitFilename::TDCStorageExplicitFilename;
  const char *ClassName() const override { return "TFolderStorage"; }
  std::unique_ptr<TStoredDC> NewItem(std::uint32_t AFlags) override;
};

// The lookup table of folder type codes: entries of the code as one
// character, LF, the upper-case name and U+0002.
const std::u16string &FolderTypeTable();
// The type code of an upper-cased name, 0 when it is in no entry.
std::int32_t FolderTypeOfName(const std::u16string &UpperName);
