/*
 * Sends queued mail over SMTP on a thread of its own and parses what the server answers. Execute()
 * fills the queue if needed and runs Session(), which connects, greets, logs on and hands queue
 * entries to SendMessage() one after another. Commands and replies alternate strictly, through
 * SendCommand() and ReadReply() on one shared input buffer. Progress and errors are posted to a
 * window, while requests for credentials wait for its answer. The status and error texts are
 * guarded by fStatusLock, and the list of live threads by gSendThreadsLock.
 */
#include "net/smtp/smtp_session.h"

#include "foundation/hook_tables.h"

#include "net/smtp/msg_editor_services.h"

#include <algorithm>
#include <cstring>

#include "config/store_files.h"
#include "foundation/charsets.h"
#include "foundation/date_time.h"
#include "foundation/report_except.h"
#include "foundation/file_streams.h"
#include "foundation/locks.h"
#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/mail_tasks.h"
#include "msgformat/encoded_words.h"
#include "net/tasks/base_cc_mail_task.h"
#include "platform/utf.h"

namespace {

constexpr int kEvError = 1, kEvWarning = 2, kEvInfo = 4;
// Argument kinds of the session's events.
constexpr int kArgHost = 3, kArgPort = 30, kArgSysError = 11, kArgReply = 9, kArgRecipients = 13, kArgFile = 1,
              kArgSize = 7, kArgText = 9;

// A reply line longer than this is cut: no real server sends one, and a
// hostile one must not grow the reader without end.
constexpr std::size_t kMaxReplyLine = 64 * 1024;
// Continuation lines of one reply beyond this end the reply as failed.
constexpr int kMaxReplyLines = 1000;
// A line read this far without its CR LF ends the session: no SMTP server
// sends one, and reading on would never end (POP3 and IMAP stop there too).
constexpr std::size_t kMaxLineRead = 1 << 20;

std::unique_ptr<TLogArgument> ReplyArg(const std::string &Reply) { return LogArgStr(kArgReply, DecodeUtf8OrAnsi(Reply)); }

std::unique_ptr<TLogArgument> RecipientsArg(const std::vector<std::string> &CC, std::unique_ptr<TLogArgument> Next) {
  TStringList l;
  for (const auto &c : CC) l.Add(DecodeUtf8OrAnsi(c));
  return LogArgStrings(kArgRecipients, l, std::move(Next));
}

// Looks at the first three characters only, so "2500" yields 250 as well. Code is left untouched
// on failure, and "000" is refused, because callers use 0 to mean that no code was found.
bool IsPositiveNumber3(const std::string &S, int &Code) {
  if (S.size() < 3) return false;
  int v = 0;
  for (int i = 0; i < 3; ++i) {
    if (S[i] < '0' || S[i] > '9') return false;
    v = v * 10 + (S[i] - '0');
  }
  if (v <= 0) return false;
  Code = v;
  return true;
}

// The keyword must already be in upper case: the table it is compared with is hashed from upper
// case names.
std::uint32_t NameHashOf(const std::string &UpperKeyword) { return Crc32OfAnsi(UpperKeyword); }

}  // namespace

// ---------------------------------------------------------------- parsing

int ParseSmtpReplyLine(const std::string &Line, std::string &Text) {
  int code = 0;
  Text = Line;
  // A line is split at CR LF by GetLine(), so a lone CR or LF can still be inside it. The last
  // piece that starts with a code wins: "noise\r220 ready" gives 220 with the text "220 ready". If
  // no piece has a code, Text stays the whole line.
  if (Line.find_first_of("\r\n") != std::string::npos) {
    // Pieces between bare CR or LF, from the last one backwards.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= Line.size(); ++i) {
      if (i == Line.size() || Line[i] == '\r' || Line[i] == '\n') {
        pieces.push_back(Line.substr(start, i - start));
        start = i + 1;
      }
    }
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
      if (IsPositiveNumber3(*it, code)) {
        Text = *it;
        break;
      }
    }
  } else {
    IsPositiveNumber3(Line, code);
  }
  // The hyphen after the code marks a continuation line in SMTP. Turning the code into 0 is what
  // makes ReadReply() go on to the next line.
  if (code != 0 && Text.size() > 3 && Text[3] == '-') code = 0;
  return code;
}

