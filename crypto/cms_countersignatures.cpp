/*
 * Turns the counter-signatures attached to a CMS signer into a tree of results, each with the
 * certificate found for it and whether its signature holds. ReadCounterSignatures takes the raw
 * SignerInfos out of the signer's unsigned attributes and passes them on with the signer's
 * signature value. ReadCounterSignerInfos parses each one, looks up its certificate, checks it,
 * and then calls itself with that counter-signature's own signature as the value the next level
 * signs. An entry that does not parse is left out, while one without a certificate or with a
 * failed check stays in the list with SignatureGood false.
 */
#include "crypto/cms_countersignatures.h"

#include <openssl/asn1.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "crypto/der_codec.h"

namespace {

// Counter-signatures of counter-signatures are read this many levels deep.
constexpr int kMaxDepth = 4;
constexpr const char *kOidCounterSignature = "1.2.840.113549.1.9.6";
constexpr const char *kOidMessageDigest = "1.2.840.113549.1.9.4";
constexpr const char *kOidSigningTime = "1.2.840.113549.1.9.5";

const std::uint8_t *Bytes(const std::string &S) { return reinterpret_cast<const std::uint8_t *>(S.data()); }

// The whole encoding of an item (tag, length and contents).
std::string Whole(const TDerItem &I) {
  // Value points at the contents and the header lies right before them, so stepping back finds the
  // tag: 5 content bytes after a 2-byte header give 7 bytes. The item must still point into the
  // buffer it was read from.
  return std::string(reinterpret_cast<const char *>(I.Value - I.HeaderLength), I.HeaderLength + I.Length);
}

std::string Contents(const TDerItem &I) { return std::string(reinterpret_cast<const char *>(I.Value), I.Length); }

// The object identifier of an AlgorithmIdentifier in dotted form.
std::string AlgorithmOid(const TDerItem &Alg) {
  TDerReader r(Alg.Value, Alg.Length);
  TDerItem oid;
  // An empty result is the failure signal here; ParseSignerInfo tests for it at its end.
  if (!r.Expect(0x06, oid)) return std::string();
  return DerOidToText(oid.Value, oid.Length);
}

// The parts of one SignerInfo that the check needs.
struct TParsedSignerInfo {
  // Either IssuerDer and Serial are filled or KeyId is, never both kinds; FindCert chooses its
  // comparison by which one is there.
  std::string IssuerDer, Serial, KeyId;  // IssuerAndSerialNumber (DER) or the subject key identifier
  std::string DigestOid, SignatureOid;
  bool HasSignedAttrs = false;
  std::string SignedAttrsSet;  // the signed attributes as the signature covers them (a DER SET)
  std::string MessageDigest;
  std::time_t SigningTime = 0;
  std::string Signature;
  std::vector<std::string> Counters;  // the DER SignerInfos of its own countersignature attribute
};

// Seconds since 1970 in UTC, or 0 for another tag or text that is no time. The UTCTime
// 700101000010Z gives 10.
std::time_t TimeOf(const TDerItem &T) {
  ASN1_TIME *t = ASN1_TIME_new();
  std::time_t result = 0;
  const std::string text = Contents(T);
  if (t && (T.Tag == 0x17 || T.Tag == 0x18) &&
      ASN1_STRING_set(t, text.data(), static_cast<int>(text.size())) == 1) {
    // The type has to be set before the check, because it decides whether the year is read with
    // two digits or four.
    t->type = T.Tag == 0x17 ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME;
    struct tm tm {};
    if (ASN1_TIME_check(t) == 1 && ASN1_TIME_to_tm(t, &tm) == 1) result = timegm(&tm);
  }
  ASN1_TIME_free(t);
  return result;
}

// Reads the attributes of a SET OF Attribute's contents; for each one calls
// F with its type and the SET OF values' contents.
template <class Fn>
bool ForEachAttribute(const std::uint8_t *Data, std::size_t Size, Fn F) {
  TDerReader attrs(Data, Size);
  while (!attrs.AtEnd()) {
    TDerItem attr, type, values;
    if (!attrs.Expect(0x30, attr)) return false;
    TDerReader a(attr.Value, attr.Length);
    if (!a.Expect(0x06, type) || !a.Expect(0x31, values)) return false;
    // F has already run for the attributes before a damaged one, so what it stored stays even when
    // the result is false.
    F(DerOidToText(type.Value, type.Length), values);
  }
  return true;
}

// Reads the fields in their fixed order, the two attribute sets being optional. On false P may be
// partly filled, so the caller must drop it.
bool ParseSignerInfo(const std::string &Der, TParsedSignerInfo &P) {
  TDerReader outer(Bytes(Der), Der.size());
  TDerItem si;
  if (!outer.Expect(0x30, si)) return false;
  TDerReader r(si.Value, si.Length);
  TDerItem version, sid, digestAlg, item;
  if (!r.Expect(0x02, version) || !r.Next(sid)) return false;
  if (sid.Tag == 0x30) {
    TDerReader s(sid.Value, sid.Length);
    TDerItem issuer, serial;
    if (!s.Expect(0x30, issuer) || !s.Expect(0x02, serial)) return false;
    // Issuer and serial keep their tag and length because FindCert decodes them again; the key
    // identifier below is compared as bare bytes.
    P.IssuerDer = Whole(issuer);
    P.Serial = Whole(serial);
  } else if (sid.Tag == 0x80) {
    P.KeyId = Contents(sid);
  } else {
    return false;
  }
  if (!r.Expect(0x30, digestAlg)) return false;
  P.DigestOid = AlgorithmOid(digestAlg);
  if (!r.Next(item)) return false;
  if (item.Tag == 0xA0) {
    P.HasSignedAttrs = true;
    // In the message the attributes carry the tag 0xA0, but the signature is made over them as a
    // SET with tag 0x31. Without this new header no signature over attributes would verify.
    P.SignedAttrsSet = DerTLV(0x31, Contents(item));
    bool digestSeen = false;
    const bool ok = ForEachAttribute(item.Value, item.Length, [&](const std::string &Oid, const TDerItem &Values) {
      TDerReader v(Values.Value, Values.Length);
      TDerItem value;
      if (!v.Next(value)) return;
      if (Oid == kOidMessageDigest && value.Tag == 0x04) {
        P.MessageDigest = Contents(value);
        digestSeen = true;
      } else if (Oid == kOidSigningTime) {
        P.SigningTime = TimeOf(value);
      }
    });
    // Signed attributes without a message digest are refused, since nothing would then tie the
    // signature to the value it is meant to cover.
    if (!ok || !digestSeen) return false;
    // Moves on to the signature algorithm. Without signed attributes, item already holds it.
    if (!r.Next(item)) return false;
  }
  if (item.Tag != 0x30) return false;
  P.SignatureOid = AlgorithmOid(item);
  TDerItem signature;
  if (!r.Expect(0x04, signature)) return false;
  P.Signature = Contents(signature);
  if (!r.AtEnd()) {
    TDerItem unsignedAttrs;
    if (!r.Expect(0xA1, unsignedAttrs)) return false;
    // The result is not looked at: damage in these unsigned attributes keeps the
    // counter-signatures gathered so far and does not reject the signer.
    ForEachAttribute(unsignedAttrs.Value, unsignedAttrs.Length, [&](const std::string &Oid, const TDerItem &Values) {
      if (Oid != kOidCounterSignature) return;
      TDerReader v(Values.Value, Values.Length);
      TDerItem value;
      while (v.Next(value))
        if (value.Tag == 0x30) P.Counters.push_back(Whole(value));
    });
  }
  return !P.DigestOid.empty() && !P.SignatureOid.empty();
}

// The 1 makes OpenSSL accept dotted numbers only, not names. The caller frees the object.
ASN1_OBJECT *ObjectOf(const std::string &Dotted) { return OBJ_txt2obj(Dotted.c_str(), 1); }

// Returns a pointer borrowed from Candidates, or null when none matches or there are no
// candidates.
X509 *FindCert(const TParsedSignerInfo &P, STACK_OF(X509) *Candidates) {
  X509_NAME *issuer = nullptr;
  ASN1_INTEGER *serial = nullptr;
  if (!P.IssuerDer.empty()) {
    // d2i moves the pointer it is given, so it works on a copy.
    const unsigned char *p = Bytes(P.IssuerDer);
    issuer = d2i_X509_NAME(nullptr, &p, static_cast<long>(P.IssuerDer.size()));
    p = Bytes(P.Serial);
    serial = d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(P.Serial.size()));
  }
  X509 *found = nullptr;
  for (int i = 0; !found && Candidates && i < sk_X509_num(Candidates); ++i) {
    X509 *x = sk_X509_value(Candidates, i);
    if (issuer && serial) {
      if (X509_NAME_cmp(X509_get_issuer_name(x), issuer) == 0 &&
          ASN1_INTEGER_cmp(X509_get0_serialNumber(x), serial) == 0)
        found = x;
    } else if (!P.KeyId.empty()) {
      const ASN1_OCTET_STRING *ski = X509_get0_subject_key_id(x);
      // The lengths are compared first, so the byte comparison cannot run past the certificate's
      // identifier.
      if (ski && static_cast<std::size_t>(ski->length) == P.KeyId.size() &&
          std::equal(P.KeyId.begin(), P.KeyId.end(), reinterpret_cast<const char *>(ski->data)))
        found = x;
    }
  }
  X509_NAME_free(issuer);
  ASN1_INTEGER_free(serial);
  return found;
}

