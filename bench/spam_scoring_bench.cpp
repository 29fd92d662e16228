// Spam scoring during a mail check, as a user waits for it: the program's
// own check ("pellam /CHECKALL", one POP3 account) fetches 1,000 messages
// from Dovecot once without a plug-in and once with the test plug-in that
// scores every message through SpamAssassin's spamd (junk above 60), beside
// spamc sending the same messages to the same spamd, one run per message as
// a mail filter would, in the same run. Every tenth message carries the
// GTUBE test line. Goal: the check with scoring takes at most the check
// alone plus 1.2 times spamc's time. Exits non-zero when the goal is missed
// or a step fails (a server that does not start, spamc missing, a check that
// fails or reports the wrong number of messages, spamd seeing fewer messages
// than were fetched).
// Usage: spam_scoring_bench

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "bench/bench_goals.h"
#include "bench/program_check.h"
#include "bench/run_tool.h"

namespace {

namespace fs = std::filesystem;
constexpr const char *kBench = "spam_scoring_bench";
const int kCount = bench::Size(1000, 20);

std::string Message(int I) {
  std::string m = "From: Sender " + std::to_string(I % 97) + " <s" + std::to_string(I % 97) + "@example.org>\n"
                  "To: tester@example.org\nSubject: scored message " + std::to_string(I) + "\n"
                  "Message-ID: <spam" + std::to_string(I) + "@example.org>\n"
                  "Date: Mon, 1 Jun 2026 10:00:00 +0000\n\n";
  if (I % 10 == 4) m += "XJS*C4JDBQADN1.NSBN3*2IDNEN*GTUBE-STANDARD-ANTI-UBE-TEST-EMAIL*C.34X\n\n";
  for (int l = 0; m.size() < 2500 + static_cast<std::size_t>(I % 30) * 100; ++l)
    m += "Line " + std::to_string(l) + " of the notes about the meeting of message " + std::to_string(I) + ".\n";
  return m;
}

// Puts the messages into the Maildir again (a check takes them off the
// server), owned by the server's user when running as root.
void FillMaildir(const std::string &Maildir, const std::vector<std::string> &Messages) {
  fs::remove_all(Maildir);
  for (const char *sub : {"cur", "new", "tmp"}) fs::create_directories(Maildir + "/" + sub);
  for (std::size_t i = 0; i < Messages.size(); ++i)
    std::ofstream(Maildir + "/cur/" + std::to_string(1700000000 + i) + ".M" + std::to_string(i) + ".bench:2,S",
                  std::ios::binary)
        << Messages[i];
  if (getuid() == 0) {
    const passwd *pw = getpwnam("dovecot");
    if (!pw) bench_corpus::Fail(kBench, "no dovecot user");
    const std::string top = fs::path(Maildir).parent_path().string();
    for (const auto &e : fs::recursive_directory_iterator(top))
      if (chown(e.path().c_str(), pw->pw_uid, pw->pw_gid) != 0) bench_corpus::Fail(kBench, "chown");
    if (chown(top.c_str(), pw->pw_uid, pw->pw_gid) != 0) bench_corpus::Fail(kBench, "chown");
  }
}

std::string Value(const std::string &Out, const std::string &Key) {
  const std::size_t at = Out.find(Key + "=");
  if (at == std::string::npos) return {};
  const std::size_t from = at + Key.size() + 1;
  return Out.substr(from, Out.find('\n', from) - from);
}

// The messages spamd has scored so far, by the result lines of its log.
int SpamdResults(const std::string &Log) {
  std::ifstream in(Log);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.find("spamd: result:") != std::string::npos;
  return n;
}

}  // namespace