// Adds what one greeting line announces to the caller's flags. Bits are only ever set here, so the
// caller must clear both masks before a new greeting, as Hello() does. MaxSize changes only on a
// SIZE line, and becomes 0 when no number follows the keyword.
void ParseSmtpExtensionLine(const std::string &Line, bool RequireMD5, std::uint8_t &Extensions,
                            std::uint8_t &Mechanisms, std::int64_t &MaxSize) {
  // The position in this table is the bit number in Extensions, so the order has to match the
  // smtpExt flags. DSN, at index 6, sets 0x40. Indexes 0 and 1 are also tested directly below.
  static const char *const kKeywords[8] = {"SIZE",      "AUTH",       "STARTTLS", "ETRN",
                                           "DELIVERBY", "PIPELINING", "DSN",      "ENHANCEDSTATUSCODES"};
  static const std::uint32_t *kHashes = [] {
    static std::uint32_t h[8];
    for (int i = 0; i < 8; ++i) h[i] = NameHashOf(kKeywords[i]);
    return h;
  }();
  // The first four characters are the reply code and its separator; a line no longer than that
  // carries no keyword.
  if (Line.size() <= 4) return;
  const std::string rest = TrimA(std::string_view(Line).substr(4, 1000));
  std::size_t p = 0;
  while (p < rest.size() && rest[p] != ' ' && rest[p] != '\t' && rest[p] != '=') ++p;
  const std::string keyword = UpperCaseAsciiA(rest.substr(0, p));
  while (p < rest.size() && (rest[p] == ' ' || rest[p] == '\t')) ++p;
  const std::string params = rest.substr(p);
  const std::uint32_t hash = NameHashOf(keyword);
  int bit = -1;
  // The hash is a quick filter and the string comparison decides, so two keywords with the same
  // hash cannot set the wrong bit. Unknown keywords are ignored.
  for (int i = 0; i < 8; ++i)
    if (hash == kHashes[i] && keyword == kKeywords[i]) bit = i;
  if (bit < 0) return;
  Extensions = static_cast<std::uint8_t>(Extensions | (1u << bit));
  if (bit == 1) {
    // Both blanks and "=" separate the mechanism names, which covers the older form of the line.
    // "250-AUTH=LOGIN PLAIN" leaves "=LOGIN PLAIN" here and gives the names LOGIN and PLAIN.
    std::size_t i = 0;
    while (i < params.size()) {
      while (i < params.size() && (static_cast<unsigned char>(params[i]) <= ' ' || params[i] == '=')) ++i;
      std::size_t j = i;
      while (j < params.size() && static_cast<unsigned char>(params[j]) > ' ' && params[j] != '=') ++j;
      if (j > i) Mechanisms = static_cast<std::uint8_t>(Mechanisms | SmtpMechanismBit(UpperCaseAsciiA(params.substr(i, j - i)), RequireMD5));
      i = j;
    }
  } else if (bit == 0) {
    std::int64_t v = 0;
    // Reading stops at the first character that is not a digit, or before the next digit could
    // overflow 64 bits; the value read so far is kept.
    for (char c : params) {
      if (c < '0' || c > '9' || v > (INT64_MAX - 9) / 10) break;
      v = v * 10 + (c - '0');
    }
    MaxSize = v;
  }
}

// The address is put between angle brackets on a command line, so a bracket or a CR LF inside it
// would end the address or the command early. Bytes from 0x80 up pass; the loop variable must be
// unsigned, or those bytes would be negative and count as control characters.
bool IsSafeEnvelopeAddress(const std::string &Address) {
  if (Address.empty()) return false;
  for (unsigned char c : Address)
    if (c < 0x20 || c == 0x7F || c == '<' || c == '>') return false;
  return true;
}

// ---------------------------------------------------------------- registry

namespace {

// The running send threads, made by the start-up step "InitSMTP" and freed
// by "FinalizeSMTP".
std::mutex gSendThreadsLock;
// The pointers are not owned. A thread enters itself in its constructor and leaves in its
// destructor; when the list does not exist, both calls do nothing.
std::unique_ptr<std::vector<TSendThread *>> gSendThreads;

void InitSMTP() {
  std::lock_guard<std::mutex> g(gSendThreadsLock);
  if (!gSendThreads) gSendThreads = std::make_unique<std::vector<TSendThread *>>();
}

void FinalizeSMTP() {
  std::lock_guard<std::mutex> g(gSendThreadsLock);
  gSendThreads.reset();
}

TStartupRegistration gInitSMTP(InitSMTP, slmStartImmediately, 180, u"InitSMTP");
TStartupRegistration gFinalizeSMTP(FinalizeSMTP, slmShutdown, 16620, u"FinalizeSMTP");

void AddSendThread(TSendThread *T) {
  std::lock_guard<std::mutex> g(gSendThreadsLock);
  if (gSendThreads) gSendThreads->push_back(T);
}

void RemoveSendThread(TSendThread *T) {
  std::lock_guard<std::mutex> g(gSendThreadsLock);
  if (gSendThreads) gSendThreads->erase(std::remove(gSendThreads->begin(), gSendThreads->end(), T), gSendThreads->end());
}

}  // namespace

// The lock is held for the whole search. A thread being destroyed has to take the same lock in
// RemoveSendThread(), so its BaseIdxs cannot go away while they are read here.
bool IsInRunningSendQueue(TUser *AUser, std::int32_t BaseIdx) {
  std::lock_guard<std::mutex> g(gSendThreadsLock);
  if (!gSendThreads) return false;
  for (TSendThread *t : *gSendThreads) {
    if (t->FUser() != AUser) continue;
    if (std::find(t->BaseIdxs.begin(), t->BaseIdxs.end(), BaseIdx) != t->BaseIdxs.end()) return true;
  }
  return false;
}

// ---------------------------------------------------------------- thread

