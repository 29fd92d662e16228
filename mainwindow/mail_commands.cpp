/*
 * Starts mail checks and sends for one account or for all, from commands, schedules and hot keys.
 * Sending runs through SendUsersQueue into ScanOutbox, which filters the Outbox and queues a task;
 * fetching runs through FetchAccount. A shared flag records that a user command is in progress and
 * decides whether an empty queue is reported. The code that reads the Connection Centre's queue
 * holds the task-lists lock while it does so.
 */
#include "mainwindow/mail_commands.h"

#include <algorithm>

#include "filters/msgactions/msg_window_hooks.h"
#include "foundation/hook_tables.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/running_jobs.h"
#include "foundation/text_format.h"
#include "mainwindow/main_form.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "net/smtp/smtp_task.h"
#include "net/tasks/connection_centre.h"

namespace {

bool gUserInitiated = false;

// Sets the user-initiated flag for the time of a command and puts back what
// it was (commands may run inside one another).
class TUserCommandScope {
public:
  // With On false the flag is left as it is, not cleared, so an automatic step inside a user's
  // command still counts as the user's.
  explicit TUserCommandScope(bool On = true) : fSaved(gUserInitiated) {
    if (On) gUserInitiated = true;
  }
  ~TUserCommandScope() { gUserInitiated = fSaved; }

private:
  bool fSaved;
};

// Usable for checking and sending: not locked by another instance, and
// either open or allowed to check while locked.
bool MayBeUsed(TUser *U) { return U && !U->IsLocked() && U->OKCheck(); }

bool SendsOnFetch(TUser *U) { return TAccountSettings(*U).Get_SendOnFetch(); }
bool IgnoredByCheckAll(TUser *U) { return TAccountSettings(*U).Get_IgnoreAllCheck(); }

// Compares the pointer against the list without following it, so an account that has since been
// removed can be asked about.
bool IsUserAccount(TUser *U) {
  const std::vector<TUser *> &users = UsersList();
  return U && std::find(users.begin(), users.end(), U) != users.end();
}

// The result is still null when there is no current account, so callers test it.
TUser *OrCurrent(TUser *U) { return U ? U : MailCommandHooks().CurrentAccount(); }

// The account fetches; with the user-initiated flag set when User is.
void FetchAccount(TUser *U, bool User) {
  TUserCommandScope scope(User);
  U->Fetch(User);
}

// The Connection Centre's queue; callers hold the task-lists lock.
std::vector<TMailConnectionCentreTask *> QueuedTasks() {
  // The hook is empty by default; then the monitor's queue is used, and without a monitor the list
  // is empty.
  if (MailCommandHooks().QueuedTasks) return MailCommandHooks().QueuedTasks();
  if (TConnectMonitor *M = ConnectMonitor()) return M->RequestQueue();
  return {};
}

// Whether a running send task of the account already holds the message.
bool BeingSent(TUser *U, std::int32_t Index) {
  TPellamCriticalSection *lock = TaskListsLock();
  // The lock stays held while the tasks are examined, not just while the list is copied, because
  // the list holds bare pointers.
  if (lock) lock->Enter();
  const std::vector<TMailConnectionCentreTask *> tasks = QueuedTasks();
  bool found = false;
  for (TMailConnectionCentreTask *T : tasks) {
    auto *smtp = dynamic_cast<TSMTPConnectionCentreTask *>(T);
    if (!smtp || smtp->FUser != U || smtp->IsFinished()) continue;
    // A task's xQueue names the messages it holds; while that is empty, BaseIdxs is searched
    // instead.
    const auto &held = smtp->xQueue.empty() ? smtp->BaseIdxs : smtp->xQueue;
    if (std::find(held.begin(), held.end(), Index) != held.end()) {
      found = true;
      // Leaves the loop instead of returning, so that the lock is released below.
      break;
    }
  }
  if (lock) lock->Leave();
  return found;
}

bool OpenInEditor(TMailFolder *F, std::int32_t Index) {
  for (IMsgEditor *E : MsgEditorHooks().OpenEditors())
    if (E && E->EditsMessage(F, Index)) return true;
  return false;
}

void ShowNothingToSend() { MailCommandHooks().ShowInfo(GetLngString(7)); }

}  // namespace

// U must not be null. The editor test is skipped for an account without an Outbox.
bool HeldBackFromSending(TUser *U, std::int32_t Index) {
  return BeingSent(U, Index) || (U->Outbox && OpenInEditor(U->Outbox, Index));
}

