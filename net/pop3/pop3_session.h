#pragma once
// TPopThread: the worker thread of one POP3 session (RFC 1939) for an
// account. It connects (plain, TLS from the start, or upgraded with STLS),
// logs on, lists the mailbox and synchronises the list with what the account
// remembers, retrieves the chosen messages into temporary files for the
// account's store thread, sends the DELE commands the store thread releases
// once a message is durably stored, and logs off. It reports to the task's
// window (net/tasks/base_cc_mail_task.h) by posted messages.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/locks.h"
#include "net/pop3/pop3_dispatch.h"
#include "net/pop3/pop3_msg_list.h"
#include "net/pop3/pop3_replies.h"
#include "net/pop3/pop3_store_thread.h"
#include "net/tls/tls_thread.h"

class TUser;

// Account value: a USER/PASS logon may go over a connection without TLS (off
// by default; APOP and CRAM-MD5 never send the password).
inline constexpr std::int32_t kAccAllowPlainPopLogon = 34600;

// The logon methods of the account value AuthMethod.
enum TPopAuthMethod : std::int32_t {
  pamUserPass = 0, pamApop = 1, pamCramMd5 = 2, pamCramMd5Token = 3, pamNtlm = 4, pamRpa = 5
};

// Bounds that keep a hostile server from exhausting memory or disk: the
// longest reply line, the largest multi-line answer held in memory (LIST,
// UIDL, headers), and how far a message may grow beyond its listed size.
inline constexpr std::size_t kPopMaxLineLength = 1 << 20;
inline constexpr std::size_t kPopMaxListing = 64u << 20;
// A line of LIST or UIDL: a message number and a size or a unique ID of up
// to 70 characters (RFC 1939), with room to spare.
inline constexpr std::size_t kPopMaxListingLine = 512;
// Lines of LIST or UIDL beyond the number STAT reported that are passed over
// before the listing counts as endless.
inline constexpr std::size_t kPopListingSlack = 1000;
inline constexpr std::int64_t kPopMaxMessages = 1000000;
inline constexpr std::size_t kPopMaxHeader = 8u << 20;
// A message may grow beyond its listed size by this many bytes, or by its
// listed size when that is more (64 MiB; tests make it smaller).
std::function<std::int64_t()> &PopGrowthSlack();

// How long the session waits for the store thread between two keep-alive
// commands (10 seconds; tests shorten it).
std::function<std::uint32_t()> &PopStoreWaitSliceMs();
// Whether the command line asked for TOP instead of RETR.
std::function<bool()> &PopForceTop();

class TAccountSettings;
class TPopThread;

// A command as the session remembers and reports it: the password, the
// APOP digest, the data of logon exchanges and the biometric record become
// "***" (PASS alone as "PASS").
std::string LoggableCommand(const std::string &Cmd, bool LoggedOn);

// The message stored instead of one above the account's size limit: a
// header of its own, where the message is, and the received part (Kept).
std::string LargeMessageNotice(TUser &U, const std::string &Kept, std::int32_t N, const std::string &UID,
                               bool Deleted);
// Forgets the biometric record an X-BIO logon of the account kept.
void ClearReceBioCache(TUser &U);
// The live POP3 session threads: a harsh stop checks that its thread still
// exists before it touches it.
bool IsLivePopThread(TPopThread *T);
void ForgetLivePopThread(TPopThread *T);

class TPopThread : public TTLSThread, public IStoreThreadFeeder {
public:
  TPopThread(TUser *AUser, HWND AInfo, std::int32_t AInvokeDispatch, bool ADispatchNew, bool AAuthorizeOnly,
             TMailConnectionCentreTask *ATask, const std::u16string &AURL);
  ~TPopThread() override;

  int LogCategory() override { return 3; }
  TUser *FUser() override;

  // IStoreThreadFeeder: called by the store thread.
  void QueueDelete(const std::string &DelCap, const std::string &DelCmd) override;
  void StoreFailed() override { Error = true; }
  void MessageStored() override;
  void MessageDropped() override;
  const void *LogTask() override { return FTask; }

