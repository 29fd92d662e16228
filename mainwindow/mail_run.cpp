#include "mainwindow/mail_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "addrbook/addr_window_data.h"
#include "addrbook/book_sync_triggers.h"
#include "config/file_write_failures.h"
#include "config/store_files.h"
#include "foundation/app_hooker.h"
#include "foundation/cmdline_tasks.h"
#include "foundation/command_pipe.h"
#include "foundation/date_time.h"
#include "foundation/files_paths.h"
#include "foundation/main_requests.h"
#include "foundation/neighbour_services.h"
#include "foundation/params.h"
#include "foundation/report_except.h"
#include "foundation/running_jobs.h"
#include "foundation/text_utils.h"
#include "imap/imap_account_task.h"
#include "mainwindow/mail_commands.h"
#include "mainwindow/mail_requests.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "model/accounts_list.h"
#include "net/pop3/pop3_mail_task.h"
#include "net/smtp/smtp_task.h"
#include "net/tasks/base_cc_mail_task.h"
#include "net/tasks/connection_centre.h"
#include "net/tls/tls_thread.h"
#include "platform/utf.h"

namespace {

constexpr WPARAM kIdleTimer = 1;
// How often a run that waits for its tasks looks at them. An IMAP account's
// online task stays queued after its work, so nothing else says when a
// check of it is done; a look costs a walk over the few queued tasks.
constexpr std::uint32_t kIdleIntervalMs = 20;

bool Ended(TMailConnectionCentreTask *T) { return T->IsFinished() || T->State() == mtsError; }

// An IMAP account's online task stays queued while the account is online:
// it is busy while it logs on or has commands to work through.
bool ImapTaskBusy(TImapConnectionCentreMailTask *T) {
  if (T->State() == mtsConnect || T->State() == mtsLogon) return true;
  if (T->PendingRequestCount() > 0) return true;
  TImapQueueThread *Q = T->QueueThread();
  return Q && !Q->Ended() && (Q->HadMeaningfulCommands() || !Q->QueuedTasks().empty());
}

// The online task's queue still holds or runs commands it counts (the
// folders' downloads a check queued among them), even between two of them.
bool ImapTasksCounted(TImapConnectionCentreMailTask *T) {
  TImapQueueThread *Q = T->QueueThread();
  return Q && !Q->Ended() && Q->RunningTasksCount() > 0;
}

bool WithoutDisplay() {
  const char *platform = std::getenv("QT_QPA_PLATFORM");
  return platform && std::strcmp(platform, "offscreen") == 0;
}

void WriteLine(const std::u16string &Line) {
  const std::string text = Utf16ToUtf8(Line) + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// The accounts of a request that are still in the account list (the list
// may have changed since the command line looked).
std::vector<TUser *> LiveAccounts(const TCmdLineAccountList &List) {
  std::vector<TUser *> accounts;
  const std::vector<TUser *> &users = UsersList();
  for (const TCmdLineAccount &a : List.Accounts) {
    auto *U = static_cast<TUser *>(a.Account);
    if (std::find(users.begin(), users.end(), U) != users.end()) accounts.push_back(U);
  }
  return accounts;
}

class TMailRun {
public:
  static TMailRun &Get() {
    static TMailRun run;
    return run;
  }

  bool Handle(TWindowMessage &M) {
    if (M.Msg != WM_MAIN_REQUEST) return false;
    switch (M.WParam) {
      case kRequestCheck:
      case kRequestSend: {
        const bool sending = M.WParam == kRequestSend;
        std::vector<TUser *> accounts;
        TWaitingReply waiting;
        waiting.Sending = sending;
        if (auto *list = dynamic_cast<TCmdLineAccountList *>(M.Object.get())) {
          accounts = LiveAccounts(*list);
          waiting.Reply = std::move(list->Reply);
          for (const std::u16string &name : list->Unknown) {
            const TMailTaskOutcome O{name, sending, true, 0, u"no account has this name"};
            Record(O);
            waiting.Outcomes.push_back(O);
          }
        }
        try {
          if (!sending) {
            CheckMailOfAccounts(accounts);
          } else {
            for (const TSendRefusal &r : SendMailOfAccounts(accounts)) {
              const TMailTaskOutcome O{r.Account ? r.Account->Name() : std::u16string(), true, true, 0, r.Reason};
              Record(O);
              waiting.Outcomes.push_back(O);
            }
          }
        } catch (const std::exception &e) {
          WriteExLog(u"MailRequests", sending ? u"Send" : u"Check", &e);
          waiting.Outcomes.push_back({u"", sending, true, 0, ExceptionMessage(e)});
        }
        if (waiting.Reply) Watch(std::move(waiting), accounts);
        RemoveRunningImport(kSendCheckJob);
        break;
      }
      case kRequestExitWhenIdle: fExitWhenIdle = M.LParam != 0; break;
      case kRequestSmartExit: fSmartExit = true; break;
      default: return false;
    }
    Arm();
    return true;
  }

  void ClearExitWhenDone() { fExitWhenIdle = fSmartExit = false; }
  bool ExitWhenDone() const { return fExitWhenIdle || fSmartExit; }

  void TaskLeaving(TMailConnectionCentreTask *T) {
    for (TWaitingReply &W : fReplies)
      for (TWatchedTask &w : W.Tasks)
        if (w.Task == T && !w.Done) Conclude(W, w);
    if (!fRecorded.count(T)) Record(OutcomeOfTask(T));
    fRecorded.erase(T);
    // The last task to leave may end the run: looked at now, not at the
    // next tick of the idle timer.
    if (fArmed) PostMessage(fTarget, WM_TIMER, kIdleTimer, 0);
  }

  std::size_t WaitingReplies() const { return fReplies.size(); }
  bool StartedToCheckOrSend() { return MailRun(); }

private:
  // A task of a handed-over request with what its counters held before.
  struct TWatchedTask {
    TMailConnectionCentreTask *Task = nullptr;
    std::int32_t BaseCount = 0;
    std::u16string BaseAnswer;
    bool Done = false;
  };
  struct TWaitingReply {
    std::shared_ptr<TCmdLineReply> Reply;
    bool Sending = false;
    std::vector<TWatchedTask> Tasks;
    std::vector<TMailTaskOutcome> Outcomes;
  };

  // The tasks of the request's accounts that run now: those the request
  // started, or one of the account's that was already at it. An IMAP
  // account's online task stays queued and counts on; only what it does
  // from now on is this request's.
  void Watch(TWaitingReply W, const std::vector<TUser *> &Accounts) {
    std::set<TUser *> covered;
    if (TConnectMonitor *M = ConnectMonitor()) {
      for (TMailConnectionCentreTask *T : M->RequestQueue()) {
        if (!T || Ended(T) || T->IsForMailSend() != W.Sending) continue;
        if (std::find(Accounts.begin(), Accounts.end(), T->FUser) == Accounts.end()) continue;
        const TMailTaskOutcome before = OutcomeOfTask(T);
        W.Tasks.push_back({T, before.Count, T->FirstErrorW, false});
        covered.insert(T->FUser);
      }
    }
    for (TUser *U : Accounts) {
      if (covered.count(U)) continue;
      // Sending: nothing waited in the Outbox. Checking: the account stayed
      // locked or has no server, so no check ran.
      if (W.Sending)
        W.Outcomes.push_back({U->Name(), true, false, 0, u""});
      else
        W.Outcomes.push_back({U->Name(), false, true, 0, u"the account was not checked"});
    }
    // The idle check's next round answers, once an IMAP account's online
    // task has taken the request up.
    fReplies.push_back(std::move(W));
    Arm();
  }

  void Conclude(TWaitingReply &W, TWatchedTask &w) {
    TMailTaskOutcome O = OutcomeOfTask(w.Task);
    O.Count -= w.BaseCount;
    // An answer the task held before this request belongs to an earlier one.
    if (w.Task->State() != mtsError && O.Answer == w.BaseAnswer) {
      O.Answer.clear();
      O.Failed = false;
    }
    W.Outcomes.push_back(O);
    w.Done = true;
  }

  // Concludes the watched tasks that have done their work while they stay
  // queued, forgets those that went without a word, and answers each
  // request whose tasks have all ended.
  void AnswerReplies() {
    TConnectMonitor *M = ConnectMonitor();
    for (TWaitingReply &W : fReplies) {
      for (TWatchedTask &w : W.Tasks) {
        if (w.Done) continue;
        const std::vector<TMailConnectionCentreTask *> *queue = M ? &M->RequestQueue() : nullptr;
        if (!queue || std::find(queue->begin(), queue->end(), w.Task) == queue->end()) {
          // Freed without leaving the queue: nothing of it can be read.
          W.Outcomes.push_back({u"", W.Sending, true, 0, u"the task ended without a result"});
          w.Done = true;
        } else if (Ended(w.Task) ? w.Task->Parked : false) {
          Conclude(W, w);
        } else if (auto *imap = dynamic_cast<TImapConnectionCentreMailTask *>(w.Task);
                   imap && !Ended(imap) && !ImapTaskBusy(imap) && !ImapTasksCounted(imap)) {
          Conclude(W, w);
        }
      }
    }
    for (auto it = fReplies.begin(); it != fReplies.end();) {
      if (std::any_of(it->Tasks.begin(), it->Tasks.end(), [](const TWatchedTask &w) { return !w.Done; })) {
        ++it;
        continue;
      }
      std::u16string lines;
      bool failed = false;
      for (const TMailTaskOutcome &O : it->Outcomes) {
        const std::u16string line = MailTaskOutcomeLine(O);
        it->Reply->Line(line, O.Failed);
        lines += (lines.empty() ? u"" : u"\n") + line;
        if (O.InClear) it->Reply->Line(MailTaskClearTextLine(O), false);
        failed = failed || O.Failed;
      }
      if (!lines.empty()) MailCommandHooks().ShowHandedOverResult(lines, failed);
      // The last owner's release sends the exit code.
      it = fReplies.erase(it);
    }
  }

  void Record(const TMailTaskOutcome &O) {
    fOutcomes.push_back(O);
    if (!O.Sending && O.Count > 0) fNewStored = true;
    if (O.Failed || WithoutDisplay()) WriteLine(MailTaskOutcomeLine(O));
    // A script running checks learns that its password went in clear.
    if (O.InClear && MailRun()) WriteLine(MailTaskClearTextLine(O));
  }

  void RecordOnce(TMailConnectionCentreTask *T) {
    if (fRecorded.insert(T).second) Record(OutcomeOfTask(T));
  }

  void Arm() {
    if (!fTarget) fTarget = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg == WM_TIMER && M.WParam == kIdleTimer) {
        try {
          Tick();
        } catch (const std::exception &e) {
          WriteExLog(u"MailRequests", u"IdleCheck", &e);
        }
      }
      return 0;
    });
    if (!fArmed) SetTimer(fTarget, kIdleTimer, kIdleIntervalMs);
    fArmed = true;
  }

  void Disarm() {
    if (fArmed) KillTimer(fTarget, kIdleTimer);
    fArmed = false;
  }

  // An ended task keeps the program busy until it leaves the queue (by then
  // its last log events have arrived), unless it is kept there.
  bool Busy() {
    bool busy = HasRunningImports() || !WaitCmdLineQueueIdle(0);
    if (TConnectMonitor *M = ConnectMonitor()) {
      for (TMailConnectionCentreTask *T : M->RequestQueue()) {
        if (Ended(T)) {
          if (T->Parked)
            RecordOnce(T);
          else
            busy = true;
        } else if (auto *imap = dynamic_cast<TImapConnectionCentreMailTask *>(T)) {
          busy = busy || ImapTaskBusy(imap);
        } else {
          busy = true;
        }
      }
    }
    return busy;
  }

  void Tick() {
    AnswerReplies();
    TIdleState S;
    S.ExitWhenIdle = fExitWhenIdle;
    S.SmartExit = fSmartExit;
    S.MailRun = MailRun();
    S.Busy = Busy();
    S.NewMessagesStored = fNewStored;
    switch (DecideIdleAction(S)) {
      case TIdleAction::Wait:
        if (!S.ExitWhenIdle && !S.SmartExit && !S.Busy && fReplies.empty()) Disarm();
        return;
      case TIdleAction::ClearSmartExit:
        fSmartExit = false;
        if (fReplies.empty()) Disarm();
        return;
      case TIdleAction::Close: break;
    }
    Disarm();
    fExitWhenIdle = fSmartExit = false;
    // An IMAP account's online task that is still queued did its work too.
    if (TConnectMonitor *M = ConnectMonitor())
      for (TMailConnectionCentreTask *T : M->RequestQueue()) RecordOnce(T);
    if (S.MailRun) SetCmdLineRunExitCode(MailRunExitCode(fOutcomes));
    AppHookerServices().CloseMainForm();
  }

  // The program was started to check or send and end.
  bool MailRun() {
    if (fMailRun < 0) {
      std::vector<std::u16string> params;
      for (int i = 1; i <= ParamCount(); ++i) params.push_back(ParamStr(i));
      fMailRun = IsMailRunStart(CommandsFromParams(params)) ? 1 : 0;
    }
    return fMailRun == 1;
  }

  HWND fTarget = 0;
  bool fArmed = false;
  bool fExitWhenIdle = false, fSmartExit = false, fNewStored = false;
  int fMailRun = -1;  // not looked at yet
  std::vector<TMailTaskOutcome> fOutcomes;
  std::set<TMailConnectionCentreTask *> fRecorded;
  std::vector<TWaitingReply> fReplies;
};

