/*
 * Makes the raw tokens of an NTLM logon behind an interface of handles. TAuxSSPI::Create yields
 * the first token, SSPIDoGen turns the server's challenge into the answer, and the destructor
 * wipes the token buffer and passwords and gives the handles back. The contexts sit in a table of
 * the process-wide TSSPI, whose lock is held during a step; a context handle is the slot number
 * plus one. Initialize must have run before the first step, which Create sees to.
 */
#include "net/auth/sspi_logon.h"

#include <openssl/crypto.h>

#include <cstring>

#include "foundation/startup_mgr.h"
#include "platform/utf.h"

namespace {

// The largest token of an exchange: a type 3 message with a long target
// information block stays well below it.
constexpr std::size_t kMaxTokenSize = 12288;

// Overwrites before clearing, because clear() only resets the length. OPENSSL_cleanse is not
// optimised away as a plain memset could be.
void WipeText(std::u16string &S) {
  if (!S.empty()) OPENSSL_cleanse(S.data(), S.size() * sizeof(char16_t));
  S.clear();
}
void WipeBytes(std::string &S) {
  if (!S.empty()) OPENSSL_cleanse(S.data(), S.size());
  S.clear();
}

// Built on first use and only once: after FinalizeSSPI has reset it the pointer stays null, so
// callers of SSPI() must check it.
std::unique_ptr<TSSPI> &Global() {
  static std::unique_ptr<TSSPI> sspi = std::make_unique<TSSPI>();
  return sspi;
}

void FinalizeSSPI() { Global().reset(); }
TStartupRegistration gFinalizeSSPI(FinalizeSSPI, slmShutdown, 19930, u"FinalizeSSPI");

}  // namespace

void InvalidateSecHandle(TSecHandle &H) { H.dwLower = H.dwUpper = -1; }

TSSPI *SSPI() { return Global().get(); }

TSSPI::TSSPI() = default;
TSSPI::~TSSPI() = default;

bool TSSPI::DoIt() {
  Initialized = true;
  FLastFn = ssfQuerySecurityPackageInfoA;
  FLastRes = kSecOk;
  MaxMessageSize = kMaxTokenSize;
  FLastFn = ssfFreeContextBuffer;
  return true;
}

bool TSSPI::Initialize() {
  std::lock_guard<std::recursive_mutex> lock(CS);
  if (!Initialized) fUsable = DoIt();
  return fUsable;
}

// Handle 1 is slot 0 and so on; a handle out of range or a freed slot gives null. The caller must
// hold CS.
TSecContext *TSSPI::Context(const TSecHandle &H) {
  if (!H.Valid() || H.dwLower < 1 || static_cast<std::size_t>(H.dwLower) > fContexts.size()) return nullptr;
  return fContexts[static_cast<std::size_t>(H.dwLower - 1)].get();
}

bool TSSPI::GenClientContext(const void *InData, std::size_t InSize, void *OutData, std::size_t &OutSize,
                             bool &Finished, TSecAuthIdentity &AuthData, TSecHandle &Cred, TSecHandle &Ctxt,
                             const std::u16string &Password, const std::u16string &UserName) {
  std::lock_guard<std::recursive_mutex> lock(CS);
  Finished = false;
  if (UserName.empty() || !fUsable) return false;
  const bool first = InData == nullptr;
  if (first) {
    AuthData.User = UserName;
    AuthData.Domain.clear();
    AuthData.Password = Password;
    AuthData.Flags = 2;
    FLastFn = ssfAcquireCredentialsHandle;
    FLastRes = kSecOk;
    // Nothing is allocated for the credentials. The identity stays in AuthData, from which the
    // second step takes the name and password.
    Cred.dwLower = Cred.dwUpper = 1;
  }
  if (!Cred.Valid()) return false;
  FLastFn = ssfInitializeSecurityContext;
  std::string token;
  if (first) {
    // A new context for the exchange.
    std::size_t slot = 0;
    while (slot < fContexts.size() && fContexts[slot]) ++slot;
    // The lowest free slot is reused and the table never shrinks: with slots 0 and 2 taken, the
    // new context goes to slot 1 and gets handle 2.
    if (slot == fContexts.size()) fContexts.emplace_back();
    fContexts[slot] = std::make_unique<TSecContext>();
    Ctxt.dwLower = static_cast<std::intptr_t>(slot + 1);
    Ctxt.dwUpper = 1;
    TSecContext *c = Context(Ctxt);
    token = c->Client.GetType1Msg();
    c->Step = 1;
    FLastRes = kSecContinueNeeded;
  } else {
    TSecContext *c = Context(Ctxt);
    // A challenge is accepted only after the first token, and once Step is 2 the same context
    // gives no second answer.
    if (!c || c->Step != 1) {
      FLastRes = kSecInvalidToken;
      return false;
    }
    if (!c->Client.PutType2Msg(std::string(static_cast<const char *>(InData), InSize))) {
      FLastRes = kSecInvalidToken;
      return false;
    }
    std::string user = Utf16ToUtf8(AuthData.User), pass = Utf16ToUtf8(AuthData.Password);
    token = c->Client.GetType3Msg(user, pass);
    WipeBytes(pass);
    c->Step = 2;
    FLastRes = kSecOk;
  }
  // A token that does not fit is refused whole and OutSize is left alone. The context keeps its
  // slot until DeleteSecurityContext.
  if (token.size() > OutSize) {
    WipeBytes(token);
    FLastRes = kSecLogonDenied;
    return false;
  }
  std::memcpy(OutData, token.data(), token.size());
  OutSize = token.size();
  WipeBytes(token);
  // The first step ends with kSecContinueNeeded, so only the answer to the challenge finishes the
  // exchange.
  Finished = FLastRes == kSecOk;
  return true;
}

