/*
 * Gathers the X.509 certificates S/MIME works with, from a PKCS#11 token and a PEM file of roots,
 * and decides whether a certificate may serve a given purpose. TSystemStores reads each source on
 * first use: a request for a token store runs ReadToken, which sorts certificates by whether their
 * private key was seen, and other names lead to the root file. VerifyCertForPurpose checks the key
 * usages, then builds the chain through BuildChain, whose callback collects errors in a TChainRun
 * that become trust bits or a policy code. The remaining functions find certificates by address,
 * map algorithm ids to OpenSSL objects and turn certificate fields, trust bits and OpenSSL errors
 * into text.
 */
#include "security/smime/smime_system_certs.h"

#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "config/security_settings.h"
#include "crypto/pkcs_objects.h"
#include "crypto/system_roots.h"
#include "crypto/token_api.h"
#include "foundation/message_boxes.h"
#include "platform/utf.h"
#include "security/smime/smime_decoder.h"

void TX509Free::operator()(X509 *X) const { X509_free(X); }

// Returns an owner with a reference of its own, so the caller keeps and still frees the one it
// had. A null X, or a reference count that cannot be raised, gives an empty owner.
TX509Owned X509Ref(X509 *X) {
  if (X && X509_up_ref(X) != 1) return nullptr;
  return TX509Owned(X);
}

