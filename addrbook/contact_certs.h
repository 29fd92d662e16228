#pragma once
// A contact's certificates: the public key store kept as the contact's
// certificate value (PKCS#12 without a password) with the four texts derived
// from it (subjects 30, e-mails 31, issuers and serials 32, key identifiers
// 34), and the questions the message security asks of the open books: the
// certificates held for an address, the entry holding a certificate, the
// trusted roots, and storing a received certificate with its sender's entry.

#include <openssl/types.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/cert_generate.h"
#include "crypto/cert_wrappers.h"
#include "crypto/msg_crypto_interface.h"

class TAddrWindowData;
class TAddressBook;
class TAddressItem;
class TUser;

// The certificates of the contact's store (an empty list without one or
// when it does not read).
TCertWrapperList LoadContactCerts(TAddressItem &E);
// Stores the certificates as the contact's store with the four texts; an
// empty list clears them.
void StoreContactCerts(TAddressItem &E, const TCertWrapperList &L);
// Adds the certificates of each datum (DER, PEM, PKCS#7 or PKCS#12; never a
// private key) to the list, skipping those whose issuer and serial number
// are there already. Source asks for a PKCS#12 password (none: such data is
// skipped). The number of certificates added; -1 when no datum held one.
int AddCertsFromData(TCertWrapperList &L, const std::vector<std::string> &Data, TCertWrapperSource *Source,
                     HWND Parent);

// The subject of a certificate generated for the contact: an attribute per
// non-empty field (home address, company, business address, job title,
// department, office, display, first, last and middle name, gender, every
// e-mail address), then the first of the name, last name, first name,
// company, department or e-mail address once more as the common name, and a
// serial number of eight hexadecimal digits from the random source (the
// system's without one). A country that is not a two-letter code is left out,
// as a certificate cannot hold it.
std::vector<TCertNameAttr> CertNameForContact(TAddressItem &E, TRandAbstract *Random);

// One line of a certificate list: subject and issuer (their common name,
// else their e-mail address, else the whole name), the end of validity as
// a UTC date (YYYY-MM-DD), the subject of the root its chain within the list
// leads to, and whether the holder has the private key.
struct TCertRow {
  std::u16string Subject, Issuer, ValidTo, Root;
  bool HasKey = false;
};
std::vector<TCertRow> CertRows(const TCertWrapperList &L);
// Whether the certificate signed itself.
bool CertIsSelfSigned(X509 *Cert);
// Whether the certificate may sign: mail, time stamps or, as a
// certificate authority, other certificates; a request for a certificate
// is signed with its key.
bool CertCanSign(X509 *Cert);
// Whether the certificate may encipher mail.
bool CertCanEncrypt(X509 *Cert);

// Whether a request for W's key offers to add a public key for encryption,
// as the flags of the request dialog: 0 (not offered) when W may encipher
// mail, 3 (offered) when another certificate of L for the same subject
// addresses may, 7 (offered and ticked) when none does.
int CertRequestEncryptionKeyFlags(const TCertWrapperList &L, const TCertWrapper &W);

// The message that mails a certificate request to a certificate authority:
// the account's header lines (its From, Date, Message-ID) to To with the
// subject "Certificate Request", then the request (base64 DER) as the body,
// of type application/pkcs10 named "request.p10".
std::string CertRequestMessage(TUser *Account, const std::u16string &To, const std::string &RequestBase64);
// Stores that message, queued for sending, in the account's Outbox (its
// standard folders made first when it has none yet); whether the Outbox holds it.
bool StoreCertRequestInOutbox(TUser &Account, const std::u16string &To, const std::string &RequestBase64);

// The certificates the open books hold whose addresses include Address
// (case ignored), taken under the window's lock; each certificate once.
std::vector<std::unique_ptr<TX509RecipientCert>> CertsForAddresses(TAddrWindowData &Data,
                                                                   const std::string &Address);

// Where a certificate with an issuer and serial number is kept.
struct TAddrBookCertPlace {
  TAddressBook *Book = nullptr;
  TAddressItem *Item = nullptr;
};
// The single entry of an open book (Deleted items not counted) that holds a
// certificate with the issuer and serial number of Cert; none when no entry
// or more than one does.
TAddrBookCertPlace FindAddrBookCertByIssuerSerial(TAddrWindowData &Data, X509 *Cert);
// Takes Cert out of the other entry that holds it: an entry holding only it
// moves to Deleted items, an entry holding more keeps the rest. Skip is the
// entry being edited, which is left alone. Whether an entry changed.
bool RemoveCertFromOtherEntry(TAddrWindowData &Data, X509 *Cert, const TAddressItem *Skip = nullptr);

// The certificates of the contacts of the open trusted-root books.
TCertWrapperList AddrBookTrustedRoots(TAddrWindowData &Data);

// What storing a certificate in the books did.
struct TAddrBookCertAdd {
  bool Stored = false;       // the certificate is in an entry now
  bool AlreadyThere = false;  // it was there before
  std::u16string Error;      // why it could not be stored
};
// Stores Cert with the entry of its e-mail address in an open book (not a
// certificate-authority book), else with a new contact of the default book
// named after the certificate; with Root in the first trusted-root book.
TAddrBookCertAdd AddCertToAddrItem(TAddrWindowData &Data, X509 *Cert, bool Root);