bool TSSPI::FreeCredentialHandle(TSecHandle &H) {
  std::lock_guard<std::recursive_mutex> lock(CS);
  FLastFn = ssfFreeCredentialHandle;
  FLastRes = kSecOk;
  InvalidateSecHandle(H);
  return true;
}

bool TSSPI::DeleteSecurityContext(TSecHandle &H) {
  std::lock_guard<std::recursive_mutex> lock(CS);
  FLastFn = ssfDeleteSecurityContext;
  FLastRes = kSecOk;
  // Emptying the slot instead of erasing it keeps the other handles valid.
  if (Context(H)) fContexts[static_cast<std::size_t>(H.dwLower - 1)].reset();
  InvalidateSecHandle(H);
  return true;
}

std::unique_ptr<TAuxSSPI> TAuxSSPI::Create(const std::u16string &UserName, const std::u16string &Password) {
  TSSPI *sspi = SSPI();
  if (Password.empty() || !sspi || !sspi->Initialize()) return nullptr;
  std::unique_ptr<TAuxSSPI> aux(new TAuxSSPI());
  aux->ShortPwd = Password;
  aux->SSPIUserName = UserName;
  aux->SSPIOutBuf.assign(sspi->MaxMessageSize, 0);
  InvalidateSecHandle(aux->g_hcred);
  InvalidateSecHandle(aux->g_hctxt);
  if (!aux->SSPIDoGen(nullptr, 0)) return nullptr;  // the destructor cleans up
  return aux;
}

bool TAuxSSPI::SSPIDoGen(const void *InData, std::size_t InSize) {
  TSSPI *sspi = SSPI();
  if (!sspi || SSPIOutBuf.empty()) return false;
  // The step before left its token's length here, so the full room of 12288 bytes has to be
  // restored. A failed step leaves that value standing, so Token() has a meaning only after true.
  SSPIOutSize = sspi->MaxMessageSize;
  return sspi->GenClientContext(InData, InSize, SSPIOutBuf.data(), SSPIOutSize, SSPIAuthFinished, AuthData, g_hcred,
                                g_hctxt, ShortPwd, SSPIUserName);
}

// After FinalizeSSPI the contexts have gone with the TSSPI and only the handles are reset. A
// second call finds an empty buffer and invalid handles. ShortPwd is kept until the destructor.
void TAuxSSPI::CleanupSSPI() {
  if (!SSPIOutBuf.empty()) OPENSSL_cleanse(SSPIOutBuf.data(), SSPIOutBuf.size());
  SSPIOutBuf.clear();
  SSPIOutBuf.shrink_to_fit();
  SSPIOutSize = 0;
  TSSPI *sspi = SSPI();
  if (g_hctxt.Valid()) {
    if (sspi) sspi->DeleteSecurityContext(g_hctxt);
    InvalidateSecHandle(g_hctxt);
  }
  if (g_hcred.Valid()) {
    if (sspi) sspi->FreeCredentialHandle(g_hcred);
    InvalidateSecHandle(g_hcred);
  }
  WipeText(AuthData.Password);
}

TAuxSSPI::~TAuxSSPI() {
  CleanupSSPI();
  WipeText(ShortPwd);
}