TSendThread::TSendThread(TUser *AUser, HWND AWHandle, TMailConnectionCentreTask *ATask, TPellamEvent *AStopEvent,
                         HWND AInfo, std::vector<std::uint32_t> AServerUIDs, std::vector<std::uint32_t> ABaseUIDs,
                         std::vector<std::int32_t> ABaseIdxs)
    : BaseIdxs(std::move(ABaseIdxs)), BaseUIDs(std::move(ABaseUIDs)), ServerUIDs(std::move(AServerUIDs)) {
  // fTestUser and FTask have to be set before the first call of FUser() below, which falls back to
  // fTestUser when the base class knows no user.
  TestOnly = AUser && AUser->IsTestUser;
  if (TestOnly) fTestUser = AUser;
  FTask = ATask;
  if (!FTask) fTestUser = AUser;
  WHandle = AWHandle;
  InfoHandle = AInfo;
  AddSendThread(this);
  fStopEvent = AStopEvent;
  InitProtoLog("SMTP");
  TUser *u = FUser();
  if (u) {
    // Only the direct subfolders are searched, and the first one of each type is taken.
    for (int i = 0; u->Folders && i < u->Folders->Count(); ++i) {
      TMailFolder *f = u->Folders->GetSubfolder(i);
      if (f->GetFolderType() == 2 && !OutBoxFolder) OutBoxFolder = f;
      if (f->GetFolderType() == 4 && !SentBoxFolder) SentBoxFolder = f;
    }
  }
  LastBoxFolder = SentBoxFolder;
  // Terminating here makes Execute() end at its first check. A test session is exempt because it
  // sends no messages and needs no folders.
  if ((!OutBoxFolder || !SentBoxFolder) && !TestOnly) Terminate();
  if (!u) return;
  TAccountSettings s(*u);
  // MD5 is required only if SMTP authentication is on, and then either through the key setting or
  // through the MD5 flag that applies: the SMTP one when the account has separate SMTP logon data,
  // otherwise the one for mail retrieval.
  RequireMD5 = s.Get_SMTPAuth() && (s.Get_iKeySMTP() || (s.Get_SpecSMTP() ? s.Get_SA_cbSpecMD5() : s.Get_SA_MailRetrMD5()));
  DestinationHost = s.GetSmtp();
  const int timeout = s.GetTimeout();
  // Mode 2 speaks TLS from the first byte, so there is no plain socket to build on and an empty
  // pointer is passed. Mode 1 starts with the plain socket and changes it for a TLS one in
  // Session().
  if (s.GetConnSend() == 2) {
    std::unique_ptr<TSocket> none;
    Socket = MakeTLSSocket(none, timeout);
    fTLS = true;
    fThreshold = 1024;
  } else {
    Socket = std::make_unique<TSocket>(timeout);
    Socket->FOnConnectTryEvent = [this](TSocket &S, const TConnectEventArgs &A) { return OnConnectTryEvent(S, A); };
    Socket->FOnConnectFailEvent = [this](TSocket &S, const TConnectEventArgs &A) { return OnConnectFailEvent(S, A); };
  }
}

// The thread must have ended before anything else is torn down, since it uses the queue and the
// socket. Entries still queued were not sent by this thread, and their message files are deleted
// here.
TSendThread::~TSendThread() {
  Terminate();
  WaitFor();
  RemoveSendThread(this);
  for (const auto &e : Queue)
    if (!e.FileW.empty()) ::unlink(Utf16ToUtf8(e.FileW).c_str());
}

TUser *TSendThread::FUser() {
  if (TUser *u = TTLSThread::FUser()) return u;
  return fTestUser;
}

std::u16string TSendThread::StatusStrW() {
  std::lock_guard<std::mutex> g(fStatusLock);
  return fStatusStrW;
}

std::u16string TSendThread::ErrorStrW() {
  std::lock_guard<std::mutex> g(fStatusLock);
  return fErrorStrW;
}

void TSendThread::Post(std::uint32_t Msg, WPARAM W, LPARAM L, std::unique_ptr<TObject> Obj) {
  if (InfoHandle) PostMessage(InfoHandle, Msg, W, L, std::move(Obj));
}

// Writes to the log only. Unlike SetError(), it leaves the stored error text alone and posts no
// error message to the window.
void TSendThread::Log(int EventType, int EventId, std::unique_ptr<TLogArgument> Args) {
  PostLogEvent(FUser(), FTask, EventType, std::move(Args), EventId, LogCategory());
}

// Does nothing once the thread is terminated, so the last status before the end stays readable.
// Bit 8 alone marks a progress message that carries just the text.
void TSendThread::SetStatusW(const std::u16string &AStatusW) {
  if (Terminated()) return;
  {
    std::lock_guard<std::mutex> g(fStatusLock);
    fStatusStrW = AStatusW;
  }
  const std::int64_t r[8] = {};
  PostProgress(1u << 8, r, AStatusW);
}

// Each bit from 0 to 7 in Flags selects the element of R with the same index; values whose bit is
// not set are not passed on.
void TSendThread::PostProgress(std::uint16_t Flags, const std::int64_t (&R)[8], const std::u16string &StatusW) {
  auto info = std::make_unique<TPOPTaskInfo>();
  for (int k = 0; k <= ptfStatus; ++k)
    if (Flags & (1u << k)) info->Flags.Include(static_cast<TPOPTaskInfoFlag>(k));
  for (int k = 0; k < 8; ++k)
    if (Flags & (1u << k)) info->R.Field(k) = R[k];
  info->StatusW = StatusW;
  Post(WM_POP_TASK_INFO, 0, 0, std::move(info));
}

// Keeps the first error as the session's error text: later ones are logged but do not replace it,
// as they are often consequences of the first. AuthClearError() empties the text so that a new
// error can be stored.
void TSendThread::SetError(int EventType, int EventId, std::unique_ptr<TLogArgument> Args) {
  TLogEvent *ev = CreateLogEvent(FUser(), FTask, EventType, std::move(Args), EventId, LogCategory());
  if (!ev) return;
  bool first = false;
  std::u16string text;
  {
    std::lock_guard<std::mutex> g(fStatusLock);
    if (fErrorStrW.empty()) {
      // If formatting fails, the unformatted template is used, so that the error still has a text.
      try {
        text = ev->FormatMessage();
      } catch (const Exception &) {
        text = EventTemplate(EventId);
      }
      fErrorStrW = text;
      first = true;
    }
  }
  if (first) Post(kMsgSmtpError, 0, 0, std::make_unique<TMsgStringW>(text));
  // The event was created here and must be given up on either path. After a stop by the user, or
  // for a test user, it is released without being logged.
  if (UserBreak() || (FUser() && FUser()->IsTestUser))
    ev->Release();
  else
    ev->Dispatch();
}

