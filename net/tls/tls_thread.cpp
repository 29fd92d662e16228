/*
 * Surrounds a mail session's TLS socket with its logging, its STARTTLS policy and its certificate
 * check. MakeTLSSocket builds the socket and hands it callbacks into this object; TLSLog and
 * TLSVerify then turn what the socket reports into account log events through Post. They also
 * leave state behind (TLSWasError, TLSLastAlertText, the handshake flags) from which
 * HandshakeFailureReason later explains a failure. DestinationHost has to be set before
 * MakeTLSSocket, and InitProtoLog has to run before AddProtoLog writes anything. Account settings
 * are reached through FTask, so without a task those steps are skipped.
 */
#include "net/tls/tls_thread.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "config/ini_files.h"
#include "config/store_files.h"
#include "crypto/random_gen.h"
#include "foundation/charsets.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/log_events.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/mail_tasks.h"
#include "net/tls/tls_alerts.h"
#include "net/tls/tls_verify.h"
#include "platform/utf.h"

namespace {

constexpr int kArgText = 9;     // a server reply or message text
constexpr int kArgAddress = 3;  // a host

// What a server's refusal of the hello means: the alert alone ("Handshake
// failure") does not tell the user that the server found nothing it speaks.
std::u16string HandshakeRefusalHint(const TTLSAlert &A) {
  // The numbers are TLS alert descriptions: 70 is protocol_version, 40 handshake_failure, 71
  // insufficient_security. Each hint starts with a colon because TLSLog appends it directly to the
  // alert's own text; other alerts get an empty string and stay as they are.
  switch (A.AlertDescription) {
    case 70:
      return u": the server does not accept TLS 1.2 (it may speak only TLS 1.3, which this program does not "
             u"speak yet)";
    case 40:
    case 71:
      return u": the server accepts none of the versions and ciphers offered (TLS 1.2 with ECDHE and AES-GCM or "
             u"ChaCha20-Poly1305); a server that speaks only TLS 1.3 answers so";
    default: return std::u16string();
  }
}

std::string Upper(std::string S) {
  // The cast to unsigned char matters: toupper is undefined for negative values, which bytes above
  // 127 have where char is signed.
  for (auto &c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

}  // namespace

TTLSThread::TTLSThread() : fRand(std::make_unique<TRandAbstract>()) {
  if (IsMainThread()) EnsureTlsSocketSync();
}

TTLSThread::~TTLSThread() {
  // The TLS socket draws on this thread's generator until it is gone (its
  // close_notify is encrypted as it closes): it goes first.
  EndThread();
  // The order is thread, socket, log file. The session's code uses all of these members, and they
  // would be gone before a base class destructor could end the thread.
  Socket.reset();
  if (FProtoLogFd >= 0) ::close(FProtoLogFd);
}

TUser *TTLSThread::FUser() { return FTask ? FTask->FUser : nullptr; }

void TTLSThread::Post(int EventType, int EventId, std::unique_ptr<TLogArgument> Args, bool WithTask) {
  // Without WithTask the event still names the account but not the task; the connect handlers post
  // theirs that way.
  PostLogEvent(FUser(), WithTask ? FTask : nullptr, EventType, std::move(Args), EventId, LogCategory());
}

// ---- protocol log ----

void TTLSThread::InitProtoLog(const std::string &ASection) {
  // Logging is switched off first and on again only at the very end, so each early return leaves
  // it off. The file itself is opened by the first AddProtoLog call.
  FProtoLogging = false;
  FProtoLogFileName.clear();
  TUser *u = FUser();
  if (TestOnly || !u) return;
  std::u16string home = u->DirExpanded();
  while (!home.empty() && (home.back() == u'/' || home.back() == u'\\')) home.pop_back();
  // An account without a folder has no settings file and logs nowhere.
  if (home.empty()) return;
  TBigIniFile ini(home + GetProtocolIniFileName(), IsStoreEncrypted());
  const bool on = ini.ReadBool(ASection, "Logging", false);
  // "Log Relative" wins over "Log", and only it has its macros expanded; "Log" is read when the
  // other is empty.
  std::u16string path = ini.ReadStringU(ASection, "Log Relative", u"");
  if (!path.empty())
    path = ExpandPathMacros(path);
  else
    path = ini.ReadStringU(ASection, "Log", u"");
  if (!on || path.empty()) return;
  // A bare file name lives in the account's folder.
  if (path.find(u'/') == std::u16string::npos && path.find(u'\\') == std::u16string::npos) path = home + u"/" + path;
  // Stored paths may use Windows separators. The test for a bare file name above accepts both
  // kinds, so converting here is early enough.
  for (auto &c : path)
    if (c == u'\\') c = u'/';
  FProtoLogFileName = path;
  FProtoLogging = true;
}

// Credentials never reach the log: the arguments of PASS and APOP, an
// AUTH command's initial response and every line the client sends while a
// logon exchange runs are written as "***".
std::string TTLSThread::Redact(bool FromServer, const std::string &Line) {
  // Server lines are logged unchanged, but they decide whether the exchange goes on: "+ abc" and
  // "334 abc" keep fInAuth set, while "+OK" or "235" clears it. Client and server lines therefore
  // have to pass through here in the order they occurred.
  if (FromServer) {
    // A challenge keeps the exchange going ("+ " in POP3 and IMAP, 334 in SMTP).
    if (fInAuth && !(Line.rfind("+", 0) == 0 && Line.rfind("+OK", 0) != 0) && Line.rfind("334", 0) != 0)
      fInAuth = false;
    return Line;
  }
  if (fInAuth) return "***";
  // Upper keeps the length, so positions found in the upper-case copy are valid in Line, which is
  // logged in its own spelling.
  const std::string up = Upper(Line);
  auto verb = [&](const char *V) {
    const std::size_t n = std::strlen(V);
    // The space is part of the match: "pass x" counts as PASS, but a bare "PASS" or "PASSX y" does
    // not.
    return up.size() > n && up.compare(0, n, V) == 0 && up[n] == ' ';
  };
  if (verb("PASS")) return Line.substr(0, 4) + " ***";
  if (verb("APOP")) return Line.substr(0, 4) + " ***";
  // "AUTH <mechanism> [initial response]"; IMAP puts a tag before it.
  std::size_t at = 0;
  if (!verb("AUTH")) {
    const auto sp = up.find(' ');
    if (sp == std::string::npos || up.compare(sp + 1, 13, "AUTHENTICATE ") != 0) return Line;
    at = sp + 1;
  }
  // Set even without an initial response, because the client's next lines then carry the
  // credentials.
  fInAuth = true;
  // For "A1 AUTHENTICATE PLAIN abc", at is 3, mechStart 16 and mechEnd 21, which logs "A1
  // AUTHENTICATE PLAIN ***". With no space after the mechanism there is no initial response to
  // hide, and the line is logged whole.
  const auto mechStart = up.find(' ', at) + 1;
  const auto mechEnd = up.find(' ', mechStart);
  if (mechEnd == std::string::npos) return Line;
  return Line.substr(0, mechEnd) + " ***";
}

void TTLSThread::AddProtoLog(bool FromServer, const void *Data, std::size_t Length) {
  // A log file that cannot be opened throws, so callers must expect an exception here; a failed
  // write further down only drops the rest of this call's text.
  if (!FProtoLogging || TestOnly) return;
  if (FProtoLogFd < 0) {
    // The log holds the whole conversation: only the user may read it.
    FProtoLogFd = ::open(Utf16ToUtf8(FProtoLogFileName).c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (FProtoLogFd < 0)
      throw Exception(u"Cannot open file \"" + FProtoLogFileName + u"\". " + Utf8ToUtf16(std::strerror(errno)));
  }
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%H:%M:%S]", &tm);
  const std::string prefix = std::string("\r\n") + stamp + "  " + (FromServer ? "S: " : "C: ");
  std::string out;
  const char *p = static_cast<const char *>(Data);
  // An empty call still leaves a time stamp and direction in the log.
  if (Length == 0) out = prefix;
  std::size_t start = 0;
  // A carriage return ends a line and a line feed right after it is swallowed, so "USER a\r\nPASS
  // b\r\n" becomes two entries, "C: USER a" and "C: PASS ***". Splitting comes before Redact,
  // which judges a line by how it begins.
  for (std::size_t i = 0; i < Length; ++i) {
    if (p[i] != '\r') continue;
    out += prefix + Redact(FromServer, std::string(p + start, i - start));
    if (i + 1 < Length && p[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last carriage return is logged as a line of its own.
  if (start < Length) out += prefix + Redact(FromServer, std::string(p + start, Length - start));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(FProtoLogFd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void TTLSThread::AddProtoLog(bool FromServer, const std::u16string &S) {
  AddProtoLog(FromServer, UnicodeToCodePage(S, 1200));
}

void TTLSThread::CheckSockStatus() {
  if (!FProtoLogging || !Socket || !Socket->IsError()) return;
  const int e = Socket->LastError();
  char buf[64];
  std::snprintf(buf, sizeof buf, "!*!*! Socket error: #%d (0x%8.8x) ", e, static_cast<unsigned>(e));
  // Passed as a server line so that Redact does not turn it into "***" during a logon exchange.
  // Error 104 reads "#104 (0x00000068)".
  AddProtoLog(true, std::string(buf) + std::strerror(e));
}

// ---- STARTTLS on a plain port ----

bool TTLSThread::StartTlsRequired(bool Send) {
  TUser *u = FUser();
  if (!u) return false;
  TAccountSettings a(*u);
  return Send ? a.Get_SendStartTlsRequired() : a.Get_ReceiveStartTlsRequired();
}

void TTLSThread::RememberStartTlsOffered(bool Send) {
  TUser *u = FUser();
  // Returning when the requirement is already set keeps the event below from being repeated on
  // every connection.
  if (!u || TestOnly || StartTlsRequired(Send)) return;
  TAccountSettings a(*u);
  if (Send)
    a.Set_SendStartTlsRequired(true);
  else
    a.Set_ReceiveStartTlsRequired(true);
  // Kept with the account's settings when they are next written.
  u->SetChanges(uchSettings, true);
  Post(4, 70, LogArgStr(kArgText, u"The server offers STARTTLS: from now on this account requires it."));
}

void TTLSThread::ReportClearText() {
  // The log line is posted for each such session, whereas the notice is held back by a flag kept
  // in the account's settings.
  Post(2, 70, LogArgStr(kArgText, kClearTextLine));
  NoticeClearTextOnce(FUser(), TestOnly);
}

void NoticeClearTextOnce(TUser *U, bool TestOnly) {
  if (!U || TestOnly) return;
  TAccountSettings a(*U);
  if (a.Get_ClearTextNoticeShown()) return;
  a.Set_ClearTextNoticeShown(true);
  U->SetChanges(uchSettings, true);
  PostClearTextNotice(u"The server of the account \"" + U->Name() +
                      u"\" does not offer STARTTLS: its connection goes on unencrypted, and what it carries can be "
                      u"read on the way. To refuse such connections, have the account require TLS.");
}

std::u16string TTLSThread::StartTlsMissingText() {
  return u"The server does not offer STARTTLS, which this account requires (it was offered before, or the "
         u"account was made so): the connection is ended unused, as someone on the way may have removed the offer.";
}

// No handshake was tried: the plain error event carries the text, not the
// handshake failure's.
void TTLSThread::ReportStartTlsMissing() { Post(1, 70, LogArgStr(kArgText, StartTlsMissingText())); }

// ---- TLS handlers ----

const char16_t *const TTLSThread::kClosedDuringHandshake =
    u"the server closed the connection during the TLS handshake; it may accept only TLS 1.3 or other ciphers";

std::u16string TTLSThread::HandshakeFailureReason(int SocketError) const {
  // An alert says more than the socket error that often follows it, so it is looked at first. An
  // error of 0 stands for a connection that ended without one.
  if (TLSWasError && !TLSLastAlertText.empty()) return TLSLastAlertText;
  if (SocketError == 0 || SocketError == ECONNRESET || SocketError == EPIPE) return kClosedDuringHandshake;
  return Utf8ToUtf16(std::strerror(SocketError));
}

std::u16string TTLSThread::HandshakeFailureText(const std::u16string &Protocol, int Port, int SocketError) const {
  return u"The TLS handshake with the " + Protocol + u" server " + DestinationHost + u" on port " +
         Utf8ToUtf16(std::to_string(Port)) + u" failed: " + HandshakeFailureReason(SocketError);
}

void TTLSThread::TLSVerify(TTLSAbstractSocket &Sender, tlsVerifyResult &Result) {
  std::u16string info, subject, log;
  std::vector<std::u16string> issuers;
  // Result is passed on to the verifier and is read again below to choose how the log text is
  // posted.
  const bool ok = TlsVerifyEngine().VerifyCertificate(DestinationHost, Sender, Result, info, subject, log, issuers);
  for (const auto *t : {&info, &subject})
    if (!t->empty()) Post(4, 70, LogArgStr(kArgText, *t));
  for (const auto &t : issuers)
    if (!t.empty()) Post(4, 70, LogArgStr(kArgText, t));
  if (!log.empty()) {
    // An unknown root is a question for the user yet, not a failure: the
    // refusal, if it comes, is logged with its alert.
    const bool mayAsk = (Result == tvrUntrustedCA || Result == tvrChainIncomplete) && TlsVerifyEngine().CanAddToTrusted();
    // Kept for tetTrustPromptRefused: if the question cannot be put to the user, TLSLog places
    // this reason in front of its error.
    if (mayAsk) fQuestionText = log;
    if (ok || mayAsk)
      Post(4, 70, LogArgStr(kArgText, log));
    else
      Post(1, 90, LogArgStr(kArgText, log));
  }
}

void TTLSThread::TLSLog(TTLSAbstractSocket &, TTLSLogEventType AType, const void *AData) {
  switch (AType) {
    case tetStartHandshake:
      TLSHandshakeStarted = true;
      fHandshakeBegun = true;
      // Cleared at each start, so HandshakeBegunNotDone() holds until the matching
      // tetHandshakeComplete arrives.
      fHandshakeDone = false;
      Post(4, 38, nullptr);
      break;
    case tetHandshakeComplete:
      fHandshakeDone = true;
      Post(4, 39, nullptr);
      break;
    case tetSocketError: TLSSocketError = true; break;
    case tetTrustPromptRefused:
      Post(1, 90,
           LogArgStr(kArgText, (fQuestionText.empty() ? std::u16string() : fQuestionText + u" ") +
                                   u"The server's certificate could not be put to the user: " +
                                   *static_cast<const std::u16string *>(AData)));
      break;
    case tetAlert: {
      const auto &a = *static_cast<const TTLSAlert *>(AData);
      if (a.Remote) {
        // Level 1 with description 0 is close_notify, the orderly end; it is not logged once an
        // error has been. Any other alert from the server, a warning included, counts as an error
        // here.
        if (a.AlertType == 1 && a.AlertDescription == 0) {
          if (!TLSWasError) Post(4, 35, nullptr);
        } else {
          TLSWasError = true;
          // The hint about versions and ciphers fits only a refused hello, so it is left out once
          // the handshake is complete.
          TLSLastAlertText = AlertText(a) + (fHandshakeDone ? std::u16string() : HandshakeRefusalHint(a));
          Post(1, 36, LogArgStr(kArgText, TLSLastAlertText));
        }
      } else if (a.AlertType == 2 && a.AlertDescription == 70) {
        TLSWasError = true;
        TLSLastAlertText = AlertText(a);
        Post(1, 96,
             LogArgInt(23, LogArgInt(24, LogArgInt(23, LogArgInt(24, nullptr, 1), 3), a.RemoteVersionMinor),
                       a.RemoteVersionMajor));
      } else {
        TLSWasError = true;
        TLSLastAlertText = AlertText(a);
        Post(1, 37, LogArgStr(kArgText, AlertText(a)));
      }
      break;
    }
  }
}

bool TTLSThread::OnConnectTryEvent(TSocket &, const TConnectEventArgs &Args) {
  if (Terminated()) return false;
  // The first address is tried without a log line. With two addresses, a failure of the first
  // posts event 94 and the attempt at the second posts event 95.
  if (Args.Index > 0) Post(4, 95, LogArgAnsiStr(kArgAddress, Args.CurrentAddress), false);
  return true;
}

bool TTLSThread::OnConnectFailEvent(TSocket &, const TConnectEventArgs &Args) {
  if (Terminated()) return false;
  if (Args.Index == 0 && Args.Multiple) Post(2, 94, LogArgAnsiStr(kArgAddress, Args.CurrentAddress), false);
  return true;
}

std::unique_ptr<TTLSNonBlockingSocketImplementation> TTLSThread::MakeTLSSocket(std::unique_ptr<TSocket> &Plain,
                                                                               int TimeoutSecs) {
  TTLSClientOptions o;
  o.ServerName = Utf16ToUtf8(DestinationHost);
  // Without an account the minimum version stays at the default of TTLSClientOptions.
  if (TUser *u = FUser()) o.MinimumVersionMinor = TlsMinimumVersionMinor(TAccountSettings(*u).GetTlsMinimumVersion());
  // The socket keeps handlers that capture this and is given the thread's random generator, so it
  // must not outlive this object.
  auto s = CreateTLSSocket(
      Plain, fRand.get(), TimeoutSecs, [this](TTLSAbstractSocket &S, TTLSLogEventType T, const void *D) { TLSLog(S, T, D); },
      [this](TTLSAbstractSocket &S, tlsVerifyResult &R) { TLSVerify(S, R); }, o);
  s->FOnConnectTryEvent = [this](TSocket &S, const TConnectEventArgs &A) { return OnConnectTryEvent(S, A); };
  s->FOnConnectFailEvent = [this](TSocket &S, const TConnectEventArgs &A) { return OnConnectFailEvent(S, A); };
  return s;
}