bool AccountHasRunningTask(TUser *U) {
  if (!U) return false;
  TPellamCriticalSection *lock = TaskListsLock();
  if (lock) lock->Enter();
  const std::vector<TMailConnectionCentreTask *> tasks = QueuedTasks();
  const bool found = std::any_of(tasks.begin(), tasks.end(), [U](TMailConnectionCentreTask *T) {
    // The online task is excluded because an IMAP account that is merely connected would otherwise
    // look busy.
    return T && T->FUser == U && T != U->OnlineTask.get() && !T->IsFinished();
  });
  if (lock) lock->Leave();
  return found;
}

PL_HOOK_TABLE(TMailCommandHooks, MailCommandHooks)

bool UserInitiated() { return gUserInitiated; }

TSendableOutbox SendableOutboxMessages(TUser *U, std::int32_t Index) {
  TSendableOutbox out;
  if (!U) return out;
  // The Outbox pointer is read after this call, so it reflects the updated folders.
  U->UpdateFolders();
  TMailFolder *F = U->Outbox;
  if (!F) return out;
  // The Outbox is read through a base of its own, freed after the read.
  TFolderSession base(F, TSessionKind::Read);
  if (!base) return out;
  const bool imap = U->ProtocolType() == uptIMAP && F->IsIMAP();
  const std::int32_t count = base->Count();
  // The range is half open. With 5 messages, Index -1 gives 0 to 5 and Index 2 gives 2 to 3; Index
  // 7 gives 7 to 5, so the loop does not run.
  const std::int32_t first = Index < 0 ? 0 : Index, last = Index < 0 ? count : std::min(Index + 1, count);
  for (std::int32_t i = first; i < last; ++i) {
    const TFolderEntry e = base->Entry(i);
    // The flags are tested first, as they need neither the task lock nor a message header.
    if (e.Flags & (mmflag::Deleted | mmflag::Parked)) continue;
    if (BeingSent(U, i)) continue;
    if (imap) {
      if (e.Flags & kBaseFlagExpunged) continue;
      // The header is loaded just for its server UID. A message whose UID is on the account's
      // deletion list is about to vanish from the server and must not be sent.
      TMailMessagePtr M(base->GetMsgHeader(i));
      const std::string id = M ? M->ServerStrUID() : std::string();
      if (!id.empty() && U->HasDelMessage(id)) continue;
    }
    if (OpenInEditor(F, i)) continue;
    // The three lists grow together, so equal positions describe the same message.
    out.Indexes.push_back(i);
    out.BaseUIDs.push_back(e.BaseUID);
    out.ServerUIDs.push_back(e.ServerUID);
  }
  return out;
}

bool ScanOutbox(TUser *U, bool Start, std::int32_t Index, HWND Owner, bool KeepDialUp) {
  TSendableOutbox sendable = SendableOutboxMessages(U, Index);
  if (sendable.Indexes.empty()) return false;
  // Without Start this is a pure question: no task is made and no error box is shown.
  if (!Start) return true;
  const TUserProtocolType kind = U->ProtocolType();
  if (kind == uptExchange || kind == uptEws) {
    // The connector kinds send through their own task.
    TMailConnectionCentreTask *T = U->EnsureProtocolHandler() ? U->ProtocolHandler()->CreateSendTask(sendable.Indexes)
                                                              : nullptr;
    if (T) NetworkTaskServices().AddTaskToConnectionCentre(T);
    // True means that the Outbox had messages to send, even if no task could be created.
    return true;
  }
  if (TAccountSettings(*U).GetSmtp().empty()) {
    const std::u16string smtp = u"SMTP";
    MailCommandHooks().ShowError(FormatW(GetLngString(2366), {smtp}) + u"\n\n" +
                                 FormatW(GetLngString(2365), {smtp, U->Name()}));
    return true;
  }
  // The lists are moved into the task, so sendable must not be read after this. The bare pointer
  // is then handed to the Connection Centre.
  auto *task = new TSMTPConnectionCentreTask(U, std::move(sendable.Indexes), std::move(sendable.BaseUIDs),
                                             std::move(sendable.ServerUIDs), nullptr, Owner);
  if (KeepDialUp) task->RasEntryNameW.clear();
  NetworkTaskServices().AddTaskToConnectionCentre(task);
  return true;
}

