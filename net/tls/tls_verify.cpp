/*
 * Decides whether a TLS server's certificates are acceptable for a host name, and remembers
 * certificates accepted by hand. Both engines decode what the socket received, check the chain,
 * describe the leaf, test the host name and leave the reason of a refusal on the socket. The
 * system engine uses an installed check or the system's roots; the internal one adds the book's
 * roots and consults the remembered answers. Those answers are shared by all connections under one
 * lock, and the pinned ones go to a file. Pinning a socket's certificate or trusting its root
 * relies on fields that the internal engine fills while verifying.
 */
#include "net/tls/tls_verify.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "crypto/cert_wrappers.h"
#include "crypto/system_roots.h"
#include "config/settings_services.h"
#include "config/store_files.h"
#include "foundation/ansi_strings.h"
#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "net/tls/tls_alerts.h"
#include "net/tls/tls_socket.h"
#include "platform/utf.h"

namespace {

// Folds A to Z only, independent of the locale; other characters must be identical. That suits
// host names in their ASCII form, and the size test up front keeps the index valid for both views.
bool AsciiIEqual(std::u16string_view A, std::u16string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    char16_t a = A[i], b = B[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

// Result codes of a chain verification, as the internal engine reports them.
enum TChainCode {
  // The numbers are identifiers, not weights; Rank decides which fault matters more. The two
  // values that are not faults have to stay below the others, because the issuer lines of the
  // internal engine treat each code above 1 as a fault to print.
  ccUndefined = 0,
  ccValid = 1,
  ccInternalError = 2,
  ccSignatureMismatch = 3,
  ccKeyMismatch = 4,
  ccNotYetValid = 5,
  ccExpired = 6,
  ccBadAlgorithmMode = 7,
  ccBadKey = 8,
  ccSignatureFailed = 9,
  ccPathLength = 10,
  ccIssuerNotFound = 11,
  ccRootNotTrusted = 12,
  ccBadData = 13,
  ccRevoked = 14,
  ccWeakKey = 15,
  ccWeakSignature = 16,
};

std::u16string ChainCodeText(int Code) {
  switch (Code) {
    case ccValid: return u"valid";
    case ccInternalError: return u"internal error";
    case ccSignatureMismatch: return u"signature does not match";
    case ccKeyMismatch: return u"key does not match";
    case ccNotYetValid: return u"not yet valid";
    case ccExpired: return u"expired";
    case ccBadAlgorithmMode: return u"inappropriate algorithm mode";
    case ccBadKey: return u"inappropriate key or purpose";
    case ccSignatureFailed: return u"signature check failed";
    case ccPathLength: return u"path length exceeded";
    case ccIssuerNotFound: return u"issuer not found";
    case ccRootNotTrusted: return u"root not trusted";
    case ccBadData: return u"damaged certificate";
    case ccRevoked: return u"revoked";
    // These sizes repeat kTlsMinRsaBits and kTlsMinEcBits, so the text has to change together with
    // them and with kTlsChainSecurityLevel.
    case ccWeakKey: return u"key too short (RSA and DH need 2048 bits, elliptic curves 224)";
    case ccWeakSignature: return u"signature algorithm too weak (SHA-1 or MD5)";
    default: return u"undefined";
  }
}

// OpenSSL's verification errors as chain codes.
int ChainCodeOf(int Err) {
  switch (Err) {
    case X509_V_OK: return ccValid;
    case X509_V_ERR_CERT_NOT_YET_VALID: return ccNotYetValid;
    case X509_V_ERR_CERT_HAS_EXPIRED: return ccExpired;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE: return ccSignatureFailed;
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY: return ccBadKey;
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL: return ccWeakKey;
    case X509_V_ERR_CA_MD_TOO_WEAK: return ccWeakSignature;
    case X509_V_ERR_INVALID_PURPOSE: return ccBadKey;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_CERT_CHAIN_TOO_LONG: return ccPathLength;
    // A leaf whose signature cannot be tested because its issuer is absent counts as an incomplete
    // chain, not as a broken signature. The difference matters: a remembered answer can override
    // the first but not the second.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return ccIssuerNotFound;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED: return ccRootNotTrusted;
    case X509_V_ERR_CERT_REVOKED: return ccRevoked;
    case X509_V_ERR_OUT_OF_MEM: return ccInternalError;
    // An error without a case of its own becomes damaged data. Rank puts that ahead of a missing
    // or untrusted root, so an unfamiliar fault cannot hide behind a milder one that a remembered
    // answer would override.
    default: return ccBadData;
  }
}

// Which code wins when a chain has several faults: time first (as the
// system's chain check reports it), then revocation, broken signatures and
// keys, the path, and last a missing or untrusted root.
int Rank(int Code) {
  // The lower number wins. For a self-signed certificate that has also expired, ccRootNotTrusted
  // gives 6 and ccExpired gives 0, so the chain is reported as expired.
  switch (Code) {
    case ccNotYetValid:
    case ccExpired: return 0;
    case ccRevoked: return 1;
    case ccSignatureFailed:
    case ccSignatureMismatch:
    case ccKeyMismatch:
    case ccBadData: return 2;
    case ccBadAlgorithmMode:
    case ccBadKey:
    case ccWeakKey:
    case ccWeakSignature: return 3;
    case ccPathLength: return 4;
    case ccIssuerNotFound: return 5;
    case ccRootNotTrusted: return 6;
    default: return 7;
  }
}

// Groups the codes by what the caller can do about them. The internal engine lets a remembered
// answer override just tvrUntrustedCA and tvrChainIncomplete, so moving a code into one of these
// two results makes that fault acceptable by hand.
tlsVerifyResult ResultOfCode(int Code) {
  switch (Code) {
    case ccValid: return tvrOK;
    case ccNotYetValid:
    case ccExpired: return tvrCertificateExpired;
    case ccBadAlgorithmMode:
    case ccBadKey:
    case ccWeakKey:
    case ccWeakSignature: return tvrUnsupportedCertificate;
    case ccPathLength: return tvrCertificateUnknown;
    case ccIssuerNotFound: return tvrChainIncomplete;
    case ccRootNotTrusted: return tvrUntrustedCA;
    case ccSignatureMismatch:
    case ccKeyMismatch:
    case ccSignatureFailed:
    case ccBadData: return tvrBadCertificate;
    case ccRevoked: return tvrCertificateRevoked;
    default: return tvrInternalError;
  }
}

struct TX509Free {
  void operator()(X509 *X) const { X509_free(X); }
};
using TX509Ptr = std::unique_ptr<X509, TX509Free>;

// Decodes exactly one certificate. d2i_X509 moves p past the bytes it used, so a p short of the
// end means that something follows the certificate, and the whole input is refused with a null
// pointer. Empty or malformed input also gives null.
TX509Ptr DecodeDer(const std::vector<std::uint8_t> &Der) {
  const unsigned char *p = Der.data();
  X509 *x = d2i_X509(nullptr, &p, static_cast<long>(Der.size()));
  if (x && p != Der.data() + Der.size()) {
    X509_free(x);
    x = nullptr;
  }
  return TX509Ptr(x);
}

// With a null p, i2d_X509 allocates the buffer itself, and it has to be released with
// OPENSSL_free. A failed encoding gives an empty vector, which DecodeDer refuses in turn.
std::vector<std::uint8_t> EncodeDer(X509 *X) {
  unsigned char *p = nullptr;
  const int n = i2d_X509(X, &p);
  std::vector<std::uint8_t> out;
  if (n > 0) out.assign(p, p + n);
  OPENSSL_free(p);
  return out;
}

// X509_check_issued compares names and key identifiers and does not verify the signature, so this
// tells where a chain ends, not that its last certificate is genuine.
bool SelfIssued(X509 *X) { return X509_check_issued(X, X) == X509_V_OK; }

// Each pass fills the first "%s" still in the text. Arguments beyond the placeholders are dropped,
// and placeholders without an argument stay as they are.
std::u16string Fmt(std::u16string Pattern, std::initializer_list<std::u16string> Args) {
  for (const auto &a : Args) {
    const auto at = Pattern.find(u"%s");
    if (at == std::u16string::npos) break;
    Pattern.replace(at, 2, a);
  }
  return Pattern;
}

std::u16string NameOneLine(X509_NAME *N) {
  if (!N) return u"";
  BIO *bio = BIO_new(BIO_s_mem());
  // Without the ESC_MSB flag, letters outside ASCII come out as UTF-8 bytes instead of backslash
  // escapes, which is what the conversion at the end needs.
  X509_NAME_print_ex(bio, N, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char *data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // The memory BIO's data has no terminating zero, so the length has to be passed along. The copy
  // must be made before BIO_free releases the data.
  std::string s(data ? data : "", data ? static_cast<std::size_t>(n) : 0);
  BIO_free(bio);
  return Utf8ToUtf16(s);
}

// The name's entries, each in double quotes, joined by ", ".
std::u16string NameQuoted(X509_NAME *N) {
  std::u16string out;
  for (int i = 0; N && i < X509_NAME_entry_count(N); ++i) {
    unsigned char *utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(N, i)));
    // An entry that cannot be converted to UTF-8 is left out, and the rest of the name is still
    // shown. Nothing was allocated in that case, so there is nothing to free.
    if (n < 0) continue;
    if (!out.empty()) out += u", ";
    out += u"\"" + Utf8ToUtf16(std::string(reinterpret_cast<char *>(utf8), static_cast<std::size_t>(n))) + u"\"";
    OPENSSL_free(utf8);
  }
  return out;
}

std::u16string TimeText(const ASN1_TIME *T) {
  std::tm tm{};
  if (!T || ASN1_TIME_to_tm(T, &tm) != 1) return u"?";
  // The certificate's time is in UTC, hence timegm and not mktime; the text is then given in local
  // time. The clock part is dropped when the local time is midnight: 2030-01-01 00:00:00 UTC shows
  // as "2030-01-01" on a machine set to UTC and as "2030-01-01 01:00:00" one hour east of it.
  time_t utc = timegm(&tm);
  std::tm local{};
  localtime_r(&utc, &local);
  char buf[64];
  const bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
  std::strftime(buf, sizeof buf, midnight ? "%Y-%m-%d" : "%Y-%m-%d %H:%M:%S", &local);
  return Utf8ToUtf16(buf);
}

// The DNS names of the alternative names in order, then the common names,
// each once.
std::vector<std::u16string> HostNames(X509 *X) {
  std::vector<std::u16string> out;
  // Drops empty names and names already listed, ignoring ASCII case. A common name that repeats an
  // alternative name therefore does not raise the host count shown to the user.
  auto add = [&](const std::string &S) {
    const std::u16string w = Utf8ToUtf16(S);
    auto same = [&](const std::u16string &E) { return AsciiIEqual(E, w); };
    if (!w.empty() && std::none_of(out.begin(), out.end(), same)) out.push_back(w);
  };
  auto *names = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(X, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME *g = sk_GENERAL_NAME_value(names, i);
    if (g->type == GEN_DNS)
      add(std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(g->d.dNSName)),
                      static_cast<std::size_t>(ASN1_STRING_length(g->d.dNSName))));
  }
  GENERAL_NAMES_free(names);
  X509_NAME *subject = X509_get_subject_name(X);
  // The search resumes after the index it is given, so -1 starts at the first entry and a negative
  // answer ends the loop. A subject may hold several common names. This list is for display;
  // CertificateMatchesHost makes the decision about the host.
  for (int i = -1; (i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) >= 0;) {
    unsigned char *utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i)));
    if (n >= 0) add(std::string(reinterpret_cast<char *>(utf8), static_cast<std::size_t>(n)));
    OPENSSL_free(utf8);
  }
  return out;
}

