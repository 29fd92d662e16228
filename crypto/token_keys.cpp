#include "crypto/token_keys.h"

// The private operations go through an RSA method of our own, which is the
// library's (deprecated) way to put a key elsewhere without a provider.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "crypto/pkcs_objects.h"
#include "crypto/token_api.h"
#include "foundation/message_boxes.h"
#include "platform/utf.h"

namespace {

// One open, logged-in session on the token with the key's handle.
struct TTokenKeyState {
  void *Library = nullptr;
  CK_FUNCTION_LIST_PTR F = nullptr;
  bool Initialized = false;  // this key initialised the module (and finalises it)
  CK_SESSION_HANDLE Session = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE Key = CK_INVALID_HANDLE;
  std::mutex Lock;
  ~TTokenKeyState() {
    if (F && Session != CK_INVALID_HANDLE) {
      F->C_Logout(Session);
      F->C_CloseSession(Session);
    }
    if (F && Initialized) F->C_Finalize(nullptr);
    if (Library) dlclose(Library);
  }
};

int gStateIndex = -1;
RSA_METHOD *gMethod = nullptr;

TTokenKeyState *StateOf(const RSA *R) { return static_cast<TTokenKeyState *>(RSA_get_ex_data(R, gStateIndex)); }

// One mechanism call with CKM_RSA_PKCS over In; the output length or -1.
int Run(const RSA *R, bool Sign, int Length, const unsigned char *In, unsigned char *Out) {
  TTokenKeyState *s = StateOf(R);
  if (!s || Length < 0) return -1;
  std::lock_guard<std::mutex> guard(s->Lock);
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  CK_ULONG outLength = static_cast<CK_ULONG>(RSA_size(R));
  CK_RV rv = Sign ? s->F->C_SignInit(s->Session, &mechanism, s->Key) : s->F->C_DecryptInit(s->Session, &mechanism, s->Key);
  if (rv != CKR_OK) return -1;
  rv = Sign ? s->F->C_Sign(s->Session, const_cast<unsigned char *>(In), static_cast<CK_ULONG>(Length), Out, &outLength)
            : s->F->C_Decrypt(s->Session, const_cast<unsigned char *>(In), static_cast<CK_ULONG>(Length), Out,
                              &outLength);
  return rv == CKR_OK ? static_cast<int>(outLength) : -1;
}

int PrivEnc(int Length, const unsigned char *From, unsigned char *To, RSA *R, int Padding) {
  return Padding == RSA_PKCS1_PADDING ? Run(R, true, Length, From, To) : -1;
}

int PrivDec(int Length, const unsigned char *From, unsigned char *To, RSA *R, int Padding) {
  return Padding == RSA_PKCS1_PADDING ? Run(R, false, Length, From, To) : -1;
}

int Finish(RSA *R) {
  delete StateOf(R);
  RSA_set_ex_data(R, gStateIndex, nullptr);
  return 1;
}

const RSA_METHOD *TokenMethod() {
  static std::once_flag once;
  std::call_once(once, [] {
    gStateIndex = RSA_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    gMethod = RSA_meth_dup(RSA_PKCS1_OpenSSL());
    RSA_meth_set1_name(gMethod, "token key");
    RSA_meth_set_priv_enc(gMethod, PrivEnc);
    RSA_meth_set_priv_dec(gMethod, PrivDec);
    RSA_meth_set_finish(gMethod, Finish);
  });
  return gMethod;
}

std::string Trimmed(const unsigned char *Field, std::size_t Size) {
  std::string s(reinterpret_cast<const char *>(Field), Size);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

bool OpenKey(TTokenKeyState &S, const std::string &Sernum, const std::vector<std::uint8_t> &KeyId, HWND Owner) {
  std::u16string module = TokenModuleSetting();
  if (module.empty()) module = DefaultTokenModulePath();
  if (module.empty()) return false;
  S.Library = dlopen(Utf16ToUtf8(module).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!S.Library) return false;
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(S.Library, "C_GetFunctionList"));
  if (!getList || getList(&S.F) != CKR_OK || !S.F) return false;
  CK_C_INITIALIZE_ARGS args;
  std::memset(&args, 0, sizeof args);
  args.flags = CKF_OS_LOCKING_OK;
  const CK_RV init = S.F->C_Initialize(&args);
  if (init != CKR_OK && init != CKR_CRYPTOKI_ALREADY_INITIALIZED) return false;
  S.Initialized = init == CKR_OK;
  CK_ULONG count = 0;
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
  TInputRequest request;
  request.Prompt = u"Enter the PIN of the token " + Utf8ToUtf16(Sernum);
  request.Kind = TInputKind::TokenPin;
  request.Owner = Owner;
  std::u16string answer;
  if (!InputBox(request, answer)) return false;
  std::string pin = Utf16ToUtf8(answer);
  WipeString(answer);
  const CK_RV login = S.F->C_Login(S.Session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()),
                                   static_cast<CK_ULONG>(pin.size()));
  WipeString(pin);
  if (login != CKR_OK && login != CKR_USER_ALREADY_LOGGED_IN) return false;
  CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE query[] = {{CKA_CLASS, &keyClass, sizeof keyClass},
                          {CKA_ID, const_cast<std::uint8_t *>(KeyId.data()), static_cast<CK_ULONG>(KeyId.size())}};
  if (S.F->C_FindObjectsInit(S.Session, query, 2) != CKR_OK) return false;
  CK_ULONG got = 0;
  S.F->C_FindObjects(S.Session, &S.Key, 1, &got);
  S.F->C_FindObjectsFinal(S.Session);
  return got == 1;
}

}  // namespace

EVP_PKEY *LoadTokenPrivateKey(const std::string &TokenSernum, const std::vector<std::uint8_t> &KeyId, X509 *Cert,
                              HWND Owner) {
  EVP_PKEY *pub = Cert ? X509_get0_pubkey(Cert) : nullptr;
  if (!pub || !EVP_PKEY_is_a(pub, "RSA")) return nullptr;
  auto state = std::make_unique<TTokenKeyState>();
  if (!OpenKey(*state, TokenSernum, KeyId, Owner)) return nullptr;
  RSA *publicRsa = EVP_PKEY_get1_RSA(pub);
  if (!publicRsa) return nullptr;
  const BIGNUM *n = nullptr, *e = nullptr;
  RSA_get0_key(publicRsa, &n, &e, nullptr);
  RSA *rsa = RSA_new();
  EVP_PKEY *key = EVP_PKEY_new();
  bool ok = rsa && key && RSA_set0_key(rsa, BN_dup(n), BN_dup(e), nullptr) == 1;
  RSA_free(publicRsa);
  if (ok) ok = RSA_set_method(rsa, TokenMethod()) == 1 && RSA_set_ex_data(rsa, gStateIndex, state.get()) == 1;
  if (ok) {
    state.release();  // the RSA object's finish frees it
    ok = EVP_PKEY_assign_RSA(key, rsa) == 1;
    if (ok) return key;
  }
  RSA_free(rsa);
  EVP_PKEY_free(key);
  return nullptr;
}
