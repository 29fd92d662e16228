/*
 * Runs the main window's timed work from one message target, where the id of a WM_TIMER message
 * picks the handler in TMainTimers. The handlers pass hooks over the program's accounts, settings
 * and windows to logic that knows only those hooks. Construction starts just the key poll; the
 * ParamTimer run then starts the check timer, the splash delay and, unless the start is quiet, the
 * tip timer. The token watch's miss count suspends the automatic mail check. The free functions at
 * the end act on the single instance held by Timers().
 */
#include "mainwindow/main_timers.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include "addrbook/addr_window_data.h"
#include "addrbook/book_sync_triggers.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "crypto/token_api.h"
#include "filters/engine/external_procs.h"
#include "foundation/cmdline_tasks.h"
#include "foundation/command_pipe.h"
#include "foundation/date_time.h"
#include "foundation/files_paths.h"
#include "foundation/hook_tables.h"
#include "foundation/locks.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/params.h"
#include "foundation/posted_objects.h"
#include "foundation/report_except.h"
#include "widgets/tips.h"
#include "mainwindow/mail_commands.h"
#include "mainwindow/mail_requests.h"
#include "mainwindow/mail_run.h"
#include "mainwindow/main_form.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/model_services.h"
#include "net/tasks/connection_centre.h"
#include "platform/message_loop.h"

// 15 gives 900 seconds, and -30 gives 30 with InSeconds set. The value is widened before it is
// negated, because the lowest 32-bit value has no positive counterpart in 32 bits.
std::int64_t AutoCheckSeconds(std::int32_t Value, bool &InSeconds) {
  InSeconds = Value < 0;
  if (Value < 0) return -static_cast<std::int64_t>(Value);
  return static_cast<std::int64_t>(Value) * 60;
}

bool AutoCheckDue(const TAutoCheckAccount &A, double Now) {
  bool inSeconds = false;
  const std::int64_t seconds = AutoCheckSeconds(A.Value, inSeconds);
  if (seconds <= 0 || !A.Switch || A.Locked || A.FetchRunning || !A.ConnectionAvailable) return false;
  // Both times are in days, so the interval is divided by the 86400 seconds of a day: 10 minutes
  // are 600 / 86400, about 0.0069. A LastFetch of 0 lies so far back that such an account is due
  // at once.
  return Now - A.LastFetch > static_cast<double>(seconds) / 86400.0;
}

TCheckTimer::TCheckTimer(TCheckTimerHooks AHooks) : fHooks(std::move(AHooks)) {}

std::uint32_t TCheckTimer::Tick() {
  // While suspended or about to exit, the accounts are skipped and the interval stays as it was;
  // the external programs and the address book below are still served.
  if (!fHooks.Suspended() && !fHooks.ExitRequested()) {
    std::uint32_t interval = kMinutesInterval;
    const double now = fHooks.Now();
    for (TUser *U : fHooks.Accounts()) {
      if (!U) continue;
      // Runs for each account on each unsuspended tick, whether or not a fetch is due.
      fHooks.StoreModified(U);
      const TAutoCheckAccount a = fHooks.StateOf(U);
      bool inSeconds = false;
      // One account counting in seconds is enough for the 500 ms interval. The choice starts
      // afresh from 10 seconds on each tick, so the timer slows down again once no account does.
      if (AutoCheckSeconds(a.Value, inSeconds) > 0 && inSeconds) interval = kSecondsInterval;
      if (AutoCheckDue(a, now)) fHooks.Fetch(U);
    }
    // Set only after the loop, so a hook that throws leaves the former interval in force.
    fInterval = interval;
  }
  fHooks.FreeFinishedExternalProcs();
  if (fHooks.AddressBookExists()) {
    const std::uint64_t ticks = fHooks.Ticks();
    if (ticks - fLastABCheck > kAddressBookPeriod) {
      // Noted before the sync, so one that throws waits the full period too. Since the field
      // starts at 0, the first sync comes as soon as the tick count itself passes 60000.
      fLastABCheck = ticks;
      fHooks.AddressBookSync();
    }
  }
  return fInterval;
}