std::u16string CertInfoText(X509 *X) {
  std::u16string serial;
  if (BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(X), nullptr)) {
    char *hex = BN_bn2hex(bn);
    serial = Utf8ToUtf16(hex ? hex : "");
    OPENSSL_free(hex);
    BN_free(bn);
  }
  std::u16string algorithm = u"?";
  int bits = 0;
  // X509_get0_pubkey lends the key, so it is not freed here. A key that cannot be decoded leaves
  // "?" and 0 bits in the text.
  if (EVP_PKEY *key = X509_get0_pubkey(X)) {
    bits = EVP_PKEY_get_bits(key);
    if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
      algorithm = u"RSA";
    } else {
      char oid[80] = {0};
      // The final 1 asks for the dotted number instead of a name, so an elliptic curve key shows
      // as 1.2.840.10045.2.1.
      OBJ_obj2txt(oid, sizeof oid, OBJ_nid2obj(EVP_PKEY_get_base_id(key)), 1);
      algorithm = Utf8ToUtf16(oid);
    }
  }
  const auto hosts = HostNames(X);
  std::u16string list;
  for (const auto &h : hosts) list += (list.empty() ? u"" : u"\r\n") + h;
  return Fmt(u"Certificate S/N: %s, algorithm: %s (%s bits), issued from %s to %s, for %s host(s): %s.",
             {serial, algorithm, Utf8ToUtf16(std::to_string(bits)), TimeText(X509_get0_notBefore(X)),
              TimeText(X509_get0_notAfter(X)), Utf8ToUtf16(std::to_string(hosts.size())), list});
}

