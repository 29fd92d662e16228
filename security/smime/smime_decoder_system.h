#pragma once
// The decoder of S/MIME engine 1: opens EnvelopedData with the private keys
// of the key token's "MY" certificates and checks SignedData, each signer's
// certificate with the system's purpose check (smime_system_certs.h).

#include <cstdint>
#include <memory>
#include <string>

#include "security/smime/smime_decoder.h"
#include "security/smime/smime_system_certs.h"

enum TErrorLevel {
  elUndef,
  elNoError,
  elVerifyMessageHash,
  elVerifySignerCertificateWin,
  elVerifySignerCertificateTrust,
  elCertInvalidKeyUsage,
  elCertUnallowedRoot,
  // Valid signatures, but the From or Sender addresses are not the signers'.
  elSenderMismatch,
  // A valid signature over another kind of object than mail content.
  elWrongContentType,
};

class TPKCS7VerifyResultCryptoAPI : public TCodedVerifyResult {
public:
  TPKCS7VerifyResultCryptoAPI() : TCodedVerifyResult(0) {}
  TErrorLevel Level = elUndef;
  std::u16string WinError;      // the error's text (signature or chain), empty for none
  std::uint32_t TrustError = 0; // the chain's trust error bits
  TCertStore Signers;
  std::string P7Data;           // the PKCS #7 object
  std::u16string ProviderName;
  std::vector<std::string> Usages;  // the extended key usages of the signers' certificates
  // 1 for elNoError, else 0.
  std::int32_t GetResultCode() const { return Level == elNoError ? 1 : 0; }
  bool GetFirstCertificate(TStream &AOutput) const {
    (void)AOutput;
    return false;
  }
  std::string GetTextuallDetails() const { return "???"; }
  // The text of the level (trust texts joined by Separator).
  std::u16string LevelText(const std::u16string &Separator) const;
  // With signer certificates the selection dialog over them, titled "Valid
  // Signature" or "Invalid Signature" with the text; else an information
  // box (valid) or an error box.
  void Show(HWND AOwner) const;
};

class TSecureMailDecoderCryptoAPI : public TSecureMailDecoderAbstract {
public:
  // Opens the whole of sIn: 1 the content written, 2 a nested SignedData
  // written, 0 failure (told in a box owned by AOwner).
  int DecodePKCS7(TStream &sIn, TStream &sOut, HWND AOwner, TSmimeAccount &AUser) override;
  std::unique_ptr<TPKCS7VerifyResultCryptoAPI> VerifyPKCS7(TStream *sInData, TStream &sInPKCS, HWND AOwner,
                                                           const std::vector<std::string> *SenderEmails,
                                                           TStream *sOut);
  std::unique_ptr<TCodedVerifyResult> Verify(TStream *sInData, TStream &sInPKCS, HWND AOwner,
                                             const std::vector<std::string> *SenderEmails, TStream *sOut) override {
    return VerifyPKCS7(sInData, sInPKCS, AOwner, SenderEmails, sOut);
  }
  // Onto the key token, beside its other certificates without a key.
  bool CertImportPKCS7(const std::string &Data, const std::string &AEmail, TUser *AUser, HWND AOwner) override;
};
