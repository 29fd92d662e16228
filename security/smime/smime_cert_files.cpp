/*
 * Works out output names for signing and encrypting, sorts DER files by their CMS content type,
 * and turns certificates and keys into DER, PEM, PKCS #7, PKCS #12 or encrypted PKCS #8 bytes. The
 * functions share no state: they borrow the OpenSSL objects passed in, free what they build
 * themselves and return plain strings. The exporters report failure as an empty string, so a
 * caller has to test for that before it writes a file.
 */
#include "security/smime/smime_cert_files.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>

#include "crypto/smime_cert_services.h"
#include "platform/utf.h"

namespace {

// The pointer that BIO_get_mem_data gives belongs to the BIO, so the bytes are copied before the
// caller frees it. The explicit length keeps zero bytes inside DER.
std::string BioBytes(BIO *B) {
  char *data = nullptr;
  const long n = BIO_get_mem_data(B, &data);
  return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::u16string WithoutLastExtension(const std::u16string &Path) {
  const std::size_t slash = Path.find_last_of(u"/\\");
  const std::size_t dot = Path.rfind(u'.');
  // A dot before the last separator belongs to a folder: in "/a.b/report" the dot is at 2 and the
  // slash at 4, so the path comes back whole.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return Path;
  return Path.substr(0, dot);
}

std::u16string FileSignerOutputName(const std::u16string &InFile, const std::u16string &OutFile, bool Sign,
                                    bool Encrypt) {
  // An OutFile that is InFile plus one extension counts as an earlier proposal and is replaced:
  // "report.pdf.p7s" becomes "report.pdf.p7m" once encryption is on. "mine.bin" strips to "mine",
  // differs from "report.pdf" and stays.
  if (!OutFile.empty() && WithoutLastExtension(OutFile) != InFile) return OutFile;
  // Encryption is tested first, so signing and encrypting together gives ".p7m".
  if (Encrypt) return InFile + u".p7m";
  if (Sign) return InFile + u".p7s";
  return OutFile;
}

TPkcs7FileKind ClassifyPkcs7File(const std::string &Der, std::string &Content, bool &HasContent) {
  // Both outputs are reset before parsing, so a caller that reuses its variables sees nothing of
  // the previous file when this one does not parse.
  Content.clear();
  HasContent = false;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(Der.data());
  CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(Der.size()));
  if (!cms) return pfkNone;
  TPkcs7FileKind kind = pfkNone;
  const int nid = OBJ_obj2nid(CMS_get0_type(cms));
  if (nid == NID_pkcs7_enveloped || nid == NID_id_smime_ct_authEnvelopedData) {
    kind = pfkEnveloped;
  } else if (nid == NID_pkcs7_signed) {
    kind = pfkSigned;
    // A detached signature has no encapsulated content: the kind is still pfkSigned, but
    // HasContent stays false. Content that is present but empty gives HasContent true with an
    // empty string.
    ASN1_OCTET_STRING **c = CMS_get0_content(cms);
    if (c && *c) {
      HasContent = true;
      Content.assign(reinterpret_cast<const char *>(ASN1_STRING_get0_data(*c)),
                     static_cast<std::size_t>(ASN1_STRING_length(*c)));
    }
  } else if (nid == NID_pkcs7_data) {
    ASN1_OCTET_STRING **c = CMS_get0_content(cms);
    kind = pfkData;
    HasContent = c && *c;
    if (HasContent)
      Content.assign(reinterpret_cast<const char *>(ASN1_STRING_get0_data(*c)),
                     static_cast<std::size_t>(ASN1_STRING_length(*c)));
  }
  // The get0 pointers used above belong to cms, which is why Content holds a copy by now.
  CMS_ContentInfo_free(cms);
  return kind;
}

std::string CertificateDer(X509 *Cert) {
  unsigned char *buf = nullptr;
  // With buf null, i2d_X509 allocates the buffer itself. OPENSSL_free accepts null, so a null Cert
  // and a failed encoding need no separate path.
  const int n = Cert ? i2d_X509(Cert, &buf) : 0;
  std::string der;
  if (n > 0) der.assign(reinterpret_cast<char *>(buf), static_cast<std::size_t>(n));
  OPENSSL_free(buf);
  return der;
}

std::string CertificatePem(X509 *Cert) {
  BIO *b = BIO_new(BIO_s_mem());
  std::string pem;
  if (Cert && PEM_write_bio_X509(b, Cert) == 1) pem = BioBytes(b);
  BIO_free(b);
  return pem;
}

std::string CertificatesPkcs7(const std::vector<X509 *> &Certs) {
  // A "certificates only" SignedData: content type data, no content, no signers.
  PKCS7 *p7 = PKCS7_new();
  // The order matters: PKCS7_set_type creates the SignedData in which the content and the
  // certificates are then stored.
  bool ok = p7 && PKCS7_set_type(p7, NID_pkcs7_signed) == 1 && PKCS7_content_new(p7, NID_pkcs7_data) == 1;
  // PKCS7_add_certificate takes its own reference, so the caller keeps ownership of its
  // certificates. After the first failure nothing more is added.
  for (X509 *x : Certs) ok = ok && PKCS7_add_certificate(p7, x) == 1;
  std::string der;
  unsigned char *buf = nullptr;
  const int n = ok ? i2d_PKCS7(p7, &buf) : 0;
  if (n > 0) der.assign(reinterpret_cast<char *>(buf), static_cast<std::size_t>(n));
  OPENSSL_free(buf);
  PKCS7_free(p7);
  return der;
}

// Puts the certificates into one encrypted safe and, when WithKeys is set, the keys into a second,
// plain safe whose bags are encrypted one by one. A certificate that cannot be bagged fails the
// whole export instead of being left out.
std::string CertificatesPfx(const std::vector<const TCertWrapper *> &Wrappers, const std::vector<X509 *> &ChainCerts,
                            bool WithKeys, const TSecretBytes &Password) {
  if (Wrappers.empty()) return {};
  const std::string pass(reinterpret_cast<const char *>(Password.data()), Password.size());
  STACK_OF(PKCS12_SAFEBAG) *bags = sk_PKCS12_SAFEBAG_new_null();
  bool ok = bags != nullptr;
  auto addCert = [&](X509 *x) {
    PKCS12_SAFEBAG *bag = x ? PKCS12_SAFEBAG_create_cert(x) : nullptr;
    if (!bag) return false;
    sk_PKCS12_SAFEBAG_push(bags, bag);
    return true;
  };
  STACK_OF(PKCS7) *safes = sk_PKCS7_new_null();
  for (const TCertWrapper *w : Wrappers) ok = ok && addCert(w->Cert());
  for (X509 *x : ChainCerts) {
    // A chain certificate that is also exported through a wrapper is left out here, so that it
    // does not appear twice.
    const bool listed = std::any_of(Wrappers.begin(), Wrappers.end(),
                                    [x](const TCertWrapper *w) { return X509_cmp(w->Cert(), x) == 0; });
    if (!listed) ok = ok && addCert(x);
  }
  if (ok) {
    // A cipher NID in place of a PBE algorithm selects PBES2, and the null salt lets OpenSSL
    // generate a random one.
    PKCS7 *p7 = PKCS12_pack_p7encdata(NID_aes_256_cbc, pass.c_str(), -1, nullptr, 0, PKCS12_DEFAULT_ITER, bags);
    ok = p7 && sk_PKCS7_push(safes, p7) > 0;
  }
  // Packing has already encoded the bags into the safe, so they can go whether or not it worked.
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  if (ok && WithKeys) {
    STACK_OF(PKCS12_SAFEBAG) *keys = sk_PKCS12_SAFEBAG_new_null();
    for (const TCertWrapper *w : Wrappers) {
      // A wrapper without a key still contributes its certificate and does not fail the export.
      if (!w->Key()) continue;
      PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(w->Key());
      PKCS12_SAFEBAG *bag = p8 ? PKCS12_SAFEBAG_create_pkcs8_encrypt(NID_aes_256_cbc, pass.c_str(), -1, nullptr, 0,
                                                                      PKCS12_DEFAULT_ITER, p8)
                               : nullptr;
      // p8 holds the key unencrypted, so it is released as soon as the encrypted bag exists.
      PKCS8_PRIV_KEY_INFO_free(p8);
      if (!bag) {
        ok = false;
        break;
      }
      // The key and its certificate share the local key id (the certificate's digest).
      unsigned char md[EVP_MAX_MD_SIZE];
      unsigned int n = 0;
      if (X509_digest(w->Cert(), EVP_sha1(), md, &n) == 1) PKCS12_add_localkeyid(bag, md, static_cast<int>(n));
      sk_PKCS12_SAFEBAG_push(keys, bag);
    }
    PKCS7 *p7 = ok ? PKCS12_pack_p7data(keys) : nullptr;
    ok = ok && p7 && sk_PKCS7_push(safes, p7) > 0;
    sk_PKCS12_SAFEBAG_pop_free(keys, PKCS12_SAFEBAG_free);
  }
  std::string out;
  PKCS12 *p12 = ok ? PKCS12_add_safes(safes, 0) : nullptr;
  // The MAC covers the assembled safes and therefore comes last; without it no output is produced.
  if (p12 && PKCS12_set_mac(p12, pass.c_str(), -1, nullptr, 0, PKCS12_DEFAULT_ITER, EVP_sha256()) == 1) {
    BIO *b = BIO_new(BIO_s_mem());
    if (i2d_PKCS12_bio(b, p12) == 1) out = BioBytes(b);
    BIO_free(b);
  }
  PKCS12_free(p12);
  sk_PKCS7_pop_free(safes, PKCS7_free);
  OPENSSL_cleanse(const_cast<char *>(pass.data()), pass.size());
  return out;
}

std::string PrivateKeyExport(EVP_PKEY *Key, bool Pem, const TSecretBytes &Password) {
  if (!Key || Password.empty()) return {};
  BIO *b = BIO_new(BIO_s_mem());
  const char *pass = reinterpret_cast<const char *>(Password.data());
  // The length is passed along because the password bytes are not assumed to end in a zero.
  const int len = static_cast<int>(Password.size());
  const int ok = Pem ? PEM_write_bio_PKCS8PrivateKey(b, Key, EVP_aes_256_cbc(), pass, len, nullptr, nullptr)
                     : i2d_PKCS8PrivateKey_bio(b, Key, EVP_aes_256_cbc(), pass, len, nullptr, nullptr);
  std::string out = ok == 1 ? BioBytes(b) : std::string();
  BIO_free(b);
  return out;
}

TCertWrapperList CertsWithAddressContaining(const TCertWrapperList &Wrappers, const std::u16string &Text) {
  std::string wanted = Utf16ToUtf8(Text);
  // Only A to Z are lowered. Bytes of multi-byte UTF-8 letters are 0x80 or above and stay
  // untouched, so accented letters have to match exactly.
  for (char &c : wanted)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  TCertWrapperList found;
  for (const auto &w : Wrappers) {
    if (!w || !w->Cert()) continue;
    for (std::string a : CertEmailAddresses(w->Cert())) {
      for (char &c : a)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      // An empty search text is found at position 0, so it matches a wrapper with at least one
      // address.
      if (a.find(wanted) != std::string::npos) {
        found.push_back(w->Copy());
        // One matching address is enough; going on would add the same wrapper once per match.
        break;
      }
    }
  }
  return found;
}