void TSendThread::AuthClearError() {
  {
    std::lock_guard<std::mutex> g(fStatusLock);
    if (fErrorStrW.empty()) return;
    fErrorStrW.clear();
  }
  Post(kMsgSmtpError, 0, 0);
}

// Result -5 is remembered because Authenticate() can succeed without any logon having taken place;
// Session() then decides whether the account may send that way.
void TSendThread::AuthPostResult(int Result) {
  if (Result == -5) fAuthNoMechanism = true;
  Post(kMsgSmtpStage, kSmtpStageAuth, Result);
}

// Over TLS the password is encrypted in transit, so the account setting matters only on a plain
// connection.
bool TSendThread::AuthCleartextAllowed() {
  if (fTLS) return true;
  TUser *u = FUser();
  return u && TAccountSettings(*u).Get_AllowCleartextLogon();
}

// Polls the stop event without waiting. This check has a side effect: when the event is set, the
// socket is terminated too, so that no further traffic goes over it.
bool TSendThread::UserBreak() {
  if (fStopEvent && fStopEvent->WaitFor(0)) {
    if (Socket) Socket->TerminateSocket();
    return true;
  }
  return false;
}

bool TSendThread::StopCondition() { return Terminated() || UserBreak(); }

bool TSendThread::RequestPassword(std::string &User, std::string &Password) {
  if (!InfoHandle) return false;
  // The request is held by shared pointer, so it stays valid for the window even if the wait below
  // gives up first. That wait is six minutes, longer than the prompt's own limit, so normally the
  // prompt ends before it.
  auto req = std::make_shared<TPOPSentString>(std::u16string());
  Post(WM_POP_ASK_PASSWORD, 0, 0, std::make_unique<TSharedRequest<TPOPSentString>>(req));
  // The prompt closes itself as cancelled after five minutes.
  if (!req->E.WaitFor(360000)) return false;
  const int cp = LegacyAnsiCodePage();
  Password = UnicodeToCodePage(req->S, cp);
  User = UnicodeToCodePage(req->S2, cp);
  return true;
}

bool TSendThread::RequestTokenDigest(const std::string &Challenge, std::uint8_t (&Digest)[16]) {
  TUser *u = FUser();
  if (!InfoHandle || !u) return false;
  std::memset(Digest, 0, sizeof Digest);
  auto req = std::make_shared<TIkeyAuthRec>();
  req->Action = 2;
  req->AccountName = UnicodeToCodePage(u->Name(), LegacyAnsiCodePage());
  req->TokenSerNum = TAccountSettings(*u).GetSendTokenSN();
  req->ChallengeString = Challenge;
  // The window writes straight into the caller's buffer. That works only because
  // SendMessageTimeout() below blocks until there is an answer; a posted message could write after
  // this call has returned.
  req->PDigest = Digest;
  req->FTask = FTask;
  req->FUser = u;
  LRESULT answer = 0;
  const bool ok = SendMessageTimeout(InfoHandle, WM_POP_TOKEN_DIGEST, 0, 0,
                                     std::make_unique<TSharedRequest<TIkeyAuthRec>>(req), 0xFFFFFFFFu, &answer);
  return ok && answer == 1;
}

// The output parameters are written only when the window answers 1; on any other outcome they keep
// their old values.
bool TSendThread::RequestBioRecord(std::string &EncodedBir, std::int32_t &BirLen) {
  TUser *u = FUser();
  if (!InfoHandle || !u) return false;
  auto req = std::make_shared<TBioAuthRec>();
  req->LogCategory = 2;
  req->Reader = TAccountSettings(*u).GetSendBioReader();
  req->FTask = FTask;
  req->FUser = u;
  LRESULT answer = 0;
  const bool ok = SendMessageTimeout(InfoHandle, WM_POP_BIO_CAPTURE, 0, 0,
                                     std::make_unique<TSharedRequest<TBioAuthRec>>(req), 0xFFFFFFFFu, &answer);
  if (!ok || answer != 1) return false;
  EncodedBir = req->EncodedBir;
  BirLen = req->birlen;
  return true;
}

// Unless forced, at most one update goes out every 250 ms, so that small writes do not flood the
// window.
void TSendThread::DrawProgress(bool Force) {
  const std::uint64_t now = GetTickCount64();
  if (!Force && now - LastSP < 250) return;
  std::int64_t r[8] = {};
  std::uint16_t flags = (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5);
  r[2] = BytesSent;
  r[3] = CurMsg;
  r[4] = CurMsgSize;
  r[5] = CurSent;
  const double nowDT = NowLocal();
  // The clock starts anew as long as nothing has been sent, so time spent on connecting and
  // logging on does not lower the speed.
  if (BytesSent == 0 || TimeStart == 0) {
    TimeStart = nowDT;
  } else if (nowDT - TimeStart > 1e-7) {
    // Times are in days, hence the factor 86400. With 1,000,000 bytes sent in 10 seconds the speed
    // is 100,000 bytes per second; if BytesTotal is 3,000,000, the remaining time r[7] comes to 20
    // seconds.
    const double speed = static_cast<double>(BytesSent) / ((nowDT - TimeStart) * 86400.0);
    if (speed < 2147483647.0) {
      r[6] = static_cast<std::int64_t>(speed);
      flags |= 1u << 6;
    }
    if (speed > 0) {
      r[7] = static_cast<std::int64_t>(static_cast<double>(BytesTotal - BytesSent) / speed);
      if (r[7] > 0) flags |= 1u << 7;
    }
  }
  PostProgress(flags, r, std::u16string());
  LastSP = now;
}

