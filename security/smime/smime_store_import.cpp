/*
 * Picks the sender's certificates out of a signed message and stores them, either in the account's
 * certificate file or on a PKCS #11 token. RunCertImport leads the way: SignerCertsToImport
 * selects, the Store callback writes, and ImportedCertsReport words the outcome. EngineCertPlaces
 * offers the same two stores for a single certificate and chooses between them by the engine
 * setting. Both stores follow one contract: they add to Count, append to AlreadyPresent, and
 * return false with Error set when they fail.
 */
#include "security/smime/smime_store_import.h"

#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <openssl/cms.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "config/security_settings.h"
#include "crypto/pkcs_objects.h"
#include "crypto/smime_cert_services.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "model/account.h"
#include "model/account_certificates.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "platform/utf.h"
#include "security/smime/smime_cert_view.h"

namespace {

// Changes only A to Z, whatever the locale is, so the bytes of UTF-8 characters stay as they are.
std::string LowerAscii(std::string S) {
  for (char &c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

// Returns an empty string when the certificate cannot be encoded; ImportCertsToToken skips such a
// certificate.
std::string DerOf(X509 *X) {
  unsigned char *der = nullptr;
  const int n = i2d_X509(X, &der);
  std::string out = n > 0 ? std::string(reinterpret_cast<char *>(der), static_cast<std::size_t>(n)) : std::string();
  OPENSSL_free(der);
  return out;
}

// A certificate without a subject text is named by its serial number, so a message or a token
// label still has something to show.
std::u16string NameOf(X509 *X) {
  const std::u16string s = CertSubjectText(X);
  return s.empty() ? Utf8ToUtf16(CertSerialHex(X)) : s;
}

}  // namespace

// False means that Data is not CMS signed data. True with an empty Out means that it is, but no
// signer passed all the tests: certificate carried, address equal to Sender, signature good, chain
// good.
bool SignerCertsToImport(const std::string &Data, const std::string &Sender, const TImportChainCheck &ChainGood,
                         std::vector<TX509Owned> &Out) {
  Out.clear();
  const unsigned char *p = reinterpret_cast<const unsigned char *>(Data.data());
  CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(Data.size()));
  // The type is read only after a successful parse; CMS_ContentInfo_free accepts null, so both
  // failures share one exit.
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed) {
    CMS_ContentInfo_free(cms);
    return false;
  }
  // CMS_get1_certs returns null when the message carries no certificates, hence the test of
  // carried in the loop. The pointers in others are borrowed from this stack and are valid until
  // it is freed at the end.
  STACK_OF(X509) *carried = CMS_get1_certs(cms);
  std::vector<X509 *> others;
  for (int i = 0; carried && i < sk_X509_num(carried); ++i) others.push_back(sk_X509_value(carried, i));
  const std::string sender = LowerAscii(Sender);
  STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms);
  for (int i = 0; i < sk_CMS_SignerInfo_num(infos); ++i) {
    CMS_SignerInfo *si = sk_CMS_SignerInfo_value(infos, i);
    X509 *cert = nullptr;
    // The SignerInfo names its certificate by issuer and serial number or by key identifier, and
    // this comparison handles both forms.
    for (X509 *c : others)
      if (CMS_SignerInfo_cert_cmp(si, c) == 0) cert = c;
    if (!cert) continue;
    const std::vector<std::string> addresses = CertEmailAddresses(cert);
    // An empty Sender matches no signer, so nothing is imported when the sender is unknown.
    if (sender.empty() || std::find(addresses.begin(), addresses.end(), sender) == addresses.end()) continue;
    // The signer's key made this signature: its signed attributes check
    // (the content itself may be a detached part not at hand here).
    CMS_SignerInfo_set1_signer_cert(si, cert);
    // CMS_SignerInfo_verify checks the signature over the signed attributes only and does not need
    // the content. Without such attributes the signature would cover the content directly, so a
    // signer that has none is passed over.
    const bool signatureGood = CMS_signed_get_attr_count(si) > 0 && CMS_SignerInfo_verify(si) == 1;
    CMS_SignerInfo_set1_signer_cert(si, nullptr);
    if (!signatureGood || !ChainGood(cert, others)) continue;
    // Two SignerInfos may name the same certificate, for example with different digests; it is
    // taken once.
    const bool twice = std::any_of(Out.begin(), Out.end(), [&](const TX509Owned &o) { return X509_cmp(o.get(), cert) == 0; });
    // The entry needs a reference of its own, because the stack's references are dropped below.
    if (!twice) Out.push_back(X509Ref(cert));
  }
  sk_X509_pop_free(carried, X509_free);
  CMS_ContentInfo_free(cms);
  return true;
}