// What one chain check gathers through CollectErrors. It must be fresh for each check, because
// CheckChain reads an empty error list as a sign of success.
struct TChainRun {
  std::vector<int> Errors;  // by depth order of discovery
  // The certificate at which each fault was found, as a borrowed pointer. It serves for comparison
  // with the certificates of the built chain and must not be freed through this list.
  std::vector<std::pair<X509 *, int>> ErrorAt;
};

// OpenSSL calls this for passed steps as well, with Ok set to 1; those leave no trace.
int CollectErrors(int Ok, X509_STORE_CTX *Ctx) {
  auto *run = static_cast<TChainRun *>(X509_STORE_CTX_get_app_data(Ctx));
  if (!Ok && run) {
    const int err = X509_STORE_CTX_get_error(Ctx);
    run->Errors.push_back(err);
    run->ErrorAt.emplace_back(X509_STORE_CTX_get_current_cert(Ctx), ChainCodeOf(err));
  }
  // Every fault is recorded and the check goes on, so that the chain is
  // built as far as it goes and the weightiest fault can be chosen.
  return 1;
}

// Checks Leaf with the server's other certificates against Store; Chain gets
// the chain built. Answers the chain code.
int CheckChain(X509_STORE *Store, X509 *Leaf, const std::vector<TX509Ptr> &Sent, std::vector<TX509Ptr> &Chain,
               TChainRun &Run) {
  // The stack borrows the certificates that Sent owns, starting at 1 because the first one is the
  // leaf. Hence sk_X509_free at the end, which releases the stack alone; sk_X509_pop_free would
  // release the certificates a second time.
  STACK_OF(X509) *untrusted = sk_X509_new_null();
  for (std::size_t i = 1; i < Sent.size(); ++i) sk_X509_push(untrusted, Sent[i].get());
  X509_STORE_CTX *ctx = X509_STORE_CTX_new();
  int code = ccInternalError;
  if (ctx && X509_STORE_CTX_init(ctx, Store, Leaf, untrusted) == 1) {
    // Makes the check demand certificates fit for a TLS server. A leaf issued for another use is
    // recorded as an invalid purpose and ends as ccBadKey.
    X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
    // Security level 2: RSA and DH keys of 2048 bits or more, elliptic curves
    // of 224 bits or more, and no SHA-1 or MD5 signature below the trust
    // anchor, on every certificate of the chain.
    X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(ctx), kTlsChainSecurityLevel);
    X509_STORE_CTX_set_app_data(ctx, &Run);
    X509_STORE_CTX_set_verify_cb(ctx, CollectErrors);
    const int r = X509_verify_cert(ctx);
    // The callback waves every fault through, so X509_verify_cert can answer 1 for a bad chain. An
    // empty error list is therefore part of the test; relying on r alone would accept expired or
    // untrusted certificates.
    if (r == 1 && Run.Errors.empty()) {
      code = ccValid;
    } else if (!Run.Errors.empty()) {
      // Starts with the first fault and replaces it only by one of strictly lower rank, so among
      // equals the earliest stays. When the check fails without recording a fault, the code
      // remains ccInternalError.
      code = ChainCodeOf(Run.Errors.front());
      for (int e : Run.Errors)
        if (Rank(ChainCodeOf(e)) < Rank(code)) code = ChainCodeOf(e);
    }
    // get1 hands over a reference to each certificate, and Chain takes these over one by one;
    // after that just the empty shell of the stack is left to free. The chain is filled for
    // refused certificates too, so that the user can be shown how far it went.
    if (STACK_OF(X509) *built = X509_STORE_CTX_get1_chain(ctx)) {
      for (int i = 0; i < sk_X509_num(built); ++i) Chain.emplace_back(sk_X509_value(built, i));
      sk_X509_free(built);
    }
  }
  X509_STORE_CTX_free(ctx);
  sk_X509_free(untrusted);
  return code;
}

// Roots found for sockets; they live until the program ends, so that a
// prompt opened later can still show and add them.
std::mutex &RootsLock() {
  static std::mutex m;
  return m;
}
std::vector<std::unique_ptr<TCertWrapper>> &KeptRoots() {
  static std::vector<std::unique_ptr<TCertWrapper>> roots;
  return roots;
}
// The extra reference is needed because the caller's chain drops its own when the check ends. The
// vector holds pointers to the wrappers, so the address returned stays valid when later roots make
// the vector grow.
TCertWrapper *KeepRoot(X509 *X) {
  auto w = std::make_unique<TCertWrapper>();
  X509_up_ref(X);
  w->SetCert(X);
  std::lock_guard<std::mutex> g(RootsLock());
  KeptRoots().push_back(std::move(w));
  return KeptRoots().back().get();
}

