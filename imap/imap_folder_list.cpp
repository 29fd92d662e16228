/*
 * Runs the folder-list work of an IMAP account as command tasks that react to the server's
 * answers. Start sends the first command and keeps its number in LastCmd, ProcessResponse collects
 * the untagged LIST or LSUB lines, and CommandCompleted either sends the next command or ends the
 * task. Subscribed names gathered by TImapUpdateSubscription travel to the main thread in a
 * TUpdateImapFoldersTask, which merges them into the local folders. The rest prepares the INBOX
 * and chooses, by walking the folder tree with inherited settings, which folders a mail check
 * downloads.
 */
#include "imap/imap_folder_list.h"

#include <algorithm>

#include "foundation/files_paths.h"
#include "foundation/hook_tables.h"
#include "foundation/locks.h"
#include "foundation/main_requests.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "model/folder.h"
#include "model/imap_folders.h"
#include "model/model_services.h"
#include "msgbase/base_names.h"
#include "msgformat/imap_utf7.h"
#include "net/tasks/task_executor.h"
#include "platform/utf.h"

// Items 0 and 1 are the tag and the status word, so a reply "a3 NO Mailbox missing" gives "Mailbox
// missing". A reply without further items gives the decoding of an empty text.
std::u16string ImapReplyText(TImapTokenList &Info) {
  std::string text;
  for (int i = 2; i < Info.GetCount(); ++i) {
    if (!text.empty()) text += ' ';
    text += Info.GetSubItem(i)->GetTextA();
  }
  return DecodedImapUTF7(text);
}

PL_HOOK_TABLE(TImapFolderListHooks, ImapFolderListHooks)

// ---- TImapListFoldersTask

TImapListFoldersTask::TImapListFoldersTask(std::u16string ARoot, std::u16string AMask)
    : fRoot(std::move(ARoot)), fMask(std::move(AMask)) {}

TImapListFoldersTask::~TImapListFoldersTask() = default;

std::u16string TImapListFoldersTask::Caption() { return GetLngString(3362); }

// To be called before the task starts: without a tree the LIST lines are merely counted and no
// LSUB follows, whatever WithLSub says.
void TImapListFoldersTask::SetTree(std::unique_ptr<TImapFolderHRootItem> ATree, bool WithLSub) {
  fFolders = std::move(ATree);
  fWithLSub = WithLSub;
}

void TImapListFoldersTask::Start(TImapThread &AThread) {
  TImapUpdaterTask::Start(AThread);
  NotifyUpdateInt(listv::Stage, 1);
  State = 1;
  LastCmd = SendCommand(std::make_unique<TImapListRfcCommand>(EncodedImapUTF7(fRoot), EncodedImapUTF7(fMask)));
}

void TImapListFoldersTask::ProcessResponse(TImapStdResponse AKind, TImapTokenList &R) {
  // The name is item 3, after the keyword, the flags and the delimiter, so a shorter line cannot
  // be used.
  if (R.GetCount() <= 3) return;
  if (AKind == isrList) {
    ++fFolderCount;
    NotifyUpdateInt(listv::FolderCount, fFolderCount);
    if (fFolders) AddListedFolder(*fFolders, R);
  } else if (AKind == isrLSub && fFolders) {
    const std::u16string name = DecodedImapUTF7(R.GetSubItem(3)->GetTextA());
    THierarchyItem *node = fFolders->FindItem(name);
    if (!node) {
      // A subscribed name that the LIST did not return.
      ++fFolderCount;
      NotifyUpdateInt(listv::FolderCount, fFolderCount);
      AddListedFolder(*fFolders, R);
      // Looked up again after the insertion; it can still be missing, since AddListedFolder may
      // make no node for a name, hence the second test.
      node = fFolders->FindItem(name);
    }
    if (node) {
      node->SetBool(hierv::Chosen, true);
      node->SetBool(hierv::ServerSubscribed, true);
    }
    // Bounds the memory a very long server list can take. Beyond the limit names are still marked
    // in the tree, but the reported subscribed count stands still.
    if (fFolders->fLSub.size() < static_cast<std::size_t>(kMaxImapSiblings) * 16) fFolders->fLSub.push_back(name);
    NotifyUpdateInt(listv::SubscribedCount, static_cast<std::int64_t>(fFolders->fLSub.size()));
  }
}

void TImapListFoldersTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapUpdaterTask::CommandCompleted(N, Code, Info);
  if (N != LastCmd) return;
  // A refused command is reported but does not end the task: after a failed LIST the LSUB is still
  // sent, and its names can fill the tree by themselves.
  if (Code != isrOK) NotifyError(listv::ListError, FormatW(GetLngString(3260), {ImapReplyText(Info)}));
  // State 1 means the LIST has just ended. Moving to 2 makes the completion of the LSUB fall
  // through to the end instead of sending it again.
  if (State == 1 && fFolders && fWithLSub) {
    NotifyUpdateInt(listv::Stage, 2);
    State = 2;
    LastCmd = SendCommand(std::make_unique<TImapLsubRfcCommand>(EncodedImapUTF7(fRoot), EncodedImapUTF7(fMask)));
    return;
  }
  NotifyUpdateInt(listv::Stage, 100);
  ImapCmdTaskFinished();
}

// ---- TImapSubscribeFoldersTask

TImapSubscribeFoldersTask::TImapSubscribeFoldersTask(std::vector<std::u16string> AFolders)
    : fFolders(std::move(AFolders)) {}

std::u16string TImapSubscribeFoldersTask::Caption() { return GetLngString(3342); }

void TImapSubscribeFoldersTask::Start(TImapThread &AThread) {
  TImapUpdaterTask::Start(AThread);
  fLastIdx = 0;
  ProcessEntry();
}

// Sends the command for the entry at fLastIdx, or finishes the task when none is left.
// CommandCompleted advances the index and calls this again, so one command is under way at a time.
void TImapSubscribeFoldersTask::ProcessEntry() {
  // Empty entries send nothing: the next one is taken.
  while (fLastIdx < fFolders.size() && fFolders[fLastIdx].size() < 2) ++fLastIdx;
  if (fLastIdx >= fFolders.size()) {
    ImapCmdTaskFinished();
    return;
  }
  const std::u16string &entry = fFolders[fLastIdx];
  const std::u16string name = entry.substr(1);
  // Any first character other than '+' is taken as an unsubscription.
  if (entry[0] == u'+') {
    NotifyUpdateStr(listv::StatusText, FormatW(GetLngString(3266), {name}));
    LastCmd = SendCommand(std::make_unique<TImapSubscribeRfcCommand>(EncodedImapUTF7(name)));
  } else {
    NotifyUpdateStr(listv::StatusText, FormatW(GetLngString(3268), {name}));
    LastCmd = SendCommand(std::make_unique<TImapUnsubscribeCommand>(EncodedImapUTF7(name)));
  }
}

void TImapSubscribeFoldersTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapUpdaterTask::CommandCompleted(N, Code, Info);
  // Completions of other commands are passed over. The index still points at the entry just
  // answered, which the error text needs, so it moves on only after the report.
  if (N != LastCmd || fLastIdx >= fFolders.size()) return;
  if (Code != isrOK)
    NotifyError(listv::SubscribeError,
                FormatW(u"Cannot subscribe the folder \"%s\", server reply is \"%s\"",
                        {fFolders[fLastIdx].substr(1), ImapReplyText(Info)}));
  ++fLastIdx;
  ProcessEntry();
}

// ---- TImapUnsubscribeFoldersTask

TImapUnsubscribeFoldersTask::TImapUnsubscribeFoldersTask(TMailFolder *AFolder) : Folder(AFolder) {}

void TImapUnsubscribeFoldersTask::Start(TImapThread &AThread) {
  TImapUpdaterTask::Start(AThread);
  // Without an encoded name no command can be built, so the task reports the error and result -1
  // and ends before sending anything.
  try {
    fName = Folder->GetImapNameEncodedA();
  } catch (const Exception &e) {
    NotifyError(listv::ListError, e.Message());
    if (TTaskUpdater *U = GetUpdater()) U->UpdateInt(this, listv::Result, -1);
    ImapCmdTaskFinished();
    return;
  }
  fSeparator = Folder->GetAStr(imapv::Separator);
  if (AThread.SelectedFolder()) {
    // The number of this CLOSE is not kept, so its completion matches neither slot in
    // CommandCompleted and starts nothing.
    SendCommand(std::make_unique<TImapCloseRfcCommand>());
    AThread.SetSelectedFolder(nullptr);
  }
  State = 3;
  // Only the names below the folder: a pattern made of the name alone would
  // also match siblings that merely begin with it (Work2 beside Work).
  const std::string pattern = fSeparator.empty() ? fName : fName + fSeparator + "*";
  LastCmd = SendCommand(std::make_unique<TImapLsubRfcCommand>(std::string(), pattern));
}