// ---------------------------------------------------------------- wire

bool TSendThread::WriteAll(const std::string &Data) {
  std::size_t done = 0;
  while (done < Data.size()) {
    const std::int64_t n = Socket->Write(Data.data() + done, static_cast<std::int64_t>(Data.size() - done));
    if (n < 1) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Returns one line without its CR LF and leaves the bytes after it in fInBuf for the next call. If
// the connection ends in the middle of a line, fEOF is set and the partial line is not returned.
bool TSendThread::GetLine(std::string &Line) {
  Line.clear();
  std::size_t read = fInBuf.size() - fInPos;  // of this line so far
  while (true) {
    const std::size_t crlf = fInBuf.find("\r\n", fInPos);
    if (crlf != std::string::npos) {
      Line.assign(fInBuf, fInPos, std::min(crlf - fInPos, kMaxReplyLine));
      fInPos = crlf + 2;
      // Used bytes are removed only after 64 KiB have gathered, which saves moving the buffer
      // after every line.
      if (fInPos > 65536) {
        fInBuf.erase(0, fInPos);
        fInPos = 0;
      }
      break;
    }
    // The very last byte is kept when the excess is dropped: it may be a CR whose LF arrives with
    // the next read, and without it the end of the line would be missed.
    if (fInBuf.size() - fInPos > kMaxReplyLine) {
      // Keep the start of an overlong line and throw away the rest of it.
      fInBuf.erase(fInPos + kMaxReplyLine, fInBuf.size() - fInPos - kMaxReplyLine - 1);
    }
    // The limit is tested on the count of bytes read, because the trimming above keeps the buffer
    // small however long the line gets.
    if (read > kMaxLineRead) {
      SetError(kEvError, 70,
               LogArgStr(kArgText, u"The server sent a line of more than 1 MiB without its end: the session is ended."));
      fEOF = true;
      Terminate();
      return false;
    }
    char buf[4096];
    const std::int64_t n = Socket->Read(buf, sizeof buf);
    if (n <= 0) {
      fEOF = true;
      return false;
    }
    fInBuf.append(buf, static_cast<std::size_t>(n));
    read += static_cast<std::size_t>(n);
  }
  if (FProtoLogging) AddProtoLog(true, Line);
  CheckSockStatus();
  return true;
}

// Reads lines until one gives a code. True means a code from 200 to 399, which includes the 354
// that answers DATA. On false, fReplyCode and fReplyText still hold a refusal, and callers look at
// them to choose what to do.
bool TSendThread::ReadReply() {
  fReplyCode = 0;
  fReplyText.clear();
  if (StopCondition()) return false;
  int lines = 0;
  while (true) {
    if (fEOF) {
      Terminate();
      break;
    }
    std::string line;
    if (!GetLine(line)) break;
    fRawLine = line;
    if (fParseExtensions) {
      try {
        ParseSmtpExtensionLine(line, RequireMD5, fExtensions, fMechanisms, fServerMaxSize);
      } catch (const Exception &e) {
        WriteExLog(u"SMTP", u"2", &e);
      }
    }
    // During a logon the line may carry a challenge, which the authenticator needs in its raw
    // form, before the code is split off.
    if (fAuth && fAuth->Decoding()) fAuth->DecodeChallengeLine(line);
    fReplyCode = ParseSmtpReplyLine(line, fReplyText);
    if (StopCondition() || fReplyCode != 0) break;
    if (++lines >= kMaxReplyLines) {
      // No server sends a reply this long: the peer is not speaking SMTP.
      SetError(kEvError, 70, LogArgStr(kArgText, u"The server's reply runs past 1000 lines: the session is ended."));
      Terminate();
      break;
    }
  }
  // The stop condition is asked again because the user may have stopped while the thread was
  // waiting for the server.
  const bool ok = !StopCondition() && !fEOF && fReplyCode >= 200 && fReplyCode < 400;
  // Cuts off the code and its separator: "250 OK" becomes "OK", and a bare "250" becomes empty.
  if (fReplyCode != 0) fReplyText = fReplyText.size() > 4 ? fReplyText.substr(4) : std::string();
  return ok;
}

// Only writes the command; the caller must read the reply before sending another one, or replies
// and commands get out of step.
bool TSendThread::SendCommand(const std::string &Cmd, const std::u16string &Status) {
  if (StopCondition()) return false;
  CommandBeforeLast = LastCommand;
  LastCommand = Cmd;
  SetStatusW(Status);
  if (FProtoLogging) AddProtoLog(false, Cmd);
  const bool ok = WriteAll(Cmd + "\r\n");
  CheckSockStatus();
  return ok;
}

// Unlike SendCommand(), this leaves LastCommand alone, so logon data does not end up in the event
// that Command() logs for a lost connection.
bool TSendThread::AuthWrite(const std::string &Text) {
  if (StopCondition()) return false;
  if (FProtoLogging) AddProtoLog(false, Text);
  const bool ok = WriteAll(Text + "\r\n");
  CheckSockStatus();
  return ok;
}

bool TSendThread::Command(const std::string &Cmd, const std::u16string &Status, bool AllowRetry) {
  bool ok = SendCommand(Cmd, Status) && ReadReply();
  // 503 means a bad sequence of commands. RSET clears the server's transaction, and the command is
  // then tried once more, not repeatedly.
  if (!ok && AllowRetry && fReplyCode == 503) {
    if (SendCommand("RSET", GetLngString(110)) && ReadReply()) ok = SendCommand(Cmd, Status) && ReadReply();
  }
  // A failed QUIT changes nothing for the messages, and a refused EHLO is followed by HELO, so
  // neither is reported. With a lost connection there is no reply to show, and the last two
  // commands are logged instead.
  if (!ok && Cmd != "QUIT" && !fEhloInProgress) {
    if (fEOF || Socket->IsError()) {
      PostLogEvent(FUser(), FTask, kEvError,
                   LogArgAnsiStr(kArgText, CommandBeforeLast, LogArgAnsiStr(kArgText, LastCommand)), 64, 3);
    } else {
      SetError(kEvError, 33, ReplyArg(fReplyText));
    }
  }
  return ok;
}

bool TSendThread::Hello() {
  fParseExtensions = true;
  fEhloInProgress = true;
  // Cleared on each greeting, so that what the server offered before STARTTLS does not count for
  // the encrypted connection.
  fExtensions = 0;
  fMechanisms = smtpMechNone;
  const std::string name = Socket->SockName();
  bool ok = Command("EHLO " + name, GetLngString(93));
  fEhloInProgress = false;
  if (!ok) ok = Command("HELO " + name, GetLngString(93));
  fParseExtensions = false;
  return ok;
}

// ---------------------------------------------------------------- body

void TSendThread::Execute() {
  try {
    if (StopCondition()) {
      Post(kMsgSmtpFinished, 0, 0);
      return;
    }
    if (TestOnly) {
      Session();
    } else {
      // A queue that has been filled beforehand is used as it is.
      if (Queue.empty() && !BaseIdxs.empty()) PrepareQueue();
      if (!Queue.empty()) Session();
    }
    Post(kMsgSmtpFinished, 0, 0);
  } catch (const Exception &e) {
    if (FTask) FTask->SetState(mtsError);
    Log(kEvError, 70, LogArgStr(kArgText, e.Message()));
  } catch (const std::exception &e) {
    if (FTask) FTask->SetState(mtsError);
    Log(kEvError, 70, LogArgStr(kArgText, Utf8ToUtf16(e.what())));
  }
}

void TSendThread::Session() {
  TUser *u = FUser();
  if (!u || !Socket) return;
  TAccountSettings s(*u);
  if (Socket->IsError()) {
    Log(kEvError, 61, LogArgInt(kArgSysError, nullptr, Socket->LastError()));
    Socket.reset();
    return;
  }
  SetStatusW(GetLngString(92));
  const int mode = s.GetConnSend();
  const int port = mode == 2 ? s.GetPort_Smtp_TLS() : s.GetPort_Smtp();
  DestinationHost = s.GetSmtp();
  Log(kEvInfo, 138, LogArgStr(kArgHost, DestinationHost, LogArgInt(kArgPort, nullptr, port)));
  std::string host;
  EncodeIDNAddress(DestinationHost, false, host);
  if (!Socket->ConnectPuny(host, static_cast<std::uint16_t>(port)) || Terminated()) {
    // Result -1 stands for a connection that was not made; -3, used further down, for one that was
    // made but gave no usable session.
    Post(kMsgSmtpStage, kSmtpStageConnect, -1);
    if (HandshakeBegunNotDone())
      SetError(kEvError, 70, LogArgStr(kArgText, HandshakeFailureText(u"SMTP", port, Socket->LastError())));
    else if (!TLSHandshakeStarted)
      SetError(kEvError, 11, LogArgInt(kArgSysError, nullptr, Socket->LastError()));
    return;
  }
  Post(kMsgSmtpStage, kSmtpStageConnect, 0);
  SocketWasConnected = true;
  if (FProtoLogging) AddProtoLog(false, "Connected to " + host + ", port " + std::to_string(port));
  fReplyText.clear();
  fRawLine.clear();
  bool greeted;
  if (mode == 1) {
    // STARTTLS when the server offers it; an account that requires it (made
    // so, or its server offered it before) sends nothing without it.
    // Otherwise the session goes on unencrypted, said in the account log,
    // where the logon sends no password in clear unless the account allows
    // it.
    greeted = ReadReply() && Hello();
    const bool offered = greeted && (fExtensions & smtpExtStartTLS) != 0;
    if (greeted && !offered) {
      if (StartTlsRequired(true)) {
        Post(kMsgSmtpStage, kSmtpStageConnect, -3);
        SetError(kEvError, 70, LogArgStr(kArgText, StartTlsMissingText()));
        Command("QUIT", GetLngString(94));
        return;
      }
      ReportClearText();
    }
    if (offered) RememberStartTlsOffered(true);
    if (offered) greeted = Command("STARTTLS", u"STARTTLS");
    if (offered && greeted) {
      // Bytes still in the buffer arrived before the handshake, in clear text. They must not be
      // read as replies of the encrypted session.
      fInBuf.clear();
      fInPos = 0;
      auto tls = MakeTLSSocket(Socket, s.GetTimeout());
      greeted = tls->StartTLSConnect();
      Socket = std::move(tls);
      fTLS = greeted;
    }
  } else {
    greeted = ReadReply();
  }
  if (!greeted) {
    Post(kMsgSmtpStage, kSmtpStageConnect, -3);
    if (HandshakeBegunNotDone()) {
      // The server took STARTTLS and the handshake did not finish: the
      // sending fails with the handshake's reason; the messages stay queued.
      SetError(kEvError, 70,
               LogArgStr(kArgText, HandshakeFailureText(u"SMTP", port, Socket ? Socket->LastError() : 0)));
    } else if (!TLSHandshakeStarted) {
      // A greeting that could not be parsed may leave no reply text; the raw line then shows what
      // the server sent.
      if (fReplyText.empty()) fReplyText = fRawLine;
      if (!fReplyText.empty())
        Log(kEvError, 62, ReplyArg(fReplyText));
      else if (fEOF)
        Log(kEvError, 129);
    }
    return;
  }
  Log(kEvInfo, 50);
  if (FTask) FTask->SetState(mtsLogon);
  // In mode 1 this greets a second time. After STARTTLS the protocol demands it, and the logon
  // below relies on the mechanisms announced in this greeting.
  if (Hello()) {
    fAuth = std::make_unique<TSmtpAuthenticator>(static_cast<TSmtpAuthSession &>(*this));
    // A logon the server refused, or none possible on an account that asks
    // for one, sends nothing: the messages stay queued and the sending fails
    // with the reason. Only an account without SMTP authentication sends
    // without a logon.
    fAuthNoMechanism = false;
    bool logged = fAuth->Authenticate(fMechanisms);
    fAuth.reset();
    if (!StopCondition()) {
      if (!logged) {
        const std::string reply = TrimA(fReplyText);
        SetError(kEvError, 70,
                 LogArgStr(kArgText, u"The server refused the logon" +
                                         (reply.empty() ? std::u16string() : u": " + DecodeUtf8OrAnsi(reply)) +
                                         u". Nothing was sent."));
      } else if (fAuthNoMechanism && s.Get_SMTPAuth()) {
        logged = false;
        SetError(kEvError, 70,
                 LogArgStr(kArgText, u"No logon is possible: the server offers no logon this account may use"
                                     u" (without TLS the password is never sent in clear text). Nothing was sent:"
                                     u" the account asks for SMTP authentication."));
      }
    }
    if (logged && FTask) FTask->SetState(mtsLogged);
    while (logged && !TestOnly && !StopCondition() && !Queue.empty() && !Socket->IsError() && !DisconnectAfterCurrentMessage) {
      // On failure the window is asked, and the thread waits for its answer, whether to go on.
      // Without a window the answer stays 0 and the next message is tried, provided that RSET
      // succeeds. The entry leaves the queue in every case.
      if (!SendMessage(Queue.front())) {
        LRESULT answer = 0;
        if (InfoHandle) SendMessageTimeout(InfoHandle, kMsgSmtpStage, kSmtpStageFailed, 0, nullptr, 0xFFFFFFFFu, &answer);
        if (answer == kSmtpStopAfterFailure || !Command("RSET", u"RSET")) {
          if (!Queue.front().FileW.empty()) ::unlink(Utf16ToUtf8(Queue.front().FileW).c_str());
          Queue.erase(Queue.begin());
          break;
        }
      }
      Queue.erase(Queue.begin());
    }
  }
  if (!Socket->IsError()) Command("QUIT", GetLngString(94));
}

// Sends one message as one or more transactions and returns true only if the server accepted the
// last of them. The message file is deleted whatever the outcome, so the same entry cannot be sent
// a second time.
bool TSendThread::SendMessage(TSendQueueEntry &E) {
  ++CurMsg;
  FlagMessage(E, 0x02, true);
  bool sent = false;
  std::unique_ptr<TStream> file;
  try {
    auto raw = TDosStream::CreateW(E.FileW, foRead | foShareAllowRead, emAfterCreation);
    // A file that cannot be opened or is empty leaves the pointer null, and the message fails with
    // event 55 before any command is sent.
    if (raw->Status() == 0 && raw->GetSize() > 0) file = WrapStoreStream(std::move(raw));
  } catch (const Exception &) {
    file.reset();
  }
  if (!file) {
    Log(kEvError, 55, LogArgStr(kArgFile, E.FileW));
  } else {
    const std::int64_t size = file->GetSize();
    CurMsgSize = size;
    CurSent = 0;
    Log(kEvInfo, 48, RecipientsArg(E.CC, nullptr));
    bool ok = IsSafeEnvelopeAddress(E.From);
    for (const auto &r : E.CC) ok = ok && IsSafeEnvelopeAddress(r);
    if (!ok) {
      // Checked when the queue was prepared; a message that still holds one
      // never reaches the server.
      Log(kEvError, 58, LogArgAnsiStr(2, E.From, LogArgStr(10, u"")));
    } else {
      std::string mail = "MAIL FROM:<" + E.From + ">";
      if (fExtensions & smtpExtSize) mail += " SIZE=" + std::to_string(size);
      ok = Command(mail, GetLngString(110), true);
      std::size_t accepted = 0;
      for (std::size_t i = 0; ok && i < E.CC.size(); ++i) {
        std::string rcpt = "RCPT TO:<" + E.CC[i] + ">";
        if ((fExtensions & smtpExtDSN) && E.RRQ) rcpt += " NOTIFY=SUCCESS,FAILURE";
        // Command() is not used here because it would report each refusal as the session's error,
        // while a refusal for too many recipients can still be handled.
        if (SendCommand(rcpt, GetLngString(110)) && ReadReply()) {
          ++accepted;
          continue;
        }
        Log(kEvInfo, 49, LogArgAnsiStr(kArgRecipients, E.CC[i]));
        // 552 counts by its code alone. 451 and 452 have other uses too, so their text must
        // contain "many", as in "452 Too many recipients".
        const bool tooMany = fReplyCode == 552 ||
                             ((fReplyCode == 451 || fReplyCode == 452) &&
                              UpperCaseAsciiA(fReplyText).find("MANY") != std::string::npos);
        // With 150 recipients and a limit of 100, the refusal comes at i = 100: the message goes
        // to the first 100, a new transaction starts, and --i followed by ++i offers number 100
        // again. Requiring accepted > 0 prevents an endless loop if a fresh transaction refuses
        // the same recipient.
        if (tooMany && accepted > 0) {
          // The server takes no more recipients in this transaction: send to
          // those accepted, then start a new one with the refused recipient.
          Log(kEvWarning, 33, ReplyArg(fReplyText));
          file->Seek(0, soBeginning);
          ok = SendData(*file) && Command("MAIL FROM:<" + E.From + ">", GetLngString(110));
          accepted = 0;
          if (ok) --i;  // offer the refused recipient again
          continue;
        }
        Log(kEvError, 54, ReplyArg(fReplyText));
        // Any other refusal fails the message, and DATA is not sent for the recipients accepted in
        // this transaction. Batches already sent stay sent.
        ok = false;
      }
      if (ok && accepted > 0) {
        file->Seek(0, soBeginning);
        ok = SendData(*file);
      } else if (ok) {
        ok = false;
      }
      if (ok) {
        TextSent(E);
        sent = true;
      }
    }
  }
  // The file is closed before it is deleted.
  file.reset();
  if (!E.FileW.empty()) ::unlink(Utf16ToUtf8(E.FileW).c_str());
  E.FileW.clear();
  Command("RSET", u"RSET");
  if (sent) Post(kMsgSmtpStage, kSmtpStageSent, 0);
  return sent;
}

// Makes a single write and removes only the bytes the socket took, so callers repeat it until the
// buffer is small enough or empty.
bool TSendThread::Flush(std::string &Buf) {
  if (StopCondition() || Socket->IsError()) return false;
  const std::int64_t n = Socket->Write(Buf.data(), static_cast<std::int64_t>(Buf.size()));
  if (n <= 0) return false;
  if (FProtoLogging) AddProtoLog(false, "{" + std::to_string(n) + " bytes sent}");
  Buf.erase(0, static_cast<std::size_t>(n));
  CurSent += n;
  BytesSent += n;
  DrawProgress(false);
  return true;
}

// Reads from the current position, so the caller must rewind the file first. True means that the
// server confirmed the message after its final dot, not merely that the bytes were written.
bool TSendThread::SendData(TStream &File) {
  CurSent = 0;
  DrawProgress(true);
  if (!Command("DATA", GetLngString(108))) return false;
  std::string buf;
  buf.reserve(fThreshold + fThreshold / 5);
  // Lines end at CR, LF or CR LF; each goes out with CR LF.
  char chunk[8192];
  std::string line;
  bool pendingCR = false, any = false;
  auto emit = [&]() -> bool {
    // A line holding a lone dot ends the message in SMTP, so a leading dot is doubled: ".x" goes
    // out as "..x", and the server removes the extra one. BytesTotal grows by the added byte.
    if (!line.empty() && line[0] == '.') {
      buf.push_back('.');
      ++BytesTotal;
    }
    buf += line;
    buf += "\r\n";
    line.clear();
    while (buf.size() >= fThreshold)
      if (!Flush(buf)) return false;
    return true;
  };
  while (true) {
    const std::int64_t n = File.Read(chunk, sizeof chunk);
    if (n <= 0) break;
    for (std::int64_t i = 0; i < n; ++i) {
      const char c = chunk[i];
      // The flag outlives the chunk, so a CR at the end of one read and the LF at the start of the
      // next still count as one line end.
      if (pendingCR) {
        pendingCR = false;
        if (c == '\n') continue;
      }
      if (c == '\r' || c == '\n') {
        pendingCR = c == '\r';
        any = false;
        if (!emit()) return false;
        continue;
      }
      line.push_back(c);
      any = true;
    }
    if (StopCondition()) return false;
  }
  // The last line may lack a line end. It must still get its CR LF, or the final dot would not
  // stand on a line of its own.
  if (any && !emit()) return false;
  // A stop before this point leaves the final dot unsent, so the server does not take the part it
  // has received for a complete message.
  if (StopCondition()) return false;
  buf += ".\r\n";
  while (!buf.empty())
    if (!Flush(buf)) return false;
  DrawProgress(true);
  // This is the reply to the whole message, separate from the one DATA got before the text was
  // sent.
  if (!ReadReply()) {
    Log(kEvError, 54, ReplyArg(fReplyText));
    return false;
  }
  return true;
}

PL_HOOK_TABLE(TMsgEditorServices, MsgEditorServices)
