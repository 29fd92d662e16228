/*
 * Reads trusted certificates from a PEM bundle and condenses a certificate into plain facts. The
 * first function turns the bundle into wrappers in file order; the second takes one wrapper and a
 * point in time and copies out expiry, RSA key size, subject names and addresses. The two share no
 * state, and the facts are copies that do not depend on the wrapper afterwards.
 */
#include "crypto/root_certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>

#include "platform/utf.h"

namespace {

std::u16string NameEntry(X509_NAME *Name, int Nid) {
  // Searching from -1 starts before the first entry, so a repeated field yields its first value.
  const int at = X509_NAME_get_index_by_NID(Name, Nid, -1);
  if (at < 0) return {};
  ASN1_STRING *data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(Name, at));
  unsigned char *utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, data);
  if (n < 0) return {};
  std::u16string r = Utf8ToUtf16(std::string(reinterpret_cast<char *>(utf8), static_cast<std::size_t>(n)));
  OPENSSL_free(utf8);
  return r;
}

}  // namespace

TCertWrapperList SystemRootCertificates() {
  TCertWrapperList L;
  const char *env = std::getenv(X509_get_default_cert_file_env());
  // A variable that is set but empty counts as unset.
  const std::string file = env && *env ? env : X509_get_default_cert_file();
  BIO *in = BIO_new_file(file.c_str(), "r");
  if (!in) return L;
  // Reading stops at the first failure, be it the end of the file or a malformed block.
  while (X509 *X = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
    auto W = std::make_unique<TCertWrapper>();
    W->SetCert(X);
    L.push_back(std::move(W));
  }
  BIO_free(in);
  return L;
}

TCertFacts CertFacts(const TCertWrapper &Cert, std::time_t Now) {
  TCertFacts F;
  X509 *X = Cert.Cert();
  if (!X) return F;
  std::time_t now = Now;
  F.Expired = X509_cmp_time(X509_get0_notAfter(X), &now) < 0;
  // An RSA-PSS key has another base id, so RsaBits stays 0 for it.
  if (EVP_PKEY *key = X509_get0_pubkey(X); key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA)
    F.RsaBits = EVP_PKEY_get_bits(key);
  X509_NAME *subject = X509_get_subject_name(X);
  F.CommonName = NameEntry(subject, NID_commonName);
  F.Organization = NameEntry(subject, NID_organizationName);
  F.Unit = NameEntry(subject, NID_organizationalUnitName);
  F.Locality = NameEntry(subject, NID_localityName);
  F.State = NameEntry(subject, NID_stateOrProvinceName);
  F.Country = NameEntry(subject, NID_countryName);
  STACK_OF(OPENSSL_STRING) *emails = X509_get1_email(X);
  // Without addresses the stack is null and its count is -1, so the loop does not run.
  for (int i = 0; i < sk_OPENSSL_STRING_num(emails); ++i)
    F.Emails.push_back(Utf8ToUtf16(sk_OPENSSL_STRING_value(emails, i)));
  X509_email_free(emails);
  return F;
}
