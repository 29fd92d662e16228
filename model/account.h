#pragma once
// TUser: an account, with its settings (values of its container), its folder
// tree, its message locks, change flags and counters, and its link to the
// network side through a protocol handler and an online task. One instance is
// the root account: it holds the common folders and the ordered top-level
// list XList, and is not in the accounts list.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/input_history.h"
#include "foundation/ansi_strings.h"
#include "foundation/data_container.h"
#include "foundation/locks.h"
#include "foundation/streams.h"
#include "model/folder.h"
#include "model/model_services.h"

// Value identifiers of an account used by this object.
namespace accv {
constexpr std::int32_t EightBitEncode = 33001;
constexpr std::int32_t AltDelMode = 33005;
constexpr std::int32_t AltDelPurge = 33006;
constexpr std::int32_t AskReceivePassword = 33008;
constexpr std::int32_t DontUsePGP = 33038;
constexpr std::int32_t EarlyBind = 33041;
constexpr std::int32_t ImapConnectExplicit = 33050;
constexpr std::int32_t ImapConnectOnAction = 33049;
constexpr std::int32_t ImapConnectSelected = 33051;
constexpr std::int32_t ImapConnectStartup = 33052;
constexpr std::int32_t ImapGetTextOnly = 33055;
constexpr std::int32_t ImapUseGetTextLimit = 33061;
constexpr std::int32_t MarkReadTime = 33064;
constexpr std::int32_t ProtocolType = 33073;
constexpr std::int32_t StoreFiles = 33090;
constexpr std::int32_t UseMimeForward = 33091;
constexpr std::int32_t AltDelFolderName = 33094;
constexpr std::int32_t DelFolderName = 33107;
constexpr std::int32_t FromAddr = 33113;
constexpr std::int32_t Name = 33140;
constexpr std::int32_t ReplyAddr = 33166;
constexpr std::int32_t VFolderTemplate = 33189;
constexpr std::int32_t HistoryMax = 33116;
constexpr std::int32_t ImapFolderRefresh = 33122;
constexpr std::int32_t ImapFolderRefreshType = 33123;
constexpr std::int32_t ImapFullTextLimit = 33124;
constexpr std::int32_t ImapMaxMultiPort = 33125;
constexpr std::int32_t MaxLog = 33136;
constexpr std::int32_t MaxMsgSize = 33137;
constexpr std::int32_t Port_Imap = 33148;
constexpr std::int32_t Port_Imap_TLS = 33149;
constexpr std::int32_t Port_Pop = 33150;
constexpr std::int32_t Port_Pop_TLS = 33151;
constexpr std::int32_t Port_Smtp = 33152;
constexpr std::int32_t Port_Smtp_TLS = 33153;
constexpr std::int32_t RASRedialDelay = 33158;
constexpr std::int32_t RASRedialTries = 33159;
constexpr std::int32_t ReadTime = 33160;
constexpr std::int32_t Timeout = 33185;
constexpr std::int32_t UID = 33199;
constexpr std::int32_t ImapUseServerLock = 33203;
constexpr std::int32_t AddressHistory = 33215;
constexpr std::int32_t NewPassword = 33217;
constexpr std::int32_t ImapConnectMode = 33227;
constexpr std::int32_t ImapCheckSubscriptions = 33235;
constexpr std::int32_t SocialSource = 33236;
}  // namespace accv

enum TImapAction : int {
  iaStartup,
  iaAccountSelected,
  iaMsgLoadContent,
  iaFolderSelected,
  iaExplicitConnect,
  iaFindMessage
};

class TMsgViewHistory;
enum TMVHistoryOrigin : int;

enum TUserChange : int { uchFolders, uchSettings, uchSorting, uchMsg, uchTemplates, uchSCEmailCrAPI };

class TEventWatcher;

class TUser : public TDataContainer {
public:
  TUser();
  ~TUser() override;
  const char *ClassName() const override { return "TUser"; }
  // The defaults of a new account (the account's value file overwrites them).
  virtual void AfterConstruction();

