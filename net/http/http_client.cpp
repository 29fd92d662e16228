#include "net/http/http_client.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "config/workplace_settings.h"
#include "crypto/hashes.h"
#include "crypto/random_gen.h"
#include "foundation/links.h"
#include "msgformat/encoded_words.h"
#include "net/auth/sspi_logon.h"
#include "net/tls/tls_socket.h"
#include "net/tls/tls_verify.h"
#include "platform/utf.h"

namespace {

constexpr std::size_t kBufferSize = 8192;      // THTTPThreadBufer
constexpr std::size_t kSameWriteBody = 4096;   // a body up to this goes with the header
constexpr std::size_t kMaxChunkSizeLine = 1024;
constexpr int kMaxProxyRounds = 4;             // 407 answers taken before giving up

std::string Upper(std::string S) {
  for (char &c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}
std::string Lower(std::string S) {
  for (char &c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}
std::string Trim(const std::string &S) {
  std::size_t b = 0, e = S.size();
  while (b < e && (S[b] == ' ' || S[b] == '\t')) ++b;
  while (e > b && (S[e - 1] == ' ' || S[e - 1] == '\t')) --e;
  return S.substr(b, e - b);
}
bool HasControl(const std::string &S) { return S.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }
bool StartsWithNoCase(const std::string &S, const std::string &Prefix) {
  return S.size() >= Prefix.size() && Lower(S.substr(0, Prefix.size())) == Lower(Prefix);
}

bool WriteAll(TStream &S, const char *Data, std::size_t Size) {
  std::size_t sent = 0;
  while (sent < Size) {
    const std::int64_t n = S.Write(Data + sent, static_cast<std::int64_t>(Size - sent));
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::int32_t DefaultPort(const std::string &Scheme) { return Lower(Scheme) == "https" ? 443 : 80; }

}  // namespace

// ---- base64

std::string HttpBase64Encode(const std::string &S) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < S.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(S[i]) << 16) | (static_cast<unsigned char>(S[i + 1]) << 8) |
                       static_cast<unsigned char>(S[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  if (i < S.size()) {
    unsigned v = static_cast<unsigned char>(S[i]) << 16;
    if (i + 1 < S.size()) v |= static_cast<unsigned char>(S[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < S.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool HttpBase64Decode(const std::string &S, std::string &Out) {
  Out.clear();
  unsigned acc = 0;
  int bits = 0;
  std::size_t pad = 0;
  for (char c : S) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') {
      ++pad;
      continue;
    } else
      return false;
    if (pad) return false;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      Out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return pad <= 2;
}

// ---- THttpRequest

THttpRequest::~THttpRequest() {
  if (OwnsRandHandle) delete RandHandle;
}

const std::string &THttpRequest::GetMethod() {
  if (Method.empty()) Method = "GET";
  return Method;
}

bool THttpRequest::IsSafe() const {
  if (HasControl(Method) || HasControl(RequestString) || HasControl(Host) || HasControl(Protocol)) return false;
  for (const std::string &L : Lines)
    if (HasControl(L)) return false;
  return true;
}

bool THttpRequest::Transfer(TStream &ASocket, TProxyAuthenticateAbstract *Auth, bool ProxyAuthentication) {
  if (!IsSafe()) return false;
  std::string t = GetMethod() + " " + RequestString + " HTTP/1.1\r\n";
  t += "Host: " + Host;
  if (Port != 0) t += ":" + std::to_string(Port);
  t += "\r\n";
  t += ProxyAuthentication ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  if (Auth) t += "Proxy-Authorization: " + Auth->GetAuthorization(*this) + "\r\n";
  for (const std::string &L : Lines) t += L + "\r\n";
  if (Content.empty()) {
    t += "\r\n";
    return WriteAll(ASocket, t.data(), t.size());
  }
  t += "Content-length: " + std::to_string(Content.size()) + "\r\n\r\n";
  if (Content.size() <= kSameWriteBody) {
    t += Content;
    return WriteAll(ASocket, t.data(), t.size());
  }
  return WriteAll(ASocket, t.data(), t.size()) && WriteAll(ASocket, Content.data(), Content.size());
}

// ---- TCollector

TCollector::TResult TCollector::Collect(const char *Data, std::size_t Size) {
  for (std::size_t i = 0; i < Size; ++i) {
    if (CollectEntityBody) {
      EntityBody.append(Data + i, Size - i);
      break;
    }
    if (++fTotal > kHttpMaxHeaderBytes) return crError;
    CollectStr += Data[i];
    ++CollectLen;
    if (CollectLen < 2 || CollectStr[CollectLen - 2] != '\r' || CollectStr[CollectLen - 1] != '\n') continue;
    std::string line = CollectStr.substr(0, CollectLen - 2);
    CollectStr.clear();
    CollectLen = 0;
    if (line.empty()) {
      if (!GotStatusLine) return crError;
      CollectEntityBody = true;
      continue;
    }
    if (line.size() < 4) return crError;
    if (Lines.size() >= kHttpMaxHeaderLines) return crError;
    GotStatusLine = true;
    Lines.push_back(std::move(line));
  }
  if (CollectEntityBody) return Parse() ? crComplete : crError;
  return crMore;
}

bool TCollector::Parse() {
  if (Parsed) return true;
  Parsed = true;
  if (Lines.empty()) return false;
  StatusLine = Lines.front();
  const std::size_t a = StatusLine.find(' ');
  HTTPVersion = StatusLine.substr(0, a);
  if (a != std::string::npos) {
    const std::size_t b = StatusLine.find(' ', a + 1);
    StatusCode = StatusLine.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b != std::string::npos) ReasonPhrase = StatusLine.substr(b + 1);
  }
  return StartsWithNoCase(HTTPVersion, "HTTP/");
}

// ---- TEntityHeader

void TEntityHeader::Filter(const std::string &Name, const std::string &Value) {
  if (Name == "TRANSFER-ENCODING") TransferEncoding = Value;
  else if (Name == "CONNECTION") Connection = Value;
  else if (Name == "PROXY-CONNECTION") ProxyConnection = Value;
  else if (Name == "LOCATION") Location = Value;
  else if (Name == "CONTENT-TYPE") ContentType = Value;
  else if (Name == "CONTENT-ENCODING") ContentEncoding = Value;
  else if (Name == "CONTENT-LENGTH") ContentLength = Value;
  else if (Name == "WWW-AUTHENTICATE") Authenticate = Value;
  else if (Name == "ETAG") ETag = Value;
  else if (Name == "ALLOW") Allow = Allow.empty() ? Value : Allow + ", " + Value;
  else if (Name == "DAV") DAV = DAV.empty() ? Value : DAV + ", " + Value;
  else if (Name == "PROXY-AUTHENTICATE") ProxyAuthList.push_back(Value);
}

// ---- body collectors

bool TBodyCollectorContentLength::SetHeader(const TEntityHeader &AHeader) {
  const std::string v = Trim(AHeader.ContentLength);
  if (v.empty()) {
    ContentLength = kHttpUnknownLength;
    return true;
  }
  if (v.size() > 10 || v.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::int64_t n = std::stoll(v);
  if (n > kHttpUnknownLength - 1) return false;
  ContentLength = n;
  return true;
}

bool TBodyCollectorContentLength::TransferBody(const char *Data, std::size_t Size, TStream *AStream,
                                               bool &Finished, THttpRequestorState &ARequestorState) {
  if (ContentLength == kHttpUnknownLength) {
    // A body ended by the connection's close: it ends only there, and never
    // beyond the largest body.
    if (static_cast<std::int64_t>(Size) > kHttpMaxBody - Transferred) {
      ARequestorState = hrsServerReplyFormatError;
      return false;
    }
    if (Size > 0 && AStream && AStream->Write(Data, static_cast<std::int64_t>(Size)) != static_cast<std::int64_t>(Size)) {
      ARequestorState = hrsStreamWriteError;
      return false;
    }
    Transferred += static_cast<std::int64_t>(Size);
    Finished = false;
    return true;
  }
  // Bytes beyond the announced length are not the body's.
  const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(
      static_cast<std::int64_t>(Size), ContentLength - Transferred));
  if (n > 0 && AStream && AStream->Write(Data, static_cast<std::int64_t>(n)) != static_cast<std::int64_t>(n)) {
    ARequestorState = hrsStreamWriteError;
    return false;
  }
  Transferred += static_cast<std::int64_t>(n);
  Finished = Transferred >= ContentLength;
  return true;
}

bool TBodyCollectorChunked::TransferBody(const char *Data, std::size_t Size, TStream *AStream, bool &Finished,
                                         THttpRequestorState &ARequestorState) {
  std::size_t i = 0;
  while (i < Size && !Finished) {
    switch (State) {
      case ssSize:
      case ssParseSize: {
        Buf += Data[i++];
        if (Buf.size() > kMaxChunkSizeLine) {
          ARequestorState = hrsServerReplyFormatError;
          return false;
        }
        if (Buf.size() < 2 || Buf[Buf.size() - 2] != '\r' || Buf.back() != '\n') break;
        State = ssParseSize;
        std::string size = Buf.substr(0, Buf.size() - 2);
        Buf.clear();
        const std::size_t semi = size.find(';');
        if (semi != std::string::npos) size.resize(semi);
        size = Trim(size);
        if (size.empty() || size.size() > 15 || size.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
          ARequestorState = hrsServerReplyFormatError;
          return false;
        }
        ChunkSize = std::stoll(size, nullptr, 16);
        ChunkOfs = 0;
        // A chunk that would take the body past the largest one is refused
        // before any of it is kept.
        if (ChunkSize > kHttpMaxBody - Transferred) {
          ARequestorState = hrsServerReplyFormatError;
          return false;
        }
        if (ChunkSize == 0) {
          Finished = true;  // the trailer is not read
          return true;
        }
        State = ssData;
        break;
      }
      case ssData: {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(Size - i), ChunkSize - ChunkOfs));
        if (AStream && AStream->Write(Data + i, static_cast<std::int64_t>(n)) != static_cast<std::int64_t>(n)) {
          ARequestorState = hrsStreamWriteError;
          return false;
        }
        i += n;
        ChunkOfs += static_cast<std::int64_t>(n);
        Transferred += static_cast<std::int64_t>(n);
        if (ChunkOfs == ChunkSize) State = ssCR;
        break;
      }
      case ssCR:
      case ssLF:
        if (Data[i] != (State == ssCR ? '\r' : '\n')) {
          ARequestorState = hrsServerReplyFormatError;
          return false;
        }
        ++i;
        State = State == ssCR ? ssLF : ssSize;
        break;
    }
  }
  return true;
}

// ---- proxy authentication

std::vector<std::pair<std::string, std::string>> ReadAuthParams(const std::string &S) {
  std::vector<std::pair<std::string, std::string>> out;
  auto tokenChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '-' ||
           c == '.' || c == '_';
  };
  std::size_t i = 0;
  while (i < S.size()) {
    std::size_t b = i;
    while (i < S.size() && tokenChar(S[i])) ++i;
    if (i == b || i >= S.size() || S[i] != '=') break;
    std::string name = Lower(S.substr(b, i - b));
    ++i;
    std::string value;
    if (i < S.size() && S[i] == '"') {
      ++i;
      bool closed = false;
      while (i < S.size()) {
        if (S[i] == '\\' && i + 1 < S.size()) {
          value += S[i + 1];
          i += 2;
        } else if (S[i] == '"') {
          ++i;
          closed = true;
          break;
        } else {
          value += S[i++];
        }
      }
      if (!closed) break;
    } else {
      b = i;
      while (i < S.size() && tokenChar(S[i])) ++i;
      value = S.substr(b, i - b);
    }
    out.emplace_back(std::move(name), std::move(value));
    if (i >= S.size()) break;
    if (S.compare(i, 2, ", ") != 0) break;
    i += 2;
  }
  return out;
}

bool TProxyAuthenticateBasic::SetParams(const std::string &S) {
  for (const auto &[n, v] : ReadAuthParams(S))
    if (n == "realm") realm = v;
  return !realm.empty();
}

std::string TProxyAuthenticateBasic::GetAuthorization(THttpRequest &) {
  return "Basic " + HttpBase64Encode(Utf16ToUtf8(User) + ":" + Utf16ToUtf8(Password));
}

bool TProxyAuthenticateDigest::SetParams(const std::string &S) {
  realm.clear();
  qopoptions.clear();
  for (const auto &[n, v] : ReadAuthParams(S)) {
    if (n == "realm") realm = v;
    else if (n == "domain") domain = v;
    else if (n == "nonce") nonce = v;
    else if (n == "opaque") opaque = v;
    else if (n == "stale") stale = v;
    else if (n == "algorithm") algorithm = v;
    else if (n == "qop") {
      std::size_t b = 0;
      for (;;) {
        const std::size_t e = v.find(',', b);
        const std::string q = Upper(Trim(v.substr(b, e == std::string::npos ? std::string::npos : e - b)));
        if (!q.empty()) qopoptions.push_back(q);
        if (e == std::string::npos) break;
        b = e + 1;
      }
    }
  }
  // The answer repeats these values: a line break or NUL in one would end
  // or cut the request's header line.
  if (HasControl(realm) || HasControl(nonce) || HasControl(opaque)) return false;
  return !realm.empty();
}

std::string TProxyAuthenticateDigest::GetAuthorization(THttpRequest &ARequest) {
  const std::string user = Utf16ToUtf8(User), psw = Utf16ToUtf8(Password);
  const std::string uri = ARequest.RequestString;
  const std::string method = ARequest.GetMethod();
  auto offered = [this](const char *Q) { return std::find(qopoptions.begin(), qopoptions.end(), Q) != qopoptions.end(); };
  const std::string qop = offered("AUTH-INT") ? "auth-int" : offered("AUTH") ? "auth" : "";
  const bool sess = Upper(algorithm) == "MD5-SESS";
  std::string cnonce;
  if (!qop.empty() || sess) {
    cnonce = FixedCNonce;
    if (cnonce.empty()) {
      unsigned char raw[16];
      if (RAND_bytes(raw, sizeof raw) != 1) return std::string();
      static const char kHex[] = "0123456789abcdef";
      for (unsigned char c : raw) {
        cnonce += kHex[c >> 4];
        cnonce += kHex[c & 15];
      }
    }
  }
  std::string ha1 = MD5HexStr(user + ":" + realm + ":" + psw);
  if (sess) ha1 = MD5HexStr(ha1 + ":" + nonce + ":" + cnonce);
  const std::string ha2 = qop == "auth-int" ? MD5HexStr(method + ":" + uri + ":" + MD5HexStr(ARequest.Content))
                                            : MD5HexStr(method + ":" + uri);
  const std::string nc = "00000001";
  const std::string response = qop.empty() ? MD5HexStr(ha1 + ":" + nonce + ":" + ha2)
                                           : MD5HexStr(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);
  // A quoted value escapes its quotes and backslashes, so that a value from
  // the challenge cannot end the string early.
  auto q = [](const char *N, const std::string &V) {
    std::string out = std::string(N) + "=\"";
    for (char c : V) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  std::string r = "Digest " + q("username", user) + ", " + q("realm", realm) + ", " + q("nonce", nonce) + ", " +
                  q("uri", uri) + ", " + q("response", response);
  if (!opaque.empty()) r += ", " + q("opaque", opaque);
  if (!cnonce.empty()) r += ", " + q("cnonce", cnonce);
  if (!qop.empty()) r += ", " + q("qop", qop) + ", nc=" + nc;
  return r;
}

TProxyAuthenticateNTLM_SSPI::~TProxyAuthenticateNTLM_SSPI() {
  if (AuxSSPI) AuxSSPI->CleanupSSPI();
}

bool TProxyAuthenticateNTLM_SSPI::SetParams(const std::string &S) {
  if (leg == 0) {
    leg = 1;
    return true;
  }
  std::string challenge;
  if (!AuxSSPI || leg > 1 || !HttpBase64Decode(Trim(S), challenge) || challenge.empty()) return false;
  if (!AuxSSPI->SSPIDoGen(challenge.data(), challenge.size())) return false;
  ++leg;
  return true;
}

std::string TProxyAuthenticateNTLM_SSPI::GetAuthorization(THttpRequest &) {
  if (!AuxSSPI) AuxSSPI = TAuxSSPI::Create(User, Password);
  if (!AuxSSPI) return "NTLM";
  return "NTLM " + HttpBase64Encode(AuxSSPI->Token());
}

// ---- THTTPThread

THttpProxySettings HttpProxySettingsFromWorkplace() {
  const TWorkplaceSettings &G = WorkplaceSettings();
  THttpProxySettings P;
  P.Enabled = G.HttpProxyEnabled;
  EncodeIDNAddress(G.HttpProxyHost, false, P.Host);
  P.Host = Trim(P.Host);
  P.Port = G.HttpProxyPort;
  P.Authentication = G.HttpProxyAuthentication;
  P.Username = G.HttpProxyUsername;
  P.Password = G.HttpProxyPassword;
  return P;
}

THTTPThread::THTTPThread(std::unique_ptr<THttpRequest> ARequest, TPellamEvent *AFinishedEvent,
                         TStream *ADestinationStream)
    : Request(std::move(ARequest)), FDestinationStream(ADestinationStream), Proxy(HttpProxySettingsFromWorkplace()),
      FinishedEvent(AFinishedEvent) {}

THTTPThread::~THTTPThread() {
  // A transfer that ended whole closes its connection with close_notify
  // (the thread is at its end: it is waited for, not stopped); any other is
  // stopped, and its socket goes as it is.
  if (State() != hrsFinishedComplete) Stop();
  WaitFor();
  std::unique_ptr<TSocket> socket;
  {
    std::lock_guard<TPellamCriticalSection> g(CS);
    socket = std::move(Socket);
  }
  socket.reset();
}

void THTTPThread::Stop() {
  // The thread replaces its socket under the same lock.
  std::lock_guard<TPellamCriticalSection> g(CS);
  Terminate();
}

void THTTPThread::GetData(THttpRequestorState &aState, std::int64_t &ATransferred, std::int64_t &ATotalSize) {
  std::lock_guard<TPellamCriticalSection> g(CS);
  aState = fState;
  ATransferred = fTransferred;
  ATotalSize = fTotalSize;
}

THttpRequestorState THTTPThread::State() {
  std::lock_guard<TPellamCriticalSection> g(CS);
  return fState;
}

bool THTTPThread::TakeChanged() {
  std::lock_guard<TPellamCriticalSection> g(CS);
  const bool c = fChanged;
  fChanged = false;
  return c;
}

void THTTPThread::SetState(THttpRequestorState S) {
  std::lock_guard<TPellamCriticalSection> g(CS);
  fState = S;
  fChanged = true;
}

void THTTPThread::Announce() {
  if (Request->StatusUpdateWindow && Request->StatusUpdateMessage)
    PostMessageSafe(Request->StatusUpdateWindow, Request->StatusUpdateMessage, Request->StatusUpdateParam, 0);
}

void THTTPThread::Execute() {
  RedirectionLevel = 0;
  try {
    while (Run() != stDone) {
    }
  } catch (const std::exception &) {
    SetState(hrsSocketError);
  }
  if (Terminated()) SetState(hrsUserAbort);
  {
    std::lock_guard<TPellamCriticalSection> g(CS);
    fChanged = true;
  }
  Announce();
  if (FinishedEvent) FinishedEvent->SetEvent();
}

bool THTTPThread::Connect() {
  const bool https = Lower(Request->Protocol) == "https";
  const bool viaProxy = Proxy.Enabled && !Proxy.Host.empty();
  auto plain = std::make_unique<TSocket>(static_cast<int>(Request->Timeout));
  TSocket *raw = plain.get();
  {
    std::lock_guard<TPellamCriticalSection> g(CS);
    if (Terminated()) return false;
    Socket = std::move(plain);
  }
  std::string host;
  EncodeIDNAddress(Utf8ToUtf16(Request->Host), false, host);
  const std::int32_t port = Request->Port ? Request->Port : DefaultPort(Request->Protocol);
  if (viaProxy) {
    if (!raw->ConnectPuny(Proxy.Host, static_cast<std::uint16_t>(Proxy.Port))) return false;
    if (https) {
      if (!OpenTunnel(host + ":" + std::to_string(port))) return false;
      fTunnel = true;
    } else {
      if (!Request->RequestString.empty() && Request->RequestString[0] == '/') {
        std::string abs = Request->Protocol + "://" + Request->Host;
        if (Request->Port) abs += ":" + std::to_string(Request->Port);
        Request->RequestString = abs + Request->RequestString;
      }
      const std::string line = Proxy.Authentication ? "Proxy-Connection: keep-alive" : "Proxy-Connection: close";
      bool present = false;
      for (const std::string &L : Request->Lines) present = present || StartsWithNoCase(L, "Proxy-Connection:");
      if (!present) Request->Add(line);
    }
  } else if (!raw->ConnectPuny(host, static_cast<std::uint16_t>(port))) {
    return false;
  }
  if (!https) return true;
  if (!Request->RandHandle) {
    auto *rnd = new TMD5Random();
    const std::time_t now = std::time(nullptr);
    rnd->RandSeed(&now, sizeof now);
    rnd->RandSeed(Request->RequestString.data(), Request->RequestString.size());
    Request->RandHandle = rnd;
    Request->OwnsRandHandle = true;
  }
  TTLSClientOptions o;
  o.ServerName = host;
  const std::u16string checkHost = Utf8ToUtf16(host);
  std::unique_ptr<TSocket> lower;
  {
    std::lock_guard<TPellamCriticalSection> g(CS);
    lower = std::move(Socket);
  }
  // The server's certificate is checked by the program's engine, the one
  // whose trust question may follow: it names the server and its
  // certificate, and its answer holds for the next connections.
  auto tls = CreateTLSSocket(
      lower, Request->RandHandle, static_cast<int>(Request->Timeout), nullptr,
      [checkHost](TTLSAbstractSocket &S, tlsVerifyResult &R) {
        std::u16string info, subject, log;
        std::vector<std::u16string> issuers;
        TlsVerifyEngine().VerifyCertificate(checkHost, S, R, info, subject, log, issuers);
      },
      o);
  TTLSNonBlockingSocketImplementation *t = tls.get();
  {
    std::lock_guard<TPellamCriticalSection> g(CS);
    Socket = std::move(tls);
    if (Terminated()) return false;
  }
  if (t->StartTLSConnect()) return true;
  CertificateRefused = t->CertificateChecked && t->CertificateVerdict != tvrOK;
  TlsFailure = t->VerifyFailure;
  return false;
}

bool THTTPThread::OpenTunnel(const std::string &Authority) {
  for (;;) {
    std::string t = "CONNECT " + Authority + " HTTP/1.1\r\nHost: " + Authority + "\r\n";
    if (Auth) {
      THttpRequest probe;
      probe.Method = "CONNECT";
      probe.RequestString = Authority;
      probe.Host = Request->Host;
      t += "Proxy-Authorization: " + Auth->GetAuthorization(probe) + "\r\n";
    }
    t += Proxy.Authentication ? "Proxy-Connection: keep-alive\r\n\r\n" : "Proxy-Connection: close\r\n\r\n";
    if (HasControl(Authority) || !WriteAll(*Socket, t.data(), t.size())) return false;
    if (!ReadHeader()) return false;
    const std::string code = Collector->StatusCode;
    if (code.size() == 3 && code[0] == '2') {
      if (!Collector->EntityBody.empty()) return false;  // nothing may come before the TLS handshake
      return true;
    }
    bool retry = false;
    if (code != "407" || ProxyChallenge(retry) == stDone || !retry) {
      SetState(hrsServerStatusError);
      return false;
    }
    const bool keep = Lower(EntityHeader->Connection) == "keep-alive" || Lower(EntityHeader->ProxyConnection) == "keep-alive";
    if (keep) ReadBody(nullptr);
    if (!keep || State() != hrsFinishedComplete) {
      auto plain = std::make_unique<TSocket>(static_cast<int>(Request->Timeout));
      TSocket *raw = plain.get();
      {
        std::lock_guard<TPellamCriticalSection> g(CS);
        if (Terminated()) return false;
        Socket = std::move(plain);
      }
      if (!raw->ConnectPuny(Proxy.Host, static_cast<std::uint16_t>(Proxy.Port))) return false;
    }
    SetState(hrsConnecting);
  }
}

bool THTTPThread::ReadHeader() {
  SetState(hrsWaitingHeader);
  Announce();
  Collector = std::make_unique<TCollector>();
  EntityHeader = std::make_unique<TEntityHeader>();
  char buf[kBufferSize];
  for (;;) {
    const std::int64_t n = Socket->Read(buf, sizeof buf);
    if (n < 1 || Socket->IsError()) {
      SetState(hrsSocketError);
      return false;
    }
    const TCollector::TResult r = Collector->Collect(buf, static_cast<std::size_t>(n));
    if (r == TCollector::crError) {
      SetState(hrsServerReplyFormatError);
      return false;
    }
    if (r == TCollector::crComplete) break;
  }
  for (std::size_t i = 1; i < Collector->Lines.size(); ++i) {
    const std::string &L = Collector->Lines[i];
    const std::size_t colon = L.find(':');
    if (colon == std::string::npos) continue;
    EntityHeader->Filter(Upper(Trim(L.substr(0, colon))), Trim(L.substr(colon + 1)));
  }
  return true;
}

THTTPThread::TStep THTTPThread::ProxyChallenge(bool &Retry) {
  Retry = false;
  if (++fProxyRounds > kMaxProxyRounds) return stDone;
  const auto &list = EntityHeader->ProxyAuthList;
  auto split = [](const std::string &V, std::string &Rest) {
    const std::string v = Trim(V);
    const std::size_t sp = v.find(' ');
    Rest = sp == std::string::npos ? std::string() : Trim(v.substr(sp + 1));
    return Upper(v.substr(0, sp));
  };
  std::string rest;
  if (Auth) {
    for (const std::string &V : list)
      if (split(V, rest) == Auth->Name()) {
        Retry = Auth->SetParams(rest);
        return Retry ? stResend : stDone;
      }
    return stDone;
  }
  for (const std::string &V : list) {
    const std::string scheme = split(V, rest);
    std::unique_ptr<TProxyAuthenticateAbstract> A;
    if (scheme == "NTLM") A = std::make_unique<TProxyAuthenticateNTLM_SSPI>();
    else if (scheme == "DIGEST") A = std::make_unique<TProxyAuthenticateDigest>();
    else if (scheme == "BASIC") A = std::make_unique<TProxyAuthenticateBasic>();
    if (!A) continue;
    A->User = Proxy.Username;
    A->Password = Proxy.Password;
    Retry = A->SetParams(rest);
    if (Retry) Auth = std::move(A);
    return Retry ? stResend : stDone;
  }
  return stDone;
}

THTTPThread::TStep THTTPThread::Redirect() {
  if (++RedirectionLevel > kHttpMaxRedirections) {
    SetState(hrsTooManyRedirections);
    return stDone;
  }
  const std::string loc = Trim(EntityHeader->Location);
  if (loc.empty() || HasControl(loc)) {
    SetState(hrsServerStatusError);
    return stDone;
  }
  const std::string oldScheme = Lower(Request->Protocol), oldHost = Lower(Request->Host);
  const std::int32_t oldPort = Request->Port ? Request->Port : DefaultPort(oldScheme);
  std::string scheme = oldScheme, host = Request->Host, path;
  std::int32_t port = Request->Port;
  const std::size_t sep = loc.find("://");
  if (sep != std::string::npos && loc.find('/') > sep) {
    std::string s, h, p;
    SplitUrlA(loc, "http", s, h, p, path);
    scheme = Lower(s);
    host = h;
    port = 0;
    if (!p.empty() && p.size() <= 5 && p.find_first_not_of("0123456789") == std::string::npos) port = std::stoi(p);
  } else if (loc[0] == '/') {
    path = loc;
  } else {
    std::string base = Request->RequestString;
    const std::size_t q = base.find('?');
    if (q != std::string::npos) base.resize(q);
    base.resize(base.rfind('/') == std::string::npos ? 0 : base.rfind('/') + 1);
    path = (base.empty() ? "/" : base) + loc;
  }
  if (scheme != "http" && scheme != "https") {
    SetState(hrsServerStatusError);
    return stDone;
  }
  // Never from a protected connection to an open one.
  if (oldScheme == "https" && scheme != "https") {
    SetState(hrsServerStatusError);
    return stDone;
  }
  const std::int32_t newPort = port ? port : DefaultPort(scheme);
  if (scheme != oldScheme || Lower(host) != oldHost || newPort != oldPort) {
    // Credentials stay with the origin they were meant for.
    auto &L = Request->Lines;
    L.erase(std::remove_if(L.begin(), L.end(),
                           [](const std::string &S) {
                             return StartsWithNoCase(S, "Authorization:") || StartsWithNoCase(S, "Proxy-Authorization:");
                           }),
            L.end());
  }
  const std::string code = Collector->StatusCode;
  if (code == "303" || ((code == "301" || code == "302") && Request->GetMethod() == "POST")) {
    Request->Method = "GET";
    Request->Content.clear();
  }
  Request->Protocol = scheme;
  Request->Host = host;
  Request->Port = port;
  Request->RequestString = path;
  return stRestart;
}

void THTTPThread::ReadBody(TStream *AStream) {
  const std::string te = Lower(Trim(EntityHeader->TransferEncoding));
  const bool chunked = te == "chunked" || (te.size() > 7 && te.compare(te.size() - 7, 7, "chunked") == 0 &&
                                           (te[te.size() - 8] == ',' || te[te.size() - 8] == ' '));
  if (chunked)
    BodyCollector = std::make_unique<TBodyCollectorChunked>();
  else
    BodyCollector = std::make_unique<TBodyCollectorContentLength>();
  if (!BodyCollector->SetHeader(*EntityHeader)) {
    SetState(hrsServerReplyFormatError);
    return;
  }
  const std::int64_t total = BodyCollector->GetTotalSize();
  {
    std::lock_guard<TPellamCriticalSection> g(CS);
    fTotalSize = total;
    fTransferred = 0;
  }
  bool finished = false;
  THttpRequestorState st = hrsWaitingBody;
  const std::string early = std::move(Collector->EntityBody);
  BodyStatusLine = Collector->StatusLine;
  BodyStatusCode = Collector->StatusCode;
  Collector.reset();
  if (!early.empty()) {
    if (!BodyCollector->TransferBody(early.data(), early.size(), AStream, finished, st)) {
      SetState(st);
      return;
    }
    std::lock_guard<TPellamCriticalSection> g(CS);
    fTransferred = BodyCollector->Transferred;
  }
  char buf[kBufferSize];
  while (!finished) {
    SetState(hrsWaitingBody);
    Announce();
    if (total == 0) {
      finished = true;
      break;
    }
    std::int64_t want = static_cast<std::int64_t>(kBufferSize);
    if (total != kHttpUnknownLength)
      want = std::max<std::int64_t>(1, std::min<std::int64_t>(want, total - BodyCollector->Transferred));
    const std::int64_t n = Socket->Read(buf, want);
    if (n < 0 || (n == 0 && Socket->IsError())) {
      SetState(hrsSocketError);
      return;
    }
    if (n == 0) {
      if (!Terminated() && BodyCollector->AllowEOF()) finished = true;
      break;
    }
    if (!BodyCollector->TransferBody(buf, static_cast<std::size_t>(n), AStream, finished, st)) {
      SetState(st);
      return;
    }
    std::lock_guard<TPellamCriticalSection> g(CS);
    fTransferred = BodyCollector->Transferred;
    fChanged = true;
  }
  std::lock_guard<TPellamCriticalSection> g(CS);
  fChanged = true;
  if (finished) {
    fTotalSize = BodyCollector->Transferred;
    fState = hrsFinishedComplete;
  } else {
    fState = hrsFinishedIncomplete;
  }
}

THTTPThread::TStep THTTPThread::Run() {
  {
    std::lock_guard<TPellamCriticalSection> g(CS);
    Socket.reset();
  }
  Collector.reset();
  EntityHeader.reset();
  fTunnel = false;
  if (!Request->IsSafe()) {
    SetState(hrsSocketError);
    return stDone;
  }
  if (Terminated()) return stDone;
  SetState(hrsConnecting);
  Announce();
  if (!Connect()) {
    if (State() == hrsConnecting || State() == hrsWaitingHeader) SetState(hrsSocketError);
    return stDone;
  }
  const bool viaProxy = Proxy.Enabled && !Proxy.Host.empty() && !fTunnel;
  for (;;) {
    if (Terminated()) return stDone;
    SetState(hrsTransmittingRequest);
    Announce();
    if (!Request->Transfer(*Socket, viaProxy ? Auth.get() : nullptr, Proxy.Authentication)) {
      SetState(hrsSocketError);
      return stDone;
    }
    if (!ReadHeader()) return stDone;
    const std::string code = Collector->StatusCode;
    if (code == "407" && viaProxy) {
      bool retry = false;
      if (ProxyChallenge(retry) == stDone || !retry) {
        SetState(hrsServerStatusError);
        return stDone;
      }
      const bool keep =
          Lower(EntityHeader->Connection) == "keep-alive" || Lower(EntityHeader->ProxyConnection) == "keep-alive";
      if (!keep) return stRestart;
      ReadBody(nullptr);
      if (State() != hrsFinishedComplete) return stRestart;
      continue;
    }
    if (code.size() == 3 && code[0] == '3') return Redirect();
    if (code.size() == 3 && (code[0] == '2' || (Request->ReadAnyStatusBody && code[0] >= '4'))) {
      ReadBody(FDestinationStream);
      return stDone;
    }
    SetState(hrsServerStatusError);
    return stDone;
  }
}
