/*
 * Turns the data of signed, encrypted and key parts into security objects, and registers the
 * functions that do so with the services that call them. Each maker takes ownership of its stream
 * and hands it on to the new object's factory. SignerCertificatesOf goes the other way, reading
 * the results stored in S/MIME objects back out for the filters. Registration runs during static
 * initialisation.
 */
#include "security/objects/object_makers.h"

#include "filters/engine/msg_source.h"
#include "platform/utf.h"
#include "security/objects/pgp_objects.h"
#include "security/objects/smime_objects.h"
#include "security/smime/smime_decoder.h"

// CertCount matters to the S/MIME kinds alone and Headers to sokSMimeCrypted alone; keys ignore
// From too. A Kind outside the switch gives null, and Data is freed on return.
std::unique_ptr<TMailSecurityObject> MakeSecurityObject(TSecurityObjectKind Kind, std::unique_ptr<TStream> Data,
                                                        int CertCount, const std::u16string &From,
                                                        const std::string &Headers) {
  switch (Kind) {
    case sokSMimeSigned:
      // A signed object without the load-time check cannot be verified.
      return TSMIMESignedObject::CreateSMIMESignedObjectFromAttach(std::move(Data), From, nullptr, CertCount);
    case sokSMimeCrypted:
      return TSMIMECryptedObject::CreateSMIMECryptedObjectFromAttach(std::move(Data), From, Headers, CertCount);
    case sokPGPCrypted: {
      auto O = TPGPMsgSecurity::CreateFromStream<TPGPCryptedMsg>(std::move(Data), true);
      O->SetMessageFrom(From);
      return O;
    }
    case sokPGPSigned: {
      auto O = TPGPMsgSecurity::CreateFromStream<TPGPSignedPart>(std::move(Data), true);
      O->SetMessageFrom(From);
      return O;
    }
    case sokPGPKeys: return TPGPMsgSecurity::CreateFromStream<TPGPKeyMsg>(std::move(Data), true);
  }
  return nullptr;
}

// Entries come from the message's own objects first, then from its parts in order. A signer with
// two addresses gives two entries, one without addresses gives none.
std::vector<TSignerCertificate> SignerCertificatesOf(TMsgContent &Content) {
  std::vector<TSignerCertificate> out;
  auto scan = [&out](TSecurityObjectList &L) {
    for (auto &O : L) {
      auto *signed_ = dynamic_cast<TSMIMESignedObject *>(O.get());
      const auto *result = signed_ ? dynamic_cast<const TPKCS7VerifyResultInt *>(signed_->fResult.get()) : nullptr;
      // Covers three cases at once: an object of another class, a signed object without a result,
      // and a result of another type.
      if (!result) continue;
      for (const TPKCS7Signer &s : result->Signers) {
        // A signer counts as verified when its own signature and certificate are.
        const bool verified = s.SignerResult == psrOK && s.Status == 1;
        for (const std::string &a : s.Addresses) out.push_back({Utf8ToUtf16(a), verified, s.CertDer});
      }
    }
  };
  scan(Content.SecurityData);
  for (int i = 0; i < Content.PartCount(); ++i) scan(Content.GetPart(i)->SecurityData);
  return out;
}

void InstallSecurityObjectMakers() {
  MessageSecurityServices().PGPCreateFromStream =
      [](TPGPMsgClass C, std::unique_ptr<TMemoryStream> S) -> std::unique_ptr<TMailSecurityObject> {
    std::unique_ptr<TStream> D(std::move(S));
    switch (C) {
      case pgpKeyMsg: return TPGPMsgSecurity::CreateFromStream<TPGPKeyMsg>(std::move(D), true);
      // A block cut from text becomes a TPGPSignedMsg, while sokPGPSigned in MakeSecurityObject
      // becomes a TPGPSignedPart.
      case pgpSignedMsg: return TPGPMsgSecurity::CreateFromStream<TPGPSignedMsg>(std::move(D), true);
      case pgpCryptedMsg: return TPGPMsgSecurity::CreateFromStream<TPGPCryptedMsg>(std::move(D), true);
    }
    return nullptr;
  };
  SecureContentServices().MakeObject = MakeSecurityObject;
  SecureContentServices().MakeSignedObject =
      [](std::unique_ptr<TStream> D, int C, std::unique_ptr<TSignatureVerifyResult> R,
         const std::u16string &F) -> std::unique_ptr<TMailSecurityObject> {
    // The sender and the certificate count change places between the two signatures. Unlike
    // MakeSecurityObject, this passes on the result R, which SignerCertificatesOf can later read.
    return TSMIMESignedObject::CreateSMIMESignedObjectFromAttach(std::move(D), F, std::move(R), C);
  };
  SignerCertificatesHook() = SignerCertificatesOf;
}

namespace {

// The loader makes these objects from the program's start on.
const bool kMakersInstalled = [] {
  InstallSecurityObjectMakers();
  return true;
}();

}  // namespace
