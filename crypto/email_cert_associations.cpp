/*
 * Converts lists of certificate choices between TEmailCertAssociation objects and DER in a stream.
 * OpenSSL templates describe one entry and the list of them, so a single call decodes or encodes
 * the whole list, and the code around it copies fields and checks limits. Loading answers null for
 * the whole list if one entry is bad, while saving throws. Both hold the OpenSSL list in a TList,
 * which frees it on every way out.
 */
#include "crypto/email_cert_associations.h"

#include <openssl/asn1.h>
#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <climits>

#include "foundation/exceptions.h"
#include "platform/utf.h"

PELLAM_EXCEPTION_CLASS(EEmailCertAssociationError, Exception);

extern "C" {

// The C form of one entry, with the fields in the order in which the template encodes them. The
// sign flag is held by value; the other three are pointers that belong to the entry and are freed
// with it.
typedef struct pellam_email_cert_assoc_st {
  ASN1_UTF8STRING *email;
  ASN1_BOOLEAN sign;
  X509_NAME *issuer;
  ASN1_INTEGER *serial;
} PELLAM_EMAIL_CERT_ASSOC;

DECLARE_ASN1_FUNCTIONS(PELLAM_EMAIL_CERT_ASSOC)

ASN1_SEQUENCE(PELLAM_EMAIL_CERT_ASSOC) = {
    ASN1_SIMPLE(PELLAM_EMAIL_CERT_ASSOC, email, ASN1_UTF8STRING),
    ASN1_SIMPLE(PELLAM_EMAIL_CERT_ASSOC, sign, ASN1_BOOLEAN),
    ASN1_SIMPLE(PELLAM_EMAIL_CERT_ASSOC, issuer, X509_NAME),
    ASN1_SIMPLE(PELLAM_EMAIL_CERT_ASSOC, serial, ASN1_INTEGER),
} ASN1_SEQUENCE_END(PELLAM_EMAIL_CERT_ASSOC)

IMPLEMENT_ASN1_FUNCTIONS(PELLAM_EMAIL_CERT_ASSOC)

DEFINE_STACK_OF(PELLAM_EMAIL_CERT_ASSOC)
typedef STACK_OF(PELLAM_EMAIL_CERT_ASSOC) PELLAM_EMAIL_CERT_ASSOCS;

// The item for the SEQUENCE OF itself, which ASN1_item_d2i and ASN1_item_i2d need to treat the
// list as one object.
DECLARE_ASN1_ITEM(PELLAM_EMAIL_CERT_ASSOCS)

ASN1_ITEM_TEMPLATE(PELLAM_EMAIL_CERT_ASSOCS) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SEQUENCE_OF, 0, Associations, PELLAM_EMAIL_CERT_ASSOC)
ASN1_ITEM_TEMPLATE_END(PELLAM_EMAIL_CERT_ASSOCS)

}  // extern "C"

