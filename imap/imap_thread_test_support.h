#pragma once
// What the connection tests share: a queue that records what the connection
// tells it, small command tasks (capability and login, NOOP, LOGOUT, IDLE),
// a recording test updater, and the peers (the scripted python server and
// Dovecot from tests/peers).

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/small_tasks.h"
#include "imap/imap_thread.h"
#include "net/tls/tls_verify.h"
#include "platform/utf.h"
#include "tests/support/peer_server.h"
#include "tests/support/peer_tool.h"
#include "tests/support/cert_files.h"
#include "tests/support/port_peer.h"
#include "tests/support/temp_dir.h"

extern char **environ;

namespace imap_test {

struct TLogged {
  int Type, Id;
  std::u16string Text;
};

class TTestUpdater : public TTaskUpdater {
public:
  void UpdateStr(TObject *, std::int32_t AIndex, const std::u16string &AValue) override {
    std::lock_guard<std::mutex> l(fLock);
    Codes.push_back({AIndex, AValue});
  }
  bool Has(std::int32_t Code) {
    std::lock_guard<std::mutex> l(fLock);
    for (const auto &c : Codes)
      if (c.first == Code) return true;
    return false;
  }
  std::vector<std::pair<std::int32_t, std::u16string>> Codes;

private:
  std::mutex fLock;
};

// A task that sends one command (or none) at its start and finishes at its
// tagged answer; optional steps run on the answer.
class TOneCommandTask : public IImapThreadTask {
public:
  TOneCommandTask(const char *AName, std::function<std::unique_ptr<TImapRfcCommand>()> AMake)
      : fName(AName), fMake(std::move(AMake)) {}
  const char *TaskClassName() const override { return fName; }
  void Start(TImapThread &AThread) override {
    fThread = &AThread;
    if (OnStart) OnStart(AThread);
    if (fMake) fTag = AThread.SendCommand(fMake());
  }
  void CommandCompleted(std::int32_t ATag, TImapStdResponse AKind, TImapTokenList &) override {
    if (ATag != fTag) return;
    if (OnDone && OnDone(*fThread, AKind, fTag)) return;  // sent another command
    fThread->ImapCmdTaskFinishedInThread(this);
  }
  std::function<void(TImapThread &)> OnStart;
  // Answers true when it sent a further command (its tag into ATag).
  std::function<bool(TImapThread &, TImapStdResponse, std::int32_t &ATag)> OnDone;

protected:
  const char *fName;
  std::function<std::unique_ptr<TImapRfcCommand>()> fMake;
  TImapThread *fThread = nullptr;
  std::int32_t fTag = -1;
};

// IDLE until asked to end; DONE ends it.
class TTestIdleTask : public TOneCommandTask {
public:
  TTestIdleTask() : TOneCommandTask("TTestIdleTask", [] { return std::make_unique<TImapIdleRfcCommand>(); }) {}
  bool IsIdleCommand() const override { return true; }
  void Start(TImapThread &AThread) override {
    AThread.GotIdleBye = true;
    TOneCommandTask::Start(AThread);
  }
  void CmdTaskExitFromIdle() override { fThread->ThreadExitFromIdle = 1; }
  void SetDoneSent() override { fDone = true; }
  bool DoneSent() const override { return fDone; }
  void CommandCompleted(std::int32_t ATag, TImapStdResponse AKind, TImapTokenList &R) override {
    if (ATag == fTag) fThread->GotIdleBye = false;
    TOneCommandTask::CommandCompleted(ATag, AKind, R);
  }

private:
  bool fDone = false;
};

// The queue of one connection: login as given, idle tasks of the small
// kinds, and a record of what the connection reported.
class TTestQueue : public IImapConnectionQueue {
public:
  std::recursive_mutex &TaskCS() override { return fTaskCS; }
  std::unique_ptr<IImapThreadTask> CreateLoginTask() override { return MakeLogin ? MakeLogin() : nullptr; }
  std::unique_ptr<IImapThreadTask> CreateIdleTask(void *) override {
    ++IdleTasks;
    return std::make_unique<TTestIdleTask>();
  }
  std::unique_ptr<IImapThreadTask> CreateNoopTask(void *) override {
    ++NoopTasks;
    return std::make_unique<TOneCommandTask>("TTestNoopTask", [] { return std::make_unique<TImapNoopRfcCommand>(); });
  }
  std::unique_ptr<IImapThreadTask> CreateLogoutTask() override {
    ++LogoutTasks;
    auto t = std::make_unique<TOneCommandTask>("TTestLogoutTask",
                                               [] { return std::make_unique<TImapLogoutRfcCommand>(); });
    t->OnStart = [](TImapThread &T) { T.GotLogoutBye = true; };
    return t;
  }
  void TaskFinished(TImapThread &, IImapThreadTask *) override { ++Finished; }
  void TerminateQueue() override { QueueTerminated = true; }
  void LogEvent(TObject *, int AType, int AEventID, std::unique_ptr<TLogArgument> AArgs) override {
    TVarRec v;
    if (AArgs) AArgs->SetVarRec(v);
    std::lock_guard<std::mutex> l(fLogLock);
    Logged.push_back({AType, AEventID, v.VText});
  }
  bool HasLog(int Type, int Id) {
    std::lock_guard<std::mutex> l(fLogLock);
    for (const auto &e : Logged)
      if (e.Type == Type && e.Id == Id) return true;
    return false;
  }
  std::u16string LogText(int Id) {
    std::lock_guard<std::mutex> l(fLogLock);
    for (const auto &e : Logged)
      if (e.Id == Id) return e.Text;
    return u"";
  }

