// Times what a user waits for while the new-account wizard finds servers:
// the set-up of a known domain (its preset looked up, then a connection to
// each server it names: Dovecot's IMAP, IMAPS, POP3 and POP3S and Postfix's
// SMTP and SMTPS on 127.0.0.1) and the server search of a domain whose names
// do not resolve (every probe of the table), beside `openssl s_client
// -connect` and `nc -z` to the same ports in the same run. Goals: a known
// domain's set-up within 2 s; an unknown domain's search ends within the
// probes' time-out. Any failure to do the work exits non-zero.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_goals.h"
#include "bench/spawn.h"
#include "dialogs/server_presets.h"
#include "dialogs/server_probes.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

extern char **environ;

namespace {

using bench::Seconds;
using bench::Spawn;

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "account_probe_bench: %s\n", Why.c_str());
  std::exit(1);
}

int ValueOf(const std::string &Out, const std::string &Key) {
  const std::size_t p = Out.find(Key + "=");
  return p == std::string::npos ? 0 : std::atoi(Out.c_str() + p + Key.size() + 1);
}

std::string TextOf(const std::string &Out, const std::string &Key) {
  const std::size_t p = Out.find(Key + "=");
  if (p == std::string::npos) return std::string();
  const std::size_t start = p + Key.size() + 1;
  return Out.substr(start, Out.find('\n', start) - start);
}

// Runs the probes and waits for every result; the number that connected.
int RunProbes(const std::vector<TServerProbe> &Probes, int TimeoutSecs) {
  int connected = 0;
  TServerSearch search([&](const TTestServerResult &R) { connected += R.Code == 0; }, TimeoutSecs);
  for (const TServerProbe &p : Probes) search.Start(p);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSecs + 30);
  while (search.Pending() > 0 && std::chrono::steady_clock::now() < until) {
    ProcessMessages();
    usleep(1000);
  }
  if (search.Pending() > 0) Fail("probes did not report");
  return connected;
}

}  // namespace

