#pragma once
// TSendThread: the worker thread of one SMTP connection of one account. It
// turns the queued Outbox messages into ready-to-send files, connects
// (plain, STARTTLS or TLS from the start), greets with EHLO, logs on, sends
// every prepared message with MAIL FROM, RCPT TO and DATA, hands each sent
// one to the outgoing filters and the Sent folder, and ends with QUIT. It
// reports to its task's window by window messages and to the account log.
// With a test account it only connects, greets, upgrades and logs on.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/auth/smtp_auth.h"
#include "net/tls/tls_thread.h"

class TMailFolder;
class TPellamEvent;
class TLogArgument;
class TLogEvent;

// Window messages of the session to its task window.
constexpr std::uint32_t kMsgSmtpInfo = 3003;        // a progress or status record
constexpr std::uint32_t kMsgSmtpStage = 3006;       // WParam: stage, LParam: result
constexpr std::uint32_t kMsgSmtpFinished = 3007;    // the thread has finished normally
constexpr std::uint32_t kMsgSmtpCloseViews = 3008;  // LParam: base index of the sent message
constexpr std::uint32_t kMsgSmtpError = 3012;       // object: the stage's error text, or none
// Stages of 3006.
constexpr WPARAM kSmtpStageSent = 20001, kSmtpStageFailed = 20002, kSmtpStageConnect = 20003,
                 kSmtpStageAuth = 20004;
// The answer to 3006 (20002) that ends the session.
constexpr LRESULT kSmtpStopAfterFailure = 111;

// Bits of the extension set read from the EHLO reply.
enum : std::uint8_t {
  smtpExtSize = 1u << 0,
  smtpExtAuth = 1u << 1,
  smtpExtStartTLS = 1u << 2,
  smtpExtETRN = 1u << 3,
  smtpExtDeliverBy = 1u << 4,
  smtpExtPipelining = 1u << 5,
  smtpExtDSN = 1u << 6,
  smtpExtEnhancedStatusCodes = 1u << 7,
};

// A text in a posted window message (the receiver frees it).
class TMsgStringW : public TObject {
public:
  explicit TMsgStringW(std::u16string AFN) : FN(std::move(AFN)) {}
  std::u16string FN;
};

// The code of one reply line and its text (from the fifth character). A line
// may hold bare CR or LF: the pieces are examined from the last backwards
// and the first that begins with a positive number counts. A continuation
// ("250-...") reads as code 0 with its text.
int ParseSmtpReplyLine(const std::string &Line, std::string &Text);

// One line of an EHLO or HELO reply (with its "250-" or "250 "): the keyword
// sets its bit in Extensions; AUTH parameters add to Mechanisms (see
// SmtpMechanismBit); SIZE's parameter goes to MaxSize.
void ParseSmtpExtensionLine(const std::string &Line, bool RequireMD5, std::uint8_t &Extensions,
                            std::uint8_t &Mechanisms, std::int64_t &MaxSize);

// Whether an envelope address may go into MAIL FROM or RCPT TO: no control
// character (CR, LF, NUL ...), no angle bracket, not empty.
bool IsSafeEnvelopeAddress(const std::string &Address);

// Whether a running send thread of the account holds the message at
// BaseIdx of its Outbox in its queue (the main window leaves such messages
// out of a new sending).
bool IsInRunningSendQueue(TUser *AUser, std::int32_t BaseIdx);

// One prepared message of the queue.
struct TSendQueueEntry {
  std::int32_t BaseIdx = -1;  // -2: a part of a split message before its last
  std::uint32_t BaseUID = 0, ServerUID = 0;
  std::u16string FileW;            // the prepared file (store-wrapped)
  std::string From;                // envelope sender in ASCII form
  std::vector<std::string> CC;     // recipients in ASCII form
  std::uint32_t RRQ = 0;           // 0xFFFF when a delivery notification is asked for
};

class TSendThread : public TTLSThread, private TSmtpAuthSession {
public:
  // AInfo receives every report; AWHandle is only kept; the queue lists
  // (parallel, in sending order) become the thread's. The thread is not
  // started: the caller calls Start.
  TSendThread(TUser *AUser, HWND AWHandle, TMailConnectionCentreTask *ATask, TPellamEvent *AStopEvent, HWND AInfo,
              std::vector<std::uint32_t> AServerUIDs, std::vector<std::uint32_t> ABaseUIDs,
              std::vector<std::int32_t> ABaseIdxs);
  // Ends and waits for the thread and deletes every prepared file left.
  ~TSendThread() override;

  TUser *FUser() override;
  int LogCategory() override { return 2; }

  // Stores the status text and posts it (3003).
  void SetStatusW(const std::u16string &AStatusW);
  // Keeps the event's text as the stage's error text when none is kept yet
  // (posting 3012), then logs the event unless the user asked to stop.
  void SetError(int EventType, int EventId, std::unique_ptr<TLogArgument> Args);
  // Whether the stop event is set; then the socket's waits end too.
  bool UserBreak();
  bool StopCondition();

  std::u16string StatusStrW();
  std::u16string ErrorStrW();