namespace {

// Association files larger than this, or with more entries, are damaged.
constexpr std::int64_t kMaxDataSize = 16 << 20;
constexpr int kMaxEntries = 100000;
constexpr std::size_t kMaxEmailBytes = 4096;
// Applies in both directions, and keeps the length of a serial number within the two length bytes
// that IntegerOf can write.
constexpr std::size_t kMaxSerialBytes = 1024;

// Frees the entries together with the stack that holds them.
struct TListFree {
  void operator()(PELLAM_EMAIL_CERT_ASSOCS *L) const {
    sk_PELLAM_EMAIL_CERT_ASSOC_pop_free(L, PELLAM_EMAIL_CERT_ASSOC_free);
  }
};
using TList = std::unique_ptr<PELLAM_EMAIL_CERT_ASSOCS, TListFree>;

// Encodes in two passes: with a null output the i2d function only reports the length, then it
// writes into the buffer. It advances the pointer it is given, hence the separate p. The result is
// empty when encoding fails.
template <class T, class F>
std::vector<std::uint8_t> Der(const T *Obj, F Encode) {
  std::vector<std::uint8_t> out;
  const int n = Encode(Obj, nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<std::size_t>(n));
  unsigned char *p = out.data();
  Encode(Obj, &p);
  return out;
}

// The contents octets of a DER INTEGER (its header is tag, length and nothing else).
std::vector<std::uint8_t> IntegerContents(const ASN1_INTEGER *I) {
  std::vector<std::uint8_t> der = Der(I, [](const ASN1_INTEGER *a, unsigned char **p) { return i2d_ASN1_INTEGER(a, p); });
  const unsigned char *p = der.data();
  long len = 0;
  int tag = 0, cls = 0;
  // ASN1_get_object moves p past the header and sets bit 0x80 in its result on an error. For 02 04
  // 00 C0 FF EE the header is 2 bytes and the contents are the last 4.
  if (der.empty() || ASN1_get_object(&p, &len, &tag, &cls, static_cast<long>(der.size())) & 0x80) return {};
  const std::size_t header = static_cast<std::size_t>(p - der.data());
  if (header + static_cast<std::size_t>(len) != der.size()) return {};
  return std::vector<std::uint8_t>(der.begin() + static_cast<std::ptrdiff_t>(header), der.end());
}

// A DER INTEGER made of its contents octets.
ASN1_INTEGER *IntegerOf(const std::vector<std::uint8_t> &Contents) {
  // An INTEGER has at least one contents octet, so an empty serial number has no encoding.
  if (Contents.empty() || Contents.size() > kMaxSerialBytes) return nullptr;
  std::vector<std::uint8_t> der{0x02};
  const std::size_t n = Contents.size();
  // DER wants the shortest length form: 5 is written as 05, 200 as 81 C8 and 300 as 82 01 2C.
  if (n < 128) {
    der.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 256) {
    der.push_back(0x81);
    der.push_back(static_cast<std::uint8_t>(n));
  } else {
    der.push_back(0x82);
    der.push_back(static_cast<std::uint8_t>(n >> 8));
    der.push_back(static_cast<std::uint8_t>(n));
  }
  der.insert(der.end(), Contents.begin(), Contents.end());
  const unsigned char *p = der.data();
  ASN1_INTEGER *i = d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(der.size()));
  // The decoder has to use up all the bytes that were built here; otherwise the result is refused.
  if (i && p != der.data() + der.size()) {
    ASN1_INTEGER_free(i);
    return nullptr;
  }
  return i;
}

}  // namespace

std::unique_ptr<TEmailCertAssociationList> LoadEmailCertAssociations(TStream &S) {
  // The list takes up the rest of the stream, so its size is known before anything is allocated
  // and the limit can be checked first.
  const std::int64_t left = S.GetSize() - S.GetPosition();
  if (left <= 0 || left > kMaxDataSize) return nullptr;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(left));
  if (!ReadFully(S, data.data(), left)) return nullptr;
  const unsigned char *p = data.data();
  TList list(reinterpret_cast<PELLAM_EMAIL_CERT_ASSOCS *>(
      ASN1_item_d2i(nullptr, &p, static_cast<long>(data.size()), ASN1_ITEM_rptr(PELLAM_EMAIL_CERT_ASSOCS))));
  // A failed decode leaves entries in OpenSSL's error queue for this thread, where a later call
  // could take them for its own.
  ERR_clear_error();
  // The decoder stops after one SEQUENCE OF, so bytes left behind it show up only in this
  // comparison.
  if (!list || p != data.data() + data.size()) return nullptr;
  const int n = sk_PELLAM_EMAIL_CERT_ASSOC_num(list.get());
  if (n < 0 || n > kMaxEntries) return nullptr;
  auto out = std::make_unique<TEmailCertAssociationList>();
  for (int i = 0; i < n; ++i) {
    const PELLAM_EMAIL_CERT_ASSOC *a = sk_PELLAM_EMAIL_CERT_ASSOC_value(list.get(), i);
    const int len = ASN1_STRING_length(a->email);
    if (len < 0 || static_cast<std::size_t>(len) > kMaxEmailBytes) return nullptr;
    // Built from pointer and length, so a zero byte inside the address does not cut it short.
    std::string email(reinterpret_cast<const char *>(ASN1_STRING_get0_data(a->email)), static_cast<std::size_t>(len));
    auto item = std::make_unique<TEmailCertAssociation>();
    item->EMail = Utf8ToUtf16(email);
    item->Sign = a->sign != 0;
    item->IssuerDer = Der(a->issuer, [](const X509_NAME *x, unsigned char **q) { return i2d_X509_NAME(x, q); });
    item->SerialData = IntegerContents(a->serial);
    // An empty vector here means that the helper could not encode the field. The entries read so
    // far are dropped with out.
    if (item->IssuerDer.empty() || item->SerialData.empty() || item->SerialData.size() > kMaxSerialBytes) return nullptr;
    out->push_back(std::move(item));
  }
  return out;
}

