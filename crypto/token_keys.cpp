/*
 * Builds OpenSSL RSA and EC key objects whose private operations run inside a PKCS#11 module, with
 * the public numbers copied from a certificate. LoadTokenPrivateKey checks the key type, lets
 * OpenKey load the module, find the token, log on and find the key, then wraps the resulting state
 * with RsaKey or EcKey. From there OpenSSL calls back into the custom methods, which fetch the
 * state from the key's ex data and hold its lock during each token operation. The state lives as
 * long as the key objects using it, and its destructor undoes whatever part of the opening was
 * reached.
 */
#include "crypto/token_keys.h"

// The private operations go through an RSA method and an EC key method of
// our own, which are the library's (deprecated) way to put a key elsewhere
// without a provider.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "crypto/pkcs_objects.h"
#include "crypto/token_api.h"
#include "foundation/message_boxes.h"
#include "platform/utf.h"

namespace {

// One open, logged-in session on the token with the key's handle. An EC key
// object may be copied by the library (its ECDH step does so); the copies
// share the state, which the last one frees.
struct TTokenKeyState {
  void *Library = nullptr;
  CK_FUNCTION_LIST_PTR F = nullptr;
  // Another key or other code in the program may have initialised the module first; finalising it
  // here would then end their sessions too.
  bool Initialized = false;  // this key initialised the module (and finalises it)
  bool LoggedIn = false;     // this key logged on (and logs off)
  CK_SESSION_HANDLE Session = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE Key = CK_INVALID_HANDLE;
  // A session keeps its current operation between the Init call and the call that uses it, so both
  // must run under one lock or two threads would mix their operations.
  std::mutex Lock;
  std::atomic<int> Users{1};
  // The order matters: logging out needs the open session, and F points into the library, so
  // unloading comes last. The checks let a state that OpenKey left half filled be destroyed as
  // well.
  ~TTokenKeyState() {
    if (F && Session != CK_INVALID_HANDLE) {
      if (LoggedIn) F->C_Logout(Session);
      F->C_CloseSession(Session);
    }
    if (F && Initialized) F->C_Finalize(nullptr);
    if (Library) dlclose(Library);
  }
};

// fetch_sub returns the count before the subtraction, so 1 means this was the last user. Null is
// accepted because a key can be finished before a state was attached to it.
void Release(TTokenKeyState *S) {
  if (S && S->Users.fetch_sub(1) == 1) delete S;
}

// ---- RSA -------------------------------------------------------------------

int gRsaIndex = -1;
// Set together with gRsaIndex by RsaTokenMethod and kept for the rest of the program, since keys
// point to it.
RSA_METHOD *gRsaMethod = nullptr;

TTokenKeyState *StateOf(const RSA *R) { return static_cast<TTokenKeyState *>(RSA_get_ex_data(R, gRsaIndex)); }

// One mechanism call with CKM_RSA_PKCS over In; the output length or -1.
int Run(const RSA *R, bool Sign, int Length, const unsigned char *In, unsigned char *Out) {
  TTokenKeyState *s = StateOf(R);
  if (!s || Length < 0) return -1;
  std::lock_guard<std::mutex> guard(s->Lock);
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  // Goes in as the room in Out and comes back as the bytes written. For a 2048-bit key it starts
  // at 256; a signature fills all of it, while a decrypted 32-byte content key brings it down to
  // 32.
  CK_ULONG outLength = static_cast<CK_ULONG>(RSA_size(R));
  CK_RV rv = Sign ? s->F->C_SignInit(s->Session, &mechanism, s->Key) : s->F->C_DecryptInit(s->Session, &mechanism, s->Key);
  if (rv != CKR_OK) return -1;
  rv = Sign ? s->F->C_Sign(s->Session, const_cast<unsigned char *>(In), static_cast<CK_ULONG>(Length), Out, &outLength)
            : s->F->C_Decrypt(s->Session, const_cast<unsigned char *>(In), static_cast<CK_ULONG>(Length), Out,
                              &outLength);
  return rv == CKR_OK ? static_cast<int>(outLength) : -1;
}

// CKM_RSA_PKCS adds the PKCS #1 v1.5 padding on the token, so From is passed on unpadded. Any
// other padding mode is refused with -1, because this mechanism would produce the wrong format for
// it.
int PrivEnc(int Length, const unsigned char *From, unsigned char *To, RSA *R, int Padding) {
  return Padding == RSA_PKCS1_PADDING ? Run(R, true, Length, From, To) : -1;
}

int PrivDec(int Length, const unsigned char *From, unsigned char *To, RSA *R, int Padding) {
  return Padding == RSA_PKCS1_PADDING ? Run(R, false, Length, From, To) : -1;
}

// OpenSSL calls this when the last reference to the RSA object goes. It gives up the object's
// share of the state and clears the slot so that no stale pointer remains.
int RsaFinish(RSA *R) {
  Release(StateOf(R));
  RSA_set_ex_data(R, gRsaIndex, nullptr);
  return 1;
}

const RSA_METHOD *RsaTokenMethod() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The index and the method are made in one call_once, so a key that has the method also has a
    // valid slot for its state.
    gRsaIndex = RSA_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    // Starting from a copy of the built-in method keeps public operations such as verification in
    // software; the private ones are replaced below.
    gRsaMethod = RSA_meth_dup(RSA_PKCS1_OpenSSL());
    RSA_meth_set1_name(gRsaMethod, "token key");
    RSA_meth_set_priv_enc(gRsaMethod, PrivEnc);
    RSA_meth_set_priv_dec(gRsaMethod, PrivDec);
    RSA_meth_set_finish(gRsaMethod, RsaFinish);
  });
  return gRsaMethod;
}

