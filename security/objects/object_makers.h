#pragma once
// Puts the security objects into the message loader: the OpenPGP blocks that
// the attachment model cuts out of text parts and the OpenPGP and S/MIME
// structures the content loader recognises become the objects of
// pgp_objects.h and smime_objects.h. Done once when the program starts.

#include <memory>
#include <string>
#include <vector>

#include "model/secure_content.h"

// The object of a loaded kind (what SecureContentServices().MakeObject makes).
std::unique_ptr<TMailSecurityObject> MakeSecurityObject(TSecurityObjectKind Kind, std::unique_ptr<TStream> Data,
                                                        int CertCount, const std::u16string &From,
                                                        const std::string &Headers);
struct TSignerCertificate;
// The signers of the S/MIME signatures checked while the content loaded, an
// entry for each address of each signer's certificate, with that certificate.
std::vector<TSignerCertificate> SignerCertificatesOf(TMsgContent &Content);
// Fills MessageSecurityServices().PGPCreateFromStream,
// SecureContentServices().MakeObject and MakeSignedObject, and the filters'
// SignerCertificatesHook.
void InstallSecurityObjectMakers();
