#pragma once
// The security parts of a loaded message: S/MIME envelopes, signed
// multiparts (S/MIME and OpenPGP), OpenPGP/MIME encrypted multiparts and
// OpenPGP key parts become security objects and the parts that stand for them.
// The cryptographic work belongs to the secure-mail back ends; they replace
// the object maker and the decoder hooks below. InstallSecureContentHooks puts
// the part handlers into the content loader's hook table.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/streams.h"
#include "model/content_loader.h"
#include "model/security_objects.h"

// What a security object made while loading stands for.
enum TSecurityObjectKind : int {
  sokSMimeSigned = 0,
  sokSMimeCrypted = 1,
  sokPGPCrypted = 2,
  sokPGPSigned = 3,
  sokPGPKeys = 4,
};

// A back end's answer to a signature check with its result code (1: good).
class TCodedVerifyResult : public TSignatureVerifyResult {
public:
  explicit TCodedVerifyResult(std::int32_t ACode) : Code(ACode) {}
  std::int32_t Code;
};

// The object the loader keeps when no back end is installed: it knows its
// kind and holds its data, and it cannot check or decrypt anything.
class TLoadedSecurityObject : public TMailSecurityObject {
public:
  TLoadedSecurityObject(TSecurityObjectKind AKind, std::unique_ptr<TStream> AData, int ACertCount,
                        std::u16string AFrom, std::string AHeaders = std::string())
      : Kind(AKind), Data(std::move(AData)), CertCount(ACertCount), From(std::move(AFrom)),
        Headers(std::move(AHeaders)) {}
  const char *ClassName() const override { return "TLoadedSecurityObject"; }
  void DecryptToFrame(TObject *, bool, TUser *) override {}
  void FillMenu(TObject *) override {}
  bool IsSignature() override { return Kind == sokSMimeSigned || Kind == sokPGPSigned; }
  bool IsEncrypted() override { return Kind == sokSMimeCrypted || Kind == sokPGPCrypted; }
  bool IsKey() override { return Kind == sokPGPKeys; }
  // 0 OpenPGP, 1 S/MIME.
  std::int32_t GetSecurityType() override { return Kind <= sokSMimeCrypted ? 1 : 0; }
  // A signature checked while loading answers that check.
  TMailSignatureStatus SignatureStatus() override;
  bool Check(std::unique_ptr<TStringList> &RetSigners, std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult,
             bool Silent) override;

  TSecurityObjectKind Kind;
  std::unique_ptr<TStream> Data;  // a memory stream, or a temporary file for large material
  int CertCount;
  std::u16string From;
  // The message's header lines without content fields (S/MIME envelopes).
  std::string Headers;
  std::unique_ptr<TSignatureVerifyResult> Result;  // the check made while loading, if any
};

struct TSecureContentServices {
  // Makes the security object of a kind from its data (owned by the object);
  // Headers are the message's header lines without content fields, given
  // for S/MIME envelopes.
  std::function<std::unique_ptr<TMailSecurityObject>(TSecurityObjectKind, std::unique_ptr<TStream> Data,
                                                     int CertCount, const std::u16string &From,
                                                     const std::string &Headers)>
      MakeObject = [](TSecurityObjectKind K, std::unique_ptr<TStream> D, int C, const std::u16string &F,
                      const std::string &H) {
        return std::unique_ptr<TMailSecurityObject>(new TLoadedSecurityObject(K, std::move(D), C, F, H));
      };
  // The secure-mail decoder: decrypts an S/MIME envelope into Out (true on
  // success). Without it the envelope stays encrypted.
  std::function<bool(TMemoryStream &Envelope, TStream &Out, TForm *, TUser *)> DecodePKCS7;
  // The secure-mail decoder's check of S/MIME signed data: Signature holds
  // the CMS data, Content the signed bytes of a detached signature (nullptr
  // when the data hold them); Mode 3; the message's senders and recipients.
  // nullptr: no result. Without it signatures are not checked and no signed
  // objects are made.
  std::function<std::unique_ptr<TSignatureVerifyResult>(TMemoryStream &Signature, TMemoryStream *Content, int Mode,
                                                        TForm *, const std::u16string &Senders,
                                                        const std::u16string &Recipients, TUser *)>
      VerifyPKCS7;
  // Makes the S/MIME signed object from the signature data and the check's result.
  std::function<std::unique_ptr<TMailSecurityObject>(std::unique_ptr<TStream> Data, int CertCount,
                                                     std::unique_ptr<TSignatureVerifyResult> Result,
                                                     const std::u16string &From)>
      MakeSignedObject = [](std::unique_ptr<TStream> D, int C, std::unique_ptr<TSignatureVerifyResult> R,
                            const std::u16string &F) {
        auto O = std::make_unique<TLoadedSecurityObject>(sokSMimeSigned, std::move(D), C, F);
        O->Result = std::move(R);
        return std::unique_ptr<TMailSecurityObject>(std::move(O));
      };
};
TSecureContentServices &SecureContentServices();

// Material larger than this goes to a temporary file instead of memory.
constexpr std::int64_t kSecureMemoryThreshold = 262144;

// Classification of CMS data (a ContentInfo): 0 not CMS, 1 enveloped, 2
// signed, 3 plain data inside. Extracted receives the inner data for 2 and 3;
// CertCount is increased by the certificates found on the way.
int ClassifyCmsContent(const std::string &Data, std::string &Extracted, int &CertCount);

// The clear-signed text of an OpenPGP/MIME signed part: the signed bytes
// dash-escaped between the framework's lines, then the armoured signature.
std::string BuildPgpClearSigned(const std::string &Signed, const std::string &MicAlg, const std::string &Signature);

// Puts the security part handlers into SecureContentHooks().
void InstallSecureContentHooks();
