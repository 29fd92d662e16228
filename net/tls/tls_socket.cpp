#include "net/tls/tls_socket.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "net/tls/tls_verify.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

constexpr std::size_t kHandshakeChunk = 10000;
constexpr std::size_t kChunk = 16384;
constexpr std::uint32_t kTrustQuestionMessage = WM_USER;
constexpr std::uint32_t kClearTextNoticeMessage = WM_USER + 1;

// The text of a notice for the main thread.
struct TNoticeText : TObject {
  explicit TNoticeText(std::u16string T) : Text(std::move(T)) {}
  std::u16string Text;
};

// One question to the main thread's receiver.
// One question to the main thread's receiver. A question whose asker gave
// up waiting is dropped unanswered.
struct TTrustQuestion : TObject {
  TTrustQuestion(TTLSAbstractSocket *S, tlsVerifyResult AR, std::shared_ptr<std::atomic<bool>> A)
      : Socket(S), R(AR), Abandoned(std::move(A)) {}
  TTLSAbstractSocket *Socket;
  tlsVerifyResult R;
  std::shared_ptr<std::atomic<bool>> Abandoned;
};

HWND &SyncTarget() {
  static HWND wnd = 0;
  return wnd;
}

}  // namespace

PL_HOOK_TABLE(TTlsSocketServices, TlsSocketServices)

int TlsMinimumVersionMinor(std::int32_t AccountValue) {
  return AccountValue == 1 || AccountValue == 2 ? AccountValue : 3;
}

bool TTLSAbstractSocket::CollectCertificates(std::vector<std::vector<std::uint8_t>> &Out) {
  Out.clear();
  int count = 0;
  if (!GetCertCount(count) || count <= 0) return false;
  for (int i = 0; i < count; ++i) {
    std::ptrdiff_t size = 0;
    if (!GetCertificate(i, nullptr, 0, size) || size <= 0) return false;
    std::vector<std::uint8_t> der(static_cast<std::size_t>(size));
    std::ptrdiff_t got = 0;
    if (!GetCertificate(i, der.data(), size, got) || got != size) return false;
    Out.push_back(std::move(der));
  }
  return true;
}

// ---- TTLSCommonSocket ----

TTLSCommonSocket::TTLSCommonSocket(TRandAbstract *ARandHandle, int ATimeoutSecs, TTLSClientOptions Options)
    : TTLSAbstractSocket(ATimeoutSecs), tls(std::make_unique<TTLSEncoderImplementation>(ARandHandle, Options)) {}

TTLSCommonSocket::~TTLSCommonSocket() = default;

bool TTLSCommonSocket::ConnectOrListenPuny(const std::string &AAddr, std::uint16_t APort, bool AListen) {
  if (AListen) return false;
  if (!TSocket::ConnectOrListenPuny(AAddr, APort, false)) return false;
  return StartTLSConnect();
}

bool TTLSCommonSocket::GetCertCount(int &Count) {
  std::lock_guard<std::recursive_mutex> g(CS);
  return tls->GetCertCount(Count);
}

bool TTLSCommonSocket::GetCertificate(int ANumber, void *P, std::ptrdiff_t Size, std::ptrdiff_t &Actually) {
  std::lock_guard<std::recursive_mutex> g(CS);
  return tls->GetCertificate(ANumber, P, Size, Actually);
}

void TTLSCommonSocket::AssertSocketError() {
  if (OnTLSLog) OnTLSLog(*this, tetSocketError, nullptr);
}

// ---- TTLSNonBlockingSocketImplementation ----

bool TTLSNonBlockingSocketImplementation::SendPending(TNonBlockingResult &Result) {
  while (PendingWriteLowerDataPos < PendingWriteLowerStream.size()) {
    std::int64_t n = 0;
    const TNonBlockingResult r =
        TSocket::WriteNonBlocking(PendingWriteLowerStream.data() + PendingWriteLowerDataPos,
                                  static_cast<std::int64_t>(PendingWriteLowerStream.size() - PendingWriteLowerDataPos), n);
    if (r == nbrShouldRetryLater) {
      Result = nbrShouldRetryLater;
      return true;
    }
    if (r == nbrError || n <= 0) {
      Result = nbrError;
      AssertSocketError();
      return false;
    }
    PendingWriteLowerDataPos += static_cast<std::size_t>(n);
  }
  PendingWriteLowerStream.clear();
  PendingWriteLowerDataPos = 0;
  return true;
}

