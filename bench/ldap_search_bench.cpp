// A user waits for a directory search: the directory client against a
// private slapd (tests/peers/slapd.sh) holding 10,000 entries, beside
// ldapsearch with the same filters against the same server in the same run.
// Two searches: a substring search that finds 1,000 entries and the listing
// of all 10,000. Each side connects, binds anonymously, searches and reads
// every entry; the best of three runs counts. Goal: the client takes at most
// twice ldapsearch's time for each. A smoke run uses 1,000 entries.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "addrbook/net/ldap_client.h"
#include "bench/bench_goals.h"
#include "platform/message_loop.h"
#include "bench/spawn.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

extern char **environ;

namespace {

using bench::Seconds;

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "ldap_search_bench: %s\n", Why.c_str());
  std::exit(2);
}

// Runs Args with its output thrown away; its exit status.
int SpawnQuiet(const std::vector<std::string> &Args) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char *> argv;
  for (const std::string &a : Args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// One search through the client from connect to the search's end; the
// number of entries found.
int ClientSearch(std::uint16_t Port, const std::string &Initial) {
  TLDAPClient c;
  c.Server = u"127.0.0.1";
  c.Port = Port;
  c.SearchBase = u"dc=example,dc=test";
  c.SearchScope = lssWholeSubtree;
  c.TimeoutSecs = 30;
  int found = 0;
  bool done = false, failed = false;
  c.OnFound = [&](TLDAPClient &, int, TLdapSearchResultEntry &) { ++found; };
  c.OnSearchDone = [&](TLDAPClient &, int, TLdapResult &) { done = true; };
  c.OnConnectFail = [&](TLDAPClient &, const std::string &) { failed = true; };
  c.OnDisconnect = [&](TLDAPClient &) { failed = true; };
  c.OnBind = [&](TLDAPClient &C) {
    std::unique_ptr<TLdapFilter> f;
    if (Initial.empty()) {
      auto eq = std::make_unique<TLdapFilterEqual>();
      eq->Attribute = "objectClass";
      eq->Value = "inetOrgPerson";
      f = std::move(eq);
    } else {
      auto sub = std::make_unique<TLdapFilterSubstring>();
      sub->Attribute = "cn";
      sub->AddInitial(Initial);
      f = std::move(sub);
    }
    if (C.Search(std::move(f), false) < 0) failed = true;
  };
  if (c.Connect() != 0) Fail("the client did not start its connection");
  const std::uint64_t start = GetTickCount64();
  while (!done && !failed) {
    if (GetTickCount64() - start > 120000) Fail("the client's search did not end");
    ProcessMessages();
    if (!done && !failed) WaitForMessages(5);
  }
  if (failed) Fail("the client's search failed");
  c.Disconnect();
  return found;
}

}  // namespace

int main() {
  const int count = bench::Size(10000, 1000);
  // A tenth of the entries: cn "Person 01000" to "Person 01999" of 10,000.
  const std::string initial = count == 10000 ? "Person 01" : "Person 001";
  const std::string filterText = "(cn=" + initial + "*)";
  if (SpawnQuiet({"sh", "-c", "command -v ldapsearch"}) != 0) Fail("ldapsearch is not installed (ldap-utils)");
  TTempDir dir("ldapbench");
  const std::string script = std::string(PELLAM_SOURCE_DIR) + "/tests/peers/slapd.sh";
  int code = -1;
  const std::string out = peer_tool::RunTool({script, "start", dir.Path(), std::to_string(count)}, {}, &code);
  if (code != 0) Fail("slapd did not start: " + out);
  std::uint16_t port = 0;
  for (const std::string &line : peer_tool::SplitLines(out))
    if (line.rfind("PORT=", 0) == 0) port = static_cast<std::uint16_t>(std::atoi(line.c_str() + 5));
  struct TStop {
    std::string Script, Dir;
    ~TStop() { SpawnQuiet({Script, "stop", Dir}); }
  } stop{script, dir.Path()};
  if (!port) Fail("slapd printed no port");

  SetMainThread();
  // The same attributes as the client asks for.
  std::vector<std::string> attrs;
  {
    TLDAPClient probe;
    attrs = probe.SearchAttributes();
  }
  const struct {
    const char *Name;
    std::string Initial, Text;
    int Want;
  } searches[] = {{"substring search", initial, filterText, count / 10},
                  {"listing", "", "(objectClass=inetOrgPerson)", count}};
  for (const auto &s : searches) {
    double ours = 1e9, theirs = 1e9;
    for (int run = 0; run < 3; ++run) {
      int got = 0;
      ours = std::min(ours, Seconds([&] { got = ClientSearch(port, s.Initial); }));
      if (got != s.Want) Fail(std::string(s.Name) + ": the client found " + std::to_string(got) + " entries");
      std::vector<std::string> args = {"ldapsearch", "-x", "-LLL", "-H", "ldap://127.0.0.1:" + std::to_string(port),
                                       "-b", "dc=example,dc=test", s.Text};
      args.insert(args.end(), attrs.begin(), attrs.end());
      int status = 0;
      theirs = std::min(theirs, Seconds([&] { status = SpawnQuiet(args); }));
      if (status != 0) Fail(std::string(s.Name) + ": ldapsearch failed");
    }
    std::printf("%s of %d entries (%d found): client %.3f s, ldapsearch %.3f s\n", s.Name, count, s.Want, ours,
                theirs);
    bench::Goal(ours <= 2 * theirs, "%s within twice ldapsearch's time (%.3f s against %.3f s)", s.Name, ours,
                theirs);
  }
  return bench::ExitCode();
}