// Whether the counter-signature's digest and signature hold over SignedValue.
bool SignatureHolds(const TParsedSignerInfo &P, const std::string &SignedValue, X509 *Cert) {
  ASN1_OBJECT *digestObj = ObjectOf(P.DigestOid);
  const EVP_MD *md = digestObj ? EVP_get_digestbyobj(digestObj) : nullptr;
  ASN1_OBJECT_free(digestObj);
  EVP_PKEY *key = X509_get0_pubkey(Cert);
  if (!md || !key) return false;
  // RSASSA-PSS needs its parameters, which these signatures do not carry here.
  if (OBJ_txt2nid(P.SignatureOid.c_str()) == NID_rsassaPss) return false;
  // With signed attributes two things must hold: the digest of SignedValue equals the message
  // digest attribute, and the signature covers the attributes. Without them the signature covers
  // SignedValue itself.
  if (P.HasSignedAttrs) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(SignedValue.data(), SignedValue.size(), digest, &len, md, nullptr) != 1) return false;
    if (P.MessageDigest.size() != len || !std::equal(digest, digest + len, Bytes(P.MessageDigest))) return false;
  }
  const std::string &input = P.HasSignedAttrs ? P.SignedAttrsSet : SignedValue;
  const int type = EVP_PKEY_get_base_id(key);
  // Ed25519 and Ed448 hash on their own and OpenSSL refuses a digest for them, so null is passed;
  // the digest named in the SignerInfo must be a known one all the same.
  const bool pure = type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448;
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  const bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, pure ? nullptr : md, nullptr, key) == 1 &&
                  EVP_DigestVerify(ctx, Bytes(P.Signature), P.Signature.size(), Bytes(input), input.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

}  // namespace

