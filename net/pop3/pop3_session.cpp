#include "net/pop3/pop3_session.h"
#include "net/pop3/pop3_store_journal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include "config/store_files.h"
#include "crypto/hashes.h"
#include "foundation/charsets.h"
#include "foundation/exceptions.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/log_events.h"
#include "foundation/posted_objects.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/name_hashes.h"
#include "foundation/date_time.h"
#include "foundation/system_info.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/event_sounds.h"
#include "model/mail_tasks.h"
#include "model/model_startup.h"
#include "model/url_containers.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mime_coders.h"
#include "net/auth/ntlm_client.h"
#include "net/auth/rpa_logon.h"
#include "net/pop3/pop3_dispatch.h"
#include "net/pop3/pop3_prefilter.h"
#include "net/tasks/base_cc_mail_task.h"
#include "platform/utf.h"

namespace {

constexpr int kArgText = 9;
constexpr int kArgCode = 11;
constexpr int kArgCount = 8;
constexpr int kArgSize = 7;
// Memory buffer of a message being received, flushed to the file above 1 MiB.
constexpr std::size_t kMsgBufferFlush = 1048576;
// Room for the line that takes the buffer past that bound.
constexpr std::size_t kMsgBufferLine = 65536;
// The most bytes of fetched messages that wait for the store thread in
// memory; when a fast server runs ahead of the store, more go through files.
constexpr std::int64_t kMaxQueuedInMemory = std::int64_t(8) << 20;
// The RETR commands in flight at once on a server that announces PIPELINING.
constexpr std::size_t kRetrWindow = 16;
// One look at the free space serves up to this many bytes of messages.
constexpr std::int64_t kSpaceLookBytes = std::int64_t(16) << 20;
// How often the status line and the progress change while messages come in.
constexpr std::uint64_t kProgressEveryMs = 250;
// The prompt closes itself as cancelled after five minutes; the session
// waits a little longer than that for its answer.
constexpr std::uint32_t kPasswordWaitMs = 360000;

std::mutex &LiveLock() {
  static std::mutex M;
  return M;
}
std::set<TPopThread *> &LiveThreads() {
  static std::set<TPopThread *> S;
  return S;
}

std::string Ascii(const std::u16string &S) {
  std::string R;
  R.reserve(S.size());
  for (char16_t C : S) R += C < 0x80 ? static_cast<char>(C) : '?';
  return R;
}

std::u16string LogonStatus(int Step) { return FormatW(u"Logging on to server (#%d)", {Step}); }

// The CRC-32 UID of a header: the lines of the fields that identify a
// message (all lines when none of them is there).
std::string HeaderUid(const std::string &Header) {
  static const char *const Keys[] = {"FROM:", "TO:", "DATE:", "SUBJECT:", "MESSAGE-ID:"};
  std::string Kept;
  std::size_t P = 0;
  while (P < Header.size()) {
    std::size_t E = Header.find("\r\n", P);
    const std::size_t End = E == std::string::npos ? Header.size() : E;
    const std::string Line = Header.substr(P, End - P);
    std::string Word;
    for (char C : Line) {
      if (C == ' ' || C == '\t') break;
      Word += static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    }
    for (const char *K : Keys)
      if (Word == K) {
        Kept += Line + "\r\n";
        break;
      }
    P = E == std::string::npos ? Header.size() : E + 2;
  }
  if (Kept.empty()) Kept = Header;
  char B[16];
  std::snprintf(B, sizeof B, "%8.8x", Crc32Update(Kept.data(), Kept.size(), 0xFFFFFFFFu));
  return B;
}

// The first run of decimal digits, or 0.
std::int64_t FirstNumber(const std::string &S) {
  std::size_t P = S.find_first_of("0123456789");
  if (P == std::string::npos) return 0;
  std::int64_t N = 0;
  for (; P < S.size() && S[P] >= '0' && S[P] <= '9'; ++P) {
    if (N > (INT32_MAX - 9) / 10) return -1;  // a count no mailbox has
    N = N * 10 + (S[P] - '0');
  }
  return N;
}

}  // namespace

std::string LoggableCommand(const std::string &Cmd, bool LoggedOn) {
  auto Starts = [&](const char *W) {
    const std::size_t N = std::strlen(W);
    return Cmd.size() >= N && std::equal(W, W + N, Cmd.begin(), [](char A, char B) {
             return std::toupper(static_cast<unsigned char>(A)) == std::toupper(static_cast<unsigned char>(B));
           });
  };
  if (Starts("PASS")) return "PASS";
  if (Starts("APOP ")) {
    const std::size_t Sp = Cmd.find(' ', 5);
    return Cmd.substr(0, Sp) + " ***";
  }
  if (Starts("AUTH ")) {
    const std::size_t Sp = Cmd.find_first_of(" \r\n", 5);
    return Sp == std::string::npos ? Cmd : Cmd.substr(0, Sp) + " ***";
  }
  if (LoggedOn || Starts("USER ") || Cmd == "AUTH" || Cmd == "CAPA" || Cmd == "STLS" || Cmd == "QUIT") return Cmd;
  // The data lines of a logon exchange.
  return "***";
}

std::function<std::uint32_t()> &PopStoreWaitSliceMs() {
  static std::function<std::uint32_t()> F = [] { return 10000u; };
  return F;
}

std::function<std::int64_t()> &PopGrowthSlack() {
  static std::function<std::int64_t()> F = [] { return std::int64_t(64) << 20; };
  return F;
}

std::function<bool()> &PopForceTop() {
  static std::function<bool()> F = [] { return false; };
  return F;
}

bool IsLivePopThread(TPopThread *T) {
  std::lock_guard<std::mutex> L(LiveLock());
  return LiveThreads().count(T) != 0;
}

void ForgetLivePopThread(TPopThread *T) {
  std::lock_guard<std::mutex> L(LiveLock());
  LiveThreads().erase(T);
}

namespace {

// At shutdown no session is live any more: a late harsh stop finds none.
void FinalizePop() {
  std::lock_guard<std::mutex> L(LiveLock());
  LiveThreads().clear();
}

TStartupRegistration gFinalizePOP(FinalizePop, slmShutdown, 16590, u"FinalizePOP");

}  // namespace

TPopThread::TPopThread(TUser *AUser, HWND AInfo, std::int32_t AInvokeDispatch, bool ADispatchNew,
                       bool AAuthorizeOnly, TMailConnectionCentreTask *ATask, const std::u16string &AURL)
    : TestUser(AUser), _URL(AURL), DispatchNew(ADispatchNew), AuthorizeOnly(AAuthorizeOnly),
      InvokeDispatch(AInvokeDispatch),
      fReader(
          [this](void *Buf, std::int64_t Len) -> std::int64_t {
            if (Terminated() || !Socket || Socket->IsError()) return 0;
            return Socket->ReadBlocking(Buf, Len);
          },
          kPopMaxLineLength) {
  fReader.OnLine = [this](const std::string &L) {
    if (FProtoLogging) AddProtoLog(true, L + "\r\n");
  };
  FTask = ATask;
  InfoHandle = AInfo;
  TestOnly = AUser && AUser->IsTestUser;
  if (AUser) {
    TAccountSettings A(*AUser);
    LogUser = A.GetReceiveUser();
    if (!A.Get_AskReceivePassword()) LogPassword = A.GetReceivePassword();
    const int Timeout = A.GetTimeout() > 0 ? A.GetTimeout() : 60;
    if (A.GetConnRece() == 2) {
      std::unique_ptr<TSocket> None;
      Socket = MakeTLSSocket(None, Timeout);
      Port = A.GetPort_Pop_TLS();
    } else {
      Socket = std::make_unique<TSocket>(Timeout);
      Port = A.GetPort_Pop();
    }
  }
  {
    std::lock_guard<std::mutex> L(LiveLock());
    LiveThreads().insert(this);
  }
  InitProtoLog("POP");
}

TPopThread::~TPopThread() {
  Terminate();
  WaitFor();
  STT.reset();
  ForgetLivePopThread(this);
  std::fill(LogPassword.begin(), LogPassword.end(), u'\0');
}

TUser *TPopThread::FUser() { return FTask ? FTask->FUser : TestUser; }

std::vector<std::string> TPopThread::SentCommands() const {
  std::lock_guard<std::mutex> L(fSentLock);
  std::vector<std::string> Cmds;
  for (std::size_t At = 0; At < fSent.size();) {
    const std::size_t End = fSent.find('\0', At);
    Cmds.push_back(fSent.substr(At, End - At));
    At = End + 1;
  }
  return Cmds;
}

void TPopThread::QueueDelete(const std::string &DelCap, const std::string &DelCmd) {
  std::lock_guard<TPellamCriticalSection> L(DelCmdsCS);
  FDelCaps.push_back(DelCap);
  FDelCmds.push_back(DelCmd);
}

void TPopThread::MessageStored() {
  if (StoredCounter) StoredCounter->fetch_add(1);
}

void TPopThread::MessageDropped() {
  if (DroppedCounter) DroppedCounter->fetch_add(1);
}

void TPopThread::CloseSocketNow() {
  std::lock_guard<std::mutex> L(fSocketLock);
  if (Socket) Socket->TerminateSocket();
}

// ---- line exchange ----

void TPopThread::Post(int Type, int EventId, std::unique_ptr<TLogArgument> Args) {
  PostLogEvent(FUser(), FTask, Type, std::move(Args), EventId, LogCategory());
}

void TPopThread::Fatal(int EventId, std::unique_ptr<TLogArgument> Args) {
  if (!Terminated()) Post(1, EventId, std::move(Args));
  Error = true;
  Terminate();
}

void TPopThread::SetStatus(const std::u16string &S) {
  if (Terminated()) return;
  PostMessage(InfoHandle, WM_POP_TASK_INFO, 0, 0, TPOPTaskInfo::CreateW({ptfStatus}, S));
}

