/*
 * Runs one mail account: gives it default settings, keeps its folder tree and the shortcuts to
 * standard folders, resolves folder paths across accounts, and passes network work to a protocol
 * handler. Accounts reach each other through the shared UsersList() and RootUser(). Changes to the
 * tree go through NewFolderObject and DeleteFolder, after which UpdateFolders derives the
 * shortcuts again from the folders' type codes. Network calls first pass EnsureProtocolHandler,
 * which matches the handler to the current protocol, while GetOnlineTask makes the connection task
 * on demand. FoldersLoaded has to run once a tree is read, since it sets owners, types and delete
 * targets.
 */
#include "model/account.h"
#include "model/account_log.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/folder_files.h"
#include "model/folder_store.h"
#include "model/view_history.h"

#include <algorithm>
#include <random>

#include "config/store_files.h"
#include "platform/utf.h"

#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"

// The list holds plain pointers and may contain null entries, so the loops here test each one
// before use.
std::vector<TUser *> &UsersList() {
  static std::vector<TUser *> L;
  return L;
}

TUser *&RootUser() {
  static TUser *R = nullptr;
  return R;
}

namespace {
// Scope guard: the destructor leaves the section on every way out, including early returns and
// exceptions.
struct TLock {
  explicit TLock(TPellamCriticalSection &C) : CS(C) { CS.Enter(); }
  ~TLock() { CS.Leave(); }
  TPellamCriticalSection &CS;
};

// Visits a folder before its sub-folders, an order that FoldersLoaded and DeleteFolder rely on.
// The depth limit ends the walk if a broken tree contains itself.
void WalkFolders(TMailFolder *F, const std::function<void(TMailFolder *)> &Visit, int Depth = 0) {
  if (!F || Depth > 1000) return;
  Visit(F);
  for (int i = 0; i < F->Count(); ++i) WalkFolders(F->GetSubfolder(i), Visit, Depth + 1);
}
}  // namespace

TUser *FindUserByName(const std::u16string &AName) {
  // An empty name and the one-character name of code 1 stand for the root account.
  if (AName.empty() || AName == u"\x01") return RootUser();
  // The root test above saw the untrimmed text, so a name made only of blanks is looked up in the
  // list and does not mean the root account.
  const std::u16string name = TrimW(AName);
  for (TUser *U : UsersList())
    if (U && CompareTextW(U->Name(), name) == 0) return U;
  return nullptr;
}

TUser::TUser() {
  fRecalcTotalsNesting = -1;
  // The account's checks, sends and windows read and store its settings at
  // the same time.
  ShareBetweenThreads();
}

// The order matters: plain defaults come first, then ApplyAccountInitialValues may replace them,
// and fModified is cleared last so that a fresh account does not count as changed.
void TUser::AfterConstruction() {
  AttachAccountLog(*this);
  SetBool(accv::NewPassword, true);
  SetBool(accv::MarkReadTime, true);
  SetBool(accv::StoreFiles, true);
  SetInt(accv::AltDelMode, 1);
  SetBool(accv::AltDelPurge, true);
  SetBool(accv::ImapGetTextOnly, true);
  SetBool(accv::ImapUseGetTextLimit, true);
  SetInt(accv::Timeout, 60);
  SetInt(accv::ImapFullTextLimit, 10);
  SetInt(accv::ImapFolderRefresh, 5);
  SetInt(accv::ImapFolderRefreshType, 1);
  SetInt(accv::ImapMaxMultiPort, 1);
  SetInt(accv::HistoryMax, 40);
  SetInt(accv::RASRedialDelay, 120);
  SetInt(accv::RASRedialTries, 10);
  SetInt(accv::MaxMsgSize, 100);
  SetDefaultPorts();
  SetInt(accv::MaxLog, 20);
  CreateFolders();
  SetInt(accv::ReadTime, 2);
  // The address history tracks this account only when it tracks every other one.
  bool all = true;
  // With no other account in the list the loop finds no objection, so the first account gets the
  // address history switched on.
  for (TUser *U : UsersList())
    if (U && U != this && !U->GetBool(accv::AddressHistory)) all = false;
  SetBool(accv::AddressHistory, all);
  SetInt(accv::EightBitEncode, 1);
  TDataContainer::SetWStr(accv::VFolderTemplate, u"[%Name]");
  SetBool(50000, true);
  SetBool(accv::ImapCheckSubscriptions, true);
  SetBool(accv::UseMimeForward, true);
  SetBool(accv::ImapUseServerLock, false);
  SetBool(accv::DontUsePGP, true);
  SetBool(accv::EarlyBind, true);
  SetBool(accv::AskReceivePassword, false);
  ApplyAccountInitialValues(*this);
  fModified = false;
}

