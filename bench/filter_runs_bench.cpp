// The incoming filters of an account, 30 of them (subject texts, regular
// expressions, size, sender addresses, a header field; flags and moves), run
// on every message of a folder of the encrypted store, beside sieve-filter
// running an equivalent Sieve script over the same messages in a Maildir.
// Every rule is a header-only rule. Prints messages per second and peak
// memory of both and whether the goal (no slower than sieve-filter) was met.
// Exits non-zero when sieve-filter is missing or a step fails.
// Usage: filter_runs_bench [message count]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/store_files.h"
#include "filters/engine/msg_source_ops.h"
#include "filters/engine/other_conditions.h"
#include "filters/engine/text_conditions.h"
#include "filters/msgactions/msg_action_registry.h"
#include "filters/msgactions/std_msg_actions.h"
#include "filters/rules/filter_runs.h"
#include "filters/rules/filter_storage.h"
#include "foundation/streams.h"
#include "model/account.h"
#include "model/account_filters.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "bench/bench_folders.h"
#include "bench/bench_goals.h"

// Runs one table of rules through two engines and compares time, memory and the number of messages
// moved. Rules builds the table, each entry holding a condition and action for the account's
// filters next to the same test and action in Sieve. The main function fills the base and the
// Maildir with the same messages, then turns the table into stored filters and a script in a
// single loop, so both sides keep the same rule order. RunMsgFilters works in this process, with
// TBenchMoveAction moving messages to the folders in gTargets, while RunSieveFilter starts a child
// process on the Maildir. The base must be filled and the filters stored before either run.
extern char **environ;

namespace {

using bench::Clock;

double Seconds(Clock::time_point Since) { return bench::SecondsSince(Since); }
void Fail(const std::string &What) { bench::StepFailed("filter_runs_bench", What); }

std::string Message(int I) {
  std::string m = "From: user" + std::to_string(I % 97) + "@dom" + std::to_string(I % 41) +
                  ".example\r\nTo: me@example.org\r\nSubject: message " + std::to_string(I) + " [t" +
                  std::to_string(I % 60) + "]\r\nMessage-ID: <f" + std::to_string(I) + "@example.org>\r\n";
  // Every seventh message has the field. Message 63 gets "list10", as 63 % 53 is 10, and so meets
  // the first list rule.
  if (I % 7 == 0) m += "X-List: list" + std::to_string(I % 53) + "\r\n";
  m += "\r\n";
  // One message in a thousand is about 58.6 KB and the others about 1 KB, so both stay well clear
  // of the size rule's limit of 50.
  const std::size_t size = I % 1000 == 0 ? 60000 : 1024;
  while (m.size() < size) m += "body line of message " + std::to_string(I) + "\r\n";
  return m;
}

// Moves the message to the folder the bench names for the filter.
std::map<std::u16string, TMailFolder *> gTargets;

// The action behind "BenchMove <folder>": saves the message into the named folder with the option
// that deletes the source. It must be registered before main creates or runs a filter that names
// it.
class TBenchMoveAction : public TFilterAction {
public:
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) override {
    auto *src = dynamic_cast<TBaseMsgSource *>(AMsg);
    // A source of any other class is left alone without an error.
    if (!src) return;
    // The lookup has to be in place before SaveFilteredW is given a folder name. Testing with
    // count first keeps an unknown name from adding an empty entry to gTargets; such a name yields
    // null.
    src->FindFolder = [](const std::u16string &Name) { return gTargets.count(Name) ? gTargets[Name] : nullptr; };
    src->SaveFilteredW(u"", Folder, OptBit(fsvDelSource));
  }
  std::u16string GetText() override { return IDName() + u" " + Folder; }
  // Pos counts from 1; a 0 would wrap round to a huge offset and make substr throw. The action
  // takes everything from Pos to the end and leaves Pos one past it: for "BenchMove List0", 15
  // characters long, Pos goes from 1 to 16.
  void SetText(const std::u16string &AText, int &Pos) override {
    Folder = FilterTextValue(AText.substr(static_cast<std::size_t>(Pos - 1)));
    Pos = static_cast<int>(AText.size()) + 1;
  }
  std::u16string GetMenuTextW() override { return u"Move"; }
  // Must be the hash used for the registration in main, which also looks the action up by the hash
  // of the first word of its text.
  std::uint32_t ID() override { return FilterNameHash(u"BenchMove"); }
  std::u16string IDName() override { return u"BenchMove"; }
  std::u16string Folder;
};

