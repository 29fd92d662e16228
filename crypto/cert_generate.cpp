/*
 * Creates self-signed RSA certificates, turns public key files into DER, and builds signed
 * certificate requests that may carry a second key for encryption. The DER from ReadPublicKeyFile
 * has the form MakeCertRequest expects for that second key, and the wrapper from
 * GenerateSelfSignedCert holds the certificate and private key a request needs. Library failures
 * end in Fail, which throws, so objects are held by owners that free them on the way out; raw
 * pointers have to be freed before Fail is called. Both signing functions sign last, because the
 * signature covers everything set before it.
 */
#include "crypto/cert_generate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>

#include "foundation/exceptions.h"
#include "platform/utf.h"

namespace {

// Turns a library free function into a deleter without state, so the owners below are as small as
// a plain pointer and release their object on a throw as well.
template <class T, void (*Free)(T *)>
struct TFree {
  void operator()(T *P) const { Free(P); }
};
using TName = std::unique_ptr<X509_NAME, TFree<X509_NAME, X509_NAME_free>>;
using TCert = std::unique_ptr<X509, TFree<X509, X509_free>>;
using TKey = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY, EVP_PKEY_free>>;

// Empties the thread's OpenSSL error queue before throwing, so a later library call is not blamed
// for this failure.
[[noreturn]] void Fail(const char *What) {
  ERR_clear_error();
  throw Exception(What);
}

// Attributes enter the name in the order of the vector; an empty vector gives an empty name.
TName BuildName(const std::vector<TCertNameAttr> &Name) {
  TName name(X509_NAME_new());
  if (!name) Fail("The certificate's name cannot be made.");
  for (const TCertNameAttr &a : Name) {
    const std::string utf8 = Utf16ToUtf8(a.Value);
    // -1, 1: each attribute its own relative name, appended.
    if (!X509_NAME_add_entry_by_NID(name.get(), a.Nid, MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char *>(utf8.data()),
                                    static_cast<int>(utf8.size()), -1, 1))
      Fail("An attribute of the certificate's name cannot be encoded.");
  }
  return name;
}

// Ctx must already point at Cert, and Cert must have its public key, since a value such as "hash"
// is computed from it. A leading "critical," in Value marks the extension critical.
void AddExtension(X509 *Cert, X509V3_CTX &Ctx, int Nid, const std::string &Value) {
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &Ctx, Nid, Value.c_str());
  if (!ext) Fail("An extension of the certificate cannot be made.");
  const int added = X509_add_ext(Cert, ext, -1);
  // X509_add_ext stores a copy, so this one is freed whether or not adding worked, and before Fail
  // can throw.
  X509_EXTENSION_free(ext);
  if (!added) Fail("An extension of the certificate cannot be added.");
}

}  // namespace