  // Closes the socket at once (a harsh stop or a cancelled prompt).
  void CloseSocketNow();

  bool NeedLogonSound = false;
  std::atomic<bool> FinishRequest{false};
  std::atomic<bool> Authenticated{false};
  // The connection to the server was made (a server test tells a refused
  // logon from an unreachable server by it).
  std::atomic<bool> Connected{false};
  TPellamEvent AuthEvt{true, false}, AuthFail{true, false};
  std::u16string LogUser, LogPassword;
  std::int32_t MsgsReceived = 0;
  std::int32_t CurMsg = 0;
  std::int32_t DeletedMessages = 0;
  std::int32_t MsgsToReceive = 0;
  std::int64_t MsgSize = 0, Rcv = 0, CurMsgSize = 0, CurRcv = 0;
  // The open server message manager (a harsh stop closes it), its answer,
  // and the number of the message it asks for (in CurMsg).
  std::atomic<HWND> DispatcherHandle{0};
  std::atomic<int> Action{paNone};
  TPopMsgList ML{4};
  // The task's counters of stored and dropped messages (null without a task).
  std::atomic<std::int32_t> *StoredCounter = nullptr;
  std::atomic<std::int32_t> *DroppedCounter = nullptr;
  // The commands sent, in order, as LoggableCommand gives them, when
  // KeepSentCommands was set before the start (tests; a session of many
  // messages keeps none of its commands otherwise).
  std::vector<std::string> SentCommands() const;
  bool KeepSentCommands = false;

protected:
  void Execute() override;

private:
  // Line exchange.
  bool ReadLine(std::string &Line);
  bool SendCommand(const std::u16string &Status, const std::string &Cmd);
  bool ReadReply(bool Strict, std::string &Reply);
  bool SendAndCheck(const std::u16string &Status, const std::string &Cmd, bool Fatal, std::string *Reply = nullptr);
  bool ConnectionBroken();
  // The answer up to ".", dot-unstuffed; false when it broke off or passed Limit.
  bool ReadMultiLine(bool KeepEmpty, std::size_t Limit, std::string &Out,
                     std::size_t MaxLines = static_cast<std::size_t>(-1),
                     std::size_t MaxLineLength = static_cast<std::size_t>(-1));
  void Fatal(int EventId, std::unique_ptr<TLogArgument> Args = nullptr);
  void Post(int Type, int EventId, std::unique_ptr<TLogArgument> Args = nullptr);
  void SetStatus(const std::u16string &S);
  void ReportProgress(bool Forced);