TCmsCounterSigner::TCmsCounterSigner(TCmsCounterSigner &&O) noexcept
    : Cert(O.Cert), IssuerDer(std::move(O.IssuerDer)), SignatureGood(O.SignatureGood), SigningTime(O.SigningTime),
      Nested(std::move(O.Nested)) {
  // Leaves one owner of the reference; otherwise both destructors would free it.
  O.Cert = nullptr;
}

TCmsCounterSigner &TCmsCounterSigner::operator=(TCmsCounterSigner &&O) noexcept {
  // Without this test, assigning an object to itself would free its certificate and end with a
  // null one.
  if (this != &O) {
    X509_free(Cert);
    Cert = O.Cert;
    O.Cert = nullptr;
    IssuerDer = std::move(O.IssuerDer);
    SignatureGood = O.SignatureGood;
    SigningTime = O.SigningTime;
    Nested = std::move(O.Nested);
  }
  return *this;
}

TCmsCounterSigner::~TCmsCounterSigner() { X509_free(Cert); }

std::vector<TCmsCounterSigner> ReadCounterSignerInfos(const std::vector<std::string> &SignerInfosDer,
                                                      const std::string &SignedValue, STACK_OF(X509) *Candidates,
                                                      int Depth) {
  std::vector<TCmsCounterSigner> out;
  // Levels 0 to 3 are read; a call at level 4 gives an empty list, which ends the recursion.
  if (Depth >= kMaxDepth) return out;
  for (const std::string &der : SignerInfosDer) {
    TParsedSignerInfo p;
    if (!ParseSignerInfo(der, p)) continue;
    TCmsCounterSigner s;
    s.IssuerDer = p.IssuerDer;
    s.SigningTime = p.SigningTime;
    X509 *cert = FindCert(p, Candidates);
    // The candidate is only borrowed, and the destructor frees Cert, so a reference of its own is
    // taken.
    if (cert && X509_up_ref(cert) == 1) s.Cert = cert;
    s.SignatureGood = s.Cert && SignatureHolds(p, SignedValue, s.Cert);
    s.Nested = ReadCounterSignerInfos(p.Counters, p.Signature, Candidates, Depth + 1);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<TCmsCounterSigner> ReadCounterSignatures(CMS_SignerInfo *Si, STACK_OF(X509) *Candidates) {
  std::vector<std::string> infos;
  // The search starts at -1 and goes on after the last hit, so several countersignature attributes
  // are all read; a negative index ends it.
  for (int at = CMS_unsigned_get_attr_by_NID(Si, NID_pkcs9_countersignature, -1); at >= 0;
       at = CMS_unsigned_get_attr_by_NID(Si, NID_pkcs9_countersignature, at)) {
    X509_ATTRIBUTE *attr = CMS_unsigned_get_attr(Si, at);
    for (int v = 0; attr && v < X509_ATTRIBUTE_count(attr); ++v) {
      ASN1_TYPE *t = X509_ATTRIBUTE_get0_type(attr, v);
      if (t && t->type == V_ASN1_SEQUENCE && t->value.sequence)
        infos.emplace_back(reinterpret_cast<const char *>(t->value.sequence->data),
                           static_cast<std::size_t>(t->value.sequence->length));
    }
  }
  ASN1_OCTET_STRING *sig = CMS_SignerInfo_get0_signature(Si);
  if (infos.empty() || !sig) return {};
  const std::string value(reinterpret_cast<const char *>(sig->data), static_cast<std::size_t>(sig->length));
  return ReadCounterSignerInfos(infos, value, Candidates);
}