// Keeps the names strictly below the folder, whatever the server chose to return. For "Work" and
// "/", "Work/A" is kept, while "Work/" is too short and "Work2/A" fails at the separator. The
// length test must come first, because compare throws when its start lies beyond the end of the
// name.
void TImapUnsubscribeFoldersTask::ProcessResponse(TImapStdResponse AKind, TImapTokenList &R) {
  if (AKind != isrLSub || R.GetCount() <= 3 || State != 3) return;
  const std::string name = R.GetSubItem(3)->GetTextA();
  // The folder itself goes last, in the final step.
  if (fSeparator.empty() || name.size() <= fName.size() + fSeparator.size()) return;
  if (name.compare(0, fName.size(), fName) != 0 || name.compare(fName.size(), fSeparator.size(), fSeparator) != 0)
    return;
  if (fLsub.size() < static_cast<std::size_t>(kMaxImapSiblings) * 16) fLsub.push_back(name);
}

// Takes the next name off the list and answers its command number, or -1 when the list is empty;
// -1 thus marks a free slot. The names go back as the server sent them, already encoded.
std::int32_t TImapUnsubscribeFoldersTask::SendNext() {
  if (fLsub.empty()) return -1;
  std::string name = std::move(fLsub.front());
  fLsub.erase(fLsub.begin());
  return SendCommand(std::make_unique<TImapUnsubscribeCommand>(name));
}

// Keeps two UNSUBSCRIBE commands under way in the slots AltCmd and LastCmd. With names a, b and c,
// a and b are sent first, and whichever completes gives its slot to c. The other completion then
// finds the list empty and sets its slot to -1; when c completes too, both are -1 and FinishFolder
// runs.
void TImapUnsubscribeFoldersTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapUpdaterTask::CommandCompleted(N, Code, Info);
  // A negative number would match a free slot, which also holds -1.
  if (N < 0) return;
  if (State == 3 && N == LastCmd) {
    if (fLsub.empty()) {
      FinishFolder();
      return;
    }
    State = 5;
    AltCmd = SendNext();
    LastCmd = SendNext();
    if (LastCmd < 0 && AltCmd < 0) FinishFolder();
    return;
  }
  if (State != 5 || (N != LastCmd && N != AltCmd)) return;
  // Whatever the answer, the next name takes the completed command's place.
  std::int32_t &slot = N == LastCmd ? LastCmd : AltCmd;
  slot = SendNext();
  if (LastCmd < 0 && AltCmd < 0) FinishFolder();
}

// State 100 makes CommandCompleted ignore what still arrives. The folder's own UNSUBSCRIBE is not
// awaited, so result 0 means that the steps were carried out, not that the server accepted each of
// them.
void TImapUnsubscribeFoldersTask::FinishFolder() {
  State = 100;
  SendCommand(std::make_unique<TImapUnsubscribeCommand>(fName));
  if (TTaskUpdater *U = GetUpdater()) U->UpdateInt(this, listv::Result, 0);
  ImapCmdTaskFinished();
}

// ---- TImapUpdateSubscription

TImapUpdateSubscription::TImapUpdateSubscription(std::u16string ARoot, std::u16string AMask)
    : fRoot(std::move(ARoot)), fMask(std::move(AMask)) {}

std::u16string TImapUpdateSubscription::Caption() { return GetLngString(3475); }

void TImapUpdateSubscription::Start(TImapThread &AThread) {
  TImapUpdaterTask::Start(AThread);
  NotifyUpdateInt(listv::Stage, 2);
  LastCmd = SendCommand(std::make_unique<TImapLsubRfcCommand>(EncodedImapUTF7(fRoot), EncodedImapUTF7(fMask)));
}

void TImapUpdateSubscription::ProcessResponse(TImapStdResponse AKind, TImapTokenList &R) {
  if (AKind != isrLSub || R.GetCount() <= 3) return;
  ++fFolderCount;
  NotifyUpdateInt(listv::FolderCount, fFolderCount);
  // Made at the first usable line, so a listing without subscribed names leaves no tree and
  // CommandCompleted posts nothing.
  if (!fFolders) {
    fFolders = std::make_unique<TImapFolderHRootItem>();
    fFolders->AutoCreateSelectable = true;
  }
  if (THierarchyItem *node = AddListedFolder(*fFolders, R)) node->SetBool(hierv::Chosen, true);
}