bool TPopThread::ReadLine(std::string &Line) {
  Line.clear();
  if (Terminated() || fEof) return false;
  switch (fReader.ReadLine(Line)) {
    case TPopReplyReader::prLine: return true;
    case TPopReplyReader::prTooLong:
      fEof = true;
      Fatal(70, LogArgStr(kArgText, u"The server has sent a line that is too long"));
      return false;
    default:
      fEof = true;
      CheckSockStatus();
      return false;
  }
}

bool TPopThread::SendCommand(const std::u16string &Status, const std::string &Cmd) {
  LastLastCommandSent = LastCommandSent;
  LastCommandSent = LoggableCommand(Cmd, Authenticated);
  if (KeepSentCommands) {
    std::lock_guard<std::mutex> L(fSentLock);
    fSent.append(LastCommandSent).push_back('\0');
  }
  if (!Status.empty()) SetStatus(Status);
  if (FProtoLogging) AddProtoLog(false, Cmd + "\r\n");
  if (fGathering) {
    fGathered += Cmd;
    fGathered += "\r\n";
    return true;
  }
  const bool Ok = Socket && Socket->WriteStr(Cmd, true);
  CheckSockStatus();
  // No pause follows a command: the session sends each logon command only
  // after the server's reply to the one before, so a server that needs time
  // between them has it, and the next command waits for its reply alone.
  // A command that cannot go out in the mailbox's state is a broken
  // connection: the session reports it as such (with commands in flight the
  // write may be the first to meet a cut).
  if (!Ok) {
    if (Authenticated) fEof = true;
    else Terminate();
  }
  return Ok;
}

bool TPopThread::ReadReply(bool Strict, std::string &Reply) {
  Reply.clear();
  while (Reply.empty()) {
    if (!ReadLine(Reply)) return false;
  }
  bool Positive = Reply.compare(0, 3, "+OK") == 0;
  if (Strict && fReader.HasCompleteLine()) {
    Fatal(70, LogArgStr(kArgText, u"The server has sent an unexpected reply: " +
                                      DecodeUtf8OrAnsi(fReader.BufferedLine())));
    Positive = false;
  }
  return Positive;
}

bool TPopThread::StandingConnection() { return !fEof && Socket && !Socket->IsError() && !Terminated(); }

bool TPopThread::SendAndCheck(const std::u16string &Status, const std::string &Cmd, bool IsFatal,
                              std::string *ReplyOut) {
  if (Terminated()) return false;
  if (!SendCommand(Status, Cmd)) return false;
  std::string Reply;
  const bool Ok = ReadReply(false, Reply);
  if (ReplyOut) *ReplyOut = Reply;
  if (!Ok && IsFatal && StandingConnection())
    Fatal(33, LogArgStr(kArgText, DecodeUtf8OrAnsi(Reply)));
  return Ok;
}

bool TPopThread::ConnectionBroken() {
  if (!fEof && Socket && !Socket->IsError()) return Terminated();
  CheckSockStatus();
  Fatal(64, LogArgStr(kArgText, Utf8ToUtf16(LastCommandSent), LogArgStr(kArgText, Utf8ToUtf16(LastLastCommandSent))));
  return true;
}

bool TPopThread::ReadMultiLine(bool KeepEmpty, std::size_t Limit, std::string &Out, std::size_t MaxLines,
                               std::size_t MaxLineLength) {
  switch (fReader.ReadMultiLine(KeepEmpty, Limit, Out, MaxLines, MaxLineLength)) {
    case TPopReplyReader::pmOK: return true;
    case TPopReplyReader::pmTooLong:
      fEof = true;
      Fatal(70, LogArgStr(kArgText, MaxLines != static_cast<std::size_t>(-1)
                                        ? std::u16string(u"The server's listing is longer than the number of "
                                                         u"messages it reported, or has a line that is too long")
                                        : std::u16string(u"The server's answer is too long")));
      return false;
    default:
      fEof = true;
      CheckSockStatus();
      return false;
  }
}

void TPopThread::ReportProgress(bool Forced) {
  const std::uint64_t Now = GetTickCount64();
  if (!Forced && fReportedThisMsg && Now - fLastReport < 250) return;
  fReportedThisMsg = true;
  auto I = TPOPTaskInfo::CreateW({ptfTotalRcv, ptfCurMsg, ptfCurSize, ptfCurRcv});
  I->R.CurMsg = fShownMsg;
  I->R.CurSize = CurMsgSize;
  I->R.CurRcv = CurRcv;
  I->R.TotalRcv = Rcv;
  const double NowDays = MailTaskClock()();
  if (Rcv != 0 && fTransferStart != 0 && NowDays - fTransferStart > 1e-7) {
    const double Cps = static_cast<double>(Rcv) / ((NowDays - fTransferStart) * 86400.0);
    if (Cps < 2147483647.0) {
      I->Flags.Include(ptfCPS);
      I->R.CPS = static_cast<std::int64_t>(Cps);
    }
    if (Cps > 0) {
      const auto Est = static_cast<std::int64_t>(static_cast<double>(MsgSize - Rcv) / Cps);
      if (Est > 0) {
        I->Flags.Include(ptfEstimate);
        I->R.Estimate = Est;
      }
    }
  } else if (Rcv == 0 || fTransferStart == 0) {
    fTransferStart = NowDays;
  }
  PostMessage(InfoHandle, WM_POP_TASK_INFO, 0, 0, std::move(I));
  fLastReport = Now;
}

// ---- session ----

void TPopThread::Execute() {
  try {
    DoExecute();
  } catch (const std::exception &E) {
    if (FTask) FTask->SetState(mtsError);
    Post(1, 70, LogArgStr(kArgText, Utf8ToUtf16(E.what())));
    PostMessage(InfoHandle, WM_POP_SESSION_ENDED, 0, MsgsReceived);
  }
}

void TPopThread::DoExecute() {
  TUser *U = FUser();
  if (!Socket || !U) {
    PostMessage(InfoHandle, WM_POP_LOGIN_OUTCOME, 0, 1);
    AuthFail.SetEvent();
    Fatal(61, LogArgInt(kArgCode, nullptr, 0));
    EndSession();
    return;
  }
  TAccountSettings A(*U);
  SetStatus(u"Connecting to host");
  DestinationHost = A.GetReceiveHost();
  Post(4, 139, LogArgStr(3, DestinationHost, LogArgInt(30, nullptr, Port)));
  const std::string Host = Utf16ToUtf8(DestinationHost);
  if (!Socket->ConnectPuny(Host, static_cast<std::uint16_t>(Port)) || Terminated()) {
    PostMessage(InfoHandle, WM_POP_LOGIN_OUTCOME, 0, 1);
    AuthFail.SetEvent();
    if (HandshakeBegunNotDone())
      Post(1, 70, LogArgStr(kArgText, HandshakeFailureText(u"POP3", Port, Socket->LastError())));
    else if (!TLSHandshakeStarted)
      Post(1, 11, LogArgInt(kArgCode, nullptr, Socket->LastError()));
    Error = true;
    EndSession();
    return;
  }
  Connected = true;
  if (FProtoLogging) AddProtoLog(false, FormatW(u"Connected to %s, port %d", {DestinationHost, Port}));
  std::string Reply;
  bool Ok = ReadReply(false, Reply);
  auto TakeStamp = [this](const std::string &R) {
    const std::size_t B = R.find('<');
    if (B == std::string::npos) return;
    const std::size_t E = R.find('>', B);
    if (E != std::string::npos && E - B + 1 <= 255) ApopStamp = R.substr(B, E - B + 1);
  };
  TakeStamp(Reply);
  bool StlsMissing = false;
  if (Ok && A.GetConnRece() == 1) {
    // STARTTLS when the server offers it; an account that requires it (made
    // so, or its server offered it before) ends here without it. Otherwise
    // the session goes on unencrypted, said in the account log, where the
    // logon never sends the password in clear unless the account allows it.
    ReadCapabilities();
    if (!StandingConnection()) {
      Ok = false;
    } else if (fOffersStls) {
      RememberStartTlsOffered(false);
      Ok = SendAndCheck(u"STARTTLS", "STLS", false, &Reply);
      if (Ok) {
        fReader.Reset();
        std::unique_ptr<TTLSNonBlockingSocketImplementation> T;
        {
          std::lock_guard<std::mutex> L(fSocketLock);
          T = MakeTLSSocket(Socket, A.GetTimeout() > 0 ? A.GetTimeout() : 60);
        }
        Ok = T->StartTLSConnect();
        std::lock_guard<std::mutex> L(fSocketLock);
        Socket = std::move(T);
        // What the server offered before the handshake is asked again.
        fCapaRead = false;
      }
    } else if (StartTlsRequired(false)) {
      ReportStartTlsMissing();
      StlsMissing = true;
      Ok = false;
    } else {
      ReportClearText();
    }
  }
  if (!Ok) {
    PostMessage(InfoHandle, WM_POP_LOGIN_OUTCOME, 0, 1);
    AuthFail.SetEvent();
    if (StlsMissing) {
      SendCommand(u"QUIT", "QUIT");
    } else if (HandshakeBegunNotDone()) {
      // The server took STLS and the handshake did not finish: the session
      // fails with the handshake's reason and sends nothing more.
      const int SocketError = Socket ? Socket->LastError() : 0;
      Fatal(70, LogArgStr(kArgText, HandshakeFailureText(u"POP3", Port, SocketError)));
    } else if (!TLSHandshakeStarted) {
      if (!Reply.empty())
        Fatal(33, LogArgStr(kArgText, DecodeUtf8OrAnsi(Reply)));
      else
        Fatal(91);
    }
    Error = true;
    EndSession();
    return;
  }

  if (FTask) FTask->SetState(mtsLogon);
  LogonReached = true;
  TakeStamp(Reply);
  Post(4, 28);
  bool LoggedOn = false;
  for (int Attempt = 1; !LoggedOn && StandingConnection(); ++Attempt) LoggedOn = Logon(Attempt);

  if (!LoggedOn || !StandingConnection()) {
    AuthFail.SetEvent();
    PostMessage(InfoHandle, WM_POP_LOGIN_OUTCOME, 0, 1);
    Error = true;
  } else if (TestOnly) {
    PostMessage(InfoHandle, WM_POP_LOGIN_OUTCOME, 0, 0);
    Authenticated = true;
  } else {
    AccountFiles(*U).LoadMsgData(false);
    // What an earlier session stored but could not yet note in the lists
    // (it ended unexpectedly) counts as fetched before the mailbox is listed.
    std::u16string Why;
    if (!SettlePendingStores(*U, U->Inbox, Why))
      Fatal(70, LogArgStr(kArgText, u"The messages an earlier check stored cannot be settled: " + Why));
    if (NeedLogonSound) {
      QueueEventSound(U, u"AccountLogon", 3);
      WasLogonSound = true;
    }
    AuthEvt.SetEvent();
    PostMessage(InfoHandle, WM_POP_LOGIN_OUTCOME, 0, 0);
    if (AuthorizeOnly) {
      if (!SendAndCheck(u"Getting number of messages", "STAT", true)) Authenticated = false;
    } else if (StandingConnection() && Listing()) {
      ReportTotals();
      CurMsg = 0;
      CurRcv = 0;
      Rcv = 0;
      if (StandingConnection()) {
        std::lock_guard<TPellamCriticalSection> L(U->DeleteMessageCS);
        // The read list gets an entry for each message this check fetches or
        // marks read without fetching: its index takes them all at once,
        // without the room to spare that growing one by one leaves.
        TArenaAnsiStrings &ReadMsgs = AccountFiles(*U).ReadMsgs;
        std::int64_t Coming = ReadMsgs.Count();
        for (std::int32_t I = 0; I < ML.Count(); ++I) {
          const TPopMsgFlags F = ML.GetFlags(I);
          if (F.Has(pmfRead) && (F.Has(pmfReceive) || !F.Has(pmfSeen))) ++Coming;
        }
        if (Coming > ReadMsgs.GetCapacity() && Coming <= INT32_MAX) ReadMsgs.SetCapacity(static_cast<int>(Coming));
        for (std::int32_t I = 0; I < ML.Count(); ++I) {
          const TPopMsgFlags F = ML.GetFlags(I);
          if (F.Has(pmfRead) && !F.Has(pmfReceive) && !F.Has(pmfSeen)) ReadMsgs.Add(ML.GetReadID(I));
        }
      }
      RetrieveLoop();
      PostMessage(InfoHandle, WM_POP_RETRIEVE_ENDED, 0, 0);
    }
  }
  EndSession();
}