// Misses 1 and 2 only count; the third in a row opens the prompt. One successful poll sets the
// count back to 0.
void TKeyTokenWatch::Tick() {
  if (!fEnabled) return;
  if (!fHooks.TokenMissing()) {
    fMisses = 0;
    return;
  }
  if (++fMisses <= 2) return;
  // Off while the prompt is open, so a tick that arrives meanwhile returns at once and opens no
  // second prompt. The miss count stays above 0 during that time, which keeps the mail checks
  // suspended.
  fEnabled = false;
  fHooks.HideWindows();
  for (;;) {
    if (fHooks.AskExit()) {
      fHooks.Exit();
      return;
    }
    // A failed wait leads back to the question, so the loop ends only with the exit or the token.
    if (fHooks.WaitForToken()) break;
  }
  fMisses = 0;
  fHooks.ShowWindows();
  fEnabled = true;
}

PL_HOOK_TABLE(TSplashHooks, SplashHooks)

std::uint32_t DelayAboutInterval(std::int64_t ShownForMs) {
  // Shown for 500 ms gives 1501, for 2000 ms or longer gives 1, and a negative time counts as 0
  // and gives 2001. The result is never 0.
  const std::int64_t shown = ShownForMs < 0 ? 0 : ShownForMs > 2000 ? 2000 : ShownForMs;
  return static_cast<std::uint32_t>(2001 - shown);
}

bool RunParamTimer(const TParamTimerHooks &H) {
  std::vector<TPipeCommand> lines = H.TakePipeLines();
  // The own parameters follow the lines of other instances and carry no reply, since no other
  // start waits for them.
  for (std::u16string &p : H.OwnParams()) lines.push_back({std::move(p), nullptr});
  std::u16string files;
  for (const TPipeCommand &line : lines) {
    if (H.Queue(line)) continue;
    const std::u16string found = H.ExistingFile(line.Text);
    if (found.empty()) continue;
    files += found;
    files += u'\r';
  }
  bool quiet = H.QuietStart();
  if (!files.empty()) {
    // Each name was followed by a CR; the last one goes, so two files arrive as two names with one
    // CR between them.
    files.pop_back();
    quiet = true;
    H.OpenFiles(files);
  }
  if (quiet || H.ExitRequested()) return false;
  H.StartTipTimer();
  return true;
}

void RunStartupCheck(const TStartupCheckHooks &H) {
  H.RootRescan();
  for (TUser *U : H.Accounts()) {
    if (!U) continue;
    const TStartupCheckAccount a = H.StateOf(U);
    if (a.PassesCheck) {
      // MarkFetched comes even without a fetch, so the check timer counts its interval from the
      // start of the program: an account checked every 10 minutes is not fetched again in the
      // first ones. IMAP accounts are not marked here.
      if (!a.Imap) {
        if (a.PasswordKnown) H.Rescan(U);
        H.MarkFetched(U);
        if (a.CheckOnStartup && a.ConnectionAvailable) {
          H.Fetch(U, false);
          if (a.SendOnFetch) H.SendQueue(U);
        }
      } else if (a.ImapConnectAtStart) {
        H.ImapConnect(U);
        if (a.PasswordKnown) H.Rescan(U);
      }
    } else if (a.Pop3 && a.CheckOnStartup && !a.Locked && a.AutoDispatch) {
      // The check test asks for what is missing (the password) itself.
      H.Fetch(U, true);
    }
  }
  if (H.AddressBookExists()) H.AddressBookStartupSync();
}