namespace {

// i2d_X509 allocates the buffer itself because buf starts as null, so it must go back through
// OPENSSL_free. A certificate that cannot be encoded gives an empty string.
std::string DerOf(X509 *X) {
  unsigned char *buf = nullptr;
  const int n = i2d_X509(X, &buf);
  std::string der = n > 0 ? std::string(reinterpret_cast<char *>(buf), static_cast<std::size_t>(n)) : std::string();
  OPENSSL_free(buf);
  return der;
}

// Only the letters A to Z change, whatever the locale; bytes of UTF-8 sequences pass through
// untouched.
std::string LowerAscii(std::string S) {
  for (char &c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

// Cuts blanks and all control characters at both ends, the CR of a CRLF line included. The casts
// to unsigned matter: as a signed char a byte such as 0xC3 would be negative, compare below the
// blank and be cut off.
std::string TrimBlanks(std::string S) {
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ') S.pop_back();
  std::size_t i = 0;
  while (i < S.size() && static_cast<unsigned char>(S[i]) <= ' ') ++i;
  return S.substr(i);
}

// For fixed-size fields padded with blanks and not ended by a null, hence the explicit size.
// Leading blanks stay.
std::string Trimmed(const unsigned char *Field, std::size_t Size) {
  std::string s(reinterpret_cast<const char *>(Field), Size);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string NameDer(X509_NAME *N) {
  unsigned char *buf = nullptr;
  const int n = i2d_X509_NAME(N, &buf);
  std::string der = n > 0 ? std::string(reinterpret_cast<char *>(buf), static_cast<std::size_t>(n)) : std::string();
  OPENSSL_free(buf);
  return der;
}

// The DER 02 02 00 8F gives the two bytes 00 8F: the leading zero that keeps the number positive
// is part of the result. Serials are compared byte for byte, so a value to be looked up must have
// this same form.
std::string SerialBytes(X509 *X) {
  const ASN1_INTEGER *s = X509_get0_serialNumber(X);
  unsigned char *buf = nullptr;
  const int n = i2d_ASN1_INTEGER(const_cast<ASN1_INTEGER *>(s), &buf);
  std::string out;
  // The contents of the INTEGER, without its tag and length.
  if (n > 2) {
    const unsigned char *p = buf;
    long len = 0;
    int tag = 0, cls = 0;
    // ASN1_get_object signals a malformed header by bit 0x80 of its result; otherwise it has moved
    // p to the contents and set len to their size.
    if (!(ASN1_get_object(&p, &len, &tag, &cls, n) & 0x80))
      out.assign(reinterpret_cast<const char *>(p), static_cast<std::size_t>(len));
  }
  OPENSSL_free(buf);
  return out;
}

}  // namespace

// ---- stores ---------------------------------------------------------------------

bool TCertStore::Add(const TSystemCert &C) {
  // A certificate is a duplicate when its DER is equal. That counts as success, but the entry
  // already held stays as it is, so the token serial, key id and key flag of C are then dropped.
  if (!C.Cert) return false;
  const std::string der = DerOf(C.Cert.get());
  for (const auto &have : fCerts)
    if (DerOf(have.Cert.get()) == der) return true;
  TSystemCert copy;
  copy.Cert = X509Ref(C.Cert.get());
  copy.TokenSernum = C.TokenSernum;
  copy.KeyId = C.KeyId;
  copy.HasPrivateKey = C.HasPrivateKey;
  fCerts.push_back(std::move(copy));
  return true;
}

// The store takes a reference of its own; the caller still has to free X. A null X ends as false
// in the other overload.
bool TCertStore::Add(X509 *X) {
  TSystemCert c;
  c.Cert = X509Ref(X);
  return Add(c);
}

// The issuer must be the DER of the name and the serial the bare contents bytes, as CertIssuerDer
// and CertSerialBytes give them. The result points into this store and is owned by it.
const TSystemCert *TCertStore::FindByIssuerSerial(const std::string &IssuerDer, const std::string &Serial) const {
  for (const auto &c : fCerts)
    if (NameDer(X509_get_issuer_name(c.Cert.get())) == IssuerDer && SerialBytes(c.Cert.get()) == Serial) return &c;
  return nullptr;
}

bool AcquireProvider(std::string &ModulePath, std::u16string &Reason) {
  const TSMIMESettings &s = SMIMESettings();
  return AcquireProviderFor(s.CSP, s.CrAPILimProv, ModulePath, Reason);
}

bool AcquireProviderFor(const std::u16string &Provider, bool OnlyThisOne, std::string &ModulePath,
                        std::u16string &Reason) {
  Reason.clear();
  // Nothing is loaded on this path: true means only that a path was chosen, not that the module
  // exists or works.
  if (!OnlyThisOne || Provider.empty()) {
    // The key token's module serves.
    std::u16string module = TokenModuleSetting();
    if (module.empty()) module = DefaultTokenModulePath();
    ModulePath = Utf16ToUtf8(module);
    return true;
  }
  ModulePath = Utf16ToUtf8(Provider);
  // RTLD_NOW resolves the symbols at once, so a module with a missing dependency fails here with a
  // reason to show. The library is opened for this probe alone and closed again below.
  void *library = dlopen(ModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char *e = dlerror();
    Reason = Utf8ToUtf16(e ? e : "the module cannot be loaded");
    return false;
  }
  const bool isModule = dlsym(library, "C_GetFunctionList") != nullptr;
  dlclose(library);
  if (!isModule) Reason = u"The module " + Provider + u" is no PKCS#11 module.";
  return isModule;
}

// The token's own module comes first, then the registered ones as they are found. Duplicates are
// recognised by equal path text, so two paths to the same file both stay.
std::vector<std::u16string> SystemProviderModules() {
  std::vector<std::u16string> modules;
  auto add = [&](const std::u16string &M) {
    if (!M.empty() && std::find(modules.begin(), modules.end(), M) == modules.end()) modules.push_back(M);
  };
  add(TokenModuleSetting().empty() ? DefaultTokenModulePath() : TokenModuleSetting());
  // p11-kit's registrations: a line "module: NAME" per file; a bare name
  // lies in the folder of p11-kit's modules.
  std::vector<std::string> folders;
  for (const char *f : {"/usr/lib/x86_64-linux-gnu/pkcs11", "/usr/lib/aarch64-linux-gnu/pkcs11", "/usr/lib/pkcs11"})
    if (std::filesystem::is_directory(f)) folders.push_back(f);
  for (const char *config : {"/usr/share/p11-kit/modules", "/etc/pkcs11/modules"}) {
    // With the error code given, a folder that is missing or cannot be opened yields an empty loop
    // instead of an exception.
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(config, ec)) {
      if (entry.path().extension() != ".module") continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        // The key must stand at the very start of the line, so indented and commented lines are
        // passed over. From "module: a.so" the code cuts seven characters and trims the rest to
        // "a.so", which is then looked for in the folders.
        if (line.rfind("module:", 0) != 0) continue;
        const std::string name = TrimBlanks(line.substr(7));
        if (name.empty()) continue;
        if (name.front() == '/') {
          add(Utf8ToUtf16(name));
        } else {
          // The first folder that holds the file wins; a bare name found in none of them is left
          // out.
          for (const std::string &folder : folders)
            if (std::filesystem::exists(folder + "/" + name)) {
              add(Utf8ToUtf16(folder + "/" + name));
              break;
            }
        }
      }
    }
  }
  return modules;
}

void ShowProviderFailure(const std::u16string &Reason, HWND Owner) {
  std::u16string text = u"Cannot access the cryptographic service provider";
  if (!Reason.empty()) text += u"\r\n\r\n" + Reason;
  ErrorBox(text, Owner);
}

// This is also the search order of TSystemStores::FindByIssuerSerial, so an entry with a private
// key in MY is met before one without.
const char *const TSystemStores::kNames[4] = {"MY", "AddressBook", "Trust", "CA"};

// Any name other than the two token stores, so both Trust and CA, gives the same set of roots. The
// first request for a token store may ask the user for a PIN through ReadToken.
const TCertStore &TSystemStores::Store(const std::string &Name) {
  if (Name == "MY" || Name == "AddressBook") {
    if (!fTokenRead) ReadToken();
    return Name == "MY" ? fMy : fAddressBook;
  }
  if (!fRootsRead) {
    // Set before the reading, so that a missing file leaves the store empty and is not tried again
    // at each call.
    fRootsRead = true;
    const char *env = std::getenv(X509_get_default_cert_file_env());
    // The environment variable that OpenSSL itself uses for its certificate file goes first; if
    // set but empty it counts as unset.
    const std::string file = env && *env ? env : X509_get_default_cert_file();
    if (BIO *b = BIO_new_file(file.c_str(), "r")) {
      // The reader returns null at the end of the file and also at a block it cannot parse, so the
      // certificates before such a block are kept and those after it are not read.
      while (X509 *x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr)) {
        fRoots.Add(x);
        // Add took its own reference, so the one from the reader is released here.
        X509_free(x);
      }
      BIO_free(b);
    }
  }
  return fRoots;
}