// One rule in both languages; a change to one side needs the same change on the other, or the
// counts of moved messages drift apart.
struct TRule {
  // Main moves this out while building the filter, so a table serves for one pass only.
  std::unique_ptr<TBasicMsgFilter> Condition;
  std::string Sieve;           // the Sieve test
  std::u16string Action;       // "Flag", "MarkRead" or "BenchMove <folder>"
  std::string SieveAction;
  // False goes with a "stop;" in SieveAction: no later rule is to see the message.
  bool Continue;
};

// Takes ownership of any kind of text condition, sets it up and hands it back as the base type
// that TRule stores.
std::unique_ptr<TBasicMsgFilter> Text(std::unique_ptr<TMsgTextFilter> F, TMsgTextFilterSearch S,
                                      const std::u16string &Pattern) {
  F->SetSearchType(S);
  F->SetMatchTextW(Pattern);
  return F;
}

// The order matters: the 20 rules that set flags come first and let the run go on, the 10 that
// move come last and end it. In the script a message that fits both a list and a domain therefore
// goes to the list's folder.
std::vector<TRule> Rules() {
  std::vector<TRule> r;
  for (int k = 0; k < 10; ++k) {
    // The closing bracket is part of the word, so "[t1]" does not match a subject with "[t12]".
    const std::string word = "[t" + std::to_string(k) + "]";
    r.push_back({Text(std::make_unique<TMsgSubjectFilter>(), tfsContain, Utf8ToUtf16(word)),
                 "header :contains \"subject\" \"" + word + "\"", u"Flag", "addflag \"\\\\Flagged\";", true});
  }
  for (int k = 0; k < 5; ++k) {
    // Matches "[t20]" to "[t24]" at the end of the subject. The Sieve text needs each backslash
    // doubled, since a quoted Sieve string uses up one of them.
    const std::string re = "\\[t2" + std::to_string(k) + "\\]$";
    r.push_back({Text(std::make_unique<TMsgSubjectFilter>(), tfsMatch, Utf8ToUtf16(re)),
                 "header :regex \"subject\" \"" + std::string("\\\\[t2") + std::to_string(k) + "\\\\]$\"", u"MarkRead",
                 "addflag \"\\\\Seen\";", true});
  }
  {
    auto size = std::make_unique<TMsgSizeFilter>();
    // Has to express the same limit as "size :over 50K" on the Sieve side.
    size->Size = 50;
    size->Compare = mscLarger;
    r.push_back({std::move(size), "size :over 50K", u"Flag", "addflag \"\\\\Flagged\";", true});
  }
  for (int k = 0; k < 4; ++k) {
    // With the "@" included, "user1@" does not match user10 to user19.
    const std::string who = "user" + std::to_string(k) + "@";
    r.push_back({Text(std::make_unique<TMsgSenderFilter>(), tfsContain, Utf8ToUtf16(who)),
                 "address :contains \"from\" \"" + who + "\"", u"MarkRead", "addflag \"\\\\Seen\";", true});
  }
  for (int k = 0; k < 5; ++k) {
    // Gives list10, list20 and so on up to list50, all below the 53 list numbers that Message
    // hands out.
    const std::string list = "list" + std::to_string(k + 1) + "0";
    auto field = std::make_unique<TMsgHeaderFieldFilter>();
    field->SetHeader(u"X-List");
    // The whole value has to match here. The two spellings of the field name are equal, since
    // header names ignore case.
    r.push_back({Text(std::move(field), tfsIs, Utf8ToUtf16(list)), "header :is \"x-list\" \"" + list + "\"",
                 u"BenchMove List" + Utf8ToUtf16(std::to_string(k)),
                 "fileinto :create \"List" + std::to_string(k) + "\"; stop;", false});
  }
  for (int k = 0; k < 5; ++k) {
    // Covers dom30 to dom34, which lie within the 41 domains of the generator.
    const std::string dom = "@dom" + std::to_string(k + 30) + ".";
    r.push_back({Text(std::make_unique<TMsgSenderFilter>(), tfsContain, Utf8ToUtf16(dom)),
                 "address :contains \"from\" \"" + dom + "\"", u"BenchMove Dom" + Utf8ToUtf16(std::to_string(k)),
                 "fileinto :create \"Dom" + std::to_string(k) + "\"; stop;", false});
  }
  return r;
}