void TPopThread::EndSession() {
  if (!LogonReached) Error = true;
  bool QuitFirst = Terminated();
  {
    std::lock_guard<TPellamCriticalSection> L(DelCmdsCS);
    if (FDelCmds.empty() && !WereDeletions) QuitFirst = true;
  }
  if (QuitFirst) Logoff();
  if (STT) {
    SetStatus(u"Importing messages...");
    STT->RequestExit();
    if (QuitFirst || !StandingConnection()) {
      while (!STT->WaitForEnd(1000)) {
      }
    } else {
      while (!STT->WaitForEnd(PopStoreWaitSliceMs()())) {
        const std::int32_t Before = DeletedMessages;
        SendQueuedDeletes();
        if (DeletedMessages == Before && StandingConnection()) SendAndCheck(u"Importing messages...", "NOOP", false);
      }
    }
    STT.reset();
  }
  if (!QuitFirst) Logoff();
  // The lists as the session leaves them (what the user left unread, the
  // deletions made); a failure is in the exception log and the task's log.
  if (TUser *U = FUser(); U && !TestOnly) {
    std::u16string Why;
    if (!AccountFiles(*U).StoreMsgData(&Why)) {
      Error = true;
      Post(1, 70,
           LogArgStr(kArgText, u"The check could not finish its bookkeeping: the read and delete lists of the account "
                               u"cannot be written: " +
                                   Why));
    }
  }
  PostMessage(InfoHandle, WM_POP_SESSION_ENDED, 0, MsgsReceived);
}

bool TPopThread::ObtainLogonPassword() {
  for (;;) {
    if (!LogPassword.empty()) return true;
    if (Terminated()) return false;
    auto Req = std::make_shared<TPOPSentString>(u"");
    if (!PostMessage(InfoHandle, WM_POP_ASK_PASSWORD, 0, 0, std::make_unique<TSharedRequest<TPOPSentString>>(Req))) {
      Terminate();
      return false;
    }
    // A prompt that is not answered in time ends the session with that
    // reason; a cancelled one too, its reason logged by the task window that
    // asked (which also stops the thread).
    auto NotGiven = [this](bool TimedOut) {
      if (TimedOut) {
        TUser *U = FUser();
        Post(1, 70, LogArgStr(kArgText, FormatW(u"Account \"%s\": the password prompt was not answered in time",
                                                {U ? U->Name() : std::u16string()})));
      }
      Error = true;
      Terminate();
      return false;
    };
    std::uint32_t Waited = 0;
    while (!Req->E.WaitFor(200)) {
      Waited += 200;
      if (Waited >= kPasswordWaitMs) return NotGiven(true);
      // Stopped while the prompt is open: a cancelled prompt's answer
      // follows the stop at once; any other stop ends the wait.
      if (Terminated()) {
        if (!Req->E.WaitFor(1000)) return false;
        break;
      }
    }
    if (Req->S == std::u16string(u"\x01\x02" u"CANCEL") || Req->S.empty()) return NotGiven(false);
    LogPassword = Req->S;
    LogUser = Req->S2;
    std::fill(Req->S.begin(), Req->S.end(), u'\0');
  }
}

void ClearReceBioCache(TUser &U) {
  std::fill(U.ReceBioCacheEncoded.begin(), U.ReceBioCacheEncoded.end(), '\0');
  U.ReceBioCacheEncoded.clear();
  U.ReceBioCacheExpires = 0;
  U.ReceBioCacheLen = 0;
}

void TPopThread::ReadCapabilities() {
  fCapaRead = true;
  fOffersStls = false;
  fOffersPipelining = false;
  fSaslMechs.clear();
  std::string Reply, Lines;
  if (!SendAndCheck(u"Getting capabilities", "CAPA", false, &Reply)) return;
  if (!ReadMultiLine(false, kPopMaxHeader, Lines)) return;
  std::size_t P = 0;
  while (P < Lines.size()) {
    std::size_t E = Lines.find("\r\n", P);
    if (E == std::string::npos) E = Lines.size();
    std::string Line = Lines.substr(P, E - P);
    P = E + 2;
    for (auto &C : Line) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    std::vector<std::string> Words;
    std::size_t W = 0;
    while (W < Line.size()) {
      const std::size_t B = Line.find_first_not_of(" \t", W);
      if (B == std::string::npos) break;
      const std::size_t End = std::min(Line.find_first_of(" \t", B), Line.size());
      Words.push_back(Line.substr(B, End - B));
      W = End;
    }
    if (Words.empty()) continue;
    if (Words[0] == "STLS") fOffersStls = true;
    if (Words[0] == "PIPELINING") fOffersPipelining = true;
    if (Words[0] == "SASL") fSaslMechs.insert(fSaslMechs.end(), Words.begin() + 1, Words.end());
  }
}

std::int32_t TPopThread::ChallengeLogonOffered() {
  if (!fCapaRead) ReadCapabilities();
  if (std::find(fSaslMechs.begin(), fSaslMechs.end(), "CRAM-MD5") != fSaslMechs.end()) return pamCramMd5;
  if (!ApopStamp.empty()) return pamApop;
  return pamUserPass;
}

// What one logon mechanism works with: the attempt's number (the status line
// counts the steps on from it), the method, the account, and the server's
// reply to the last step when it refused.
struct TPopThread::TLogonStep {
  int Attempt;
  std::int32_t Method;
  TAccountSettings &A;
  TUser *U;
  std::string Reply;
};

TPopThread::TLogonMechanism TPopThread::LogonMechanismOf(std::int32_t Method, TAccountSettings &A) {
  static const struct {
    std::int32_t Method;
    TLogonMechanism Run;
  } kMechanisms[] = {
      {pamRpa, &TPopThread::LogonRpa},
      {pamNtlm, &TPopThread::LogonNtlm},
      {pamApop, &TPopThread::LogonApop},
      {pamCramMd5, &TPopThread::LogonCramMd5},
      {pamCramMd5Token, &TPopThread::LogonCramMd5},
  };
  for (const auto &M : kMechanisms)
    if (M.Method == Method) return M.Run;
  // Any other method: the biometric logon when the account uses it, else USER/PASS.
  return A.GetReceEnableBIO() ? &TPopThread::LogonBio : &TPopThread::LogonUserPass;
}

bool TPopThread::ReadContinuation(std::string &Data, std::string &Line) {
  if (!ReadLine(Line)) return false;
  if (Line == "+") {
    Data.clear();
    return true;
  }
  if (Line.size() >= 2 && Line[0] == '+' && Line[1] == ' ') {
    Data = Line.substr(2);
    while (!Data.empty() && (Data.back() == ' ' || Data.back() == '\t')) Data.pop_back();
    return true;
  }
  return false;
}

