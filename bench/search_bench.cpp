// A search over five folders of the encrypted store holding 100,000
// generated messages (2.5 KB on average), through the search engine's folder
// processor and searchers: by flags and receive date alone, by subject, by
// sender and by body text. Beside it, in the same run, grep -rlF -i over a
// Maildir of the same messages and notmuch search over that Maildir (its
// index built before the timing; the indexing time is printed apart).
// Each search is timed twice and its better time counts, for every runner.
// Goals: the attribute-only search under 0.3 s, the subject and sender
// searches at least twice as fast as grep, the body search no slower than
// grep. Exits non-zero when grep or notmuch is missing, a step fails, or a
// search finds another number of messages than the generator put there.
// Usage: search_bench [message count]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/store_files.h"
#include "foundation/date_time.h"
#include "foundation/streams.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "msgbase/unix_folder_store.h"
#include "platform/utf.h"
#include "search/finder/find_params.h"
#include "search/finder/finder_holder.h"
#include "search/finder/finder_loaders.h"
#include "tests/support/temp_dir.h"
#include "bench/bench_goals.h"
#include "bench/bench_store_folders.h"
#include "bench/notmuch_maildir.h"

extern char **environ;

namespace {

using bench::Clock;

double Seconds(Clock::time_point Since) { return bench::SecondsSince(Since); }
void Fail(const std::string &What) { bench::StepFailed("search_bench", What); }

constexpr int kFolders = 5;
// 2025-01-01 00:00 UTC; the messages are received at even steps over the year.
constexpr std::int64_t kFirstReceived = 1735689600;
std::int64_t gReceivedStep = 300;

// The words each search looks for appear only in the field it searches.
constexpr const char *kSubjectWord = "quarterly";  // every 50th subject
constexpr const char *kSenderWord = "zanzibar";    // every 70th sender's domain
constexpr const char *kBodyWord = "marmalade";     // every 40th body, in either case

bool SubjectHit(int I) { return I % 50 == 7; }
bool SenderHit(int I) { return I % 70 == 3; }
bool BodyHit(int I) { return I % 40 == 11; }
bool IsFlagged(int I) { return I % 9 == 0; }
bool IsRead(int I) { return I % 3 != 0; }
std::int64_t Received(int I) { return kFirstReceived + I * gReceivedStep; }

const char *const kFiller[] = {"meeting", "report", "budget", "travel", "office", "project", "review", "lunch",
                               "schedule", "notes",  "draft",  "client", "update", "plan",    "team",   "week"};

std::string FillerWords(std::mt19937 &Rng, int N) {
  std::string s;
  for (int i = 0; i < N; ++i) {
    if (i) s += (i % 12 == 0) ? "\r\n" : " ";
    s += kFiller[Rng() % 16];
  }
  return s;
}

// The Date header of a Unix time, in English whatever the locale.
std::string DateHeader(std::int64_t T) {
  static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = static_cast<std::time_t>(T);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string Message(std::mt19937 &Rng, int I) {
  const std::string from = SenderHit(I) ? "Agent " + std::to_string(I) + " <agent@" + kSenderWord + ".example>"
                                        : "User " + std::to_string(I % 997) + " <user" + std::to_string(I % 997) +
                                              "@dom" + std::to_string(I % 41) + ".example>";
  std::string subject = FillerWords(Rng, 4);
  if (SubjectHit(I)) subject = "The " + std::string(kSubjectWord) + " " + subject;
  std::string m = "From: " + from + "\r\nTo: Me <me@example.org>\r\nSubject: " + subject + " " +
                  std::to_string(I) + "\r\nDate: " + DateHeader(Received(I)) + "\r\nMessage-ID: <s" +
                  std::to_string(I) + "@bench.example>\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
  // 1.2 to 3.8 KB of text.
  const std::size_t size = 1200 + Rng() % 2600;
  std::string body;
  while (body.size() < size) body += FillerWords(Rng, 12) + "\r\n";
  if (BodyHit(I)) {
    const std::size_t at = body.size() / 2;
    const std::size_t line = body.find("\r\n", at);
    body.insert(line == std::string::npos ? body.size() : line, I % 80 == 11 ? " Marmalade" : " marmalade");
  }
  return m + body;
}

// Runs a program with the given extra environment, counting the lines of
// its output; the seconds it took, negative when it could not run or failed.
double RunCounting(std::vector<std::string> Args, const std::vector<std::string> &Env, long &Lines) {
  int out[2];
  if (pipe(out) != 0) return -1;
  std::vector<char *> argv;
  for (std::string &s : Args) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings(Env);
  for (char **e = environ; *e; ++e) envStrings.emplace_back(*e);
  std::vector<char *> envp;
  for (std::string &s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_adddup2(&io, out[1], 1);
  posix_spawn_file_actions_addclose(&io, out[0]);
  const auto t = Clock::now();
  pid_t pid;
  const int spawned = posix_spawnp(&pid, argv[0], &io, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&io);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return -1;
  }
  Lines = 0;
  char buf[1 << 16];
  for (ssize_t got; (got = read(out[0], buf, sizeof buf)) > 0;) Lines += std::count(buf, buf + got, '\n');
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  // grep answers 1 when nothing matched; only 2 and above are failures.
  if (WEXITSTATUS(status) > 1) return -1;
  return Seconds(t);
}

// Counts what a search hands the window.
class TCountingUpdater : public TFindMsgUpdater {
public:
  void AddMessage(TMailMessage *) override { ++Found; }
  void UpdateInt(TObject *, std::int32_t, std::int64_t) override {}
  bool CheckStop() override { return false; }
  long Found = 0;
};

struct TSearch {
  const char *Name;
  std::uint32_t Scope;
  std::u16string Text;
  std::function<bool(int)> Expected;
  std::string GrepWord;  // empty: no grep run
  std::string NotmuchQuery;
};

}  // namespace

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const int n = argc > 1 ? std::atoi(argv[1]) : bench::Size(100000, 2000);
  if (n <= 0) {
    Fail("the message count must be positive");
    return 1;
  }
  gReceivedStep = std::max<std::int64_t>(1, 365 * 86400 / n);
  TTempDir dir("search-bench");
  // The folders of the generated messages, and one for the MIME corpus.
  bench::TStoreFolders store(dir.Path(), kFolders + 1);
  auto &folders = store.Folders;