  // Settings read here.
  std::u16string Name() { return TDataContainer::GetWStr(accv::Name); }
  void SetName(const std::u16string &V) { TDataContainer::SetWStr(accv::Name, V); }
  TUserProtocolType ProtocolType() { return static_cast<TUserProtocolType>(GetInt(accv::ProtocolType)); }
  void SetProtocolType(TUserProtocolType V) { SetInt(accv::ProtocolType, V); }
  // The account's unique identifier (value 33199), made and stored on first use.
  std::int64_t UID();
  // Whether the account is open for use: not locked, and in the encrypted
  // store opened with its access password (one without a password is open).
  bool OKPassword();
  // Sets the access state as computed (the log-on code and tests).
  void SetOKPassword(bool V);
  bool IsRoot() const { return XList != nullptr; }

  std::u16string GetWStr(std::int32_t Idx) override;
  std::u16string XName();
  std::u16string BckName();
  TFolderTypeSource FolderTypeSource();

  // Folder tree
  void CreateFolders();
  void FillStdFolders();
  // An EWS account without an Outbox: its Connection Centre task loads the server's folders.
  void FillStdFoldersByServer();
  // Ports still 0 get their standard numbers.
  void SetDefaultPorts();
  // The step that fits a new account's filters to its folders once it joined
  // the accounts list; it has nothing to do yet.
  void FixupKnownFilters() {}
  TMailFolder *CreateRootFolder(const std::u16string &AName, std::uint32_t Flags);
  TMailFolder *GetJunkFolder(bool AutoCreate);
  bool IsStdFolder(TMailFolder *F);
  void DeleteFolder(TMailFolder *F);
  TMailFolder *MakeFolder(const std::u16string &FldName, std::int32_t Form, std::uint32_t Flag, TMailFolder *Parent);
  // Re-reads the standard folder references from the folders' type codes and
  // creates the missing standard folders (not for the root account).
  void UpdateFolders();
  // Only the references: a later top-level folder of a type wins.
  void UpdateFolderRefs();
  void FoldersLoaded();
  void FoldersModified() { fFoldersModified = true; }
  // A new plain folder owned by the folder-tree store, or by the account when it has none.
  TMailFolder *NewFolderObject();
  // Writes every folder of the tree into the folder-tree store (when there is one).
  void StoreFolders();

  // A message-base file name no folder of FolderDB uses yet (value 246).
  std::u16string GetNewMBName();

  // Look-ups
  TMailFolder *FindFolder(const std::u16string &S);
  TMailFolder *FindUniqueFolder(const std::u16string &S);
  TMailFolder *FindFolderByID(bool NilClosed, std::int64_t AUID1, std::int64_t AUID2);
  TUser *FindUserByUID(std::int64_t AUID);
  std::u16string GetFolderNameSearchable(TMailFolder *F);
  // Orders the accounts list after the root account's top-level list (model/accounts_list.cpp).
  void SortUserList();

  // Top-level order and change propagation (model/account_order.cpp).
  void InitRoot();
  void StoreOrder();
  void UpdateXList();
  void UserRenamed(TUser *AUser, const std::u16string &OldName);
  void UserDeleted(TUser *AUser);
  void FolderNameChanged(const std::u16string &OldName, const std::u16string &NewName, bool Partially);
  void FolderRenamed(TMailFolder *AFolder, const std::u16string &OldName);
  void FolderChanged(TMailFolder *AFolder, TMailFolder *ANewFolder);
  void FolderDeleted(TMailFolder *AFolder);
  // Points the filters of set FType from AFolder to ANew (Replace) or DefTarget; true when any changed.
  bool CheckupFilterList(int FType, TMailFolder *DefSource, bool Replace, TUser *AUser, bool Partially,
                         const std::u16string &ANew, const std::u16string &AFolder, const std::u16string &DefTarget);

  // Protocol handler and online work
  bool EnsureProtocolHandler();
  TProtocolHandler *ProtocolHandler() const { return fProtocolHandler.get(); }
  void Fetch(bool IsManual);
  void DispatchMail(bool AllMessages);
  void OpenURL(const std::u16string &AUrl);
  virtual TMailConnectionCentreTask *GetOnlineTask();
  std::int32_t GetImapConnectAllowedFor();
  bool IsImapActionAllowed(TImapAction AAction);
  bool WillExecuteImapAction(TImapAction AAction);
  // A task being destroyed leaves the account's online task slot (owned or borrowed).
  void ForgetOnlineTask(TMailConnectionCentreTask *T);

