#pragma once
// Test support of the SMTP session: the scripted python server of
// tests/peers, a task window that records what the session reports, prepared
// message files and a send thread whose hooks tests can watch.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/store_files.h"
#include "foundation/file_streams.h"
#include "foundation/log_events.h"
#include "net/smtp/smtp_session.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/folder_store_env.h"
#include "tests/support/peer_server.h"
#include "tests/support/port_peer.h"
#include "tests/support/temp_dir.h"

extern char **environ;

// Postfix's master runs as root: elsewhere the tests skip, saying so. A
// missing package fails in CI and skips elsewhere.
#define PELLAM_NEED_SERVERS()                                                                       \
  do {                                                                                              \
    PELLAM_NEED_SERVER("postfix", "postfix");                                                       \
    PELLAM_NEED_SERVER("dovecot-imapd", "dovecot");                                                 \
    if (geteuid() != 0) {                                                                           \
      if (fixtures::InCI()) FAIL() << "a private Postfix needs root (its master runs as root)";     \
      GTEST_SKIP() << "a private Postfix needs root (its master runs as root)";                     \
    }                                                                                               \
  } while (0)

namespace smtp_test {

inline std::string ReadFileText(const std::string &Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::vector<std::string> Lines(const std::string &Text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : Text) {
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The scripted SMTP server (tests/peers/smtp_script_peer.py), playing one
// session; Transcript() holds every line the client sent.
class TSmtpScriptPeer {
public:
  explicit TSmtpScriptPeer(const std::string &Script) : fDir("smtpscript") {
    const std::string path = fDir / "script";
    fTranscript = fDir / "transcript";
    std::ofstream(path) << Script;
    fPeer.Start({"python3", std::string(PELLAM_SOURCE_DIR) + "/tests/peers/smtp_script_peer.py", path, fTranscript});
    Port = fPeer.Port;
  }
  int Wait() { return fPeer.Wait(); }
  std::vector<std::string> Transcript() const { return Lines(ReadFileText(fTranscript)); }
  std::uint16_t Port = 0;

private:
  TTempDir fDir;
  std::string fTranscript;
  TPortPeerProcess fPeer;
};

// The task window of a session: records every message, answers 3006
// (20002) with StopAnswer, and notes the end (3007).
class TRecordingTaskWindow {
public:
  struct TRecord {
    std::uint32_t Msg;
    WPARAM W;
    LPARAM L;
    std::u16string Text;
  };
  TRecordingTaskWindow() {
    SetMainThread();
    fWnd = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      TRecord r{M.Msg, M.WParam, M.LParam, {}};
      if (auto *s = dynamic_cast<TMsgStringW *>(M.Object.get())) r.Text = s->FN;
      Records.push_back(r);
      if (M.Msg == kMsgSmtpFinished) Finished = true;
      if (M.Msg == kMsgSmtpStage && M.WParam == kSmtpStageFailed) return StopAnswer;
      return 0;
    });
  }
  ~TRecordingTaskWindow() { DeallocateMessageTarget(fWnd); }
  HWND Handle() const { return fWnd; }
  // 3006 results of one stage, in order.
  std::vector<LPARAM> Stage(WPARAM W) const {
    std::vector<LPARAM> out;
    for (const auto &r : Records)
      if (r.Msg == kMsgSmtpStage && r.W == W) out.push_back(r.L);
    return out;
  }
  // Every record in order, with its text: what a failed send told its window.
  std::string Describe() const {
    std::ostringstream out;
    for (const auto &r : Records) {
      out << r.Msg << " " << r.W << " " << r.L;
      if (!r.Text.empty()) out << " " << Utf16ToUtf8(r.Text);
      out << "\n";
    }
    return out.str();
  }
  std::vector<TRecord> Records;
  bool Finished = false;
  LRESULT StopAnswer = 0;

private:
  HWND fWnd = 0;
};

// Runs the thread to its end, delivering its messages on this (main) thread.
inline void RunToEnd(TSendThread &T, TRecordingTaskWindow &W, int MaxMs = 30000) {
  T.Start();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(MaxMs);
  while (std::chrono::steady_clock::now() < until) {
    ProcessMessages();
    if (W.Finished) break;
    WaitForMessages(20);
  }
  T.WaitFor();
  ProcessMessages();
}

// Writes Text as a prepared (store-wrapped) message file.
inline std::u16string WritePrepared(const std::string &Path, const std::string &Text) {
  const std::u16string name = Utf8ToUtf16(Path);
  auto f = WrapStoreStream(TDosStream::CreateW(name, foWrite | foNew));
  f->Write(Text.data(), static_cast<std::int64_t>(Text.size()));
  return name;
}

// A log watcher of one account: the event ids in arrival order.
class TEventLog {
public:
  explicit TEventLog(TObject *User) {
    fWatcher = RegisterEventWatcher(User, nullptr, 0xFF, nullptr, 0, 0, 0);
  }
  ~TEventLog() {
    Take();
    UnregisterEventWatcher(fWatcher.get());
  }
  std::vector<int> Take() {
    for (TLogEvent *e : fWatcher->TakeEvents()) {
      Ids.push_back(e->FEventID);
      Types.push_back(e->FEventType);
      // Every event must fill its text: a template that does not fit its
      // arguments shows nothing in the log.
      try {
        const std::u16string text = e->FormatMessage();
        Texts.push_back(text);
        if (text.empty() || text == u"???") FormatErrors.push_back(e->FEventID);
      } catch (const Exception &) {
        FormatErrors.push_back(e->FEventID);
      }
      e->Release();
    }
    return Ids;
  }
  bool Has(int Id) {
    Take();
    return std::find(Ids.begin(), Ids.end(), Id) != Ids.end();
  }
  // Whether an event's text holds Part.
  bool HasText(const std::u16string &Part) {
    Take();
    return std::any_of(Texts.begin(), Texts.end(), [&](const std::u16string &T) { return T.find(Part) != T.npos; });
  }
  // The texts so far, a line each: what a failed session logged.
  std::string Describe() {
    Take();
    std::string out = "the account's log:\n";
    for (const auto &t : Texts) out += Utf16ToUtf8(t) + "\n";
    return out;
  }
  std::vector<int> Ids, Types;
  std::vector<std::u16string> Texts;
  // Events whose text could not be made.
  std::vector<int> FormatErrors;

private:
  std::unique_ptr<TEventWatcher> fWatcher;
};


// Dovecot for the logons and Postfix in front of it, both stopped at the end.
// A server that does not start throws EPeerStart with its script's reason.
class TMailServers {
public:
  explicit TMailServers(const std::string &Recipients, int RcptLimit)
      : fDovecot("dovecot.sh", {"auth"}),
        fPostfix("postfix.sh", {AuthSocket(fDovecot), Recipients, "rcptlimit=" + std::to_string(RcptLimit)}),
        SmtpPort(fPostfix.PortOf("SMTP_PORT")),
        SmtpsPort(fPostfix.PortOf("SMTPS_PORT")),
        MailLog(fPostfix.Value("MAILLOG")) {}
  // The messages delivered to a local part, oldest first.
  std::vector<std::string> Maildir(const std::string &Local) const {
    std::vector<std::pair<std::filesystem::file_time_type, std::string>> files;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(fPostfix.File("vmail/" + Local + "/new"), ec))
      files.push_back({e.last_write_time(), e.path().string()});
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const auto &f : files) out.push_back(ReadFileText(f.second));
    return out;
  }
  // Waits until each local part holds at least its count of messages (the
  // virtual agent delivers after the session ends, later on a loaded
  // machine); answers whether all arrived within Seconds.
  bool WaitForMaildirs(const std::vector<std::pair<std::string, std::size_t>> &Counts, int Seconds = 30) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    for (;;) {
      bool all = true;
      for (const auto &c : Counts)
        if (Maildir(c.first).size() < c.second) all = false;
      if (all) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::string Cert() const { return fPostfix.File("rsa.crt"); }
  // The end of Postfix's log, for a failure's message.
  std::string LogTail(std::size_t Bytes = 3000) const {
    std::ifstream in(MailLog, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return "Postfix's log ends:\n" + (text.size() > Bytes ? text.substr(text.size() - Bytes) : text);
  }

private:
  // Postfix's processes reach Dovecot's logon socket through Dovecot's folder.
  static std::string AuthSocket(const TPeerServer &Dovecot) {
    using std::filesystem::perms;
    std::filesystem::permissions(Dovecot.Dir(), perms::owner_all | perms::group_read | perms::group_exec |
                                                    perms::others_read | perms::others_exec);
    return Dovecot.Value("AUTH_SOCKET");
  }
  TPeerServer fDovecot, fPostfix;

public:
  std::uint16_t SmtpPort = 0, SmtpsPort = 0;
  std::string MailLog;
};

// What a Maildir copy holds of the sent message: the lines Postfix puts in
// front (Return-Path, X-Original-To, Delivered-To, Received with its
// continuation lines)
// taken away.
inline std::string WithoutServerLines(const std::string &Copy) {
  std::size_t p = 0;
  bool inReceived = false;
  while (p < Copy.size()) {
    const std::size_t e = Copy.find('\n', p);
    const std::string line = Copy.substr(p, e == std::string::npos ? std::string::npos : e - p);
    const bool cont = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (line.rfind("Return-Path:", 0) == 0 || line.rfind("Delivered-To:", 0) == 0 ||
        line.rfind("X-Original-To:", 0) == 0) {
      inReceived = false;
    } else if (line.rfind("Received:", 0) == 0) {
      inReceived = true;
    } else if (!(cont && inReceived)) {
      break;
    }
    p = e == std::string::npos ? Copy.size() : e + 1;
  }
  return Copy.substr(p);
}

inline std::string CrLfToLf(std::string S) {
  std::string out;
  for (std::size_t i = 0; i < S.size(); ++i)
    if (!(S[i] == '\r' && i + 1 < S.size() && S[i + 1] == '\n')) out.push_back(S[i]);
  return out;
}

}  // namespace smtp_test
