#pragma once
// Contacts and certificate files: a contact made from the subject of an
// X.509 certificate (".cer", DER or PEM) holding that certificate, and the
// certificates of a list of contacts as one PKCS #7 bundle.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TAddressBook;
class TAddressItem;
class TCertWrapper;

// Fills Item from the subject of the DER certificate Data: the names, the
// company, department, job title and business address parts, the gender
// and the e-mail addresses (subject and alternative names). False when Data
// is no certificate.
bool ContactFromCertificate(std::string_view Data, TAddressItem &Item);

// A contact of Book made from the certificate of the file's bytes (DER, or
// one PEM block) and holding it; nothing for bytes that are no certificate.
void ImportCertificateFile(std::string_view Data, TAddressBook &Book, std::vector<TAddressItem *> &Imported);

// The DER PKCS #7 SignedData (content type data, no signers) of every
// certificate of Items' contacts, each issuer and serial number once, in
// order. Of two with one issuer and serial number the later is dropped
// when only the first has a private key or when neither has one and both
// are the same bytes; otherwise KeepNew decides (true: the later one
// replaces the first; none given: the first stays).
std::string CertificateBundle(const std::vector<TAddressItem *> &Items,
                              const std::function<bool(const TCertWrapper &First, const TCertWrapper &Later)> &KeepNew = {});
