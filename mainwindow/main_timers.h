#pragma once
// The main window's check timer: the automatic mail check of every account
// at its own interval, the sweep of ended external programs and the periodic
// address-book synchronisation. It starts with the first run of ParamTimer,
// first fires after a second, then every 10 seconds, or every 500 ms as soon
// as one account counts its interval in seconds. The work of one tick is
// TCheckTimer::Tick over the hooks, so tests drive it with their own clock
// and accounts. Beside it the key-token watch (TKeyTokenWatch). The main
// window starts the program's timers when it is built and stops them when it
// goes. Main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/command_pipe.h"

class TUser;

// What the check looks at of one account.
struct TAutoCheckAccount {
  std::int32_t Value = 0;  // negative: seconds, positive: minutes, 0: never
  bool Switch = false;     // the automatic check is on
  bool Locked = false;
  bool FetchRunning = false;
  bool ConnectionAvailable = true;
  double LastFetch = 0;  // local date-time (days)
};

// The check interval of an automatic-check value in seconds (0 or less:
// never); InSeconds is set when the value counts seconds.
std::int64_t AutoCheckSeconds(std::int32_t Value, bool &InSeconds);
// Whether the account fetches at Now (days): strictly more than its interval
// since its last fetch, the switch on, not locked, no fetch of it running
// and a connection available.
bool AutoCheckDue(const TAutoCheckAccount &A, double Now);

struct TCheckTimerHooks {
  std::function<double()> Now;            // local date-time (days)
  std::function<std::uint64_t()> Ticks;   // milliseconds
  std::function<std::vector<TUser *>()> Accounts;
  std::function<TAutoCheckAccount(TUser *)> StateOf;
  std::function<void(TUser *)> StoreModified;
  // The account fetches (not asked by the user) and, when it sends on
  // fetch, sends its queue.
  std::function<void(TUser *)> Fetch;
  // No automatic check while this answers true (the key token is missing).
  std::function<bool()> Suspended = [] { return false; };
  // No automatic check either while the program is to exit once its work is
  // done (either exit flag); the mail run's idle check closes the window or
  // clears the flag.
  std::function<bool()> ExitRequested = [] { return false; };
  std::function<bool()> AddressBookExists = [] { return false; };
  std::function<void()> AddressBookSync = [] {};
  // Frees the programs started for messages (the filters' "run program")
  // that have ended, with their temporary files.
  std::function<void()> FreeFinishedExternalProcs = [] {};
};

class TCheckTimer {
public:
  static constexpr std::uint32_t kFirstInterval = 1000;
  static constexpr std::uint32_t kMinutesInterval = 10000;
  static constexpr std::uint32_t kSecondsInterval = 500;
  static constexpr std::uint64_t kAddressBookPeriod = 60000;

  explicit TCheckTimer(TCheckTimerHooks AHooks);
  // One tick; answers the interval the timer runs at from now on.
  std::uint32_t Tick();
  std::uint32_t Interval() const { return fInterval; }
  std::uint64_t LastAddressBookCheck() const { return fLastABCheck; }

private:
  TCheckTimerHooks fHooks;
  std::uint32_t fInterval = kFirstInterval;
  std::uint64_t fLastABCheck = 0;
};

// The key-token watch, once a second: while the store is encrypted and not
// on a software key, a token reported missing three ticks in a row hides the
// program's windows and asks until the user ends the program or the token
// is back; then the windows come back. A token back within two ticks asks
// nothing.
struct TKeyTokenWatchHooks {
  // True when the store is encrypted, not on a software key, and the token
  // interface answers the master token is not there (without waiting).
  std::function<bool()> TokenMissing = [] { return false; };
  // Hides the visible windows (and remembers them for ShowWindows); the
  // prompt's question: true to end the program at once.
  std::function<void()> HideWindows = [] {};
  std::function<bool()> AskExit = [] { return false; };
  std::function<void()> Exit = [] {};
  // Asks the token interface, waiting for the token; true when it is back.
  std::function<bool()> WaitForToken = [] { return true; };
  std::function<void()> ShowWindows = [] {};
};

class TKeyTokenWatch {
public:
  explicit TKeyTokenWatch(TKeyTokenWatchHooks AHooks) : fHooks(std::move(AHooks)) {}
  void Tick();
  // Ticks in a row the token was missing; the automatic checks wait while
  // this is not 0.
  int Misses() const { return fMisses; }
  bool Enabled() const { return fEnabled; }

private:
  TKeyTokenWatchHooks fHooks;
  int fMisses = 0;
  bool fEnabled = true;
};