// The main window's handler and the centre's report, filled when the
// program links this folder.
[[maybe_unused]] const bool gHooksFilled = [] {
  MainWindowHooks().HandleRequest = [](TWindowMessage &M, LRESULT &R) { return HandleMailRequest(M, R); };
  ConnectionCentreHooks().TaskLeaving = [](TMailConnectionCentreTask *T) { TMailRun::Get().TaskLeaving(T); };
  // A task added while one of the user's check or send commands runs is the
  // user's: the centre comes forward for it.
  ConnectionCentreHooks().RequestFromUser = [] { return UserInitiated(); };
  // The mail run closes the window itself once it finds the work done (with
  // the exit code of a command-line run, and a smart exit only after new
  // mail); a close posted by the centre when its queue empties would come
  // before that, so the window never waits on the centre to close it.
  ConnectionCentreHooks().MainWindowWaitsToExit = [] { return false; };
  // A run started only to check or send ends at a task's error: the error
  // goes to standard error and the exit code, not to a window read later.
  ConnectionCentreHooks().ErrorsStayOnView = [] { return !TMailRun::Get().StartedToCheckOrSend(); };
  // Books that follow an account's mail synchronise after its checks, on
  // the main thread, where the address book window starts their runs.
  ConnectionCentreHooks().SyncAddressBooksForMailCheck = [](TUser *U) {
    auto check = [U] {
      {
        // The account may have gone while the check was on its way.
        std::lock_guard<TPellamCriticalSection> lock(UsersListLock());
        const std::vector<TUser *> users = UsersList();
        if (std::find(users.begin(), users.end(), U) == users.end()) return;
      }
      if (TAddrWindowData *data = AddrWindow()) CheckBookSync(*data, bstMailCheck, U, NowLocal());
    };
    if (IsMainThread())
      check();
    else
      MailTaskPromptHooks().OnMainThread(check, false);
  };
  return true;
}();

}  // namespace

