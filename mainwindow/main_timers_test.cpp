/*
 * Drives the main window's timers with fake hooks and hand-moved clocks, so no test waits for real
 * time or opens a window. The check timer tests change fields of one fake between ticks, and the
 * hooks hand the new values to the timer on its next tick. The tests of the start steps and of the
 * key token write hook calls to a log, because the order of the calls is part of what they check.
 * The birthday check takes its time as an argument and keeps its last day through the hooks.
 */
#include "mainwindow/main_timers.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "model/account.h"

namespace {

constexpr double kSecond = 1.0 / 86400.0;

// Accounts with their check state, a clock in days and one in milliseconds.
struct TFakeAccounts {
  // Held by pointer, so a TUser keeps its address while the vector grows; State, Fetched and the
  // tests refer to users by that address.
  std::vector<std::unique_ptr<TUser>> Users;
  std::map<TUser *, TAutoCheckAccount> State;
  std::vector<TUser *> Fetched, Stored;
  double Now = 45000.0;
  std::uint64_t Ticks = 1000000;
  bool ABExists = false, Suspended = false, ExitRequested = false;
  int ABSyncs = 0, Sweeps = 0;

  // A negative Value is a period in seconds, a positive one in minutes, and 0 means no automatic
  // check.
  TUser *Add(std::int32_t Value, bool Switch = true) {
    Users.push_back(std::make_unique<TUser>());
    TAutoCheckAccount a;
    a.Value = Value;
    a.Switch = Switch;
    State[Users.back().get()] = a;
    return Users.back().get();
  }

