#pragma once
// TTLSThread: the session thread of a POP3, SMTP or IMAP connection. It keeps
// the account's protocol log file (credentials written as "***"), hands the
// TLS socket its certificate check and event handlers, which report to the
// account log, and notes the connect attempts there.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/socket/socket_threads.h"
#include "net/tls/tls_socket.h"

class TLogArgument;
class TMailConnectionCentreTask;
class TRandAbstract;

// The first time an account's connection goes on unencrypted, a notice
// tells the user (not waiting for an answer); later times only the log does.
void NoticeClearTextOnce(TUser *U, bool TestOnly);

class TTLSThread : public TSocketLogThread {
public:
  // Makes the main thread's receiver of trust questions when constructed there.
  TTLSThread();
  ~TTLSThread() override;

  // The account of FTask (null without a task).
  TUser *FUser() override;

  // Reads the protocol-log settings of ASection ("POP", "SMTP") from the
  // account's protocol settings file; nothing when TestOnly is set.
  void InitProtoLog(const std::string &ASection);
  // Writes one exchange: every line as CR LF, "[hh:mm:ss]  C: " or "S: " and
  // its text, all lines of one call with one time stamp.
  void AddProtoLog(bool FromServer, const void *Data, std::size_t Length);
  void AddProtoLog(bool FromServer, const std::string &S) { AddProtoLog(FromServer, S.data(), S.size()); }
  void AddProtoLog(bool FromServer, const std::u16string &S);
  // Logs the socket's error, when it has one.
  void CheckSockStatus();

  // The handlers a TLS socket of this session is given.
  void TLSVerify(TTLSAbstractSocket &Sender, tlsVerifyResult &Result);
  void TLSLog(TTLSAbstractSocket &Sender, TTLSLogEventType AType, const void *AData);
  bool OnConnectTryEvent(TSocket &Sender, const TConnectEventArgs &Args);
  bool OnConnectFailEvent(TSocket &Sender, const TConnectEventArgs &Args);
  // A TLS socket with this thread's handlers: around Plain when set (which is
  // freed), else unconnected. The minimum version follows the account.
  std::unique_ptr<TTLSNonBlockingSocketImplementation> MakeTLSSocket(std::unique_ptr<TSocket> &Plain,
                                                                     int TimeoutSecs);

  // STARTTLS on the plain port of an account that uses it when offered
  // (the receive side, or the send side when Send): whether the account
  // requires it, because it was made so or because its server offered
  // it before. A server that once offered it and no longer does is refused,
  // not taken for one without TLS.
  bool StartTlsRequired(bool Send);
  // The server offered STARTTLS: the account requires it from now on.
  void RememberStartTlsOffered(bool Send);
  // The session goes on unencrypted: a warning in the account log and the
  // Connection Centre.
  void ReportClearText();
  // The session ends because STARTTLS is required and the server did not
  // offer it: an error in the account log and the Connection Centre, with
  // this text.
  void ReportStartTlsMissing();
  static std::u16string StartTlsMissingText();
  // The account log's line of a session that went on unencrypted.
  static constexpr const char16_t *kClearTextLine =
      u"The server does not offer STARTTLS: the connection is not encrypted.";
  // A TLS handshake of this session began and did not finish.
  bool HandshakeBegunNotDone() const { return fHandshakeBegun && !fHandshakeDone; }
  // Why the handshake did not finish: the fatal alert's text; without an
  // alert, a server that closed (SocketError none, a reset or a broken pipe)
  // is said to be one that may take only what this program does not offer,
  // and any other error is named.
  std::u16string HandshakeFailureReason(int SocketError) const;
  // "The TLS handshake with the <Protocol> server <host> on port <Port>
  // failed: <reason>".
  std::u16string HandshakeFailureText(const std::u16string &Protocol, int Port, int SocketError) const;
  static const char16_t *const kClosedDuringHandshake;

  bool TestOnly = false;
  bool TLSWasError = false;
  // The text of the last fatal alert, either side's (empty when none).
  std::u16string TLSLastAlertText;
  bool TLSHandshakeStarted = false;
  bool TLSSocketError = false;
  std::u16string DestinationHost;
  TMailConnectionCentreTask *FTask = nullptr;
  bool FProtoLogging = false;
  std::u16string FProtoLogFileName;

private:
  void Post(int EventType, int EventId, std::unique_ptr<TLogArgument> Args, bool WithTask = true);
  std::string Redact(bool FromServer, const std::string &Line);

  std::unique_ptr<TRandAbstract> fRand;  // the TLS engines' random source
  int FProtoLogFd = -1;
  bool fInAuth = false;  // a logon exchange runs: client lines are secrets
  bool fHandshakeDone = false;
  bool fHandshakeBegun = false;  // the socket reported the handshake's start
  // Why the certificate would have been put to the user (its check's text).
  std::u16string fQuestionText;
};