TMailTaskOutcome OutcomeOfTask(TMailConnectionCentreTask *T) {
  TMailTaskOutcome O;
  if (!T) return O;
  if (T->FUser) O.Account = T->FUser->Name();
  O.Sending = T->IsForMailSend();
  O.Answer = T->FirstErrorW;
  if (auto *pop = dynamic_cast<TPOPMailTask *>(T)) O.Count = pop->MsgStoredSuccessfully.load();
  if (auto *imap = dynamic_cast<TImapConnectionCentreMailTask *>(T)) O.Count = imap->NewMessages.load();
  if (const std::int32_t items = T->FeedItemsStored(); items >= 0) {
    O.Count = items;
    O.FeedItems = true;
  }
  if (auto *smtp = dynamic_cast<TSMTPConnectionCentreTask *>(T)) {
    O.Count = smtp->SentMessages;
    if (O.Answer.empty()) O.Answer = smtp->ErrorStrW;
  }
  if (T->FUser && !O.Sending) {
    // A change of the account's settings that the disk refused during the
    // check is kept for a later write: the check is done, its settings are not.
    const std::u16string settings = AccountFiles(*T->FUser).FileInHome(GetAccountCfnFileName());
    const std::vector<std::u16string> kept = FilesNotWritten();
    O.SettingsNotSaved = std::find(kept.begin(), kept.end(), settings) != kept.end();
  }
  O.InClear = T->fLogW.AnyLineHolds(TTLSThread::kClearTextLine);
  // A session that failed may still end as finished; its log tells.
  O.Failed = T->State() == mtsError || !O.Answer.empty();
  return O;
}