bool TTLSNonBlockingSocketImplementation::HandleFlags(tlsFlags &Flags, TNonBlockingResult &Result) {
  Result = nbrOK;
  if (HasTlsFlag(Flags, tlsAlert)) {
    std::uint8_t packed[TTLSAlert::PackedSize];
    if (!tls->GetLastAlert(packed, sizeof packed, Flags)) return false;
    const TTLSAlert alert = TTLSAlert::Unpack(packed);
    if (alert.Remote && alert.AlertType == 1 && alert.AlertDescription == 0) fCloseNotifyReceived = true;
    if (alert.Remote && alert.AlertType == 2) fFatalAlertReceived = true;
    if (OnTLSLog) OnTLSLog(*this, tetAlert, &alert);
  }
  for (;;) {
    if (PendingWriteLowerDataPos < PendingWriteLowerStream.size()) {
      if (!SendPending(Result)) return false;
      if (Result == nbrShouldRetryLater) break;
      continue;
    }
    tls->GetFlags(Flags);
    if (!HasTlsFlag(Flags, tlsLowerAvail)) break;
    std::ptrdiff_t waiting = 0;
    if (!tls->ReadLower(nullptr, 0, waiting, Flags)) return false;
    if (waiting <= 0) break;
    const std::ptrdiff_t size = std::min<std::ptrdiff_t>(waiting, static_cast<std::ptrdiff_t>(kChunk));
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(size));
    std::ptrdiff_t got = 0;
    if (!tls->ReadLower(chunk.data(), size, got, Flags) || got != size) return false;
    std::int64_t sent = 0;
    const TNonBlockingResult r = TSocket::WriteNonBlocking(chunk.data(), size, sent);
    if (r == nbrError || (r == nbrOK && sent <= 0)) {
      Result = nbrError;
      AssertSocketError();
      return false;
    }
    if (r == nbrShouldRetryLater) sent = 0;
    if (sent < size) {
      PendingWriteLowerStream.assign(chunk.begin() + sent, chunk.end());
      PendingWriteLowerDataPos = 0;
      Result = nbrShouldRetryLater;
      break;
    }
  }
  tls->GetFlags(Flags);
  while (HasTlsFlag(Flags, tlsUpperAvail)) {
    std::ptrdiff_t waiting = 0;
    if (!tls->ReadUpper(nullptr, 0, waiting, Flags)) return false;
    if (waiting <= 0) break;
    if (fDirect && fDirectGot < fDirectSize) {
      // Straight into the reader's buffer: no copy and no growing buffer.
      const std::ptrdiff_t room = static_cast<std::ptrdiff_t>(fDirectSize - fDirectGot);
      std::ptrdiff_t got = 0;
      if (!tls->ReadUpper(fDirect + fDirectGot, std::min(waiting, room), got, Flags) || got <= 0) return false;
      fDirectGot += static_cast<std::size_t>(got);
      continue;
    }
    const std::ptrdiff_t size = std::min<std::ptrdiff_t>(waiting, static_cast<std::ptrdiff_t>(kChunk));
    const std::size_t at = UpperStream.size();
    UpperStream.resize(at + static_cast<std::size_t>(size));
    std::ptrdiff_t got = 0;
    if (!tls->ReadUpper(UpperStream.data() + at, size, got, Flags) || got != size) {
      UpperStream.resize(at);
      return false;
    }
  }
  return true;
}

