#pragma once
// Verification of a TLS server's certificates. Two engines: the system
// engine checks the chain against the system's trusted roots
// (ca-certificates, or SSL_CERT_FILE / SSL_CERT_DIR when set) and cannot
// take new roots; the internal engine checks it against the same system
// roots and the trusted-root book, to which the user may add a root from
// the trust prompt. Both check the host name afterwards and describe the
// certificate for the account log.

#include <openssl/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/settings_services.h"
#include "net/tls/tls_types.h"

class TTLSAbstractSocket;
class TCertWrapper;

class TtlsVerifyEngineAbstract {
public:
  virtual ~TtlsVerifyEngineAbstract() = default;
  // True when the certificate is accepted. AResult gets the verdict; CertInfo,
  // SubjectCaption and Issuers describe the server's certificate; Log says
  // why it was refused (empty when accepted).
  virtual bool VerifyCertificate(const std::u16string &DestinationHost, TTLSAbstractSocket &s,
                                 tlsVerifyResult &AResult, std::u16string &CertInfo, std::u16string &SubjectCaption,
                                 std::u16string &Log, std::vector<std::u16string> &Issuers) = 0;
  // Whether the trust prompt may add a root to the trusted store.
  virtual bool CanAddToTrusted() const = 0;
};

// The chain check of the system engine: the purpose check of the system's
// certificates (server authentication, the chain to the system's roots at
// the given security level), filled at start-up by the program. Result is
// that check's answer, 1 to 7 (7 valid); TrustStatus its trust error bits
// (result 2) with their texts in TrustText, PolicyStatus the verifier's
// error (result 4). While unfilled the engine checks the chain with
// OpenSSL's verifier itself.
struct TTlsSystemChainVerdict {
  int Result = 0;
  std::uint32_t TrustStatus = 0;
  int PolicyStatus = 0;
  std::u16string TrustText;
};
using TTlsSystemChainCheck = std::function<TTlsSystemChainVerdict(
    X509 *Leaf, const std::vector<X509 *> &Intermediates, int SecurityLevel)>;
TTlsSystemChainCheck &TlsSystemChainCheck();

// The engine the process uses; the S/MIME engine setting chooses it.
TtlsVerifyEngineAbstract &TlsVerifyEngine();
// The system engine whatever the setting (callers that must not prompt for roots).
TtlsVerifyEngineAbstract &TlsSystemVerifyEngine();
void SetTlsVerifyEngineClass(TTlsVerifyEngineClass C);
TTlsVerifyEngineClass TlsVerifyEngineClass();

// The trusted-root book of the internal engine. The address book keeps the
// real one; until it registers its own, an empty book in memory stands in.
// Calls may come from any thread.
class TTrustedRootBook {
public:
  virtual ~TTrustedRootBook() = default;
  // The DER certificates of the trusted roots.
  virtual std::vector<std::vector<std::uint8_t>> Roots() = 0;
  // Adds a root; raises Exception with a message when it cannot.
  virtual void AddRoot(const std::vector<std::uint8_t> &Der) = 0;
  // A number that changes whenever the roots change (the engine builds its
  // store of roots again only then).
  virtual std::uint64_t Revision() = 0;
};
TTrustedRootBook &TrustedRootBook();
void SetTrustedRootBook(std::shared_ptr<TTrustedRootBook> Book);

// Adds the root that the verification found for S (its CertRoot) to the
// trusted-root book; raises Exception when there is none or it fails.
void AddCertRootToTrusted(TTLSAbstractSocket &S);

// The user's answers to the trust prompt: each holds for one host, port and
// server certificate (its SHA-256 fingerprint) only, so that another host,
// or the same host with another certificate, is asked again. Answers for the
// run ("OK") are kept while the program runs; pinned answers ("Add to
// Trusted") also go to their file in the encrypted store, when one is set,
// and are read from it at the next start. Calls may come from any thread.
void RememberServerCertificate(const std::u16string &Host, std::uint16_t Port, const std::string &Fingerprint,
                               bool Pinned);
bool ServerCertificateAccepted(const std::u16string &Host, std::uint16_t Port, const std::string &Fingerprint);
// Pins the certificate the verification saw on S for its host and port;
// raises Exception when the verification saw none.
void PinServerCertificate(TTLSAbstractSocket &S);
// Forgets every answer and the file (tests).
void ForgetServerCertificates();
// The file that keeps the pinned answers (empty: none, the answers stay for
// the run); its answers are read at once. The program's start sets it.
void SetPinnedCertificatesFile(const std::u16string &FileName);
// The pinned answers, for the list where the user removes them.
struct TPinnedServerCertificate {
  std::u16string Host;
  std::uint16_t Port = 0;
  std::string Fingerprint;  // SHA-256 of the certificate, hexadecimal
};
std::vector<TPinnedServerCertificate> PinnedServerCertificates();
// Removes a pinned answer (its file too): that certificate is asked about again.
void UnpinServerCertificate(const std::u16string &Host, std::uint16_t Port, const std::string &Fingerprint);

// Whether a certificate name pattern covers Host: a wildcard only as the
// whole left-most label of a pattern with at least two further labels, and
// for exactly one label; no wildcard for IP literals; case does not matter.
bool HostMatches(const std::u16string &Host, const std::u16string &Pattern);
// Whether the DER certificate is for Host: an IP literal against its IP
// address entries, a name against its DNS alternative names (its common name
// only when it has none).
bool CertificateMatchesHost(const std::vector<std::uint8_t> &Der, const std::u16string &Host);

// The fatal alert description that the engine sends for R (0 when none).
std::uint8_t VerifyResultAlertDescription(tlsVerifyResult R);
// The text of that alert ("???" when none).
std::u16string VerifyResultText(tlsVerifyResult R);