std::u16string MailTaskOutcomeLine(const TMailTaskOutcome &O) {
  const std::u16string account = O.Account.empty() ? std::u16string(u"(no account)") : O.Account;
  if (O.Failed) {
    const std::u16string answer = TrimW(O.Answer).empty() ? std::u16string(u"no answer") : TrimW(O.Answer);
    return account + (O.Sending ? u": sending failed: " : u": check failed: ") + answer;
  }
  const std::u16string count = Utf8ToUtf16(std::to_string(O.Count));
  if (O.Sending) return account + u": sending done, " + count + (O.Count == 1 ? u" message sent" : u" messages sent");
  const std::u16string done =
      account + u": check done, " + count +
      (O.FeedItems ? (O.Count == 1 ? u" feed item stored" : u" feed items stored")
                   : (O.Count == 1 ? u" new message" : u" new messages"));
  return O.SettingsNotSaved ? done + u", but the account's settings could not be saved" : done;
}

std::u16string MailTaskClearTextLine(const TMailTaskOutcome &O) {
  if (!O.InClear) return std::u16string();
  const std::u16string account = O.Account.empty() ? std::u16string(u"(no account)") : O.Account;
  return account + u": the server does not offer STARTTLS: the connection went unencrypted";
}

int MailRunExitCode(const std::vector<TMailTaskOutcome> &Outcomes) {
  return std::any_of(Outcomes.begin(), Outcomes.end(), [](const TMailTaskOutcome &O) { return O.Failed; }) ? 1 : 0;
}

