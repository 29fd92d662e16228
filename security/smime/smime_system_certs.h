#pragma once
// The system's certificates for S/MIME engine 1: the stores "MY" (the
// certificates on the PKCS#11 key token whose private key is on it),
// "AddressBook" (the token's other certificates), "Trust" and "CA" (the
// system trust store, OpenSSL's default verify paths); finding a certificate
// by e-mail address, checking one for a purpose with OpenSSL's verifier and
// the texts of its trust errors. The TLS check over the system store uses the
// same purpose check and texts.

#include <openssl/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_loop.h"

struct TX509Free {
  void operator()(X509 *X) const;
};
using TX509Owned = std::unique_ptr<X509, TX509Free>;
// A new reference to X (null stays null).
TX509Owned X509Ref(X509 *X);

// One certificate of a store; a certificate on the token carries where it lies.
struct TSystemCert {
  TX509Owned Cert;
  std::string TokenSernum;          // empty outside the token
  std::vector<std::uint8_t> KeyId;  // its CKA_ID on the token
  bool HasPrivateKey = false;       // a private key with the same id is on the token
};

// A collection of certificates (a certificate already there counts as added).
class TCertStore {
public:
  bool Add(const TSystemCert &C);
  bool Add(X509 *X);
  std::size_t Count() const { return fCerts.size(); }
  const TSystemCert &operator[](std::size_t I) const { return fCerts[I]; }
  const std::vector<TSystemCert> &Certs() const { return fCerts; }
  // The certificate with this issuer (DER name) and serial number (INTEGER contents), or null.
  const TSystemCert *FindByIssuerSerial(const std::string &IssuerDer, const std::string &Serial) const;

private:
  std::vector<TSystemCert> fCerts;
};

// The provider: the PKCS#11 module whose token holds "MY" and "AddressBook".
// With "Never use other providers" and a provider name ("CSP"), that module
// must load; otherwise the key token's module serves. False with the reason.
bool AcquireProvider(std::string &ModulePath, std::u16string &Reason);
// The same for a provider name and "Never use other providers" given.
bool AcquireProviderFor(const std::u16string &Provider, bool OnlyThisOne, std::string &ModulePath,
                        std::u16string &Reason);
// The PKCS#11 modules of the system that may serve as providers: the key
// token's module first, then those registered with p11-kit, each once.
std::vector<std::u16string> SystemProviderModules();
// "Cannot access the cryptographic service provider" with the reason, in an error box.
void ShowProviderFailure(const std::u16string &Reason, HWND Owner);

// The four system stores of one operation, read on first use; the token is
// logged on (PIN through the token PIN box) to learn which keys it holds.
// Without WithKeys there is no logon: every certificate of the token counts
// to "AddressBook" (enough for checking signatures).
class TSystemStores {
public:
  explicit TSystemStores(std::string ModulePath, HWND Owner = 0, bool WithKeys = true)
      : fModule(std::move(ModulePath)), fOwner(Owner), fWithKeys(WithKeys) {}
  ~TSystemStores();
  TSystemStores(const TSystemStores &) = delete;
  TSystemStores &operator=(const TSystemStores &) = delete;
  // The PIN the logon to the token of this serial number took, for the token
  // keys of the same operation (so the user is asked once); null before a
  // logon succeeded. Wiped with the stores.
  const std::string *TokenPin(const std::string &Sernum) const;
  // "MY", "AddressBook", "Trust" or "CA" (the last two are one: the system's roots).
  const TCertStore &Store(const std::string &Name);
  // The certificate of these names in the four stores in their order, or null.
  const TSystemCert *FindByIssuerSerial(const std::string &IssuerDer, const std::string &Serial);
  static const char *const kNames[4];

private:
  void ReadToken();
  std::string fModule;
  HWND fOwner;
  bool fWithKeys;
  bool fTokenRead = false, fRootsRead = false;
  std::vector<std::pair<std::string, std::string>> fPins;  // token serial number, PIN
  TCertStore fMy, fAddressBook, fRoots;
};

// The next certificate of Certs from index From on whose subject alternative
// name holds Address as an RFC 822 name, or, without that extension, whose
// e-mail name is Address (case ignored, blanks trimmed): its index, or -1.
int FindCertByEmail(const std::vector<TSystemCert> &Certs, const std::string &Address, std::size_t From = 0);

