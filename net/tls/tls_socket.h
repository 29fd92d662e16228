#pragma once
// The TLS socket: a TSocket whose application reads and writes pass through
// the TLS engine. Made before connecting it runs the handshake right after
// the TCP connect; made around a connected plain socket it runs it when the
// session asks (STARTTLS and its kin). The server's certificates go to a
// verification handler; an unknown certificate authority may be put to the
// user through the trust prompt, which lives on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/socket/socket.h"
#include "net/tls/tls_encoder.h"

class TCertWrapper;
class TRandAbstract;
class TTLSAbstractSocket;

// tetTrustPromptRefused: the unknown root could not be put to the user; AData
// points at the reason (a std::u16string).
enum TTLSLogEventType { tetAlert, tetStartHandshake, tetHandshakeComplete, tetSocketError, tetTrustPromptRefused };
enum TUnknownCaResult { ucaAbort, ucaProceed, ucaAddToTrusted };

// Sets Result (it arrives as tvrOK) to the verdict on the server's certificates.
using TOnTLSVerify = std::function<void(TTLSAbstractSocket &Sender, tlsVerifyResult &Result)>;
// For tetAlert AData points at a TTLSAlert, else it is null.
using TOnTLSLog = std::function<void(TTLSAbstractSocket &Sender, TTLSLogEventType AType, const void *AData)>;

class TTLSAbstractSocket : public TSocket {
public:
  explicit TTLSAbstractSocket(int ATimeoutSecs) : TSocket(ATimeoutSecs) {}
  // Runs the handshake over the connection; true when it completed.
  virtual bool StartTLSConnect() = 0;
  // The server's certificates in DER, number 0 its own (while the handshake runs).
  virtual bool GetCertCount(int &Count) = 0;
  virtual bool GetCertificate(int ANumber, void *P, std::ptrdiff_t Size, std::ptrdiff_t &Actually) = 0;
  // The server's certificates as DER blocks; false when the engine holds none.
  bool CollectCertificates(std::vector<std::vector<std::uint8_t>> &Out);

  TOnTLSVerify OnTLSVerify;
  TOnTLSLog OnTLSLog;
  // The root the verification found or was given for this connection (not
  // owned: the verification engine keeps it alive); null when none.
  TCertWrapper *CertRoot = nullptr;
  // What the verification saw, for the trust prompt and its answer: the
  // host checked, the port, and the SHA-256 fingerprint of the server's own
  // certificate in upper-case hexadecimal pairs joined by ':'.
  std::u16string VerifiedHost;
  std::string Fingerprint;
  // Why the trust prompt was not shown for this connection (empty when it was
  // or was not needed).
  std::u16string TrustPromptRefusal;
  // The certificates were judged, and the verdict after the trust question
  // (tvrOK: the connection went on).
  bool CertificateChecked = false;
  tlsVerifyResult CertificateVerdict = tvrOK;
  // Why the server's certificates were refused, with the host checked ("The
  // certificate of host is refused: ..."); empty when they were accepted or
  // no verification ran. The callers' failure texts take it from here.
  std::u16string VerifyFailure;
};

// The lines of the trust question that name the server (host and port) and
// the SHA-256 fingerprint of its certificate.
std::u16string TrustQuestionServerText(TTLSAbstractSocket &S);

class TTLSCommonSocket : public TTLSAbstractSocket {
public:
  // The generator belongs to the caller and must outlive the socket.
  TTLSCommonSocket(TRandAbstract *ARandHandle, int ATimeoutSecs, TTLSClientOptions Options = {});
  ~TTLSCommonSocket() override;

  // A listening TLS socket does not exist; a connect runs the handshake.
  bool ConnectOrListenPuny(const std::string &AAddr, std::uint16_t APort, bool AListen) override;
  bool GetCertCount(int &Count) override;
  bool GetCertificate(int ANumber, void *P, std::ptrdiff_t Size, std::ptrdiff_t &Actually) override;
  bool IsHandshakeComplete() const { return HandshakeComplete; }
  const TTLSEncoderImplementation &Engine() const { return *tls; }

protected:
  void AssertSocketError();

  std::recursive_mutex CS;  // guards the engine
  bool HandshakeComplete = false;
  std::unique_ptr<TTLSEncoderImplementation> tls;
  std::vector<std::uint8_t> UpperStream;  // decrypted data not yet read
  std::size_t UpperStreamPos = 0;
};

class TTLSNonBlockingSocketImplementation : public TTLSCommonSocket {
public:
  using TTLSCommonSocket::TTLSCommonSocket;
  // Ends a completed session with close_notify, as far as the network takes
  // it without waiting.
  ~TTLSNonBlockingSocketImplementation() override;