bool TTLSNonBlockingSocketImplementation::FlushAll(tlsFlags &Flags) {
  TNonBlockingResult r = nbrOK;
  for (;;) {
    if (!HandleFlags(Flags, r)) return false;
    if (r != nbrShouldRetryLater) return true;
    // A server that does not take our bytes is waited for as long as the
    // socket's time-out allows.
    const TSocketWaitEvents e = TSocket::WaitFor(Timeout);
    if (SweHas(e, sweTimeout) || SweHas(e, sweTerminated) || SweHas(e, sweClose)) {
      if (SweHas(e, sweTimeout) && FLastError == 0) FLastError = ETIMEDOUT;
      AssertSocketError();
      return false;
    }
  }
}

void TTLSNonBlockingSocketImplementation::Decide(tlsFlags &Flags, bool &Ok) {
  tlsVerifyResult result = tvrOK;
  if (OnTLSVerify) OnTLSVerify(*this, result);
  if (result == tvrUntrustedCA || result == tvrChainIncomplete) {
    switch (HandleUnknownCA(*this, result)) {
      case ucaProceed:
        // The answer holds for this host, port and certificate.
        RememberServerCertificate(VerifiedHost, PeerPort(), Fingerprint, false);
        result = tvrOK;
        break;
      case ucaAddToTrusted:
        result = tvrOK;
        if (OnTLSVerify) OnTLSVerify(*this, result);
        break;
      case ucaAbort:
        if (!TrustPromptRefusal.empty() && OnTLSLog) OnTLSLog(*this, tetTrustPromptRefused, &TrustPromptRefusal);
        break;
    }
  }
  CertificateChecked = true;
  CertificateVerdict = result;
  // A root the user accepted leaves no refusal behind.
  if (result == tvrOK) VerifyFailure.clear();
  const bool accepted = tls->CertificateVerifyResult(result, Flags);
  if (result != tvrOK && OnTLSLog) {
    // The engine sends the verdict's fatal alert without recording it; the
    // session's log learns of it here.
    TTLSAlert alert;
    alert.AlertType = 2;
    alert.AlertDescription = VerifyResultAlertDescription(result);
    alert.InternalErrorParam = result;
    OnTLSLog(*this, tetAlert, &alert);
  }
  const bool flushed = FlushAll(Flags);
  Ok = accepted && flushed && result == tvrOK;
}

TTLSNonBlockingSocketImplementation::~TTLSNonBlockingSocketImplementation() {
  std::lock_guard<std::recursive_mutex> g(CS);
  // A server that said close_notify gets ours in answer while its end is
  // still open; one that closed the connection gets nothing.
  if (!HandshakeComplete || fClosed || fFatalAlertReceived || IsError() || SocketHandle < 0 ||
      SocketTerminatedByUser())
    return;
  // The owner's handlers may be gone by now.
  OnTLSLog = nullptr;
  tlsFlags flags = 0;
  if (!tls->CloseNotify(flags)) return;
  // Whatever the network takes now; a peer that does not read is not
  // waited for.
  TNonBlockingResult r = nbrOK;
  HandleFlags(flags, r);
}

