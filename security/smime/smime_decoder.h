#pragma once
// Incoming S/MIME: the active decoder opens EnvelopedData with the account's
// keys and checks SignedData (attached or detached) against the trusted
// roots, the certificates the message carries and those of the address
// books. Its result carries the verification code that the signature window
// and the viewer's security objects show.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "model/secure_content.h"
#include "platform/message_loop.h"
#include "security/smime/smime_account.h"

// Verification codes.
enum : std::int32_t {
  pvrCantPrepareContent = 1,
  pvrNoSignatures = 2,
  pvrInvalid = 3,
  pvrSenderMismatch = 4,
  pvrCannotParse = 5,
  pvrVerified = 6,
  pvrReadError = 7,
  pvrWriteError = 8,
  pvrExpired = 11,
  // The signature is over another kind of object than mail (or file) content.
  pvrWrongContentType = 12,
};

struct TPKCS7Signer;

// A time-stamp token of a signer.
struct TPKCS7Timestamp {
  std::time_t GenTime = 0;  // the token's generation time (Unix seconds), 0 when unreadable
  int Status = 0;           // 0 "Invalid", 1 "Valid", 2 "Expired"
  std::vector<TPKCS7Signer> Signers;   // the signers of the token (the time-stamp authority)
  std::vector<std::string> AuxCerts;   // the certificates the token carries (DER)
};

// The signer results: the texts of the signature window.
enum : int {
  psrCertNotFound = 1,
  psrInvalidCert = 2,
  psrSignatureError = 8,
  psrOK = 10,
};

// One signer of a checked message.
struct TPKCS7Signer {
  std::string Subject;                 // the certificate's subject, one line; empty when not found
  std::string Issuer;                  // the issuer's name, one line (also when only issuer and serial are known)
  std::vector<std::string> Addresses;  // its e-mail addresses, lower-case
  std::string CertDer;                 // the signer's certificate, empty when not found
  int Status = 0;                      // 0 "Invalid", 1 "Valid", 2 "Expired"
  int SignerResult = 0;                // psrCertNotFound ... psrOK
  std::time_t SigningTime = 0;         // the signed signing-time attribute, 0 without one
  std::vector<TPKCS7Timestamp> Timestamps;
  std::vector<TPKCS7Signer> CounterSignatures;  // its counter-signers, each with its own
};

// The result of VerifyPKCS7. Code (the model's) is GetResultCode: 1 valid,
// 2 valid with an expired certificate, 0 otherwise.
class TPKCS7VerifyResultInt : public TCodedVerifyResult {
public:
  explicit TPKCS7VerifyResultInt(std::int32_t ACode);
  std::int32_t FCode;
  std::vector<TPKCS7Signer> Signers;
  std::vector<std::string> AuxCerts;  // the certificates the object carries (DER)
  std::string ContentType;            // pvrWrongContentType: the signed object's type (dotted)
  std::int32_t GetResultCode() const;
  std::u16string DisplayStringW() const;
  // Writes the first signer's certificate (DER); false without one.
  bool GetFirstCertificate(TStream &AOutput) const;
  // The details as an XML document (UTF-8) with fixed element names, every value escaped.
  std::string GetTextuallDetails() const;
  // Shows the result in the signature window (SmimeShowVerifyResult).
  void Show(HWND AOwner) const;
};

// The signature window over an internal decoder's result; filled by the
// user interface (without it the verdict is shown in a box).
std::function<void(const TPKCS7VerifyResultInt &R, HWND Owner)> &SmimeShowVerifyResult();

class TSecureMailDecoderAbstract : public TSMimeDecoder {
public:
  // Opens the EnvelopedData of sIn into sOut: 1 data written, 2 a nested CMS
  // object written, 0 failure; raises EMS_CannotDecrypt with the error text.
  virtual int DecodePKCS7(TStream &sIn, TStream &sOut, HWND AOwner, TSmimeAccount &AUser) = 0;
  // Checks the SignedData of sInPKCS; sInData is the signed content of a
  // detached signature or nullptr; sOut, when given, receives the content
  // after a good check; SenderEmails are the message's sender addresses.
  // The result is the decoder's own kind (VerifyPKCS7 of each decoder).
  virtual std::unique_ptr<TCodedVerifyResult> Verify(TStream *sInData, TStream &sInPKCS, HWND AOwner,
                                                     const std::vector<std::string> *SenderEmails, TStream *sOut) = 0;
  // Checks a signed file as Verify does without senders, the signers'
  // certificates checked for signing files; by default as for mail.
  virtual std::unique_ptr<TCodedVerifyResult> VerifyFile(TStream *sInData, TStream &sInPKCS, HWND AOwner,
                                                         TStream *sOut) {
    return Verify(sInData, sInPKCS, AOwner, nullptr, sOut);
  }
  // "Import Certificate": the certificates of the SignedData in Data whose
  // signer is AEmail (its signature and certificate valid) go where the
  // engine keeps other people's certificates, for the account AUser; the
  // import report is shown. False when none went in (a decoder without a
  // place for them imports nothing).
  virtual bool CertImportPKCS7(const std::string &Data, const std::string &AEmail, TUser *AUser, HWND AOwner) {
    (void)Data, (void)AEmail, (void)AUser, (void)AOwner;
    return false;
  }
};

class TSecureMailDecoderInt : public TSecureMailDecoderAbstract {
public:
  int DecodePKCS7(TStream &sIn, TStream &sOut, HWND AOwner, TSmimeAccount &AUser) override;
  std::unique_ptr<TPKCS7VerifyResultInt> VerifyPKCS7(TStream *sInData, TStream &sInPKCS, HWND AOwner,
                                                     const std::vector<std::string> *SenderEmails, TStream *sOut);
  std::unique_ptr<TCodedVerifyResult> Verify(TStream *sInData, TStream &sInPKCS, HWND AOwner,
                                             const std::vector<std::string> *SenderEmails, TStream *sOut) override {
    return VerifyPKCS7(sInData, sInPKCS, AOwner, SenderEmails, sOut);
  }
  // A file's signer may sign: its key usage allows signatures and its
  // extended key usage, when it has one, e-mail protection, code signing or
  // any purpose.
  std::unique_ptr<TCodedVerifyResult> VerifyFile(TStream *sInData, TStream &sInPKCS, HWND AOwner,
                                                 TStream *sOut) override;
  // Into the account's certificates.
  bool CertImportPKCS7(const std::string &Data, const std::string &AEmail, TUser *AUser, HWND AOwner) override;
};

// The trusted roots of verification (PEM or DER certificates); by default the
// system's certificate folder.
std::function<std::vector<std::string>()> &SmimeTrustedRoots();
// The clock of verification (Unix seconds); the system clock by default.
std::function<std::time_t()> &SmimeVerifyClock();

// The internal decoder, made by the start-up step "InitializeMsgLoad".
TSecureMailDecoderInt *InternalSmimeDecoder();
// The system engine's decoder (engine 1), made alongside it.
TSecureMailDecoderAbstract *SystemSmimeDecoder();
// The decoder in use: the system one when "Engine" is 1, else the internal one.
TSecureMailDecoderAbstract *CurrentSmimeDecoder();