  // The hooks hold a pointer to this fake, so it must outlive the timer built from them and must
  // not be moved meanwhile.
  TCheckTimerHooks Hooks() {
    TCheckTimerHooks h;
    h.Now = [this] { return Now; };
    h.Ticks = [this] { return Ticks; };
    h.Accounts = [this] {
      std::vector<TUser *> l;
      for (auto &u : Users) l.push_back(u.get());
      return l;
    };
    h.StateOf = [this](TUser *U) { return State[U]; };
    h.StoreModified = [this](TUser *U) { Stored.push_back(U); };
    h.Fetch = [this](TUser *U) {
      // The fetch stamps its own time, as the next due time counts from it; without the stamp the
      // account would be due again on each tick.
      State[U].LastFetch = Now;
      Fetched.push_back(U);
    };
    h.Suspended = [this] { return Suspended; };
    h.ExitRequested = [this] { return ExitRequested; };
    h.AddressBookExists = [this] { return ABExists; };
    h.AddressBookSync = [this] { ++ABSyncs; };
    h.FreeFinishedExternalProcs = [this] { ++Sweeps; };
    return h;
  }
};

TEST(MainTimers, AValueInSecondsFetchesAtItsPeriodAndMakesTheTimerTickEveryHalfSecond) {
  TFakeAccounts f;
  TUser *a = f.Add(-30);
  TUser *never = f.Add(0);
  TUser *off = f.Add(-5, false);
  TCheckTimer t(f.Hooks());
  EXPECT_EQ(t.Interval(), 1000u);
  // The timer starts at 1000 ms; the first tick sees a switched-on account with a period in
  // seconds and answers 500 as the next interval.
  EXPECT_EQ(t.Tick(), 500u);
  EXPECT_EQ(f.Fetched, std::vector<TUser *>{a});  // never fetched: due at once
  EXPECT_EQ(f.Stored, (std::vector<TUser *>{a, never, off}));
  f.Fetched.clear();
  for (int i = 1; i <= 60; ++i) {  // 30 s in half seconds
    f.Now += kSecond / 2;
    t.Tick();
  }
  // Exactly 30 s after the fetch is not yet more than the interval.
  EXPECT_TRUE(f.Fetched.empty());
  // The 61st half second brings 30.5 s since the fetch, the first tick past the 30 s limit.
  f.Now += kSecond / 2;
  t.Tick();
  EXPECT_EQ(f.Fetched, std::vector<TUser *>{a});
}

TEST(MainTimers, WhichAccountsFetch) {
  struct TCase {
    const char *Name;
    TAutoCheckAccount A;
    double SinceLast;  // seconds
    bool Fetches;
  };
  auto acc = [](std::int32_t V, bool Sw = true, bool Locked = false, bool Running = false, bool Conn = true) {
    TAutoCheckAccount a;
    a.Value = V;
    a.Switch = Sw;
    a.Locked = Locked;
    a.FetchRunning = Running;
    a.ConnectionAvailable = Conn;
    return a;
  };
  // A wait of 1e6 s is over 11 days, far past one minute, so in those rows only the flag or the 0
  // can hold the fetch back. A value of 2 means 120 s: 119.9 does not fetch, 121 does.
  const TCase cases[] = {
      {"minutes, just over", acc(2), 121, true},
      {"minutes, exactly", acc(2), 119.9, false},
      {"zero never", acc(0), 1e6, false},
      {"switch off", acc(1, false), 1e6, false},
      {"locked", acc(1, true, true), 1e6, false},
      {"fetch running", acc(1, true, false, true), 1e6, false},
      {"no connection", acc(1, true, false, false, false), 1e6, false},
      {"seconds", acc(-5), 5.5, true},
  };
  for (const TCase &c : cases) {
    TAutoCheckAccount a = c.A;
    a.LastFetch = 45000.0;
    EXPECT_EQ(AutoCheckDue(a, 45000.0 + c.SinceLast * kSecond), c.Fetches) << c.Name;
  }
}

TEST(MainTimers, MinutesKeepTheTimerAtTenSecondsAndASuspendedCheckFetchesNothingButSweeps) {
  TFakeAccounts f;
  f.Add(1);
  f.Add(0);
  TCheckTimer t(f.Hooks());
  f.Suspended = true;
  EXPECT_EQ(t.Tick(), 1000u);
  EXPECT_TRUE(f.Fetched.empty());
  EXPECT_TRUE(f.Stored.empty());
  EXPECT_EQ(f.Sweeps, 1);  // ended external programs go on every tick
  f.Suspended = false;
  EXPECT_EQ(t.Tick(), 10000u);
  EXPECT_EQ(f.Fetched.size(), 1u);
}

TEST(MainTimers, AnExitFlagStopsTheAutomaticChecksUntilItIsCleared) {
  TFakeAccounts f;
  TUser *a = f.Add(-30);
  f.ABExists = true;
  TCheckTimer t(f.Hooks());
  f.ExitRequested = true;
  t.Tick();
  EXPECT_TRUE(f.Fetched.empty());
  EXPECT_TRUE(f.Stored.empty());
  EXPECT_EQ(f.ABSyncs, 1);  // the address book still syncs
  // The flag cleared (new mail came, the window stays): the checks go on.
  f.ExitRequested = false;
  // One second is enough: the stopped tick stamped no fetch, so the account is still due and does
  // not wait out its 30 s.
  f.Now += kSecond;
  EXPECT_EQ(t.Tick(), 500u);
  EXPECT_EQ(f.Fetched, std::vector<TUser *>{a});
}

TEST(MainTimers, TheAddressBookSyncsOnlyWhenMoreThanAMinutePassed) {
  TFakeAccounts f;
  TCheckTimer t(f.Hooks());
  t.Tick();
  EXPECT_EQ(f.ABSyncs, 0);  // no address book window
  f.ABExists = true;
  // The clock has not moved since the tick before, so this sync shows that a tick without an
  // address book does not start the minute.
  t.Tick();
  EXPECT_EQ(f.ABSyncs, 1);
  const std::uint64_t last = t.LastAddressBookCheck();
  f.Ticks = last + 60000;
  t.Tick();
  EXPECT_EQ(f.ABSyncs, 1);
  f.Ticks = last + 60001;
  t.Tick();
  EXPECT_EQ(f.ABSyncs, 2);
}

// The lines of the pipe come before the program's own parameters, commands are queued first, and
// the files found are opened in one call, their paths joined with a carriage return.
TEST(MainTimers, ParamTimerQueuesTheLinesOfOtherInstancesAndOpensTheFilesAmongThem) {
  std::vector<std::string> log;
  TParamTimerHooks h;
  h.TakePipeLines = [] {
    return std::vector<TPipeCommand>{{u"/CHECK Work", nullptr}, {u"letter.eml", nullptr}, {u"missing.eml", nullptr}};
  };
  h.OwnParams = [] { return std::vector<std::u16string>{u"/SMARTEXIT", u"Note.EML"}; };
  h.Queue = [&](const TPipeCommand &C) {
    const std::u16string &L = C.Text;
    const bool command = !L.empty() && L[0] == u'/';
    if (command) log.push_back("queue " + std::string(L.begin(), L.end()));
    return command;
  };
  // An empty answer drops the line, so missing.eml reaches neither the queue nor the opened files.
  h.ExistingFile = [](const std::u16string &L) -> std::u16string {
    if (L == u"letter.eml") return u"/home/u/letter.eml";
    if (L == u"Note.EML") return u"/home/u/note.eml";  // its stored letter case
    return u"";
  };
  h.OpenFiles = [&](const std::u16string &F) { log.push_back("3023/2 " + std::string(F.begin(), F.end())); };
  h.StartTipTimer = [&] { log.push_back("tip"); };
  // Files opened make the start quiet: no tip.
  EXPECT_FALSE(RunParamTimer(h));
  EXPECT_EQ(log, (std::vector<std::string>{"queue /CHECK Work", "queue /SMARTEXIT",
                                           "3023/2 /home/u/letter.eml\r/home/u/note.eml"}));
  struct TCase {
    bool Quiet, Exit, Tip;
  } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
  for (const TCase &c : cases) {
    TParamTimerHooks plain;
    plain.QuietStart = [&] { return c.Quiet; };
    plain.ExitRequested = [&] { return c.Exit; };
    int tips = 0, opened = 0;
    plain.StartTipTimer = [&] { ++tips; };
    plain.OpenFiles = [&](const std::u16string &) { ++opened; };
    EXPECT_EQ(RunParamTimer(plain), c.Tip);
    EXPECT_EQ(tips, c.Tip ? 1 : 0);
    EXPECT_EQ(opened, 0);  // no file: no request
  }
}

TEST(MainTimers, TheSplashStaysAboutTwoSecondsAfterItCameUp) {
  // The interval is 2001 less the milliseconds already shown, and at least 1: 500 gives 1501,
  // while 2000 and 60000 both give 1.
  const std::pair<std::int64_t, std::uint32_t> cases[] = {{0, 2001}, {500, 1501}, {2000, 1}, {2001, 1}, {60000, 1}};
  for (const auto &[shown, interval] : cases) EXPECT_EQ(DelayAboutInterval(shown), interval) << shown;
}

TEST(MainTimers, TheCheckAtStartFetchesTheAccountsThatCheckOnStartUp) {
  std::vector<std::unique_ptr<TUser>> users;
  std::map<TUser *, std::string> names;
  std::map<TUser *, TStartupCheckAccount> state;
  auto add = [&](const std::string &Name, TStartupCheckAccount A) {
    users.push_back(std::make_unique<TUser>());
    names[users.back().get()] = Name;
    state[users.back().get()] = A;
  };
  TStartupCheckAccount pop;
  pop.PassesCheck = pop.Pop3 = pop.PasswordKnown = pop.CheckOnStartup = pop.SendOnFetch = true;
  add("pop", pop);
  TStartupCheckAccount quiet = pop;
  // Without the check at start-up nothing is rescanned, fetched or sent, though SendOnFetch is on;
  // just the last fetch time is marked.
  quiet.CheckOnStartup = false;
  quiet.PasswordKnown = false;
  add("quiet", quiet);
  TStartupCheckAccount imap;
  imap.PassesCheck = imap.Imap = imap.PasswordKnown = imap.ImapConnectAtStart = imap.CheckOnStartup = true;
  add("imap", imap);
  TStartupCheckAccount imapLater = imap;
  imapLater.ImapConnectAtStart = false;
  add("imap-later", imapLater);
  // Not passing the check test: a POP3 account that dispatches on its own
  // checks as if the user asked (and is asked for what is missing).
  TStartupCheckAccount closed;
  closed.Pop3 = closed.CheckOnStartup = closed.AutoDispatch = true;
  add("closed", closed);
  TStartupCheckAccount locked = closed;
  locked.Locked = true;
  add("locked", locked);

  std::vector<std::string> log;
  TStartupCheckHooks h;
  h.RootRescan = [&] { log.push_back("root rescan"); };
  h.Accounts = [&] {
    std::vector<TUser *> l;
    for (auto &u : users) l.push_back(u.get());
    return l;
  };
  h.StateOf = [&](TUser *U) { return state[U]; };
  h.Rescan = [&](TUser *U) { log.push_back("rescan " + names[U]); };
  h.MarkFetched = [&](TUser *U) { log.push_back("last fetch " + names[U]); };
  h.Fetch = [&](TUser *U, bool User) { log.push_back((User ? "user fetch " : "fetch ") + names[U]); };
  h.SendQueue = [&](TUser *U) { log.push_back("send " + names[U]); };
  h.ImapConnect = [&](TUser *U) { log.push_back("connect " + names[U]); };
  h.AddressBookExists = [] { return true; };
  h.AddressBookStartupSync = [&] { log.push_back("address book"); };
  RunStartupCheck(h);
  // The root rescan comes before the accounts and the address book after them; the locked account
  // leaves no line.
  EXPECT_EQ(log, (std::vector<std::string>{"root rescan", "rescan pop", "last fetch pop", "fetch pop", "send pop",
                                           "last fetch quiet", "connect imap", "rescan imap", "user fetch closed",
                                           "address book"}));
}

TEST(MainTimers, TheKeyTokenPromptComesOnTheThirdMissInARow) {
  std::vector<bool> missing;  // per tick
  std::size_t tick = 0;
  std::vector<std::string> log;
  int asks = 0;
  TKeyTokenWatchHooks h;
  h.TokenMissing = [&] { return missing[tick]; };
  h.HideWindows = [&] { log.push_back("hide"); };
  h.AskExit = [&] {
    log.push_back("ask");
    return false;
  };
  h.Exit = [&] { log.push_back("exit"); };
  // The first call answers false, so the question comes a second time; the second answers true and
  // the windows return.
  h.WaitForToken = [&] { return ++asks >= 2; };  // back on the second look
  h.ShowWindows = [&] { log.push_back("show"); };
  TKeyTokenWatch w(h);
  // Two misses, then a hit that sets the count back to 0, then three in a row that bring the
  // prompt at index 5.
  missing = {true, true, false, true, true, true, false};
  for (tick = 0; tick < 3; ++tick) w.Tick();
  EXPECT_TRUE(log.empty());  // two misses and back: no prompt
  EXPECT_EQ(w.Misses(), 0);
  for (; tick < 5; ++tick) w.Tick();
  EXPECT_EQ(w.Misses(), 2);  // the automatic checks wait meanwhile
  w.Tick();
  ++tick;
  EXPECT_EQ(log, (std::vector<std::string>{"hide", "ask", "ask", "show"}));
  EXPECT_EQ(w.Misses(), 0);
  EXPECT_TRUE(w.Enabled());

  log.clear();
  h.AskExit = [&] {
    log.push_back("ask");
    return true;
  };
  TKeyTokenWatch ends(h);
  missing = {true, true, true};
  for (tick = 0; tick < 3; ++tick) ends.Tick();
  EXPECT_EQ(log, (std::vector<std::string>{"hide", "ask", "exit"}));
}

}  // namespace