void SaveEmailCertAssociations(TStream &S, const TEmailCertAssociationList &L) {
  TList list(sk_PELLAM_EMAIL_CERT_ASSOC_new_null());
  if (!list) throw EEmailCertAssociationError("Out of memory");
  for (const auto &item : L) {
    // Null entries are skipped and leave no trace in the output.
    if (!item) continue;
    PELLAM_EMAIL_CERT_ASSOC *a = PELLAM_EMAIL_CERT_ASSOC_new();
    // Once pushed, the entry belongs to the list, and a later throw frees it there. Until then it
    // has to be freed by hand.
    if (!a || !sk_PELLAM_EMAIL_CERT_ASSOC_push(list.get(), a)) {
      PELLAM_EMAIL_CERT_ASSOC_free(a);
      throw EEmailCertAssociationError("Out of memory");
    }
    const std::string email = Utf16ToUtf8(item->EMail);
    // DER has a single encoding of TRUE, the octet FF.
    a->sign = item->Sign ? 0xFF : 0;
    const unsigned char *p = item->IssuerDer.data();
    X509_NAME *issuer = item->IssuerDer.empty() || item->IssuerDer.size() > INT_MAX
                            ? nullptr
                            : d2i_X509_NAME(nullptr, &p, static_cast<long>(item->IssuerDer.size()));
    ASN1_INTEGER *serial = IntegerOf(item->SerialData);
    // d2i_X509_NAME moves p to the end of what it read. If that is not the end of IssuerDer, there
    // were bytes after the Name and the entry is refused.
    const bool issuerWhole = issuer && p == item->IssuerDer.data() + item->IssuerDer.size();
    if (!issuerWhole || !serial || email.size() > 3 * kMaxEmailBytes ||
        !ASN1_STRING_set(a->email, email.data(), static_cast<int>(email.size()))) {
      // Neither object has been handed to the entry yet, so both are freed here; either may be
      // null.
      X509_NAME_free(issuer);
      ASN1_INTEGER_free(serial);
      ERR_clear_error();
      throw EEmailCertAssociationError(u"The certificate choice of \"" + item->EMail + u"\" cannot be encoded");
    }
    // Creating the entry also allocated an empty name and integer. They are released before the
    // decoded ones take their place and pass into the entry's ownership.
    X509_NAME_free(a->issuer);
    a->issuer = issuer;
    ASN1_INTEGER_free(a->serial);
    a->serial = serial;
  }
  // With a null pointer OpenSSL allocates the output buffer itself, and it has to go back through
  // OPENSSL_free.
  unsigned char *der = nullptr;
  const int n = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE *>(list.get()), &der, ASN1_ITEM_rptr(PELLAM_EMAIL_CERT_ASSOCS));
  if (n <= 0 || !der) {
    ERR_clear_error();
    throw EEmailCertAssociationError("The certificate choices cannot be encoded");
  }
  // Nothing reaches the stream before the whole list is encoded, so an entry that is refused
  // leaves it untouched. The buffer is freed on a failed write as well.
  try {
    S.WriteBuffer(der, n);
  } catch (...) {
    OPENSSL_free(der);
    throw;
  }
  OPENSSL_free(der);
}