TSystemStores::~TSystemStores() {
  // The PINs are kept in clear for the life of this object and overwritten before their memory is
  // released.
  for (auto &p : fPins) WipeString(p.second);
}

// Null means that no logon to the token with this serial number succeeded while the token was
// read. The string stays owned by fPins.
const std::string *TSystemStores::TokenPin(const std::string &Sernum) const {
  for (const auto &p : fPins)
    if (p.first == Sernum) return &p.second;
  return nullptr;
}

// The token stores are asked first, so this call can load the module and bring up the PIN prompt;
// the root file is read only when both have no match.
const TSystemCert *TSystemStores::FindByIssuerSerial(const std::string &IssuerDer, const std::string &Serial) {
  for (const char *name : kNames)
    if (const TSystemCert *c = Store(name).FindByIssuerSerial(IssuerDer, Serial)) return c;
  return nullptr;
}

namespace {

// The ids of the objects of one class on a session.
std::vector<CK_OBJECT_HANDLE> FindObjects(CK_FUNCTION_LIST_PTR F, CK_SESSION_HANDLE S, CK_OBJECT_CLASS Class) {
  std::vector<CK_OBJECT_HANDLE> out;
  CK_ATTRIBUTE query[] = {{CKA_CLASS, &Class, sizeof Class}};
  if (F->C_FindObjectsInit(S, query, 1) != CKR_OK) return out;
  CK_OBJECT_HANDLE batch[32];
  CK_ULONG got = 0;
  // The limit is tested before each fetch, so it bounds the search rather than cutting the list:
  // with 4095 handles held, one more batch of up to 32 still comes in.
  while (F->C_FindObjects(S, batch, 32, &got) == CKR_OK && got > 0 && out.size() < 4096)
    out.insert(out.end(), batch, batch + got);
  // A session allows one active search at a time; without this call the next C_FindObjectsInit on
  // it would fail.
  F->C_FindObjectsFinal(S);
  return out;
}

// Asks twice, as PKCS#11 intends: with a null buffer for the length, then for the value. An
// absent, unreadable or empty attribute and one of more than 1048576 bytes all give an empty
// string, so callers cannot tell these apart.
std::string Attribute(CK_FUNCTION_LIST_PTR F, CK_SESSION_HANDLE S, CK_OBJECT_HANDLE O, CK_ATTRIBUTE_TYPE Type) {
  CK_ATTRIBUTE a{Type, nullptr, 0};
  if (F->C_GetAttributeValue(S, O, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION ||
      a.ulValueLen > (1u << 20))
    return {};
  std::string value(a.ulValueLen, '\0');
  a.pValue = value.data();
  if (F->C_GetAttributeValue(S, O, &a, 1) != CKR_OK) return {};
  // The second call stores the length really written, which may be smaller than the one first
  // announced.
  value.resize(a.ulValueLen);
  return value;
}

}  // namespace

void TSystemStores::ReadToken() {
  // Set first, so that any early return below leaves empty token stores and the module is not
  // tried again, nor the user asked again.
  fTokenRead = true;
  if (fModule.empty()) return;
  void *library = dlopen(fModule.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return;
  CK_FUNCTION_LIST_PTR F = nullptr;
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
  CK_C_INITIALIZE_ARGS args;
  std::memset(&args, 0, sizeof args);
  // Lets the module use the locks of the operating system, needed when several threads call it.
  args.flags = CKF_OS_LOCKING_OK;
  CK_RV init = CKR_GENERAL_ERROR;
  if (getList && getList(&F) == CKR_OK && F) init = F->C_Initialize(&args);
  // A module already initialized in this process is usable as it is. The value of init is kept,
  // because it decides at the end whether this function may finalize it.
  if (init != CKR_OK && init != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    dlclose(library);
    return;
  }
  CK_ULONG count = 0;
  std::vector<CK_SLOT_ID> slots;
  // CK_TRUE limits the list to slots with a token in them. The first call only counts, the second
  // fills.
  if (F->C_GetSlotList(CK_TRUE, nullptr, &count) == CKR_OK && count > 0 && count <= 1024) {
    slots.resize(count);
    if (F->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) slots.clear();
    // A token may be pulled between the two calls, so the list shrinks to the count the second one
    // reports. After a failure slots is empty and stays so.
    slots.resize(std::min<std::size_t>(slots.size(), count));
  }
  for (CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    // Tokens not yet initialized are skipped. The session is opened without the read-write flag,
    // as nothing is written to the token.
    if (F->C_GetTokenInfo(slot, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED) ||
        F->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK)
      continue;
    // This text ties things together: it goes into each certificate as TokenSernum and is the key
    // under which TokenPin finds the PIN.
    const std::string sernum = Trimmed(info.serialNumber, sizeof info.serialNumber);
    std::vector<TSystemCert> certs;
    for (CK_OBJECT_HANDLE o : FindObjects(F, session, CKO_CERTIFICATE)) {
      const std::string der = Attribute(F, session, o, CKA_VALUE);
      const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
      // d2i_X509 moves the pointer it is given, hence the separate p. An object whose value does
      // not parse is skipped and the others go on.
      X509 *x = der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size()));
      if (!x) continue;
      TSystemCert c;
      c.Cert.reset(x);
      c.TokenSernum = sernum;
      // By PKCS#11 custom a certificate and its private key carry the same CKA_ID; this is the
      // only link between the two used here.
      const std::string id = Attribute(F, session, o, CKA_ID);
      c.KeyId.assign(id.begin(), id.end());
      certs.push_back(std::move(c));
    }
    // The private keys are seen after the logon only.
    std::vector<std::string> keyIds;
    // A token without certificates, or a caller that does not need keys, causes no PIN prompt.
    if (!certs.empty() && fWithKeys) {
      TInputRequest request;
      request.Prompt = u"Enter the PIN of the token " + Utf8ToUtf16(sernum);
      request.Kind = TInputKind::TokenPin;
      request.Owner = fOwner;
      std::u16string answer;
      if (InputBox(request, answer)) {
        std::string pin = Utf16ToUtf8(answer);
        // The typed text is overwritten once converted; pin itself is overwritten further down,
        // whether or not the logon succeeded.
        WipeString(answer);
        const CK_RV login = F->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()),
                                       static_cast<CK_ULONG>(pin.size()));
        if (login == CKR_OK || login == CKR_USER_ALREADY_LOGGED_IN) {
          // Kept for the keys this operation loads; wiped with the stores.
          fPins.emplace_back(sernum, pin);
          for (CK_OBJECT_HANDLE k : FindObjects(F, session, CKO_PRIVATE_KEY))
            keyIds.push_back(Attribute(F, session, k, CKA_ID));
          // Must follow the key search, since private objects are no longer visible after the
          // logout. A logon that was there before is left in place for whoever made it.
          if (login == CKR_OK) F->C_Logout(session);
        }
        WipeString(pin);
      }
    }
    F->C_CloseSession(session);
    for (auto &c : certs) {
      const std::string id(c.KeyId.begin(), c.KeyId.end());
      // With ids 01 and 02 on two certificates and a private key with id 01, the first goes to fMy
      // and the second to fAddressBook. A certificate without an id never counts as having a key,
      // and if the prompt is cancelled or the logon fails, keyIds is empty and all go to
      // fAddressBook.
      c.HasPrivateKey = !id.empty() && std::find(keyIds.begin(), keyIds.end(), id) != keyIds.end();
      (c.HasPrivateKey ? fMy : fAddressBook).Add(c);
    }
  }
  // A module another part of the program opened stays open for it.
  if (init == CKR_OK) F->C_Finalize(nullptr);
  // Comes after C_Finalize, which runs code of the library. The stored certificates are OpenSSL
  // objects of their own and do not need the module any more.
  dlclose(library);
}