// Decodes the server's certificates; false with AResult and Log set when
// they cannot be had.
bool Collect(TTLSAbstractSocket &S, tlsVerifyResult &AResult, std::u16string &Log, std::vector<TX509Ptr> &Out) {
  std::vector<std::vector<std::uint8_t>> ders;
  // AResult is left as the caller preset it, so both engines report an internal error when the
  // socket cannot supply its certificates.
  if (!S.CollectCertificates(ders)) {
    Log = VerifyResultText(AResult);
    return false;
  }
  for (const auto &d : ders) {
    TX509Ptr x = DecodeDer(d);
    // One unreadable certificate refuses the whole list, even when the leaf itself could be read.
    if (!x) {
      AResult = tvrUnsupportedCertificate;
      Log = VerifyResultText(AResult);
      return false;
    }
    Out.push_back(std::move(x));
  }
  return true;
}

bool HostCheck(X509 *X, const std::u16string &Host) {
  return CertificateMatchesHost(EncodeDer(X), Host);
}

// Keeps on the socket why its certificates were refused, for the callers'
// failure texts; clears it when they were accepted.
void NoteVerifyFailure(TTLSAbstractSocket &S, const std::u16string &Host, bool Ok, tlsVerifyResult R,
                       const std::u16string &Log) {
  if (Ok) {
    S.VerifyFailure.clear();
    return;
  }
  S.VerifyFailure = u"The certificate of " + Host + u" is refused: " + (Log.empty() ? VerifyResultText(R) : Log);
}

std::u16string HostMismatchText(const std::u16string &Host) {
  return Fmt(u"The server host name (\"%s\") does not match the certificate.", {Host});
}