  TNonBlockingResult WriteNonBlocking(const void *B, std::int64_t Size, std::int64_t &Actually) override;
  TNonBlockingResult ReadNonBlocking(void *B, std::int64_t Size, std::int64_t &Actually) override;
  // As the plain socket's; a read that ends at a close without close_notify
  // leaves the socket in error (ECONNABORTED), as does every fatal alert,
  // the server's or the engine's own (EPROTO).
  std::int64_t ReadBlocking(void *Buffer, std::int64_t Len) override;
  TSocketWaitEvents WaitFor(std::uint32_t ATimeout) override;
  bool StartTLSConnect() override;
  // Encrypted bytes the network has not taken yet (tests).
  std::size_t PendingBytes() const { return PendingWriteLowerStream.size() - PendingWriteLowerDataPos; }

private:
  // Logs an alert, sends the engine's network output and moves decrypted
  // data into UpperStream; false on a failure.
  bool HandleFlags(tlsFlags &Flags, TNonBlockingResult &Result);
  // Flushes until nothing is pending, waiting with the socket's time-out.
  bool FlushAll(tlsFlags &Flags);
  bool SendPending(TNonBlockingResult &Result);
  void Decide(tlsFlags &Flags, bool &Ok);
  // The session ended with a fatal alert: the socket is in error (EPROTO
  // unless it has an error already) and no read ends cleanly any more.
  void SessionFailed();

  // The server ended the session with close_notify: reads end cleanly once
  // the data before it is read. A fatal alert from it ends the session.
  bool fCloseNotifyReceived = false;
  bool fFatalAlertReceived = false;
  bool fSessionFailed = false;
  // The connection closed without close_notify.
  bool fTruncated = false;
  std::vector<std::uint8_t> PendingWriteLowerStream;
  std::size_t PendingWriteLowerDataPos = 0;
  // While a read runs: the reader's buffer that decrypted data goes to
  // first, its size and how much it got.
  std::uint8_t *fDirect = nullptr;
  std::size_t fDirectSize = 0, fDirectGot = 0;
  std::vector<std::uint8_t> fLowerBuf;  // bytes from the network, reused
};

// The TLS socket of a session: takes over Plain's connection when Plain is
// set (Plain is freed and reset), else gives an unconnected socket. The
// lowest TLS version follows Options.MinimumVersionMinor.
std::unique_ptr<TTLSNonBlockingSocketImplementation> CreateTLSSocket(std::unique_ptr<TSocket> &Plain,
                                                                     TRandAbstract *RandHandle, int TimeoutSecs,
                                                                     TOnTLSLog Log, TOnTLSVerify Verify,
                                                                     TTLSClientOptions Options = {});

// The account value "lowest TLS version" (0 or 3: TLS 1.2, 1: TLS 1.0,
// 2: TLS 1.1) as the engine's minimum minor version.
int TlsMinimumVersionMinor(std::int32_t AccountValue);

// Asks the user whether to go on with a server whose root is unknown (or
// missing): on the main thread directly, from another thread by a sent
// message to the main thread. Refused at once without asking when the
// verification engine cannot add roots, a modal window is already open or
// no window can show the prompt (the reason then in S.TrustPromptRefusal).
TUnknownCaResult HandleUnknownCA(TTLSAbstractSocket &S, tlsVerifyResult R);
// Makes the main thread's receiver of trust questions (main thread; the
// session threads' constructors call it).
void EnsureTlsSocketSync();
// Hands ShowClearTextNotice the text on the main thread, without waiting
// for it (from any thread).
void PostClearTextNotice(const std::u16string &Text);

// Modal results of the trust prompt.
enum TTrustPromptResult { tprCancel = 2, tprOK = 1, tprYes = 6 };

// What the TLS socket needs of the windows; the trust prompt's window fills
// ShowTlsTrustForm and ModalLevel.
struct TTlsSocketServices {
  // Shows the trust prompt for R on the main thread; closes as Cancel after
  // IntervalMs (no timer when negative). Answers a TTrustPromptResult.
  std::function<int(TTLSAbstractSocket &S, tlsVerifyResult R, int IntervalMs)> ShowTlsTrustForm =
      [](TTLSAbstractSocket &, tlsVerifyResult, int) { return static_cast<int>(tprCancel); };
  // How many modal windows are open.
  std::function<int()> ModalLevel = [] { return 0; };
  // Why the prompt cannot be seen by the user now (no window on screen),
  // empty when it can; asked on the main thread before each prompt.
  std::function<std::u16string()> TrustPromptUnavailable = [] { return std::u16string(); };
  // Why nobody can answer a question in this run at all (no display: a
  // check from the command line under the offscreen platform), empty when
  // someone may; asked on the main thread before each prompt, before
  // TrustPromptUnavailable.
  std::function<std::u16string()> NobodyToAsk = [] { return std::u16string(); };
  // Tells the user, without waiting for an answer, that an account's
  // connection went on unencrypted (main thread; nothing without windows).
  std::function<void(const std::u16string &Text)> ShowClearTextNotice = [](const std::u16string &) {};
  // How long the prompt waits for the user.
  int TrustPromptTimeoutMs = 180000;
};
TTlsSocketServices &TlsSocketServices();