// The online task is freed before the protocol handler that can have created it. Left to the
// implicit member destruction, which runs in reverse order of declaration, the handler would go
// first.
TUser::~TUser() {
  SaveRandHandle();
  Unlock();
  DetachAccountLog(*this);
  OnlineTask.reset();
  fLockedMsgs.reset();
  fProtocolHandler.reset();
  if (RootUser() == this) RootUser() = nullptr;
}

// Answers a few identifiers with computed text and leaves the rest to the container. The counts
// come back empty for zero or below and while OKPassword() is false, so a closed account does not
// show its numbers. Name() reads the container directly and therefore does not come back through
// this override.
std::u16string TUser::GetWStr(std::int32_t Idx) {
  auto count = [this](std::int32_t N) {
    if (!OKPassword() || N <= 0) return std::u16string();
    return FormatW(u"%0.0n", {static_cast<double>(N)});
  };
  switch (Idx) {
    case 1:
    case 62: return Name();
    case 2:
    case 29: return count(UnreadMsgs());
    case 3:
    case 30: return count(TotalMsgs());
    default: return TDataContainer::GetWStr(Idx);
  }
}

std::u16string TUser::XName() {
  std::u16string n = Name();
  return n.empty() ? std::u16string(1, u'\x01') : n;
}

std::u16string TUser::BckName() {
  std::u16string n = Name();
  return n.empty() ? GetLngString(1420) : n;
}

TFolderTypeSource TUser::FolderTypeSource() {
  return TDataContainer::GetWStr(accv::SocialSource).empty() ? ftPop3 : ftSocial;
}

// ---- Folder tree

TMailFolder *TUser::NewFolderObject() {
  // The returned pointer does not own the folder: it belongs to FolderDB or to fOwnFolders. Growth
  // of that vector moves only the smart pointers, so folder addresses handed out earlier stay
  // valid.
  if (FolderDB) {
    if (auto *F = dynamic_cast<TMailFolder *>(FolderDB->CreateItem(0))) return F;
  }
  fOwnFolders.push_back(std::make_unique<TMailFolder>());
  fOwnFolders.back()->AfterConstruction();
  return fOwnFolders.back().get();
}

void TUser::CreateFolders() {
  Folders = NewFolderObject();
  Folders->User = this;
  Folders->SetInt(fldv::ColumnsType, mlvfctAccount);
}

// The references must be fresh before the fill, because FillStdFolders creates a folder for each
// reference it needs that is null.
void TUser::UpdateFolders() {
  UpdateFolderRefs();
  if (Folders && !IsRoot()) FillStdFolders();
}

void TUser::UpdateFolderRefs() {
  // Clearing everything first keeps a reference from pointing at a folder that has left the top
  // level or changed its type.
  Known = NameBox = TickerBox = Quarantine = Junk = Trash = Outbox = Inbox = SentBox = Chat = nullptr;
  if (!Folders) return;
  // In list order, so a later folder of a type wins.
  for (int i = 0; i < Folders->Count(); ++i) {
    TMailFolder *F = Folders->GetSubfolder(i);
    if (!F) continue;
    switch (F->GetFolderType()) {
      case fldtInbox: Inbox = F; break;
      case fldtOutbox: Outbox = F; break;
      case fldtTrash: Trash = F; break;
      case fldtSent: SentBox = F; break;
      case fldtKnown: Known = F; break;
      case fldtNames: NameBox = F; break;
      case fldtQuarantine: Quarantine = F; break;
      case fldtJunk: Junk = F; break;
      case fldtChat: Chat = F; break;
      case fldtTicker: TickerBox = F; break;
      default: break;
    }
  }
}