// Random feeds only the serial number, with null choosing the system's source; the RSA key comes
// from the library's own generator. Now is the start of validity and the base for its end.
std::unique_ptr<TCertWrapper> GenerateSelfSignedCert(const std::vector<TCertNameAttr> &Name, TRandAbstract *Random,
                                                     std::time_t Now, TCertWrapperSource *Source) {
  TName name = BuildName(Name);
  TKey key(EVP_RSA_gen(kGeneratedKeyBits));
  if (!key) Fail("The key cannot be generated.");
  TCert cert(X509_new());
  if (!cert || !X509_set_version(cert.get(), X509_VERSION_3)) Fail("The certificate cannot be made.");

  std::array<unsigned char, 16> serial{};
  const bool gotRandom = Random ? Random->RandBytes(serial.data(), serial.size())
                                : SystemRandBytes(serial.data(), serial.size());
  if (!gotRandom) Fail("No random serial number for the certificate.");
  serial[0] &= 0x7F;  // a positive INTEGER
  // A first byte of 85 becomes 05 and then 45. Without this bit a leading zero byte would be
  // dropped by the number conversion and the serial would come out shorter.
  serial[0] |= 0x40;  // of the full sixteen bytes
  BIGNUM *bn = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
  // Writes into the serial number the certificate already owns, so only the BIGNUM is left to
  // free.
  const bool serialSet = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  if (!serialSet) Fail("The certificate's serial number cannot be set.");

  // Subject and issuer are the same name, which makes the certificate self-issued. The setters
  // copy the name and take their own reference to the key, so both owners here still free theirs.
  if (!X509_set_subject_name(cert.get(), name.get()) || !X509_set_issuer_name(cert.get(), name.get()) ||
      !X509_set_pubkey(cert.get(), key.get()) || !X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, 0, &Now) ||
      !X509_time_adj_ex(X509_getm_notAfter(cert.get()), kGeneratedValidDays, 0, &Now))
    Fail("The certificate cannot be made.");

  X509V3_CTX ctx;
  // The certificate is its own issuer and subject for the extension builder.
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  AddExtension(cert.get(), ctx, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert.get(), ctx, NID_key_usage,
               "critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,keyCertSign");
  AddExtension(cert.get(), ctx, NID_ext_key_usage, "emailProtection");
  // The identifier is a hash of the public key, so this cannot move above X509_set_pubkey.
  AddExtension(cert.get(), ctx, NID_subject_key_identifier, "hash");
  // The e-mail addresses of the name, also where mail programs look for them.
  GENERAL_NAMES *alt = sk_GENERAL_NAME_new_null();
  for (const TCertNameAttr &a : Name) {
    if (a.Nid != NID_pkcs9_emailAddress || a.Value.empty()) continue;
    const std::string utf8 = Utf16ToUtf8(a.Value);
    ASN1_IA5STRING *mail = ASN1_IA5STRING_new();
    GENERAL_NAME *gn = GENERAL_NAME_new();
    if (!mail || !gn || !ASN1_STRING_set(mail, utf8.data(), static_cast<int>(utf8.size()))) {
      // One of the two may exist while the other failed; the free functions accept null. Nothing
      // has been handed over yet, so each is freed separately.
      ASN1_IA5STRING_free(mail);
      GENERAL_NAME_free(gn);
      GENERAL_NAMES_free(alt);
      Fail("The certificate's e-mail addresses cannot be encoded.");
    }
    // Ownership moves from mail to gn and then from gn to the list, so freeing the list later
    // frees them all.
    GENERAL_NAME_set0_value(gn, GEN_EMAIL, mail);
    sk_GENERAL_NAME_push(alt, gn);
  }
  // A name without e-mail addresses gets no such extension rather than an empty one. The call
  // encodes the list and leaves it to be freed here on both paths.
  if (sk_GENERAL_NAME_num(alt) > 0 && !X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, alt, 0, 0)) {
    GENERAL_NAMES_free(alt);
    Fail("The certificate's e-mail addresses cannot be added.");
  }
  GENERAL_NAMES_free(alt);

  if (!X509_sign(cert.get(), key.get(), EVP_sha256())) Fail("The certificate cannot be signed.");
  auto w = std::make_unique<TCertWrapper>();
  w->Source = Source;
  // release gives up ownership at the moment of the hand-over, so the certificate and key are not
  // freed a second time when this function returns.
  w->SetCert(cert.release());
  w->SetKey(key.release());
  return w;
}