// The SHA-256 fingerprint of a certificate as "AB:CD:...".
std::string Sha256Fingerprint(X509 *X) {
  // A SHA-256 digest of 32 bytes gives 64 hex digits and 31 colons, 95 characters. The high half
  // of each byte comes first, so 0xAB becomes "AB". On failure the result is empty, and the
  // functions that store or look up answers turn an empty fingerprint away.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (X509_digest(X, EVP_sha256(), md, &n) != 1) return std::string();
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    if (i) out += ':';
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

// Brings host names to the one spelling under which answers are stored. Storing, loading, looking
// up and unpinning all have to use it, since they compare the host with plain equality.
std::u16string LowerAscii(std::u16string S) {
  for (auto &c : S)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return S;
}

// One certificate accepted by hand. Host, port and fingerprint together form the key, so the same
// certificate on another port, or a renewed one on the same host, has to be accepted anew. Without
// Pinned the answer lasts for the run and is not written to the file.
struct TCertAnswer {
  std::u16string Host;
  std::uint16_t Port;
  std::string Fingerprint;
  bool Pinned;
};
std::mutex &AnswersLock() {
  static std::mutex m;
  return m;
}
std::vector<TCertAnswer> &Answers() {
  static std::vector<TCertAnswer> a;
  return a;
}
// The file of the pinned answers (under AnswersLock); empty: none.
std::u16string &PinnedFile() {
  static std::u16string f;
  return f;
}

// The pinned answers as the file keeps them: "host port fingerprint" a line.
std::unique_ptr<TAnsiStringList> PinnedLines() {
  auto lines = std::make_unique<TAnsiStringList>();
  for (const auto &a : Answers())
    if (a.Pinned) lines->Add(Utf16ToUtf8(a.Host) + " " + std::to_string(a.Port) + " " + a.Fingerprint);
  return lines;
}

// Writes the pinned answers to their file (under AnswersLock); a failure is
// logged, the answers stay for the run.
void SavePinned() {
  if (PinnedFile().empty()) return;
  try {
    // The file is written whole from the list in memory, so a removed pin disappears from it as
    // well. PinnedLines reads the list without locking, because the caller already holds the lock
    // and std::mutex cannot be taken twice by one thread.
    SaveAnsiStringsToStoreFile(PinnedFile(), *PinnedLines());
  } catch (const std::exception &e) {
    WriteExLog(u"TLS", u"the trusted server certificates cannot be stored", &e);
  }
}

// The verdict of the system's purpose check as the engine's result and the
// text of its refusal (empty when valid).
tlsVerifyResult ResultOfVerdict(const TTlsSystemChainVerdict &V, std::u16string &Text) {
  Text.clear();
  switch (V.Result) {
    case 7: return tvrOK;
    case 2: {
      Text = V.TrustText;
      const std::uint32_t b = V.TrustStatus;
      // Several bits can be set at once, and the first test that fits decides: a status of 0x5 has
      // both 0x4 and 0x1 and is reported as revoked, not expired. A status with none of these bits
      // is still a refusal.
      if (b & 0x4) return tvrCertificateRevoked;
      if (b & 0x1) return tvrCertificateExpired;
      if (b & 0x8) return tvrBadCertificate;
      if (b & 0x10000) return tvrChainIncomplete;
      if (b & 0x20) return tvrUntrustedCA;
      return tvrBadCertificate;
    }
    case 4: {
      Text = Utf8ToUtf16(X509_verify_cert_error_string(V.PolicyStatus));
      const tlsVerifyResult r = ResultOfCode(ChainCodeOf(V.PolicyStatus));
      // This branch describes a refusal, so a status that maps to success or to an internal error
      // is turned into a bad certificate. Without this, a policy status of X509_V_OK would let the
      // certificate through.
      return r == tvrOK || r == tvrInternalError ? tvrBadCertificate : r;
    }
    case 5: Text = u"The certificate cannot be used for this purpose"; return tvrUnsupportedCertificate;
    case 6: Text = u"This root certificate is not allowed by Pellam"; return tvrUntrustedCA;
    default: Text = u"The certificate chain cannot be built."; return tvrBadCertificate;
  }
}

class TtlsVerifyEngineSystem : public TtlsVerifyEngineAbstract {
public:
  bool VerifyCertificate(const std::u16string &DestinationHost, TTLSAbstractSocket &s, tlsVerifyResult &AResult,
                         std::u16string &CertInfo, std::u16string &SubjectCaption, std::u16string &Log,
                         std::vector<std::u16string> &Issuers) override {
    const bool ok = Check(DestinationHost, s, AResult, CertInfo, SubjectCaption, Log, Issuers);
    NoteVerifyFailure(s, DestinationHost, ok, AResult, Log);
    return ok;
  }

private:
  bool Check(const std::u16string &DestinationHost, TTLSAbstractSocket &s, tlsVerifyResult &AResult,
             std::u16string &CertInfo, std::u16string &SubjectCaption, std::u16string &Log,
             std::vector<std::u16string> &Issuers) {
    AResult = tvrInternalError;
    CertInfo.clear(), SubjectCaption.clear(), Log.clear(), Issuers.clear();
    std::vector<TX509Ptr> sent;
    if (!Collect(s, AResult, Log, sent)) return false;
    X509 *leaf = sent.front().get();
    // An installed check replaces the whole chain verification here, including the choice of
    // roots. The name test in Finish still follows. The engine works on its own copy of the hook
    // during the call.
    if (const TTlsSystemChainCheck check = TlsSystemChainCheck()) {
      std::vector<X509 *> others;
      for (std::size_t i = 1; i < sent.size(); ++i) others.push_back(sent[i].get());
      std::u16string text;
      AResult = ResultOfVerdict(check(leaf, others, kTlsChainSecurityLevel), text);
      if (AResult != tvrOK) Log = u"Invalid server certificate. " + text;
      return Finish(DestinationHost, leaf, AResult, Log, CertInfo, SubjectCaption, Issuers);
    }
    X509_STORE *store = SystemRootStore();
    if (!store) {
      Log = VerifyResultText(AResult);
      return false;
    }
    TChainRun run;
    std::vector<TX509Ptr> chain;
    const int code = CheckChain(store, leaf, sent, chain, run);
    // Drops the reference obtained from SystemRootStore. The built chain holds references of its
    // own and stays usable.
    X509_STORE_free(store);
    if (code == ccValid) {
      AResult = tvrOK;
    } else {
      AResult = ResultOfCode(code);
      // The code is known not to be ccValid at this point, so the result must be a refusal that
      // speaks of the certificate.
      if (AResult == tvrOK || AResult == tvrInternalError) AResult = tvrBadCertificate;
      Log = u"Invalid server certificate. ";
      std::u16string texts;
      for (int e : run.Errors) {
        const std::u16string t = Utf8ToUtf16(X509_verify_cert_error_string(e));
        // The same fault is often recorded for several certificates; a text already contained in
        // the list is not repeated.
        if (texts.find(t) == std::u16string::npos) texts += (texts.empty() ? u"" : u", ") + t;
      }
      Log += texts.empty() ? ChainCodeText(code) : texts;
    }
    return Finish(DestinationHost, leaf, AResult, Log, CertInfo, SubjectCaption, Issuers);
  }

public:
  bool CanAddToTrusted() const override { return false; }

private:
  // Describes the certificate and, for a chain found good, checks the host name.
  static bool Finish(const std::u16string &DestinationHost, X509 *leaf, tlsVerifyResult &AResult, std::u16string &Log,
                     std::u16string &CertInfo, std::u16string &SubjectCaption, std::vector<std::u16string> &Issuers) {
    // The descriptions are filled in before the verdict is looked at, so that a refused
    // certificate can be shown to the user as well.
    CertInfo = CertInfoText(leaf);
    SubjectCaption = Fmt(u"Owner: %s.", {NameOneLine(X509_get_subject_name(leaf))});
    Issuers.push_back(Fmt(u"Issuer: %s.", {NameOneLine(X509_get_issuer_name(leaf))}));
    if (AResult != tvrOK) return false;
    if (HostCheck(leaf, DestinationHost)) {
      Log.clear();
      return true;
    }
    // The chain is good but belongs to another host. The result must be changed here, or the
    // caller would get false together with tvrOK.
    AResult = tvrAccessDenied;
    Log = HostMismatchText(DestinationHost);
    return false;
  }
};

// Counts the books set, so that the engine's store follows a new book even
// when the new one's revision equals the old one's.
std::atomic<std::uint64_t> &BookGeneration() {
  static std::atomic<std::uint64_t> g{0};
  return g;
}

class TtlsVerifyEngineInternal : public TtlsVerifyEngineAbstract {
public:
  bool VerifyCertificate(const std::u16string &DestinationHost, TTLSAbstractSocket &s, tlsVerifyResult &AResult,
                         std::u16string &CertInfo, std::u16string &SubjectCaption, std::u16string &Log,
                         std::vector<std::u16string> &Issuers) override {
    const bool ok = Check(DestinationHost, s, AResult, CertInfo, SubjectCaption, Log, Issuers);
    NoteVerifyFailure(s, DestinationHost, ok, AResult, Log);
    return ok;
  }

private:
  bool Check(const std::u16string &DestinationHost, TTLSAbstractSocket &s, tlsVerifyResult &AResult,
             std::u16string &CertInfo, std::u16string &SubjectCaption, std::u16string &Log,
             std::vector<std::u16string> &Issuers) {
    AResult = tvrInternalError;
    CertInfo.clear(), SubjectCaption.clear(), Log.clear(), Issuers.clear();
    std::vector<TX509Ptr> sent;
    if (!Collect(s, AResult, Log, sent)) return false;
    X509 *leaf = sent.front().get();
    X509_STORE *store = TrustStore();
    if (!store) {
      Log = VerifyResultText(AResult);
      return false;
    }
    TChainRun run;
    std::vector<TX509Ptr> chain;
    const int code = CheckChain(store, leaf, sent, chain, run);
    // Gives back the reference that TrustStore took for this call.
    X509_STORE_free(store);
    // The root of the chain as far as it was built, for the trust prompt.
    s.CertRoot = !chain.empty() && SelfIssued(chain.back().get()) ? KeepRoot(chain.back().get()) : nullptr;

    CertInfo = CertInfoText(leaf);
    SubjectCaption = Fmt(u"Owner: %s.", {NameQuoted(X509_get_subject_name(leaf))});
    if (chain.size() > 1) {
      // Index 0 is the leaf, which CertInfo and SubjectCaption already describe, so the issuer
      // lines begin at 1.
      for (std::size_t i = 1; i < chain.size(); ++i) {
        X509 *m = chain[i].get();
        std::u16string line = Fmt(SelfIssued(m) ? u"Root: %s." : u"Issuer: %s.", {NameQuoted(X509_get_subject_name(m))});
        line += Fmt(u" Valid from %s to %s.", {TimeText(X509_get0_notBefore(m)), TimeText(X509_get0_notAfter(m))});
        // Picks the weightiest fault recorded at this very certificate. ccValid has rank 7, the
        // weakest, so each listed fault of a lower rank replaces it. An expired root that is also
        // untrusted is thus shown with "expired!" at the end of its line.
        int own = ccValid;
        for (const auto &[cert, c] : run.ErrorAt)
          if (cert == m && Rank(c) < Rank(own)) own = c;
        if (own > 1) line += u" " + ChainCodeText(own) + u"!";
        Issuers.push_back(line);
      }
    }
    if (!chain.empty() && !SelfIssued(chain.back().get()))
      Issuers.push_back(Fmt(u"Missing issuer: %s.", {NameQuoted(X509_get_issuer_name(chain.back().get()))}));
    else if (chain.size() <= 1 && SelfIssued(leaf))
      Issuers.assign(1, u"This certificate is self-issued.");

    AResult = ResultOfCode(code);
    // Set for refused certificates too, since these are the ones a user may want to accept;
    // PinServerCertificate takes its key from these two fields.
    s.VerifiedHost = DestinationHost;
    s.Fingerprint = Sha256Fingerprint(leaf);
    // These are the results that a remembered answer can override. CheckChain reports the
    // weightiest fault, so landing here with an untrusted root means that no expiry, revocation,
    // bad signature or weak key was recorded. An expired self-signed certificate has the result
    // tvrCertificateExpired and is refused even if it was accepted earlier.
    if (AResult == tvrOK || AResult == tvrUntrustedCA || AResult == tvrChainIncomplete) {
      // The name is checked before any question: no answer of the user's
      // lets a certificate for another host through.
      if (!HostCheck(leaf, DestinationHost)) {
        AResult = tvrAccessDenied;
        Log = HostMismatchText(DestinationHost);
        return false;
      }
      if (AResult == tvrOK) return true;
      // The fingerprint ties the answer to this exact certificate: when the server presents a
      // different one, the lookup fails and the refusal below stands.
      if (ServerCertificateAccepted(DestinationHost, s.PeerPort(), s.Fingerprint)) {
        AResult = tvrOK;
        Log = Fmt(u"The certificate with the SHA-256 fingerprint %s was accepted before for %s.",
                  {Utf8ToUtf16(s.Fingerprint), DestinationHost});
        return true;
      }
    }
    Log = Fmt(u"Invalid server certificate (%s).", {ChainCodeText(code)});
    return false;
  }

public:
  bool CanAddToTrusted() const override { return true; }

private:
  // The roots this engine trusts: the system's (SSL_CERT_FILE / SSL_CERT_DIR
  // when set) and the book's, in one store made again only when the book,
  // its revision or the system's root settings change. The caller gets a
  // reference of its own (X509_STORE_free it); nullptr when none can be made.
  X509_STORE *TrustStore() {
    TTrustedRootBook &book = TrustedRootBook();
    const std::uint64_t revision = book.Revision();
    const std::uint64_t generation = BookGeneration().load();
    const char *file = std::getenv("SSL_CERT_FILE");
    const char *dir = std::getenv("SSL_CERT_DIR");
    // The line break keeps the two settings apart; without it, moving text from the end of one
    // variable to the start of the other would look like no change.
    const std::string system = std::string(file ? file : "") + '\n' + (dir ? dir : "");
    std::lock_guard<std::mutex> g(fStoreLock);
    // Revision notices a root added to the current book, generation a different book, and the text
    // a change of the environment. If no new store can be made, the old one and its stamps stay,
    // and the next call tries again.
    if (!fStore || revision != fRevision || generation != fGeneration || system != fSystem) {
      X509_STORE *fresh = X509_STORE_new();
      if (!fresh) return nullptr;
      X509_STORE_set_default_paths(fresh);
      for (const auto &der : book.Roots())
        if (TX509Ptr root = DecodeDer(der)) X509_STORE_add_cert(fresh, root.get());
      // Frees just this engine's reference. A verification still running on the old store holds
      // the one it was given and can finish with it.
      if (fStore) X509_STORE_free(fStore);
      fStore = fresh;
      fRevision = revision;
      fGeneration = generation;
      fSystem = system;
    }
    // Taken while the lock is held, so that another thread cannot replace and free the store
    // between this line and the caller's use of it.
    X509_STORE_up_ref(fStore);
    return fStore;
  }

  std::mutex fStoreLock;
  // Kept until the process ends, as the system's store is: freeing it at the
  // exit could come after the library's own clean-up.
  X509_STORE *fStore = nullptr;
  std::uint64_t fRevision = 0, fGeneration = 0;
  std::string fSystem;
};

std::atomic<int> &EngineClass() {
  static std::atomic<int> c{tveInternal};
  return c;
}

// The book used until another is set, and again when a null one is set. It keeps its roots in
// memory, so they are gone when the program ends.
class TMemoryRootBook : public TTrustedRootBook {
public:
  std::vector<std::vector<std::uint8_t>> Roots() override {
    std::lock_guard<std::mutex> g(fLock);
    return fRoots;
  }
  void AddRoot(const std::vector<std::uint8_t> &Der) override {
    // Bytes that do not decode to exactly one certificate are refused before the list is touched,
    // so what Roots returns from this book is always readable.
    if (!DecodeDer(Der)) throw Exception(u"The certificate cannot be read.");
    std::lock_guard<std::mutex> g(fLock);
    // A root already present, compared byte for byte, leaves the revision alone, which spares the
    // engine a needless rebuild of its store.
    if (std::find(fRoots.begin(), fRoots.end(), Der) == fRoots.end()) {
      fRoots.push_back(Der);
      ++fRevision;
    }
  }
  std::uint64_t Revision() override {
    std::lock_guard<std::mutex> g(fLock);
    return fRevision;
  }

private:
  std::mutex fLock;
  std::uint64_t fRevision = 0;
  std::vector<std::vector<std::uint8_t>> fRoots;
};

std::mutex &BookLock() {
  static std::mutex m;
  return m;
}
std::shared_ptr<TTrustedRootBook> &Book() {
  static std::shared_ptr<TTrustedRootBook> b = std::make_shared<TMemoryRootBook>();
  return b;
}

// The constructor of the global object runs during static initialisation, so the settings code can
// switch the engine through its hook without depending on this module directly.
struct THookFiller {
  THookFiller() { SettingsSectionServices().SetTlsVerifyEngine = SetTlsVerifyEngineClass; }
} gHookFiller;

}  // namespace