namespace {

// A task that ended in an error does not count as running, or it would hold back the account's
// automatic checks for as long as it stays in the queue.
bool FetchRunningFor(TUser *U) {
  TConnectMonitor *cc = ConnectMonitor();
  if (!cc) return false;
  for (TMailConnectionCentreTask *T : cc->RequestQueue())
    if (T && T->FUser == U && T->IsForMailRece() && !T->IsFinished() && T->State() != mtsError) return true;
  return false;
}

TCheckTimerHooks ProgramHooks() {
  TCheckTimerHooks h;
  h.Now = [] { return static_cast<double>(NowLocal()); };
  h.Ticks = [] { return GetTickCount64(); };
  // The list is copied under the lock and the lock is released on return, so the tick walks its
  // own copy and does not hold the lock during fetches.
  h.Accounts = [] {
    std::lock_guard<TPellamCriticalSection> lock(UsersListLock());
    return UsersList();
  };
  h.StateOf = [](TUser *U) {
    TAccountSettings s(*U);
    TAutoCheckAccount a;
    a.Value = s.GetAutoCheck();
    a.Switch = s.Get_AutoCheck();
    a.Locked = U->IsLocked();
    a.FetchRunning = FetchRunningFor(U);
    // Every account has a connection here (no dial-up): it needs only to
    // pass its check test.
    a.ConnectionAvailable = U->OKCheck();
    a.LastFetch = U->LastFetch;
    return a;
  };
  h.StoreModified = [](TUser *U) { TAccountFiles(*U).StoreModifiedFolders(); };
  h.FreeFinishedExternalProcs = [] { ExternalProcs().FreeFinished(); };
  h.ExitRequested = [] { return ExitWhenDone(); };
  h.AddressBookExists = [] { return AddrWindow() != nullptr; };
  h.AddressBookSync = [] {
    if (TAddrWindowData *data = AddrWindow()) CheckBookSync(*data, bstPeriodical, nullptr, NowLocal());
  };
  h.Fetch = [](TUser *U) {
    // Stamped before the fetch starts, so a fetch that fails is tried again only after another
    // full interval.
    U->LastFetch = static_cast<double>(NowLocal());
    U->Fetch(false);
    if (TAccountSettings(*U).Get_SendOnFetch()) SendMailOfAccounts({U});
  };
  return h;
}

// The timers share one target, so the ids must differ: setting a timer under an id already in use
// replaces that timer.
constexpr WPARAM kCheckTimerId = 1;
constexpr WPARAM kKeyPollTimerId = 2;
constexpr WPARAM kStartupCheckTimerId = 3;
constexpr WPARAM kParamTimerId = 4;
constexpr WPARAM kTipTimerId = 5;
constexpr WPARAM kDelayAboutTimerId = 6;

TStartupCheckHooks ProgramStartupCheckHooks() {
  TStartupCheckHooks h;
  h.AddressBookExists = [] { return AddrWindow() != nullptr; };
  h.AddressBookStartupSync = [] {
    if (TAddrWindowData *data = AddrWindow()) CheckBookSync(*data, bstStartup, nullptr, NowLocal());
  };
  h.RootRescan = [] {
    if (TUser *root = RootUser()) root->RescanAllFolders();
  };
  h.Accounts = [] {
    std::lock_guard<TPellamCriticalSection> lock(UsersListLock());
    return UsersList();
  };
  h.StateOf = [](TUser *U) {
    TAccountSettings s(*U);
    TStartupCheckAccount a;
    a.PassesCheck = U->OKCheck();
    a.Imap = U->ProtocolType() == uptIMAP;
    a.Pop3 = U->ProtocolType() == uptPop;
    a.PasswordKnown = U->OKPassword();
    a.CheckOnStartup = s.Get_CheckOnActivate();
    a.ImapConnectAtStart = a.Imap && s.ImapConnectMode() == 1;
    // Every account has a connection here (no dial-up).
    a.ConnectionAvailable = true;
    a.SendOnFetch = s.Get_SendOnFetch();
    a.Locked = U->IsLocked();
    a.AutoDispatch = s.Get_AutoDispatch();
    return a;
  };
  h.Rescan = [](TUser *U) { U->RescanAllFolders(); };
  h.MarkFetched = [](TUser *U) { U->LastFetch = static_cast<double>(NowLocal()); };
  // Unlike the check timer's Fetch, this one leaves LastFetch alone; RunStartupCheck marks the
  // accounts that pass the check test beforehand.
  h.Fetch = [](TUser *U, bool UserInitiated) { U->Fetch(UserInitiated); };
  h.SendQueue = [](TUser *U) { SendMailOfAccounts({U}); };
  h.ImapConnect = [](TUser *U) { ImapConnect(U); };
  return h;
}
constexpr std::uint32_t kKeyPollInterval = 1000;

TKeyTokenWatchHooks ProgramTokenHooks() {
  TKeyTokenWatchHooks h;
  // The order matters: the token interface is asked only when the store is encrypted and not on a
  // software key.
  h.TokenMissing = [] {
    return IsStoreEncrypted() && !StoreOnSoftKey() && !GetTokenAPI().MasterTokenPresent(false);
  };
  h.HideWindows = [] { KeyTokenWindowHooks().HideWindows(); };
  h.AskExit = [] {
    return AskYesNo(GetLngStringDef(1270, u"The token has been unplugged. Exit Pellam loosing changes?\r\n\r\n"
                                          u"(answering NO requires plugging the token back to continue work with Pellam)"));
  };
  // The answer of the prompt ends the process at once, as it says.
  h.Exit = [] { std::_Exit(0); };
  h.WaitForToken = [] { return GetTokenAPI().MasterTokenPresent(true); };
  h.ShowWindows = [] { KeyTokenWindowHooks().ShowWindows(); };
  return h;
}

// The birthday check over the program's settings and address book window.
TBirthdayCheckHooks ProgramBirthdayHooks() {
  TBirthdayCheckHooks h;
  h.Enabled = [] { return WorkplaceSettings().BirthdayCheck; };
  h.LastCheck = [] { return WorkplaceSettings().LastBirthCheck; };
  h.StoreLastCheck = [](std::int64_t T) {
    WorkplaceSettings().LastBirthCheck = T;
    StoreWorkplaceSettingsEx(SsfSet(ssfGlobalPref));
  };
  h.CheckBirthdays = [](bool Startup) {
    TAddrWindowData *W = AddrWindow();
    // Without a window or a view the answer is false, so the day is not recorded as done.
    return W && W->View() && W->View()->CheckBirthdays(Startup);
  };
  return h;
}

class TMainTimers {
public:
  // The hooks given to fCheck read fToken, which is built after it; they do so only when a tick
  // runs, not during construction.
  TMainTimers() : fCheck(Hooks()), fToken(ProgramTokenHooks()) {
    fTarget = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg == WM_TIMER && M.WParam == kCheckTimerId) OnCheckTimer();
      if (M.Msg == WM_TIMER && M.WParam == kKeyPollTimerId) OnKeyPollTimer();
      if (M.Msg == WM_TIMER && M.WParam == kStartupCheckTimerId) OnStartupCheckTimer();
      if (M.Msg == WM_TIMER && M.WParam == kParamTimerId) OnParamTimer();
      if (M.Msg == WM_TIMER && M.WParam == kTipTimerId) OnTipTimer();
      if (M.Msg == WM_TIMER && M.WParam == kDelayAboutTimerId) OnDelayAboutTimer();
      return 0;
    });
    // The check timer waits for the first run of ParamTimer.
    SetTimer(fTarget, kKeyPollTimerId, kKeyPollInterval);
  }
  // The target goes last: its handler holds a pointer to this object, and the timers send their
  // messages to it.
  ~TMainTimers() {
    KillTimer(fTarget, kDelayAboutTimerId);
    KillTimer(fTarget, kTipTimerId);
    KillTimer(fTarget, kParamTimerId);
    KillTimer(fTarget, kStartupCheckTimerId);
    KillTimer(fTarget, kKeyPollTimerId);
    KillTimer(fTarget, kCheckTimerId);
    DeallocateMessageTarget(fTarget);
  }
  int TokenMisses() const { return fToken.Misses(); }
  void StartParam() {
    // The flag is never cleared, so later activations of the window cannot start the hand-over
    // again while this object lives.
    if (fParamStarted) return;
    fParamStarted = true;
    SetTimer(fTarget, kParamTimerId, kParamTimerDelay);
  }
  void StartStartupCheck() {
    if (fStartupCheckStarted) return;
    fStartupCheckStarted = true;
    SetTimer(fTarget, kStartupCheckTimerId, kStartupCheckDelay);
  }
  TMainTimers(const TMainTimers &) = delete;
  TMainTimers &operator=(const TMainTimers &) = delete;

