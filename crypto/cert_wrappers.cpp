/*
 * Keeps certificates and private keys as reference-counted OpenSSL objects and moves them in and
 * out of PKCS#12 stores. Reading tries one password after another: PasswordFits has ReadStore and
 * ReadBags fill a TReadResult, and Pair hands its pointers over to wrappers. Writing goes through
 * WritePfx, either with the keys under a password or with certificates only under the empty one.
 * The TCertWrapperSource links the two directions: the password that opened a store is remembered
 * there and used again for the next save. A failed read gives null, a failed write throws.
 */
#include "crypto/cert_wrappers.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstring>

#include "crypto/der_codec.h"
#include "foundation/exceptions.h"
#include "foundation/message_boxes.h"
#include "platform/utf.h"

PELLAM_EXCEPTION_CLASS(ECertStoreError, Exception);

namespace {

// Key stores larger than this are refused before OpenSSL sees them.
constexpr std::int64_t kMaxPfxSize = 16 << 20;
// Bags and safes of one store.
constexpr int kMaxSafes = 64;
// ReadBags applies this limit to each safe, so both limits together allow 64 * 4096 = 262144 bags.
constexpr int kMaxBags = 4096;
// Tries at the password before the read gives up.
constexpr int kPasswordAttempts = 3;
// Iterations of the key derivation and of the MAC (OpenSSL's defaults).
constexpr int kIterations = PKCS12_DEFAULT_ITER;

struct TP12Free {
  void operator()(PKCS12 *p) const { PKCS12_free(p); }
};
struct TSafesFree {
  // Frees the elements together with the stack; sk_PKCS7_free alone would leave them behind.
  void operator()(STACK_OF(PKCS7) * p) const { sk_PKCS7_pop_free(p, PKCS7_free); }
};
struct TBagsFree {
  void operator()(STACK_OF(PKCS12_SAFEBAG) * p) const { sk_PKCS12_SAFEBAG_pop_free(p, PKCS12_SAFEBAG_free); }
};
using TP12 = std::unique_ptr<PKCS12, TP12Free>;
using TSafes = std::unique_ptr<STACK_OF(PKCS7), TSafesFree>;
using TBags = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), TBagsFree>;

// A password as OpenSSL takes it: the bytes and a terminating zero, or no
// password at all (which the PKCS#12 key derivation tells from the empty one).
class TPass {
public:
  // The zero is appended so that Text can serve as a C string; Length leaves it out again. A
  // password of 6 bytes is stored as 7 and reported as 6.
  explicit TPass(const TSecretBytes &P) : fBytes(P) { fBytes.push_back(0); }
  static TPass None() {
    TPass p{TSecretBytes()};
    p.fNone = true;
    return p;
  }
  // None gives a null pointer, the empty password a pointer to a lone zero. Both have length 0, so
  // the pointer is all that tells OpenSSL which of them is meant.
  const char *Text() const { return fNone ? nullptr : reinterpret_cast<const char *>(fBytes.data()); }
  int Length() const { return fNone ? 0 : static_cast<int>(fBytes.size() - 1); }

private:
  TSecretBytes fBytes;
  bool fNone = false;
};

// A stack of bags or safes while it is built; freed unless handed on.
template <class TStack, void (*Free)(TStack *)>
struct TBuilding {
  // A raw pointer, since the OpenSSL functions that add a bag or a safe take its address and
  // create the stack on the first call. It stays null when nothing was added, and WritePfx tests
  // for that.
  TStack *P = nullptr;
  ~TBuilding() {
    if (P) Free(P);
  }
};
void FreeBagStack(STACK_OF(PKCS12_SAFEBAG) * p) { sk_PKCS12_SAFEBAG_pop_free(p, PKCS12_SAFEBAG_free); }
void FreeSafeStack(STACK_OF(PKCS7) * p) { sk_PKCS7_pop_free(p, PKCS7_free); }

// The identifier is arbitrary bytes, not text; the string only holds them for comparing. Empty
// stands for none, and Pair never matches on an empty one.
std::string BagLocalKeyId(const PKCS12_SAFEBAG *Bag) {
  const ASN1_TYPE *t = PKCS12_SAFEBAG_get0_attr(Bag, NID_localKeyID);
  if (!t || t->type != V_ASN1_OCTET_STRING) return {};
  const ASN1_OCTET_STRING *s = t->value.octet_string;
  return std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)),
                     static_cast<std::size_t>(ASN1_STRING_length(s)));
}