// AUTH RPA: the five tokens of the exchange, the server checked at the end.
TPopThread::TLogonOutcome TPopThread::LogonRpa(TLogonStep &L) {
  TRPARec Rpa;
  std::string Data, Line;
  if (!SendCommand(LogonStatus(L.Attempt), "AUTH RPA")) return lgFailed;
  if (!ReadContinuation(Data, Line)) {
    if (!Line.empty()) Post(2, 33, LogArgStr(kArgText, DecodeUtf8OrAnsi(Line)));
    Fatal(112);
    return lgFailed;
  }
  auto Failed = [&](const char16_t *Why) {
    if (Why) Post(2, 70, LogArgStr(kArgText, Why));
    else if (!Line.empty()) Post(2, 33, LogArgStr(kArgText, DecodeUtf8OrAnsi(Line)));
    Fatal(113);
    return lgFailed;
  };
  if (!SendCommand(LogonStatus(L.Attempt), RpaToken1())) return lgFailed;
  if (!ReadContinuation(Data, Line)) return Failed(nullptr);
  if (!RpaReadToken2(Rpa, Data)) return Failed(u"RPA: Invalid Token 2");
  if (!RpaChooseRealm(Rpa, Ascii(LogUser))) return Failed(u"RPA: Realm selecting error");
  if (!ObtainLogonPassword()) return lgFailed;
  const std::string Challenge = RpaRandomChallenge();
  if (Challenge.empty()) return Failed(u"RPA: Realm selecting error");
  if (!SendCommand(LogonStatus(L.Attempt), RpaToken3(Rpa, Challenge, Utf16ToUtf8(LogPassword)))) return lgFailed;
  if (!ReadContinuation(Data, Line)) return Failed(nullptr);
  if (!RpaReadToken4(Rpa, Data)) return Failed(u"RPA: Invalid Token 4");
  switch (RpaStatus(Rpa)) {
    case 0: break;
    case 1: return Failed(u"RPA: Restricted user (something wrong with user's account");
    case 2: Fatal(115); return lgFailed;
    default: return Failed(u"RPA: Deity error");
  }
  if (!RpaCheckServer(Rpa)) return Failed(u"RPA: Invalid server-side auth. Faked server?");
  if (!SendCommand(LogonStatus(L.Attempt), RpaToken5())) return lgFailed;
  if (ReadReply(true, L.Reply)) {
    Post(4, 114);
    return lgLoggedOn;
  }
  Line = L.Reply;
  return Failed(nullptr);
}

// AUTH NTLM (or MSN) when the server lists it.
TPopThread::TLogonOutcome TPopThread::LogonNtlm(TLogonStep &L) {
  if (!SendAndCheck(LogonStatus(L.Attempt), "AUTH", false, &L.Reply)) {
    Post(1, 87);
    Terminate();
    return lgFailed;
  }
  std::string Mechs;
  if (!ReadMultiLine(false, kPopMaxHeader, Mechs)) return lgFailed;
  std::string Mech;
  for (const char *M : {"NTLM", "MSN"}) {
    std::size_t P = 0;
    while (Mech.empty() && P < Mechs.size()) {
      std::size_t E = Mechs.find("\r\n", P);
      if (E == std::string::npos) E = Mechs.size();
      std::string W = Mechs.substr(P, E - P);
      for (auto &C : W) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
      if (W == M) Mech = M;
      P = E + 2;
    }
  }
  if (Mech.empty()) {
    Post(1, 87);
    Terminate();
    return lgFailed;
  }
  std::string Data, Line;
  if (!SendCommand(LogonStatus(L.Attempt), "AUTH " + Mech)) return lgFailed;
  if (!ReadLine(Line) || Line.empty() || Line[0] != '+') {
    Terminate();
    return lgFailed;
  }
  if (!ObtainLogonPassword()) return lgFailed;
  TNTLM_Client Ntlm;
  if (!SendCommand(LogonStatus(L.Attempt + 1), Base64Coder().EncodeStr(Ntlm.GetType1Msg()))) return lgFailed;
  if (!ReadContinuation(Data, Line) || !Ntlm.PutType2Msg(Base64Coder().DecodeStr(Data))) {
    L.Reply = Line;
    return lgRefused;
  }
  if (!SendCommand(LogonStatus(L.Attempt + 2),
                   Base64Coder().EncodeStr(Ntlm.GetType3Msg(Ascii(LogUser), Utf16ToUtf8(LogPassword)))))
    return lgFailed;
  if (ReadReply(true, L.Reply)) {
    Post(4, 89);
    return lgLoggedOn;
  }
  return lgRefused;
}

// AUTH X-BIO with a captured (or cached) biometric record.
TPopThread::TLogonOutcome TPopThread::LogonBio(TLogonStep &L) {
  bool Refused = false;
  if (!SendAndCheck(LogonStatus(L.Attempt), "AUTH", true, &L.Reply)) return lgFailed;
  std::string Mechs;
  if (!ReadMultiLine(false, kPopMaxHeader, Mechs)) return lgFailed;
  std::string Upper = "\r\n" + Mechs + "\r\n";
  for (auto &C : Upper) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  if (Upper.find("\r\nX-BIO\r\n") == std::string::npos) {
    Fatal(97);
    return lgFailed;
  }
  // A record captured for an earlier logon is used again until it expires.
  std::string Encoded;
  std::int32_t Len = 0;
  bool Cached = false;
  if (L.A.GetReceCacheBIOEnabled() && !L.U->ReceBioCacheEncoded.empty()) {
    if (NowUtcFileTime() < L.U->ReceBioCacheExpires) {
      Encoded = L.U->ReceBioCacheEncoded;
      Len = L.U->ReceBioCacheLen;
      Cached = true;
    } else {
      ClearReceBioCache(*L.U);
    }
  }
  if (!Cached) {
    auto Rec = std::make_shared<TBioAuthRec>();
    Rec->LoginAttempt = L.Attempt;
    Rec->Reader = L.A.GetReceBioReader();
    Rec->FTask = FTask;
    Rec->FUser = L.U;
    Rec->LogCategory = LogCategory();
    LRESULT Res = 0;
    if (!SendMessageTimeout(InfoHandle, WM_POP_BIO_CAPTURE, 0, 0,
                            std::make_unique<TSharedRequest<TBioAuthRec>>(Rec), 600000, &Res) ||
        Res != 1 || Rec->EncodedBir.empty()) {
      Fatal(99);
      return lgFailed;
    }
    Encoded = Rec->EncodedBir;
    Len = Rec->birlen;
    std::fill(Rec->EncodedBir.begin(), Rec->EncodedBir.end(), '\0');
  }
  const std::string Cmd =
      "AUTH X-BIO " + Base64Coder().EncodeStr(Ascii(LogUser) + std::to_string(Len)) + "\r\n" + Encoded;
  if (!SendCommand(LogonStatus(L.Attempt), Cmd)) return lgFailed;
  const auto Expected = static_cast<int>(std::count(Encoded.begin(), Encoded.end(), '\n')) + 2;
  for (int K = 0; K < Expected; ++K) {
    std::string Line;
    const bool Got = ReadLine(Line);
    if (Got && !Line.empty() && Line[0] == '+') continue;
    if (!Got || !StandingConnection()) return lgFailed;
    if (K == Expected - 1) {
      Refused = true;
      L.Reply = Line;
      break;
    }
    Fatal(33, LogArgStr(kArgText, DecodeUtf8OrAnsi(Line)));
    return lgFailed;
  }
  if (!Refused && L.A.GetReceCacheBIOEnabled()) {
    L.U->ReceBioCacheExpires = NowUtcFileTime() + static_cast<std::int64_t>(L.A.GetReceCacheBIOTime()) * 600000000LL;
    L.U->ReceBioCacheEncoded = Encoded;
    L.U->ReceBioCacheLen = Len;
  }
  std::fill(Encoded.begin(), Encoded.end(), '\0');
  if (!Refused) {
    Post(4, 98);
    return lgLoggedOn;
  }
  return lgRefused;
}

// APOP with the server's time stamp.
TPopThread::TLogonOutcome TPopThread::LogonApop(TLogonStep &L) {
  if (ApopStamp.empty()) {
    Fatal(70, LogArgStr(kArgText, u"The server does not offer APOP"));
    return lgFailed;
  }
  if (!ObtainLogonPassword()) return lgFailed;
  const std::string Digest = MD5HexStr(ApopStamp + Utf16ToUtf8(LogPassword));
  if (!SendCommand(LogonStatus(L.Attempt), "APOP " + Ascii(LogUser) + " " + Digest)) return lgFailed;
  if (ReadReply(true, L.Reply)) {
    Post(4, 29);
    return lgLoggedOn;
  }
  return lgRefused;
}

// AUTH CRAM-MD5, the digest made here or by the key token.
TPopThread::TLogonOutcome TPopThread::LogonCramMd5(TLogonStep &L) {
  if (L.Method == pamCramMd5 && !ObtainLogonPassword()) return lgFailed;
  if (!SendCommand(LogonStatus(L.Attempt), "AUTH CRAM-MD5")) return lgFailed;
  std::string Line;
  if (!ReadLine(Line) || Line.empty() || Line[0] != '+') {
    L.Reply = Line;
    return lgRefused;
  }
  std::string Rest = Line.substr(1);
  while (!Rest.empty() && Rest.front() == ' ') Rest.erase(0, 1);
  std::string Challenge = Base64Coder().DecodeStr(Rest);
  if (Challenge.empty()) {
    L.Reply = Line;
    return lgRefused;
  }
  std::string Digest;
  if (L.Method == pamCramMd5Token) {
    // The key token computes the digest; the password never leaves it.
    struct THolder {
      TIkeyAuthRec Rec;
      std::uint8_t Digest[16] = {};
    };
    auto H = std::make_shared<THolder>();
    H->Rec.Action = 1;
    H->Rec.ChallengeString = Challenge;
    H->Rec.AccountName = Utf16ToUtf8(L.U->Name());
    H->Rec.TokenSerNum = L.A.GetReceTokenSN();
    H->Rec.PDigest = H->Digest;
    H->Rec.FTask = FTask;
    H->Rec.FUser = L.U;
    H->Rec.LogCategory = LogCategory();
    LRESULT Res = 0;
    if (!SendMessageTimeout(InfoHandle, WM_POP_TOKEN_DIGEST, 0, 0,
                            std::make_unique<TSharedRequest<TIkeyAuthRec>>(std::shared_ptr<TIkeyAuthRec>(H, &H->Rec)),
                            600000, &Res) ||
        Res != 1) {
      Terminate();
      return lgFailed;
    }
    TMD5Digest D;
    std::copy(std::begin(H->Digest), std::end(H->Digest), D.begin());
    Digest = MD5DigestToHex(D);
  } else {
    Digest = HMACMD5Hex(Utf16ToUtf8(LogPassword), Challenge);
  }
  if (!SendCommand(LogonStatus(L.Attempt + 1), Base64Coder().EncodeStr(Ascii(LogUser) + " " + Digest))) return lgFailed;
  if (ReadReply(true, L.Reply)) {
    Post(4, L.Method == pamCramMd5Token ? 30 : 31);
    return lgLoggedOn;
  }
  return lgRefused;
}