// The hand-over of command lines, once, 10 ms after the window's second
// activation (which also starts DelayAboutTimer, which closes the splash): the lines other instances sent (and then the process's own
// parameters) go to the command-line queue; a line it does not take that
// names an existing file is opened (all such files in one request 3023 with
// code 2, which makes the start a quiet one). 10 ms later the tip of the day
// comes, unless the start is quiet or the program is to exit when done.
struct TParamTimerHooks {
  // The lines of other instances, taken out of their list.
  std::function<std::vector<TPipeCommand>()> TakePipeLines = [] { return std::vector<TPipeCommand>(); };
  std::function<std::vector<std::u16string>()> OwnParams = [] { return std::vector<std::u16string>(); };
  // True when the queue took the line as a command (a check or send with
  // the reply of the start that handed it over).
  std::function<bool(const TPipeCommand &)> Queue = [](const TPipeCommand &) { return false; };
  // The file a line names with its stored letter case; empty when none exists.
  std::function<std::u16string(const std::u16string &)> ExistingFile = [](const std::u16string &) {
    return std::u16string();
  };
  // Request 3023 with code 2 and the file names, one a line (CR).
  std::function<void(const std::u16string &)> OpenFiles = [](const std::u16string &) {};
  std::function<bool()> QuietStart = [] { return false; };
  std::function<bool()> ExitRequested = [] { return false; };
  std::function<void()> StartTipTimer = [] {};
};
// The splash window as ParamTimer sees it; the window side fills these.
struct TSplashHooks {
  // Milliseconds since the splash was shown; negative while none is shown.
  std::function<std::int64_t()> ShownFor = [] { return std::int64_t(-1); };
  std::function<void()> Close = [] {};
};
TSplashHooks &SplashHooks();
// DelayAboutTimer's interval: the splash stays at least about two seconds,
// 2001 ms less the time it has been shown (counted up to 2000 ms).
std::uint32_t DelayAboutInterval(std::int64_t ShownForMs);
// Steps of ParamTimer; answers whether the tip timer was started.
bool RunParamTimer(const TParamTimerHooks &H);
inline constexpr std::uint32_t kParamTimerDelay = 10, kTipTimerDelay = 10;
// Starts ParamTimer (nothing without the running timers or once it ran).
void StartParamTimer();

// The check at start, once, 900 ms after the window's second activation:
// the root account and the accounts rescan their folders, the accounts that
// check on start-up fetch (and send when they send on fetch), IMAP accounts
// that connect at start connect, and the address book syncs.
struct TStartupCheckAccount {
  bool PassesCheck = false;  // the account's check test
  bool Imap = false, Pop3 = false;
  bool PasswordKnown = false;
  bool CheckOnStartup = false;
  bool ImapConnectAtStart = false;  // the IMAP connect mode "at program start"
  bool ConnectionAvailable = true;
  bool SendOnFetch = false;
  bool Locked = false;
  bool AutoDispatch = false;
};
struct TStartupCheckHooks {
  std::function<void()> RootRescan = [] {};
  std::function<std::vector<TUser *>()> Accounts = [] { return std::vector<TUser *>(); };
  std::function<TStartupCheckAccount(TUser *)> StateOf = [](TUser *) { return TStartupCheckAccount(); };
  std::function<void(TUser *)> Rescan = [](TUser *) {};
  // LastFetch := now.
  std::function<void(TUser *)> MarkFetched = [](TUser *) {};
  std::function<void(TUser *, bool UserInitiated)> Fetch = [](TUser *, bool) {};
  std::function<void(TUser *)> SendQueue = [](TUser *) {};
  std::function<void(TUser *)> ImapConnect = [](TUser *) {};
  std::function<bool()> AddressBookExists = [] { return false; };
  std::function<void()> AddressBookStartupSync = [] {};
};
void RunStartupCheck(const TStartupCheckHooks &H);
inline constexpr std::uint32_t kStartupCheckDelay = 900;
// Starts the one-shot timer of the check at start (nothing without the
// running timers or when it ran already).
void StartMailCheckAtStartup();

// The daily birthday check (CheckBirthdaysDaily): at the program's start and
// at the first check-timer tick of each new day, while the option "Birthday
// Check" is on and the day of the last completed check is not today, the
// address book's check runs; when it answers that the day is done, the time
// is kept as the last completed check. Times are local file times.
struct TBirthdayCheckHooks {
  std::function<bool()> Enabled = [] { return false; };
  std::function<std::int64_t()> LastCheck = [] { return std::int64_t(0); };
  std::function<void(std::int64_t)> StoreLastCheck = [](std::int64_t) {};
  std::function<bool(bool Startup)> CheckBirthdays = [](bool) { return false; };
};
class TBirthdayCheck {
public:
  // Startup: the run at the program's start; otherwise a tick, which runs
  // the check only on the first tick of a day. True when the check ran.
  bool Run(const TBirthdayCheckHooks &H, std::int64_t LocalNow, bool Startup);

private:
  std::int64_t fLastTickDay = -1;
};

// The windows the key-token watch hides while the token is missing and shows
// again when it is back; the window side fills them.
struct TKeyTokenWindowHooks {
  std::function<void()> HideWindows = [] {};
  std::function<void()> ShowWindows = [] {};
};
TKeyTokenWindowHooks &KeyTokenWindowHooks();

// The program's check timer over the accounts list, the Connection Centre
// and the platform's clocks. Start is called once the main window exists;
// Stop when it closes (both do nothing twice).
void StartMainTimers();
void StopMainTimers();
bool MainTimersRunning();
// The check timer off while a command must not be disturbed by automatic
// checks, and on again (once the first ParamTimer run started it).
void SwitchCheckTimer(bool On);
bool CheckTimerRunning();
// Polls in a row the running timers found the key token missing (0 while they do not run).
int KeyTokenMisses();