// ---- EC --------------------------------------------------------------------

int gEcIndex = -1;
EC_KEY_METHOD *gEcMethod = nullptr;

TTokenKeyState *StateOf(const EC_KEY *K) { return static_cast<TTokenKeyState *>(EC_KEY_get_ex_data(K, gEcIndex)); }

// ECDSA on the token (CKM_ECDSA over the digest): the token answers r and s,
// each as long as the group's order.
ECDSA_SIG *EcSignSig(const unsigned char *Digest, int DigestLength, const BIGNUM *, const BIGNUM *, EC_KEY *K) {
  TTokenKeyState *s = StateOf(K);
  const EC_GROUP *group = EC_KEY_get0_group(K);
  if (!s || !group || DigestLength < 0) return nullptr;
  // Rounded up to whole bytes: a 256-bit order gives 32 and a 64-byte signature, a 521-bit order
  // gives 66 and 132 bytes.
  const int half = (EC_GROUP_order_bits(group) + 7) / 8;
  std::vector<unsigned char> raw(static_cast<std::size_t>(2 * half));
  CK_ULONG length = static_cast<CK_ULONG>(raw.size());
  {
    std::lock_guard<std::mutex> guard(s->Lock);
    CK_MECHANISM mechanism{CKM_ECDSA, nullptr, 0};
    if (s->F->C_SignInit(s->Session, &mechanism, s->Key) != CKR_OK) return nullptr;
    if (s->F->C_Sign(s->Session, const_cast<unsigned char *>(Digest), static_cast<CK_ULONG>(DigestLength), raw.data(),
                     &length) != CKR_OK)
      return nullptr;
  }
  // The split into r and s relies on two halves of equal, known size, so any other length is
  // refused.
  if (length != raw.size()) return nullptr;
  BIGNUM *r = BN_bin2bn(raw.data(), half, nullptr);
  BIGNUM *sv = BN_bin2bn(raw.data() + half, half, nullptr);
  ECDSA_SIG *sig = ECDSA_SIG_new();
  // ECDSA_SIG_set0 takes over r and sv when it succeeds. Until then they belong to this function,
  // which is why the failure path frees all three; the free functions accept null.
  if (!r || !sv || !sig || ECDSA_SIG_set0(sig, r, sv) != 1) {
    BN_free(r);
    BN_free(sv);
    ECDSA_SIG_free(sig);
    return nullptr;
  }
  return sig;
}

