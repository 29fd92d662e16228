/*
 * Converts private keys and PKCS#12 key bags between DER and the program's own objects. Reading
 * goes from T12pBag::Parse, which keeps the decoded OpenSSL bag, through GetPrivateKey to
 * TPrivateKeyInfo::SetData. Writing goes the other way: T12PkeyBag::Encode wraps the output of
 * TPrivateKeyInfo::Encode in a SafeBag and adds the attributes. A failed encode leaves the output
 * block empty, and key bytes in temporary OpenSSL buffers are wiped before they are freed.
 */
#include "crypto/pkcs_objects.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <climits>

#include "platform/utf.h"

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is not read
// again.
void WipeSecretMemory(void *P, std::size_t N) {
  if (P && N) OPENSSL_cleanse(P, N);
}

// Overwrites only the current size() characters and keeps the length, so it has to run before
// clear() or any shortening.
void WipeString(std::string &s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

void WipeString(std::u16string &s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size() * sizeof(char16_t));
}

namespace {

// DER inputs larger than this are refused before OpenSSL sees them.
constexpr std::size_t kMaxDerSize = 1 << 20;

struct TAlgorithmNid {
  TOidType Type;
  int Nid;
};
// The one mapping that NidOf and TypeOf search in opposite directions. An algorithm absent here
// becomes oidUnknown on reading and is then carried by its dotted OID text alone.
constexpr TAlgorithmNid kAlgorithms[] = {
    {oidRC2cbc, NID_rc2_cbc},
    {oidAES128cbc, NID_aes_128_cbc},
    {oidAES192cbc, NID_aes_192_cbc},
    {oidAES256cbc, NID_aes_256_cbc},
};

int NidOf(TOidType Type) {
  for (const auto &a : kAlgorithms)
    if (a.Type == Type) return a.Nid;
  return NID_undef;
}

TOidType TypeOf(int Nid) {
  for (const auto &a : kAlgorithms)
    if (a.Nid == Nid) return a.Type;
  return oidUnknown;
}

std::string OidText(const ASN1_OBJECT *Obj) {
  char buf[128];
  int n = OBJ_obj2txt(buf, sizeof buf, Obj, 1);
  if (n <= 0) return {};
  // OBJ_obj2txt returns the length the full text needs, even when it was cut to fit. For a
  // 150-character OID n drops from 150 to 127, the characters really in buf.
  if (static_cast<std::size_t>(n) >= sizeof buf) n = sizeof buf - 1;
  return std::string(buf, static_cast<std::size_t>(n));
}

// Appends a DER tag and length.
void PutHeader(TSecretBytes &Out, std::uint8_t Tag, std::size_t Length) {
  Out.push_back(Tag);
  if (Length < 0x80) {
    Out.push_back(static_cast<std::uint8_t>(Length));
    return;
  }
  std::uint8_t bytes[sizeof(std::size_t)];
  int n = 0;
  // Collects the length bytes lowest first, and the loop below emits them in reverse. Length 300
  // (0x012C) gives 2C 01, so the output is 82 01 2C; 127 still takes the single byte 7F, while 128
  // becomes 81 80.
  for (std::size_t v = Length; v; v >>= 8) bytes[n++] = static_cast<std::uint8_t>(v & 0xFF);
  Out.push_back(static_cast<std::uint8_t>(0x80 | n));
  while (n) Out.push_back(bytes[--n]);
}

void Append(TSecretBytes &Out, const TSecretBytes &Bytes) { Out.insert(Out.end(), Bytes.begin(), Bytes.end()); }

// The DER of an OpenSSL object through its i2d routine, wiped when freed.
template <class T>
bool ToDer(int (*I2d)(const T *, unsigned char **), const T *Obj, TSecretBytes &Out) {
  unsigned char *der = nullptr;
  // With der null the i2d routine allocates the buffer itself, so it must be released here. Out is
  // left untouched when encoding fails.
  int len = I2d(Obj, &der);
  if (len <= 0 || !der) return false;
  Out.assign(der, der + len);
  OPENSSL_clear_free(der, static_cast<std::size_t>(len));
  return true;
}

// UTF-8 text as UTF-16 big-endian (a BMPString's content) and back.
std::string Utf8ToBmp(const std::string &Text) {
  std::u16string w = Utf8ToUtf16(Text);
  std::string out;
  out.reserve(w.size() * 2);
  for (char16_t c : w) {
    // High byte first: U+00E9 becomes 00 E9. A character beyond U+FFFF is written as its two
    // surrogate units.
    out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c & 0xFF));
  }
  return out;
}