std::string BagFriendlyName(PKCS12_SAFEBAG *Bag) {
  // OpenSSL allocates this string for the caller, so it is copied and released with OPENSSL_free.
  char *name = PKCS12_get_friendlyname(Bag);
  if (!name) return {};
  std::string s(name);
  OPENSSL_free(name);
  return s;
}

// The bag attribute of a certificate whose key lives on a token: a SEQUENCE
// of the token's serial number (UTF8String), the key's identifier (OCTET
// STRING) and the token's label (UTF8String). The identifier is a UUID arc
// of this program's own.
constexpr const char *kOidTokenRef = "2.25.68616708670266011944021689395564308620";
// Longest serial number, key identifier and label a reference keeps.
constexpr std::size_t kMaxTokenRefField = 256;

std::string TokenRefDer(const TTokenRef &R) {
  // For the serial "A1", the key identifier 01 and the label "T" the fields are 0C 02 41 31, 04 01
  // 01 and 0C 01 54, ten bytes in all, so the result starts with 30 0A. BagTokenRef expects the
  // same tags in the same order.
  return DerTLV(0x30, DerTLV(0x0C, R.Serial) + DerTLV(0x04, std::string(R.KeyId.begin(), R.KeyId.end())) +
                          DerTLV(0x0C, R.Label));
}

// The token reference of a bag; empty when it has none or it is damaged.
TTokenRef BagTokenRef(const PKCS12_SAFEBAG *Bag) {
  TTokenRef ref;
  const STACK_OF(X509_ATTRIBUTE) *attrs = PKCS12_SAFEBAG_get0_attrs(Bag);
  ASN1_OBJECT *oid = OBJ_txt2obj(kOidTokenRef, 1);
  const int at = oid && attrs ? X509at_get_attr_by_OBJ(attrs, oid, -1) : -1;
  ASN1_OBJECT_free(oid);
  if (at < 0) return ref;
  const ASN1_TYPE *t = X509_ATTRIBUTE_get0_type(X509at_get_attr(attrs, at), 0);
  // For a SEQUENCE OpenSSL keeps the complete encoding, tag and length included. That is why an
  // outer reader first takes off the 0x30 before the fields can be read.
  if (!t || t->type != V_ASN1_SEQUENCE || !t->value.sequence) return ref;
  const ASN1_STRING *seq = t->value.sequence;
  TDerReader outer(ASN1_STRING_get0_data(seq), static_cast<std::size_t>(ASN1_STRING_length(seq)));
  TDerItem all, serial, id, label;
  if (!outer.Expect(0x30, all) || !outer.AtEnd()) return ref;
  TDerReader inner(all.Value, all.Length);
  if (!inner.Expect(0x0C, serial) || !inner.Expect(0x04, id) || !inner.Expect(0x0C, label) || !inner.AtEnd())
    return ref;
  // One field that is too long drops the whole reference, not just that field. The certificate
  // itself is still loaded.
  if (serial.Length > kMaxTokenRefField || id.Length > kMaxTokenRefField || label.Length > kMaxTokenRefField)
    return ref;
  ref.Serial.assign(reinterpret_cast<const char *>(serial.Value), serial.Length);
  ref.KeyId.assign(id.Value, id.Value + id.Length);
  ref.Label.assign(reinterpret_cast<const char *>(label.Value), label.Length);
  if (ref.Empty()) ref = TTokenRef();
  return ref;
}

// The pointer is owned by the TReadResult that holds the entry, until Pair moves it to a wrapper
// and sets it to null here.
struct TReadKey {
  EVP_PKEY *Key = nullptr;
  std::string KeyId, Name;
};
struct TReadCert {
  X509 *Cert = nullptr;
  std::string KeyId, Name;
  TTokenRef TokenRef;
};

// What the bags of a store held; frees whatever was not handed on.
struct TReadResult {
  std::vector<TReadKey> Keys;
  std::vector<TReadCert> Certs;
  // Pair nulls each pointer it hands over, and the OpenSSL free functions ignore null, so only
  // what was left behind is freed.
  ~TReadResult() {
    for (auto &k : Keys) EVP_PKEY_free(k.Key);
    for (auto &c : Certs) X509_free(c.Cert);
  }
};