// The ECDH shared secret (the x coordinate) on the token: a session secret
// derived with CKM_ECDH1_DERIVE and no key derivation, read once and destroyed.
int EcComputeKey(unsigned char **Secret, size_t *SecretLength, const EC_POINT *Peer, const EC_KEY *K) {
  TTokenKeyState *s = StateOf(K);
  const EC_GROUP *group = EC_KEY_get0_group(K);
  if (!s || !group || !Peer) return 0;
  unsigned char *point = nullptr;
  // The library allocates the encoded point, which is freed at the end. Uncompressed it is one
  // byte plus both coordinates, 65 bytes on a 256-bit curve.
  const size_t pointLength = EC_POINT_point2buf(group, Peer, POINT_CONVERSION_UNCOMPRESSED, &point, nullptr);
  if (pointLength == 0) return 0;
  // The secret is a field element, so its size follows the field's degree and not the group's
  // order as in EcSignSig.
  const CK_ULONG size = static_cast<CK_ULONG>((EC_GROUP_get_degree(group) + 7) / 8);
  CK_ECDH1_DERIVE_PARAMS params{CKD_NULL, 0, nullptr, static_cast<CK_ULONG>(pointLength), point};
  CK_MECHANISM mechanism{CKM_ECDH1_DERIVE, &params, sizeof params};
  CK_OBJECT_CLASS secretClass = CKO_SECRET_KEY;
  CK_KEY_TYPE secretType = CKK_GENERIC_SECRET;
  CK_BBOOL no = CK_FALSE, yes = CK_TRUE;
  CK_ULONG valueLength = size;
  // The secret must be extractable and not sensitive, or the module would refuse to give out
  // CKA_VALUE. With CKA_TOKEN false it is a session object, which a read-only session may create.
  CK_ATTRIBUTE pattern[] = {{CKA_CLASS, &secretClass, sizeof secretClass},
                            {CKA_KEY_TYPE, &secretType, sizeof secretType},
                            {CKA_TOKEN, &no, sizeof no},
                            {CKA_SENSITIVE, &no, sizeof no},
                            {CKA_EXTRACTABLE, &yes, sizeof yes},
                            {CKA_VALUE_LEN, &valueLength, sizeof valueLength}};
  int ok = 0;
  std::lock_guard<std::mutex> guard(s->Lock);
  CK_OBJECT_HANDLE derived = CK_INVALID_HANDLE;
  if (s->F->C_DeriveKey(s->Session, &mechanism, s->Key, pattern, 6, &derived) == CKR_OK) {
    auto *out = static_cast<unsigned char *>(OPENSSL_malloc(size));
    CK_ATTRIBUTE value{CKA_VALUE, out, size};
    // A value shorter than the field size counts as failure. On success the buffer passes to the
    // caller through Secret.
    if (out && s->F->C_GetAttributeValue(s->Session, derived, &value, 1) == CKR_OK && value.ulValueLen == size) {
      *Secret = out;
      *SecretLength = size;
      ok = 1;
    } else {
      // Cleared before freeing, as a failed read may have left part of the secret in it.
      OPENSSL_clear_free(out, size);
    }
    s->F->C_DestroyObject(s->Session, derived);
  }
  OPENSSL_free(point);
  return ok;
}

int EcCopy(EC_KEY *Dest, const EC_KEY *Src) {
  // The library copied the state's pointer with the key's data.
  if (TTokenKeyState *s = StateOf(Src)) {
    // Each copy runs EcFinish on its own, so it needs its own count; without it the first one
    // freed would delete the state under the others.
    s->Users.fetch_add(1);
    EC_KEY_set_ex_data(Dest, gEcIndex, s);
  }
  return 1;
}

void EcFinish(EC_KEY *K) {
  Release(StateOf(K));
  EC_KEY_set_ex_data(K, gEcIndex, nullptr);
}

const EC_KEY_METHOD *EcTokenMethod() {
  static std::once_flag once;
  std::call_once(once, [] {
    gEcIndex = EC_KEY_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    gEcMethod = EC_KEY_METHOD_new(EC_KEY_OpenSSL());
    int (*sign)(int, const unsigned char *, int, unsigned char *, unsigned int *, const BIGNUM *, const BIGNUM *,
                EC_KEY *) = nullptr;
    int (*setup)(EC_KEY *, BN_CTX *, BIGNUM **, BIGNUM **) = nullptr;
    // The built-in sign and setup functions are kept. The built-in sign calls the key's own
    // signature function, here EcSignSig, and DER-encodes the r and s it returns.
    EC_KEY_METHOD_get_sign(EC_KEY_OpenSSL(), &sign, &setup, nullptr);
    EC_KEY_METHOD_set_sign(gEcMethod, sign, setup, EcSignSig);
    EC_KEY_METHOD_set_compute_key(gEcMethod, EcComputeKey);
    EC_KEY_METHOD_set_init(gEcMethod, nullptr, EcFinish, EcCopy, nullptr, nullptr, nullptr);
  });
  return gEcMethod;
}