  // Message locks
  void LockMessage(const void *Item);
  bool IsMessageLocked(const void *N);
  void UnLockMessage(const void *N);

  // Counters and change flags
  void RecalcTotals();
  std::int32_t TotalMsgs() { return GetMessageCounter(0); }
  std::int32_t UnreadMsgs() { return GetMessageCounter(1); }
  void SetChanges(int Idx, bool V);
  bool GetChanges(int Idx);

  std::shared_ptr<IPLXAccount> PlxIntf();

  // ---- Account services (model/account_services.cpp)
  // Sender, reply-to and organisation for a folder (nullptr: the account's own).
  std::u16string GetFrom(TMailFolder *F, std::u16string &AName, std::u16string &AAddr);
  std::u16string GetReplyTo(TMailFolder *F, std::u16string &AName, std::u16string &AAddr);
  std::u16string GetFolderOrg(TMailFolder *F);
  // The From address with an international domain in its ASCII form.
  std::string FromAddrA();
  // The account directory as entered (macro form) and expanded.
  std::u16string DirRelative();
  void SetDirRelative(const std::u16string &V);
  std::u16string DirExpanded();
  bool Expanded() const { return fExpanded; }
  void SetExpanded(bool V);
  void RescanAllFolders();
  // Whether folders of other accounts may be moved into this one.
  bool AcceptForeignFolders();
  // Deletion: the mode (0 Trash, 1 delete, 2 the delete folder) and its target.
  std::int32_t GetDeleteMode(bool Alternative);
  std::int32_t GetDeleteModeEx(bool Alternative, TMailFolder *&AFolder);
  std::int32_t GetDMValidity(std::int32_t Mode, TMailFolder *&AFolder);
  std::u16string GetF(TMailFolder *&AFolder, const std::u16string &APath);
  void AddDeletedFolder(TMailFolder *F);
  // Identifiers of messages deleted on the server (sorted, case-sensitive, no duplicates).
  void AddDelMessage(const std::string &Id);
  bool HasDelMessage(const std::string &Id);
  // Counters 0 (total) to 6 under CounterCS; a change that is not quiet calls OnChange.
  std::int32_t GetMessageCounter(int Idx);
  void SetMessageCounter(int Idx, std::int32_t V, bool Quiet);
  void AddToMessageCounter(int Idx, std::int32_t Delta, bool Quiet);
  void SetUnreadMsgs(std::int32_t V) { SetMessageCounter(1, V, false); }
  void SetTotalMsgs(std::int32_t V) { SetMessageCounter(0, V, false); }
  // Access password: the typed text opens or closes the account.
  bool SetCurGuiPsw(const std::u16string &Psw);
  bool OKCheck();
  bool CheckSinglePassword(std::uintptr_t Owner, bool Repeat);
  // The lock file ACCOUNT.LCK of the home directory, held with flock while the account is in use.
  bool Lock();
  void Unlock();
  bool IsLocked() const { return fIsLocked; }
  void SetIsLocked(bool V) { fIsLocked = V; }
  int LockErrorCode() const { return fLockErrorCode; }
  // Message 275 with the account's name, its lock file and the system's error text.
  std::u16string LockErrorText();
  // The account's random generator, made and seeded on first use (opaque to callers).
  TObject *RandHandle();
  // Writes the generator's seed file and frees it (the account's destruction).
  void SaveRandHandle();
  // Looks for the file part of FileName in the attachment folders; replaces it when found.
  void FindLostAttach(std::u16string &FileName);
  bool NewExchangeIds() const { return fNewExchangeIds; }
  void SetNewExchangeIds(bool V) { fNewExchangeIds = V; }
  void AddTestLog() {}
  // Set while a backup of the account runs.
  bool BackupInProgress = false;
  // The history of viewed messages (model/view_history.cpp), made on first use.
  int AddMVHistory(TMailMessage *M);
  int SetMVHistoryPtr(TMVHistoryOrigin Origin, int Offset);
  std::unique_ptr<TMsgViewHistory> MVHistory;
  // The account's input histories (model/account_history.cpp): made on first
  // use from the history file in its home directory, with the account's
  // history length as the common maximum and 16 for "MessageFinderSearches".
  TInputHistory *History();
  // Writes the input histories to the history file when the account has them.
  void StoreHistory();