  std::function<std::unique_ptr<IImapThreadTask>()> MakeLogin;
  std::atomic<int> IdleTasks{0}, NoopTasks{0}, LogoutTasks{0}, Finished{0};
  std::atomic<bool> QueueTerminated{false};
  std::vector<TLogged> Logged;

private:
  std::recursive_mutex fTaskCS;
  std::mutex fLogLock;
};

// Runs the connection until it ends by itself (or MaxMs passed: then it is
// terminated) and answers its completion status.
inline TImapThreadCompletionStatus RunUntilEnd(TImapThread &T, int MaxMs = 20000) {
  T.Start();
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(MaxMs);
  while (!T.Terminated() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  T.Terminate();
  T.WaitForEnd();
  return T.CompletionStatus();
}

inline std::string ReadFileText(const std::string &Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The scripted python server of tests/peers, playing one session.
class TScriptPeer {
public:
  // APython: the interpreter and its first arguments (python3 from the path by default).
  explicit TScriptPeer(const std::string &Script, std::vector<std::string> APython = {"python3"})
      : fDir("imapscript") {
    const std::string path = fDir / "script";
    std::ofstream(path) << Script;
    std::vector<std::string> args = APython;
    args.push_back(std::string(PELLAM_SOURCE_DIR) + "/tests/peers/imap_script_peer.py");
    args.push_back(path);
    fPeer.Start(args);
    Port = fPeer.Port;
  }
  // The server's exit status (0: the script ran to its end).
  int Wait() { return fPeer.Wait(); }
  std::uint16_t Port = 0;

private:
  TTempDir fDir;
  TPortPeerProcess fPeer;
};

// Dovecot of tests/peers/dovecot.sh in a temporary folder with the options
// of the script ("basic": IMAP4rev1 basics only; "tls": STARTTLS and IMAP
// over TLS with a certificate for "localhost"). A server that does not start
// throws EPeerStart with the script's reason.
class TDovecotPeer {
public:
  explicit TDovecotPeer(const std::vector<std::string> &AOptions = {})
      : fServer(std::make_unique<TPeerServer>("dovecot.sh", AOptions)),
        Port(fServer->PortOf("PORT")),
        ImapsPort(fServer->PortOf("IMAPS_PORT")) {}
  // The server's certificate (PEM), with "tls".
  std::string CertFile() const { return fServer->File("rsa.crt"); }
  // Runs doveadm against this server; true when it succeeded.
  bool Doveadm(const std::vector<std::string> &AArgs, std::string *AOut = nullptr,
               const std::string &AInput = {}) const {
    return fServer->Run("doveadm", AArgs, AOut, AInput);
  }

private:
  std::unique_ptr<TPeerServer> fServer;

public:
  std::uint16_t Port = 0;
  std::uint16_t ImapsPort = 0;
};

// While it lives, the internal verify engine trusts the certificate of a
// PEM file (a peer's self-made one) and nothing else.
class TTrustedPeerCert {
public:
  explicit TTrustedPeerCert(const std::string &APemFile) : fOldEngine(TlsVerifyEngineClass()) {
    SetTlsVerifyEngineClass(tveInternal);
    SetTrustedRootBook(nullptr);
    const std::vector<std::uint8_t> der = PemCertificateDer(APemFile);
    fLoaded = !der.empty();
    if (fLoaded) TrustedRootBook().AddRoot(der);
  }
  ~TTrustedPeerCert() {
    SetTrustedRootBook(nullptr);
    SetTlsVerifyEngineClass(fOldEngine);
  }
  TTrustedPeerCert(const TTrustedPeerCert &) = delete;
  TTrustedPeerCert &operator=(const TTrustedPeerCert &) = delete;
  bool Loaded() const { return fLoaded; }

private:
  TTlsVerifyEngineClass fOldEngine;
  bool fLoaded = false;
};

// A relay of tests/peers between a client and a server on 127.0.0.1 that
// records what the client sent, as it crossed the wire.
class TRecordingProxy {
public:
  // With ACutAfter the proxy closes both sides once that many bytes came
  // from the server: a connection cut in the middle of a transfer.
  explicit TRecordingProxy(std::uint16_t ATargetPort, long ACutAfter = -1) : fDir("imaprecord") {
    std::vector<std::string> args = {"python3", std::string(PELLAM_SOURCE_DIR) + "/tests/peers/recording_proxy.py",
                                     std::to_string(ATargetPort), fDir / "client.bin"};
    if (ACutAfter >= 0) args.push_back(std::to_string(ACutAfter));
    fPeer.Start(args);
    Port = fPeer.Port;
  }
  // The client's bytes so far.
  std::string ClientBytes() const {
    std::ifstream f(fDir / "client.bin", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::uint16_t Port = 0;

private:
  TTempDir fDir;
  TPortPeerProcess fPeer;
};

// Dovecot must be there under CI; elsewhere its tests are skipped.
#define PELLAM_NEED_DOVECOT() PELLAM_NEED_SERVER("dovecot-imapd", "dovecot")

}  // namespace imap_test