// The value is a high-water mark in kilobytes on Linux and never falls. For RUSAGE_CHILDREN it is
// the largest single child already waited for, not a sum.
long PeakKB(int Who) {
  rusage u{};
  getrusage(Who, &u);
  return u.ru_maxrss;
}

bool WriteFile(const std::string &Path, const std::string &Data) {
  std::ofstream f(Path, std::ios::binary);
  f << Data;
  // A stream that did not open stays failed through the write, so this one test catches that as
  // well.
  return static_cast<bool>(f);
}

// Runs sieve-filter over the Maildir; the seconds it took, negative on failure.
double RunSieveFilter(const std::string &Dir, const std::string &Script) {
  // Run as root, the mail is handled under the dovecot user and group; otherwise under the
  // caller's own numeric ids.
  const bool root = geteuid() == 0;
  std::string user = root ? "dovecot" : std::to_string(geteuid());
  std::string group = root ? "dovecot" : std::to_string(getegid());
  // Mail, run folder and log all lie below Dir, so the machine's own Dovecot settings play no
  // part.
  std::string conf = "mail_location = maildir:" + Dir + "/home/Maildir\nmail_home = " + Dir +
                     "/home\nbase_dir = " + Dir + "/run\nlog_path = " + Dir + "/sieve.log\nssl = no\n";
  if (!WriteFile(Dir + "/dovecot.conf", conf)) return -1;
  std::filesystem::create_directories(Dir + "/run");
  if (root) {
    // Mail is never handled as root: the package's own user takes the Maildir.
    std::vector<std::string> chown{"chown", "-R", "dovecot:dovecot", Dir + "/home", Dir + "/run"};
    std::vector<char *> a;
    for (auto &s : chown) a.push_back(s.data());
    a.push_back(nullptr);
    pid_t p;
    if (posix_spawnp(&p, "chown", nullptr, nullptr, a.data(), environ) != 0) return -1;
    int st = 0;
    // The change of owner has to be over before sieve-filter opens the Maildir.
    waitpid(p, &st, 0);
    // The package's user reaches the script and the Maildir through the bench's folders.
    const std::string parent = Dir.substr(0, Dir.find_last_of('/'));
    chmod(parent.c_str(), 0755);
    chmod(Dir.c_str(), 0755);
    chmod(Script.c_str(), 0644);
  }
  // Without -e sieve-filter only simulates, and without -W it may not change the source mailbox;
  // the moves that main counts need both. The lowered first_valid ids let Dovecot accept the low
  // id of a system user.
  std::vector<std::string> args{"sieve-filter", "-c", Dir + "/dovecot.conf", "-o", "mail_uid=" + user,
                                "-o", "mail_gid=" + group, "-o", "first_valid_uid=1", "-o", "first_valid_gid=1",
                                "-e", "-W", Script, "INBOX"};
  std::vector<char *> argv;
  for (auto &s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  // These strings must live until the spawn, because env holds bare pointers into them.
  std::string home = "HOME=" + Dir + "/home", usr = "USER=" + user;
  const char *path = std::getenv("PATH");
  std::string pathVar = std::string("PATH=") + (path ? path : "/usr/bin:/bin");
  // Replaces the whole environment of the child; only PATH is carried over, with a default if it
  // is unset.
  std::vector<char *> env{home.data(), usr.data(), pathVar.data(), nullptr};
  // Its report of every message goes to a file of the bench's folder.
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  const std::string report = Dir + "/sieve-filter.out";
  posix_spawn_file_actions_addopen(&io, 1, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Actions run in the order they were added, so descriptor 2 joins descriptor 1 after that one
  // has been sent to the file.
  posix_spawn_file_actions_adddup2(&io, 1, 2);
  // The clock includes the start of the process, but not the configuration file or the change of
  // owner.
  auto t = Clock::now();
  pid_t pid;
  const int spawned = posix_spawnp(&pid, "sieve-filter", &io, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&io);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Seconds(t);
}

// A folder that cannot be opened counts as 0. That is a normal case: ":create" makes a folder only
// when a first message is filed there.
int CountFiles(const std::string &Dir) {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator(Dir, ec); !ec && it != std::filesystem::directory_iterator(); ++it)
    ++n;
  return n;
}

}  // namespace