// Returns the variable itself, so a check is installed by assigning to the result. While it is
// empty, the system engine verifies against the system's root store.
TTlsSystemChainCheck &TlsSystemChainCheck() {
  static TTlsSystemChainCheck check;
  return check;
}

TtlsVerifyEngineAbstract &TlsSystemVerifyEngine() {
  static TtlsVerifyEngineSystem systemEngine;
  return systemEngine;
}
TtlsVerifyEngineAbstract &TlsVerifyEngine() {
  static TtlsVerifyEngineInternal internalEngine;
  // The class is read on each call, so a switch takes effect for callers that ask again; a
  // reference obtained earlier keeps pointing to the engine chosen then. Both engines are static
  // and outlive such references.
  if (EngineClass().load() == tveCryptoApi) return TlsSystemVerifyEngine();
  return internalEngine;
}
void SetTlsVerifyEngineClass(TTlsVerifyEngineClass C) { EngineClass().store(C); }
TTlsVerifyEngineClass TlsVerifyEngineClass() { return static_cast<TTlsVerifyEngineClass>(EngineClass().load()); }

TTrustedRootBook &TrustedRootBook() {
  std::lock_guard<std::mutex> g(BookLock());
  return *Book();
}
void SetTrustedRootBook(std::shared_ptr<TTrustedRootBook> B) {
  std::lock_guard<std::mutex> g(BookLock());
  // A null book means a fresh, empty one in memory, so the pointer is never null when
  // TrustedRootBook dereferences it.
  Book() = B ? std::move(B) : std::make_shared<TMemoryRootBook>();
  ++BookGeneration();
}

