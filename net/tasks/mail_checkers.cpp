/*
 * Turns a request to check mail into work for the network, one checker class per account type, and
 * fills the table that assigns the classes to the types. The POP3 checker and the connectors make
 * a new task for each check and hand it to the Connection Centre, while the IMAP checker adds its
 * requests to the account's online task. Creating an IMAP folder waits for its result, which comes
 * back through a reference-counted updater. Start-up fills the table and then makes the receiver
 * for tasks from other threads; shutdown frees the centre and undoes both in reverse order.
 */
#include "net/tasks/mail_checkers.h"

#include "foundation/hook_tables.h"

#include <dirent.h>
#include <unistd.h>

#include <mutex>

#include "foundation/messages.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/imap_folders.h"
#include "model/protocol_handlers.h"
#include "net/tasks/connection_centre.h"
#include "net/tasks/mail_checker_hooks.h"
#include "net/tasks/pop3_task_hooks.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

PL_HOOK_TABLE(TMailCheckerHooks, MailCheckerHooks)

namespace {

// Index under which the IMAP task reports the folder it created.
constexpr std::int32_t kCreatedFolderIndex = 11210;
// Five minutes, the longest time a thread other than the main one sleeps on the event.
constexpr std::uint32_t kFolderCreateWaitMs = 300000;
constexpr std::uint32_t kFolderCreateGraceMs = 2000;

// Guards the folder and state of every folder-creation updater.
TPellamCriticalSection &UpdaterLock() {
  // Made at the first use and never freed, so a task thread that reports late, even during
  // shutdown, still finds it. One lock serves all updaters because it is held only for a few
  // assignments.
  static auto *CS = new TPellamCriticalSection(u"ImapTaskCreateUpdater");
  return *CS;
}

// The centre owns the task from the call on, hence the release. An empty pointer is passed over.
void HandOver(std::unique_ptr<TMailConnectionCentreTask> T) {
  if (T) NetworkTaskServices().AddTaskToConnectionCentre(T.release());
}

// Whether a check may run now: the account is open, or the check is manual
// and the user unlocks it.
bool MayCheck(TUser *U, bool IsManual) { return U->OKCheck() || (IsManual && U->CheckSinglePassword(0, true)); }

}  // namespace

// ---- POP3

void TUserPOPMailChecker::AdjustDispatchAction(std::int32_t &DispatchAction) {
  TAccountSettings S(*fUser);
  // A stored answer spares the dialog: 1 gives up, 2 asks for the password and gives up without
  // it, 3 goes on with the action -1, and 4 goes on with the action unchanged. Any other value
  // leads to the dialog. Giving up means throwing EPOPDispatchError with an empty text, which
  // Fetch catches.
  switch (S.Get_DispatchLocked()) {
    case 1: throw EPOPDispatchError(u"");
    case 2:
      if (!fUser->CheckSinglePassword(0, true)) throw EPOPDispatchError(u"");
      return;
    case 3: DispatchAction = -1; return;
    case 4: return;
    default: break;
  }
  const std::u16string caption = FormatW(GetLngString(4700), {fUser->Name()});
  const std::u16string text = GetLngString(4701);
  for (;;) {
    // Set again on each round, so a box cleared together with a wrong password does not count for
    // the next answer.
    bool alwaysPrompt = true;
    const std::int32_t choice = MailCheckerHooks().ChooseLockedDispatch(fUser, caption, text, alwaysPrompt);
    if (choice < 0) throw EPOPDispatchError(u"");
    if (choice == 1)
      DispatchAction = -1;
    else if (!fUser->CheckSinglePassword(0, false))
      continue;  // a wrong password: the choice again
    if (!alwaysPrompt) S.Set_DispatchLocked(1);
    return;
  }
}

void TUserPOPMailChecker::Fetch(bool IsManual) {
  try {
    std::int32_t dispatch = 0;
    // With automatic dispatch a locked account goes through AdjustDispatchAction, which may turn
    // the action 0 into -1. Without it a check needs an open account or, when manual, the
    // password; an automatic check of a locked account ends without a question.
    if (TAccountSettings(*fUser).Get_AutoDispatch()) {
      if (!fUser->OKPassword()) AdjustDispatchAction(dispatch);
    } else if (!fUser->OKCheck() && !(IsManual && fUser->CheckSinglePassword(0, true))) {
      return;
    }
    // Stands before the task is made, so when it throws there is no task to free.
    CheckReceiveHostName();
    HandOver(Pop3TaskHooks().CreatePopMailTask(fUser, dispatch, false, false, IsManual));
  } catch (const EPOPDispatchError &) {
    // The locked account was not unlocked: nothing to fetch.
  } catch (const ENoServerSpecified &) {
    // The account has no server: CheckReceiveHostName told the user.
  }
}