// ---- finding by address -----------------------------------------------------------

int FindCertByEmail(const std::vector<TSystemCert> &Certs, const std::string &Address, std::size_t From) {
  // Returns an index into Certs, or -1 for no match. To find further matches, call again with From
  // one above the last result. The whole address is compared without regard to ASCII case, the
  // part before the @ included.
  const std::string wanted = LowerAscii(TrimBlanks(Address));
  for (std::size_t i = From; i < Certs.size(); ++i) {
    X509 *x = Certs[i].Cert.get();
    if (!x) continue;
    if (X509_get_ext_by_NID(x, NID_subject_alt_name, -1) >= 0) {
      GENERAL_NAMES *names = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
      bool match = false;
      for (int n = 0; names && n < sk_GENERAL_NAME_num(names) && !match; ++n) {
        const GENERAL_NAME *g = sk_GENERAL_NAME_value(names, n);
        if (g->type != GEN_EMAIL) continue;
        const ASN1_IA5STRING *s = g->d.rfc822Name;
        match = LowerAscii(std::string(reinterpret_cast<const char *>(s->data), static_cast<std::size_t>(s->length))) ==
                wanted;
      }
      GENERAL_NAMES_free(names);
      if (match) return static_cast<int>(i);
      // A certificate with an alternative name extension is judged by that alone. If it lists only
      // DNS names, an address in its subject is not looked at.
      continue;
    }
    X509_NAME *subject = X509_get_subject_name(x);
    // Only the first e-mail attribute of the subject is considered.
    const int at = X509_NAME_get_index_by_NID(subject, NID_pkcs9_emailAddress, -1);
    if (at < 0) continue;
    const ASN1_STRING *s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    if (!s || s->length < 2 || s->length > 32767) continue;
    const std::string email(reinterpret_cast<const char *>(s->data), static_cast<std::size_t>(s->length));
    if (LowerAscii(TrimBlanks(email)) == wanted) return static_cast<int>(i);
  }
  return -1;
}