bool TTLSNonBlockingSocketImplementation::StartTLSConnect() {
  std::lock_guard<std::recursive_mutex> g(CS);
  HandshakeComplete = false;
  if (OnTLSLog) OnTLSLog(*this, tetStartHandshake, nullptr);
  tlsFlags flags = 0;
  if (!tls->Connect(flags)) {
    FlushAll(flags);
    return false;
  }
  if (!FlushAll(flags)) return false;
  std::vector<std::uint8_t> buf(kHandshakeChunk);
  for (;;) {
    std::int64_t n = 0;
    const TNonBlockingResult r = TSocket::ReadNonBlocking(buf.data(), static_cast<std::int64_t>(buf.size()), n);
    if (r == nbrError || (r == nbrOK && n <= 0)) {
      AssertSocketError();
      return false;
    }
    if (r == nbrShouldRetryLater) {
      // A stalling server ends the handshake after the socket's time-out.
      const TSocketWaitEvents e = TSocket::WaitFor(Timeout);
      if (SweHas(e, sweTimeout) || SweHas(e, sweTerminated)) {
        if (SweHas(e, sweTimeout) && FLastError == 0) FLastError = ETIMEDOUT;
        AssertSocketError();
        return false;
      }
      continue;
    }
    // The whole chunk goes through the engine at once; the flags then say
    // what it produced: output to send, the server's flight ended, or the
    // handshake done.
    if (!tls->PutLower(buf.data(), static_cast<std::size_t>(n), flags)) {
      FlushAll(flags);
      return false;
    }
    if (flags != 0) {
      // The server's Finished may share the chunk with its first data, and
      // taking that data clears the completion flag: note it before.
      const bool complete = HasTlsFlag(flags, tlsHandshakeComplete);
      if (!FlushAll(flags)) return false;
      if (HasTlsFlag(flags, tlsServerHelloDone)) {
        bool ok = false;
        Decide(flags, ok);
        if (!ok) return false;
      }
      if (complete || HasTlsFlag(flags, tlsHandshakeComplete)) HandshakeComplete = true;
    }
    // A fatal alert from the server ends the handshake now, even when the
    // server keeps the connection open.
    if (fFatalAlertReceived || (fCloseNotifyReceived && !HandshakeComplete)) {
      AssertSocketError();
      return false;
    }
    if (HandshakeComplete) {
      if (OnTLSLog) OnTLSLog(*this, tetHandshakeComplete, nullptr);
      return true;
    }
  }
}

TNonBlockingResult TTLSNonBlockingSocketImplementation::WriteNonBlocking(const void *B, std::int64_t Size,
                                                                         std::int64_t &Actually) {
  std::lock_guard<std::recursive_mutex> g(CS);
  Actually = 0;
  if (!HandshakeComplete) return nbrError;
  tlsFlags flags = 0;
  TNonBlockingResult r = nbrOK;
  if (PendingBytes() > 0) {
    tls->GetFlags(flags);
    if (!HandleFlags(flags, r)) return nbrError;
    if (r == nbrShouldRetryLater) return nbrShouldRetryLater;
  }
  std::ptrdiff_t taken = 0;
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(std::min<std::int64_t>(Size, kTlsMaxPlainWrite));
  if (fFatalAlertReceived || !tls->WriteUpper(B, size, taken, flags)) {
    SessionFailed();
    return nbrError;
  }
  Actually = taken;
  if (!HandleFlags(flags, r)) return nbrError;
  return r == nbrError ? nbrError : nbrOK;
}

