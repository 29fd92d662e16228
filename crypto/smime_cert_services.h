#pragma once
// The certificate services of S/MIME: choosing the account's certificates for
// signing and the recipients' certificates for encryption (the account's own
// certificates, its e-mail/certificate associations and the address books),
// finding the own key for a received EnvelopedData, and signing content as
// CMS SignedData.

#include <openssl/cms.h>
#include <openssl/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crypto/cert_wrappers.h"
#include "crypto/email_cert_associations.h"
#include "crypto/msg_crypto_interface.h"
#include "foundation/streams.h"
#include "platform/message_loop.h"

// What the services use of an account: its own certificates (wrappers with
// their keys) and its associations; either may be null.
struct TSmimeAccountCerts {
  TCertWrapperList *Wrappers = nullptr;
  TEmailCertAssociationList *Associations = nullptr;
  std::string HashName = "SHA256";  // the signing hash (OpenSSL name)
  // A wrapper whose key the account keeps protected (not in the clear in the
  // wrapper): whether it has one, and the key opened for signing after its
  // pass phrase (the caller frees it; null when the user cancels).
  std::function<bool(const TCertWrapper &W)> HasProtectedKey = nullptr;
  std::function<EVP_PKEY *(const TCertWrapper &W, HWND Owner)> OpenProtectedKey = nullptr;
};

// The certificates the address books hold for an address (lower-case), as
// the address books register it; without one no book is searched.
using TAddrBookCertLookup = std::function<std::vector<std::unique_ptr<TX509RecipientCert>>(const std::string &Address)>;
TAddrBookCertLookup &AddrBookCertLookup();
// Whether the address books hold a certificate of that issuer (DER name) and
// serial number (DER integer content); unset, none is known.
using TAddrBookIssuerSerialLookup =
    std::function<bool(const std::vector<std::uint8_t> &IssuerDer, const std::vector<std::uint8_t> &Serial)>;
TAddrBookIssuerSerialLookup &FindAddrBookCertByIssuerSerial();

// Asks the user which of several certificates to use: for encrypting to
// Address, or (ForDecryption) for opening a received message, Address then
// empty. The index chosen, or -1 when the user cancels. The windows fill it;
// unset, the first certificate is used.
using TSmimeCertChooser =
    std::function<int(const std::string &Address, const std::vector<X509 *> &Certs, bool ForDecryption, HWND Owner)>;
TSmimeCertChooser &SmimeCertChooser();

// The e-mail addresses of a certificate (subject and alternative names), lower-case.
std::vector<std::string> CertEmailAddresses(X509 *Cert);

// The recipients' certificates (and the senders' with EncryptToSenders), one
// per address in order: the association for encryption when it names a
// certificate found, else the own or address-book certificate of the address
// that may encrypt, the user choosing when there are several. Null after
// reporting "Cannot find a certificate to encrypt a message to %s" when an
// address has none, and null without a report when the user cancels.
std::unique_ptr<TRecipientCertList> FindRecipientCerts(const std::vector<std::string> &Senders,
                                                       const std::vector<std::string> &Recipients,
                                                       const TSmimeAccountCerts &Account, bool EncryptToSenders,
                                                       HWND Owner);

// The first own certificate of the senders that can do static-static
// Diffie-Hellman with the recipient's, or null.
TCertWrapper *FindOwnKeyAgreementCert(const std::vector<std::string> &Senders, const TSmimeAccountCerts &Account,
                                      const TX509RecipientCert &Recipient);

// The own wrapper (with a private key, in the clear or protected) for one of
// the recipients of an EnvelopedData (parallel lists as QueryRecipients gives
// them); Index the recipient's place in the lists. When several own
// certificates are recipients the user chooses. Null when none is the
// account's or the user cancels.
TCertWrapper *FindRecipientKeyWrapper(const TRecipientQuery &Recipients, const TSmimeAccountCerts &Account,
                                      int &Index, HWND Owner = 0);

// Removes the associations of the certificates given by issuer and serial
// number; whether any went (the caller rewrites the associations then).
bool RemoveFailedCertAssociations(const std::vector<std::vector<std::uint8_t>> &Issuers,
                                  const std::vector<std::vector<std::uint8_t>> &SNs,
                                  TEmailCertAssociationList &Associations);

// Flags of CreateSignedDataStream.
enum : int { sdfDetached = 1, sdfContentInfo = 2 };

// The signing certificates of the signer addresses: the association for
// signing when it names an own wrapper with a key (in the clear or
// protected), else the first own wrapper with a key for the address that may
// sign. Empty when one has none.
std::vector<TCertWrapper *> FindSigningCerts(const std::vector<std::string> &Signers, const TSmimeAccountCerts &Account);

// Signs the content (from its position) as CMS SignedData for the signers
// and writes DER to Output, with MicalgName the digest's micalg name
// ("sha-256"). ContentTypeOid empty means id-data. A protected key is opened
// for the signing and freed after it. Shows "No valid signing certificates.
// Cannot sign the message using S/MIME" when nothing signs; false on
// failure, and when the user cancels a pass phrase.
bool CreateSignedDataStream(TStream &Content, TStream &Output, const std::vector<std::string> &Signers,
                            std::string &MicalgName, int Flags, const std::string &ContentTypeOid, HWND Owner,
                            const TSmimeAccountCerts &Account);

// A CMS SignedData made over content written to it piece by piece, so that
// content of any size is signed without a copy of it in memory (detached:
// only the digests see it).
class TSignedDataWriter {
public:
  TSignedDataWriter() = default;
  TSignedDataWriter(const TSignedDataWriter &) = delete;
  TSignedDataWriter &operator=(const TSignedDataWriter &) = delete;
  ~TSignedDataWriter();
  // Chooses the signers and opens their keys as CreateSignedDataStream does
  // (Flags sdfDetached, sdfContentInfo); false, reported, when nothing signs.
  bool Begin(const std::vector<std::string> &Signers, int Flags, const std::string &ContentTypeOid, HWND Owner,
             const TSmimeAccountCerts &Account);
  // The next piece of the content.
  bool Write(const void *Data, std::size_t Size);
  // Signs and gives the DER (a ContentInfo with sdfContentInfo, else the SignedData).
  bool Finish(std::string &Der);
  // The digest's micalg name ("sha-256").
  std::string MicalgName() const;

private:
  CMS_ContentInfo *fCms = nullptr;
  BIO *fData = nullptr;
  const EVP_MD *fMd = nullptr;
  int fFlags = 0;
  std::vector<EVP_PKEY *> fOpened;  // protected and token keys opened for this signing
};