private:
  TCheckTimerHooks Hooks() {
    TCheckTimerHooks h = ProgramHooks();
    h.Suspended = [this] { return fToken.Misses() != 0; };
    return h;
  }

  void OnKeyPollTimer() {
    try {
      fToken.Tick();
    } catch (const std::exception &e) {
      WriteExLog(u"MainForm", u"iKeyPollTimer", &e);
    }
  }

public:
  // Switches the check timer off or on again; on only once ParamTimer
  // started it.
  void SwitchCheck(bool On) {
    // Remembered even before the check timer has started: OnParamTimer reads it and then leaves
    // the timer off until it is switched on.
    fCheckOff = !On;
    if (!On)
      KillTimer(fTarget, kCheckTimerId);
    else if (fCheckStarted)
      SetTimer(fTarget, kCheckTimerId, fCheck.Interval());
  }
  bool CheckRunning() const { return fCheckStarted && !fCheckOff; }

private:
  void CheckBirthdaysDaily(bool Startup) {
    try {
      fBirthdays.Run(ProgramBirthdayHooks(), UtcFileTimeToLocalFileTime(NowUtcFileTime()), Startup);
    } catch (const std::exception &e) {
      WriteExLog(u"MainForm", u"CheckBirthdaysDaily", &e);
    }
  }

  void OnCheckTimer() {
    // Stands before the test of fCheckOff, so switching off the mail check does not hold back the
    // birthday check of a tick that still arrives.
    CheckBirthdaysDaily(false);
    if (fCheckOff) return;
    const std::uint32_t before = fCheck.Interval();
    try {
      fCheck.Tick();
    } catch (const std::exception &e) {
      WriteExLog(u"MainForm", u"CheckTimerTimer", &e);
    }
    // Setting a timer again restarts its countdown, so this is done only on a change, as after the
    // first tick, when 1000 ms become 10000 or 500.
    if (fCheck.Interval() != before) SetTimer(fTarget, kCheckTimerId, fCheck.Interval());
  }

  void OnParamTimer() {
    // A timer repeats until it is killed. Killing it before the work makes this a single run, even
    // if the work lasts longer than the 10 ms delay.
    KillTimer(fTarget, kParamTimerId);
    if (MainWindowServices().ProgramClosing()) return;
    fCheckStarted = true;
    if (!fCheckOff) SetTimer(fTarget, kCheckTimerId, fCheck.Interval());
    // A negative time means no splash is shown, so there is nothing to close and no timer is
    // needed.
    if (const std::int64_t shown = SplashHooks().ShownFor(); shown >= 0)
      SetTimer(fTarget, kDelayAboutTimerId, DelayAboutInterval(shown));
    TParamTimerHooks h;
    // The lines other instances sent while this one started, then the
    // program's own parameters; from now on the pipe's lines run as they come.
    h.TakePipeLines = [] { return TakePendingPipeCommands(); };
    h.OwnParams = [] {
      std::vector<std::u16string> params;
      for (int i = 1; i <= ParamCount(); ++i) params.push_back(ParamStr(i));
      return CommandsFromParams(params);
    };
    h.Queue = [](const TPipeCommand &L) { return QueueCmdLineCommand(L.Text, L.Reply, L.HandedOver); };
    h.ExistingFile = [](const std::u16string &L) {
      const std::u16string found = FindExactFileName(ExpandCmdLineFileName(L));
      return !found.empty() && IsExistingFile(found) ? found : std::u16string();
    };
    h.OpenFiles = [](const std::u16string &Files) {
      // The file names travel in an object whose ownership passes to the post call; nothing here
      // may use it afterwards.
      PostMessageSafe(MainWindowHandle(), WM_CMDLINE_OPEN_FILES, 2, 0, std::make_unique<TSentStringW>(Files));
    };
    h.QuietStart = [] { return CmdLineMailRequested(); };
    h.ExitRequested = [] { return ExitWhenDone(); };
    h.StartTipTimer = [this] { SetTimer(fTarget, kTipTimerId, kTipTimerDelay); };
    try {
      RunParamTimer(h);
    } catch (const std::exception &e) {
      WriteExLog(u"MainForm", u"ParamTimerTimer", &e);
    }
    // Runs also after a logged failure above. It notes the day, so check ticks on the same day do
    // not repeat the birthday check.
    CheckBirthdaysDaily(true);
  }

  void OnDelayAboutTimer() {
    KillTimer(fTarget, kDelayAboutTimerId);
    // During closing the splash is left alone; the timer is already dead by then and does not come
    // back.
    if (MainWindowServices().ProgramClosing()) return;
    SplashHooks().Close();
  }

  void OnTipTimer() {
    KillTimer(fTarget, kTipTimerId);
    if (MainWindowServices().ProgramClosing()) return;
    // Once a day: the request posts the window's tip message when it is due.
    RequestTipOfTheDay(false, MainWindowHandle(), NowLocal());
  }

  void OnStartupCheckTimer() {
    KillTimer(fTarget, kStartupCheckTimerId);
    if (MainWindowServices().ProgramClosing()) return;
    try {
      RunStartupCheck(ProgramStartupCheckHooks());
    } catch (const std::exception &e) {
      WriteExLog(u"MainForm", u"CheckMailAtStartupTimer", &e);
    }
  }

  TCheckTimer fCheck;
  TKeyTokenWatch fToken;
  TBirthdayCheck fBirthdays;
  HWND fTarget = 0;
  bool fStartupCheckStarted = false, fParamStarted = false;
  bool fCheckStarted = false, fCheckOff = false;
};