TNonBlockingResult TTLSNonBlockingSocketImplementation::ReadNonBlocking(void *B, std::int64_t Size,
                                                                        std::int64_t &Actually) {
  std::lock_guard<std::recursive_mutex> g(CS);
  Actually = 0;
  if (!HandshakeComplete || Size <= 0) return nbrError;
  auto copyOut = [&] {
    const std::size_t unread = UpperStream.size() - UpperStreamPos;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(Size), unread);
    std::memcpy(B, UpperStream.data() + UpperStreamPos, n);
    UpperStreamPos += n;
    if (UpperStreamPos >= UpperStream.size()) {
      UpperStream.clear();
      UpperStreamPos = 0;
    }
    Actually = static_cast<std::int64_t>(n);
  };
  if (UpperStreamPos < UpperStream.size()) {
    copyOut();
    return nbrOK;
  }
  // After close_notify the stream has ended: a clean end of file. A
  // connection closed without it may have been cut short: what was read is
  // not known to be whole, and the reader learns so once it has read it.
  auto ended = [&] {
    if (fFatalAlertReceived || fSessionFailed) {
      SessionFailed();
      return nbrError;
    }
    if (fCloseNotifyReceived) return nbrOK;
    if (fClosed) fTruncated = true;
    return nbrError;
  };
  if (fCloseNotifyReceived || fFatalAlertReceived || fSessionFailed || fClosed) return ended();
  TNonBlockingResult result = nbrOK;
  // Records are decrypted into B while it has room; only what does not fit
  // waits in UpperStream.
  struct TDirect {
    TTLSNonBlockingSocketImplementation &S;
    TDirect(TTLSNonBlockingSocketImplementation &AS, void *B, std::int64_t Size) : S(AS) {
      S.fDirect = static_cast<std::uint8_t *>(B);
      S.fDirectSize = static_cast<std::size_t>(Size);
      S.fDirectGot = 0;
    }
    ~TDirect() { S.fDirect = nullptr; }
  } direct(*this, B, Size);
  if (fLowerBuf.size() != kChunk) fLowerBuf.resize(kChunk);
  std::vector<std::uint8_t> &buf = fLowerBuf;
  for (;;) {
    // The reader's buffer is full: the rest stays with the network.
    if (fDirectGot >= fDirectSize) break;
    std::int64_t n = 0;
    const TNonBlockingResult r = TSocket::ReadNonBlocking(buf.data(), static_cast<std::int64_t>(buf.size()), n);
    if (r == nbrShouldRetryLater) {
      if (result != nbrError) result = nbrShouldRetryLater;
      break;
    }
    if (r == nbrError || n <= 0) {
      if (n <= 0 && r == nbrOK) fClosed = true;
      if (UpperStreamPos >= UpperStream.size() && fDirectGot == 0 && !fCloseNotifyReceived) {
        AssertSocketError();
        result = nbrError;
      }
      break;
    }
    tlsFlags flags = 0;
    if (!tls->PutLower(buf.data(), static_cast<std::size_t>(n), flags)) {
      // A record that fails its check (or any the engine refuses) ends the
      // session with the engine's fatal alert: a read error, never the end
      // of the data, even with decrypted data still unread.
      TNonBlockingResult ignored = nbrOK;
      HandleFlags(flags, ignored);
      SessionFailed();
      return nbrError;
    }
    if (flags != 0) {
      TNonBlockingResult fr = nbrOK;
      if (!HandleFlags(flags, fr) || fr == nbrError) {
        SessionFailed();
        result = nbrError;
        break;
      }
    }
    // Nothing the server sends after close_notify or a fatal alert counts.
    if (fCloseNotifyReceived || fFatalAlertReceived) {
      if (fFatalAlertReceived) {
        SessionFailed();
        result = nbrError;
      }
      break;
    }
  }
  if (fDirectGot > 0) {
    Actually = static_cast<std::int64_t>(fDirectGot);
    return nbrOK;
  }
  if (UpperStreamPos < UpperStream.size()) {
    copyOut();
    return nbrOK;
  }
  if (fCloseNotifyReceived || fFatalAlertReceived || fSessionFailed || fClosed) return ended();
  return result;
}

void TTLSNonBlockingSocketImplementation::SessionFailed() {
  fSessionFailed = true;
  if (FLastError == 0) FLastError = EPROTO;
}

std::int64_t TTLSNonBlockingSocketImplementation::ReadBlocking(void *Buffer, std::int64_t Len) {
  const std::int64_t n = TTLSCommonSocket::ReadBlocking(Buffer, Len);
  // Nothing more comes and the server never said close_notify: the stream
  // was cut, which the reader must not take for its end.
  if (n == 0 && Len > 0 && fTruncated && FLastError == 0) FLastError = ECONNABORTED;
  return n;
}

TSocketWaitEvents TTLSNonBlockingSocketImplementation::WaitFor(std::uint32_t ATimeout) {
  {
    std::lock_guard<std::recursive_mutex> g(CS);
    if (PendingBytes() > 0) {
      tlsFlags flags = 0;
      tls->GetFlags(flags);
      TNonBlockingResult r = nbrOK;
      if (!HandleFlags(flags, r) || r == nbrError) return TSocket::WaitFor(0);
    }
    if (UpperStreamPos < UpperStream.size() || fCloseNotifyReceived || fFatalAlertReceived || fSessionFailed) {
      fCanRead = true;
      TSocketWaitEvents f = SweSet(sweRead);
      if (fCanWrite) f |= SweSet(sweWrite);
      return f;
    }
  }
  return TSocket::WaitFor(ATimeout);
}