  // The same messages in the five bases and in one Maildir, with the same flags.
  const std::string mailRoot = dir.Path() + "/mail";
  const std::string maildir = mailRoot + "/cur";
  for (const char *sub : {"/cur", "/new", "/tmp"}) std::filesystem::create_directories(mailRoot + sub);
  long long bytes = 0;
  {
    const auto t = Clock::now();
    std::mt19937 rng(4242);
    for (int k = 0; k < kFolders; ++k) {
      TFolderSession MB(folders[static_cast<std::size_t>(k)].get(), TSessionKind::Write);
      if (!MB) {
        Fail("a folder's base cannot be written");
        return 1;
      }
      for (int i = k; i < n; i += kFolders) {
        const std::string m = Message(rng, i);
        bytes += static_cast<long long>(m.size());
        const std::uint32_t flags = (IsFlagged(i) ? mmflag::Flagged : 0) | (IsRead(i) ? mmflag::Read : 0);
        const std::string info = std::string(":2,") + (IsFlagged(i) ? "F" : "") + (IsRead(i) ? "S" : "");
        TMemoryStream S(m);
        if (!MB->StoreMsg(&S, {}, flags, 0, u"", nullptr, {}, static_cast<std::uint32_t>(Received(i))).Stored() ||
            !bench::WriteWholeFile(maildir + "/" + std::to_string(i) + ".bench" + info, m)) {
          Fail("storing failed at " + std::to_string(i));
          return 1;
        }
      }
      if (!MB->Commit()) {
        Fail("a folder's base does not commit");
        return 1;
      }
      MB.End();
    }
    std::printf("fill:           %8.3f s  %d messages, %.0f bytes on average, in %d folders and in the Maildir\n",
                Seconds(t), n, static_cast<double>(bytes) / n, kFolders);
  }

  // notmuch's index of the Maildir, built before any timing.
  const std::string notmuchConfig = dir.Path() + "/notmuch-config";
  if (!bench::WriteNotmuchConfig(notmuchConfig, mailRoot)) {
    Fail("the notmuch configuration cannot be written");
    return 1;
  }
  const std::vector<std::string> notmuchEnv{"NOTMUCH_CONFIG=" + notmuchConfig};
  {
    long lines = 0;
    const double indexing = RunCounting({"notmuch", "new", "--quiet"}, notmuchEnv, lines);
    if (indexing < 0) {
      Fail("notmuch (package notmuch) did not index the Maildir; see scripts/install-deps.sh");
      return 1;
    }
    std::printf("notmuch new:    %8.3f s  (indexing, apart from the searches)\n", indexing);
  }

