/*
 * Recognises certificates in several encodings and merges them, without duplicates, into a list
 * that is written back as a store without keys. ImportCertificatesFromFiles offers each datum to
 * the PEM, DER, PKCS#7 and PKCS#12 readers in that order and stops at the first that finds
 * something. The readers collect through AddCert, which puts only the certificate into a new
 * wrapper, and the merge then moves the wrappers it does not know yet into the result. The
 * functions for the contact's texts share Lines, which joins what a callback draws from each
 * certificate.
 */
#include "crypto/cert_import.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>

#include "platform/utf.h"

namespace {

// The certificates of one datum, each once as a wrapper without a key.
void AddCert(TCertWrapperList &Out, X509 *Cert) {
  // SetCert takes over one reference, so the count is raised first. The caller's own reference
  // stays untouched: ReadPem still frees its certificate, and ReadPkcs7 passes one that belongs to
  // the bundle.
  if (!Cert) return;
  auto w = std::make_unique<TCertWrapper>();
  X509_up_ref(Cert);
  w->SetCert(Cert);
  Out.push_back(std::move(w));
}

bool ReadPem(const std::string &Data, TCertWrapperList &Out) {
  BIO *bio = BIO_new_mem_buf(Data.data(), static_cast<int>(Data.size()));
  if (!bio) return false;
  bool any = false;
  // Reads block after block, so a file with several certificates gives them all. The loop ends
  // when a read fails, which also happens at the plain end of the data; the error this leaves in
  // OpenSSL's queue is cleared below.
  while (X509 *x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    AddCert(Out, x);
    X509_free(x);
    any = true;
  }
  BIO_free(bio);
  ERR_clear_error();
  return any;
}

bool ReadDer(const std::string &Data, TCertWrapperList &Out) {
  const auto *p = reinterpret_cast<const unsigned char *>(Data.data());
  X509 *x = d2i_X509(nullptr, &p, static_cast<long>(Data.size()));
  // d2i_X509 moves p behind the bytes it used. A certificate followed by anything else does not
  // count as DER, and the datum goes on to the next reader.
  const bool whole = x && p == reinterpret_cast<const unsigned char *>(Data.data()) + Data.size();
  if (whole) AddCert(Out, x);
  X509_free(x);
  ERR_clear_error();
  return whole;
}

bool ReadPkcs7(const std::string &Data, TCertWrapperList &Out) {
  const auto *p = reinterpret_cast<const unsigned char *>(Data.data());
  PKCS7 *p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(Data.size()));
  bool any = false;
  if (p7 && PKCS7_type_is_signed(p7) && p7->d.sign)
    if (STACK_OF(X509) *certs = p7->d.sign->cert)
      for (int i = 0; i < sk_X509_num(certs); ++i) {
        AddCert(Out, sk_X509_value(certs, i));
        any = true;
      }
  PKCS7_free(p7);
  ERR_clear_error();
  return any;
}

void ReadPkcs12(const std::string &Data, TCertWrapperSource *Source, HWND Parent, TCertWrapperList &Out) {
  TMemoryStream s(Data);
  std::unique_ptr<TCertWrapperList> list = LoadCertWrappersFromPfx(s, Source, Parent);
  if (!list) return;
  // The loader may also return wrappers with only a key; they are passed over. From the others
  // just the certificate is taken, which is how private keys stay out.
  for (const auto &w : *list)
    if (w && w->HasCert()) AddCert(Out, w->Cert());
}

bool SameIssuerSerial(X509 *A, X509 *B) { return X509_issuer_and_serial_cmp(A, B) == 0; }