// USER and PASS.
TPopThread::TLogonOutcome TPopThread::LogonUserPass(TLogonStep &L) {
  // USER/PASS sends the password as it is: only over TLS unless the
  // account allows it (the choice of Logon made sure of that).
  if (!SendCommand(LogonStatus(L.Attempt), "USER " + Ascii(LogUser))) return lgFailed;
  if (!ReadReply(true, L.Reply)) {
    if (StandingConnection()) {
      Error = true;
      Post(1, 33, LogArgStr(kArgText, DecodeUtf8OrAnsi(L.Reply)));
      Terminate();
    }
    return lgFailed;
  }
  const std::string SentUser = Ascii(LogUser);
  if (!ObtainLogonPassword()) return lgFailed;
  // The prompt may have changed the user name: the server gets the new one.
  if (Ascii(LogUser) != SentUser) {
    if (!SendCommand(LogonStatus(L.Attempt), "USER " + Ascii(LogUser))) return lgFailed;
    if (!ReadReply(true, L.Reply)) {
      return lgRefused;
    }
  }
  if (!SendCommand(LogonStatus(L.Attempt), "PASS " + Utf16ToUtf8(LogPassword))) return lgFailed;
  if (ReadReply(true, L.Reply)) {
    Post(4, 32);
    return lgLoggedOn;
  }
  return lgRefused;
}

bool TPopThread::Logon(int Attempt) {
  TUser *U = FUser();
  TAccountSettings A(*U);
  std::int32_t Method = A.GetAuthMethod();
  const bool Tls = dynamic_cast<TTLSAbstractSocket *>(Socket.get()) != nullptr;
  if (Method == pamUserPass && !Tls && !A.GetReceEnableBIO() && !A.Container().GetBool(kAccAllowPlainPopLogon)) {
    // USER/PASS would send the password as it is: a challenge logon the
    // server offers takes its place, and without one no password is sent.
    Method = ChallengeLogonOffered();
    if (!StandingConnection()) return false;
    if (Method == pamUserPass) {
      Fatal(70, LogArgStr(kArgText,
                          FormatW(u"Account \"%s\": the server %s offers neither TLS nor a challenge logon "
                                  u"(CRAM-MD5, APOP), and the password is not sent in clear text",
                                  {U->Name(), DestinationHost})));
      return false;
    }
  }
  TLogonStep L{Attempt, Method, A, U, {}};
  const TLogonOutcome Outcome = (this->*LogonMechanismOf(Method, A))(L);
  if (Outcome == lgLoggedOn) {
    Authenticated = true;
    Error = false;
    if (FTask) FTask->SetState(mtsLogged);
    return true;
  }
  if (Outcome == lgFailed || !StandingConnection()) return false;
  if (Method == pamCramMd5Token) {
    Terminate();
    return false;
  }
  Post(1, 33, LogArgStr(kArgText, DecodeUtf8OrAnsi(L.Reply)));
  Error = true;
  // A password the account has not confirmed yet is asked again; a confirmed one ends the session.
  if (LogPassword.empty() || !A.GetNewPassword()) {
    Terminate();
    return false;
  }
  LogPassword.clear();
  return false;
}


bool TPopThread::Listing() {
  TUser *U = FUser();
  TAccountSettings A(*U);
  std::string Reply;
  if (!SendAndCheck(u"Getting number of messages", "STAT", true, &Reply)) {
    ConnectionBroken();
    return false;
  }
  const std::int64_t Count = FirstNumber(Reply.substr(3));
  if (Count < 0 || Count > kPopMaxMessages) {
    Fatal(70, LogArgStr(kArgText, u"The server reports an impossible number of messages"));
    return false;
  }
  if (Count == 0) return true;
  ML.MaxCapacity = static_cast<std::int32_t>(Count);
  if (!SendAndCheck(u"Getting number of messages", "LIST", true)) return false;
  std::string Text;
  // A listing has one short line per message STAT counted; a few stray
  // lines are passed over, but a server that sends far more, or longer
  // ones, is not waited for.
  const auto Listed = static_cast<std::size_t>(Count) + kPopListingSlack;
  if (!ReadMultiLine(false, kPopMaxListing, Text, Listed, kPopMaxListingLine)) {
    ConnectionBroken();
    return false;
  }
  if (!Text.empty()) ML.SetSizes(Text);
  std::string().swap(Text);
  MsgSize = 0;
  Rcv = 0;
  if (A.Get_DelMessages() && A.Get_AutoDispatch() && ML.Count() > 0 && InvokeDispatch >= 0) {
    InvokeDispatch = 1;
    DispatchNew = !A.Get_ShowDspAll();
  }
  std::vector<std::int32_t> NeedHeader;
  if (SendAndCheck(u"Getting number of messages", "UIDL", false)) {
    if (!ReadMultiLine(false, kPopMaxListing, Text, Listed, kPopMaxListingLine) || Text.empty()) {
      ConnectionBroken();
      return false;
    }
    ML.SetUIDs(Text);
    std::string().swap(Text);
    for (std::int32_t I = 0; I < ML.Count(); ++I)
      if (ML.UIDView(I).empty()) NeedHeader.push_back(I);
  } else {
    if (ConnectionBroken()) return false;
    for (std::int32_t I = 0; I < ML.Count(); ++I) NeedHeader.push_back(I);
  }
  // Without a usable UID the message is known by the CRC-32 of its header.
  std::int32_t Running = 0;
  for (std::int32_t I : NeedHeader) {
    const std::int32_t N = I + 1;
    ++Running;
    std::string Header;
    if (SendAndCheck(FormatW(u"Retrieving header #%d (%d of %d)", {N, Running, static_cast<int>(NeedHeader.size())}),
                     "TOP " + std::to_string(N) + " " + std::to_string(std::max(A.GetTopLines(), 0) + 1), false)) {
      if (!ReadMultiLine(true, kPopMaxHeader, Header)) {
        ConnectionBroken();
        return false;
      }
    } else if (ConnectionBroken()) {
      return false;
    }
    if (Header.empty()) Header = std::to_string(N) + " " + std::to_string(ML.GetSize(I));
    ML.SetHeader(I, Header);
    ML.SetUID(I, HeaderUid(Header));
  }
  ML.SyncMessages(U, _URL);
  if (!PreFilter()) return false;
  if (InvokeDispatch == 0) {
    DispatchNew = !A.Get_ShowDspAll();
    bool Wanted = false;
    for (std::int32_t I = 0; I < ML.Count() && !Wanted; ++I) {
      const TPopMsgFlags F = ML.GetFlags(I);
      Wanted = F.Has(pmfDispatcher) || (A.Get_AutoDispatch() && (F.Has(pmfNew) || !DispatchNew));
    }
    if (Wanted) InvokeDispatch = 1;
  }
  if (InvokeDispatch <= 0) return true;
  return Dispatcher();
}

bool TPopThread::Dispatcher() {
  TUser *U = FUser();
  const std::int32_t TopLines = std::max(TAccountSettings(*U).GetTopLines(), 0);
  ML.CalcTotals();
  {
    auto Info = TPOPTaskInfo::CreateW({ptfTotalMsgs});
    Info->R.TotalMsgs = DispatchNew ? ML.ToReceive : ML.Count();
    if (DispatchNew) {
      Info->Flags.Include(ptfTotalSize);
      Info->R.TotalSize = ML.TotalSize;
    }
    PostMessage(InfoHandle, WM_POP_TASK_INFO, 0, 0, std::move(Info));
  }
  // The manager shows headers: fetch those still missing.
  std::vector<std::int32_t> Missing;
  for (std::int32_t I = 0; I < ML.Count(); ++I) {
    const TPopMsgFlags F = ML.GetFlags(I);
    if (!F.Has(pmfHeader) && (!DispatchNew || F.Has(pmfReceive))) Missing.push_back(I);
  }
  std::int32_t Running = 0;
  for (std::int32_t I : Missing) {
    const std::int32_t N = I + 1;
    ++Running;
    std::string Reply, Header;
    if (SendAndCheck(FormatW(u"Retrieving header #%d (%d of %d)", {N, Running, static_cast<int>(Missing.size())}),
                     "TOP " + std::to_string(N) + " " + std::to_string(TopLines), false, &Reply)) {
      if (!ReadMultiLine(true, kPopMaxHeader, Header)) {
        ConnectionBroken();
        return false;
      }
    } else if (ConnectionBroken()) {
      return false;
    }
    if (Header.empty())
      Header = "From: Address Unknown\r\nX-Information: Could not retrieve the message header\r\n"
               "X-Server-Response: " + Reply;
    ML.SetHeader(I, Header);
  }
  std::int32_t WithHeader = 0;
  for (std::int32_t I = 0; I < ML.Count(); ++I)
    if (ML.GetFlags(I).Has(pmfHeader)) ++WithHeader;
  auto Ev = std::make_shared<TPopDispatchEvent>();
  Ev->ML = &ML;
  Ev->A = &Action;
  Ev->M = &CurMsg;
  Ev->DispatcherHandle = &DispatcherHandle;
  DispatcherHandle = 0;
  Action = paNone;
  LRESULT Res = 0;
  // Without a task window nobody answers: nothing is fetched or deleted.
  if (!SendMessageTimeout(InfoHandle, WM_POP_OPEN_DISPATCHER, 0, 0,
                          std::make_unique<TSharedRequest<TPopDispatchEvent>>(Ev), 0xFFFFFFFF, &Res))
    return false;
  bool OKStatus = WithHeader > 0 && SendAndCheck(u"Waiting for Dispatcher", "NOOP", false) && StandingConnection();
  int Answer = paRece;
  while (OKStatus && StandingConnection() && Answer == paRece) {
    bool Answered = false;
    while (!Answered && OKStatus && StandingConnection()) {
      Answered = Ev->E->WaitFor(PopDispatcherWaitSliceMs()());
      if (!Answered)
        OKStatus = SendAndCheck(u"Waiting for Dispatcher", "NOOP", false) && StandingConnection();
    }
    if (!Answered) break;
    Answer = Action.load();
    if (Answer == paRece) {
      ViewMessage(CurMsg);
      // An answer given while the message came in stays for the next round.
      int Expected = paRece;
      if (!Action.compare_exchange_strong(Expected, paNone)) {
        Answer = Expected;
        if (Answer != paNone) Ev->E->WaitFor(0);
      }
    }
  }
  if (const HWND W = DispatcherHandle.load()) PostMessage(W, WM_CLOSE, 0, 0);
  // The last answer stands in Action (also when the task window answered
  // at once because no message has a header).
  const bool Result = Action.load() == paOK && !Terminated();
  if (Result) ML.UpdateUnreadList(U);
  return Result;
}