// What gets created depends on the protocol: nothing for EWS, only Inbox for IMAP, only Trash for
// RSS, and Inbox, Outbox, Sent and Trash for the others.
void TUser::FillStdFolders() {
  const TUserProtocolType pt = ProtocolType();
  if (pt == uptEws) return;
  auto make = [this](TMailFolder *&Ref, const char16_t *Name, bool Compress) {
    if (Ref) return;
    TMailFolder *F = NewFolderObject();
    F->SetData(this, Folders, Name);
    if (Compress) F->SetExitCompress(true);
    Folders->AddSubFolder(F);
    Ref = F;
  };
  if (pt != uptRSS) {
    make(Inbox, u"Inbox", true);
    if (pt == uptIMAP) return;
    make(Outbox, u"Outbox", true);
    make(SentBox, u"Sent", false);
  }
  make(Trash, u"Trash", true);
}

void TUser::FillStdFoldersByServer() {
  // Outbox serves as the sign that the server's folders are already known, so a second call after
  // that does nothing.
  if (ProtocolType() != uptEws || Outbox) return;
  std::unique_ptr<TMailConnectionCentreTask> T;
  if (EnsureProtocolHandler()) T = fProtocolHandler->CreateOnlineTask();
  // The Connection Centre owns the tasks handed to it.
  if (T) NetworkTaskServices().AddTaskToConnectionCentre(T.release());
}

void TUser::SetDefaultPorts() {
  const struct {
    std::int32_t Id, Port;
  } kPorts[] = {{accv::Port_Smtp, 25},     {accv::Port_Pop, 110},     {accv::Port_Imap, 143},
                {accv::Port_Smtp_TLS, 465}, {accv::Port_Pop_TLS, 995}, {accv::Port_Imap_TLS, 993}};
  // Only a port of 0 is filled in: Port_Pop 0 becomes 110, while a chosen 2110 stays.
  for (const auto &p : kPorts)
    if (GetInt(p.Id) == 0) SetInt(p.Id, p.Port);
}

void TUser::StoreFolders() {
  // Without a store nothing is written and fFoldersModified keeps its value.
  if (!FolderDB) return;
  FolderDB->StoreModified();
  fFoldersModified = false;
}

// Returns the existing top-level folder when the name matches, ignoring case, so repeated calls do
// not make duplicates.
TMailFolder *TUser::CreateRootFolder(const std::u16string &AName, std::uint32_t) {
  for (int i = 0; i < Folders->Count(); ++i) {
    TMailFolder *F = Folders->GetSubfolder(i);
    if (F && CompareTextW(F->GetSearchableName(), AName) == 0) return F;
  }
  // Folder classes by storage flags come with the folder creator; a plain folder here.
  TMailFolder *F = NewFolderObject();
  F->SetData(this, Folders, AName);
  Folders->AddSubFolder(F);
  // Only the root account has an XList; there the new folder joins the end of the user's order.
  if (XList) XList->push_back(F);
  StoreFolders();
  UpdateFolders();
  FolderStore().RunFolderAction("scan", {F});
  if (MainWindowServices().MainWindowExists())
    MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_TREE_CHANGED, 0, 0);
  return F;
}

TMailFolder *TUser::GetJunkFolder(bool AutoCreate) {
  TUser *target = this;
  // With the global junk folder switched on, every other account shares the root account's folder,
  // and creation happens there too.
  if (PluginModelServices().GlobalJunkFolder() && RootUser() && RootUser() != this) target = RootUser();
  // CreateRootFolder runs UpdateFolders, which resets Junk from the type codes. The assignment
  // comes after that and so holds even if the new folder's type did not yield a junk reference.
  if (!target->Junk && AutoCreate) target->Junk = target->CreateRootFolder(u"$JUNK$", 0);
  return target->Junk;
}

bool TUser::IsStdFolder(TMailFolder *F) {
  // Only direct children of the tree's root qualify; a nested folder is never standard, whatever
  // its type.
  if (!F || !Folders || F->Owner != Folders) return false;
  for (TMailFolder *S : {Known, NameBox, TickerBox, Quarantine, Junk, Trash, Outbox, Inbox, SentBox, Chat})
    if (S == F) return true;
  return false;
}