// With Count 2 and one name this gives "2 certificates were imported.", an empty line, "Already
// present:" and the name on a line of its own.
std::u16string ImportedCertsReport(int Count, const std::vector<std::u16string> &AlreadyPresent) {
  std::u16string text = Count == 0   ? std::u16string(u"No certificate was imported.")
                        : Count == 1 ? std::u16string(u"1 certificate was imported.")
                                     : Utf8ToUtf16(std::to_string(Count)) + u" certificates were imported.";
  if (!AlreadyPresent.empty()) {
    text += u"\r\n\r\nAlready present:";
    for (const std::u16string &n : AlreadyPresent) text += u"\r\n" + n;
  }
  return text;
}

// Count grows only after the file has been written, while AlreadyPresent may have been filled even
// when the result is false.
bool ImportCertsForOwnEngine(const std::vector<TX509Owned> &Certs, TUser *User, HWND Owner, int &Count,
                             std::vector<std::u16string> &AlreadyPresent, std::u16string &Error) {
  if (!User) {
    Error = u"There is no account to keep the certificates.";
    return false;
  }
  TAccountCertificates &account = AccountCertificates(*User);
  TCertWrapperList *list = account.CertWrappers(Owner);
  // An account without a certificate file yet starts one; a file that could
  // not be opened is never written over with the imported certificates alone.
  if (!list && GetFileSize64OrZero(AccountFiles(*User).PFXFName()) > 0) {
    Error = u"The account's certificates cannot be read.";
    return false;
  }
  int added = 0;
  for (const TX509Owned &c : Certs) {
    // The list is fetched again after each addition, so a certificate that occurs twice in Certs
    // is added once and reported as present the second time.
    const bool there = list && std::any_of(list->begin(), list->end(), [&](const std::unique_ptr<TCertWrapper> &w) {
                         return w && w->Cert() && X509_cmp(w->Cert(), c.get()) == 0;
                       });
    if (there) {
      AlreadyPresent.push_back(NameOf(c.get()));
      continue;
    }
    auto w = std::make_unique<TCertWrapper>();
    // SetCert takes a raw pointer, so the new reference is released from its owner and handed over
    // to the wrapper.
    w->SetCert(X509Ref(c.get()).release());
    account.AddCertWrapper(std::move(w));
    // For an account that had no certificates list was null until now; without this line the next
    // round would compare against nothing.
    list = account.CertWrappers(Owner);
    ++added;
  }
  // When all certificates were there already, the file is left untouched and the call still
  // succeeds.
  if (added == 0) return true;
  try {
    account.RewriteCertWrappers(Owner);
  } catch (const Exception &e) {
    // The list in memory goes back to what the file holds.
    account.PurgeCertWrappers();
    Error = e.Message().empty() ? u"The account's certificates cannot be written." : e.Message();
    return false;
  }
  Count += added;
  return true;
}

