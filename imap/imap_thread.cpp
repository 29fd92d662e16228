/*
 * Runs one IMAP connection on its own thread: connects, turns TLS on where the settings ask for
 * it, starts a login task, then reads server responses until stopped or failed. Socket bytes go
 * into a receive ring, the response reader takes characters from it, and the first character of a
 * response decides which handler gets it. Tasks send commands through a queue that is drained
 * without blocking, both when a command is queued and while the thread waits for input. A task
 * moves through three slots, waiting, running and finished, which other threads also touch, so
 * changes to them are made under the queue's TaskCS. Failures travel as exceptions up to the
 * thread body, which turns them into a completion status and an error text.
 */
#include "imap/imap_thread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <ctime>

#include "foundation/charsets.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/small_tasks.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "msgformat/encoded_words.h"
#include "msgformat/imap_utf7.h"
#include "platform/utf.h"

namespace {

constexpr int kLogError = 1, kLogWarning = 2, kLogInfo = 4;

// Pairs a word as the server writes it with the capability flag it stands for. Lookups compare
// upper-cased text, so the words in both tables must be in upper case.
struct TCapabilityWord {
  const char *Word;
  TImapSessionCapability Cap;
};
const TCapabilityWord kCapabilityWords[] = {
    {"ACL", iscACL}, {"ANNOTATE", iscANNOTATE}, {"ANNOTATEMORE", iscANNOTATEMORE}, {"BINARY", iscBINARY},
    {"CATENATE", iscCATENATE}, {"COMPRESS=DEFLATE", iscCOMPRESS_DEFLATE}, {"CONDSTORE", iscCONDSTORE},
    {"ESEARCH", iscESEARCH}, {"ID", iscID}, {"IDLE", iscIDLE}, {"LITERAL+", iscLITERAL_PLUS},
    {"LOGIN-REFERRALS", iscLOGIN_REFERRALS}, {"MAILBOX-REFERRALS", iscMAILBOX_REFERRALS},
    {"MULTIAPPEND", iscMULTIAPPEND}, {"NAMESPACE", iscNAMESPACE}, {"QUOTA", iscQUOTA}, {"SEARCHRES", iscSEARCHRES},
    {"SORT", iscSORT}, {"THREAD", iscTHREAD}, {"UIDPLUS", iscUIDPLUS}, {"UNSELECT", iscUNSELECT},
    {"URLAUTH", iscURLAUTH}, {"WITHIN", iscWITHIN}, {"NOTIFY", iscNotify}, {"LOGINDISABLED", iscLoginDisabled},
    {"STARTTLS", iscStartTLS},
};
// Authentication names as they follow AUTH in the capability list. Two spellings may share a flag:
// OAUTH and XOAUTH both give iscAuthOAuth.
const TCapabilityWord kAuthWords[] = {
    {"PLAIN", iscAuthPlain}, {"CRAM-MD5", iscAuthCramMD5}, {"NTLM", iscAuthNTLM}, {"LOGIN", iscAuthLogin},
    {"OAUTH", iscAuthOAuth}, {"XOAUTH", iscAuthOAuth}, {"OAUTH2", iscAuthOAuth2}, {"XOAUTH2", iscAuthOAuth2},
};

// Changes ASCII letters only, whatever the locale, so bytes of UTF-8 sequences pass through
// unchanged: 'a' (97) becomes 'A' (65).
std::string UpperA(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::u16string Widen(const std::string &S) { return Utf8ToUtf16(S); }

// The text of a server's response: UTF-8 when it is, else modified UTF-7.
std::u16string ResponseText(TImapTokenList &R) {
  std::string a = TrimA(R.GetTextA());
  if (IsValidUtf8(a)) return Utf8ToUtf16(a);
  std::u16string w;
  DecodeImapUTF7(a, w);
  return w;
}

// Situations of a wait for data.
enum { wsNoTaskIdle, wsNoTaskNoIdle, wsTask, wsIdleDoneSent, wsIdleResend, wsIdle, wsConnecting };

// Bounds the lines collected here character by character, so that a server that never ends its
// line can't make the string grow without limit.
constexpr std::size_t kMaxRawLine = 8192;

}  // namespace

// Gathers the account's values into a plain structure that the connection thread keeps as its own.
// Account and TestUpdater stay pointers to the user's objects, so those must outlive the
// connection.
TImapConnectionSettings ImapConnectionSettingsOf(TUser &AUser, const std::string &AServer) {
  TAccountSettings a(AUser);
  TImapConnectionSettings s;
  s.Server = AServer;
  s.ConnRece = a.GetConnRece();
  s.StartTlsRequired = a.Get_ReceiveStartTlsRequired();
  s.Port = static_cast<std::uint16_t>(a.GetPort_Imap());
  s.PortTLS = static_cast<std::uint16_t>(a.GetPort_Imap_TLS());
  s.Timeout = a.GetTimeout();
  s.DontUseIdle = a.Get_ImapDontUseIdleCmd();
  s.ResetIdle = a.Get_ImapResetIdleCmd();
  s.AccountName = AUser.Name();
  s.Account = &AUser;
  s.TestUpdater = AUser.TestUpdater;
  return s;
}

// Without an account nothing is posted, and the arguments are freed with their unique_ptr.
void IImapConnectionQueue::LogEvent(TObject *Account, int AType, int AEventID, std::unique_ptr<TLogArgument> AArgs) {
  if (Account) PostLogEvent(Account, nullptr, AType, std::move(AArgs), AEventID, 7);
}

// The reader's character source: the receive ring, filled from the socket.
class TImapThread::TSource : public IImapCharSource {
public:
  explicit TSource(TImapThread &T) : fT(T) {}
  // Blocks while the ring is empty. FillReceiveBuffer returns only after adding at least one byte
  // and otherwise throws, so there is no end-of-input value to test for.
  char ReadChar() override {
    while (fT.fRecvCount == 0) fT.FillReceiveBuffer();
    char c = fT.ReceiveBuffer[fT.fRecvHead];
    fT.fRecvHead = (fT.fRecvHead + 1) % kReceiveSize;
    --fT.fRecvCount;
    return c;
  }
  // Puts the character back in front of the unread bytes by moving the head one place backwards,
  // which needs a free place in the ring.
  void UngetChar(char C) override {
    if (fT.fRecvCount >= kReceiveSize)
      throw EImapUnexpectedImapIrrecoverableErrorParsing(u"No space in buffer to UngetAnsiChar");
    // Adding kReceiveSize before taking 1 away keeps the unsigned index from going below zero:
    // head 0 becomes kReceiveSize - 1.
    fT.fRecvHead = (fT.fRecvHead + kReceiveSize - 1) % kReceiveSize;
    fT.ReceiveBuffer[fT.fRecvHead] = C;
    ++fT.fRecvCount;
  }
  // Waits for the first bytes only, then hands over what is already there. The result can be less
  // than Count, so the caller has to ask again for the rest.
  std::int64_t ReadRaw(void *Buffer, std::int64_t Count) override {
    while (fT.fRecvCount == 0) fT.FillReceiveBuffer();
    // A literal's bytes: what the ring holds, in at most two pieces.
    auto *out = static_cast<char *>(Buffer);
    std::int64_t n = 0;
    while (n < Count && fT.fRecvCount > 0) {
      // One copy can't run past the end of the ring. With 10 unread bytes and the head 4 places
      // before the end, the first pass copies 4, the head wraps to 0 and the second pass copies 6.
      std::size_t run = std::min<std::size_t>(fT.fRecvCount, kReceiveSize - fT.fRecvHead);
      run = std::min<std::size_t>(run, static_cast<std::size_t>(Count - n));
      std::memcpy(out + n, fT.ReceiveBuffer + fT.fRecvHead, run);
      fT.fRecvHead = (fT.fRecvHead + run) % kReceiveSize;
      fT.fRecvCount -= run;
      n += static_cast<std::int64_t>(run);
    }
    return n;
  }

private:
  TImapThread &fT;
};

TImapThread::TImapThread(IImapConnectionQueue &AQueue, TImapConnectionSettings ASettings, TImapWaitTimes ATimes)
    : fQueue(AQueue), fSettings(std::move(ASettings)), fTimes(ATimes) {
  std::memset(ReceiveBuffer, 0, sizeof ReceiveBuffer);
  // The source must exist before the reader, which is built on a reference to it.
  fSource = std::make_unique<TSource>(*this);
  fReader = std::make_unique<TImapResponseReader>(*fSource);
  // With no trace file named, the error flag is set from the start, which turns all trace writing
  // off.
  fTraceBufError = fSettings.TraceFile.empty();
}

// The thread is stopped and waited for first, because it uses the task slots, the socket and the
// trace file until it ends.
TImapThread::~TImapThread() {
  Terminate();
  WaitForEnd();
  // Tasks still here end with the connection.
  for (std::unique_ptr<IImapThreadTask> *p : {&FinishedImapCmdTask, &CurrentImapCmdTask, &fStartImapCmdTask})
    if (*p) p->release()->ReleasedByConnection();
  if (fTraceFd >= 0) ::close(fTraceFd);
}

// Moves the task out under the lock, so ownership passes to the caller and the slot is left null.
// The caller gets null when no task runs.
std::unique_ptr<IImapThreadTask> TImapThread::TakeRunningTask() {
  std::lock_guard<std::recursive_mutex> l(fQueue.TaskCS());
  return std::move(CurrentImapCmdTask);
}

std::unique_ptr<IImapThreadTask> TImapThread::TakeWaitingTask() {
  std::lock_guard<std::recursive_mutex> l(fQueue.TaskCS());
  return std::move(fStartImapCmdTask);
}

void TImapThread::Terminate() {
  // Set before the base class is called, so that code woken by that call already finds the flag.
  fTerminated = true;
  TTLSThread::Terminate();
}

void TImapThread::WaitForEnd() { WaitFor(); }

// Waits until a task has finished or the thread has ended. The flag stays set until someone waits,
// so a signal that came earlier isn't lost; the wait then clears it, so one signal serves one
// waiter. Returns false when the time runs out.
bool TImapThread::WaitReady(std::uint32_t AMs) {
  std::unique_lock<std::mutex> l(fReadyMutex);
  bool got = fReadyCond.wait_for(l, std::chrono::milliseconds(AMs), [this] { return fReady; });
  fReady = false;
  return got;
}

// Uses the steady clock, so that setting the computer's time neither shortens nor stretches a
// wait.
std::uint64_t TImapThread::NowMs() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void TImapThread::TestCode(std::int32_t ACode, const std::u16string &AText) {
  if (fSettings.TestUpdater) fSettings.TestUpdater->UpdateStr(nullptr, ACode, AText);
}

void TImapThread::LogAccountEvent(int AType, int AEventID, std::unique_ptr<TLogArgument> AArgs) {
  fQueue.LogEvent(fSettings.Account, AType, AEventID, std::move(AArgs));
}

void TImapThread::Log(int AType, int AEventID, const std::u16string &AText) {
  fQueue.LogEvent(fSettings.Account, AType, AEventID, LogArgStr(1, AText));
}

// ---- Thread body

void TImapThread::Execute() {
  // Kept so that SendCommand can refuse calls from other threads.
  fThreadId = std::this_thread::get_id();
  try {
    Body();
    // A stop asked between two responses ends the loop without the
    // exception a stop inside a read raises: the end is the same.
    if (fTerminated && fCompletionStatus == itcsNotYetCompleted) fCompletionStatus = itcsUnexpectedExternalUserAbort;
  } catch (const EImapException &e) {
    const TImapThreadCompletionStatus status = e.ThreadCompletionStatus();
    fCompletionStatus = status;
    // A stop by the user and an expected logout are normal ends: they leave a status but no error
    // text, trace line or log entry.
    if (!dynamic_cast<const EImapSocketTerminatedByUser *>(&e) && !dynamic_cast<const EImapGracefulLogout *>(&e)) {
      SetErrorText(e.Message());
      WriteTraceStrEx(true, Utf16ToUtf8(e.Message()));
      TestCode(kImapTestCompletionStatus, Widen(std::to_string(static_cast<int>(status))));
      WriteExLog(u"IMAP_Cmp", u"7", &e);
      // A connection closed while idle is still kept as error text, but doesn't show up as an
      // error in the account's log.
      if (status != itcsSocketClosedDuringIdle) Log(kLogError, 70, e.Message());
    }
  } catch (const std::exception &e) {
    std::u16string m = ExceptionMessage(e);
    SetErrorText(m);
    WriteTraceStrEx(true, Utf16ToUtf8(m));
    Log(kLogError, 70, m);
    WriteExLog(u"IMAP_Cmp", u"7", &e);
    fCompletionStatus = itcsUnexpectedException;
  }
  fReader->FreeLiteralBuffer();
  // Every way out of the body passes here. The flag is set before the queue is told, and waiters
  // are woken last, so whoever returns from WaitReady because of this signal finds the queue
  // already informed.
  fTerminated = true;
  fQueue.ThreadEnded(*this);
  {
    std::lock_guard<std::mutex> l(fReadyMutex);
    fReady = true;
  }
  fReadyCond.notify_all();
}

void TImapThread::Body() {
  fAuthenticated = false;
  DestinationHost = Utf8ToUtf16(fSettings.Server);
  // Without a server name no connection can succeed, so the whole queue is ended and not just this
  // thread.
  if (DestinationHost.empty()) {
    Log(kLogError, 141, FormatW(GetLngString(2365), {u"IMAP4", fSettings.AccountName}));
    fCompletionStatus = itcsUnexpectedSocketError;
    fQueue.TerminateQueue();
    return;
  }
  ConnectAndLogin();
  if (fTerminated) return;
  // ConnectAndLogin clears this itself when it starts a login task; it is needed here for the case
  // where the queue supplied none.
  fConnecting = false;
  MainLoop();
}

// ConnRece 2 means TLS from the first byte on the TLS port. Other values connect in clear on the
// normal port, and 1 together with StartTlsRequired upgrades right after the connection. Failures
// either set fTerminated and return or throw, so the caller checks the flag.
void TImapThread::ConnectAndLogin() {
  const std::u16string host = DestinationHost;
  TestCode(kImapTestConnecting, host);
  const bool tls = fSettings.ConnRece == 2;
  const std::uint16_t port = tls ? fSettings.PortTLS : fSettings.Port;
  Socket = CreateSessionSocket(tls, fSettings.Timeout);
  // Failing to create a socket ends the whole queue, whereas a failed connect further down ends
  // this thread alone.
  if (!Socket || Socket->IsError()) {
    TestCode(kImapTestConnectFailed, host);
    Log(kLogError, 61, GetLngString(98));
    SetErrorText(GetLngString(98));
    Socket.reset();
    fCompletionStatus = itcsUnexpectedSocketError;
    fQueue.TerminateQueue();
    fTerminated = true;
    return;
  }
  // A stop may have been asked while there was no socket to end; it is passed on now, before the
  // connect can block.
  if (fTerminated) Socket->TerminateSocket();
  // The event's text takes the host and the port as its own arguments.
  LogAccountEvent(kLogInfo, 10, LogArgStr(3, host, LogArgInt(30, nullptr, port)));
  std::string ascii;
  // The connect takes the host name in its ASCII form, so a name with other letters is converted
  // first.
  EncodeIDNAddress(host, false, ascii);
  if (!Socket->ConnectPuny(ascii, port)) {
    fCompletionStatus = Socket->IsError() ? itcsUnexpectedSocketError : itcsUnexpectedException;
    TestCode(kImapTestConnectFailed, host);
    if (tls && (TLSWasError || HandshakeBegunNotDone())) {
      // The server was reached; the TLS handshake failed, and its alert (or
      // the server's closing without one) says why.
      const std::u16string text = FormatW(u"The TLS handshake with the IMAP server %s on port %d failed: %s",
                                          {host, static_cast<int>(port), HandshakeFailureReason(Socket->LastError())});
      Log(kLogError, 70, text);
      SetErrorText(text);
    } else {
      const int e = Socket->LastError();
      // With a system error code the log gets number and text, on Linux for example "111
      // Connection refused"; with code 0 it gets the general message.
      Log(kLogError, 11, e ? Widen(std::to_string(e)) + u" " + Utf8ToUtf16(std::strerror(e)) : GetLngString(98));
      SetErrorText(FormatW(u"Cannot connect to the IMAP server %s on port %d", {host, static_cast<int>(port)}));
    }
    fTerminated = true;
    return;
  }
  // Reported before any STARTTLS exchange, so a server that was reached counts as connected even
  // if the upgrade then fails.
  fQueue.SetWasConnected();
  fTls = tls;
  // An account that requires STARTTLS asks for it before anything else; one
  // that uses it when offered leaves it to the logon, which reads what the
  // server offers first.
  if (fSettings.ConnRece == 1 && fSettings.StartTlsRequired) StartTlsExchange();
  Log(kLogInfo, 131, FormatW(GetLngString(1821), {host}));
  TestCode(kImapTestConnected, host);

  std::unique_ptr<IImapThreadTask> login = fQueue.CreateLoginTask();
  if (!login) return;
  // The plain pointer lets Start run outside the lock. It stays valid if the task finishes inside
  // Start, because the task then moves to the finished slot and isn't freed at once.
  IImapThreadTask *started = nullptr;
  {
    std::lock_guard<std::recursive_mutex> l(fQueue.TaskCS());
    CurrentImapCmdTask = std::move(login);
    started = CurrentImapCmdTask.get();
  }
  WriteTraceStrEx(true, std::string("{ ------ ") + started->TaskClassName() + " started ------");
  // Cleared before Start, so that waits are from now on judged by the running task and not by the
  // rules for connecting.
  fConnecting = false;
  started->Start(*this);
}

// Reads up to the line feed and drops one carriage return before it. It bypasses the response
// reader, so the ring then holds exactly what the server sent after this line, which the STARTTLS
// check for surplus data relies on.
std::string TImapThread::ReadRawLine() {
  std::string line;
  for (;;) {
    char c = fSource->ReadChar();
    if (c == '\n') break;
    if (line.size() >= kMaxRawLine) throw EImapUnexpectedImapIrrecoverableErrorParsing(u"Server line too long");
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// STARTTLS before anything else is said. Any refusal ends the connection:
// going on in clear would send the password unprotected.
void TImapThread::StartTlsExchange() {
  // Throws in every case, so the code after a call to it runs only when the check before it
  // passed.
  auto fail = [this](const char *Why) {
    TestCode(kImapTestStartTlsFailed, DestinationHost);
    WriteTraceStrEx(true, Why);
    throw EImapUnexpectedImapIrrecoverableErrorSTARTTLS(GetLngString(3258) + u": " + Widen(Why));
  };
  // The handshake that did not finish fails with its reason.
  auto failHandshake = [this] {
    TestCode(kImapTestStartTlsFailed, DestinationHost);
    const std::u16string why = u"TLS handshake failed: " + HandshakeFailureReason(Socket ? Socket->LastError() : 0);
    WriteTraceStrEx(true, Utf16ToUtf8(why));
    throw EImapUnexpectedImapIrrecoverableErrorSTARTTLS(GetLngString(3258) + u": " + why);
  };
  std::string greeting = ReadRawLine();
  // Skips the star and the character after it: "* ok ready" gives "OK READY". A line shorter than
  // two characters gives an empty text and is refused below.
  std::string text = greeting.size() >= 2 ? UpperA(TrimA(greeting.substr(2))) : std::string();
  if (greeting.empty() || greeting[0] != '*' || (text.rfind("OK", 0) != 0 && text.rfind("PREAUTH", 0) != 0))
    fail("Unexpected greeting before STARTTLS");
  // The tag isn't a number and the command bypasses CmdQueue, so the numbering of later commands
  // is untouched. The copy with the line end serves the trace and the byte count.
  const std::string cmd = "TLS0 STARTTLS\r\n";
  WriteTraceStrEx(true, cmd);
  if (!Socket->WriteStr("TLS0 STARTTLS", true)) throw EImapUnexpectedSocketErrorWithStatus(Socket->LastError());
  fQueue.AddSentBytes(static_cast<std::int64_t>(cmd.size()));
  std::string answer;
  for (int lines = 0;; ++lines) {
    // Untagged lines before the answer are skipped, but not without end: after 1001 lines without
    // the tag the exchange fails.
    if (lines > 1000) fail("Too many lines before the STARTTLS answer");
    std::string line = ReadRawLine();
    // substr accepts lines shorter than five characters, which simply don't match; after a match
    // the text from position 5 is sure to exist.
    if (UpperA(line.substr(0, 5)) == "TLS0 ") {
      answer = UpperA(TrimA(line.substr(5)));
      break;
    }
  }
  if (answer.rfind("OK", 0) != 0) fail("STARTTLS refused");
  // Bytes the server sent after its OK and before the handshake would be
  // taken as if they came under TLS.
  if (fRecvCount > 0) fail("Data after the STARTTLS answer");
  if (!StartTlsOnSocket(fSettings.Timeout)) failHandshake();
  fTls = true;
}

// Does only the handshake and its checks for a session already running, so the STARTTLS command
// must have been sent and accepted before. It throws on failure and leaves fTls set on success.
void TImapThread::StartTlsInSession() {
  auto fail = [this](const char *Why) {
    TestCode(kImapTestStartTlsFailed, DestinationHost);
    WriteTraceStrEx(true, Why);
    throw EImapUnexpectedImapIrrecoverableErrorSTARTTLS(GetLngString(3258) + u": " + Widen(Why));
  };
  // The handshake that did not finish fails with its reason.
  auto failHandshake = [this] {
    TestCode(kImapTestStartTlsFailed, DestinationHost);
    const std::u16string why = u"TLS handshake failed: " + HandshakeFailureReason(Socket ? Socket->LastError() : 0);
    WriteTraceStrEx(true, Utf16ToUtf8(why));
    throw EImapUnexpectedImapIrrecoverableErrorSTARTTLS(GetLngString(3258) + u": " + why);
  };
  // A connection that is already encrypted, from the start or by an earlier upgrade, is refused a
  // second layer.
  if (fTls) fail("STARTTLS on a connection under TLS");
  // Bytes the server sent after its OK and before the handshake would be
  // taken as if they came under TLS.
  if (fRecvCount > 0) fail("Data after the STARTTLS answer");
  if (!StartTlsOnSocket(fSettings.Timeout)) failHandshake();
  fTls = true;
  // What the server said in clear may have been changed on the way.
  std::lock_guard<std::mutex> l(CapabilitiesSetCS);
  // Flags, authentication names and the filled mark are cleared under one lock, so other threads
  // see either the old answer or none. The list counts as unknown until the server sends it again.
  CapabilitiesSet = {};
  fAuthTypes.clear();
  fCapabilitiesSetFilled = false;
}

void TImapThread::SetErrorText(const std::u16string &AText) {
  std::lock_guard<std::mutex> l(fErrorCS);
  // The first text wins: a later failure that merely follows from the first can't hide the cause.
  if (fErrorText.empty()) fErrorText = AText;
}

std::u16string TImapThread::ErrorText() const {
  std::lock_guard<std::mutex> l(fErrorCS);
  return fErrorText;
}

void TImapThread::MainLoop() {
  while (!fTerminated) {
    // Gives a waiting task the chance to start before the thread blocks in the next read.
    if (!CurrentImapCmdTask) CheckStart();
    char c = fSource->ReadChar();
    if (c == '*')
      HandleUntagged();
    else if (c == '+')
      HandleContinuation();
    else {
      // Any other character already belongs to the tag, so it goes back for the reader; for "12
      // OK" the reader must still see the 1. The star and the plus are consumed.
      fSource->UngetChar(c);
      HandleTagged();
    }
  }
}

std::unique_ptr<TImapTokenList> TImapThread::ReadResponseTraced(IImapThreadTask *ASink) {
  auto r = fReader->ReadResponse(ASink);
  if (!r && !fTerminated && !fTraceBufError) WriteTraceStrEx(false, "  !! Empty response received");
  return r;
}

void TImapThread::HandleTagged() {
  auto r = ReadResponseTraced(CurrentImapCmdTask.get());
  // Tags sent by SendCommand are numbers, so "7 OK done" gives 7 as the first item and OK as the
  // second. Anything without a numeric tag and a second item is ignored.
  if (!r || r->GetCount() < 2 || r->GetSubItem(0)->TokenType != ttNumber) return;
  if (!CurrentImapCmdTask) return;
  TImapAnswerToken *kw = r->GetSubItem(1);
  CurrentImapCmdTask->CommandCompleted(static_cast<std::int32_t>(r->GetSubItem(0)->GetNumber()),
                                       ImapStdResponseOf(kw->GetTextA()), *r);
}

// Reads the line raw, because the text after the plus is free text or data for the task. A
// carriage return ends it only together with a line feed; otherwise it is kept as part of the
// text.
void TImapThread::HandleContinuation() {
  std::string text;
  for (;;) {
    char c = fSource->ReadChar();
    if (c == '\r') {
      char n = fSource->ReadChar();
      if (n == '\n') break;
      fSource->UngetChar(n);
    }
    if (text.size() >= kMaxRawLine) throw EImapUnexpectedImapIrrecoverableErrorParsing(u"Server line too long");
    text += c;
  }
  // The server asks for more input to the command it is reading. Another command still queued
  // would go out in place of that input.
  if (!CmdQueue.empty()) throw EImapUnexpectedException(u"ProcessContinuationRequest -- queue must be empty");
  if (!CurrentImapCmdTask) return;
  // DONE may follow only after this, see DoneDue.
  if (CurrentImapCmdTask->IsIdleCommand()) fIdleContinued = true;
  // The task's reply goes into the queue directly and not through SendCommand, as it continues the
  // current command and takes no new tag.
  if (auto cmd = CurrentImapCmdTask->GetContinuationCmd(text)) {
    CmdQueue.push_back(std::move(cmd));
    CheckSend();
  }
}

void TImapThread::HandleUntagged() {
  auto r = ReadResponseTraced(CurrentImapCmdTask.get());
  if (!r) return;
  TImapAnswerToken *first = r->GetSubItem(0);
  // In "* 12 EXISTS" the number comes first and the keyword second; in "* OK ready" the keyword is
  // the first item.
  const bool numbered = first->TokenType == ttNumber;
  TImapAnswerToken *kw = numbered ? r->GetSubItem(1) : first;
  // The running task sees the response before the connection acts on it, so it gets a BYE too
  // before the exception below ends the loop.
  if (CurrentImapCmdTask && kw) {
    TImapStdResponse kind = ImapStdResponseOf(kw->GetTextA());
    if (kind != isrUserDefined)
      CurrentImapCmdTask->ProcessResponse(kind, *r);
    else
      CurrentImapCmdTask->ProcessXResponse(kw->GetTextA(), *r);
  }
  if (numbered && !kw) throw EImapUnexpectedImapIrrecoverableErrorParsing(GetLngString(3252));
  const TImapStdResponse kind = ImapStdResponseOf(kw->GetTextA());
  switch (kind) {
    case isrNO:
    case isrBad:
      Log(kLogWarning, 33, FormatW(GetLngString(89), {ResponseText(*r)}));
      break;
    case isrBye:
      // After a logout or an idle end that was marked beforehand, BYE is the expected farewell;
      // otherwise it is logged and ends the connection as an error.
      if (GotLogoutBye || GotIdleBye) throw EImapGracefulLogout(ResponseText(*r));
      Log(kLogError, 33, FormatW(GetLngString(89), {ResponseText(*r)}));
      throw EImapUnexpectedBye(ResponseText(*r));
    case isrCapability:
      UpdateCapabilities(*r);
      break;
    case isrPreauth:
      fAuthenticated = true;
      TestCode(kImapTestAuthenticated, DestinationHost);
      // The server regards the session as logged in without a logon, and the queue has to know
      // that.
      fQueue.SetLogged();
      break;
    default:
      break;
  }
  if (kind == isrExists || kind == isrRecent || kind == isrExpunge || kind == isrFetch || kind == isrStatus ||
      kind == isrOK || kind == isrNO)
    fQueue.FolderResponse(*this, kind, *r);
}

// Builds the new sets in local variables and swaps them in under the lock at the end, so other
// threads never see a half-filled list. Each call replaces the former list completely.
void TImapThread::UpdateCapabilities(TImapTokenList &R) {
  TImapSessionCapabilities caps;
  std::vector<std::string> auth;
  // Starts at 1 because item 0 is the word CAPABILITY itself.
  for (int i = 1; i < R.GetCount(); ++i) {
    TImapAnswerToken *t = R.GetSubItem(i);
    if (t->TokenType != ttAtom && t->TokenType != ttNumber && t->TokenType != ttString) continue;
    const std::string word = UpperA(t->GetTextA());
    if (t->TokenType == ttAtom && t->GetAtom() == iaAuth) {
      // Keeps the names sorted and without duplicates: PLAIN, LOGIN, PLAIN ends as LOGIN, PLAIN.
      // Names with no flag in the table are kept here as well.
      if (std::find(auth.begin(), auth.end(), word) == auth.end()) auth.insert(std::upper_bound(auth.begin(), auth.end(), word), word);
      for (const TCapabilityWord &w : kAuthWords)
        if (word == w.Word) caps.Include(w.Cap);
      continue;
    }
    for (const TCapabilityWord &w : kCapabilityWords)
      if (word == w.Word) caps.Include(w.Cap);
  }
  // Removing the flag is enough to switch IDLE off: WaitForData then takes the NOOP or logout way
  // when no task runs.
  if (fSettings.DontUseIdle) caps.Exclude(iscIDLE);
  std::lock_guard<std::mutex> l(CapabilitiesSetCS);
  CapabilitiesSet = caps;
  fAuthTypes = std::move(auth);
  fCapabilitiesSetFilled = true;
}

TImapSessionCapabilities TImapThread::GetCapabilitiesSet() const {
  std::lock_guard<std::mutex> l(CapabilitiesSetCS);
  return CapabilitiesSet;
}

std::vector<std::string> TImapThread::AuthTypes() const {
  std::lock_guard<std::mutex> l(CapabilitiesSetCS);
  return fAuthTypes;
}

void TImapThread::SetSelectedFolder(void *AFolder) {
  std::lock_guard<std::mutex> l(CS);
  fSelectedFolder = AFolder;
  // Null clears the selection but leaves the last selected folder as it was.
  if (AFolder) fLastSelectedFolder = AFolder;
}

void TImapThread::SetSelectingFolder(void *AFolder) {
  std::lock_guard<std::mutex> l(CS);
  fSelectingFolder = AFolder;
}

void *TImapThread::SelectingFolder() {
  std::lock_guard<std::mutex> l(CS);
  return fSelectingFolder;
}

void *TImapThread::SelectedFolder() {
  std::lock_guard<std::mutex> l(CS);
  return fSelectedFolder;
}

void *TImapThread::LastSelectedFolder() {
  std::lock_guard<std::mutex> l(CS);
  return fLastSelectedFolder;
}

void TImapThread::SetLastSelectedFolder(void *AFolder) {
  std::lock_guard<std::mutex> l(CS);
  fLastSelectedFolder = AFolder;
}

// ---- Tasks

bool TImapThread::AssignCmdTask(std::unique_ptr<IImapThreadTask> ATask) {
  // The new task goes into the waiting slot; the connection thread starts it once the running slot
  // is free. A second waiting task or a running task other than IDLE is an error of the caller,
  // who should ask CanTakeTask under the same lock. A null task with IDLE running just ends that
  // IDLE.
  std::lock_guard<std::recursive_mutex> l(fQueue.TaskCS());
  if (fStartImapCmdTask) throw EImapAssertion(u"AssignCmdTask twice!!");
  if (!CurrentImapCmdTask) {
    fStartImapCmdTask = std::move(ATask);
  } else if (CurrentImapCmdTask->IsIdleCommand()) {
    CurrentImapCmdTask->CmdTaskExitFromIdle();
    fStartImapCmdTask = std::move(ATask);
  } else {
    throw EImapAssertion(u"AssignCmdTask CurrentImapCmdTask is not idle");
  }
  // The flag is set before the event. The waiting thread resets the event first and reads the flag
  // afterwards, so a hand-over between the two isn't lost.
  fWake = true;
  fWakeEvent.Set();
  return true;
}

bool TImapThread::CanTakeTask() {
  // The answer holds only as long as the lock does. TaskCS is recursive, so a caller can keep it
  // over this check and AssignCmdTask.
  std::lock_guard<std::recursive_mutex> l(fQueue.TaskCS());
  return !fStartImapCmdTask && (!CurrentImapCmdTask || CurrentImapCmdTask->IsIdleCommand());
}

void TImapThread::ReleaseFinished() {
  std::unique_ptr<IImapThreadTask> done;
  {
    std::lock_guard<std::recursive_mutex> l(fQueue.TaskCS());
    done = std::move(FinishedImapCmdTask);
  }
  // Called after the lock is dropped, so the task's own clean-up doesn't run while TaskCS is held
  // here.
  if (done) done.release()->ReleasedByConnection();
}

bool TImapThread::CheckStart() {
  // Empties the finished slot first, since a task that ends while the slot is taken raises an
  // assertion.
  ReleaseFinished();
  IImapThreadTask *started = nullptr;
  {
    std::lock_guard<std::recursive_mutex> l(fQueue.TaskCS());
    if (fStartImapCmdTask && !CurrentImapCmdTask) {
      CurrentImapCmdTask = std::move(fStartImapCmdTask);
      started = CurrentImapCmdTask.get();
    }
  }
  if (!started) return false;
  WriteTraceStrEx(true, std::string("{ ------ ") + started->TaskClassName() + " started ------");
  // These marks belong to the previous IDLE; left set, they would let DONE go out before the
  // server has accepted a new one, or hold it back.
  fIdleContinued = fIdleDoneQueued = false;
  started->Start(*this);
  // A task may finish inside Start, and is then released here without waiting for the next round.
  ReleaseFinished();
  return true;
}

void TImapThread::ImapCmdTaskFinishedInThread(IImapThreadTask *ATask) {
  std::string name;
  {
    std::lock_guard<std::recursive_mutex> l(fQueue.TaskCS());
    // A task that isn't the running one is ignored, so reporting the same end twice does no harm.
    if (!ATask || ATask != CurrentImapCmdTask.get()) return;
    if (FinishedImapCmdTask)
      throw EImapAssertion(u"(TImapThread.ImapCmdTaskFinishedInThread) FinishedImapCmdTask <> nil");
    name = ATask->TaskClassName();
    // The task is moved and not deleted, because one of its own methods may still be running
    // further up the stack. ReleaseFinished lets it go later.
    FinishedImapCmdTask = std::move(CurrentImapCmdTask);
    fQueue.TaskFinished(*this, ATask);
  }
  WriteTraceStrEx(true, "} ------ " + name + " finished ------");
  {
    std::lock_guard<std::mutex> l(fReadyMutex);
    fReady = true;
  }
  fReadyCond.notify_all();
}

// ---- Writing

bool TImapThread::DoneDue() {
  // Tells whether DONE must be queued now: an end of IDLE was requested, an IDLE task runs, no
  // DONE is queued yet and the server has sent its continuation. While just the continuation is
  // lacking, the request stays set and is looked at again later.
  if (ThreadExitFromIdle.load() == 0) return false;
  bool idle;
  {
    std::lock_guard<std::recursive_mutex> l(fQueue.TaskCS());
    idle = CurrentImapCmdTask && CurrentImapCmdTask->IsIdleCommand();
  }
  if (!idle || fIdleDoneQueued) {
    ThreadExitFromIdle = 0;  // no IDLE to end, or its DONE is on its way
    return false;
  }
  return fIdleContinued;
}

// Numbers the command, queues it and sends what the socket takes at once. The returned number is
// the tag that CommandCompleted later receives, so a task can match answers to its commands. Must
// run on the connection's thread, as the queue and write buffer have no lock.
std::int32_t TImapThread::SendCommand(std::unique_ptr<TImapRfcCommand> ACmd) {
  if (fThreadId != std::this_thread::get_id())
    throw EImapAssertion(u"TImapThread.SendCommand from another thread");
  const std::int32_t tag = ++CmdNo;
  if (auto *tagged = dynamic_cast<TImapRfcCommandTagged *>(ACmd.get())) tagged->TagNumber = tag;
  // The command's name, for a time-out's text ("UID FETCH"); never its
  // arguments, which may hold a password.
  if (auto *single = dynamic_cast<TImapRfcCommandSingle *>(ACmd.get())) {
    const std::string text = single->GetText();
    // Takes the first word, and for UID the second as well: "UID FETCH 1:5 FLAGS" is kept as "UID
    // FETCH".
    std::string verb = text.substr(0, text.find(' '));
    if (UpperA(verb) == "UID" && verb.size() < text.size()) {
      const std::string rest = text.substr(verb.size() + 1);
      verb += " " + rest.substr(0, rest.find(' '));
    }
    fLastCommandName = UpperA(verb);
  }
  CmdQueue.push_back(std::move(ACmd));
  CheckSend();
  return tag;
}

void TImapThread::CheckSend() {
  // DONE goes out once per IDLE, when both the server's continuation and
  // the request to end have come, whichever came last.
  if (DoneDue()) {
    ThreadExitFromIdle = 0;
    fIdleDoneQueued = true;
    CmdQueue.push_back(std::make_unique<TImapDoneIdleRfcCommand>());
    std::lock_guard<std::recursive_mutex> l(fQueue.TaskCS());
    // From here on WaitForData applies the shorter-lived rules for a DONE awaiting its answer
    // instead of those for a running IDLE.
    if (CurrentImapCmdTask && CurrentImapCmdTask->IsIdleCommand()) CurrentImapCmdTask->SetDoneSent();
  }
  if (!Socket) return;
  for (;;) {
    // Fill the window of unsent data up to 4096 bytes.
    while (WriteDataSize < 4096) {
      if (!PendingStream) {
        if (CmdQueue.empty()) break;
        // A command delivers its bytes as a series of streams. Null means it has no more, and only
        // then is it removed and the next one begun.
        PendingStream = CmdQueue.front()->GetNextStream();
        if (!PendingStream) {
          CmdQueue.erase(CmdQueue.begin());
          continue;
        }
        std::string redacted;
        // A command that supplies a redacted text is traced with that text once, and its real
        // bytes are kept out of the trace below.
        fPendingTraced = CmdQueue.front()->TraceRedacted(redacted);
        if (fPendingTraced) WriteTraceStrEx(true, redacted);
      }
      // When the free end of the buffer gets short, the unsent bytes move to the front. The
      // regions can overlap, hence memmove.
      if (WriteDataStart + WriteDataSize + 4096 > sizeof WriteBuf) {
        std::memmove(WriteBuf, WriteBuf + WriteDataStart, WriteDataSize);
        WriteDataStart = 0;
      }
      // Reads no more than fits the window: with 1000 bytes unsent, at most 3096 are added.
      std::int64_t n = PendingStream->Read(WriteBuf + WriteDataStart + WriteDataSize,
                                           static_cast<std::int64_t>(4096 - WriteDataSize));
      if (n <= 0) {
        PendingStream.reset();
        continue;
      }
      if (!fPendingTraced) WriteTraceEx(true, WriteBuf + WriteDataStart + WriteDataSize, static_cast<std::size_t>(n));
      WriteDataSize += static_cast<std::size_t>(n);
    }
    if (WriteDataSize == 0) return;
    std::int64_t written = 0;
    TNonBlockingResult r = Socket->WriteNonBlocking(WriteBuf + WriteDataStart, static_cast<std::int64_t>(WriteDataSize), written);
    if (r == nbrError) {
      if (Socket->SocketTerminatedByUser() || fTerminated) throw EImapSocketTerminatedByUser(GetLngString(3257));
      throw EImapUnexpectedSocketErrorWithStatus(Socket->LastError());
    }
    // The socket takes no more for now. The rest stays in the buffer and goes out when WaitForData
    // sees the socket writable.
    if (r == nbrShouldRetryLater || written <= 0) return;
    fQueue.AddSentBytes(written);
    WriteDataStart += static_cast<std::size_t>(written);
    WriteDataSize -= static_cast<std::size_t>(written);
    if (WriteDataSize == 0) WriteDataStart = 0;
  }
}

// ---- Reading

void TImapThread::FillReceiveBuffer() {
  for (;;) {
    // An empty ring starts again at the front, which gives the read the longest unbroken space.
    if (fRecvCount == 0) fRecvHead = 0;
    const std::size_t tail = (fRecvHead + fRecvCount) % kReceiveSize;
    // Free space in one piece from the tail: up to the end of the buffer, or up to the head once
    // the data has wrapped. A full ring has the same indices as an empty one, so this must be
    // called only when there is room; the source calls it when the ring is empty.
    const std::size_t room = tail >= fRecvHead ? kReceiveSize - tail : fRecvHead - tail;
    std::int64_t got = 0;
    // Checked before every read, so a stop takes effect even while data keeps coming.
    if (fTerminated || Socket->SocketTerminatedByUser()) throw EImapSocketTerminatedByUser(GetLngString(3257));
    TNonBlockingResult r = Socket->ReadNonBlocking(ReceiveBuffer + tail, static_cast<std::int64_t>(room), got);
    if (r == nbrError) {
      if (fTerminated || Socket->SocketTerminatedByUser()) throw EImapSocketTerminatedByUser(GetLngString(3257));
      if (Socket->IsError()) throw EImapUnexpectedSocketErrorWithStatus(Socket->LastError());
    }
    if (r == nbrOK && got > 0) {
      fRecvCount += static_cast<std::size_t>(got);
      fQueue.AddReceivedBytes(got);
      WriteTraceEx(false, ReceiveBuffer + tail, static_cast<std::size_t>(got));
      return;
    }
    if (r != nbrShouldRetryLater) {
      // The server closed the connection (a TLS socket answers an error
      // without an error code for a close).
      if (Socket->IsError()) throw EImapUnexpectedSocketErrorWithStatus(Socket->LastError());
      bool idle;
      {
        std::lock_guard<std::recursive_mutex> l(fQueue.TaskCS());
        idle = !CurrentImapCmdTask || CurrentImapCmdTask->IsIdleCommand();
      }
      // With no task or only IDLE running, no command is lost by the close, so it gets its own
      // exception. During connecting and during other tasks it is an error.
      if (idle && !fConnecting) throw EImapSocketClosedDuringIdle(u"");
      throw EImapUnexpectedSocketClosedNoError(GetLngString(3262));
    }
    WaitForData();
  }
}

void TImapThread::WaitForData() {
  // Only this wait ends on the wake event: the socket's blocking calls would
  // spin on it while it is set.
  struct TWakeGuard {
    TSocket &S;
    explicit TWakeGuard(TSocket &AS, const TTerminateEvent *E) : S(AS) { S.SetWakeEvent(E); }
    ~TWakeGuard() { S.SetWakeEvent(nullptr); }
  } wakeGuard(*Socket, &fWakeEvent);
  // Each outer round starts a waiting task, sends what is queued and chooses the time limit anew.
  // The inner loop waits until data arrives, which returns, or until something changes, which
  // leads back to the outer round.
  for (;;) {
    if (!CurrentImapCmdTask && !fConnecting) CheckStart();
    CheckSend();
    int situation;
    std::uint64_t waitMs;
    const std::uint64_t sec = fTimes.SecondMs;
    // The larger of the account's time-out and the minimum applies, and a negative time-out counts
    // as 0. With a time-out of 30, a minimum of 60 and a second of 1000 ms the limit is 60000 ms.
    const std::uint64_t commandMs = sec * std::max<std::uint32_t>(static_cast<std::uint32_t>(std::max(fSettings.Timeout, 0)), fTimes.MinCommandSecs);
    if (fConnecting) {
      situation = wsConnecting;
      waitMs = commandMs;
    } else if (!CurrentImapCmdTask) {
      const bool idle = GetCapabilitiesSet().Has(iscIDLE);
      situation = idle ? wsNoTaskIdle : wsNoTaskNoIdle;
      waitMs = idle ? fTimes.IdleStart : fTimes.NoopOrLogout;
    } else if (!CurrentImapCmdTask->IsIdleCommand()) {
      situation = wsTask;
      waitMs = commandMs;
      // A task can lengthen its limit but not shorten it; 0xFFFFFFFF means no limit at all.
      const std::uint32_t max = CurrentImapCmdTask->MaxTimeout();
      if (max == 0xFFFFFFFFu)
        waitMs = UINT64_MAX;
      else if (sec * max > waitMs)
        waitMs = sec * max;
    } else if (CurrentImapCmdTask->DoneSent()) {
      situation = wsIdleDoneSent;
      waitMs = sec * std::max<std::uint32_t>(static_cast<std::uint32_t>(std::max(fSettings.Timeout, 0)), fTimes.MinDoneSecs);
    } else if (fSettings.ResetIdle) {
      situation = wsIdleResend;
      waitMs = fTimes.ResendIdle;
    } else {
      situation = wsIdle;
      waitMs = fTimes.IdleMax;
    }
    const std::uint64_t start = NowMs();
    for (;;) {
      const std::uint64_t elapsed = NowMs() - start;
      // The comparison keeps the unsigned subtraction from wrapping round when the time is already
      // over.
      const std::uint64_t left = waitMs > elapsed ? waitMs - elapsed : 0;
      // A task handed over (or an IDLE to end) ends the wait through the
      // wake event; the slices only bound how long the clock goes unread.
      const std::uint64_t slice = std::max<std::uint32_t>(fTimes.WaitSliceMs, 1);
      const TSocketWaitEvents e = Socket->WaitFor(static_cast<std::uint32_t>(std::min<std::uint64_t>(left, slice)));
      if (fTerminated || SweHas(e, sweTerminated)) throw EImapSocketTerminatedByUser(GetLngString(3257));
      if (SweHas(e, sweRead) || SweHas(e, sweClose)) return;
      // Cleared before fWake is read: a hand-over after this point sets it again.
      if (SweHas(e, sweWoken)) fWakeEvent.Reset();
      // Reading the flag also clears it, so one hand-over ends one wait. The outer round then
      // starts the task or queues the DONE.
      if (fWake.exchange(false) || DoneDue()) break;
      if (WriteDataSize > 0 && SweHas(e, sweWrite)) break;
      if (NowMs() - start >= waitMs) {
        // While a disconnect is pending, the time-out has no effect and the wait simply begins
        // again.
        if (!fQueue.DisconnectPending()) OnWaitTimeout(situation, waitMs);
        break;
      }
    }
  }
}

// An expired wait without a task puts a follow-up task into the waiting slot; an IDLE due for
// renewal is ended; the other cases throw and so end the connection.
void TImapThread::OnWaitTimeout(int Situation, std::uint64_t WaitMs) {
  const std::uint64_t secs = WaitMs / std::max<std::uint32_t>(fTimes.SecondMs, 1);
  switch (Situation) {
    case wsNoTaskIdle:
    case wsNoTaskNoIdle: {
      std::lock_guard<std::recursive_mutex> l(fQueue.TaskCS());
      // Another thread may have handed over a task between the end of the wait and this lock, and
      // that task must not be overwritten.
      if (CurrentImapCmdTask || fStartImapCmdTask) return;
      void *folder = SelectedFolder();
      if (Situation == wsNoTaskIdle)
        fStartImapCmdTask = fQueue.CreateIdleTask(folder);
      else
        fStartImapCmdTask = folder ? fQueue.CreateNoopTask(folder) : fQueue.CreateLogoutTask();
      return;
    }
    case wsTask:
    case wsConnecting:
      if (CurrentImapCmdTask && !fLastCommandName.empty())
        throw EImapUnexpectedSocketTimeout(FormatW(u"The server didn't reply anything to the %s command in %d seconds",
                                                   {Widen(fLastCommandName), static_cast<unsigned long long>(secs)}));
      throw EImapUnexpectedSocketTimeout(
          FormatW(u"The server didn't send us anything in %d seconds", {static_cast<unsigned long long>(secs)}));
    case wsIdleDoneSent:
      throw EImapUnexpectedSocketTimeout(FormatW(
          u"The server didn't exit from IDLE after %d seconds since sending DONE", {static_cast<unsigned long long>(secs)}));
    case wsIdleResend:
      // Ends the IDLE without a successor. Once it has finished, the wait without a task leads to
      // a new IDLE where the server offers it.
      AssignCmdTask(nullptr);
      return;
    default:
      throw EImapUnexpectedSocketTimeout(
          FormatW(u"The server didn't send us anything in %d minutes amid the duration of the IDLE command",
                        {static_cast<unsigned long long>(WaitMs / 60000)}));
  }
}

// ---- Trace

void TImapThread::WriteTraceStrEx(bool ClientOutput, const std::string &S) {
  if (S.empty()) return;
  std::string s = S;
  if (s.back() != '\n') s += "\r\n";
  // Closes a protocol line still open in the trace, so that this text starts on a line of its own.
  if (fLastTraceNoCR) WriteTraceEx(ClientOutput, "\r\n", 2);
  fLastTraceNoCR = false;
  WriteTraceEx(ClientOutput, s.data(), s.size());
}

// Opens the file at the first write and puts time and direction before each line. Data arrives in
// arbitrary pieces, so it remembers whether the last piece ended a line and whose it was. The
// first failure turns the trace off for the rest of the connection, without disturbing the
// session.
void TImapThread::WriteTraceEx(bool ClientOutput, const char *B, std::size_t N) {
  if (fTraceBufError || N == 0) return;
  if (fTraceFd < 0) {
    const std::string path = Utf16ToUtf8(fSettings.TraceFile);
    // Appends to an existing file; a new one is readable by its owner only, since it holds the
    // mail traffic.
    fTraceFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    struct stat st {};
    if (fTraceFd < 0 || ::fstat(fTraceFd, &st) != 0) {
      fTraceBufError = true;
      Log(kLogError, 70, Widen(std::string("Protocol trace: ") + std::strerror(errno)));
      return;
    }
    // Two line ends set this connection off from what the file already holds.
    if (st.st_size > 0 && ::write(fTraceFd, "\r\n\r\n", 4) != 4) fTraceBufError = true;
  }
  char stamp[64];
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  const std::string prefix = std::string(stamp) + (ClientOutput ? " C: " : " S: ");
  std::string out;
  std::size_t pos = 0;
  // "* OK he" followed by "llo" from the same side becomes one line with one prefix. If the other
  // side speaks in between, the open line is ended first.
  bool continuing = fLastTraceNoCR && fLastTraceClient == ClientOutput;
  if (fLastTraceNoCR && !continuing) out += "\r\n";
  while (pos < N) {
    const char *crlf = static_cast<const char *>(memmem(B + pos, N - pos, "\r\n", 2));
    // The piece runs up to and including the line end, or to the end of the data when none is
    // left.
    std::size_t end = crlf ? static_cast<std::size_t>(crlf - B) + 2 : N;
    if (!continuing) out += prefix;
    continuing = false;
    out.append(B + pos, end - pos);
    pos = end;
  }
  fLastTraceNoCR = !(N >= 2 && B[N - 2] == '\r' && B[N - 1] == '\n');
  fLastTraceClient = ClientOutput;
  // The whole text goes out in one write, and a partial write counts as a failure.
  if (::write(fTraceFd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
    fTraceBufError = true;
    Log(kLogError, 70, Widen(std::string("Protocol trace: ") + std::strerror(errno)));
  }
}