void TUser::FoldersLoaded() {
  DelFolder = FindFolder(TDataContainer::GetWStr(accv::DelFolderName));
  AltDelFolder = FindFolder(TDataContainer::GetWStr(accv::AltDelFolderName));
  if (Folders) {
    Folders->Owner = nullptr;
    Folders->User = this;
    // Every folder of the tree learns its account, drops the root folder from
    // its list and derives its type code again now that its place is known.
    WalkFolders(Folders, [this](TMailFolder *F) {
      // The walk visits F before it descends, so a link back to the tree's root is cut here before
      // it could be followed. The loop removes repeated links as well.
      F->User = this;
      int i;
      while ((i = F->FindSubfolder(Folders)) >= 0) F->DeleteSubFolder(i);
      F->GetFolderType();
      FixupDelFolders(F);
    });
  }
  UpdateFolders();
  // Delete folder names may point into other accounts, so the root account's load makes the others
  // resolve theirs again. This goes one level deep, as the others are not root.
  if (IsRoot())
    for (TUser *U : UsersList())
      if (U && U != this) U->FoldersLoaded();
}

void TUser::DeleteFolder(TMailFolder *F) {
  if (!F) return;
  // Ownership test: with a store the folder must belong to that store, otherwise it must be in
  // fOwnFolders. A folder of another account is left alone.
  bool mine = FolderDB ? (F->Storage == FolderDB.get())
                       : std::any_of(fOwnFolders.begin(), fOwnFolders.end(),
                                     [F](const std::unique_ptr<TMailFolder> &P) { return P.get() == F; });
  if (!mine) return;
  if (F->Owner && (!FolderDB || FolderDB->BeginWrite())) {
    TMailFolder *owner = F->Owner;
    // Detaching comes first, so the later walk over Folders no longer meets the deleted branch.
    owner->DeleteSubFolder(F);
    owner->SetModified(true);
    std::vector<TMailFolder *> all;
    // The walk lists parents before children, so reading it backwards gives children first: A, A1,
    // A1a, A2 is removed as A2, A1a, A1, A.
    WalkFolders(F, [&all](TMailFolder *X) { all.push_back(X); });
    // Deepest first, as a folder's sub-folders go before it.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      (*it)->SetIsDeleted(true);
      fDeletedFolders.push_back(*it);
      if (FolderDB) FolderDB->RemoveItem(*it);
    }
    if (FolderDB) {
      FolderDB->StoreModified();
      FolderDB->EndWrite();
    }
    // Folders that deleted into one of them take the account's choice.
    if (Folders)
      WalkFolders(Folders, [&all](TMailFolder *X) {
        // The leading :: picks the free function; TUser has a member of the same name that takes
        // one folder.
        for (TMailFolder *D : all) ::FolderDeleted(X, D);
      });
    UpdateFolders();
  }
  RecalcTotals();
}

TMailFolder *TUser::MakeFolder(const std::u16string &FldName, std::int32_t Form, std::uint32_t Flag,
                               TMailFolder *Parent) {
  std::u16string path = FldName;
  // A path such as \\Work\In\Sub names its account: acc is "Work" and rest is "In\Sub". If that is
  // another account, the call moves there with that account's tree as parent; if it is this one,
  // Parent is replaced by Folders. A path with no separator after the account name gives null.
  if (path.rfind(u"\\\\", 0) == 0) {
    std::size_t sep = path.find(u'\\', 2);
    if (sep == std::u16string::npos) return nullptr;
    std::u16string acc = path.substr(2, sep - 2);
    std::u16string rest = path.substr(sep + 1);
    if (CompareTextW(acc, Name()) != 0) {
      TUser *U = FindUserByName(acc);
      if (!U) return nullptr;
      return U->MakeFolder(rest, Form, Flag, U->Folders);
    }
    path = rest;
    Parent = Folders;
  }
  if (!EnsureProtocolHandler()) return nullptr;
  return fProtocolHandler->CreateFolderBranch(0, path, static_cast<std::int32_t>(Flag), Parent, Form);
}

