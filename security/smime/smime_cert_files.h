#pragma once
// The file side of S/MIME without windows: the names the sign/encrypt window
// proposes, the kind of a protected file, the name its recovered content is
// saved under, and the encodings
// certificates and keys are exported in (DER, PEM, PKCS #7, PKCS #12).

#include <openssl/types.h>

#include <string>
#include <vector>

#include "crypto/cert_wrappers.h"

// The output name of the sign/encrypt window: OutFile when the user chose it
// (not empty and, without its last extension, not InFile), else InFile with
// ".p7m" when encrypting, ".p7s" when signing only; OutFile when neither.
std::u16string FileSignerOutputName(const std::u16string &InFile, const std::u16string &OutFile, bool Sign,
                                    bool Encrypt);
// The path without its last extension (a dot in a folder name does not count).
std::u16string WithoutLastExtension(const std::u16string &Path);

// Kinds of a protected file.
enum TPkcs7FileKind { pfkNone = 0, pfkEnveloped = 1, pfkSigned = 2, pfkData = 3 };
// The kind of a DER ContentInfo; Content gets the data a signed object
// encapsulates (HasContent whether it does) or the data of plain data.
TPkcs7FileKind ClassifyPkcs7File(const std::string &Der, std::string &Content, bool &HasContent);

// Certificate encodings of the export.
std::string CertificateDer(X509 *Cert);
std::string CertificatePem(X509 *Cert);
// A PKCS #7 (CMS SignedData of content type data, without signers) holding the certificates.
std::string CertificatesPkcs7(const std::vector<X509 *> &Certs);
// A PKCS #12 file of the certificates (with their keys when WithKeys) under
// the password (AES-256, PBES2, HMAC-SHA256); empty on failure.
std::string CertificatesPfx(const std::vector<const TCertWrapper *> &Wrappers, const std::vector<X509 *> &ChainCerts,
                            bool WithKeys, const TSecretBytes &Password);
// A private key as encrypted PKCS #8 (AES-256) under the password, DER or PEM; empty on failure.
std::string PrivateKeyExport(EVP_PKEY *Key, bool Pem, const TSecretBytes &Password);

// Copies of the wrappers with a certificate one of whose e-mail addresses
// contains Text (compared in lower case).
TCertWrapperList CertsWithAddressContaining(const TCertWrapperList &Wrappers, const std::u16string &Text);