// ---- the token -------------------------------------------------------------

std::string Trimmed(const unsigned char *Field, std::size_t Size) {
  // Token information fields have a fixed width, are padded with blanks and have no terminating
  // null, so the size must be given. A serial number "abc" in its 16-byte field comes back without
  // the 13 blanks.
  std::string s(reinterpret_cast<const char *>(Field), Size);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Whether a session of the program is logged on to the token already.
bool SessionLoggedIn(CK_FUNCTION_LIST_PTR F, CK_SESSION_HANDLE S) {
  CK_SESSION_INFO info;
  return F->C_GetSessionInfo(S, &info) == CKR_OK &&
         (info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS);
}

// Fills S step by step and returns false at the first step that fails, leaving the clean-up to S's
// destructor. Each handle is therefore stored in S as soon as it exists.
bool OpenKey(TTokenKeyState &S, const std::string &Sernum, const std::vector<std::uint8_t> &KeyId, HWND Owner,
             const std::string *Pin, CK_KEY_TYPE Type) {
  std::u16string module = TokenModuleSetting();
  if (module.empty()) module = DefaultTokenModulePath();
  if (module.empty()) return false;
  S.Library = dlopen(Utf16ToUtf8(module).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!S.Library) return false;
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(S.Library, "C_GetFunctionList"));
  if (!getList || getList(&S.F) != CKR_OK || !S.F) return false;
  CK_C_INITIALIZE_ARGS args;
  // The zeroed mutex callbacks together with CKF_OS_LOCKING_OK ask the module to do its own
  // locking with the system's primitives.
  std::memset(&args, 0, sizeof args);
  args.flags = CKF_OS_LOCKING_OK;
  const CK_RV init = S.F->C_Initialize(&args);
  if (init != CKR_OK && init != CKR_CRYPTOKI_ALREADY_INITIALIZED) return false;
  S.Initialized = init == CKR_OK;
  CK_ULONG count = 0;
  // The first call asks for the number of slots holding a token, and the second fills the list.
  // The upper bound keeps an absurd count from turning into a huge allocation.
  if (S.F->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count == 0 || count > 1024) return false;
  std::vector<CK_SLOT_ID> slots(count);
  if (S.F->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) return false;
  CK_SLOT_ID slot = 0;
  bool found = false;
  for (CK_ULONG i = 0; i < count && !found; ++i) {
    CK_TOKEN_INFO info;
    if (S.F->C_GetTokenInfo(slots[i], &info) == CKR_OK &&
        Trimmed(info.serialNumber, sizeof info.serialNumber) == Sernum) {
      slot = slots[i];
      found = true;
    }
  }
  if (!found || S.F->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &S.Session) != CKR_OK) return false;
  // PKCS#11 shares the login among all the program's sessions on a token. If another session has
  // logged on, no PIN is asked and LoggedIn stays false, so this key won't end that login.
  if (!SessionLoggedIn(S.F, S.Session)) {
    std::string pin;
    if (Pin) {
      pin = *Pin;
    } else {
      TInputRequest request;
      request.Prompt = u"Enter the PIN of the token " + Utf8ToUtf16(Sernum);
      request.Kind = TInputKind::TokenPin;
      request.Owner = Owner;
      std::u16string answer;
      if (!InputBox(request, answer)) return false;
      pin = Utf16ToUtf8(answer);
      WipeString(answer);
    }
    const CK_RV login = S.F->C_Login(S.Session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()),
                                     static_cast<CK_ULONG>(pin.size()));
    // Wiped before the result is looked at, so that a refused PIN doesn't stay in memory either. A
    // caller's own Pin is not touched.
    WipeString(pin);
    // Another session may have logged on since the check above; that is good enough to go on, but
    // the login is not this key's to end.
    if (login != CKR_OK && login != CKR_USER_ALREADY_LOGGED_IN) return false;
    S.LoggedIn = login == CKR_OK;
  }
  CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
  // The search comes after the login because private objects are hidden before it. The key type is
  // part of the query, so an EC key with the same CKA_ID is not taken for an RSA certificate.
  CK_ATTRIBUTE query[] = {{CKA_CLASS, &keyClass, sizeof keyClass},
                          {CKA_KEY_TYPE, &Type, sizeof Type},
                          {CKA_ID, const_cast<std::uint8_t *>(KeyId.data()), static_cast<CK_ULONG>(KeyId.size())}};
  if (S.F->C_FindObjectsInit(S.Session, query, 3) != CKR_OK) return false;
  CK_ULONG got = 0;
  // At most one handle is requested, so if several keys match, the first one the module reports is
  // used. With no match got stays 0 and the function returns false.
  S.F->C_FindObjects(S.Session, &S.Key, 1, &got);
  S.F->C_FindObjectsFinal(S.Session);
  return got == 1;
}