void TPopThread::ViewMessage(std::int32_t N) {
  std::string Reply;
  if (!SendAndCheck(FormatW(u"Receiving message %d of %d", {N + 1, MsgsToReceive}), "RETR " + std::to_string(N), false,
                    &Reply)) {
    if (ConnectionBroken()) return;
    const std::u16string Text = FormatW(u"Server reports error. The response is: %s", {DecodeUtf8OrAnsi(Reply)});
    SetStatus(Text);
    PostMessage(InfoHandle, WM_POP_DISPATCHER_RESULT, 2, 0, std::make_unique<TSentStringW>(Text));
    return;
  }
  // The message goes through the store cipher into the private temporary
  // folder, like any other message on its way to the store.
  const std::u16string FileName = MakeTempFileName();
  std::unique_ptr<TStream> Out;
  try {
    Out = WrapStoreStream(TDosStream::CreateW(FileName, foRead | foWrite | foNew));
  } catch (const std::exception &) {
    Out.reset();
  }
  const bool FileMade = Out != nullptr;
  const std::int64_t Listed = N >= 1 && N <= ML.Count() ? std::max<std::int64_t>(ML.GetSize(N - 1), 0) : 0;
  const std::int64_t Limit = Listed + std::max<std::int64_t>(PopGrowthSlack()(), Listed);
  std::string Line, Buffer;
  std::int64_t Got = 0;
  bool Ended = false;
  std::uint64_t LastPost = 0;
  std::uint64_t LastReads = fReader.Reads() - 1;
  while (ReadLine(Line)) {
    if (Line == ".") {
      Ended = true;
      break;
    }
    if (!Line.empty() && Line[0] == '.') Line.erase(0, 1);
    Buffer += Line;
    Buffer += "\r\n";
    Got += static_cast<std::int64_t>(Line.size()) + 2;
    if (Got > Limit) break;
    if (Out && Buffer.size() > kMsgBufferFlush) {
      Out->WriteBuffer(Buffer.data(), static_cast<std::int64_t>(Buffer.size()));
      Buffer.clear();
    }
    // The clock is read once per buffer the socket filled, not per line.
    if (fReader.Reads() != LastReads) {
      LastReads = fReader.Reads();
      const std::uint64_t Now = GetTickCount64();
      if (Now - LastPost >= 250) {
        LastPost = Now;
        PostMessage(InfoHandle, WM_POP_DISPATCHER_RESULT, 1, static_cast<LPARAM>(Got));
      }
    }
  }
  if (Out && !Buffer.empty()) Out->WriteBuffer(Buffer.data(), static_cast<std::int64_t>(Buffer.size()));
  Out.reset();
  PostMessage(InfoHandle, WM_POP_DISPATCHER_RESULT, 1, static_cast<LPARAM>(Got));
  if (!Ended || Got > Limit) {
    DeleteTempFile(FileName);
    if (Got > Limit) {
      fEof = true;
      Fatal(70, LogArgStr(kArgText, FormatW(u"Message %d grows far beyond its listed size of %d bytes",
                                            {N, static_cast<long long>(Listed)})));
    } else {
      ConnectionBroken();
    }
    return;
  }
  if (!FileMade) {
    // The message was read off the connection, but there is nothing to show.
    DeleteTempFile(FileName);
    PostMessage(InfoHandle, WM_POP_DISPATCHER_RESULT, 2, 0,
                std::make_unique<TSentStringW>(u"The message could not be written to a temporary file"));
    return;
  }
  if (PostMessageSafe(InfoHandle, WM_POP_DISPATCHER_RESULT, 0, 0, std::make_unique<TSentStringW>(FileName)) == 0)
    DeleteTempFile(FileName);
}

bool TPopThread::PreFilter() {
  TUser *U = FUser();
  const TSelectiveFilters Sel = SelectiveDownloadFilters(*U);
  const std::int32_t TopLines = std::max(TAccountSettings(*U).GetTopLines(), 0);
  bool HeadersFetched = false;
  for (TMessageFilter *F : Sel.Filters) {
    if (!F->IsActive() || (F->IsManual() && InvokeDispatch <= 0)) continue;
    if (!HeadersFetched) {
      // The filters judge headers: fetch those of the messages to receive.
      HeadersFetched = true;
      std::vector<std::int32_t> Missing;
      for (std::int32_t I = 0; I < ML.Count(); ++I) {
        const TPopMsgFlags Fl = ML.GetFlags(I);
        if (Fl.Has(pmfReceive) && !Fl.Has(pmfHeader)) Missing.push_back(I);
      }
      std::int32_t Running = 0;
      for (std::int32_t I : Missing) {
        const std::int32_t N = I + 1;
        ++Running;
        const std::u16string Status =
            FormatW(u"Retrieving header #%d (%d of %d)", {N, Running, static_cast<int>(Missing.size())});
        if (SendAndCheck(Status, "TOP " + std::to_string(N) + " " + std::to_string(TopLines), false)) {
          std::string Header;
          if (!ReadMultiLine(true, kPopMaxHeader, Header)) {
            ConnectionBroken();
            return false;
          }
          ML.SetHeader(I, Header);
        } else if (ConnectionBroken()) {
          return false;
        }
      }
    }
    TPopSelectiveView View(ML);
    try {
      F->CheckKill(View);
    } catch (const std::exception &E) {
      WriteExLog(u"POP", u"MsgFlt.CheckKill", &E);
      PostLogEvent(U, nullptr, 1, LogArgStr(kArgText, F->Name(), LogArgStr(kArgText, ExceptionMessage(E))), 130, 4);
    }
  }
  return true;
}

void TPopThread::ReportTotals() {
  ML.CalcTotals();
  MsgsToReceive = ML.ToReceive;
  MsgSize = ML.TotalSize;
  auto I = TPOPTaskInfo::CreateW({ptfTotalMsgs, ptfTotalSize, ptfTotalRcv});
  I->R.TotalMsgs = MsgsToReceive;
  I->R.TotalSize = MsgSize;
  I->R.TotalRcv = 0;
  PostMessage(InfoHandle, WM_POP_TASK_INFO, 0, 0, std::move(I));
  Post(4, 24, LogArgInt(kArgCount, LogArgInt(kArgCount, nullptr, MsgsToReceive), ML.Count()));
}

void TPopThread::RetrieveLoop() {
  TUser *U = FUser();
  // The deletions still pending from earlier sessions (and those of messages
  // not to fetch) go out before anything is fetched.
  for (std::int32_t I = 0; I < ML.Count() && StandingConnection(); ++I) {
    const std::int32_t N = I + 1;
    const TPopMsgFlags F = ML.GetFlags(I);
    if (F.Has(pmfReceive)) continue;
    if (F.Has(pmfFiltered)) ReportFilterVerdict(I);
    if (F.Has(pmfDelete)) {
      if (!SendAndCheck(FormatW(u"Deleting message #%d", {N}), "DELE " + std::to_string(N), false)) {
        ConnectionBroken();
        return;
      }
      ++DeletedMessages;
    }
  }
  std::int32_t ToReceive = 0;
  for (std::int32_t I = 0; I < ML.Count(); ++I)
    if (ML.GetFlags(I).Has(pmfReceive)) ++ToReceive;
  // A server that announces PIPELINING gets a window of RETRs at once, so
  // that the next message is on its way while one is read; one message
  // alone gains nothing from it. Each answer is still read, stored and
  // counted in order, and a DELE goes out only once the store thread has
  // made its message durable. Other servers get one command at a time.
  const std::size_t Window = ToReceive >= 2 && StandingConnection() && OffersPipelining() ? kRetrWindow : 1;
  fInFlight.clear();
  fSpaceRoom = 0;
  std::int32_t Next = 0;
  while (StandingConnection()) {
    if (!SendReleasedDeletes(Window)) break;
    // The window is topped up once half of it was answered, its RETRs
    // written together.
    if (fInFlight.size() <= Window / 2) {
      fGathering = Window > 1;
      while (fInFlight.size() < Window && Next < ML.Count() && !FinishRequest && StandingConnection()) {
        const std::int32_t I = Next++;
        const TPopMsgFlags F = ML.GetFlags(I);
        if (!F.Has(pmfReceive)) {
          if (fInFlight.empty()) TAccountSettings(*U).SetLastread(I + 1);
          continue;
        }
        if (!SendRetrieve(I, F.Has(pmfRead) ? ML.GetReadID(I) : std::string(), F.Has(pmfDelete))) break;
      }
      if (!SendGathered()) break;
    }
    if (fInFlight.empty() || !AnswerInFlight()) break;
  }
  // A connection that broke between two answers (the socket saw it first)
  // ends the check as one that broke in the middle of one; what is still
  // in flight stays on the server.
  if (!StandingConnection() && !Terminated() && (!fInFlight.empty() || Next < ML.Count())) ConnectionBroken();
  fInFlight.clear();
  std::string().swap(fMsgBuffer);
  U->SetChanges(uchMsg, true);
  // The figures of the last message, which the throttle may have held back.
  if (fShownMsg > 0) ReportProgress(true);
}