// Reads the bags of one safe; false when a bag cannot be decrypted or decoded.
bool ReadBags(const STACK_OF(PKCS12_SAFEBAG) * Bags, const TPass &Pass, TReadResult &R) {
  const int n = sk_PKCS12_SAFEBAG_num(Bags);
  if (n > kMaxBags) return false;
  for (int i = 0; i < n; ++i) {
    PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(Bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag:
      case NID_pkcs8ShroudedKeyBag: {
        PKCS8_PRIV_KEY_INFO *p8 = nullptr;
        bool owned = false;
        if (PKCS12_SAFEBAG_get_nid(bag) == NID_keyBag) {
          // A get0 function lends the structure: it still belongs to the bag and must not be freed
          // here. The decrypted one below is new, which is what owned records.
          p8 = const_cast<PKCS8_PRIV_KEY_INFO *>(PKCS12_SAFEBAG_get0_p8inf(bag));
        } else {
          p8 = PKCS12_decrypt_skey(bag, Pass.Text(), Pass.Length());
          owned = true;
        }
        if (!p8) return false;
        EVP_PKEY *key = EVP_PKCS82PKEY(p8);
        if (owned) PKCS8_PRIV_KEY_INFO_free(p8);
        // One unreadable key fails the whole store. With a store that has no MAC, this is also how
        // a wrong password can show.
        if (!key) return false;
        R.Keys.push_back({key, BagLocalKeyId(bag), BagFriendlyName(bag)});
        break;
      }
      case NID_certBag: {
        // A certificate of another type is passed over without failing the store; the break leaves
        // only the switch.
        if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) break;
        X509 *cert = PKCS12_SAFEBAG_get1_cert(bag);
        if (!cert) return false;
        // The get1 call gave a reference of its own, so the certificate outlives the bag and is
        // freed by R unless Pair takes it.
        R.Certs.push_back({cert, BagLocalKeyId(bag), BagFriendlyName(bag), BagTokenRef(bag)});
        break;
      }
      default:
        // CRLs, secrets and nested safes are not kept by this program.
        break;
    }
  }
  return true;
}

// Reads every safe of the store with the password; false on any failure.
bool ReadStore(PKCS12 *P12, const TPass &Pass, TReadResult &R) {
  TSafes safes(PKCS12_unpack_authsafes(P12));
  if (!safes) return false;
  const int n = sk_PKCS7_num(safes.get());
  if (n > kMaxSafes) return false;
  for (int i = 0; i < n; ++i) {
    PKCS7 *p7 = sk_PKCS7_value(safes.get(), i);
    TBags bags;
    // Plain safes need no password and encrypted ones do. Any other type, such as one enveloped
    // for a public key, makes the store unreadable here.
    switch (OBJ_obj2nid(p7->type)) {
      case NID_pkcs7_data: bags.reset(PKCS12_unpack_p7data(p7)); break;
      case NID_pkcs7_encrypted: bags.reset(PKCS12_unpack_p7encdata(p7, Pass.Text(), Pass.Length())); break;
      default: return false;
    }
    // On failure R may already hold entries from earlier bags or safes, so the caller needs a new
    // TReadResult for each password it tries.
    if (!bags || !ReadBags(bags.get(), Pass, R)) return false;
  }
  return true;
}

// Whether the password opens the store: its MAC when it has one, else its contents.
bool PasswordFits(PKCS12 *P12, const TPass &Pass, TReadResult &R) {
  // The MAC covers the contents of the store, so a wrong password is found before anything is
  // decrypted.
  if (PKCS12_mac_present(P12) && !PKCS12_verify_mac(P12, Pass.Text(), Pass.Length())) return false;
  return ReadStore(P12, Pass, R);
}

