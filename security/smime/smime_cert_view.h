#pragma once
// What the certificate window shows of one certificate, without a window:
// its chain up to a root, the check of each link, the purposes it can serve,
// its fields, and the general page as HTML (every certificate text escaped).
// The trusted roots of these checks are those of verification
// (SmimeTrustedRoots) and the roots the user added to the trusted-roots book.

#include <openssl/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "security/smime/smime_system_certs.h"

class TUser;

// Results of a certificate check (the status texts of the window).
enum : int {
  cvrError = 0,
  cvrValid = 1,
  cvrUntrustedRoot = 2,
  cvrBadSignature = 3,
  cvrRevoked = 4,
  cvrNotYetValid = 5,
  cvrExpired = 6,
  cvrIncompleteChain = 7,
  cvrInvalidCA = 8,
  cvrNotFound = 16,
  cvrWrongPurpose = 17,
};

// The text of a check result.
std::u16string CertVerifyResultText(int Result);

// The trusted-roots address book and the address books' certificates: an
// interface the address book fills; without one no root is trusted besides
// those of verification and nothing can be added.
class TCertAddressBooks {
public:
  virtual ~TCertAddressBooks() = default;
  // The roots the user made trusted.
  virtual std::vector<TX509Owned> TrustedRoots() = 0;
  // Adds a root to the trusted-roots book; false when it could not.
  virtual bool AddTrustedRoot(X509 *Cert) = 0;
  // Adds the certificate to the entry of its e-mail address (the account's
  // certificates as extra source) and gives the import report.
  virtual std::u16string AddCertToAddrItem(X509 *Cert, TObject *AUser) = 0;
  // Stores the certificates of a received message's signers ("Import
  // Certificate") and adds the import report's facts; false with Error when
  // they could not be stored. By default they join the account's certificates.
  virtual bool StoreReceivedCerts(const std::vector<TX509Owned> &Certs, TUser *User, HWND Owner, int &Count,
                                  std::vector<std::u16string> &AlreadyPresent, std::u16string &Error);
};
TCertAddressBooks *&CertAddressBooks();

// The clock of the window's checks (Unix seconds); the verification clock by default.
std::function<std::time_t()> &CertViewClock();

// Whether the certificate is one of the trusted roots.
bool IsTrustedRoot(X509 *Cert);
// A self-signed certificate (its issuer is its subject and its key signed it).
bool IsSelfSigned(X509 *Cert);

// The chain of Cert from itself up to its root as far as it can be built from
// Extras and the trusted roots; element 0 is Cert itself.
std::vector<TX509Owned> BuildCertChain(X509 *Cert, const std::vector<X509 *> &Extras);
// Checks Cert for Purpose with Extras as intermediates: cvrValid ... cvrWrongPurpose.
int CheckCertificate(X509 *Cert, const std::vector<X509 *> &Extras, TCertificatePurpose Purpose);
// Whether the certificate's key usages allow the purpose (no restriction allows all).
bool CertHasPurpose(X509 *Cert, TCertificatePurpose Purpose);
// Bit 0: a qualified certificate of the EU directive (QcCompliance statement).
int CertQualifiedFlags(X509 *Cert);

// One field of the details page.
struct TCertDetail {
  int Kind = 0;             // 0 version 1 field, 1 extension, 2 critical extension, 3 property
  std::u16string Caption;
  std::u16string Value;     // one line
  std::u16string LongText;  // the whole value, empty when Value says it all
};
std::vector<TCertDetail> CertDetails(X509 *Cert);

// The subject's and the issuer's captions (their common name, else the e-mail
// address, else the whole name on one line) and a validity date (UTC).
std::u16string CertSubjectCaption(X509 *Cert);
std::u16string CertIssuerCaption(X509 *Cert);
std::u16string CertTimeCaption(const ASN1_TIME *T);
std::u16string UnixTimeCaption(std::time_t T);

// What the general page says of a certificate.
struct TCertGeneralInfo {
  int QualifiedFlags = 0;
  int Result = cvrError;
  bool CanEncrypt = false, CanVerify = false, CanTLS = false;
  std::u16string Subject, Issuer, ValidFrom, ValidTo;
  bool HasPrivateKey = false;
  bool KeyOnToken = false;
  std::u16string TokenSerial, TokenLabel;
};
TCertGeneralInfo CertGeneralInfo(X509 *Cert, const std::vector<X509 *> &Extras, TCertificatePurpose Purpose,
                                 bool HasPrivateKey);
// The general page (ANSI HTML, non-ASCII as numeric references) with its
// "certviewer:" images.
std::string CertGeneralPageHtml(const TCertGeneralInfo &Info);