bool BmpToUtf8(const unsigned char *Data, int Length, std::string &Text) {
  // An odd length cannot be whole UTF-16 units, and the loop would read one byte past the end.
  if (Length < 0 || Length % 2 != 0) return false;
  std::u16string w;
  w.reserve(static_cast<std::size_t>(Length / 2));
  for (int i = 0; i < Length; i += 2) w.push_back(static_cast<char16_t>((Data[i] << 8) | Data[i + 1]));
  Text = Utf16ToUtf8(w);
  return true;
}

bool IsStringTag(int Tag) {
  switch (Tag) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_BMPSTRING: return true;
    default: return false;
  }
}

}  // namespace

// ---- TPrivateKeyInfo

void TPrivateKeyInfo::Clear() {
  KeyAlgorithm.reset();
  PrivateKeyData.clear();
  PrivateKeyData.shrink_to_fit();
}

// Replaces the whole algorithm object, so parameters from an earlier key are dropped too. The OID
// text is filled in only for types listed in kAlgorithms.
void TPrivateKeyInfo::SetAlgorithm(TOidType Type) {
  KeyAlgorithm = std::make_unique<TAlgorithmObject>();
  KeyAlgorithm->oidType = Type;
  int nid = NidOf(Type);
  if (nid != NID_undef) KeyAlgorithm->Oid = OidText(OBJ_nid2obj(nid));
}

// Decodes one PKCS#8 object from the start of Buffer. Bytes after it are allowed, and Consumed
// tells the caller where they begin. On failure the object is left cleared and Consumed is 0.
bool TPrivateKeyInfo::SetData(const std::uint8_t *Buffer, std::size_t Size, std::size_t &Consumed) {
  Clear();
  Consumed = 0;
  if (!Buffer || Size == 0 || Size > kMaxDerSize) return false;
  const unsigned char *p = Buffer;
  PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(Size));
  if (!p8) return false;
  std::size_t used = static_cast<std::size_t>(p - Buffer);
  const ASN1_OBJECT *alg = nullptr;
  const unsigned char *key = nullptr;
  int keyLen = 0;
  const X509_ALGOR *algor = nullptr;
  // alg, key and algor point into p8, so everything needed from them must be copied before p8 is
  // freed.
  bool ok = PKCS8_pkey_get0(&alg, &key, &keyLen, &algor, p8) == 1 && alg && keyLen >= 0 && used <= Size;
  if (ok) {
    auto object = std::make_unique<TAlgorithmObject>();
    object->oidType = TypeOf(OBJ_obj2nid(alg));
    object->Oid = OidText(alg);
    int ptype = V_ASN1_UNDEF;
    const void *pval = nullptr;
    X509_ALGOR_get0(nullptr, &ptype, &pval, algor);
    // Absent parameters leave ParametersDer empty, whereas an explicit NULL is kept as 05 00.
    // Encode relies on this difference to write back the same form.
    if (ptype != V_ASN1_UNDEF) {
      ASN1_TYPE *param = ASN1_TYPE_new();
      TSecretBytes der;
      // set1 copies the value, so freeing param does not touch what p8 still owns.
      ok = param && ASN1_TYPE_set1(param, ptype, pval) == 1 && ToDer<ASN1_TYPE>(i2d_ASN1_TYPE, param, der);
      ASN1_TYPE_free(param);
      if (ok) object->ParametersDer.assign(der.begin(), der.end());
    }
    if (ok) {
      KeyAlgorithm = std::move(object);
      PrivateKeyData.assign(key, key + keyLen);
      Consumed = used;
    }
  }
  PKCS8_PRIV_KEY_INFO_free(p8);  // wipes the key bytes it held
  if (!ok) Clear();
  return ok;
}