int main() {
  const std::string plugin = std::string(PELLAM_TEST_PLUGIN_DIR) + "/plx_spamd.so";
  if (access(plugin.c_str(), F_OK) != 0) bench_corpus::Fail(kBench, "the spamd test plug-in is not built");
  if (bench::RunTool({"spamc", "-V"}, nullptr, true) != 0) bench_corpus::Fail(kBench, "spamc is missing (Debian spamc)");
  const char *tmpRoot = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmpRoot && *tmpRoot ? tmpRoot : "/tmp") + "/spambenchXXXXXX";
  if (!mkdtemp(tmpl.data())) bench_corpus::Fail(kBench, "mkdtemp");
  const std::string dir = tmpl;
  if (getuid() == 0) chmod(dir.c_str(), 0755);
  const std::string peers = std::string(PELLAM_SOURCE_DIR) + "/tests/peers/";
  std::string out;
  if (bench::RunTool({peers + "dovecot.sh", "start", dir + "/dovecot", "pop3", "apop"}, &out, true) != 0)
    bench_corpus::Fail(kBench, "dovecot did not start");
  const std::string pop3 = Value(out, "POP3_PORT");
  out.clear();
  fs::create_directories(dir + "/spamd");
  if (bench::RunTool({peers + "spamd.sh", "start", dir + "/spamd"}, &out, true) != 0) {
    bench::RunTool({peers + "dovecot.sh", "stop", dir + "/dovecot"}, nullptr, true);
    bench_corpus::Fail(kBench, "spamd did not start");
  }
  const std::string spamdPort = Value(out, "PORT");
  const std::string spamdLog = dir + "/spamd/spamd.log";
  // The plug-in in the program finds spamd and a word list of its own through these.
  setenv("PELLAM_SPAMD_PORT", spamdPort.c_str(), 1);
  fs::create_directories(dir + "/words");
  setenv("PELLAM_BOGOFILTER_DIR", (dir + "/words").c_str(), 1);

  std::vector<std::string> messages;
  for (int i = 0; i < kCount; ++i) messages.push_back(Message(i));
  const std::string maildir = dir + "/dovecot/mail/tester/Maildir";

  // Two profiles of one account each: without a plug-in, and with the
  // scoring plug-in sending junk above 60 to the junk folder.
  auto check = [&](const std::string &Name, bool Scored) {
    bench::TProgramCheck program;
    std::string why;
    if (!program.Place(dir + "/" + Name, why) || !program.SetUpToken(why)) bench_corpus::Fail(kBench, why);
    if (!program.Prepare({"--mail", "Work", pop3, "25", "secret"})) bench_corpus::Fail(kBench, "the accounts helper failed");
    if (Scored && !program.Prepare({"--plugin", plugin, "60"}))
      bench_corpus::Fail(kBench, "the plug-in settings could not be written");
    FillMaildir(maildir, messages);
    const int before = SpamdResults(spamdLog);
    const bench::TProgramRun run = program.CheckAll();
    if (run.Exit != 0) bench::StepFailed(kBench, Name + ": the check failed: " + run.Output);
    const long reported = bench::TProgramCheck::NewMessages(run.Output, "Work");
    if (reported != kCount)
      bench::StepFailed(kBench, Name + ": the check reported " + std::to_string(reported) + " new messages");
    const int scored = SpamdResults(spamdLog) - before;
    if (Scored ? scored < kCount : scored != 0)
      bench::StepFailed(kBench, Name + ": spamd scored " + std::to_string(scored) + " messages");
    return run.Seconds;
  };
  const double alone = check("alone", false);
  const double scoredCheck = check("scored", true);

  // spamc over the same messages, one run each.
  fs::create_directories(dir + "/files");
  std::vector<std::string> files;
  for (int i = 0; i < kCount; ++i) {
    files.push_back(dir + "/files/" + std::to_string(i) + ".eml");
    std::ofstream(files.back(), std::ios::binary) << messages[static_cast<std::size_t>(i)];
  }
  int spam = 0, failed = 0;
  const auto t0 = bench::Clock::now();
  for (const std::string &f : files) {
    // -c answers the score; the exit status is 1 for spam.
    const int rc = bench::RunTool({"spamc", "-d", "127.0.0.1", "-p", spamdPort, "-c"}, nullptr, false, f);
    spam += rc == 1;
    failed += rc != 0 && rc != 1;
  }
  const double spamc = bench::SecondsSince(t0);
  if (failed) bench::StepFailed(kBench, std::to_string(failed) + " spamc runs failed");
  if (spam != kCount / 10) bench::StepFailed(kBench, "spamc rated " + std::to_string(spam) + " messages as spam");

  bench::RunTool({peers + "spamd.sh", "stop", dir + "/spamd"}, nullptr, true);
  bench::RunTool({peers + "dovecot.sh", "stop", dir + "/dovecot"}, nullptr, true);
  fs::remove_all(dir);
  std::printf("%d messages: check alone %.2f s, check with scoring %.2f s, spamc %.2f s\n", kCount, alone,
              scoredCheck, spamc);
  bench::Goal(scoredCheck <= alone + 1.2 * spamc,
              "the check with scoring within the check alone plus 1.2 times spamc's time: %.2f s <= %.2f s",
              scoredCheck, alone + 1.2 * spamc);
  return bench::StepFailures() ? 1 : bench::ExitCode();
}