// Pairs keys with certificates: by local key identifier, else by matching key.
std::unique_ptr<TCertWrapperList> Pair(TReadResult &R, TCertWrapperSource *Source) {
  auto list = std::make_unique<TCertWrapperList>();
  std::vector<bool> keyUsed(R.Keys.size(), false);
  for (auto &c : R.Certs) {
    auto w = std::make_unique<TCertWrapper>();
    w->Source = Source;
    w->FriendlyName = c.Name;
    w->FTokenRef = c.TokenRef;
    for (std::size_t k = 0; k < R.Keys.size(); ++k) {
      // keyUsed gives a key to one certificate at most. If two certificates carry the same
      // identifier, the first in the store gets the key.
      if (keyUsed[k] || c.KeyId.empty() || c.KeyId != R.Keys[k].KeyId) continue;
      keyUsed[k] = true;
      w->SetKey(R.Keys[k].Key);
      R.Keys[k].Key = nullptr;
      break;
    }
    if (!w->HasPrivateKey()) {
      for (std::size_t k = 0; k < R.Keys.size(); ++k) {
        // The search by matching key looks only at keys without an identifier. A key whose
        // identifier fits no certificate is left for the loop at the end.
        if (keyUsed[k] || !R.Keys[k].KeyId.empty()) continue;
        if (X509_check_private_key(c.Cert, R.Keys[k].Key) != 1) continue;
        keyUsed[k] = true;
        w->SetKey(R.Keys[k].Key);
        R.Keys[k].Key = nullptr;
        break;
      }
    }
    // Handed over only after the search, because X509_check_private_key still needs c.Cert.
    w->SetCert(c.Cert);
    c.Cert = nullptr;
    list->push_back(std::move(w));
  }
  for (std::size_t k = 0; k < R.Keys.size(); ++k) {
    if (keyUsed[k]) continue;
    // A key without a certificate gets a wrapper of its own, so that it is still in the list, and
    // thus in the store, at the next save.
    auto w = std::make_unique<TCertWrapper>();
    w->Source = Source;
    w->FriendlyName = R.Keys[k].Name;
    w->SetKey(R.Keys[k].Key);
    R.Keys[k].Key = nullptr;
    list->push_back(std::move(w));
  }
  // Each key that did not match has left an error in OpenSSL's queue, though nothing went wrong.
  ERR_clear_error();
  return list;
}

void Check(bool Ok, const char *What) {
  // Throwing is enough to clean up in WritePfx: the stacks, the store and the password copies
  // there are owned by objects whose destructors run.
  if (Ok) return;
  ERR_clear_error();
  throw ECertStoreError((std::string("The certificate store cannot be written: ") + What).c_str());
}

}  // namespace

// ---- sources

TCertWrapperSource::~TCertWrapperSource() = default;

// Attempt counts from 0 and only chooses the wording of a read prompt. On cancel the result is
// false and Password is empty. Both intermediate strings go through WipeString, so that the answer
// remains only in Password.
bool TCertWrapperSource::AskPassword(HWND Parent, int Attempt, bool ForWriting, TSecretBytes &Password) {
  TInputRequest request;
  request.Kind = TInputKind::Password;
  request.Owner = Parent;
  if (ForWriting)
    request.Prompt = u"Enter a password for the store of your certificates and keys:";
  else if (Attempt == 0)
    request.Prompt = u"Enter the password of the store of your certificates and keys:";
  else
    request.Prompt = u"The password is wrong. Enter the password of the store of your certificates and keys:";
  std::u16string answer;
  const bool ok = InputBox(request, answer);
  std::string utf8 = ok ? Utf16ToUtf8(answer) : std::string();
  WipeString(answer);
  Password.assign(utf8.begin(), utf8.end());
  WipeString(utf8);
  return ok;
}

void TCertWrapperSource::SetKnownPassword(const TSecretBytes &Password) {
  fPassword = Password;
  // The flag is separate from the bytes because an empty password can be a known one: it is
  // recorded when a store opened without a password.
  fHasPassword = true;
}

void TCertWrapperSource::ForgetPassword() {
  fPassword.clear();
  fHasPassword = false;
}

// ---- wrappers

TCertWrapper::~TCertWrapper() {
  // Either pointer may be null, which both functions accept.
  X509_free(FCert);
  EVP_PKEY_free(FKey);
}

// Takes over the caller's reference and frees the one held before. The caller must bring a
// reference of its own, even for the certificate already held, because the old one is released
// first.
void TCertWrapper::SetCert(X509 *ACert) {
  X509_free(FCert);
  FCert = ACert;
}

// Follows the same ownership rule as SetCert: the wrapper will free the key.
void TCertWrapper::SetKey(EVP_PKEY *AKey) {
  EVP_PKEY_free(FKey);
  FKey = AKey;
}