std::u16string TUser::GetNewMBName() {
  static thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<std::uint32_t> dist(0, 2147483646u);
  // Draws until a name is free among the stored folders and fOwnFolders, ignoring case. The name
  // is not reserved, so the caller has to put it into a folder's BaseFile for later calls to see
  // it as used.
  for (;;) {
    const std::u16string name = FormatW(u"%8.8x", {dist(gen)}) + GetMsgBaseExt();
    bool used = false;
    if (FolderDB)
      for (int i = 0; i < FolderDB->StoredItemCount() && !used; ++i)
        if (TStoredDC *D = FolderDB->GetStoredItem(i)) used = CompareTextW(D->GetWStr(fldv::BaseFile), name) == 0;
    for (const auto &F : fOwnFolders)
      if (!used) used = CompareTextW(F->TDataContainer::GetWStr(fldv::BaseFile), name) == 0;
    if (!used) return name;
  }
}

// ---- Look-ups

TMailFolder *TUser::FindFolder(const std::u16string &S) {
  // Three forms are accepted: a plain path is searched in this account's tree, \\Work\Inbox in the
  // account Work, and \\\Inbox, with an empty account name, in the root account. An account name
  // without a folder part leaves the rest empty and finds nothing.
  if (S.empty()) return nullptr;
  if (S.rfind(u"\\\\", 0) != 0) return Folders ? Folders->FindSubfolder(S) : nullptr;
  std::size_t sep = S.find(u'\\', 2);
  std::u16string name = UpperCaseW(S.substr(2, sep == std::u16string::npos ? std::u16string::npos : sep - 2));
  std::u16string rest = sep == std::u16string::npos ? std::u16string() : S.substr(sep + 1);
  if (name.empty()) {
    TUser *R = RootUser();
    // The root account's own look-up of the rest; a rest that names an account again cannot loop.
    if (!R || rest.rfind(u"\\\\", 0) == 0) return nullptr;
    return R->FindFolder(rest);
  }
  TUser *U = FindUserByName(name);
  if (!U || rest.rfind(u"\\\\", 0) == 0) return nullptr;
  return U->FindFolder(rest);
}

// Reads two hexadecimal identifiers and a path, separated by colons: "1A:2F:Inbox" gives 26, 47
// and "Inbox". Characters that are not hex digits are skipped, and fewer than two colons give
// null. Later colons stay part of the path.
TMailFolder *TUser::FindUniqueFolder(const std::u16string &S) {
  std::uint64_t ids[2] = {0, 0};
  std::size_t p = 0;
  for (int k = 0; k < 2; ++k) {
    for (; p < S.size() && S[p] != u':'; ++p) {
      char16_t c = S[p];
      int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                                 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
      if (d >= 0) ids[k] = ids[k] * 16 + static_cast<std::uint64_t>(d);
    }
    if (p >= S.size()) return nullptr;
    ++p;
  }
  // The path is tried first; the identifiers are the fallback that still finds a folder after it
  // was renamed or moved.
  if (TMailFolder *F = FindFolder(S.substr(p))) return F;
  return FindFolderByID(true, static_cast<std::int64_t>(ids[0]), static_cast<std::int64_t>(ids[1]));
}

TMailFolder *TUser::FindFolderByID(bool NilClosed, std::int64_t AUID1, std::int64_t AUID2) {
  TMailFolder *found = nullptr;
  auto search = [&](TUser *U) {
    WalkFolders(U->Folders, [&](TMailFolder *F) {
      // The walk cannot be stopped early, so the test of found keeps the first match. The tree's
      // root itself is never returned.
      if (!found && F != U->Folders && F->UID1() == AUID1 && F->UID2() == AUID2) found = F;
    });
  };
  TUser *R = RootUser() ? RootUser() : (IsRoot() ? this : nullptr);
  // The root account is searched first and without the password test; NilClosed only leaves out
  // closed accounts of the list.
  if (R) search(R);
  for (TUser *U : UsersList()) {
    if (found) break;
    if (!U || U == R || (NilClosed && !U->OKPassword())) continue;
    search(U);
  }
  return found;
}

TUser *TUser::FindUserByUID(std::int64_t AUID) {
  TLock g(UsersListLock());
  if (RootUser() && RootUser()->UID() == AUID) return RootUser();
  for (TUser *U : UsersList())
    if (U && U->UID() == AUID) return U;
  return nullptr;
}