void TUserPOPMailChecker::DispatchMail(bool AllMessages) {
  try {
    // No choice dialog here: a locked account needs its password, and otherwise nothing is
    // fetched.
    if (!fUser->OKPassword() && !fUser->CheckSinglePassword(0, true)) throw EPOPDispatchError(u"");
    CheckReceiveHostName();
    HandOver(Pop3TaskHooks().CreatePopMailTask(fUser, 1, !AllMessages, false, true));
  } catch (const EPOPDispatchError &) {
    // The locked account was not unlocked: nothing to fetch.
  } catch (const ENoServerSpecified &) {
    // The account has no server: CheckReceiveHostName told the user.
  }
}

void TUserPOPMailChecker::OpenURL(const std::u16string &AUrl) {
  try {
    if (!fUser->OKPassword() && !fUser->CheckSinglePassword(0, true)) throw EPOPDispatchError(u"");
    CheckReceiveHostName();
    HandOver(Pop3TaskHooks().CreatePopMailUrlTask(fUser, 1, AUrl));
  } catch (const EPOPDispatchError &) {
    // The locked account was not unlocked: nothing to fetch.
  } catch (const ENoServerSpecified &) {
    // The account has no server: CheckReceiveHostName told the user.
  }
}

// ---- IMAP

TMailConnectionCentreTask *TUserIMAPMailChecker::GetOnlineTaskEx(bool IsManual) {
  // The online task is looked up first, so the user is not asked for a password when there is no
  // task to use it.
  TMailConnectionCentreTask *T = fUser->GetOnlineTask();
  if (T && MayCheck(fUser, IsManual)) return T;
  return nullptr;
}

void TUserIMAPMailChecker::Fetch(bool IsManual) {
  // Outside the try block, so what it throws passes on to the caller.
  CheckReceiveHostName();
  try {
    if (TMailConnectionCentreTask *T = GetOnlineTaskEx(IsManual)) {
      T->GetOnline();
      // May give no task; the account then only goes online.
      TProtocolCmdTask *R = CreateDownloadAllFoldersTask(IsManual);
      if (R) T->AddRequest(R);
    }
  } catch (const ESilentException &) {
    // Raised after the user was told: this check ends here.
  }
}

void TUserIMAPMailChecker::DispatchMail(bool /*AllMessages*/) {
  CheckReceiveHostName();
  if (TMailConnectionCentreTask *T = GetOnlineTaskEx(true)) T->GetOnline();
}

void TUserIMAPMailChecker::AdjustFolders() { FixupImapFolders(*fUser); }

// Accepts eight hexadecimal digits, a dot and one of the six extensions in upper or lower case:
// 0000001A.plb passes, 0000001G.PLB does not, nor does 000001A.PLB with its 11 characters.
// CleanHomeDir deletes whatever passes, so a looser test here means more files deleted.
bool IsNumberedBaseFileName(const std::u16string &Name) {
  static const char16_t *const kExtensions[] = {u"PLB", u"PLI", u"PLN", u"EPB", u"EPI", u"EPN"};
  if (Name.size() != 12 || Name[8] != u'.') return false;
  for (std::size_t i = 0; i < 8; ++i) {
    const char16_t c = Name[i];
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'))) return false;
  }
  std::u16string ext = Name.substr(9);
  for (char16_t &c : ext)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  for (const char16_t *E : kExtensions)
    if (ext == E) return true;
  return false;
}

void TUserIMAPMailChecker::CleanHomeDir(const std::u16string &ADir) {
  std::string base = Utf16ToUtf8(ADir);
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  // Only these two directories are searched, nothing deeper, and one that cannot be opened is
  // skipped.
  for (const std::string &dir : {base, base + "/IMAP"}) {
    DIR *d = ::opendir(dir.c_str());
    if (!d) continue;
    // Names are collected first and deleted after the directory is closed, because POSIX leaves
    // open what readdir returns for entries removed during the walk.
    std::vector<std::string> doomed;
    while (dirent *e = ::readdir(d))
      if (IsNumberedBaseFileName(Utf8ToUtf16(e->d_name))) doomed.push_back(dir + "/" + e->d_name);
    ::closedir(d);
    for (const std::string &f : doomed) ::unlink(f.c_str());
  }
}