void RememberServerCertificate(const std::u16string &Host, std::uint16_t Port, const std::string &Fingerprint,
                               bool Pinned) {
  // An answer with an empty key is dropped silently, as a failed fingerprint would otherwise be
  // stored as if it named a certificate.
  if (Host.empty() || Fingerprint.empty()) return;
  // Kept in the file as one word each.
  if (Host.find_first_of(u" \t\r\n") != std::u16string::npos ||
      Fingerprint.find_first_of(" \t\r\n") != std::string::npos)
    return;
  const std::u16string host = LowerAscii(Host);
  std::lock_guard<std::mutex> g(AnswersLock());
  for (auto &a : Answers())
    if (a.Host == host && a.Port == Port && a.Fingerprint == Fingerprint) {
      // An answer given for the run can be raised to a pinned one, but not lowered: accepting a
      // pinned certificate again without Pinned changes nothing. The file is rewritten only when
      // the pinned set really changes.
      if (Pinned && !a.Pinned) {
        a.Pinned = true;
        SavePinned();
      }
      return;
    }
  Answers().push_back({host, Port, Fingerprint, Pinned});
  if (Pinned) SavePinned();
}

void SetPinnedCertificatesFile(const std::u16string &FileName) {
  std::lock_guard<std::mutex> g(AnswersLock());
  // Set before anything is read, so pins made later are saved even when the file does not exist
  // yet. An empty name turns saving off and leaves the answers in memory as they are.
  PinnedFile() = FileName;
  if (FileName.empty()) return;
  TAnsiStringList lines;
  try {
    if (!LoadAnsiStringsFromStoreFile(FileName, lines)) return;  // none pinned yet
  } catch (const std::exception &e) {
    WriteExLog(u"TLS", u"the trusted server certificates cannot be read", &e);
    return;
  }
  for (int i = 0; i < lines.GetCount(); ++i) {
    const std::string line = lines.Get(i);
    // Finds the two blanks that divide the line. In "h1 443 AB:CD" a is 2 and b is 6, so the host
    // is "h1", the port text is the 3 characters from index 3, and the fingerprint starts at 7.
    // With no first blank, b is npos too and the line is skipped.
    const std::size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (b == std::string::npos || a == 0) continue;
    char *end = nullptr;
    const std::string portText = line.substr(a + 1, b - a - 1);
    const unsigned long port = std::strtoul(portText.c_str(), &end, 10);
    const std::string fingerprint = line.substr(b + 1);
    // The end pointer must have reached the terminating zero, which rules out a port such as
    // "443x". The range is tested while the number is still an unsigned long, because the later
    // cast to 16 bits would turn 65979 into 443. A line that fails is skipped and the rest are
    // still read.
    if (portText.empty() || *end != 0 || port == 0 || port > 65535 || fingerprint.empty() ||
        fingerprint.find(' ') != std::string::npos)
      continue;
    const std::u16string host = LowerAscii(Utf8ToUtf16(line.substr(0, a)));
    bool known = false;
    // Merges with answers already given in this run: a matching one becomes pinned instead of
    // being listed twice.
    for (auto &x : Answers())
      if (x.Host == host && x.Port == port && x.Fingerprint == fingerprint) known = x.Pinned = true;
    if (!known) Answers().push_back({host, static_cast<std::uint16_t>(port), fingerprint, true});
  }
}

std::vector<TPinnedServerCertificate> PinnedServerCertificates() {
  std::lock_guard<std::mutex> g(AnswersLock());
  std::vector<TPinnedServerCertificate> out;
  for (const auto &a : Answers())
    if (a.Pinned) out.push_back({a.Host, a.Port, a.Fingerprint});
  return out;
}