  // The received-after day: midnight of 1 July 2025, local time, as the searcher takes it.
  std::tm july{};
  july.tm_year = 2025 - 1900;
  july.tm_mon = 6;
  july.tm_mday = 1;
  july.tm_isdst = -1;
  const std::int64_t julyStart = static_cast<std::int64_t>(std::mktime(&july));
  const std::string julyText = std::to_string(julyStart);

  using namespace findscope;
  const TSearch searches[] = {
      {"flags and date", Flagged | Unread | ReceivedAfter, u"",
       [&](int I) { return IsFlagged(I) && !IsRead(I) && Received(I) >= julyStart; }, "",
       "tag:flagged and tag:unread and date:@" + julyText + ".."},
      {"subject", TextPresent, u"&\r\n30:" + Utf8ToUtf16(kSubjectWord), SubjectHit, kSubjectWord,
       std::string("subject:") + kSubjectWord},
      {"sender", TextPresent, u"&\r\n10:" + Utf8ToUtf16(kSenderWord), SenderHit, kSenderWord,
       std::string("from:") + kSenderWord},
      {"body", TextPresent, u"&\r\n00:" + Utf8ToUtf16(kBodyWord), BodyHit, kBodyWord, kBodyWord},
  };
  std::map<std::string, double> ours, grep;
  for (const TSearch &s : searches) {
    long expected = 0;
    for (int i = 0; i < n; ++i) expected += s.Expected(i) ? 1 : 0;

    auto *params = new TFindMsgParams();
    params->IncRef();
    params->fScope = s.Scope;
    params->fText = s.Text;
    params->fDTAfterST = TSystemTime{2025, 7, 0, 1, 0, 0, 0, 0};
    double best = -1;
    long found = 0;
    for (int round = 0; round < 2; ++round) {
      auto *updater = new TCountingUpdater();
      updater->IncUse();
      {
        TLocalFolderFinderProcessor processor(nullptr, params, updater);
        for (int k = 0; k < kFolders; ++k) processor.AddFolder(folders[static_cast<std::size_t>(k)].get());
        const auto t = Clock::now();
        processor.MainAction();
        const double took = Seconds(t);
        if (best < 0 || took < best) best = took;
      }
      found = updater->Found;
      updater->DecUse();
    }
    params->DecRef();
    ours[s.Name] = best;
    std::printf("%-15s pellam  %8.3f s  %6ld found\n", s.Name, best, found);
    if (found != expected)
      Fail(std::string(s.Name) + ": the search found " + std::to_string(found) + " messages, not " +
           std::to_string(expected));

    if (!s.GrepWord.empty()) {
      double g = -1;
      long lines = 0;
      for (int round = 0; round < 2; ++round) {
        const double took = RunCounting({"grep", "-rlF", "-i", "--", s.GrepWord, maildir}, {}, lines);
        if (took < 0) {
          Fail("grep did not run");
          return 1;
        }
        if (g < 0 || took < g) g = took;
      }
      grep[s.Name] = g;
      std::printf("%-15s grep    %8.3f s  %6ld found\n", s.Name, g, lines);
      if (lines != expected) Fail(std::string(s.Name) + ": grep found " + std::to_string(lines));
    }
    double nm = -1;
    long lines = 0;
    for (int round = 0; round < 2; ++round) {
      const double took = RunCounting({"notmuch", "search", "--output=files", s.NotmuchQuery}, notmuchEnv, lines);
      if (took < 0) {
        Fail("notmuch search did not run");
        return 1;
      }
      if (nm < 0 || took < nm) nm = took;
    }
    std::printf("%-15s notmuch %8.3f s  %6ld found\n", s.Name, nm, lines);
    if (lines != expected) std::printf("  (notmuch's query finds another set: its terms are not ours)\n");
  }