bool TPopThread::SendGathered() {
  fGathering = false;
  if (fGathered.empty()) return true;
  const bool Ok = Socket && Socket->WriteStr(fGathered, false);
  fGathered.clear();
  CheckSockStatus();
  if (!Ok) {
    fEof = true;
    ConnectionBroken();
  }
  return Ok;
}

bool TPopThread::OffersPipelining() {
  if (!fCapaRead) ReadCapabilities();
  return fOffersPipelining && StandingConnection();
}

bool TPopThread::SendReleasedDeletes(std::size_t Window) {
  std::vector<std::string> Caps, Cmds;
  {
    std::lock_guard<TPellamCriticalSection> L(DelCmdsCS);
    Caps.swap(FDelCaps);
    Cmds.swap(FDelCmds);
  }
  for (std::size_t K = 0; K < Cmds.size(); ++K) {
    // The rest stay for the next round when the connection fails.
    if (!StandingConnection() || (fInFlight.size() >= Window && !AnswerInFlight())) {
      std::lock_guard<TPellamCriticalSection> L(DelCmdsCS);
      FDelCaps.insert(FDelCaps.begin(), Caps.begin() + static_cast<std::ptrdiff_t>(K), Caps.end());
      FDelCmds.insert(FDelCmds.begin(), Cmds.begin() + static_cast<std::ptrdiff_t>(K), Cmds.end());
      return false;
    }
    TInFlight D;
    D.Dele = true;
    D.Cmd = Cmds[K];
    D.DelCap = Caps[K];
    if (!SendCommand(Window > 1 ? std::u16string() : Utf8ToUtf16(Caps[K]), Cmds[K])) {
      ConnectionBroken();
      return false;
    }
    fInFlight.push_back(std::move(D));
  }
  // Without pipelining each DELE is answered before anything else goes out.
  if (Window == 1 && !fInFlight.empty()) return AnswerInFlight();
  return true;
}

bool TPopThread::AnswerInFlight() {
  TInFlight R = std::move(fInFlight.front());
  fInFlight.pop_front();
  if (R.Dele) {
    std::string Reply;
    if (!ReadReply(false, Reply)) {
      if (StandingConnection()) Fatal(33, LogArgStr(kArgText, DecodeUtf8OrAnsi(Reply)));
      ConnectionBroken();
      return false;
    }
    ++DeletedMessages;
    return true;
  }
  if (ReceiveMessage(R)) ++CurMsg;
  TUser *U = FUser();
  TAccountSettings(*U).SetLastread(R.I + 1);
  U->SetChanges(uchMsg, true);
  return StandingConnection();
}

void TPopThread::ReportFilterVerdict(std::int32_t I) {
  const std::optional<TPopMsgRecord> R = ML.GetItem(I);
  if (!R) return;
  int Event = 0;
  if (R->FilterAction == pmfaKill && R->Flags.Has(pmfDelete)) Event = 110;
  else if (R->FilterAction == pmfaIgnore) Event = 111;
  if (!Event) return;
  const THeaderSummary S = SummariseHeader(R->Header);
  PostLogEvent(FUser(), nullptr, 4,
               LogArgStr(2, S.Sender,
                         LogArgStr(13, S.Recipient,
                                   LogArgStr(10, S.Subject,
                                             LogArgStr(25, S.MessageId,
                                                       LogArgInt(7, LogArgStr(14, R->Filter), R->Size))))),
               Event, LogCategory());
}

namespace {

// The value of the first header field Name (without its line folding), or empty.
std::string HeaderField(const std::string &Text, const std::string &Name) {
  std::size_t P = 0;
  while (P < Text.size()) {
    std::size_t E = Text.find("\r\n", P);
    if (E == std::string::npos) E = Text.size();
    if (E == P) break;  // the end of the header
    if (E - P > Name.size() && Text[P + Name.size()] == ':') {
      bool Same = true;
      for (std::size_t K = 0; K < Name.size() && Same; ++K)
        Same = std::tolower(static_cast<unsigned char>(Text[P + K])) == std::tolower(static_cast<unsigned char>(Name[K]));
      if (Same) {
        std::string V = Text.substr(P + Name.size() + 1, E - P - Name.size() - 1);
        while (!V.empty() && (V.front() == ' ' || V.front() == '\t')) V.erase(0, 1);
        while (!V.empty() && (V.back() == ' ' || V.back() == '\t')) V.pop_back();
        return V;
      }
    }
    P = E + 2;
  }
  return {};
}

}  // namespace

std::string LargeMessageNotice(TUser &U, const std::string &Kept, std::int32_t N, const std::string &UID,
                               bool Deleted) {
  TAccountSettings A(U);
  const std::string FromAddr = Utf16ToUtf8(A.GetFromAddr());
  std::string R = "From: \"" + Utf16ToUtf8(GetProgramNameVersionAscii()) + "\" <" + FromAddr + ">\r\n";
  R += "To: " + Utf16ToUtf8(A.GetFromName()) + " <" + FromAddr + ">\r\n";
  R += "Date: " + DateTimeToRfc822Local(NowLocal()) + "\r\n";
  const std::string Subject =
      "[LARGE MESSAGE] " + HeaderField(Kept, "Subject") + " (Large message arrived to your address)";
  R += "Subject: =?utf-8?B?" + Base64Coder().EncodeStr(Subject) + "?=\r\n\r\n";
  const long long Limit = A.GetSizeLimit();
  if (Deleted)
    R += Utf16ToUtf8(FormatW(u"\r\n A message with the size exceeding %d K bytes limit has arrived to your address - "
                             u"\r\n the message has been automatically removed from the server.\r\n\r\n The "
                             u"message header follows\r\n",
                             {Limit}));
  else
    R += Utf16ToUtf8(FormatW(u"\r\n A message with the size exceeding %d K bytes limit has arrived to your address - "
                             u"\r\n the message number on the server is %d.\r\n Please take care of it by "
                             u"yourself\r\n\r\n The message header follows\r\n",
                             {Limit, N}));
  R += "\r\nTo open this message in Message Dispatcher, please click the URL below:\r\n";
  R += "pop://" + Utf16ToUtf8(URLEscapeW(A.GetReceiveUser(), ",/:@")) + "@" + Utf16ToUtf8(A.GetReceiveHost()) + "/" +
       Utf16ToUtf8(URLEscapeW(Utf8ToUtf16(UID), "!),.:<>]}")) + "\r\n";
  R += ">" + std::string(70, '-') + "\r\n\r\n";
  R += Kept;
  return R;
}

bool TPopThread::EnoughDiskSpace(const std::u16string &Path, std::int64_t Amount, std::uint64_t *Third) {
  std::uint64_t Total = 0, Free = 0;
  if (!GetDiskSpace(Path, Total, Free)) {
    Fatal(65, LogArgInt(kArgCode, nullptr, errno));
    return false;
  }
  if (Third) *Third = Free / 3;
  // A third of the free space must hold the message. The event names the
  // disk by the folder, its free bytes and the message's size.
  const std::int64_t Needed = std::max<std::int64_t>(Amount, 0);
  if (Free / 3 < static_cast<std::uint64_t>(Needed)) {
    Fatal(66, LogArgStr(kArgText, Path,
                        LogArgInt(kArgSize, LogArgInt(kArgSize, nullptr, Needed),
                                  static_cast<std::int64_t>(std::min<std::uint64_t>(Free, INT64_MAX)))));
    return false;
  }
  return true;
}

bool TPopThread::RoomForMessage(std::int64_t Amount) {
  Amount = std::max<std::int64_t>(Amount, 0);
  if (Amount <= fSpaceRoom) {
    fSpaceRoom -= Amount;
    return true;
  }
  // The messages taken from the room after this look together fit in the
  // third of the free space it found, so each of them would have passed a
  // look of its own.
  fSpaceRoom = 0;
  std::uint64_t TempThird = 0, StoreThird = 0;
  if (!EnoughDiskSpace(GetTempDir(), Amount, &TempThird) ||
      !EnoughDiskSpace(FUser()->DirExpanded(), Amount, &StoreThird))
    return false;
  const std::uint64_t Third =
      std::min({TempThird, StoreThird, static_cast<std::uint64_t>(Amount) + static_cast<std::uint64_t>(kSpaceLookBytes)});
  fSpaceRoom = static_cast<std::int64_t>(Third) - Amount;
  return true;
}

bool TPopThread::SendRetrieve(std::int32_t I, const std::string &ReadId, bool Delete) {
  TUser *U = FUser();
  TAccountSettings A(*U);
  const std::int32_t N = I + 1;
  TInFlight R;
  R.I = I;
  R.Delete = Delete;
  R.PassReadId = !ReadId.empty();
  R.Listed = std::max<std::int64_t>(ML.GetSize(I), 0);
  R.Cmd = PopForceTop()() ? "TOP " + std::to_string(N) + " " + std::to_string(R.Listed + 1) : "RETR " + std::to_string(N);
  const std::int64_t Size = R.Listed + 5;
  // A message above the account's size limit is fetched with TOP and stored
  // as a notice that says where it is.
  const std::int64_t SizeLimit = A.GetSizeLimit();
  R.Large = SizeLimit > 0 && SizeLimit * 1024 < Size && A.Get_LimitSize() && InvokeDispatch < 1;
  if (R.Large) {
    R.Delete = A.Get_DelLargeMsgs();
    Post(2, 25, LogArgInt(12, nullptr, (Size + 1023) / 1024));
    R.Cmd = "TOP " + std::to_string(N) + " " + std::to_string(std::max(A.GetTopLines(), 0));
    if (!ReadId.empty()) {
      std::lock_guard<TPellamCriticalSection> L(U->DeleteMessageCS);
      AccountFiles(*U).ReadMsgs.Add(ReadId);
      R.PassReadId = false;
    }
  }
  R.Room = A.Get_LimitSize() && SizeLimit >= 1 ? std::min(Size, SizeLimit * 1024) : Size;
  if (!RoomForMessage(R.Room)) return false;
  if (!STT) STT = std::make_unique<TStoreThread>(U, this);
  if (!SendCommand(std::u16string(), R.Cmd)) {
    ConnectionBroken();
    return false;
  }
  fInFlight.push_back(std::move(R));
  return true;
}