TMailFolder *TUserIMAPMailChecker::CreateFolderBranch(std::uint32_t /*AType*/, const std::u16string &APath,
                                                      std::int32_t Form, TMailFolder * /*CurFolder*/,
                                                      std::int32_t /*FocusOn*/) {
  if (TMailFolder *F = fUser->FindFolder(APath)) return F;
  if (!fUser->WillExecuteImapAction(iaExplicitConnect)) return nullptr;
  TMailConnectionCentreTask *Online = fUser->GetOnlineTask();
  if (!Online) return nullptr;
  TProtocolCmdTask *R = CreateFolderBranchTask(APath);
  if (!R) return nullptr;
  auto *Up = new TImapTaskCreateUpdater(fUser);
  // This method's own reference. It keeps the updater alive until the folder has been read, even
  // if the task is done with it earlier or the wait runs out.
  Up->IncUse();
  // Must be set before the task can run, since TaskStarted and TaskFinished ignore a task that
  // does not match it.
  Up->Task = R;
  // The banner returns when the task is done. Any other thread adds the request itself and sleeps
  // until UpdatePtr sets the event.
  if (IsMainThread()) {
    MailCheckerHooks().RunImapBanner(fUser, Form, R, Up);
  } else {
    R->SetUpdater(Up);
    Online->AddRequest(R);
    Up->Event.WaitFor(kFolderCreateWaitMs);
    // One last pause for a report that comes just after the wait ran out, which makes the longest
    // wait 302 seconds.
    if (Up->State() != stsFinished) SleepMs(kFolderCreateGraceMs);
  }
  TMailFolder *F = Up->Folder();
  if (F) F->RequestSingleFolderRescan();
  Up->DecUse();
  return F;
}

TImapTaskCreateUpdater::TImapTaskCreateUpdater(TUser *AUser) : U(AUser) {}

void TImapTaskCreateUpdater::UpdatePtr(TObject * /*ATask*/, std::int32_t AIndex, void *AValue) {
  if (AIndex != kCreatedFolderIndex) return;
  {
    // Folder and state change under one lock, so whoever sees stsFinished also gets the folder.
    std::lock_guard<TPellamCriticalSection> g(UpdaterLock());
    F = static_cast<TMailFolder *>(AValue);
    TaskState = stsFinished;
  }
  // Set after the values are stored and the lock is released, so the woken thread finds both
  // ready.
  Event.SetEvent();
}

void TImapTaskCreateUpdater::TaskStarted(TObject *ATask) {
  std::lock_guard<TPellamCriticalSection> g(UpdaterLock());
  if (ATask == Task) TaskState = stsStarted;
}

void TImapTaskCreateUpdater::TaskFinished(TObject *ATask) {
  std::lock_guard<TPellamCriticalSection> g(UpdaterLock());
  // The folder's report may come before the task's end and must not be overwritten, because
  // CreateFolderBranch takes only stsFinished for success.
  if (ATask == Task && TaskState != stsFinished) TaskState = stsFinishing;
}

TMailFolder *TImapTaskCreateUpdater::Folder() {
  std::lock_guard<TPellamCriticalSection> g(UpdaterLock());
  return F;
}

TSmallTaskState TImapTaskCreateUpdater::State() {
  std::lock_guard<TPellamCriticalSection> g(UpdaterLock());
  return TaskState;
}

// ---- Connectors

void TUserXChangeMailChecker::Fetch(bool IsManual) {
  if (MayCheck(fUser, IsManual)) HandOver(CreateCheckTask());
}

void TUserRssMailChecker::Fetch(bool IsManual) {
  if (MayCheck(fUser, IsManual)) HandOver(CreateCheckTask());
}

void TUserEwsMailChecker::Fetch(bool IsManual) {
  if (MayCheck(fUser, IsManual)) HandOver(CreateCheckTask());
}

// ---- The checker table

void RegisterMailCheckers() {
  auto &L = ProtocolHandlerClasses();
  // Emptied first, so that a second call does not double the entries.
  L.clear();
  L.push_back(ProtocolHandlerEntry<TUserPOPMailChecker>(uptPop));
  L.push_back(ProtocolHandlerEntry<TUserIMAPMailChecker>(uptIMAP));
  L.push_back(ProtocolHandlerEntry<TUserXChangeMailChecker>(uptExchange));
  L.push_back(ProtocolHandlerEntry<TUserRssMailChecker>(uptRSS));
  L.push_back(ProtocolHandlerEntry<TUserEwsMailChecker>(uptEws));
}

void UnregisterMailCheckers() { ProtocolHandlerClasses().clear(); }

namespace {
// The checkers hand tasks over from worker threads too: the receiver of
// posted tasks exists from the start.
void InitializeMailCheckers() {
  RegisterMailCheckers();
  InstallConnectionCentreReceiver();
}
void FinalizeMailCheckers() {
  // The centre goes first and frees its tasks while the receiver and the handler table still
  // exist.
  FreeConnectMonitor();
  RemoveConnectionCentreReceiver();
  UnregisterMailCheckers();
}
// Constructing these two objects registers the functions with the start-up manager; nothing here
// calls them by name.
TStartupRegistration gInit(InitializeMailCheckers, slmStartImmediately, 221, u"InitializeMailCheckers");
TStartupRegistration gFinal(FinalizeMailCheckers, slmShutdown, 16580, u"FinalizeMailCheckers");
}  // namespace
