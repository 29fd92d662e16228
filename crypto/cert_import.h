#pragma once
// Certificates brought in from outside (an LDIF value, a directory entry, a
// file): DER or PEM certificates, PKCS#7 certificate bundles or PKCS#12
// stores, merged into the public key store of an address book contact, and
// the texts the contact keeps of its certificates.

#include <optional>
#include <string>
#include <vector>

#include "crypto/cert_wrappers.h"

// A contact's certificates after an import: the store (PKCS#12 without a
// password, certificates only) and the certificates it holds.
struct TCertImport {
  std::string Store;
  TCertWrapperList Certs;
};

// Adds the certificates of each datum of Data to those of the store Current
// (empty: none); a certificate with the issuer and serial number of one
// already there is not added twice, and private keys are never taken. A
// PKCS#12 datum that needs a password asks through Source (none: it is
// skipped). None when no datum held a certificate.
std::optional<TCertImport> ImportCertificatesFromFiles(const std::string &Current, const std::vector<std::string> &Data,
                                                        TCertWrapperSource *Source, HWND Parent);

// The texts a contact keeps of its certificates, a line each, CR LF between:
// the subjects, the e-mail addresses (of the subject and its alternative
// names), the issuers with " #" and the serial number in hexadecimal, and the
// subject key identifiers in hexadecimal.
std::u16string CertListSubjectsText(const TCertWrapperList &L);
std::u16string CertListEmailsText(const TCertWrapperList &L);
std::u16string CertListIssuerSerialsText(const TCertWrapperList &L);
std::u16string CertListKeyIdsText(const TCertWrapperList &L);