  // The MIME corpus: its messages in the last folder and as files, the body
  // search beside grep over the files (which sees the words only where they
  // stand undecoded) and notmuch over a Maildir of them.
  const int mimeCount = bench::Size(10000, 500);
  const std::string mimeFiles = dir.Path() + "/mime";
  long mimeExpected = -1;
  {
    long lines = 0;
    if (RunCounting({"python3", PELLAM_SOURCE_DIR "/scripts/gen-mime-corpus.py", std::to_string(mimeCount), mimeFiles},
                    {}, lines) < 0) {
      Fail("scripts/gen-mime-corpus.py did not run");
      return 1;
    }
    std::ifstream hits(mimeFiles + "/expected.txt");
    mimeExpected = 0;
    for (std::string line; std::getline(hits, line);) ++mimeExpected;
    TFolderSession MB(folders.back().get(), TSessionKind::Write);
    if (!MB) {
      Fail("the MIME folder's base cannot be written");
      return 1;
    }
    const std::string mimeMaildir = dir.Path() + "/mimemail";
    for (const char *sub : {"/cur", "/new", "/tmp"}) std::filesystem::create_directories(mimeMaildir + sub);
    for (int i = 0; i < mimeCount; ++i) {
      std::ifstream f(mimeFiles + "/" + std::to_string(i) + ".eml", std::ios::binary);
      const std::string m((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      TMemoryStream S(m);
      if (m.empty() || !MB->StoreMsg(&S, {}, 0, 0, u"", nullptr, {}, static_cast<std::uint32_t>(Received(i))).Stored() ||
          !bench::WriteWholeFile(mimeMaildir + "/cur/" + std::to_string(i) + ".mime:2,", m)) {
        Fail("storing the MIME corpus failed at " + std::to_string(i));
        return 1;
      }
    }
    if (!MB->Commit()) {
      Fail("the MIME folder's base does not commit");
      return 1;
    }
    MB.End();
  }
  const std::string mimeWord = "fa\xc3\xa7" "ade";
  {
    auto *params = new TFindMsgParams();
    params->IncRef();
    params->fScope = findscope::TextPresent;
    params->fText = u"&\r\n00:" + Utf8ToUtf16(mimeWord);
    double best = -1;
    long found = 0;
    for (int round = 0; round < 2; ++round) {
      auto *updater = new TCountingUpdater();
      updater->IncUse();
      {
        TLocalFolderFinderProcessor processor(nullptr, params, updater);
        processor.AddFolder(folders.back().get());
        const auto t = Clock::now();
        processor.MainAction();
        const double took = Seconds(t);
        if (best < 0 || took < best) best = took;
      }
      found = updater->Found;
      updater->DecUse();
    }
    params->DecRef();
    ours["mime body"] = best;
    std::printf("%-15s pellam  %8.3f s  %6ld found (%d MIME messages, %ld hold the word)\n", "mime body", best, found,
                mimeCount, mimeExpected);
    if (found != mimeExpected)
      Fail("mime body: the search found " + std::to_string(found) + " messages, not " + std::to_string(mimeExpected));
    double g = -1;
    long lines = 0;
    for (int round = 0; round < 2; ++round) {
      const double took = RunCounting({"grep", "-rlF", "-i", "--include=*.eml", "--", mimeWord, mimeFiles}, {}, lines);
      if (took < 0) {
        Fail("grep did not run");
        return 1;
      }
      if (g < 0 || took < g) g = took;
    }
    grep["mime body"] = g;
    std::printf("%-15s grep    %8.3f s  %6ld found (only where the word stands undecoded)\n", "mime body", g, lines);
    const std::string nmConfig = dir.Path() + "/notmuch-mime-config";
    if (bench::WriteNotmuchConfig(nmConfig, dir.Path() + "/mimemail")) {
      const std::vector<std::string> env{"NOTMUCH_CONFIG=" + nmConfig};
      long ignored = 0;
      if (RunCounting({"notmuch", "new", "--quiet"}, env, ignored) >= 0 &&
          RunCounting({"notmuch", "search", "--output=files", mimeWord}, env, lines) >= 0)
        std::printf("%-15s notmuch            %6ld found\n", "mime body", lines);
    }
  }

  bench::Goal(ours["mime body"] <= grep["mime body"], "the body search over MIME no slower than grep (%.3f against %.3f s)",
              ours["mime body"], grep["mime body"]);
  bench::Goal(ours["flags and date"] < 0.3, "the search by flags and date alone under 0.3 s (%.3f s)",
              ours["flags and date"]);
  bench::Goal(ours["subject"] * 2 <= grep["subject"], "the subject search at least twice as fast as grep (%.3f against %.3f s)",
              ours["subject"], grep["subject"]);
  bench::Goal(ours["sender"] * 2 <= grep["sender"], "the sender search at least twice as fast as grep (%.3f against %.3f s)",
              ours["sender"], grep["sender"]);
  bench::Goal(ours["body"] <= grep["body"], "the body search no slower than grep (%.3f against %.3f s)", ours["body"],
              grep["body"]);

  RemoveUnixFolderStore();
  FinalizeMBase();
  ClearStoreKey();
  return bench::StepFailures() ? 1 : bench::ExitCode();
}
