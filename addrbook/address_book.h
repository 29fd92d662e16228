#pragma once
// One address book in memory (TAddressBook): its contacts and groups with the
// indexes that find them by ID, handle, e-mail address and group slot, the
// book's settings, its settings record and synchronisation history. Changes
// go through the book's file side (TBookFileSide), which a book without a
// file keeps in memory. Every change and index look-up runs under the book's
// lock CS: books are used from the main thread and from synchronisation and
// import threads.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "addrbook/book_control.h"
#include "addrbook/book_file_side.h"
#include "addrbook/book_sync_info.h"
#include "foundation/exceptions.h"
#include "foundation/hash_tables.h"
#include "foundation/locks.h"

// A handle that another entry of the book uses.
class EAddrBookDuplicate : public Exception {
public:
  using Exception::Exception;
  const char *ClassName() const override { return "EAddrBookDuplicate"; }
};

enum TAddressBookType : std::int32_t {
  abhLocal = 0,
  abhLdap = 1,
  abhWinDomain = 2,
  abhActiveDirectory = 3,
  abhGoogleContacts = 4,
  abhOutlook = 5,
  abhOutlookExpress = 6,
  abhWindowsVista = 7,
  abhCardDAVServer = 8,
  abhiCloudContacts = 9,
};

// In the folder's namespace: the interface definitions have an sfNone of their own.
namespace addrbook {
enum TSyncFrequency : std::int32_t {
  sfWhenProgramStarting = 0,
  sfAsMailArrive = 1,
  sfEvery15Minutes = 2,
  sfEvery30Minutes = 3,
  sfHourly = 4,
  sfEvery6Hours = 5,
  sfNone = 6,
};
}  // namespace addrbook
using addrbook::TSyncFrequency;

enum TLdapConnectionType : std::int32_t { lctRegular, lctStartTls, lctTls };

// Options of Add.
enum TAddrBookAddOption : unsigned { aaoSilent = 1, aaoKeepCloudInfo = 2 };

class TAddressBook : public TAExpandItem {
public:
  // Clock: the current local time (NowLocal when none is given).
  explicit TAddressBook(std::function<TDateTime()> Clock = {});
  ~TAddressBook() override;
  TAddressBook(const TAddressBook &) = delete;
  TAddressBook &operator=(const TAddressBook &) = delete;

  // The file side (the in-memory one until a file gives its own).
  void SetFileSide(std::unique_ptr<TBookFileSide> Side);
  TBookFileSide &FileSide() { return *fFileSide; }
  TDateTime Now() const { return fClock(); }

  // Contacts in ascending ID order.
  int Count();
  TAddressItem *GetItem(int Idx);
  TAddressItem *FindItemByID(std::uint32_t ID);
  // Groups in list order.
  int GroupCount();
  TAddressGroup *GetGroupIdx(int Idx);
  TAddressGroup *GroupByID(int Slot);
  TAddressGroup *GroupByBookID(std::uint32_t ID);
  // Position in the group list of the group registered under the handle, -1 when none.
  int GroupIndex(const std::u16string &Handle);
  // The group registered under the trimmed handle; with BySynchroUID also the
  // first group whose synchronisation identifier is the text.
  TAddressGroup *GroupByHandle(const std::u16string &Handle, bool BySynchroUID = false);
  TBookEntry *FindHandle(const std::u16string &Handle);
  // True when some contact has the address (case and surrounding blanks
  // ignored); the contacts go to Result when one is given.
  bool FindEmail(const std::u16string &Address, std::vector<TAddressItem *> *Result = nullptr);
  // Field 48 of each contact whose field 51 is CloudHandle, sorted, with its contact.
  std::vector<std::pair<std::u16string, TAddressItem *>> GetCloudContacts(const std::u16string &CloudHandle);
  // The entry's address-book link; empty for none.
  std::u16string ItemURL(TBookEntry *Entry);

  // Changes. Each does nothing (or answers none) when the file side refuses.
  TAddressItem *Add(TAddressItem *Template, unsigned Options = 0);
  TAddressItem *AddAddress(const std::u16string &Name, const std::u16string &Address);
  void Delete(TBookEntry *Entry);
  void DeleteList(const std::vector<TBookEntry *> &List);
  TAddressGroup *AddGroup(const std::u16string &Name, const std::u16string &Handle);
  TAddressGroup *AddGroupByTemplate(TAddressGroup &Template);
  void DeleteGroup(TAddressGroup *Group);
  std::u16string GenerateUniqueGroupHandle(const std::u16string &Name);
  // Registers the handle; raises EAddrBookDuplicate when another entry has it.
  void AddHandle(const std::u16string &Handle, TBookEntry *Entry);
  // Moves Entry's registration from OldHandle to NewHandle; a handle of
  // another entry raises with an old handle given, and asks the user without one.
  void RenameHandle(const std::u16string &NewHandle, const std::u16string &OldHandle, TBookEntry *Entry);
  void ItemModified(TBookEntry *Entry) { ItemModifiedEx(Entry, Now()); }
  void ItemModifiedEx(TBookEntry *Entry, TDateTime Time);
  void StoreControlInfo() { ItemModified(fControl.get()); }
  const std::u16string &BookUID() const { return fBookUID; }
  void SetBookUID(const std::u16string &Value);
  // Frees every contact and group and empties the indexes.
  void Clear();
  // Writes the synchronisation history when it changed.
  void CheckSyncInfo();
  void BeginUpdate();
  void EndUpdate();
  // Appends a dated line to the synchronisation log.
  void AddLog(const std::u16string &Text);
  const std::string &Log() const { return fLog; }