  std::atomic<bool> DisconnectAfterCurrentMessage{false};
  // Set once the TCP connection stood (the task reads it at the end).
  std::atomic<bool> SocketWasConnected{false};
  // Set when a sent message could not be moved to Sent: the task writes no
  // closing entries then.
  std::atomic<bool> SkipFinalMessage{false};
  bool RequireMD5 = false;
  HWND WHandle = 0;
  // The queue, prepared by PrepareQueue (or by a test) before the session.
  std::vector<std::int32_t> BaseIdxs;
  std::vector<std::uint32_t> BaseUIDs, ServerUIDs;
  std::vector<TSendQueueEntry> Queue;
  TMailFolder *SentBoxFolder = nullptr, *OutBoxFolder = nullptr, *LastBoxFolder = nullptr;
  std::int64_t CurMsg = 0, CurMsgSize = 0, CurSent = 0, BytesTotal = 0, BytesSent = 0;
  std::int32_t FileToCloseBaseIndex = -1;
  double TimeStart = 0;
  std::uint64_t LastSP = 0;
  TUser *fTestUser = nullptr;

  // The commands of the session as the server saw them (tests and the
  // broken-connection message).
  std::string LastCommand, CommandBeforeLast;

protected:
  void Execute() override;

  // Composes the queued messages into files and refuses those that may not
  // be sent (the SMTP task's queue preparation).
  virtual void PrepareQueue();
  // The after-send handling of one message: unlock, outgoing filters, move
  // to Sent; a message that cannot be moved is parked and ends the session.
  virtual void TextSent(const TSendQueueEntry &E);
  // Runs the Outbox's "flag" action turning on Flags for the entry's message.
  virtual void FlagMessage(const TSendQueueEntry &E, std::uint32_t Flags, bool Wait);

  // Requests to the task window, answered on the main thread.
  virtual bool RequestPassword(std::string &User, std::string &Password);
  virtual bool RequestTokenDigest(const std::string &Challenge, std::uint8_t (&Digest)[16]);
  virtual bool RequestBioRecord(std::string &EncodedBir, std::int32_t &BirLen);
  // Posts a progress record (3003).
  virtual void PostProgress(std::uint16_t Flags, const std::int64_t (&R)[8], const std::u16string &StatusW);

  // Splits an over-size prepared file into parts that become queue entries;
  // false when it gave no parts.
  bool SplitIntoQueue(const TSendQueueEntry &E, const std::u16string &File, const std::string &Sender,
                      const std::vector<std::string> &CC, std::uint32_t Composed, std::int64_t MaxSize);
  // The anti-virus checkers' verdict on a prepared file (passes without a checker).
  bool VirusCheckPasses(const std::u16string &File, std::int64_t Size);
  // Asks for the message to be opened in the editor: it must be signed or
  // encrypted before it may go.
  void OpenInEditorForSecurity(std::int32_t BaseIndex);

  void DrawProgress(bool Force);
  void Post(std::uint32_t Msg, WPARAM W, LPARAM L, std::unique_ptr<TObject> Obj = nullptr);
  void Log(int EventType, int EventId, std::unique_ptr<TLogArgument> Args = nullptr);

private:
  // The session: connect, greet, upgrade, log on, send, quit.
  void Session();
  bool ReadReply();
  bool SendCommand(const std::string &Cmd, const std::u16string &Status);
  bool Command(const std::string &Cmd, const std::u16string &Status, bool AllowRetry = false);
  bool Hello();
  bool SendMessage(TSendQueueEntry &E);
  bool SendData(TStream &File);
  bool Flush(std::string &Buf);
  bool GetLine(std::string &Line);
  bool WriteAll(const std::string &Data);

  // TSmtpAuthSession
  TUser *AuthUser() override { return FUser(); }
  bool AuthWrite(const std::string &Text) override;
  bool AuthReadReply() override { return ReadReply(); }
  std::string &AuthReplyText() override { return fReplyText; }
  void AuthSetError(int EventType, int EventId, std::unique_ptr<TLogArgument> Args) override {
    SetError(EventType, EventId, std::move(Args));
  }
  void AuthLog(int EventType, int EventId) override { Log(EventType, EventId); }
  void AuthPostResult(int Result) override;
  void AuthClearError() override;
  bool AuthAskPassword(std::string &User, std::string &Password) override { return RequestPassword(User, Password); }
  bool AuthTokenDigest(const std::string &Challenge, std::uint8_t (&Digest)[16]) override {
    return RequestTokenDigest(Challenge, Digest);
  }
  bool AuthCaptureBio(std::string &EncodedBir, std::int32_t &BirLen) override {
    return RequestBioRecord(EncodedBir, BirLen);
  }
  bool AuthTerminated() override { return Terminated(); }
  void AuthTerminate() override { Terminate(); }
  bool AuthCleartextAllowed() override;

  TPellamEvent *fStopEvent = nullptr;
  std::mutex fStatusLock;
  std::u16string fStatusStrW, fErrorStrW;
  // Reply state of the session.
  int fReplyCode = 0;
  std::string fReplyText, fRawLine;
  bool fParseExtensions = false, fEhloInProgress = false;
  std::uint8_t fExtensions = 0, fMechanisms = 0;
  std::int64_t fServerMaxSize = 0;
  std::size_t fThreshold = 4096;
  bool fTLS = false;
  std::unique_ptr<TSmtpAuthenticator> fAuth;
  // The bounded line reader over the socket.
  std::string fInBuf;
  std::size_t fInPos = 0;
  // The logon step reported that no mechanism was left to use.
  bool fAuthNoMechanism = false;
  bool fEOF = false;
};