int main() {
  SetMainThread();
  for (const char *tool : {"openssl", "nc"})
    if (Spawn({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"}) != 0)
      Fail(std::string(tool) + " is not installed (scripts/install-deps.sh --test)");
  if (getuid() != 0) Fail("the private Postfix needs root (its master runs as root)");
  const char *tmpRoot = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmpRoot && *tmpRoot ? tmpRoot : "/tmp") + "/probebenchXXXXXX";
  if (!mkdtemp(tmpl.data())) Fail("mkdtemp");
  const std::string dir = tmpl;
  chmod(dir.c_str(), 0755);
  const std::string peers = std::string(PELLAM_SOURCE_DIR) + "/tests/peers/";
  std::string dovecot, postfix;
  if (Spawn({peers + "dovecot.sh", "start", dir + "/dovecot", "pop3", "tls", "auth"}, &dovecot) != 0)
    Fail("dovecot did not start");
  auto stop = [&] {
    Spawn({peers + "postfix.sh", "stop", dir + "/postfix"});
    Spawn({peers + "dovecot.sh", "stop", dir + "/dovecot"});
    Spawn({"rm", "-rf", dir});
  };
  if (Spawn({peers + "postfix.sh", "start", dir + "/postfix", TextOf(dovecot, "AUTH_SOCKET"), "tester"}, &postfix) !=
      0) {
    stop();
    Fail("postfix did not start");
  }
  struct TPort {
    const char *Key, *Proto;
    int Port;
  };
  std::vector<TPort> ports = {{"PORT", "IMAP", ValueOf(dovecot, "PORT")},
                              {"IMAPS_PORT", "IMAP", ValueOf(dovecot, "IMAPS_PORT")},
                              {"POP3_PORT", "POP", ValueOf(dovecot, "POP3_PORT")},
                              {"POP3S_PORT", "POP", ValueOf(dovecot, "POP3S_PORT")},
                              {"SMTP_PORT", "SMTP", ValueOf(postfix, "SMTP_PORT")},
                              {"SMTPS_PORT", "SMTP", ValueOf(postfix, "SMTPS_PORT")}};
  for (const TPort &p : ports)
    if (p.Port <= 0) {
      stop();
      Fail(std::string("no ") + p.Key);
    }

  // A known domain: its preset names the peers; the set-up looks it up and
  // reaches every server it names.
  const std::string preset = "[bench.test]\r\nusername=email\r\ndefault=imap\r\nIMAP=localhost\r\nIMAPPort=" +
                             std::to_string(ports[1].Port) + "\r\nIMAPTLS=TLS\r\nPOP=localhost\r\nPOPPort=" +
                             std::to_string(ports[3].Port) + "\r\nPOPTLS=TLS\r\nSMTP=localhost\r\nSMTPPort=" +
                             std::to_string(ports[4].Port) + "\r\nSMTPTLS=STARTTLS\r\n";
  TServerPresetPlaces places;
  places.BuiltIn = &preset;
  const int rounds = bench::Size(20, 2);
  double worst = 0, total = 0;
  for (int i = 0; i < rounds; ++i) {
    int connected = 0;
    const double s = Seconds([&] {
      std::unique_ptr<TMailServerInfo> info;
      if (!FindServerInfo(u"tess@bench.test", places, nullptr, info)) Fail("the preset was not found");
      std::vector<TServerProbe> probes;
      for (TMailSrvProto p : {mspImap, mspPop, mspSmtp})
        probes.push_back({info->Protocols[p].Host, info->Protocols[p].Port, 0, 0});
      for (const TPort &p : ports) probes.push_back({u"127.0.0.1", p.Port, 0, 0});
      connected = RunProbes(probes, 15);
    });
    if (connected != 9) {
      stop();
      Fail("only " + std::to_string(connected) + " of the 9 servers answered");
    }
    worst = std::max(worst, s);
    total += s;
  }
  std::printf("known domain: %d set-ups, %.4f s each on average, %.4f s at most\n", rounds, total / rounds, worst);

  // The same ports with openssl s_client (the TLS ones) and nc -z (all).
  double ssl = 0, nc = 0;
  for (const TPort &p : ports) {
    const std::string port = std::to_string(p.Port);
    nc += Seconds([&] {
      if (Spawn({"nc", "-z", "-w", "15", "127.0.0.1", port}) != 0) Fail("nc -z found no server on " + port);
    });
    if (std::string(p.Key).find('S') != std::string::npos && std::string(p.Key) != "SMTP_PORT") {
      std::string out;
      ssl += Seconds([&] {
        Spawn({"openssl", "s_client", "-connect", "127.0.0.1:" + port}, &out, true);
      });
      if (out.find("CONNECTED") == std::string::npos) {
        stop();
        Fail("openssl s_client did not connect to " + port);
      }
    }
  }
  std::printf("beside: nc -z to the 6 ports %.4f s, openssl s_client to the 3 TLS ports %.4f s\n", nc, ssl);

  // A domain whose names do not resolve: every probe of the table ends.
  const int timeout = 15;
  const std::vector<TServerProbe> probes = ServerProbesFor(u"no-such-host-" + Utf8ToUtf16(std::to_string(getpid())) +
                                                           u".invalid");
  int connected = 0;
  const double unknown = Seconds([&] { connected = RunProbes(probes, timeout); });
  stop();
  if (connected != 0) Fail("a probe of a domain that does not resolve connected");
  std::printf("unknown domain: %zu probes ended in %.4f s\n", probes.size(), unknown);

  bench::Goal(worst <= 2.0, "a known domain's set-up took %.4f s at most (goal: 2 s)", worst);
  bench::Goal(unknown <= timeout + 1.0, "an unknown domain's search ended in %.4f s (goal: within the %d s time-out)",
              unknown, timeout);
  return bench::ExitCode();
}