bool IsMailRunStart(const std::vector<std::u16string> &Commands) {
  static const std::u16string kMail[] = {u"/CHECKALL", u"/SENDALL", u"/SEND", u"/CHECK"};
  static const std::u16string kEnding[] = {u"/EXIT", u"/SMARTEXIT"};
  bool mail = false;
  for (const std::u16string &c : Commands) {
    const int index = FindCmdLineSwitch(c);
    if (index < 0) {
      // A start option; anything else (a file, an address) asks for the window.
      if (!c.empty() && (c[0] == u'/' || c[0] == u'-') && !IsExistingFile(c)) continue;
      return false;
    }
    const std::u16string &sw = CmdLineSwitchTexts()[static_cast<std::size_t>(index)];
    const bool isMail = std::find(std::begin(kMail), std::end(kMail), sw) != std::end(kMail);
    const bool isEnding = std::find(std::begin(kEnding), std::end(kEnding), sw) != std::end(kEnding);
    if (!isMail && !isEnding) return false;
    mail = mail || isMail;
  }
  return mail;
}

TIdleAction DecideIdleAction(const TIdleState &S) {
  if (S.Busy) return TIdleAction::Wait;
  if (S.ExitWhenIdle || S.MailRun) return TIdleAction::Close;
  if (S.SmartExit) return S.MailRun || !S.NewMessagesStored ? TIdleAction::Close : TIdleAction::ClearSmartExit;
  return TIdleAction::Wait;
}

void ClearExitWhenDone() { TMailRun::Get().ClearExitWhenDone(); }
std::size_t WaitingMailReplies() { return TMailRun::Get().WaitingReplies(); }
bool ExitWhenDone() { return TMailRun::Get().ExitWhenDone(); }

bool HandleMailRequest(TWindowMessage &Message, LRESULT &Result) {
  Result = 0;
  return TMailRun::Get().Handle(Message);
}