namespace {

// A day in steps of 100 ns: 86400 s times 10,000,000.
constexpr std::int64_t kDay = 864000000000LL;

// The birthday check over a kept last-check time and a scripted address book answer.
struct TBirthdayRun {
  TBirthdayCheckHooks Hooks() {
    TBirthdayCheckHooks h;
    h.Enabled = [this] { return Enabled; };
    h.LastCheck = [this] { return Last; };
    // Last lives here and not in the TBirthdayCheck, so a second check object finds what the first
    // one stored.
    h.StoreLastCheck = [this](std::int64_t T) { Last = T; };
    h.CheckBirthdays = [this](bool Startup) {
      Calls.push_back(Startup);
      return Answer;
    };
    return h;
  }
  bool Enabled = true, Answer = true;
  std::int64_t Last = 0;
  std::vector<bool> Calls;
};

}  // namespace

TEST(MainTimers, TheBirthdayCheckRunsAtStartAndOnTheFirstTickOfEachNewDayUntilTheDayIsDone) {
  // Half a day past a multiple of kDay: a quarter day more stays in the same day, a whole one
  // reaches the next.
  const std::int64_t monday = 154000 * kDay + kDay / 2;
  TBirthdayRun R;
  TBirthdayCheck C;
  // No at the start-up question: the day stays unchecked, the same day's ticks ask nothing.
  R.Answer = false;
  // True tells that the question was asked, not that the day is done: the answer was No and Last
  // stays 0.
  EXPECT_TRUE(C.Run(R.Hooks(), monday, true));
  // C itself remembers that it asked today, as the stored time still holds 0.
  EXPECT_FALSE(C.Run(R.Hooks(), monday + kDay / 4, false));
  EXPECT_EQ(R.Calls, (std::vector<bool>{true}));
  EXPECT_EQ(R.Last, 0);
  // The next day's first tick asks again; done, it is kept and a new start that day asks nothing.
  R.Answer = true;
  EXPECT_TRUE(C.Run(R.Hooks(), monday + kDay, false));
  EXPECT_EQ(R.Last, monday + kDay);
  // A fresh object has no memory of the day, so only the stored time can stop it here.
  TBirthdayCheck restarted;
  EXPECT_FALSE(restarted.Run(R.Hooks(), monday + kDay + 1000, true));
  EXPECT_EQ(R.Calls, (std::vector<bool>{true, false}));
  // With the option off nothing runs, not even on a new day.
  R.Enabled = false;
  EXPECT_FALSE(C.Run(R.Hooks(), monday + 2 * kDay, false));
  EXPECT_EQ(R.Calls.size(), 2u);
}