bool SendUsersQueue(TUser *U, std::int32_t Index, HWND Owner, bool Report) {
  if (!U || MailCommandHooks().BackupRunning()) return false;
  const bool started = ScanOutbox(U, true, Index, Owner, false);
  // Both conditions are needed: the caller wants a report and a user's command is running. A
  // scheduled send with an empty queue stays silent.
  if (!started && Report && gUserInitiated) ShowNothingToSend();
  return started;
}

void ProcessMailForAll(bool Send, bool Check) {
  TUserCommandScope scope;
  if (Check) CheckAll();
  // The report of an empty queue is asked for only when no check ran, since after a check the
  // command has done something anyway.
  if (Send) SendAll(!Check);
}

void CheckAll() {
  // Works on a copy, so a change to the accounts list during the loops does not disturb the
  // iteration.
  const std::vector<TUser *> users = UsersList();
  for (TUser *U : users)
    if (MayBeUsed(U) && SendsOnFetch(U) && ScanOutbox(U, false, -1, 0, false)) SendUsersQueue(U, -1, 0, true);
  for (TUser *U : users)
    if (MayBeUsed(U) && !IgnoredByCheckAll(U)) FetchAccount(U, true);
}

void SendAll(bool Report) {
  const std::vector<TUser *> users = UsersList();
  // The first pass only finds out whether there is work, and stops scanning Outboxes at the first
  // hit. The second does the work without reports, so ten empty accounts lead to one message at
  // the end, not ten.
  bool toSend = false, toFetch = false;
  for (TUser *U : users) {
    if (!MayBeUsed(U)) continue;
    if (!toSend && ScanOutbox(U, false, -1, 0, false)) toSend = true;
    if (SendsOnFetch(U) && !IgnoredByCheckAll(U)) toFetch = true;
  }
  if (toSend || toFetch) {
    for (TUser *U : users) {
      if (!MayBeUsed(U)) continue;
      SendUsersQueue(U, -1, 0, false);
      if (SendsOnFetch(U) && !IgnoredByCheckAll(U)) FetchAccount(U, true);
    }
  }
  if (!toSend && Report) ShowNothingToSend();
}

void FetchCurrent(std::uint32_t Command, bool UserCommand, bool StartedBySend) {
  TUserCommandScope scope(UserCommand);
  // Shift turns the current-account command into a check of all accounts, but only for a user's
  // command.
  if (UserCommand && MailCommandHooks().ShiftHeld() &&
      (Command == CommandId(u"AccountFetchMailCurrent") || Command == CommandId(u"AccountSendMailCurrent"))) {
    CheckAll();
    return;
  }
  TUser *U = MailCommandHooks().CurrentAccount();
  if (!U || U->IsRoot()) return;
  // The fetch runs as user-initiated even when UserCommand is false; the flag is back to its
  // former state before the send below.
  FetchAccount(U, true);
  // The marker passed on ends the chain: fetch, then send with StartedByFetch true, which does not
  // fetch again.
  if (!StartedBySend && SendsOnFetch(U)) SendCurrent(Command, UserCommand, true);
}

void SendCurrent(std::uint32_t Command, bool UserCommand, bool StartedByFetch) {
  TUserCommandScope scope(UserCommand);
  if (UserCommand && MailCommandHooks().ShiftHeld() && Command == CommandId(u"AccountSendMailCurrent") &&
      !StartedByFetch) {
    SendAll(true);
    return;
  }
  TUser *U = MailCommandHooks().CurrentAccount();
  if (!U || U->IsRoot() || !U->Outbox) return;
  // Unless the account may be checked while locked, it must pass the access check first.
  if (!TAccountSettings(*U).Get_CheckLocked() && !MailCommandHooks().AccessCheck(U)) return;
  const bool started = SendUsersQueue(U, -1, 0, !StartedByFetch);
  // A fetch follows only a send that found messages, and tells FetchCurrent not to send a second
  // time.
  if (started && !StartedByFetch && SendsOnFetch(U)) FetchCurrent(Command, UserCommand, true);
}

void GetMailForAccount(TUser *U) {
  U = OrCurrent(U);
  if (!U) return;
  TUserCommandScope scope;
  FetchAccount(U, true);
  // A send that merely follows the check is not reported when the queue is empty.
  if (SendsOnFetch(U)) SendUsersQueue(U, -1, 0, false);
}