std::string OneLine(const X509_NAME *Name) {
  BIO *bio = BIO_new(BIO_s_mem());
  if (!bio) return {};
  // Without the ESC_MSB flag, characters beyond ASCII are written as they are and not as backslash
  // escapes; Lines then converts the text from UTF-8.
  X509_NAME_print_ex(bio, Name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
  char *data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string s(data ? data : "", n > 0 ? static_cast<std::size_t>(n) : 0);
  BIO_free(bio);
  return s;
}

std::string Hex(const unsigned char *P, int N) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < N; ++i) {
    s += digits[P[i] >> 4];
    s += digits[P[i] & 15];
  }
  return s;
}

std::u16string Lines(const TCertWrapperList &L, const std::function<std::vector<std::string>(X509 *)> &Of) {
  std::u16string text;
  for (const auto &w : L) {
    if (!w || !w->HasCert()) continue;
    for (const std::string &line : Of(w->Cert())) {
      // An empty entry gets no line, not even a blank one, so the nth line of one text need not
      // belong to the same certificate as the nth line of another.
      if (line.empty()) continue;
      if (!text.empty()) text += u"\r\n";
      text += Utf8ToUtf16(line);
    }
  }
  return text;
}

}  // namespace

std::optional<TCertImport> ImportCertificatesFromFiles(const std::string &Current, const std::vector<std::string> &Data,
                                                        TCertWrapperSource *Source, HWND Parent) {
  TCertImport result;
  if (!Current.empty()) {
    // Without a source the loader cannot ask for a password, so the contact's own store never
    // causes a prompt.
    TMemoryStream s(Current);
    if (std::unique_ptr<TCertWrapperList> had = LoadCertWrappersFromPfx(s, nullptr, 0))
      for (const auto &w : *had)
        if (w && w->HasCert()) AddCert(result.Certs, w->Cert());
  }
  bool found = false;
  for (const std::string &d : Data) {
    if (d.empty()) continue;
    TCertWrapperList read;
    if (!ReadPem(d, read) && !ReadDer(d, read) && !ReadPkcs7(d, read)) ReadPkcs12(d, Source, Parent, read);
    for (auto &w : read) {
      // Set for a known certificate as well: importing the same file again returns the unchanged
      // list, not nullopt.
      found = true;
      bool known = false;
      // The list also holds what earlier data brought in, so duplicates among the data are dropped
      // too.
      for (const auto &had : result.Certs) known = known || SameIssuerSerial(had->Cert(), w->Cert());
      if (!known) result.Certs.push_back(std::move(w));
    }
  }
  if (!found) return std::nullopt;
  TMemoryStream store;
  SavePublicCertsToPfx(store, result.Certs);
  result.Store = store.DataString();
  return result;
}

std::u16string CertListSubjectsText(const TCertWrapperList &L) {
  return Lines(L, [](X509 *X) { return std::vector<std::string>{OneLine(X509_get_subject_name(X))}; });
}

std::u16string CertListEmailsText(const TCertWrapperList &L) {
  return Lines(L, [](X509 *X) {
    std::vector<std::string> emails;
    STACK_OF(OPENSSL_STRING) *list = X509_get1_email(X);
    // For a certificate without addresses the list is null; its count is then -1, the loop does
    // not run, and X509_email_free accepts null.
    for (int i = 0; i < sk_OPENSSL_STRING_num(list); ++i) emails.emplace_back(sk_OPENSSL_STRING_value(list, i));
    X509_email_free(list);
    return emails;
  });
}

std::u16string CertListIssuerSerialsText(const TCertWrapperList &L) {
  return Lines(L, [](X509 *X) {
    const ASN1_INTEGER *serial = X509_get0_serialNumber(X);
    return std::vector<std::string>{OneLine(X509_get_issuer_name(X)) + " #" + Hex(serial->data, serial->length)};
  });
}

std::u16string CertListKeyIdsText(const TCertWrapperList &L) {
  return Lines(L, [](X509 *X) {
    const ASN1_OCTET_STRING *id = X509_get0_subject_key_id(X);
    // Without the extension the string is empty, and Lines leaves the certificate out.
    return std::vector<std::string>{id ? Hex(id->data, id->length) : std::string()};
  });
}