// Tries PEM first and then DER, and encodes the key anew, so both kinds of file give the same
// SubjectPublicKeyInfo bytes. Throws when neither form can be read.
std::string ReadPublicKeyFile(const std::string &Data) {
  using TBio = std::unique_ptr<BIO, TFree<BIO, BIO_free_all>>;
  auto fromBio = [&](EVP_PKEY *(*Read)(BIO *)) -> TKey {
    // Each attempt gets a fresh BIO, because a failed read has already consumed data from the last
    // one.
    TBio in(BIO_new_mem_buf(Data.data(), static_cast<int>(Data.size())));
    return TKey(in ? Read(in.get()) : nullptr);
  };
  TKey key = fromBio([](BIO *B) { return PEM_read_bio_PUBKEY(B, nullptr, nullptr, nullptr); });
  if (!key) key = fromBio([](BIO *B) { return d2i_PUBKEY_bio(B, nullptr); });
  if (!key) Fail("The file holds no public key.");
  unsigned char *der = nullptr;
  // With a null pointer passed in, the library allocates the buffer itself; it has to go back
  // through OPENSSL_free after the copy.
  const int len = i2d_PUBKEY(key.get(), &der);
  if (len <= 0) Fail("The public key cannot be encoded.");
  std::string out(reinterpret_cast<const char *>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return out;
}

namespace {

// The key usage extension of the bits (OpenSSL's KU_ values); null when it cannot be made.
X509_EXTENSION *KeyUsageExtension(std::uint32_t Bits, bool Critical) {
  std::unique_ptr<ASN1_BIT_STRING, TFree<ASN1_BIT_STRING, ASN1_BIT_STRING_free>> bits(ASN1_BIT_STRING_new());
  if (!bits) return nullptr;
  // Bit n of the ASN.1 string: 0x80 >> n for the first eight, decipherOnly (0x8000) the ninth.
  for (int n = 0; n < 9; ++n) {
    // For n = 2 the mask is 0x80 >> 2 = 0x20, key encipherment. The ninth bit does not follow the
    // shift, as it lies in the second byte of the string.
    const std::uint32_t mask = n < 8 ? 0x80u >> n : 0x8000u;
    if ((Bits & mask) && !ASN1_BIT_STRING_set_bit(bits.get(), n, 1)) return nullptr;
  }
  return X509V3_EXT_i2d(NID_key_usage, Critical ? 1 : 0, bits.get());
}

// The usages of Usage that a key of the public key's kind can have.
std::uint32_t UsagesForKey(EVP_PKEY *Key, int Usage) {
  const std::uint32_t u = static_cast<std::uint32_t>(Usage);
  // Other bits are dropped silently: key encipherment with key agreement, 0x28, leaves 0x20 for
  // RSA and 0x08 for EC. Other kinds of key give 0, and the certificate's own key usage then goes
  // into the request unchanged.
  if (EVP_PKEY_is_a(Key, "RSA")) return u & (KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT);
  if (EVP_PKEY_is_a(Key, "EC")) return u & (KU_KEY_AGREEMENT | KU_ENCIPHER_ONLY | KU_DECIPHER_ONLY);
  return 0;
}

}  // namespace

// The request takes subject, public key and selected extensions from the certificate and is signed
// with its private key. EncryptionKey is a DER SubjectPublicKeyInfo or empty; EncryptionKeyUsage
// counts only when that key is given.
std::string MakeCertRequest(const TCertWrapper &W, bool Pem, const std::string &EncryptionKey,
                            int EncryptionKeyUsage) {
  if (!W.Cert() || !W.Key()) throw Exception("A request needs a certificate with its private key.");
  std::unique_ptr<X509_REQ, TFree<X509_REQ, X509_REQ_free>> req(X509_REQ_new());
  if (!req || !X509_REQ_set_version(req.get(), X509_REQ_VERSION_1) ||
      !X509_REQ_set_subject_name(req.get(), X509_get_subject_name(W.Cert())) ||
      !X509_REQ_set_pubkey(req.get(), W.Key()))
    Fail("The certificate request cannot be made.");
  // The second key's usages on its token, beside those of the certificate.
  TKey encryptionKey;
  if (!EncryptionKey.empty()) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(EncryptionKey.data());
    // The decoder moves p, not the string's own pointer. A key that cannot be read stays null
    // here, adds no usages, and is reported further down where its extension is built.
    encryptionKey.reset(d2i_PUBKEY(nullptr, &p, static_cast<long>(EncryptionKey.size())));
  }
  const std::uint32_t addedUsage = encryptionKey ? UsagesForKey(encryptionKey.get(), EncryptionKeyUsage) : 0;
  X509_EXTENSION *keyUsage = nullptr;
  if (addedUsage) {
    const int at = X509_get_ext_by_NID(W.Cert(), NID_key_usage, -1);
    const bool has = (X509_get_extension_flags(W.Cert()) & EXFLAG_KUSAGE) != 0;
    // Without the extension X509_get_key_usage answers all bits set, so 0 is used instead. A
    // certificate with usages 0xF4 and an added key agreement, 0x08, gives 0xFC. Criticality
    // follows the certificate, and is on when it has no such extension.
    keyUsage = KeyUsageExtension((has ? X509_get_key_usage(W.Cert()) : 0) | addedUsage,
                                 at < 0 || X509_EXTENSION_get_critical(X509_get_ext(W.Cert(), at)));
    if (!keyUsage) Fail("The key usage cannot be added to the request.");
  }
  STACK_OF(X509_EXTENSION) *exts = sk_X509_EXTENSION_new_null();
  for (int nid : {NID_key_usage, NID_ext_key_usage, NID_subject_alt_name}) {
    // The merged extension takes the place of the certificate's, so key usage appears once in the
    // request.
    if (nid == NID_key_usage && keyUsage) {
      sk_X509_EXTENSION_push(exts, keyUsage);
      continue;
    }
    const int at = X509_get_ext_by_NID(W.Cert(), nid, -1);
    if (at >= 0) sk_X509_EXTENSION_push(exts, X509_get_ext(W.Cert(), at));
  }
  // The second key travels as the subject's alternative public key: the
  // extension's value is the key's SubjectPublicKeyInfo as it stands.
  X509_EXTENSION *altKey = nullptr;
  if (!EncryptionKey.empty()) {
    const TKey &check = encryptionKey;
    ASN1_OBJECT *oid = OBJ_txt2obj("2.5.29.72", 1);
    ASN1_OCTET_STRING *value = ASN1_OCTET_STRING_new();
    // The parsed key serves only as proof that the bytes are a public key; the bytes themselves go
    // into the extension.
    if (check && oid && value &&
        ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char *>(EncryptionKey.data()),
                              static_cast<int>(EncryptionKey.size())))
      altKey = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, value);
    // The extension has its own copies of both, so they are freed on success and failure alike.
    ASN1_OBJECT_free(oid);
    ASN1_OCTET_STRING_free(value);
    if (!altKey) {
      sk_X509_EXTENSION_free(exts);
      X509_EXTENSION_free(keyUsage);
      Fail("The public key for encryption cannot be added to the request.");
    }
    sk_X509_EXTENSION_push(exts, altKey);
  }
  // The certificate's extensions stay its own: the stack only borrows them.
  const bool added = sk_X509_EXTENSION_num(exts) == 0 || X509_REQ_add_extensions(req.get(), exts);
  // Frees the stack but not its elements; freeing those too would destroy extensions that still
  // belong to the certificate. The two made here are freed by name.
  sk_X509_EXTENSION_free(exts);
  X509_EXTENSION_free(altKey);
  X509_EXTENSION_free(keyUsage);
  // Signed with the certificate's key, so the request proves possession of that key but not of the
  // second one.
  if (!added || !X509_REQ_sign(req.get(), W.Key(), EVP_sha256())) Fail("The certificate request cannot be signed.");

  std::unique_ptr<BIO, TFree<BIO, BIO_free_all>> out(BIO_new(BIO_s_mem()));
  if (Pem) {
    if (!PEM_write_bio_X509_REQ(out.get(), req.get())) Fail("The certificate request cannot be written.");
  } else {
    BIO *b64 = BIO_new(BIO_f_base64());
    // Data written to the chain passes through base64 into memory. The result is base64 text
    // without the PEM header and footer lines, and the owner now holds the head, which frees both
    // parts.
    BIO *chain = BIO_push(b64, out.release());
    out.reset(chain);
    // The flush is needed because the encoder holds back an incomplete group until it is told that
    // the data has ended.
    if (i2d_X509_REQ_bio(chain, req.get()) <= 0 || BIO_flush(chain) <= 0)
      Fail("The certificate request cannot be written.");
  }
  BUF_MEM *mem = nullptr;
  // The head of the chain may be the base64 filter, so the memory part is looked up by type. Its
  // text is copied into the result before the owner frees it.
  BIO_get_mem_ptr(BIO_find_type(out.get(), BIO_TYPE_MEM), &mem);
  return mem ? std::string(mem->data, mem->length) : std::string();
}