namespace {

// The module of the token, initialised for one import.
struct TTokenModule {
  void *Library = nullptr;
  CK_FUNCTION_LIST_PTR F = nullptr;
  // True only if this object initialised the module, so the destructor knows whether finalising is
  // its business.
  bool Initialized = false;
  ~TTokenModule() {
    // C_Finalize is code inside the library, so it has to run before dlclose.
    if (F && Initialized) F->C_Finalize(nullptr);
    if (Library) dlclose(Library);
  }
  // On failure the destructor still cleans up what was reached, so a caller can simply leave.
  bool Open(const std::string &Path) {
    Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Library) return false;
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(Library, "C_GetFunctionList"));
    if (!getList || getList(&F) != CKR_OK || !F) return false;
    CK_C_INITIALIZE_ARGS args;
    std::memset(&args, 0, sizeof args);
    // Lets the module use the operating system's own locks if it is called from several threads.
    args.flags = CKF_OS_LOCKING_OK;
    const CK_RV init = F->C_Initialize(&args);
    Initialized = init == CKR_OK;
    // A module already initialised elsewhere in the process is usable too. Initialized then stays
    // false, and the other user does not lose the module when this import ends.
    return init == CKR_OK || init == CKR_CRYPTOKI_ALREADY_INITIALIZED;
  }
};