// ---- purposes and chains ----------------------------------------------------------

namespace {

bool KeyUsageFits(X509 *X, TCertificatePurpose Purpose) {
  // Without the extension the key is not restricted, so every purpose fits.
  if (!(X509_get_extension_flags(X) & EXFLAG_KUSAGE)) return true;
  const std::uint32_t ku = X509_get_key_usage(X);
  // One bit of each pair is enough: a key with only non-repudiation may sign, and one with only
  // key agreement may encrypt.
  const bool sign = ku & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION);
  const bool encrypt = ku & (KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT);
  switch (Purpose) {
    case cpViewCertificate:
    case cpVerifyListedRoot: return true;
    case cpEncryptMailMessage: return encrypt;
    case cpVerifyMailMessage:
    case cpVerifyCountersignature:
    case cpVerifyTimestamp: return sign;
    // A server's key either signs its key exchange or has the premaster
    // secret enciphered to it; the handshake checks the one it uses.
    case cpServerTLS: return sign || encrypt;
  }
  // Reached only by a value outside the cases above, which fits no purpose.
  return false;
}

bool ExtendedKeyUsageFits(X509 *X, TCertificatePurpose Purpose, std::vector<std::string> *Usages) {
  EXTENDED_KEY_USAGE *eku = static_cast<EXTENDED_KEY_USAGE *>(X509_get_ext_d2i(X, NID_ext_key_usage, nullptr, nullptr));
  // The decoder returns null both for an absent and for an unreadable extension; the lookup by NID
  // tells them apart. Absent means no restriction.
  if (!eku) return X509_get_ext_by_NID(X, NID_ext_key_usage, -1) < 0;  // an unreadable one fits nothing
  bool fits = false;
  for (int i = 0; i < sk_ASN1_OBJECT_num(eku); ++i) {
    const ASN1_OBJECT *o = sk_ASN1_OBJECT_value(eku, i);
    char oid[128];
    OBJ_obj2txt(oid, sizeof oid, o, 1);
    // The loop does not stop at a usage that fits, so the caller receives the full list. The list
    // is appended to, not cleared.
    if (Usages) Usages->push_back(oid);
    const std::string s = oid;
    // The standard's "any extended key usage" fits every purpose. The comparisons work on dotted
    // numbers because the last argument of OBJ_obj2txt asks for them instead of names.
    if (s == "2.5.29.37.0") fits = true;
    switch (Purpose) {
      case cpViewCertificate:
      case cpVerifyListedRoot: fits = true; break;
      case cpEncryptMailMessage:
      case cpVerifyMailMessage:
      case cpVerifyCountersignature: fits = fits || s == "1.3.6.1.5.5.7.3.4"; break;
      case cpServerTLS: fits = fits || s == "1.3.6.1.5.5.7.3.1"; break;
      case cpVerifyTimestamp: fits = fits || s == "1.3.6.1.5.5.7.3.8"; break;
    }
  }
  EXTENDED_KEY_USAGE_free(eku);
  return fits;
}

// Bits joins the trust bits of all errors of one run. FirstError keeps the first code as well,
// because some codes map to no bit and would otherwise be lost.
struct TChainRun {
  std::uint32_t Bits = 0;
  int FirstError = 0;
};

// Called by OpenSSL during the check. Since errors are answered with 1, X509_verify_cert can
// report success for a faulty chain; the verdict lies in the TChainRun, not in its return value.
int RecordError(int Ok, X509_STORE_CTX *Ctx) {
  if (Ok) return Ok;
  auto *run = static_cast<TChainRun *>(X509_STORE_CTX_get_app_data(Ctx));
  const int error = X509_STORE_CTX_get_error(Ctx);
  if (run) {
    run->Bits |= TrustBitsOfVerifyError(error);
    if (!run->FirstError) run->FirstError = error;
  }
  // Go on, so that the status tells every fault of the chain.
  return 1;
}