// What a certificate is checked for.
enum TCertificatePurpose {
  cpViewCertificate,
  cpEncryptMailMessage,
  cpVerifyMailMessage,
  cpServerTLS,
  cpVerifyListedRoot,
  cpVerifyCountersignature,
  cpVerifyTimestamp,
};

// Results of VerifyCertForPurpose.
enum : int {
  vcpChainFailed = 1,
  vcpTrustError = 2,
  vcpPolicyFailed = 3,
  vcpPolicyError = 4,
  vcpWrongPurpose = 5,
  vcpRootNotAllowed = 6,
  vcpValid = 7,
};

// Trust error bits of a chain.
enum : std::uint32_t {
  tsNotTimeValid = 0x1,
  tsRevoked = 0x4,
  tsBadSignature = 0x8,
  tsWrongUsage = 0x10,
  tsUntrustedRoot = 0x20,
  tsRevocationUnknown = 0x40,
  tsInvalidBasicConstraints = 0x400,
  tsInvalidNameConstraints = 0x800,
  tsPartialChain = 0x10000,
};

// What a check may use besides the system's roots.
struct TCertCheckExtras {
  std::vector<X509 *> Certs;      // intermediates (not trusted)
  std::vector<X509_CRL *> Crls;   // revocation lists; revocation is checked only where one is present
  std::vector<X509 *> Roots;      // when not empty, the trusted roots instead of the system's
  int SecurityLevel = 0;          // when above 0, the least key size and digest every certificate of the chain needs
  int ChainPurpose = 0;           // when above 0, the verifier's purpose (X509_PURPOSE_*) the whole chain is held to
};

// Checks Cert for Purpose: key usage, extended key usage (each OID added to
// Usages when given), the chain to a trusted root at the verification time
// with revocation checking (the time of SmimeVerifyClock; an unknown revocation status is checked again
// without it); 1 to 7 above. TrustStatus gets the chain's error bits,
// PolicyStatus the verifier's error. ChainStore, when given, receives the
// chain's certificates except its root.
int VerifyCertForPurpose(X509 *Cert, std::uint32_t &TrustStatus, int &PolicyStatus, const TCertCheckExtras *Extras,
                         std::vector<std::string> *Usages, TCertificatePurpose Purpose, TCertStore *ChainStore);
// The trust error bits of one verifier error (0 for none).
std::uint32_t TrustBitsOfVerifyError(int Error);
// One text per set bit from the lowest up, joined by Separator.
std::u16string TrustStatusText(std::uint32_t Bits, const std::u16string &Separator);

// The algorithm ids of "CSP Encrypt" and "CSP Hash": the cipher and the
// digest (with its micalg name); -1, 0 or an unknown id give AES-256 and SHA-256.
const EVP_CIPHER *CipherOfAlgId(int AlgId);
const EVP_MD *DigestOfAlgId(int AlgId, std::string &Micalg);
// The ciphers and digests of the map, each with its name and algorithm id.
struct TAlgorithmName {
  const char16_t *Name;
  int AlgId;
};
const std::vector<TAlgorithmName> &SystemCiphers();
const std::vector<TAlgorithmName> &SystemDigests();

// The certificate selection dialog over a store: the chosen index or -1
// (Cancel). Filled by the user interface; without it nothing is chosen.
using TSelectCertificateDialog = std::function<int(const TCertStore &Store, HWND Owner, const std::u16string &Title,
                                                   const std::u16string &Text)>;
TSelectCertificateDialog &SelectCertificateDialog();
// The certificate manager over the system stores; false when it cannot be shown.
std::function<bool(HWND Owner)> &ShowSystemCertManager();

// The subject of a certificate on one line, its e-mail addresses, its serial number in hex.
std::u16string CertSubjectText(X509 *X);
std::u16string CertIssuerText(X509 *X);
std::string CertSerialHex(X509 *X);
std::u16string CertValidityText(X509 *X);
// The DER of a certificate's issuer name and the contents of its serial number's INTEGER.
std::string CertIssuerDer(X509 *X);
std::string CertSerialBytes(X509 *X);
// The text of the last OpenSSL error of this thread (the queue is emptied).
std::u16string OpenSslErrorText();