std::u16string TUser::GetFolderNameSearchable(TMailFolder *F) {
  if (!F) return {};
  std::u16string s = F->FullNameSearchable();
  // Builds the form FindFolder reads back. For a folder of the root account with its empty name
  // this gives \\\News, which leads to the root account again.
  if (F->User && F->User != this) s = u"\\\\" + F->User->Name() + u"\\" + s;
  return s;
}

// ---- Protocol handler and online work

bool TUser::EnsureProtocolHandler() {
  const TUserProtocolType pt = ProtocolType();
  // A handler is kept only while its protocol still matches. After a change of protocol it is
  // destroyed and replaced, so a pointer from ProtocolHandler() must not be kept across this call.
  if (fProtocolHandler && fProtocolHandler->ProtocolID() == pt) return true;
  fProtocolHandler.reset();
  for (const TProtocolHandlerClass &C : ProtocolHandlerClasses())
    if (C.ProtocolID == pt && C.Create) {
      fProtocolHandler = C.Create(this);
      break;
    }
  return fProtocolHandler != nullptr;
}

void TUser::Fetch(bool IsManual) {
  if (EnsureProtocolHandler()) fProtocolHandler->Fetch(IsManual);
}

void TUser::DispatchMail(bool AllMessages) {
  if (EnsureProtocolHandler()) fProtocolHandler->DispatchMail(AllMessages);
}

void TUser::OpenURL(const std::u16string &AUrl) {
  if (EnsureProtocolHandler()) fProtocolHandler->OpenURL(AUrl);
}

TMailConnectionCentreTask *TUser::GetOnlineTask() {
  if (OnlineTask) return OnlineTask.get();
  if (fBorrowedTask) return fBorrowedTask;
  const TUserProtocolType pt = ProtocolType();
  if (pt == uptIMAP || pt == uptEws) {
    // Reached only when no task exists yet, so the whole tree is marked to refetch its flags once
    // for each new connection task and not on every call.
    WalkFolders(Folders, [](TMailFolder *F) { F->SetBool(fldv::ImapRefetchFlags, true); });
    if (MainWindowServices().IsMainThread()) {
      if (EnsureProtocolHandler()) OnlineTask = fProtocolHandler->CreateOnlineTask();
      return OnlineTask.get();
    }
    // The main window makes the task on the main thread (and keeps it as this account's).
    fBorrowedTask = MainWindowServices().SendCreateOnlineTask(this);
    return fBorrowedTask;
  }
  TMailConnectionCentreTask *T = nullptr;
  // The callback hands over ownership through T. If it leaves T null the slot stays empty, and the
  // next call asks again.
  if (OnCreateOnlineTask) OnCreateOnlineTask(this, T);
  OnlineTask.reset(T);
  return T;
}

void TUser::ForgetOnlineTask(TMailConnectionCentreTask *T) {
  if (!T) return;
  // The slot lets go without freeing: the task is already being destroyed.
  if (OnlineTask.get() == T) (void)OnlineTask.release();
  // Tested independently of the owned slot, since both may hold the same pointer.
  if (fBorrowedTask == T) fBorrowedTask = nullptr;
}

std::int32_t TUser::GetImapConnectAllowedFor() {
  std::int32_t m = GetInt(accv::ImapConnectMode);
  // Mode 0 means not yet chosen. The mode is then derived from the four older flags, first match
  // wins, and stored, after which the flags no longer count. With OnAction and Explicit both set
  // the result is 3; with none set it is 2.
  if (m == 0) {
    if (GetBool(accv::ImapConnectStartup)) m = 1;
    else if (GetBool(accv::ImapConnectSelected)) m = 2;
    else if (GetBool(accv::ImapConnectOnAction)) m = 3;
    else if (GetBool(accv::ImapConnectExplicit)) m = 4;
    else m = 2;
    SetInt(accv::ImapConnectMode, m);
  }
  return m;
}

// A higher mode permits less: 1 allows startup, selection and loading, 2 drops startup, 3 leaves
// only loading of content, and 4 leaves only the explicit connect, which passes in every mode.
// iaFindMessage falls to the default and is refused.
bool TUser::IsImapActionAllowed(TImapAction AAction) {
  const std::int32_t m = GetImapConnectAllowedFor();
  switch (AAction) {
    case iaStartup: return m == 1;
    case iaAccountSelected:
    case iaFolderSelected: return m == 1 || m == 2;
    case iaMsgLoadContent: return m >= 1 && m <= 3;
    case iaExplicitConnect: return true;
    default: return false;
  }
}