std::unique_ptr<TTLSNonBlockingSocketImplementation> CreateTLSSocket(std::unique_ptr<TSocket> &Plain,
                                                                     TRandAbstract *RandHandle, int TimeoutSecs,
                                                                     TOnTLSLog Log, TOnTLSVerify Verify,
                                                                     TTLSClientOptions Options) {
  auto s = std::make_unique<TTLSNonBlockingSocketImplementation>(RandHandle, TimeoutSecs, std::move(Options));
  if (Plain) {
    s->SetUnderlyingSocket(Plain.get());
    Plain.reset();
  }
  s->OnTLSLog = std::move(Log);
  s->OnTLSVerify = std::move(Verify);
  if (IsMainThread()) EnsureTlsSocketSync();
  return s;
}

// ---- the unknown-CA question ----

namespace {

TUnknownCaResult AskOnMainThread(TTLSAbstractSocket &S, tlsVerifyResult R) {
  switch (TlsSocketServices().ShowTlsTrustForm(S, R, TlsSocketServices().TrustPromptTimeoutMs)) {
    case tprOK: return ucaProceed;
    case tprYes: return ucaAddToTrusted;
    default: return ucaAbort;
  }
}

}  // namespace

void EnsureTlsSocketSync() {
  if (SyncTarget() != 0 && IsMessageTarget(SyncTarget())) return;
  SyncTarget() = AllocateMessageTarget([](TWindowMessage &M) -> LRESULT {
    if (M.Msg == kClearTextNoticeMessage) {
      if (auto *n = dynamic_cast<TNoticeText *>(M.Object.get())) TlsSocketServices().ShowClearTextNotice(n->Text);
      return 0;
    }
    if (M.Msg != kTrustQuestionMessage) return 0;
    auto *q = dynamic_cast<TTrustQuestion *>(M.Object.get());
    if (!q || q->Abandoned->load()) return ucaAbort;
    return static_cast<LRESULT>(HandleUnknownCA(*q->Socket, q->R)) & 0x7F;
  });
}

TUnknownCaResult HandleUnknownCA(TTLSAbstractSocket &S, tlsVerifyResult R) {
  if (!TlsVerifyEngine().CanAddToTrusted()) return ucaAbort;
  if (IsMainThread()) {
    // A prompt nobody can see would hold the session until its time-out:
    // the connection fails now and says why.
    if (TlsSocketServices().ModalLevel() >= 1) {
      S.TrustPromptRefusal = u"Another window is waiting for an answer.";
      return ucaAbort;
    }
    S.TrustPromptRefusal = TlsSocketServices().NobodyToAsk();
    if (S.TrustPromptRefusal.empty()) S.TrustPromptRefusal = TlsSocketServices().TrustPromptUnavailable();
    if (!S.TrustPromptRefusal.empty()) return ucaAbort;
    return AskOnMainThread(S, R);
  }
  const HWND target = SyncTarget();
  if (target == 0) return ucaAbort;
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  LRESULT answer = ucaAbort;
  // The prompt closes itself after its time-out; the wait allows for that.
  const std::uint32_t wait = static_cast<std::uint32_t>(TlsSocketServices().TrustPromptTimeoutMs) + 30000;
  if (!SendMessageTimeout(target, kTrustQuestionMessage, 0, 0, std::make_unique<TTrustQuestion>(&S, R, abandoned),
                          wait, &answer)) {
    abandoned->store(true);
    return ucaAbort;
  }
  return static_cast<TUnknownCaResult>(answer);
}

std::u16string TrustQuestionServerText(TTLSAbstractSocket &S) {
  return u"Server: " + S.VerifiedHost + u":" + Utf8ToUtf16(std::to_string(S.PeerPort())) +
         u"\nSHA-256 fingerprint: " + Utf8ToUtf16(S.Fingerprint) + u"\n\n";
}

void PostClearTextNotice(const std::u16string &Text) {
  if (IsMainThread()) {
    TlsSocketServices().ShowClearTextNotice(Text);
    return;
  }
  const HWND target = SyncTarget();
  if (target != 0) PostMessage(target, kClearTextNoticeMessage, 0, 0, std::make_unique<TNoticeText>(Text));
}