void TImapUpdateSubscription::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapUpdaterTask::CommandCompleted(N, Code, Info);
  if (N != LastCmd) return;
  if (fFolders) PostImapFoldersUpdate(TaskUser(), std::move(fFolders), nullptr);
  NotifyUpdateInt(listv::Stage, 100);
  ImapCmdTaskFinished();
}

// ---- TUpdateImapFoldersTask

TUpdateImapFoldersTask::TUpdateImapFoldersTask(TUser *AUser, std::unique_ptr<THierarchyRootList> ATree)
    : fUser(AUser), fTree(std::move(ATree)) {}

TUpdateImapFoldersTask::~TUpdateImapFoldersTask() { SetUpdater(nullptr); }

// The new updater is counted before the old one is released, so setting the same updater again
// cannot drop its last use. The destructor passes null to give up the use held here.
void TUpdateImapFoldersTask::SetUpdater(TTaskUpdater *AUpdater) {
  if (AUpdater) AUpdater->IncUse();
  TTaskUpdater *old = fUpdater;
  fUpdater = AUpdater;
  if (old) old->DecUse();
}

void TUpdateImapFoldersTask::MainAction() {
  if (!fUser || !fTree) return;
  TImapTreeView view(*fTree);
  AddImapFoldersDirect(*fUser, &view);
  if (!fUpdater) return;
  // Reports the local folder of the first item marked as branch target and then stops the walk. It
  // has to follow the merge, which creates the local folders.
  fTree->ForEach(true, [this](THierarchyItem *, THierarchyItem *I, int, bool &Stop) {
    if (!I->GetBool(hierv::BranchTarget)) return;
    fUpdater->UpdatePtr(this, hierv::LinkedFolder, I->GetPtr(hierv::LinkedFolder));
    Stop = true;
  });
}

void PostImapFoldersUpdate(TUser *AUser, std::unique_ptr<THierarchyRootList> ATree, TTaskUpdater *AUpdater) {
  auto task = std::make_unique<TUpdateImapFoldersTask>(AUser, std::move(ATree));
  task->SetUpdater(AUpdater);
  MainWindowServices().PostToMainWindow(WM_MAIN_REQUEST, kMainRequestRunSmallTask,
                                        reinterpret_cast<std::uintptr_t>(static_cast<TObject *>(task.release())));
}

// ---- The INBOX

TMailFolder *EnsureImapInbox(TUser &AUser) {
  std::lock_guard<TPellamCriticalSection> l(FolderLock());
  if (!AUser.Folders) return nullptr;
  TMailFolder *F = FindDBImapFolder(AUser, u"INBOX", u"", false, nullptr);
  // Also taken when an INBOX folder exists but is not the one the account points to; the search is
  // repeated because the fixup may change the tree.
  if (!F || AUser.Inbox != F) {
    // The account's utility folders put the INBOX in its place at the top.
    FixupImapFolders(AUser);
    F = FindDBImapFolder(AUser, u"INBOX", u"", false, nullptr);
  }
  // Set once and stored with the folders, the mark keeps later checks from overwriting preferences
  // the user changed since.
  if (!F || F->GetBool(dlv::InboxSetUp)) return F;
  F->SetBool(dlv::InboxSetUp, true);
  // An INBOX without preferences of its own, in an account that names no
  // download preferences either, gets them (value 1000000 is both the source
  // of the check flags and the download mode): read and unread messages
  // fetched whole, so that no check leaves its messages without their
  // bodies. It stays checked as the account's flags checked it, and is
  // checked by hand and automatically when they did not. A base the folder's
  // list made before (the user opened the INBOX before its first check)
  // changes nothing: its records are headers still waiting for their bodies.
  if (F->GetInt(dlv::Source) == 0 && AUser.GetInt(imapv::DownloadOption[1]) == 0 &&
      AUser.GetInt(imapv::DownloadOption[2]) == 0) {
    auto covers = [F](const std::vector<TMailFolder *> &L) { return std::find(L.begin(), L.end(), F) != L.end(); };
    // Both questions must be asked before Source becomes 1, since from then on the walk no longer
    // sees the inherited flags. If the account checks automatically but not by hand, the INBOX
    // gets Automatic true and Manual false; if neither applies, both become true.
    bool manual = covers(TImapDownloadAllFoldersTask::FoldersToDownload(AUser, true));
    bool automatic = covers(TImapDownloadAllFoldersTask::FoldersToDownload(AUser, false));
    if (!manual && !automatic) manual = automatic = true;
    F->SetInt(dlv::Source, 1);
    F->SetBool(dlv::Manual, manual);
    F->SetBool(dlv::Automatic, automatic);
    F->SetInt(imapv::DownloadOption[1], 2);
    F->SetInt(imapv::DownloadOption[2], 2);
  }
  F->SetModified(true);
  AccountFiles(AUser).StoreFolders();
  return F;
}