std::unique_ptr<TCertWrapper> TCertWrapper::FromDer(const std::vector<std::uint8_t> &CertDer, const TSecretBytes &KeyDer,
                                                    TCertWrapperSource *ASource) {
  // The size goes to OpenSSL as a long, which has 32 bits on some platforms; the limit keeps the
  // cast from changing it.
  if (CertDer.empty() || CertDer.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  auto w = std::make_unique<TCertWrapper>();
  w->Source = ASource;
  const unsigned char *p = CertDer.data();
  X509 *cert = d2i_X509(nullptr, &p, static_cast<long>(CertDer.size()));
  // The decoder must have used up the input; trailing bytes count as failure.
  if (!cert || p != CertDer.data() + CertDer.size()) {
    X509_free(cert);
    ERR_clear_error();
    return nullptr;
  }
  w->SetCert(cert);
  // An empty KeyDer means a wrapper with a certificate only. A key that is given but does not
  // decode fails the whole call, so the result never silently lacks its key. Whether key and
  // certificate belong together is not compared here.
  if (!KeyDer.empty()) {
    if (KeyDer.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    p = KeyDer.data();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(KeyDer.size()));
    EVP_PKEY *key = p8 ? EVP_PKCS82PKEY(p8) : nullptr;
    PKCS8_PRIV_KEY_INFO_free(p8);
    if (!key) {
      ERR_clear_error();
      return nullptr;
    }
    w->SetKey(key);
  }
  return w;
}

std::unique_ptr<TCertWrapper> TCertWrapper::Copy() const {
  auto w = std::make_unique<TCertWrapper>();
  // The copy shares the OpenSSL objects and only raises their counts. A later SetCert or SetKey on
  // one wrapper leaves the other as it was.
  if (FCert && X509_up_ref(FCert)) w->FCert = FCert;
  if (FKey && EVP_PKEY_up_ref(FKey)) w->FKey = FKey;
  w->FriendlyName = FriendlyName;
  w->Source = Source;
  w->FTokenRef = FTokenRef;
  return w;
}

std::vector<std::uint8_t> TCertWrapper::CertDer() const {
  std::vector<std::uint8_t> out;
  if (!FCert) return out;
  // The first call only measures and the second one writes. i2d_X509 moves the pointer it is
  // given, so it gets a copy and not the vector's own.
  const int n = i2d_X509(FCert, nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<std::size_t>(n));
  unsigned char *p = out.data();
  i2d_X509(FCert, &p);
  return out;
}

TSecretBytes TCertWrapper::KeyDer() const {
  TSecretBytes out;
  if (!FKey) return out;
  // The key comes out as unencrypted PKCS#8, the form FromDer reads back. The result is empty
  // without a key or when the key cannot be exported.
  PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(FKey);
  if (!p8) return out;
  const int n = i2d_PKCS8_PRIV_KEY_INFO(p8, nullptr);
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n));
    unsigned char *p = out.data();
    i2d_PKCS8_PRIV_KEY_INFO(p8, &p);
  }
  PKCS8_PRIV_KEY_INFO_free(p8);
  return out;
}

std::string TCertWrapper::SerialNumber() const {
  if (!FCert) return {};
  BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(FCert), nullptr);
  if (!bn) return {};
  // Upper-case digits, two for each byte, without leading zero bytes: 0x0A0B gives "0A0B". A
  // negative number starts with a minus sign.
  char *hex = BN_bn2hex(bn);
  std::string s = hex ? hex : "";
  OPENSSL_free(hex);
  BN_free(bn);
  return s;
}

std::vector<std::uint8_t> TCertWrapper::SubjectPublicKeyId() const {
  std::vector<std::uint8_t> id;
  if (!FCert) return id;
  // The certificate's own identifier comes first. If it is absent or empty, the SHA-1 digest of
  // the public key takes its place, 20 bytes long, so a certificate without the extension can
  // still be identified.
  if (const ASN1_OCTET_STRING *ski = X509_get0_subject_key_id(FCert)) {
    id.assign(ASN1_STRING_get0_data(ski), ASN1_STRING_get0_data(ski) + ASN1_STRING_length(ski));
    if (!id.empty()) return id;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_pubkey_digest(FCert, EVP_sha1(), digest, &length) == 1) id.assign(digest, digest + length);
  ERR_clear_error();
  return id;
}