  void SetCA(std::int32_t Value) { fCA = Value; }
  bool NeedReload() const { return fNeedReload > 0; }
  void SetNeedReload(bool Value) { fNeedReload = Value ? fNeedReload + 1 : 0; }
  // The last synchronisation as local time; set stores it and plans the next one.
  TDateTime LastSync() const;
  void SetLastSync(TDateTime Value);
  TDateTime NextSync() const { return fNextSync; }
  void CalcNextSync(TDateTime Time);
  bool IsLdap() const { return fBookType >= abhLdap && fBookType <= abhActiveDirectory; }
  bool CanSync() const {
    return fBookType == abhGoogleContacts || fBookType == abhCardDAVServer || fBookType == abhiCloudContacts;
  }

  // The e-mail index.
  void CheckEmailIndex();
  void RegisterEmail(const std::u16string &Address, TAddressItem *Item);
  void DeregisterEmail(const std::u16string &Address, TAddressItem *Item);
  void RegisterItem(TAddressItem *Item);
  void DeregisterItem(TAddressItem *Item);
  void UpdateRegister();

  TBookSyncInfo *SyncInfo() { return fSyncInfo.get(); }
  TBookSyncInfo &NeedSyncInfo();
  TBookControl &Control() { return *fControl; }
  std::shared_ptr<IPLXAddressBook> PlxIntf();
  TPellamCriticalSection &Lock() { return CS; }
  bool ReadOnly() const { return fReadOnly; }
  std::int32_t NextID() const { return fNextID; }
  std::int32_t LastChange() const { return fLastChange; }

  // Settings.
  bool fReadOnly = false;
  std::u16string fFileName, fMemo;
  std::int32_t fCA = 0, fCARev = 0;
  TAddressBookType fBookType = abhLocal;
  std::u16string fLdapServer;
  std::int32_t fLdapPort = 389, fLdapSecure = 0;
  TLdapConnectionType fLdapConnection = lctRegular;
  std::u16string fLdapUser, fLdapPassword;
  bool fLdapUnicode = true;
  std::u16string fLdapSearchBase;
  std::int32_t fLdapSearchLimit = 1000, fLdapSearchTime = 30;
  // A simple bind may send the password over a connection without TLS.
  bool fLdapAllowClearPassword = false;
  std::u16string fSyncServer;
  TSyncFrequency fSyncFrequency = addrbook::sfNone;
  std::uint32_t fLastSyncUTC = 0;
  std::u16string fAuthUserID, fAuthPass;
  bool MenuModified = true;
  bool ReindexNeeded = true;
  // The changes running on the book that keep its file open (main thread and the book's lock).
  int FileScopeDepth = 0;
  std::function<void(TAddressBook &)> OnUpdate;
  std::function<void(TAddressBook &, TAddressItem &)> OnItemDeleted;

private:
  friend class TBookControl;
  friend class TBookLoader;  // the book file fills and empties the book
  static std::u16string HandleKey(const std::u16string &Handle);
  void RemoveHandleOf(const std::u16string &Handle, TBookEntry *Entry);
  bool ConfirmOverwriteHandle(const std::u16string &Handle);
  void RemoveGroup(TAddressGroup *Group);

  std::function<TDateTime()> fClock;
  std::unique_ptr<TBookFileSide> fFileSide;
  std::unique_ptr<TBookControl> fControl;
  std::unique_ptr<TBookSyncInfo> fSyncInfo;
  TDateTime fNextSync = 0;
  std::string fLog;
  std::vector<TAddressGroup *> fGroups;
  THashTable fGroupsIdx;
  std::int32_t fNextID = 1;
  std::int32_t fLastChange = 0;
  std::int32_t fUpdateCount = 0;
  THashTable fItems;
  std::map<std::u16string, TBookEntry *> fHandleList;  // key: the upper-cased trimmed handle
  std::array<TAddressGroup *, 256> fGroupChars{};
  THashTable fEmailIdx;
  std::u16string fBookUID;
  std::int32_t fNeedReload = 0;
  std::shared_ptr<IPLXAddressBook> fPlxIntf;
  TPellamCriticalSection CS;
};
