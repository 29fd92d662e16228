#include "security/objects/object_makers.h"

#include "security/objects/pgp_objects.h"
#include "security/objects/smime_objects.h"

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

void InstallSecurityObjectMakers() {
  MessageSecurityServices().PGPCreateFromStream =
      [](TPGPMsgClass C, std::unique_ptr<TMemoryStream> S) -> std::unique_ptr<TMailSecurityObject> {
    std::unique_ptr<TStream> D(std::move(S));
    switch (C) {
      case pgpKeyMsg: return TPGPMsgSecurity::CreateFromStream<TPGPKeyMsg>(std::move(D), true);
      case pgpSignedMsg: return TPGPMsgSecurity::CreateFromStream<TPGPSignedMsg>(std::move(D), true);
      case pgpCryptedMsg: return TPGPMsgSecurity::CreateFromStream<TPGPCryptedMsg>(std::move(D), true);
    }
    return nullptr;
  };
  SecureContentServices().MakeObject = MakeSecurityObject;
  SecureContentServices().MakeSignedObject =
      [](std::unique_ptr<TStream> D, int C, std::unique_ptr<TSignatureVerifyResult> R,
         const std::u16string &F) -> std::unique_ptr<TMailSecurityObject> {
    return TSMIMESignedObject::CreateSMIMESignedObjectFromAttach(std::move(D), F, std::move(R), C);
  };
}

namespace {

// The loader makes these objects from the program's start on.
const bool kMakersInstalled = [] {
  InstallSecurityObjectMakers();
  return true;
}();

}  // namespace