// Empty while the timers do not run, which is what the functions below test before they pass a
// call on.
std::unique_ptr<TMainTimers> &Timers() {
  static std::unique_ptr<TMainTimers> t;
  return t;
}

}  // namespace

PL_HOOK_TABLE(TKeyTokenWindowHooks, KeyTokenWindowHooks)

bool TBirthdayCheck::Run(const TBirthdayCheckHooks &H, std::int64_t LocalNow, bool Startup) {
  constexpr std::int64_t kTicksPerDay = 864000000000LL;
  // File times count 100-nanosecond units, so the division gives a day number that changes at
  // local midnight.
  const std::int64_t day = LocalNow / kTicksPerDay;
  if (!Startup && day == fLastTickDay) return false;
  // Noted before the option is tested: switching the option on later in the day takes effect at
  // the next day's first tick or the next start.
  fLastTickDay = day;
  if (!H.Enabled() || H.LastCheck() / kTicksPerDay == day) return false;
  // A check that answers false is not stored, so another start on the same day runs it again. The
  // result is true either way, because it tells that the check ran.
  if (H.CheckBirthdays(Startup)) H.StoreLastCheck(LocalNow);
  return true;
}

void StartMainTimers() {
  if (!Timers()) Timers() = std::make_unique<TMainTimers>();
}

// Destroying the object kills its timers and frees the target; a later StartMainTimers begins
// afresh with cleared flags and counts.
void StopMainTimers() { Timers().reset(); }

void SwitchCheckTimer(bool On) {
  if (Timers()) Timers()->SwitchCheck(On);
}

bool CheckTimerRunning() { return Timers() && Timers()->CheckRunning(); }

bool MainTimersRunning() { return Timers() != nullptr; }

void StartParamTimer() {
  if (Timers()) Timers()->StartParam();
}

void StartMailCheckAtStartup() {
  if (Timers()) Timers()->StartStartupCheck();
}

int KeyTokenMisses() { return Timers() ? Timers()->TokenMisses() : 0; }