// PKCS #11 text fields have a fixed size, are padded with blanks and have no terminator. A 16-byte
// field with 1234 and twelve blanks gives 1234.
std::string Trimmed(const unsigned char *Field, std::size_t Size) {
  std::string s(reinterpret_cast<const char *>(Field), Size);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// The DER values of the certificates already on the token.
std::vector<std::string> TokenCertificates(CK_FUNCTION_LIST_PTR F, CK_SESSION_HANDLE S) {
  std::vector<std::string> out;
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_ATTRIBUTE query[] = {{CKA_CLASS, &cls, sizeof cls}};
  if (F->C_FindObjectsInit(S, query, 1) != CKR_OK) return out;
  std::vector<CK_OBJECT_HANDLE> objects;
  CK_OBJECT_HANDLE batch[32];
  CK_ULONG got = 0;
  // Handles come in batches of up to 32 until a batch is empty. The size test stops the collecting
  // at 4096 handles, that is after 128 full batches, so a module that never reports an end cannot
  // keep the loop running.
  while (F->C_FindObjects(S, batch, 32, &got) == CKR_OK && got > 0 && objects.size() < 4096)
    objects.insert(objects.end(), batch, batch + got);
  // A session allows one search at a time, so this one is closed before anything else uses the
  // session.
  F->C_FindObjectsFinal(S);
  for (CK_OBJECT_HANDLE o : objects) {
    // The first call, with a null pointer, only asks for the length; the second fills a buffer of
    // that size. Objects with no readable value or with more than 1 MiB are left out.
    CK_ATTRIBUTE a{CKA_VALUE, nullptr, 0};
    if (F->C_GetAttributeValue(S, o, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION ||
        a.ulValueLen > (1u << 20))
      continue;
    std::string v(a.ulValueLen, '\0');
    a.pValue = v.data();
    if (F->C_GetAttributeValue(S, o, &a, 1) == CKR_OK) out.push_back(v.substr(0, a.ulValueLen));
  }
  return out;
}

bool CreateCertificateObject(CK_FUNCTION_LIST_PTR F, CK_SESSION_HANDLE S, X509 *X, const std::string &Der) {
  // i2d allocates these three buffers. The template below only points into them, so they must live
  // until C_CreateObject has returned and are freed on success and failure alike.
  unsigned char *subject = nullptr, *issuer = nullptr, *serial = nullptr;
  const int subjectLength = i2d_X509_NAME(X509_get_subject_name(X), &subject);
  const int issuerLength = i2d_X509_NAME(X509_get_issuer_name(X), &issuer);
  const int serialLength = i2d_ASN1_INTEGER(X509_get0_serialNumber(X), &serial);
  std::string label = Utf16ToUtf8(NameOf(X));
  if (label.size() > 255) label.resize(255);
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
  bool ok = subjectLength > 0 && issuerLength > 0 && serialLength > 0;
  if (ok) {
    // CKA_TOKEN makes the object outlast the session. CKA_PRIVATE is false so that the certificate
    // can be found without a login, as TokenCertificates does on the next import.
    CK_ATTRIBUTE t[] = {{CKA_CLASS, &cls, sizeof cls},
                        {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                        {CKA_TOKEN, &yes, sizeof yes},
                        {CKA_PRIVATE, &no, sizeof no},
                        {CKA_MODIFIABLE, &yes, sizeof yes},
                        {CKA_LABEL, label.data(), static_cast<CK_ULONG>(label.size())},
                        {CKA_SUBJECT, subject, static_cast<CK_ULONG>(subjectLength)},
                        {CKA_ISSUER, issuer, static_cast<CK_ULONG>(issuerLength)},
                        {CKA_SERIAL_NUMBER, serial, static_cast<CK_ULONG>(serialLength)},
                        {CKA_VALUE, const_cast<char *>(Der.data()), static_cast<CK_ULONG>(Der.size())}};
    CK_OBJECT_HANDLE made = CK_INVALID_HANDLE;
    ok = F->C_CreateObject(S, t, sizeof t / sizeof t[0], &made) == CKR_OK;
  }
  OPENSSL_free(subject);
  OPENSSL_free(issuer);
  OPENSSL_free(serial);
  return ok;
}

}  // namespace

// Works in a fixed order: load the module, find a writable token, compare with what it holds, and
// ask for the PIN only if something new remains. The session is closed here before m finalises and
// unloads the module.
bool ImportCertsToToken(const std::string &ModulePath, const std::vector<TX509Owned> &Certs, HWND Owner, int &Count,
                        std::vector<std::u16string> &AlreadyPresent, std::u16string &Error) {
  TTokenModule m;
  if (ModulePath.empty() || !m.Open(ModulePath)) {
    Error = u"The key token's module cannot be loaded.";
    return false;
  }
  CK_ULONG n = 0;
  std::vector<CK_SLOT_ID> slots;
  // The first call returns the number of slots with a token present and the second fills the list.
  // A number above 1024 is treated as no slots at all.
  if (m.F->C_GetSlotList(CK_TRUE, nullptr, &n) == CKR_OK && n > 0 && n <= 1024) {
    slots.resize(n);
    if (m.F->C_GetSlotList(CK_TRUE, slots.data(), &n) != CKR_OK) n = 0;
    // The second call may report fewer slots than the first if a token was pulled out in between;
    // the list is cut to that number.
    slots.resize(std::min<std::size_t>(slots.size(), n));
  }
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  std::string sernum;
  // The first token that is initialised, not write-protected and lets a read-write session open is
  // taken; later slots are not tried.
  for (CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info;
    if (m.F->C_GetTokenInfo(slot, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED) ||
        (info.flags & CKF_WRITE_PROTECTED))
      continue;
    if (m.F->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) == CKR_OK) {
      sernum = Trimmed(info.serialNumber, sizeof info.serialNumber);
      break;
    }
  }
  if (session == CK_INVALID_HANDLE) {
    Error = u"No key token can take the certificates.";
    return false;
  }
  const std::vector<std::string> present = TokenCertificates(m.F, session);
  std::vector<std::pair<X509 *, std::string>> fresh;
  for (const TX509Owned &c : Certs) {
    std::string der = DerOf(c.get());
    // Equality here is that of the whole DER encoding, byte for byte.
    if (std::find(present.begin(), present.end(), der) != present.end())
      AlreadyPresent.push_back(NameOf(c.get()));
    else if (!der.empty())
      fresh.emplace_back(c.get(), std::move(der));
  }
  bool ok = true;
  if (!fresh.empty()) {
    TInputRequest request;
    request.Prompt = u"Enter the PIN of the token " + Utf8ToUtf16(sernum);
    request.Kind = TInputKind::TokenPin;
    request.Owner = Owner;
    std::u16string answer;
    // This starting value covers a cancelled PIN box: no login is tried, and the import ends with
    // the same message as a refused PIN.
    CK_RV login = CKR_PIN_INCORRECT;
    if (InputBox(request, answer)) {
      std::string pin = Utf16ToUtf8(answer);
      WipeString(answer);
      login = m.F->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()),
                           static_cast<CK_ULONG>(pin.size()));
      // Both copies of the PIN, the typed text and its UTF-8 form, are overwritten as soon as they
      // have been used.
      WipeString(pin);
    }
    if (login != CKR_OK && login != CKR_USER_ALREADY_LOGGED_IN) {
      Error = u"The key token refused the PIN.";
      ok = false;
    } else {
      // Stops at the first certificate the token rejects. With three new ones and a failure on the
      // second, Count has grown by 1, the first stays on the token and the result is false.
      for (const auto &[x, der] : fresh) {
        if (!CreateCertificateObject(m.F, session, x, der)) {
          Error = u"The key token did not take the certificate " + NameOf(x) + u".";
          ok = false;
          break;
        }
        ++Count;
      }
      // A login that existed before this call is left alone, since the token's login state is
      // shared by the application's sessions.
      if (login == CKR_OK) m.F->C_Logout(session);
    }
  }
  m.F->C_CloseSession(session);
  return ok;
}