// One chain check; Bits and the first error of the run; the chain in Chain.
bool BuildChain(X509 *Cert, const TCertCheckExtras *Extras, bool Revocation, TChainRun &Run,
                std::vector<TX509Owned> &Chain) {
  X509_STORE *store = nullptr;
  // Roots given by the caller replace those of the system; they are not added to them. Either
  // store is released at the end of this function.
  if (Extras && !Extras->Roots.empty()) {
    store = X509_STORE_new();
    if (!store) return false;
    for (X509 *r : Extras->Roots) X509_STORE_add_cert(store, r);
  } else {
    store = SystemRootStore();
    if (!store) return false;
  }
  STACK_OF(X509) *untrusted = sk_X509_new_null();
  STACK_OF(X509_CRL) *crls = sk_X509_CRL_new_null();
  if (Extras) {
    // These stacks only borrow their elements, which is why they are freed below without freeing
    // the certificates and CRLs in them. The objects in Extras must outlive the call.
    for (X509 *c : Extras->Certs) sk_X509_push(untrusted, c);
    for (X509_CRL *c : Extras->Crls) sk_X509_CRL_push(crls, c);
  }
  X509_STORE_CTX *ctx = X509_STORE_CTX_new();
  bool built = false;
  if (ctx && X509_STORE_CTX_init(ctx, store, Cert, untrusted) == 1) {
    X509_STORE_CTX_set0_crls(ctx, crls);
    // The validity dates are compared with the time from SmimeVerifyClock, not with the one
    // OpenSSL would take itself.
    X509_STORE_CTX_set_time(ctx, 0, SmimeVerifyClock()());
    // The second flag extends the CRL check from the end certificate to the whole chain, so one
    // issuer without a CRL is enough to report the status as unknown.
    if (Revocation) X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    if (Extras && Extras->SecurityLevel > 0)
      X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(ctx), Extras->SecurityLevel);
    if (Extras && Extras->ChainPurpose > 0) X509_STORE_CTX_set_purpose(ctx, Extras->ChainPurpose);
    X509_STORE_CTX_set_app_data(ctx, &Run);
    X509_STORE_CTX_set_verify_cb(ctx, RecordError);
    // Only a negative result, a failure of the check itself, counts as not built. A chain with
    // faults is built, and the faults are in Run.
    built = X509_verify_cert(ctx) >= 0;
    // Picks up an error that did not pass through the callback. After a clean run this is
    // X509_V_OK, which is zero.
    if (!Run.FirstError) Run.FirstError = X509_STORE_CTX_get_error(ctx);
    if (STACK_OF(X509) *chain = X509_STORE_CTX_get1_chain(ctx)) {
      // Each certificate gets a reference of its own, so Chain stays valid after the stack and the
      // context are freed.
      for (int i = 0; i < sk_X509_num(chain); ++i) Chain.push_back(X509Ref(sk_X509_value(chain, i)));
      sk_X509_pop_free(chain, X509_free);
    }
  }
  // The context goes first, as it still refers to the borrowed stacks and the store.
  X509_STORE_CTX_free(ctx);
  sk_X509_CRL_free(crls);
  sk_X509_free(untrusted);
  X509_STORE_free(store);
  return built;
}

}  // namespace

// Several codes share one bit, so the text shown is coarser than the OpenSSL error. A code not
// listed gives 0, which does not mean valid: a too small key, X509_V_ERR_EE_KEY_TOO_SMALL, has no
// bit, stays in FirstError and makes VerifyCertForPurpose return vcpPolicyError.
std::uint32_t TrustBitsOfVerifyError(int Error) {
  switch (Error) {
    case X509_V_OK: return 0;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD: return tsNotTimeValid;
    case X509_V_ERR_CERT_REVOKED: return tsRevoked;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY: return tsBadSignature;
    case X509_V_ERR_INVALID_PURPOSE: return tsWrongUsage;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED: return tsUntrustedRoot;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_DIFFERENT_CRL_SCOPE: return tsRevocationUnknown;
    case X509_V_ERR_CRL_HAS_EXPIRED:
    // VerifyCertForPurpose tests this same value to decide on its second run, and TrustStatusText
    // has an entry for it; the three must agree.
    case X509_V_ERR_CRL_NOT_YET_VALID: return 0x1000000;  // off-line or stale
    case X509_V_ERR_INVALID_EXTENSION:
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION: return 0x100;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
    case X509_V_ERR_NO_EXPLICIT_POLICY: return 0x200;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_INVALID_NON_CA: return tsInvalidBasicConstraints;
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_EXCLUDED_VIOLATION:
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX: return tsInvalidNameConstraints;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return tsPartialChain;
    default: return 0;
  }
}