bool TPopThread::ReceiveMessage(TInFlight &R) {
  TUser *U = FUser();
  const std::int32_t I = R.I;
  const std::int32_t N = I + 1;
  const std::int64_t Listed = R.Listed;
  std::u16string FileName;
  std::unique_ptr<TStream> Out;
  // The temporary file of the message, made when the message goes to disk.
  auto OpenFile = [&]() {
    FileName = MakeTempFileName();
    try {
      std::unique_ptr<TStream> File = TDosStream::CreateW(FileName, foRead | foWrite | foNew);
      Out = WrapStoreStream(std::move(File));
    } catch (const std::exception &) {
      Out.reset();
    }
    if (Out) return true;
    DeleteTempFile(FileName);
    FileName.clear();
    Fatal(67);
    return false;
  };
  auto DropFile = [&]() {
    Out.reset();
    if (!FileName.empty()) DeleteTempFile(FileName);
  };
  CurMsgSize = Listed + 5;
  fShownMsg = CurMsg + 1;
  // A message that fits the receive buffer goes to the store thread in
  // memory, as long as the messages waiting there in memory stay within a
  // bound; others go through a temporary file, and so do all while a store
  // hook applies to the account: hooks see every message as a file.
  const bool InMemory = CurMsgSize <= static_cast<std::int64_t>(kMsgBufferFlush) &&
                        !STT->RunsStoreHooks() &&
                        STT->QueuedInMemory() + CurMsgSize <= kMaxQueuedInMemory;
  // The answer may already wait in the buffer: a file that cannot be made
  // ends the session before it is read.
  if (!InMemory && !OpenFile()) return false;
  // The status line and the progress change a few times a second, not with
  // every message of a fast server.
  const std::uint64_t Now = GetTickCount64();
  const bool ShowStatus = !fStatusShown || Now - fLastStatus >= kProgressEveryMs;
  if (ShowStatus) {
    fStatusShown = true;
    fLastStatus = Now;
  }
  ReportProgress(false);
  std::string Reply;
  if (!ReadReply(false, Reply)) {
    DropFile();
    ConnectionBroken();
    return false;
  }
  // A message may not grow far beyond its listed size.
  const std::int64_t Limit = Listed + std::max<std::int64_t>(PopGrowthSlack()(), Listed);
  const std::int64_t RcvBefore = Rcv;
  // The receive buffer is kept from one message to the next. It takes the
  // listed size (at most what a message on its way to a file gathers before
  // a write), so that a check of small messages keeps a small buffer, and
  // grows with a message that outgrows its listing.
  std::string &Buffer = fMsgBuffer;
  Buffer.clear();
  Buffer.reserve(static_cast<std::size_t>(std::min<std::int64_t>(CurMsgSize, kMsgBufferFlush + kMsgBufferLine)));
  std::string Line;
  bool Ended = false, TooLarge = false, HeaderSeen = false;
  std::u16string Sender, Subject;
  std::int64_t Written = 0;
  CurRcv = 0;
  std::uint64_t LastReads = fReader.Reads() - 1;
  while (ReadLine(Line)) {
    if (Line == ".") {
      Ended = true;
      CurRcv = CurMsgSize;
      Rcv = RcvBefore + CurMsgSize;
      break;
    }
    if (!Line.empty() && Line[0] == '.') Line.erase(0, 1);
    if (Line.empty() && !HeaderSeen) {
      // The header is complete: who sends what, for the status and the log.
      HeaderSeen = true;
      const std::string Head = Buffer + "\r\n";
      DecodeHeaderW(HeaderField(Head, "From"), false, Sender);
      DecodeHeaderW(HeaderField(Head, "Subject"), false, Subject);
      if (ShowStatus) {
        if (U->OKPassword() && (!Sender.empty() || !Subject.empty()))
          SetStatus(FormatW(u"Receiving message from %s, (subject: %s)", {Sender, Subject}));
        else
          SetStatus(FormatW(u"Receiving message %d of %d", {CurMsg + 1, MsgsToReceive}));
      }
    }
    Buffer += Line;
    Buffer += "\r\n";
    CurRcv += static_cast<std::int64_t>(Line.size()) + 2;
    Rcv += static_cast<std::int64_t>(Line.size()) + 2;
    if (CurRcv > Limit) {
      TooLarge = true;
      break;
    }
    // The progress looks at the clock once per buffer the socket filled.
    if (fReader.Reads() != LastReads) {
      LastReads = fReader.Reads();
      ReportProgress(false);
    }
    if (Buffer.size() > kMsgBufferFlush) {
      if (!Out && !OpenFile()) break;
      Out->WriteBuffer(Buffer.data(), static_cast<std::int64_t>(Buffer.size()));
      Written += static_cast<std::int64_t>(Buffer.size());
      Buffer.clear();
    }
  }
  if (Ended && Out) {
    if (!Buffer.empty()) Out->WriteBuffer(Buffer.data(), static_cast<std::int64_t>(Buffer.size()));
    Written += static_cast<std::int64_t>(Buffer.size());
    Buffer.clear();
  } else if (Ended) {
    Written = static_cast<std::int64_t>(Buffer.size());
  }
  if (ShowStatus && !HeaderSeen) SetStatus(FormatW(u"Receiving message %d of %d", {CurMsg + 1, MsgsToReceive}));
  ReportProgress(false);
  if (TooLarge) {
    DropFile();
    Fatal(70, LogArgStr(kArgText, FormatW(u"Message %d grows far beyond its listed size of %d bytes",
                                          {N, static_cast<long long>(Listed)})));
    return false;
  }
  if (!Ended || Terminated()) {
    DropFile();
    ConnectionBroken();
    return false;
  }
  if (!Sender.empty() || !Subject.empty())
    Post(4, 26, LogArgStr(2, Sender, LogArgInt(7, LogArgStr(10, Subject), Written)));
  ++MsgsReceived;
  Out.reset();
  // The room was looked for by the listed size; a message that grew needs
  // room for the rest as well.
  if (Written > R.Room && !RoomForMessage(Written - R.Room)) {
    DropFile();
    return false;
  }
  bool Delete = R.Delete;
  if (R.Large) {
    std::string Kept;
    if (!FileName.empty()) {
      std::unique_ptr<TStream> Back = WrapStoreStream(TDosStream::CreateW(FileName, foRead));
      Kept.resize(static_cast<std::size_t>(std::max<std::int64_t>(Written, 0)));
      if (!Kept.empty()) Back->ReadBuffer(Kept.data(), static_cast<std::int64_t>(Kept.size()));
    } else {
      Kept.swap(Buffer);
    }
    std::string Notice = LargeMessageNotice(*U, Kept, N, ML.GetUID(I), Delete);
    Written = static_cast<std::int64_t>(Notice.size());
    if (!FileName.empty()) {
      std::unique_ptr<TStream> Re = WrapStoreStream(TDosStream::CreateW(FileName, foWrite | foTruncate));
      Re->WriteBuffer(Notice.data(), static_cast<std::int64_t>(Notice.size()));
    } else {
      Buffer.swap(Notice);
    }
  }
  // The store thread reads the message back through the store cipher, or
  // from memory.
  std::unique_ptr<TStream> In;
  if (FileName.empty()) {
    In = std::make_unique<TMemoryStream>(std::string(Buffer));
  } else {
    try {
      In = WrapStoreStream(TDosStream::CreateW(FileName, foRead));
    } catch (const std::exception &) {
      DeleteTempFile(FileName);
      Fatal(67);
      return false;
    }
  }
  std::string DelCap, DelCmd;
  if (Delete) {
    DelCap = Utf16ToUtf8(FormatW(u"Deleting message #%d", {N}));
    DelCmd = "DELE " + std::to_string(N);
    WereDeletions = true;
  }
  // Without a folder the store thread takes the UID from a read identifier.
  const std::string ReadId = R.PassReadId ? ML.GetReadID(I) : std::string();
  const std::string ID = ReadId.empty() ? "               " + ML.GetUID(I) : ReadId;
  STT->AddFileW(FileName, In, ID, ML.GetFlag(I, pmfOpen), nullptr, ReadId, DelCap, DelCmd, Written,
                false);
  return true;
}

bool TPopThread::SendQueuedDeletes() {
  std::vector<std::string> Caps, Cmds;
  {
    std::lock_guard<TPellamCriticalSection> L(DelCmdsCS);
    Caps.swap(FDelCaps);
    Cmds.swap(FDelCmds);
  }
  for (std::size_t K = 0; K < Cmds.size(); ++K) {
    if (!SendAndCheck(Utf8ToUtf16(Caps[K]), Cmds[K], true)) {
      ConnectionBroken();
      return false;
    }
    ++DeletedMessages;
  }
  return true;
}

void TPopThread::Logoff() {
  if (LoggedOff) return;
  LoggedOff = true;
  if (StandingConnection()) SendQueuedDeletes();
  if (WasLogonSound) QueueEventSound(FUser(), u"AccountLogoff", 3);
  if (LogonReached && StandingConnection()) SendAndCheck(u"Logging off from server", "QUIT", false);
  if (DeletedMessages > 0) Post(4, 27, LogArgInt(kArgCount, nullptr, DeletedMessages));
  {
    std::lock_guard<std::mutex> L(fSocketLock);
    Socket.reset();
  }
  ForgetLivePopThread(this);
}