void SendMailForAccount(TUser *U) {
  U = OrCurrent(U);
  if (!IsUserAccount(U)) return;
  // An account that is not open for checking gets one password check; if that fails, nothing is
  // queued.
  if (!U->OKCheck() && !U->CheckSinglePassword(0, false)) return;
  TUserCommandScope scope;
  SendUsersQueue(U, -1, 0, true);
}

void ProcessMailForAccounts(const std::vector<TUser *> &Accounts, bool Send, bool Check) {
  for (TUser *U : Accounts) {
    // The list test comes first because MayBeUsed follows the pointer, which may be stale by the
    // time a schedule runs.
    if (!IsUserAccount(U) || !MayBeUsed(U)) continue;
    if (Check) GetMailForAccount(U);
    // A check of an account that sends on fetch has started its sending already.
    if (Send && !(Check && SendsOnFetch(U))) SendUsersQueue(U, -1, 0, false);
  }
}

void AccountDispatch(std::uint32_t Command, TUser *U) {
  U = OrCurrent(U);
  if (!U || U->IsRoot()) return;
  if (Command == CommandId(u"AccountDispatchSrvNewOnly")) {
    TUserCommandScope scope;
    U->DispatchMail(false);
  } else if (Command == CommandId(u"AccountDispatchSrvAll")) {
    // For IMAP this command takes the account offline; for other protocols it dispatches all mail,
    // where the new-only command passes false.
    if (U->ProtocolType() == uptIMAP) {
      ImapDisconnect(U);
    } else {
      TUserCommandScope scope;
      U->DispatchMail(true);
    }
  }
}

void ImapConnect(TUser *U) {
  U = OrCurrent(U);
  if (!U || U->ProtocolType() != uptIMAP || !MailCommandHooks().AccessCheck(U)) return;
  TMailConnectionCentreTask *T = U->GetOnlineTask();
  // An account already logged in is left alone, which also avoids another rescan of its folders.
  if (!T || T->State() == mtsLogged) return;
  T->GetOnline();
  U->RescanAllFolders();
}

void ImapDisconnect(TUser *U) {
  U = OrCurrent(U);
  if (!U || U->ProtocolType() != uptIMAP || !MailCommandHooks().AccessCheck(U)) return;
  TConnectMonitor *M = ConnectMonitor();
  // Without a monitor or an online task there is nothing to disconnect.
  if (TMailConnectionCentreTask *T = U->OnlineTask.get(); M && T) M->DisconnectTask(mtdGracefulWhenAllFinished, T);
}

bool HandleMailHotKey(int Id) {
  if (Id < 1000 || Id > 1009) return false;
  TMailCommandHooks &h = MailCommandHooks();
  // True means the key belongs to this handler, not that something happened: keys pressed during
  // an import or a modal form are swallowed, and so is 1004, which has no case.
  if (HasRunningImports() || h.ModalFormActive()) return true;
  static bool sendingAll = false;
  switch (Id) {
    case 1000:
      // Guards against the key arriving again while SendAll is still running, for instance while
      // its information box is open. The catch block resets the mark, or one exception would
      // disable the key for the rest of the run.
      if (sendingAll) break;
      sendingAll = true;
      try {
        SendAll(true);
      } catch (...) {
        sendingAll = false;
        throw;
      }
      sendingAll = false;
      break;
    case 1001: CheckAll(); break;
    case 1002:
      // UserCommand is false here, so a Shift that is part of the key combination does not turn
      // this into a send for all accounts.
      if (TUser *U = h.CurrentAccount(); U && h.AccessCheck(U)) SendCurrent(CommandId(u"AccountSendMailCurrent"), false);
      break;
    case 1003:
      if (TUser *U = h.CurrentAccount(); U && h.AccessCheck(U))
        FetchCurrent(CommandId(u"AccountFetchMailCurrent"), false);
      break;
    case 1005: h.ToggleAddressBook(); break;
    case 1006: h.OpenTickerMessages(); break;
    case 1007:
      // Works without a current account too; only a failed access check blocks the new message.
      if (TUser *U = h.CurrentAccount(); !U || h.AccessCheck(U)) h.NewMessage();
      break;
    case 1008:
      if (h.MainWindowShown())
        h.MinimiseToTray();
      else
        h.ActivateMain();
      break;
    case 1009: h.ToggleNotes(); break;
    default: break;
  }
  return true;
}
