#pragma once
// The logon through a security package, as the SMTP logon (NTLM, MSN), the
// POP3 session and the proxy logon of the HTTP client use it: one exchange of
// raw tokens with an explicit user name and password. On this system the
// package is the program's own NTLM client; TSSPI is the process-wide
// interface object and TAuxSSPI the state of one exchange. The protocols carry
// the tokens base64-encoded; this unit only makes and reads the raw tokens.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/auth/ntlm_client.h"

// The calls of the interface, for FLastFn.
enum TSSPIFunction {
  ssfNone,
  ssfQuerySecurityPackageInfoA,
  ssfAcquireCredentialsHandle,
  ssfInitializeSecurityContext,
  ssfCompleteAuthToken,
  ssfDeleteSecurityContext,
  ssfFreeCredentialHandle,
  ssfFreeContextBuffer,
};

// Status codes of a step.
constexpr std::int32_t kSecOk = 0;
constexpr std::int32_t kSecContinueNeeded = 0x00090312;
constexpr std::int32_t kSecInvalidToken = static_cast<std::int32_t>(0x80090308);
constexpr std::int32_t kSecLogonDenied = static_cast<std::int32_t>(0x8009030C);

// A handle of the interface; invalid when either word is -1.
struct TSecHandle {
  std::intptr_t dwLower = -1, dwUpper = -1;
  bool Valid() const { return dwLower != -1 && dwUpper != -1; }
};
void InvalidateSecHandle(TSecHandle &H);

// The explicit identity of a logon (UTF-16, flags 2: Unicode).
struct TSecAuthIdentity {
  std::u16string User, Domain, Password;
  std::uint32_t Flags = 2;
};

// The state of a context: the NTLM client and how far the exchange went.
struct TSecContext {
  TNTLM_Client Client;
  int Step = 0;  // 1 after the negotiate token
};

class TSSPI {
public:
  TSSPI();
  ~TSSPI();
  // Loads the package on the first call; whether it is usable.
  bool Initialize();
  // One client step: without input the first token, with the server's
  // challenge the answer. OutSize: room in OutData on input, the token's
  // length on output. Finished: the exchange is complete.
  bool GenClientContext(const void *InData, std::size_t InSize, void *OutData, std::size_t &OutSize, bool &Finished,
                        TSecAuthIdentity &AuthData, TSecHandle &Cred, TSecHandle &Ctxt, const std::u16string &Password,
                        const std::u16string &UserName);
  bool FreeCredentialHandle(TSecHandle &H);
  bool DeleteSecurityContext(TSecHandle &H);

  TSSPIFunction FLastFn = ssfNone;
  std::int32_t FLastRes = 0;
  std::size_t MaxMessageSize = 0;
  bool Initialized = false;

private:
  bool DoIt();
  TSecContext *Context(const TSecHandle &H);
  std::recursive_mutex CS;
  bool fUsable = false;
  std::vector<std::unique_ptr<TSecContext>> fContexts;  // by handle (dwLower - 1)
};

// The process-wide interface object (freed by the shutdown step "FinalizeSSPI").
TSSPI *SSPI();

class TAuxSSPI {
public:
  // The state for User and Password with its first token made; null without a
  // password or when the first step fails.
  static std::unique_ptr<TAuxSSPI> Create(const std::u16string &UserName, const std::u16string &Password);
  ~TAuxSSPI();
  // The next token from a server challenge (SSPIOutSize is reset first).
  bool SSPIDoGen(const void *InData, std::size_t InSize);
  // Wipes and frees the token buffer, deletes the context and the credentials.
  void CleanupSSPI();

  TSecAuthIdentity AuthData;
  TSecHandle g_hcred, g_hctxt;
  std::vector<std::uint8_t> SSPIOutBuf;
  std::size_t SSPIOutSize = 0;
  bool SSPIAuthFinished = false;
  std::u16string SSPIUserName, ShortPwd;

  // The produced token as bytes.
  std::string Token() const { return std::string(SSPIOutBuf.begin(), SSPIOutBuf.begin() + static_cast<std::ptrdiff_t>(SSPIOutSize)); }

private:
  TAuxSSPI() = default;
};
