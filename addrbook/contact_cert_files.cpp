/*
 * Turns a certificate into a contact and a list of contacts into one certificate bundle. Importing
 * decodes the bytes, fills a local contact from the subject through a table keyed by object
 * identifier, adds it to the book and then stores the certificate with the entry the book
 * returned. Bundling loads the stored certificates of the contacts, merges those that share issuer
 * and serial number, and encodes the result. No state is kept between calls.
 */
#include "addrbook/contact_cert_files.h"

#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/contact_certs.h"
#include "crypto/smime_cert_services.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

struct TX509Free {
  void operator()(X509 *X) const { X509_free(X); }
};
using TX509Ptr = std::unique_ptr<X509, TX509Free>;

// A DER certificate, else the first PEM certificate block of Data.
TX509Ptr DecodeCertificate(std::string_view Data) {
  const auto *p = reinterpret_cast<const unsigned char *>(Data.data());
  // d2i_X509 advances p, not Data, so after a failure the PEM attempt still starts at the first
  // byte.
  if (TX509Ptr x{d2i_X509(nullptr, &p, static_cast<long>(Data.size()))}) return x;
  BIO *bio = BIO_new_mem_buf(Data.data(), static_cast<int>(Data.size()));
  if (!bio) return nullptr;
  TX509Ptr x{PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)};
  BIO_free(bio);
  return x;
}

// The contact field each subject attribute fills, by its object identifier.
struct TSubjectField {
  const char *Oid;
  int Field;
};
// Several identifiers may share a field, as three do for 14. The order of the certificate's
// entries, not of this table, then decides, because the first non-empty value stays.
constexpr TSubjectField kSubject[] = {
    {"2.5.4.3", afield::Name},      {"2.5.4.4", afield::LastName}, {"2.5.4.41", afield::LastName},
    {"2.5.4.42", afield::FirstName}, {"2.5.4.43", afield::MiddleName}, {"2.5.4.6", 14},
    {"1.3.6.1.5.5.7.9.4", 14},      {"1.3.6.1.5.5.7.9.5", 14},     {"2.5.4.7", 11},
    {"2.5.4.8", 12},                {"2.5.4.9", 10},               {"2.5.4.16", 10},
    {"2.5.4.10", 9},                {"2.5.4.11", 16},              {"2.5.4.12", 15},
    {"2.5.4.17", 13},               {"2.5.4.20", 18},              {"2.5.4.25", 18},
    {"2.5.4.23", 19},
};

std::u16string EntryText(X509_NAME_ENTRY *E) {
  unsigned char *utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(E));
  if (n < 0) return {};
  std::u16string r = Utf8ToUtf16(std::string_view(reinterpret_cast<char *>(utf8), static_cast<std::size_t>(n)));
  OPENSSL_free(utf8);
  return TrimW(r);
}

}  // namespace

bool ContactFromCertificate(std::string_view Data, TAddressItem &Item) {
  TX509Ptr x = DecodeCertificate(Data);
  if (!x) return false;
  X509_NAME *name = X509_get_subject_name(x.get());
  Item.SetOption(aioNoName, true);
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    X509_NAME_ENTRY *e = X509_NAME_get_entry(name, i);
    char oid[80];
    // The last argument 1 asks for the dotted number even where OpenSSL knows a name, which the
    // comparisons below rely on.
    if (OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(e), 1) <= 0) continue;
    const std::u16string v = EntryText(e);
    if (v.empty()) continue;
    if (std::string_view(oid) == "1.3.6.1.5.5.7.9.3") {
      // Only the first letter counts, so f, F and Female all give F; another letter leaves the sex
      // as it was.
      const char16_t s = UpperCaseW(v)[0];
      if (s == u'F' || s == u'M') Item.SetSex(s == u'F' ? sexFemale : sexMale);
      continue;
    }
    for (const TSubjectField &f : kSubject)
      if (std::string_view(oid) == f.Oid) {
        if (Item.GetIdxAttr(f.Field).empty()) Item.SetIdxAttr(f.Field, v);
        break;
      }
  }
  Item.SetOption(aioNoName, false);
  for (const std::string &a : CertEmailAddresses(x.get())) Item.AddEmail(Utf8ToUtf16(a));
  // A subject without usable name fields still gets a name, the main address, which is why the
  // addresses are added first.
  if (Item.Name().empty() && Item.EmailCount() > 0) Item.SetName(Item.MainEmail());
  return true;
}

void ImportCertificateFile(std::string_view Data, TAddressBook &Book, std::vector<TAddressItem *> &Imported) {
  TX509Ptr x = DecodeCertificate(Data);
  if (!x) return;
  TAddressItem C;
  unsigned char *der = nullptr;
  const int n = i2d_X509(x.get(), &der);
  if (n <= 0) return;
  const std::string bytes(reinterpret_cast<char *>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  if (!ContactFromCertificate(bytes, C)) return;
  TAddressItem *added = Book.Add(&C);
  if (!added) return;
  TCertWrapperList L;
  auto w = std::make_unique<TCertWrapper>();
  // release() leaves x null and hands its reference to the wrapper, so x must not be used from
  // here on.
  w->SetCert(x.release());
  L.push_back(std::move(w));
  StoreContactCerts(*added, L);
  Book.ItemModified(added);
  Imported.push_back(added);
}

std::string CertificateBundle(const std::vector<TAddressItem *> &Items,
                              const std::function<bool(const TCertWrapper &First, const TCertWrapper &Later)> &KeepNew) {
  TCertWrapperList all;
  for (TAddressItem *I : Items) {
    if (!I) continue;
    for (auto &w : LoadContactCerts(*I)) {
      auto had = std::find_if(all.begin(), all.end(), [&](const std::unique_ptr<TCertWrapper> &H) {
        return X509_issuer_and_serial_cmp(H->Cert(), w->Cert()) == 0;
      });
      if (had == all.end()) {
        all.push_back(std::move(w));
        continue;
      }
      // Silent means the first stays without asking. That holds when only the first has a key;
      // with a key in both, or only in the later one, KeepNew is asked; with none, only differing
      // bytes are asked about.
      const bool silent = (*had)->HasPrivateKey() ? !w->HasPrivateKey()
                                                  : !w->HasPrivateKey() && (*had)->CertDer() == w->CertDer();
      if (!silent && KeepNew && KeepNew(**had, *w)) *had = std::move(w);
    }
  }
  PKCS7 *p7 = PKCS7_new();
  std::string out;
  if (p7 && PKCS7_set_type(p7, NID_pkcs7_signed) && PKCS7_content_new(p7, NID_pkcs7_data)) {
    bool ok = true;
    // After one failed addition the rest are skipped and out stays empty, rather than holding part
    // of the list. PKCS7_add_certificate takes its own reference, so the wrappers in all keep
    // theirs.
    for (const auto &w : all) ok = ok && PKCS7_add_certificate(p7, w->Cert());
    unsigned char *der = nullptr;
    const int n = ok ? i2d_PKCS7(p7, &der) : -1;
    if (n > 0) out.assign(reinterpret_cast<char *>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
  }
  PKCS7_free(p7);
  return out;
}