int main(int argc, char **argv) {
  // Line buffering shows each result as soon as its step ends, even when the output goes into a
  // pipe.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // An argument that is not a number becomes 0 and is turned away below.
  const int n = argc > 1 ? std::atoi(argv[1]) : bench::Size(100000, 1000);
  if (n <= 0) {
    Fail("the message count must be positive");
    return 1;
  }
  TTempDir dir("filter-runs-bench");
  SetStoreEncrypted(true);
  SetStoreKey("0123456789abcdef", 16, 2);
  TUser U;
  U.AfterConstruction();
  U.SetName(u"bench");
  TMailFolder inbox;
  inbox.User = &U;
  std::map<TMailFolder *, std::u16string> files{{&inbox, Utf8ToUtf16(dir.Path() + "/inbox.EPB")}};
  std::vector<std::unique_ptr<TMailFolder>> targets;
  for (const char *prefix : {"List", "Dom"})
    for (int k = 0; k < 5; ++k) {
      targets.push_back(std::make_unique<TMailFolder>());
      targets.back()->User = &U;
      // Yields "List0" to "List4" and "Dom0" to "Dom4"; the BenchMove texts in Rules must use
      // exactly these names.
      const std::string name = prefix + std::to_string(k);
      files[targets.back().get()] = Utf8ToUtf16(dir.Path() + "/" + name + ".EPB");
      gTargets[Utf8ToUtf16(name)] = targets.back().get();
    }
  bench::InstallBenchFolders(files);
  RegisterFilterActionClass(FilterNameHash(u"BenchMove"), [] { return std::make_unique<TBenchMoveAction>(); });

  // The same messages in the base and in the Maildir.
  const std::string maildir = dir.Path() + "/sieve/home/Maildir";
  for (const char *sub : {"/cur", "/new", "/tmp"}) std::filesystem::create_directories(maildir + sub);
  {
    auto t = Clock::now();
    TFolderSession MB(&inbox, TSessionKind::Write);
    if (!MB) {
      Fail("the inbox cannot be written");
      return 1;
    }
    for (int i = 0; i < n; ++i) {
      const std::string m = Message(i);
      TMemoryStream S(m);
      // Stored without flags, like the Maildir file whose name has nothing after "2,", so both
      // sides start from the same state.
      if (!MB->StoreMsg(&S, {}, 0, 0, u"").Stored() ||
          !WriteFile(maildir + "/cur/" + std::to_string(i) + ".bench:2,", m)) {
        Fail("storing failed at " + std::to_string(i));
        return 1;
      }
    }
    // The run below opens the base anew for reading, so a failed commit ends the bench here.
    if (!MB->Commit()) {
      Fail("the folder's base does not commit");
      return 1;
    }
    MB.End();
    std::printf("fill:          %8.3f s  %d messages in the base and in the Maildir\n", Seconds(t), n);
  }

  // The filters and the Sieve script.
  std::vector<TRule> rules = Rules();
  AccountFilters(U).CreateFilterDB(Utf8ToUtf16(dir.Path() + "/bench.ERB"));
  TFilterStorage *store = AccountFilterStore(U);
  if (!store || !store->GetFilterSet(kFilterKindIncoming)) {
    Fail("the filter store cannot be made");
    return 1;
  }
  std::string script = "require [\"fileinto\", \"imap4flags\", \"regex\", \"mailbox\"];\n";
  for (std::size_t i = 0; i < rules.size(); ++i) {
    // The condition is wrapped in a group only to get its text form, which is what the stored
    // filter is given.
    TMsgComplexFilter group;
    group.Add(std::move(rules[i].Condition));
    TMessageFilter f(&U);
    f.SetName(u"rule " + Utf8ToUtf16(std::to_string(i)));
    f.SetFilterText(group.GetText());
    f.SetIsActive(true);
    f.SetIsContinue(rules[i].Continue);
    // SetText counts positions from 1.
    int pos = 1;
    // The first word names the action. "Flag" has no space, so find returns npos and substr yields
    // the whole text.
    std::unique_ptr<TFilterAction> a = CreateFilterAction(FilterNameHash(rules[i].Action.substr(0, rules[i].Action.find(u' '))));
    a->SetText(rules[i].Action, pos);
    f.Add(std::move(a));
    // The set gets the object that the store returns, not f, which is gone at the end of this
    // turn.
    auto *own = dynamic_cast<TMessageFilter *>(store->UpdateItem(&f));
    store->GetFilterSet(kFilterKindIncoming)->AddFilter(own);
    script += "if " + rules[i].Sieve + " { " + rules[i].SieveAction + " }\n";
  }
  // Saves the set once all its filters have been added.
  store->UpdateItem(store->GetFilterSet(kFilterKindIncoming));
  if (!WriteFile(dir.Path() + "/sieve/rules.sieve", script)) {
    Fail("the Sieve script cannot be written");
    return 1;
  }

  // Taken after the fill, because the mark already includes the memory that storing the messages
  // needed. Only the rise to peakOurs belongs to the filters.
  const long peakBefore = PeakKB(RUSAGE_SELF);
  double ours = 0;
  int moved = 0;
  {
    auto t = Clock::now();
    // The caller holds its base open for the whole folder, as the store thread does.
    TFolderSession MB(&inbox, TSessionKind::Read);
    if (!MB) {
      Fail("the inbox cannot be opened");
      return 1;
    }
    for (std::int32_t i = 0; i < n; ++i) {
      bool deleted = false;
      // A fresh copy in each turn, so nothing the call does to pos can disturb the loop counter.
      std::int32_t pos = i;
      if (RunMsgFilters(&MB.Base(), &inbox, pos, TMsgProcessOptions{mpoRemove}, nullptr, deleted, {kFilterKindIncoming}))
        ++moved;
    }
    MB.End();
    // The time includes the opening and the closing of the session.
    ours = Seconds(t);
  }
  const long peakOurs = PeakKB(RUSAGE_SELF);
  std::printf("filters:       %8.3f s  %9.0f messages/s  %d moved  peak memory %ld KB (%ld KB before the run)\n",
              ours, n / ours, moved, peakOurs, peakBefore);

  const double sieve = RunSieveFilter(dir.Path() + "/sieve", dir.Path() + "/sieve/rules.sieve");
  if (sieve < 0) {
    Fail("sieve-filter (package dovecot-sieve) did not run; see scripts/install-deps.sh");
    return 1;
  }
  int sieveMoved = 0;
  // Subfolders of a Maildir start with a dot, as in ".List0". A filed message may lie in "cur" or
  // in "new", so both are counted.
  for (int k = 0; k < 5; ++k)
    sieveMoved += CountFiles(maildir + "/.List" + std::to_string(k) + "/cur") +
                  CountFiles(maildir + "/.Dom" + std::to_string(k) + "/cur") +
                  CountFiles(maildir + "/.List" + std::to_string(k) + "/new") +
                  CountFiles(maildir + "/.Dom" + std::to_string(k) + "/new");
  std::printf("sieve-filter:  %8.3f s  %9.0f messages/s  %d moved  peak memory %ld KB\n", sieve, n / sieve, sieveMoved,
              PeakKB(RUSAGE_CHILDREN));
  bench::Goal(ours <= sieve, "no slower than sieve-filter on header-only rules (%.3f against %.3f s)", ours, sieve);
  // Equal counts show that both engines did the same moves. A difference fails the bench even if
  // the time goal was met.
  if (moved != sieveMoved) Fail("the two runs moved different numbers of messages");

  // The account's filters are unloaded while the action registry still exists, and the store's key
  // is cleared last.
  AccountFilters(U).UnloadSorting();
  FinalizeStdMsgActions();
  FreeMsgActionRegistry();
  RemoveUnixFolderStore();
  FinalizeMBase();
  ClearStoreKey();
  // A failed step outweighs the goals: it gives 1 whatever they say.
  return bench::StepFailures() ? 1 : bench::ExitCode();
}