// ---- TImapDownloadAllFoldersTask

TImapDownloadAllFoldersTask::TImapDownloadAllFoldersTask(TAbstractMailAction *AAction, bool IsManual)
    : TImapCmdTask(nullptr), fAction(AAction), fIsManual(IsManual) {}

std::u16string TImapDownloadAllFoldersTask::Caption() { return GetLngString(3473); }

namespace {

// Collects F and its sub-folders in tree order, parents first. InhAuto and InhManual are the flags
// valid at this level; the depth limit ends the recursion on overly deep trees.
void WalkDownloads(TMailFolder *F, bool InhAuto, bool InhManual, bool IsManual, int Depth,
                   std::vector<TMailFolder *> &Out) {
  if (!F || Depth > kMaxImapHierarchyDepth) return;
  const std::int32_t source = F->GetInt(dlv::Source);
  const bool ownAuto = F->GetBool(dlv::Automatic), ownManual = F->GetBool(dlv::Manual);
  const bool inherited = IsManual ? InhManual : InhAuto;
  const bool own = IsManual ? ownManual : ownAuto;
  // A folder is taken by its own flag, or by the inherited one when its source is 0. A folder that
  // is not IMAP is left out, but its sub-folders are still visited.
  if (F->IsIMAP() && ((source == 0 && inherited) || own)) Out.push_back(F);
  // Only source 2 replaces what the sub-folders inherit. Below a folder with source 1 the flags
  // from further up go on, so its own choice stays its own.
  const bool subAuto = source == 2 ? ownAuto : InhAuto;
  const bool subManual = source == 2 ? ownManual : InhManual;
  TMailFolders &subs = F->GetFolderList();
  for (int i = 0; i < subs.Count(); ++i) WalkDownloads(subs.Folders(i), subAuto, subManual, IsManual, Depth + 1, Out);
}

}  // namespace

// The account's flags are what the top folders inherit. The root folder itself is not a candidate.
std::vector<TMailFolder *> TImapDownloadAllFoldersTask::FoldersToDownload(TUser &AUser, bool IsManual) {
  std::vector<TMailFolder *> out;
  if (!AUser.Folders) return out;
  const bool accAuto = AUser.GetBool(dlv::Automatic), accManual = AUser.GetBool(dlv::Manual);
  TMailFolders &top = AUser.Folders->GetFolderList();
  for (int i = 0; i < top.Count(); ++i) WalkDownloads(top.Folders(i), accAuto, accManual, IsManual, 0, out);
  return out;
}

TImapDownloadAllFoldersTask *TImapDownloadAllFoldersTask::ForCheck(TUser &AUser, bool IsManual) {
  EnsureImapInbox(AUser);
  return new TImapDownloadAllFoldersTask(nullptr, IsManual);
}

void TImapDownloadAllFoldersTask::Start(TImapThread &AThread) {
  TImapCmdTask::Start(AThread);
  if (TUser *U = TaskUser()) {
    TMailConnectionCentreTask *online = U->GetOnlineTask();
    for (TMailFolder *F : FoldersToDownload(*U, fIsManual)) {
      TImapCmdTask *T = ImapFolderListHooks().CreateDownloadFolderContentsTask(F, fAction);
      if (!T) continue;
      T->fIgnoredWhenDisconnected = fIgnoredWhenDisconnected;
      TProtocolCmdTask *R = T;
      // Without an online task, or when the request is not accepted, the new task still belongs
      // here and is deleted. Once accepted it must not be touched.
      if (!online || !online->AddRequest(R)) delete T;
    }
  }
  // The downloads are merely queued at this point; this task ends without waiting for them.
  ImapCmdTaskFinished();
}