EVP_PKEY *RsaKey(EVP_PKEY *Pub, std::unique_ptr<TTokenKeyState> State) {
  RSA *publicRsa = EVP_PKEY_get1_RSA(Pub);
  if (!publicRsa) return nullptr;
  const BIGNUM *n = nullptr, *e = nullptr;
  RSA_get0_key(publicRsa, &n, &e, nullptr);
  RSA *rsa = RSA_new();
  EVP_PKEY *key = EVP_PKEY_new();
  // n and e belong to publicRsa, so they are duplicated before it is freed. The private exponent
  // stays null, as that half exists on the token alone.
  bool ok = rsa && key && RSA_set0_key(rsa, BN_dup(n), BN_dup(e), nullptr) == 1;
  RSA_free(publicRsa);
  if (ok) ok = RSA_set_method(rsa, RsaTokenMethod()) == 1 && RSA_set_ex_data(rsa, gRsaIndex, State.get()) == 1;
  if (ok) {
    // From here RSA_free releases the state through RsaFinish, also when the assignment below
    // fails. Keeping it in the unique_ptr as well would free it twice.
    State.release();  // the RSA object's finish frees it
    if (EVP_PKEY_assign_RSA(key, rsa) == 1) return key;
  }
  RSA_free(rsa);
  EVP_PKEY_free(key);
  return nullptr;
}

EVP_PKEY *EcKey(EVP_PKEY *Pub, std::unique_ptr<TTokenKeyState> State) {
  EC_KEY *publicEc = EVP_PKEY_get1_EC_KEY(Pub);
  if (!publicEc) return nullptr;
  EC_KEY *ec = EC_KEY_new();
  EVP_PKEY *key = EVP_PKEY_new();
  // The group has to be set first, since EC_KEY_set_public_key needs it to copy the point.
  bool ok = ec && key && EC_KEY_set_group(ec, EC_KEY_get0_group(publicEc)) == 1 &&
            EC_KEY_set_public_key(ec, EC_KEY_get0_public_key(publicEc)) == 1;
  EC_KEY_free(publicEc);
  if (ok) ok = EC_KEY_set_method(ec, EcTokenMethod()) == 1 && EC_KEY_set_ex_data(ec, gEcIndex, State.get()) == 1;
  if (ok) {
    State.release();  // the key's finish frees it
    if (EVP_PKEY_assign_EC_KEY(key, ec) == 1) return key;
  }
  EC_KEY_free(ec);
  EVP_PKEY_free(key);
  return nullptr;
}

}  // namespace

EVP_PKEY *LoadTokenPrivateKey(const std::string &TokenSernum, const std::vector<std::uint8_t> &KeyId, X509 *Cert,
                              HWND Owner, const std::string *Pin) {
  EVP_PKEY *pub = Cert ? X509_get0_pubkey(Cert) : nullptr;
  if (!pub) return nullptr;
  // The type is settled before the token is opened, so a certificate with another kind of key
  // fails without a PIN prompt.
  const bool rsa = EVP_PKEY_is_a(pub, "RSA"), ec = EVP_PKEY_is_a(pub, "EC");
  if (!rsa && !ec) return nullptr;
  auto state = std::make_unique<TTokenKeyState>();
  if (!OpenKey(*state, TokenSernum, KeyId, Owner, Pin, rsa ? CKK_RSA : CKK_EC)) return nullptr;
  return rsa ? RsaKey(pub, std::move(state)) : EcKey(pub, std::move(state));
}