bool TUser::WillExecuteImapAction(TImapAction AAction) {
  // Tested before GetOnlineTask, which would otherwise create a task while the program is closing.
  if (MainWindowServices().ProgramClosing()) return false;
  TMailConnectionCentreTask *T = GetOnlineTask();
  if (!T) return false;
  // A session already logged on serves any action, without asking the connect mode or the
  // password.
  if (T->State() == mtsLogged) return true;
  // The password checks of the logon belong to the account settings; a known password passes here.
  if (IsImapActionAllowed(AAction) && OKPassword()) {
    T->GetOnline();
    return true;
  }
  return false;
}

// ---- Message locks

void TUser::LockMessage(const void *Item) {
  // Locks go by address and are not counted: locking the same item twice adds one entry, and a
  // single UnLockMessage removes it.
  TLock g(LockMessageCS);
  if (!fLockedMsgs) fLockedMsgs = std::make_unique<std::vector<const void *>>();
  if (std::find(fLockedMsgs->begin(), fLockedMsgs->end(), Item) == fLockedMsgs->end()) fLockedMsgs->push_back(Item);
}

bool TUser::IsMessageLocked(const void *N) {
  TLock g(LockMessageCS);
  return fLockedMsgs && std::find(fLockedMsgs->begin(), fLockedMsgs->end(), N) != fLockedMsgs->end();
}

void TUser::UnLockMessage(const void *N) {
  TLock g(LockMessageCS);
  if (!fLockedMsgs) return;
  auto it = std::find(fLockedMsgs->begin(), fLockedMsgs->end(), N);
  if (it != fLockedMsgs->end()) fLockedMsgs->erase(it);
}

// ---- Counters and change flags

void TUser::RecalcTotals() {
  // The counter rests at -1, so only the call that raises it to 0 does the work. A call made
  // meanwhile, nested or from another thread, sees 1 or more and returns without recalculating.
  if (++fRecalcTotalsNesting == 0) {
    {
      TLock g(CounterCS);
      std::int64_t total = 0, unread = 0;
      if (Folders)
        for (int i = 0; i < Folders->Count(); ++i)
          if (TMailFolder *F = Folders->GetSubfolder(i)) {
            F->RecalcTotals();
            // Sums run in 64 bits and are capped on storing: two folders of 1,500,000,000 messages
            // store 2147483647 and do not wrap. A negative count of a folder itself is taken as 0.
            total += static_cast<std::int64_t>(std::max(0, F->Total())) + F->SubTotal();
            unread += static_cast<std::int64_t>(std::max(0, F->Unread())) + F->SubUnread();
          }
      fMessageCounters[0] = static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
      fMessageCounters[1] = static_cast<std::int32_t>(std::min<std::int64_t>(unread, INT32_MAX));
    }
    // Called after the inner block has released CounterCS, so this function does not hold that
    // lock while the handler runs.
    if (OnChange) OnChange(this);
  }
  --fRecalcTotalsNesting;
}

void TUser::SetChanges(int Idx, bool V) {
  // The flags are the bits of one byte, hence the range 0 to 7; other indexes are ignored. Setting
  // index 3 on 0 gives 8.
  if (Idx < 0 || Idx > 7) return;
  TLock g(ChangesCS);
  if (V) fChanges |= static_cast<std::uint8_t>(1u << Idx);
  else fChanges &= static_cast<std::uint8_t>(~(1u << Idx));
}

bool TUser::GetChanges(int Idx) {
  if (Idx < 0 || Idx > 7) return false;
  TLock g(ChangesCS);
  return (fChanges >> Idx) & 1;
}

std::shared_ptr<IPLXAccount> TUser::PlxIntf() {
  // Made on first use and then shared. A null result is not remembered, so the next call tries
  // again.
  if (!fPlxIntf) fPlxIntf = PluginModelServices().CreateAccountIntf(this);
  return fPlxIntf;
}