// The first check that fails decides the result. TrustStatus is set only with vcpTrustError and
// PolicyStatus only with vcpPolicyError; otherwise both are zero. ChainStore is filled only when
// the certificate is valid.
int VerifyCertForPurpose(X509 *Cert, std::uint32_t &TrustStatus, int &PolicyStatus, const TCertCheckExtras *Extras,
                         std::vector<std::string> *Usages, TCertificatePurpose Purpose, TCertStore *ChainStore) {
  TrustStatus = 0;
  PolicyStatus = 0;
  if (!Cert) return vcpChainFailed;
  if (!KeyUsageFits(Cert, Purpose)) return vcpWrongPurpose;
  if (!ExtendedKeyUsageFits(Cert, Purpose, Usages)) return vcpWrongPurpose;
  TChainRun run;
  std::vector<TX509Owned> chain;
  if (!BuildChain(Cert, Extras, true, run, chain)) return vcpChainFailed;
  // An expired certificate without a CRL first yields tsNotTimeValid and tsRevocationUnknown. The
  // second run leaves tsNotTimeValid alone, so the result is still a trust error, but no longer
  // mentions revocation.
  if ((run.Bits & (tsRevocationUnknown | 0x1000000)) && !(run.Bits & tsRevoked)) {
    // The revocation status cannot be had: checked again without it. A
    // certificate of the chain known to be revoked stays refused.
    run = TChainRun();
    // BuildChain appends, so without this the chain would hold the certificates of both runs.
    chain.clear();
    if (!BuildChain(Cert, Extras, false, run, chain)) return vcpChainFailed;
  }
  if (run.Bits) {
    TrustStatus = run.Bits;
    return vcpTrustError;
  }
  // Here the chain has an error for which there is no trust bit, so the OpenSSL code itself is
  // handed out.
  if (run.FirstError != X509_V_OK) {
    PolicyStatus = run.FirstError;
    return vcpPolicyError;
  }
  // Leaves out the last element, the root: of user, CA and root the first two are stored. A chain
  // of one certificate has nothing before its end, so the next statement adds that certificate
  // itself.
  if (ChainStore)
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) ChainStore->Add(chain[i].get());
  if (ChainStore && chain.size() <= 1) ChainStore->Add(Cert);
  // Every root of the system's store is allowed here.
  return vcpValid;
}

// The texts come in the order of the table, not in that of the errors. Bits of 0x21 give the time
// text, the separator and the untrusted root text. Bits without an entry are passed over, and 0
// gives an empty string.
std::u16string TrustStatusText(std::uint32_t Bits, const std::u16string &Separator) {
  static const struct {
    std::uint32_t Bit;
    const char16_t *Text;
  } kTexts[] = {
      {0x1, u"This certificate or one of the certificates in the certificate chain is not time valid."},
      {0x2, u"Certificates in the chain are not properly time nested."},
      {0x4, u"Trust for this certificate or one of the certificates in the certificate chain has been revoked."},
      {0x8, u"The certificate or one of the certificates in the certificate chain does not have a valid signature."},
      {0x10, u"The certificate or certificate chain is not valid for its proposed usage."},
      {0x20, u"The certificate or certificate chain is based on an untrusted root."},
      {0x40, u"The revocation status of the certificate or one of the certificates in the certificate chain is "
             u"unknown."},
      {0x80, u"One of the certificates in the chain was issued by a certification authority that the original "
             u"certificate had certified."},
      {0x100, u"One of the certificates has an invalid extension."},
      {0x200, u"The certificate or one of the certificates in the certificate chain has a policy constraints "
              u"extension, and one of the issued certificates has a disallowed policy mapping extension or does not "
              u"have a required issuance policies extension."},
      {0x400, u"The certificate or one of the certificates in the certificate chain has a basic constraints extension "
              u"and either the certificate cannot be used to issue other certificates or the chain path length has "
              u"been exceeded."},
      {0x800, u"The certificate or one of the certificates in the certificate chain has an invalid name constraints "
              u"extension."},
      {0x1000, u"The certificate or one of the certificates in the certificate chain has a name constraints extension "
               u"containing unsupported fields. The minimum and maximum fields are not supported. Thus minimum must "
               u"always be zero and maximum must always be absent. Only UPN is supported for an Other Name. The "
               u"following alternative name choices are not supported: X400 Address, EDI Party Name, Registered Id."},
      {0x2000, u"The certificate or one of the certificates in the certificate chain has a name constraints extension "
               u"and a name constraint is missing for one of the name choices in the end certificate."},
      {0x4000, u"The certificate or one of the certificates in the certificate chain has a name constraints extension "
               u"and there is not a permitted name constraint for one of the name choices in the end certificate."},
      {0x8000, u"The certificate or one of the certificates in the certificate chain has a name constraints extension "
               u"and one of the name choices in the end certificate is explicitly excluded."},
      {0x10000, u"The certificate chain is not complete."},
      {0x20000, u"A CTL used to create this chain was not time valid."},
      {0x40000, u"A CTL used to create this chain did not have a valid signature."},
      {0x80000, u"A CTL used to create this chain is not valid for this usage."},
      {0x1000000, u"The revocation status of the certificate or one of the certificates in the certificate chain is "
                  u"either off-line or stale."},
      {0x2000000, u"The end certificate doesn't have any resultant issuance policies, and one of the issuing CA "
                  u"certificates has a policy constraints extension requiring it."},
  };
  std::u16string out;
  for (const auto &t : kTexts) {
    if (!(Bits & t.Bit)) continue;
    if (!out.empty()) out += Separator;
    out += t.Text;
  }
  return out;
}

