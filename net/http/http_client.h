#pragma once
// The HTTP/1.1 client: one request (any method, optional body, extra header
// lines) carried out by a worker thread over the program's sockets, plain or
// TLS, directly or through the configured HTTP proxy (Basic, Digest or NTLM
// proxy authentication; https goes through a CONNECT tunnel), following up
// to 10 redirections, with bodies framed by length, by chunks or by the end
// of the connection. The caller reads the state, the status line and the
// recorded header fields when the thread has ended.
//
// Everything the server sends is bounded: the header's size and line count,
// chunk size lines, and body bytes beyond Content-Length are dropped.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/locks.h"
#include "foundation/streams.h"
#include "net/socket/socket_threads.h"
#include "platform/message_loop.h"

class TRandAbstract;
class TAuxSSPI;

enum THttpRequestorState : int {
  hrsWaiting,
  hrsSocketError,
  hrsServerReplyFormatError,
  hrsServerStatusError,
  hrsStreamWriteError,
  hrsTooManyRedirections,
  hrsUserAbort,
  hrsConnecting,
  hrsTransmittingRequest,
  hrsWaitingHeader,
  hrsWaitingBody,
  hrsFinishedIncomplete,
  hrsFinishedComplete,
};

// The limits of what a server may send before the body.
inline constexpr std::size_t kHttpMaxHeaderBytes = 64 * 1024;
inline constexpr std::size_t kHttpMaxHeaderLines = 256;
inline constexpr int kHttpMaxRedirections = 10;
// "Read to the end of the connection".
inline constexpr std::int64_t kHttpUnknownLength = 2147483647;
// The most a body may bring, whatever its framing: a chunk or a body ended by
// the connection's close that would pass it is refused, not cut.
inline constexpr std::int64_t kHttpMaxBody = kHttpUnknownLength - 1;

class TProxyAuthenticateAbstract;

class THttpRequest : public TObject {
public:
  ~THttpRequest() override;
  // Appends one extra header line.
  void Add(const std::string &S) { Lines.push_back(S); }
  // The method; "GET" when none was set.
  const std::string &GetMethod();
  // False when a line, the method, the target or the host holds CR, LF or NUL.
  bool IsSafe() const;
  // Writes the request; true only when every byte went out. A body above
  // 4096 bytes goes in a second write.
  bool Transfer(TStream &ASocket, TProxyAuthenticateAbstract *Auth, bool ProxyAuthentication);

  std::vector<std::string> Lines;
  std::uint32_t Timeout = 0;  // seconds
  std::int32_t Port = 0;      // 0: the scheme's default
  std::string Host;
  std::string RequestString;  // the request target
  std::string Protocol;       // "http" or "https"
  std::string Method;
  std::string Content;
  HWND StatusUpdateWindow = 0;
  std::uint32_t StatusUpdateMessage = 0;
  std::uintptr_t StatusUpdateParam = 0;
  TRandAbstract *RandHandle = nullptr;
  bool OwnsRandHandle = false;
  // The body of a final answer other than 2xx (an error page) is read too,
  // for a caller that judges the body itself; the status stays in the collector.
  bool ReadAnyStatusBody = false;
};

// The status line and header lines as they arrive.
class TCollector {
public:
  enum TResult { crMore, crComplete, crError };
  // Takes bytes; crComplete once the empty line arrived (the bytes after it
  // are in EntityBody), crError for a line below 4 characters or a header
  // beyond the limits.
  TResult Collect(const char *Data, std::size_t Size);

  bool GotStatusLine = false, Parsed = false;
  std::vector<std::string> Lines;
  std::string CollectStr;
  std::size_t CollectLen = 0;
  std::string StatusLine, HTTPVersion, StatusCode, ReasonPhrase;
  std::string EntityBody;
  bool CollectEntityBody = false;

private:
  bool Parse();
  std::size_t fTotal = 0;
};

// The header fields the client keeps.
class TEntityHeader {
public:
  // Keeps the known fields of a header line split into an upper-case name and a value.
  void Filter(const std::string &Name, const std::string &Value);

  std::vector<std::string> ProxyAuthList;
  std::string TransferEncoding, Connection, ProxyConnection, Location, Allow, DAV, ContentLength, Authenticate, ETag;
  std::string ContentType, ContentEncoding;
};

class TBodyCollectorAbstract {
public:
  virtual ~TBodyCollectorAbstract() = default;
  virtual bool SetHeader(const TEntityHeader &AHeader) = 0;
  // Writes the body bytes of Data to AStream (none when it is null).
  virtual bool TransferBody(const char *Data, std::size_t Size, TStream *AStream, bool &Finished,
                            THttpRequestorState &ARequestorState) = 0;
  virtual std::int64_t GetTotalSize() = 0;
  virtual bool AllowEOF() = 0;
  std::int64_t Transferred = 0;
};

class TBodyCollectorContentLength : public TBodyCollectorAbstract {
public:
  bool SetHeader(const TEntityHeader &AHeader) override;
  bool TransferBody(const char *Data, std::size_t Size, TStream *AStream, bool &Finished,
                    THttpRequestorState &ARequestorState) override;
  std::int64_t GetTotalSize() override { return ContentLength; }
  bool AllowEOF() override { return ContentLength == kHttpUnknownLength; }
  std::int64_t ContentLength = kHttpUnknownLength;
};