void UnpinServerCertificate(const std::u16string &Host, std::uint16_t Port, const std::string &Fingerprint) {
  const std::u16string host = LowerAscii(Host);
  std::lock_guard<std::mutex> g(AnswersLock());
  // Removes pinned entries only; an answer given just for the run stays in force. The host is
  // lowered first because stored hosts are in lower case, while the fingerprint has to match
  // exactly, capital letters included.
  const auto n = std::erase_if(Answers(), [&](const TCertAnswer &a) {
    return a.Pinned && a.Host == host && a.Port == Port && a.Fingerprint == Fingerprint;
  });
  if (n > 0) SavePinned();
}

bool ServerCertificateAccepted(const std::u16string &Host, std::uint16_t Port, const std::string &Fingerprint) {
  if (Host.empty() || Fingerprint.empty()) return false;
  const std::u16string host = LowerAscii(Host);
  std::lock_guard<std::mutex> g(AnswersLock());
  // Pinned and unpinned answers count alike here. This says nothing about the host name in the
  // certificate, which the internal engine tests before it asks.
  for (const auto &a : Answers())
    if (a.Host == host && a.Port == Port && a.Fingerprint == Fingerprint) return true;
  return false;
}

void PinServerCertificate(TTLSAbstractSocket &S) {
  // Both fields are empty until the internal engine has checked the socket's certificates, so
  // calling this earlier throws instead of storing a useless answer.
  if (S.VerifiedHost.empty() || S.Fingerprint.empty()) throw Exception(u"The server sent no certificate.");
  RememberServerCertificate(S.VerifiedHost, S.PeerPort(), S.Fingerprint, true);
}

void ForgetServerCertificates() {
  std::lock_guard<std::mutex> g(AnswersLock());
  Answers().clear();
  // The file name is cleared as well, so later pins are not written until a file is set again. The
  // file on disk is left untouched.
  PinnedFile().clear();
}

namespace {

// Once the encrypted store is open and the working directory checked, the
// pinned answers of earlier runs are read and new ones kept there.
void LoadTrustedServers() { SetPinnedCertificatesFile(SettingsWorkingDir() + GetTrustedServersFileName()); }
TStartupRegistration gLoadTrustedServers(LoadTrustedServers, slmAppCreated, 465, u"LoadTrustedServers");

}  // namespace

void AddCertRootToTrusted(TTLSAbstractSocket &S) {
  // CertRoot is set by the internal engine when the built chain ends in a self-issued certificate;
  // with a missing issuer it is null and this throws. Once the book's revision has risen, the next
  // verification builds its store with the new root.
  if (!S.CertRoot || !S.CertRoot->HasCert()) throw Exception(u"The server sent no root certificate.");
  TrustedRootBook().AddRoot(S.CertRoot->CertDer());
}

namespace {

bool IsIpLiteral(const std::u16string &Host) {
  const std::string h = Utf16ToUtf8(Host);
  // Accepts the text forms of IPv4 and IPv6 addresses. The parsed address serves only as proof and
  // is released at once.
  ASN1_OCTET_STRING *ip = a2i_IPADDRESS(h.c_str());
  if (!ip) return false;
  ASN1_OCTET_STRING_free(ip);
  return true;
}

}  // namespace

bool HostMatches(const std::u16string &Host, const std::u16string &Pattern) {
  if (Host.empty() || Pattern.empty()) return false;
  // An address must match as the same text and never through a wildcard; two spellings of one IPv6
  // address count as different here.
  if (IsIpLiteral(Host)) return IsIpLiteral(Pattern) && AsciiIEqual(Host, Pattern);
  if (Pattern.size() < 2 || Pattern.compare(0, 2, u"*.") != 0) return AsciiIEqual(Host, Pattern);
  // For "*.a.org" the tail is "a.org". The search for a dot has to come first in the test below:
  // for the bare pattern "*." the tail is empty, and front() and back() may not be called on it.
  // "*.org" fails there because its tail has no dot.
  const std::u16string_view tail = std::u16string_view(Pattern).substr(2);
  // The wildcard needs two labels after it, none of them empty.
  if (tail.find(u'.') == std::u16string::npos || tail.front() == u'.' || tail.back() == u'.' ||
      tail.find(u"..") != std::u16string::npos || tail.find(u'*') != std::u16string::npos)
    return false;
  const auto dot = Host.find(u'.');
  if (dot == std::u16string::npos || dot == 0) return false;
  return AsciiIEqual(std::u16string_view(Host).substr(dot + 1), tail);
}

bool CertificateMatchesHost(const std::vector<std::uint8_t> &Der, const std::u16string &Host) {
  TX509Ptr x = DecodeDer(Der);
  if (!x || Host.empty()) return false;
  const std::string h = Utf16ToUtf8(Host);
  // Addresses are compared with the certificate's IP entries and not with its DNS names. Both
  // OpenSSL functions answer 1 for a match, 0 for none and negative values for errors, so the
  // comparison with 1 treats an error as a mismatch.
  if (IsIpLiteral(Host)) return X509_check_ip_asc(x.get(), h.c_str(), 0) == 1;
  // The flag refuses wildcards that cover part of a label, such as "w*.a.org".
  return X509_check_host(x.get(), h.c_str(), h.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

std::uint8_t VerifyResultAlertDescription(tlsVerifyResult R) {
  // Indexed by tlsVerifyResult, so the entries must follow the order of that enumeration:
  // tvrCertificateExpired is 5 and finds 45, adCertificateExpired. The first two, undefined and
  // OK, have no alert and give 0, as does a value past the end of the table.
  static const std::uint8_t kAlerts[] = {0, 0, 48, 48, 46, 45, 44, 43, 42, 80, 49};
  return R < sizeof kAlerts ? kAlerts[R] : 0;
}

std::u16string VerifyResultText(tlsVerifyResult R) {
  const std::uint8_t d = VerifyResultAlertDescription(R);
  if (d == 0) return u"???";
  // Borrows the wording of a fatal alert, so a refusal reads the same here as in the alert log.
  TTLSAlert a;
  a.AlertType = 2;
  a.AlertDescription = d;
  return AlertText(a);
}