std::u16string TCertWrapper::SubjectCaptionW() const {
  if (!FCert) return {};
  BIO *bio = BIO_new(BIO_s_mem());
  if (!bio) return {};
  X509_NAME_print_ex(bio, X509_get_subject_name(FCert), 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
  char *data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string s(data ? data : "", n > 0 ? static_cast<std::size_t>(n) : 0);
  BIO_free(bio);
  return Utf8ToUtf16(s);
}

// ---- PKCS#12

std::unique_ptr<TCertWrapperList> LoadCertWrappersFromPfx(TStream &S, TCertWrapperSource *ASource, HWND Parent) {
  // Reads from the current position to the end of the stream, so whatever follows the store there
  // becomes part of the data and makes the test of p below fail. The size limit is 16 MiB, checked
  // before memory is allocated.
  const std::int64_t left = S.GetSize() - S.GetPosition();
  if (left <= 0 || left > kMaxPfxSize) return nullptr;
  TSecretBytes data(static_cast<std::size_t>(left));
  if (!ReadFully(S, data.data(), left)) return nullptr;
  const unsigned char *p = data.data();
  TP12 p12(d2i_PKCS12(nullptr, &p, static_cast<long>(data.size())));
  if (!p12 || p != data.data() + data.size()) {
    ERR_clear_error();
    return nullptr;
  }
  // A store made without a password opens with none or with the empty one.
  for (const TPass &pass : {TPass::None(), TPass(TSecretBytes())}) {
    TReadResult r;
    if (PasswordFits(p12.get(), pass, r)) {
      // Recorded as known but empty. SaveCertWrappersToPfx does not take an empty password for
      // keys and asks for a new one.
      if (ASource) ASource->SetKnownPassword(TSecretBytes());
      return Pair(r, ASource);
    }
    ERR_clear_error();
  }
  if (!ASource) return nullptr;
  // An empty known password is skipped because the loop above has already tried it.
  if (ASource->HasKnownPassword() && !ASource->KnownPassword().empty()) {
    TReadResult r;
    if (PasswordFits(p12.get(), TPass(ASource->KnownPassword()), r)) return Pair(r, ASource);
    ERR_clear_error();
  }
  for (int attempt = 0; attempt < kPasswordAttempts; ++attempt) {
    TSecretBytes password;
    // Cancelling ends the read at once and does not use up the remaining attempts.
    if (!ASource->AskPassword(Parent, attempt, false, password)) return nullptr;
    TReadResult r;
    if (PasswordFits(p12.get(), TPass(password), r)) {
      // Remembered only after it opened the store, so a mistyped password never becomes the one
      // used for the next save.
      ASource->SetKnownPassword(password);
      return Pair(r, ASource);
    }
    ERR_clear_error();
  }
  return nullptr;
}

namespace {

// Writes the wrappers as PKCS#12 data under Password (keys included unless KeysToo is false).
void WritePfx(TStream &S, const TCertWrapperList &L, const TSecretBytes &password, bool KeysToo) {
  const TPass pass(password);

  TBuilding<STACK_OF(PKCS12_SAFEBAG), FreeBagStack> certBags, keyBags;
  for (const auto &w : L) {
    if (!w) continue;
    unsigned char keyId[EVP_MAX_MD_SIZE];
    unsigned int keyIdLen = 0;
    const bool withKey = KeysToo && w->HasPrivateKey();
    // The certificate's SHA-1 digest becomes the local key identifier of both bags, and Pair joins
    // them by it on reading. For a certificate or a key alone keyIdLen stays 0 and no identifier
    // is written.
    if (w->HasCert() && withKey)
      Check(X509_digest(w->Cert(), EVP_sha1(), keyId, &keyIdLen) == 1, "certificate digest");
    if (w->HasCert()) {
      PKCS12_SAFEBAG *bag = PKCS12_add_cert(&certBags.P, w->Cert());
      Check(bag != nullptr, "certificate bag");
      if (keyIdLen) Check(PKCS12_add_localkeyid(bag, keyId, static_cast<int>(keyIdLen)) == 1, "key identifier");
      if (!w->FriendlyName.empty())
        Check(PKCS12_add_friendlyname_utf8(bag, w->FriendlyName.c_str(), -1) == 1, "friendly name");
      // The reference belongs to the certificate's bag and does not depend on KeysToo, so a
      // certificate whose key lives on a token keeps its link in either kind of store.
      if (!w->FTokenRef.Empty()) {
        const std::string ref = TokenRefDer(w->FTokenRef);
        Check(PKCS12_add1_attr_by_txt(bag, kOidTokenRef, V_ASN1_SEQUENCE,
                                      reinterpret_cast<const unsigned char *>(ref.data()),
                                      static_cast<int>(ref.size())) == 1,
              "token reference");
      }
    }
    if (withKey) {
      // Each key is encrypted in its own bag with a key derived from the password.
      PKCS12_SAFEBAG *bag =
          PKCS12_add_key_ex(&keyBags.P, w->Key(), 0, kIterations, NID_aes_256_cbc, pass.Text(), nullptr, nullptr);
      Check(bag != nullptr, "key bag");
      if (keyIdLen) Check(PKCS12_add_localkeyid(bag, keyId, static_cast<int>(keyIdLen)) == 1, "key identifier");
      if (!w->FriendlyName.empty())
        Check(PKCS12_add_friendlyname_utf8(bag, w->FriendlyName.c_str(), -1) == 1, "friendly name");
    }
  }
  // Adding a safe encodes the bags into it and does not take over their stack, so certBags and
  // keyBags still free their own bags. The certificates are encrypted as one safe.
  TBuilding<STACK_OF(PKCS7), FreeSafeStack> safes;
  if (certBags.P)
    Check(PKCS12_add_safe_ex(&safes.P, certBags.P, NID_aes_256_cbc, kIterations, pass.Text(), nullptr, nullptr) == 1,
          "certificate safe");
  // The keys are shrouded one by one; their safe itself is plain data.
  if (keyBags.P) Check(PKCS12_add_safe_ex(&safes.P, keyBags.P, -1, 0, nullptr, nullptr, nullptr) == 1, "key safe");
  // With no bags at all an empty stack is still needed, so that an empty list gives a valid store
  // with no safes; ReadStore accepts such a store.
  if (!safes.P) {
    safes.P = sk_PKCS7_new_null();
    Check(safes.P != nullptr, "safes");
  }
  TP12 p12(PKCS12_add_safes_ex(safes.P, 0, nullptr, nullptr));
  Check(p12 != nullptr, "store");
  // A null salt of length 0 makes OpenSSL choose a random one. PasswordFits checks this MAC before
  // anything else.
  Check(PKCS12_set_mac(p12.get(), pass.Text(), pass.Length(), nullptr, 0, kIterations, EVP_sha256()) == 1, "MAC");
  const int n = i2d_PKCS12(p12.get(), nullptr);
  Check(n > 0, "encoding");
  TSecretBytes der(static_cast<std::size_t>(n));
  unsigned char *out = der.data();
  i2d_PKCS12(p12.get(), &out);
  // The only write to the stream, made after every step has succeeded: a Check that throws leaves
  // S as it was.
  S.WriteBuffer(der.data(), static_cast<std::int64_t>(der.size()));
}

}  // namespace

void SaveCertWrappersToPfx(TStream &S, const TCertWrapperList &L, TCertWrapperSource *ASource, HWND Parent) {
  // If the caller names no source, the first wrapper that has one supplies it, so a list that was
  // loaded with a source is saved under the password it was opened with.
  TCertWrapperSource *source = ASource;
  if (!source)
    for (const auto &w : L)
      if (w && w->Source) {
        source = w->Source;
        break;
      }
  TSecretBytes password;
  // A known password is used without asking. An empty list has no keys to protect and is written
  // under the empty password without a prompt. Otherwise a cancelled prompt, an empty answer or
  // the lack of any source raises EAbort before anything is written.
  if (source && source->HasKnownPassword() && !source->KnownPassword().empty()) {
    password = source->KnownPassword();
  } else if (!L.empty()) {
    // Keys are never written under an empty password.
    if (!source || !source->AskPassword(Parent, 0, true, password) || password.empty()) throw EAbort();
  }
  WritePfx(S, L, password, true);
  // Done after the write, so a failed save does not change the remembered password. An empty list
  // is left out, as it would replace that password with an empty one.
  if (source && !L.empty()) source->SetKnownPassword(password);
}

// Without keys there is nothing to ask a password for. LoadCertWrappersFromPfx opens the result
// without a prompt, on its try with the empty password.
void SavePublicCertsToPfx(TStream &S, const TCertWrapperList &L) { WritePfx(S, L, TSecretBytes(), false); }