// ---- algorithms -------------------------------------------------------------------

const EVP_CIPHER *CipherOfAlgId(int AlgId) {
  // An unknown id falls back to AES with 256 bits; 0x6610 from SystemCiphers gets there by the
  // same default. A cipher added to that list needs a case here, or it would silently become
  // AES-256.
  switch (AlgId) {
    case 0x6602: return EVP_rc2_cbc();
    case 0x6603: return EVP_des_ede3_cbc();
    case 0x660E: return EVP_aes_128_cbc();
    default: return EVP_aes_256_cbc();
  }
}

const std::vector<TAlgorithmName> &SystemCiphers() {
  static const std::vector<TAlgorithmName> ciphers = {
      {u"RC2", 0x6602}, {u"3DES", 0x6603}, {u"AES (128 bit)", 0x660E}, {u"AES (256 bit)", 0x6610}};
  return ciphers;
}

const std::vector<TAlgorithmName> &SystemDigests() {
  // These ids must match the cases of DigestOfAlgId, where 0x800C is served by the default.
  static const std::vector<TAlgorithmName> digests = {
      {u"SHA-1", 0x8004}, {u"SHA-256", 0x800C}, {u"SHA-384", 0x800D}, {u"SHA-512", 0x800E}};
  return digests;
}

// Sets the digest and its name for the micalg parameter of a signed message together, so the two
// cannot disagree. Unknown ids give SHA-256.
const EVP_MD *DigestOfAlgId(int AlgId, std::string &Micalg) {
  switch (AlgId) {
    case 0x8004: Micalg = "sha-1"; return EVP_sha1();
    case 0x800D: Micalg = "sha-384"; return EVP_sha384();
    case 0x800E: Micalg = "sha-512"; return EVP_sha512();
    default: Micalg = "sha-256"; return EVP_sha256();
  }
}

// ---- dialogs and texts ------------------------------------------------------------

TSelectCertificateDialog &SelectCertificateDialog() {
  // One object for the whole program, made at the first call. The reference is not const, so
  // callers can change what the others get.
  static TSelectCertificateDialog dialog;
  return dialog;
}

std::function<bool(HWND Owner)> &ShowSystemCertManager() {
  // Empty until some part of the program assigns it. Calling an empty std::function throws, so
  // test it first.
  static std::function<bool(HWND)> manager;
  return manager;
}

namespace {
std::u16string NameText(X509_NAME *N) {
  BIO *b = BIO_new(BIO_s_mem());
  // Taking out the MSB flag leaves letters beyond ASCII as UTF-8 instead of backslash escapes,
  // which the conversion at the end relies on.
  X509_NAME_print_ex(b, N, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
  char *data = nullptr;
  const long n = BIO_get_mem_data(b, &data);
  // The memory belongs to the BIO, so the text is copied before the BIO is freed.
  std::string s(data, static_cast<std::size_t>(n > 0 ? n : 0));
  BIO_free(b);
  return Utf8ToUtf16(s);
}

// Gives the day alone, in UTC as the certificate has it, so it may differ from the local date. A
// missing or unreadable time shows as a question mark.
std::u16string TimeText(const ASN1_TIME *T) {
  struct tm tm {};
  if (!T || ASN1_TIME_to_tm(T, &tm) != 1) return u"?";
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return Utf8ToUtf16(buf);
}
}  // namespace

std::u16string CertSubjectText(X509 *X) { return X ? NameText(X509_get_subject_name(X)) : std::u16string(); }
std::u16string CertIssuerText(X509 *X) { return X ? NameText(X509_get_issuer_name(X)) : std::u16string(); }

std::string CertSerialHex(X509 *X) {
  if (!X) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Two digits for each byte, high half first: the bytes 00 8F become "008F", with the leading
  // zero kept. The unsigned type keeps c >> 4 within 0 to 15 as an index.
  for (unsigned char c : SerialBytes(X)) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::u16string CertValidityText(X509 *X) {
  if (!X) return {};
  return TimeText(X509_get0_notBefore(X)) + u" - " + TimeText(X509_get0_notAfter(X));
}

// With CertSerialBytes this makes the pair that both FindByIssuerSerial methods expect. A null
// certificate gives an empty string.
std::string CertIssuerDer(X509 *X) { return X ? NameDer(X509_get_issuer_name(X)) : std::string(); }
std::string CertSerialBytes(X509 *X) { return X ? SerialBytes(X) : std::string(); }

// Empties the error queue of the calling thread and reports the newest entry. A second call right
// after gives an empty text, so fetch it once and keep it.
std::u16string OpenSslErrorText() {
  unsigned long last = 0;
  while (const unsigned long e = ERR_get_error()) last = e;
  if (!last) return {};
  char buf[256];
  ERR_error_string_n(last, buf, sizeof buf);
  return Utf8ToUtf16(buf);
}