  // Folder tree
  TMailFolder *Folders = nullptr;
  std::unique_ptr<TFolderStorage> FolderDB;
  TMailFolder *Known = nullptr, *NameBox = nullptr, *TickerBox = nullptr, *Quarantine = nullptr, *Junk = nullptr,
              *Trash = nullptr, *Outbox = nullptr, *Inbox = nullptr, *SentBox = nullptr, *Chat = nullptr;
  TMailFolder *DelFolder = nullptr, *AltDelFolder = nullptr;
  std::vector<TMailFolder *> fDeletedFolders;
  bool fFoldersModified = false;
  // Root account only: accounts and common folders in the user's order.
  std::unique_ptr<std::vector<TObject *>> XList;

  std::function<void(TUser *)> OnChange;
  std::function<void(TUser *, TMailConnectionCentreTask *&)> OnCreateOnlineTask;
  std::unique_ptr<TMailConnectionCentreTask> OnlineTask;
  bool fOnlineTaskMade = false;
  // The IMAP subscriptions were checked since the program started.
  bool fImapAutoSubscriptionCheckedThisSession = false;

  std::int32_t fMessageCounters[7] = {};

  TPellamCriticalSection LogCS, LockMessageCS, CounterCS, ChangesCS, DeleteMessageCS;

  // Protocol log (model/account_log.h). The account is being tested by the
  // account dialog: its log events are dropped.
  bool IsTestUser = false;
  // Where a test account's IMAP sessions report their stages (connecting,
  // logged in, failed: indexes 1100 to 1107); not owned, null otherwise.
  TTaskUpdater *TestUpdater = nullptr;
  // The biometric record of the last X-BIO logon for sending, kept in memory
  // until the expiry (UTC file time) so that a later session reuses it.
  std::int64_t SendBioCacheExpires = 0;
  std::u16string SendBioCacheEncoded;
  std::int32_t SendBioCacheLen = 0;
  // The same for receiving (a POP3 X-BIO logon).
  std::int64_t ReceBioCacheExpires = 0;
  std::string ReceBioCacheEncoded;
  std::int32_t ReceBioCacheLen = 0;
  // When the account last began to fetch mail (local date-time value, 0: never).
  double LastFetch = 0;
  // The registration with the log event dispatcher while the log thread runs.
  std::unique_ptr<TEventWatcher> EventWatcher;
  // The last log lines without their type character, whose code is the line's
  // object (LogLineType); guarded by LogCS.
  TStringList LogW;
  // The open log file during one pass of the log thread.
  std::unique_ptr<TStream> LogStream;

private:
  std::unique_ptr<TInputHistory> fHistory;
  // Access state: computed once, then open or closed by the typed password.
  bool fCurGuiPswChecked = false;
  bool fCurGuiPswOpen = true;
  bool fIsLocked = false;
  int fLockFd = -1;  // the lock file, held with flock
  int fLockErrorCode = 0;
  bool fExpanded = false;
  bool fNewExchangeIds = false;
  std::u16string fxDirRelative, fxDir;
  std::unique_ptr<TObject> fRandHandle;
  std::unique_ptr<TProtocolHandler> fProtocolHandler;
  std::unique_ptr<std::vector<const void *>> fLockedMsgs;
  std::atomic<std::int32_t> fRecalcTotalsNesting{-1};
  std::uint8_t fChanges = 0;
  std::shared_ptr<IPLXAccount> fPlxIntf;
  std::vector<std::unique_ptr<TMailFolder>> fOwnFolders;  // folders made without a store
  TMailConnectionCentreTask *fBorrowedTask = nullptr;    // a task the main window made and owns
};

// The accounts list (without the root account) and the root account.
// Fills the model's shutdown hook that writes each account's input histories.
void InstallAccountHistoryHooks();
std::vector<TUser *> &UsersList();
TUser *&RootUser();
// The root account for an empty name or the name "\x01"; else the first
// account of the list whose name equals AName, trimmed, ignoring case.
TUser *FindUserByName(const std::u16string &AName);