bool TPrivateKeyInfo::Encode(TberBlock &Block) const {
  Block.Data.clear();
  if (!KeyAlgorithm) return false;
  ASN1_OBJECT *obj = nullptr;
  // A type in the table wins over the OID text. Other algorithms, such as RSA
  // (1.2.840.113549.1.1.1), which SetData stores as oidUnknown, are rebuilt from the text.
  int nid = NidOf(KeyAlgorithm->oidType);
  if (nid != NID_undef) {
    obj = OBJ_nid2obj(nid);
  } else if (!KeyAlgorithm->Oid.empty()) {
    obj = OBJ_txt2obj(KeyAlgorithm->Oid.c_str(), 1);
  }
  if (!obj) return false;
  if (PrivateKeyData.size() > kMaxDerSize) {
    // Freeing is harmless for the built-in objects OBJ_nid2obj returns here, so both sources of
    // obj share one cleanup.
    ASN1_OBJECT_free(obj);
    return false;
  }
  PKCS8_PRIV_KEY_INFO *p8 = PKCS8_PRIV_KEY_INFO_new();
  // The extra byte keeps the request above zero, since OPENSSL_malloc(0) returns null and an empty
  // key would look like an allocation failure.
  unsigned char *key = static_cast<unsigned char *>(OPENSSL_malloc(PrivateKeyData.size() + 1));
  bool ok = p8 && key;
  if (ok) {
    if (!PrivateKeyData.empty()) std::copy(PrivateKeyData.begin(), PrivateKeyData.end(), key);
    int ptype = V_ASN1_UNDEF;
    ASN1_TYPE *param = nullptr;
    if (!KeyAlgorithm->ParametersDer.empty()) {
      const unsigned char *pp = KeyAlgorithm->ParametersDer.data();
      param = d2i_ASN1_TYPE(nullptr, &pp, static_cast<long>(KeyAlgorithm->ParametersDer.size()));
      ok = param != nullptr;
    }
    void *pval = nullptr;
    if (ok && param) {
      // Tag 0 (end of contents) is no value: the algorithm would take nothing
      // of it and the decoded value would be lost.
      ok = param->type != V_ASN1_EOC;
      ptype = param->type;
      pval = ptype == V_ASN1_NULL ? nullptr : param->value.ptr;
    }
    if (ok) {
      ok = PKCS8_pkey_set0(p8, obj, 0, ptype, pval, key, static_cast<int>(PrivateKeyData.size())) == 1;
      if (ok) {
        // Clearing these pointers keeps the cleanup below from freeing what p8 will free.
        key = nullptr;  // owned by p8 now
        obj = nullptr;
        if (param && pval) {
          // The algorithm took over the parameter's value; only the empty shell is freed.
          param->type = V_ASN1_UNDEF;
          param->value.ptr = nullptr;
        }
      }
    }
    ASN1_TYPE_free(param);
  }
  if (ok) ok = ToDer<PKCS8_PRIV_KEY_INFO>(i2d_PKCS8_PRIV_KEY_INFO, p8, Block.Data);
  if (key) OPENSSL_clear_free(key, PrivateKeyData.size() + 1);
  if (obj) ASN1_OBJECT_free(obj);
  PKCS8_PRIV_KEY_INFO_free(p8);
  return ok;
}

// ---- attributes

int Ta_friendlyName::Nid() const { return NID_friendlyName; }
int Tna_commonName::Nid() const { return NID_commonName; }

// ---- T12PkeyBag

bool T12PkeyBag::Encode(TberBlock &Block) const {
  Block.Data.clear();
  TberBlock key;
  if (!PrivateKey.Encode(key)) return false;
  TSecretBytes bagId;
  if (!ToDer<ASN1_OBJECT>(i2d_ASN1_OBJECT, OBJ_nid2obj(NID_keyBag), bagId)) return false;

  TSecretBytes attrs;
  for (const auto &a : BagAttributes) {
    if (!a || !IsStringTag(a->Tag())) return false;
    // The bytes are stored as given under the chosen tag, so a BMPString has to be converted here;
    // other string types take the value unchanged.
    std::string value = a->Tag() == V_ASN1_BMPSTRING ? Utf8ToBmp(a->Value()) : a->Value();
    if (value.size() > kMaxDerSize) return false;
    X509_ATTRIBUTE *attr =
        X509_ATTRIBUTE_create_by_NID(nullptr, a->Nid(), a->Tag(), reinterpret_cast<const unsigned char *>(value.data()),
                                     static_cast<int>(value.size()));
    TSecretBytes der;
    bool ok = attr && ToDer<X509_ATTRIBUTE>(i2d_X509_ATTRIBUTE, attr, der);
    X509_ATTRIBUTE_free(attr);
    if (!ok) return false;
    Append(attrs, der);
  }

  TSecretBytes content = bagId;
  PutHeader(content, 0xA0, key.Size());
  Append(content, key.Data);
  // The attribute set is optional in a SafeBag, so it is left out rather than written empty.
  if (!BagAttributes.empty()) {
    PutHeader(content, 0x31, attrs.size());
    Append(content, attrs);
  }
  PutHeader(Block.Data, 0x30, content.size());
  Append(Block.Data, content);
  return true;
}