class TBodyCollectorChunked : public TBodyCollectorAbstract {
public:
  enum TChunkCollectorState { ssSize, ssParseSize, ssData, ssCR, ssLF };
  bool SetHeader(const TEntityHeader &) override {
    State = ssSize;
    return true;
  }
  bool TransferBody(const char *Data, std::size_t Size, TStream *AStream, bool &Finished,
                    THttpRequestorState &ARequestorState) override;
  std::int64_t GetTotalSize() override { return kHttpUnknownLength; }
  bool AllowEOF() override { return false; }

  std::string Buf;
  std::int64_t ChunkSize = 0, ChunkOfs = 0;
  TChunkCollectorState State = ssSize;
};

// Proxy authentication schemes.
class TProxyAuthenticateAbstract {
public:
  virtual ~TProxyAuthenticateAbstract() = default;
  // Takes the challenge's parameters; false when the scheme cannot answer it.
  virtual bool SetParams(const std::string &S) = 0;
  virtual std::string Name() const = 0;
  virtual std::string GetAuthorization(THttpRequest &ARequest) = 0;
  std::u16string User, Password;
};

class TProxyAuthenticateBasic : public TProxyAuthenticateAbstract {
public:
  bool SetParams(const std::string &S) override;
  std::string Name() const override { return "BASIC"; }
  std::string GetAuthorization(THttpRequest &ARequest) override;
  std::string realm;
};

class TProxyAuthenticateDigest : public TProxyAuthenticateAbstract {
public:
  bool SetParams(const std::string &S) override;
  std::string Name() const override { return "DIGEST"; }
  std::string GetAuthorization(THttpRequest &ARequest) override;
  std::string realm, domain, nonce, opaque, stale, algorithm, authparam;
  std::vector<std::string> qopoptions;
  // The client nonce of the next authorization (tests); random when empty.
  std::string FixedCNonce;
};

class TProxyAuthenticateNTLM_SSPI : public TProxyAuthenticateAbstract {
public:
  ~TProxyAuthenticateNTLM_SSPI() override;
  bool SetParams(const std::string &S) override;
  std::string Name() const override { return "NTLM"; }
  std::string GetAuthorization(THttpRequest &ARequest) override;
  std::int32_t leg = 0;
  std::unique_ptr<TAuxSSPI> AuxSSPI;
};

// Reads "name=value, name="quoted"" parameters of Basic and Digest challenges
// into (lower-case name, value) pairs; stops at anything else.
std::vector<std::pair<std::string, std::string>> ReadAuthParams(const std::string &S);
std::string HttpBase64Encode(const std::string &S);
// False for characters outside the alphabet.
bool HttpBase64Decode(const std::string &S, std::string &Out);

// The proxy the client uses; filled from the workplace settings by default.
struct THttpProxySettings {
  bool Enabled = false;
  std::string Host;
  std::int32_t Port = 0;
  bool Authentication = false;
  std::u16string Username, Password;
};
THttpProxySettings HttpProxySettingsFromWorkplace();

class THTTPThread : public TSocketThread {
public:
  // The thread owns the request; ADestinationStream is the caller's (null
  // discards the body); AFinishedEvent, when given, is set at the end.
  THTTPThread(std::unique_ptr<THttpRequest> ARequest, TPellamEvent *AFinishedEvent, TStream *ADestinationStream);
  ~THTTPThread() override;

  // A consistent snapshot of the state and the counters.
  void GetData(THttpRequestorState &aState, std::int64_t &ATransferred, std::int64_t &ATotalSize);
  THttpRequestorState State();
  // Answers the changed flag and clears it.
  bool TakeChanged();
  // Ends the socket's blocking operations and the thread (any thread).
  void Stop();

  std::unique_ptr<THttpRequest> Request;
  TStream *FDestinationStream;
  std::unique_ptr<TProxyAuthenticateAbstract> Auth;
  std::int32_t RedirectionLevel = 0;
  // After the thread ended: the status line (present after a status error)
  // and the header fields.
  std::unique_ptr<TCollector> Collector;
  // The status line and code of the answer whose body was read.
  std::string BodyStatusLine, BodyStatusCode;
  std::unique_ptr<TEntityHeader> EntityHeader;
  // After the thread ended: a connection failed on the server's certificate,
  // refused by the check or by the user's answer to the trust question.
  bool CertificateRefused = false;
  // The proxy of this request (read from the workplace settings at creation).
  THttpProxySettings Proxy;
  // After the thread ended: why the server's certificates were refused, with
  // the host (the TLS socket's VerifyFailure); empty when they were not.
  std::u16string TlsFailure;

protected:
  void Execute() override;

private:
  enum TStep { stDone, stRestart, stResend };
  void SetState(THttpRequestorState S);
  void Announce();
  TStep Run();
  bool Connect();
  bool OpenTunnel(const std::string &Authority);
  bool ReadHeader();
  TStep Redirect();
  TStep ProxyChallenge(bool &Retry);
  void ReadBody(TStream *AStream);

  TPellamCriticalSection CS;
  THttpRequestorState fState = hrsWaiting;
  std::int64_t fTransferred = 0, fTotalSize = 0;
  bool fChanged = false;
  TPellamEvent *FinishedEvent;
  std::unique_ptr<TBodyCollectorAbstract> BodyCollector;
  bool fTunnel = false;
  int fProxyRounds = 0;
};