// Tells the user the outcome in a message box on every path. The result is true only when Store
// succeeded, which includes the case that all certificates were present already.
bool RunCertImport(const std::string &Data, const std::string &Sender, const TImportChainCheck &ChainGood,
                   const TImportStore &Store, HWND Owner) {
  std::vector<TX509Owned> certs;
  if (!SignerCertsToImport(Data, Sender, ChainGood, certs)) {
    ErrorBox(u"S/MIME certificate import failed\r\n\r\nThe object holds no signed data.", Owner);
    return false;
  }
  // Signed data without a fitting certificate is not an error, so an information box explains it,
  // but the caller still gets false.
  if (certs.empty()) {
    InfoBox(ImportedCertsReport(0, {}) + u"\r\n\r\nThe message holds no certificate of " + Utf8ToUtf16(Sender) +
                u" whose signature and certificate are valid.",
            Owner);
    return false;
  }
  int count = 0;
  std::vector<std::u16string> already;
  std::u16string error;
  if (!Store(certs, count, already, error)) {
    ErrorBox(u"S/MIME certificate import failed\r\n\r\n" + error, Owner);
    return false;
  }
  InfoBox(ImportedCertsReport(count, already), Owner);
  return true;
}

namespace {

class TEngineCertPlaces : public TCertAddressBooks {
public:
  std::vector<TX509Owned> TrustedRoots() override { return {}; }
  bool AddTrustedRoot(X509 *) override { return false; }
  // Returns the text to show for success and failure alike, so a caller cannot tell them apart
  // except by the wording.
  std::u16string AddCertToAddrItem(X509 *Cert, TObject *AUser) override {
    std::vector<TX509Owned> certs;
    certs.push_back(X509Ref(Cert));
    int count = 0;
    std::vector<std::u16string> already;
    std::u16string error;
    bool ok = false;
    // Engine 1 stores on the token through the module that AcquireProvider names; other values use
    // the account's own file.
    if (SMIMESettings().Engine == 1) {
      std::string module;
      ok = AcquireProvider(module, error) && ImportCertsToToken(module, certs, 0, count, already, error);
      if (!ok && error.empty()) error = u"Cannot access the cryptographic service provider";
    } else {
      // If AUser is null or not a TUser, the cast gives null, which ImportCertsForOwnEngine
      // answers with its message about the missing account.
      ok = ImportCertsForOwnEngine(certs, dynamic_cast<TUser *>(AUser), 0, count, already, error);
    }
    return ok ? ImportedCertsReport(count, already) : u"S/MIME certificate import failed\r\n\r\n" + error;
  }
};

}  // namespace

TCertAddressBooks &EngineCertPlaces() {
  // Created on the first call and kept until the program ends, so callers may hold the reference
  // but must not delete the object.
  static TEngineCertPlaces places;
  return places;
}