// ---- T12pBag

T12pBag::~T12pBag() { PKCS12_SAFEBAG_free(static_cast<PKCS12_SAFEBAG *>(fBag)); }

// Decodes one SafeBag from the start of Buffer and reports its length in Consumed, so a caller can
// step through consecutive bags. The result owns the OpenSSL bag and frees it in its destructor.
std::unique_ptr<T12pBag> T12pBag::Parse(const std::uint8_t *Buffer, std::size_t Size, std::size_t &Consumed) {
  Consumed = 0;
  if (!Buffer || Size == 0 || Size > kMaxDerSize) return nullptr;
  const unsigned char *p = Buffer;
  PKCS12_SAFEBAG *bag = d2i_PKCS12_SAFEBAG(nullptr, &p, static_cast<long>(Size));
  if (!bag) return nullptr;
  std::size_t used = static_cast<std::size_t>(p - Buffer);
  if (used > Size) {
    PKCS12_SAFEBAG_free(bag);
    return nullptr;
  }
  std::unique_ptr<T12pBag> result(new T12pBag());
  result->fBag = bag;
  Consumed = used;
  return result;
}

bool T12pBag::IsKeyBag() const {
  return PKCS12_SAFEBAG_get_nid(static_cast<const PKCS12_SAFEBAG *>(fBag)) == NID_keyBag;
}

// Looks up an attribute and returns its text with the original string tag, converting only
// BMPString to UTF-8. When it returns false, Value is empty and Tag is 0. The attribute pointer
// belongs to the bag, so the text is copied out.
bool T12pBag::GetStringAttr(int Nid, std::string &Value, int &Tag) const {
  Value.clear();
  Tag = 0;
  const ASN1_TYPE *t = PKCS12_SAFEBAG_get0_attr(static_cast<const PKCS12_SAFEBAG *>(fBag), Nid);
  if (!t) return false;
  int type = ASN1_TYPE_get(t);
  if (!IsStringTag(type) || !t->value.asn1_string) return false;
  const ASN1_STRING *s = t->value.asn1_string;
  const unsigned char *data = ASN1_STRING_get0_data(s);
  int len = ASN1_STRING_length(s);
  if (len < 0 || (len > 0 && !data)) return false;
  if (type == V_ASN1_BMPSTRING) {
    if (!BmpToUtf8(data, len, Value)) return false;
  } else {
    Value.assign(reinterpret_cast<const char *>(data), static_cast<std::size_t>(len));
  }
  Tag = type;
  return true;
}

bool T12pBag::GetFriendlyName(std::string &Value, int &Tag) const {
  return GetStringAttr(NID_friendlyName, Value, Tag);
}

bool T12pBag::GetCommonName(std::string &Value, int &Tag) const { return GetStringAttr(NID_commonName, Value, Tag); }

// Works only for an unencrypted key bag; for other bag types OpenSSL returns null here. The key is
// encoded to DER again and read by SetData, so it passes the same size limit and parameter
// handling as a key read directly.
bool T12pBag::GetPrivateKey(TPrivateKeyInfo &Key) const {
  Key.Clear();
  const PKCS8_PRIV_KEY_INFO *p8 = PKCS12_SAFEBAG_get0_p8inf(static_cast<const PKCS12_SAFEBAG *>(fBag));
  if (!p8) return false;
  TSecretBytes der;
  if (!ToDer<PKCS8_PRIV_KEY_INFO>(i2d_PKCS8_PRIV_KEY_INFO, p8, der)) return false;
  std::size_t used = 0;
  return Key.SetData(der.data(), der.size(), used) && used == der.size();
}