  void DoExecute();
  bool Logon(int Attempt);
  // The logon mechanisms, one function each; LogonMechanismOf chooses by the
  // account's method. Each answers whether it logged on, failed (the session
  // was told), or the server refused the credentials (Reply of the step).
  enum TLogonOutcome { lgLoggedOn, lgFailed, lgRefused };
  struct TLogonStep;
  using TLogonMechanism = TLogonOutcome (TPopThread::*)(TLogonStep &L);
  static TLogonMechanism LogonMechanismOf(std::int32_t Method, TAccountSettings &A);
  TLogonOutcome LogonRpa(TLogonStep &L);
  TLogonOutcome LogonNtlm(TLogonStep &L);
  TLogonOutcome LogonBio(TLogonStep &L);
  TLogonOutcome LogonApop(TLogonStep &L);
  TLogonOutcome LogonCramMd5(TLogonStep &L);
  TLogonOutcome LogonUserPass(TLogonStep &L);
  // The continuation line of a SASL-style exchange ("+" or "+ data") and its data.
  bool ReadContinuation(std::string &Data, std::string &Line);
  bool ObtainLogonPassword();
  // Asks CAPA once per connection (again after STLS): whether the server
  // offers STLS and its SASL mechanisms, in capitals.
  void ReadCapabilities();
  // The logon that replaces USER/PASS on a connection without TLS when the
  // account does not allow clear text: CRAM-MD5 or APOP when the server
  // offers them, else pamUserPass (none).
  std::int32_t ChallengeLogonOffered();
  bool Listing();
  // The selective-download filters judge the headers of the messages to
  // receive; false when the connection broke meanwhile.
  bool PreFilter();
  // Runs the server message manager: true when the user started the
  // transfer (the flags of ML then say what to fetch and delete).
  bool Dispatcher();
  // Retrieves message N into a temporary file for the manager.
  void ViewMessage(std::int32_t N);
  // Event 110 or 111 for a message a selective-download filter judged.
  void ReportFilterVerdict(std::int32_t I);
  void ReportTotals();
  void RetrieveLoop();
  // A command of the retrieval sent and not yet answered: a RETR (or TOP) of
  // message I, or a DELE the store thread released. Answers come in the
  // order the commands went out.
  struct TInFlight {
    bool Dele = false;
    std::int32_t I = 0;
    std::string Cmd, DelCap;
    // Above the account's size limit: fetched with TOP, stored as a notice.
    bool Large = false;
    bool Delete = false;
    // The store thread marks the message read by its read identifier, which
    // the listing gives again when the answer comes (not a copy of it here).
    bool PassReadId = false;
    std::int64_t Listed = 0, Room = 0;
  };
  // Writes the commands gathered while fGathering was set, in one go.
  bool SendGathered();
  // Whether the server announces PIPELINING (asks CAPA when not yet asked).
  bool OffersPipelining();
  // Sends the command that fetches message I once the disks have room for it.
  bool SendRetrieve(std::int32_t I, const std::string &ReadId, bool Delete);
  // Reads the answer to the oldest command in flight; false when the
  // retrieval cannot go on.
  bool AnswerInFlight();
  // Receives the message R asks for and hands it to the store thread.
  bool ReceiveMessage(TInFlight &R);
  // Sends the DELE commands the store thread released, answering the oldest
  // command in flight whenever Window commands are out.
  bool SendReleasedDeletes(std::size_t Window);
  bool SendQueuedDeletes();
  // Fatal event 66 (or 65) unless a third of the free space of Path holds
  // Amount; Third (when given) receives that third.
  bool EnoughDiskSpace(const std::u16string &Path, std::int64_t Amount, std::uint64_t *Third = nullptr);
  // Whether the disks of the temporary files and of the account hold a
  // message of Amount bytes: one look at the free space serves the messages
  // that fit in the third it found, a little at a time.
  bool RoomForMessage(std::int64_t Amount);
  void Logoff();
  void EndSession();
  bool StandingConnection();

  TUser *TestUser;
  std::u16string _URL;
  bool DispatchNew;
  bool AuthorizeOnly;
  std::int32_t InvokeDispatch;
  std::int32_t Port = 0;
  bool LogonReached = false;
  bool LoggedOff = false;
  bool WasLogonSound = false;
  bool WereDeletions = false;
  std::string ApopStamp;
  bool fCapaRead = false, fOffersStls = false, fOffersPipelining = false;
  std::vector<std::string> fSaslMechs;
  std::string LastCommandSent, LastLastCommandSent;
  TPopReplyReader fReader;
  bool fEof = false;
  std::uint64_t fLastReport = 0;
  // When the status line last changed while messages came in.
  std::uint64_t fLastStatus = 0;
  bool fStatusShown = false;
  // The number of the message the progress shows (0 before the first).
  std::int32_t fShownMsg = 0;
  std::deque<TInFlight> fInFlight;
  // While set, SendCommand gathers its commands for SendGathered.
  bool fGathering = false;
  std::string fGathered;
  // Bytes of messages the last look at the free space left room for.
  std::int64_t fSpaceRoom = 0;
  bool fReportedThisMsg = false;
  double fTransferStart = 0;
  std::unique_ptr<TStoreThread> STT;
  std::string fMsgBuffer;
  TPellamCriticalSection DelCmdsCS;
  std::vector<std::string> FDelCaps, FDelCmds;
  mutable std::mutex fSentLock;
  std::string fSent;  // with KeepSentCommands every command sent, each followed by a NUL
  std::mutex fSocketLock;
};
