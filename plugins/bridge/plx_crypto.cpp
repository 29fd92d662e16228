/*
 * Gives plug-ins signing, verifying, encrypting and decrypting through a table of plain functions,
 * and lets them offer a certificate as a trusted root. Each crypto call resolves its account,
 * reads the plug-in's streams whole into memory, runs the S/MIME code on them and hands the output
 * back in a single Write. Verifying instead hands out a result object that keeps the decoder's
 * findings, which the plug-in then queries by signer index and by type of information. Objects
 * handed out carry one reference that belongs to the caller.
 */
#include "plugins/bridge/plx_crypto.h"

#include "foundation/hook_tables.h"

#include <openssl/x509.h>

#include <algorithm>

#include <openssl/objects.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "crypto/cert_wrappers.h"
#include "crypto/root_certificates.h"
#include "crypto/smime_cert_services.h"
#include "foundation/date_time.h"
#include "model/account.h"
#include "model/model_startup.h"
#include "net/tls/tls_verify.h"
#include "plugins/bridge/plx_bridge.h"
#include "plugins/objects/plx_folders.h"
#include "security/smime/smime_account.h"
#include "security/smime/smime_decoder.h"
#include "security/smime/smime_store_internal.h"

namespace {

// Lets unique_ptr give a certificate back through X509_free, so the early returns below need no
// cleanup.
struct TX509Free {
  void operator()(X509 *C) const { X509_free(C); }
};
using TX509Ptr = std::unique_ptr<X509, TX509Free>;

// The certificate of exactly these bytes, or null.
TX509Ptr ParseDer(const std::uint8_t *P, long N) {
  // d2i_X509 moves the pointer it is given past what it read, so it gets a copy and P stays at the
  // start.
  const unsigned char *p = P;
  TX509Ptr c(d2i_X509(nullptr, &p, N));
  // Bytes left over after the certificate make the input invalid. With a 900-byte certificate and
  // N = 901, p stops at P + 900 and the answer is null.
  if (c && p != P + N) c.reset();
  return c;
}

// An issuer is to use each serial number once, so the pair identifies a certificate without
// comparing all its bytes.
bool SameIssuerSerial(X509 *A, X509 *B) {
  return X509_NAME_cmp(X509_get_issuer_name(A), X509_get_issuer_name(B)) == 0 &&
         ASN1_INTEGER_cmp(X509_get0_serialNumber(A), X509_get0_serialNumber(B)) == 0;
}

std::vector<std::uint8_t> IssuerDer(X509 *C) {
  unsigned char *out = nullptr;
  // With a null out pointer OpenSSL allocates the buffer itself, and it must be freed here. A
  // negative length on failure gives an empty vector.
  const int n = i2d_X509_NAME(X509_get_issuer_name(C), &out);
  std::vector<std::uint8_t> v(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  return v;
}

std::vector<std::uint8_t> SerialBytes(X509 *C) {
  const ASN1_INTEGER *s = X509_get0_serialNumber(C);
  // The bare value bytes, most significant first, without the DER tag and length: serial number
  // 256 gives 01 00.
  return std::vector<std::uint8_t>(s->data, s->data + s->length);
}

// Whether a certificate of C's issuer and serial number is known: among the
// trusted roots, the system's roots or the address books' certificates.
bool KnownCertificate(X509 *C) {
  // Each stored root is parsed again on every call; an entry that does not parse is skipped and
  // does not end the search.
  for (const auto &der : TrustedRootBook().Roots())
    if (TX509Ptr r = ParseDer(der.data(), static_cast<long>(der.size())); r && SameIssuerSerial(r.get(), C))
      return true;
  for (const auto &r : SystemRootCertificates())
    if (r && r->Cert() && SameIssuerSerial(r->Cert(), C)) return true;
  // The address book lookup is a hook that may be unset; then only the two root lists count.
  return FindAddrBookCertByIssuerSerial() && FindAddrBookCertByIssuerSerial()(IssuerDer(C), SerialBytes(C));
}

// The lines of a list of addresses (CR, LF or CR LF), sorted, each once;
// with Fold compared without case.
std::vector<std::string> AddressLines(const char *Text, bool Fold) {
  // seen holds the compared form and out the spelling as given, so of several spellings the first
  // one is kept.
  std::set<std::string> seen;
  std::vector<std::string> out;
  const std::string text = Text ? Text : "";
  std::size_t at = 0;
  // Running up to and including the size handles a last line without a line break. For "a\r\nb"
  // the positions are 0, then 3, then 5, which ends the loop; an empty text takes one round and
  // adds nothing.
  while (at <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty()) {
      std::string key = line;
      // Only ASCII letters are folded; the bytes of other UTF-8 characters stay as they are.
      if (Fold)
        for (char &c : key)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (seen.insert(key).second) out.push_back(line);
    }
    // CR LF counts as one break. The bound is tested first, so text[end + 1] is never read past
    // the end.
    at = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
  }
  // Sorts the kept spellings by byte value, so capitals come first: "Bob@x", "bob@x" and "ann@x"
  // with Fold give "Bob@x", "ann@x".
  std::sort(out.begin(), out.end());
  return out;
}

// Everything a plug-in's stream holds from its position.
std::string ReadAll(IPLXStream *S) {
  std::string out;
  char buf[65536];
  for (;;) {
    // Reset on each round, so a stream that answers success without setting the count ends the
    // loop and does not repeat the previous block's length.
    std::uint32_t done = 0;
    if (S->lpVtbl->Read(S, buf, sizeof buf, &done) < 0 || done == 0) break;
    out.append(buf, done);
  }
  return out;
}

// One Write of the bytes: a failing answer as it is, a short write E_FAIL.
PLXRESULT WriteOnce(IPLXStream *Output, const void *P, std::size_t N) {
  // The one null check of the output for all the Write helpers; the verify result's methods rely
  // on it.
  if (!Output) return PLX_E_INVALIDARG;
  std::uint32_t done = 0;
  const PLXRESULT r = Output->lpVtbl->Write(Output, P, static_cast<std::uint32_t>(N), &done);
  if (r < 0) return r;
  // An empty text is a success: N and done are both 0.
  return done == N ? PLX_S_OK : PLX_E_FAIL;
}
PLXRESULT WriteText(IPLXStream *Output, const std::string &Text) { return WriteOnce(Output, Text.data(), Text.size()); }
// Writes the value's bytes as they lie in memory, so T must be a plain value type. Callers name T
// explicitly, as it fixes how many bytes the plug-in receives.
template <class T>
PLXRESULT WriteValue(IPLXStream *Output, T V) {
  return WriteOnce(Output, &V, sizeof V);
}
// A DER copy is cleared before it goes.
PLXRESULT WriteSecretCopy(IPLXStream *Output, std::string Der) {
  const PLXRESULT r = WriteOnce(Output, Der.data(), Der.size());
  OPENSSL_cleanse(Der.data(), Der.size());
  return r;
}

// The account's S/MIME side, made by the service's hook or over the model's account.
std::unique_ptr<TSmimeAccount> SmimeAccountOf(TUser &U) {
  // The hook is asked first, so a service can put its own account object in place of the one over
  // the model's account.
  if (PLXCryptoServices().AccountOf) return PLXCryptoServices().AccountOf(U);
  return std::make_unique<TSmimeUserAccount>(U);
}

TSecureMailDecoderInt &Decoder() {
  // The program's decoder is preferred; otherwise one is made on first use and kept until the
  // process ends.
  if (TSecureMailDecoderInt *d = InternalSmimeDecoder()) return *d;
  static TSecureMailDecoderInt own;
  return own;
}

std::string OidText(const ASN1_OBJECT *O) {
  char buf[128];
  // The last argument asks for dotted numbers even where OpenSSL knows a name. The return value is
  // the full length needed, which can exceed the buffer, hence the cap: a text of 200 characters
  // is cut to 127.
  const int n = OBJ_obj2txt(buf, sizeof buf, O, 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(std::min(n, static_cast<int>(sizeof buf) - 1))) : "";
}
std::string OidCaption(const ASN1_OBJECT *O) {
  const int nid = OBJ_obj2nid(O);
  // Falls back to the dotted numbers for an identifier that OpenSSL has no name for.
  return nid != NID_undef ? OBJ_nid2ln(nid) : OidText(O);
}
// Each attribute value of a name as a UTF-8 line ended by CR LF.
std::string NameLines(const X509_NAME *N) {
  std::string out;
  for (int i = 0; i < X509_NAME_entry_count(N); ++i) {
    unsigned char *utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(N, i)));
    // A value that cannot be converted still gets its empty line, so the number of lines equals
    // the number of entries in the name.
    if (n >= 0) out.append(reinterpret_cast<char *>(utf8), static_cast<std::size_t>(n));
    OPENSSL_free(utf8);
    out += "\r\n";
  }
  return out;
}
std::string NameCaption(const X509_NAME *N) {
  // Without a buffer OpenSSL allocates the line in the length needed, and it must be freed here.
  char *line = X509_NAME_oneline(N, nullptr, 0);
  std::string out = line ? line : "";
  OPENSSL_free(line);
  return out;
}
TDateTime TimeValue(const ASN1_TIME *T) {
  struct tm tm {};
  // A missing or unreadable time becomes 0.
  if (!T || ASN1_TIME_to_tm(T, &tm) != 1) return 0;
  // ASN1_TIME_to_tm fills in GMT fields, so they are read back with timegm; mktime would shift the
  // time by the local zone.
  return UnixToDateTime(static_cast<std::uint32_t>(timegm(&tm)));
}

const PLXGUID kIIDCrypto = PLX_IID_ICRYPTO;
const PLXGUID kIIDVerifyResult = PLX_IID_IVERIFYRESULT;

// The cast holds because kVerifyResultVtbl is put only into TVerifyResult objects.
TVerifyResult &VR(IPLXVerifyResult *S) { return *static_cast<TVerifyResult *>(plx::ObjectOf(S)); }

// The entries are matched to the table's fields by position alone, so their order must follow the
// declaration of IPLXVerifyResultVtbl. The lambdas capture nothing, which is what lets them become
// plain function pointers.
const IPLXVerifyResultVtbl kVerifyResultVtbl = {
    [](IPLXVerifyResult *S, const PLXGUID *IID, void **Out) { return plx::CallQueryInterface(S, IID, Out); },
    [](IPLXVerifyResult *S) { return plx::CallAddRef(S); },
    [](IPLXVerifyResult *S) { return plx::CallRelease(S); },
    [](IPLXVerifyResult *S, std::uint32_t *Result) -> PLXRESULT {
      if (!Result) return PLX_E_POINTER;
      *Result = static_cast<std::uint32_t>(VR(S).Result().FCode);
      return PLX_S_OK;
    },
    [](IPLXVerifyResult *S, std::uint32_t *Count) -> PLXRESULT {
      if (!Count) return PLX_E_POINTER;
      *Count = static_cast<std::uint32_t>(VR(S).Result().Signers.size());
      return PLX_S_OK;
    },
    [](IPLXVerifyResult *S, std::uint32_t Index, std::uint32_t Type, IPLXStream *Output) {
      return PLXGuarded([&]() -> PLXRESULT {
        const auto &signers = VR(S).Result().Signers;
        // The index is unsigned, so this one test covers the whole range; with two signers 0 and 1
        // pass, and with none every index is refused.
        if (Index >= signers.size()) return PLX_E_INVALIDARG;
        const TPKCS7Signer &s = signers[Index];
        switch (Type) {
          case PLX_SIGINFO_CERTIFICATE: return WriteSecretCopy(Output, s.CertDer);
          case PLX_SIGINFO_CERT_RESULT: return WriteValue<std::int32_t>(Output, s.Status);
          case PLX_SIGINFO_SIGNER_RESULT: return WriteValue<std::int32_t>(Output, s.SignerResult);
          case PLX_SIGINFO_SIGNING_TIME:
            // A signing time of 0 is written as 0 and not converted, which would turn it into a
            // date in 1970.
            return WriteValue<TDateTime>(Output, s.SigningTime ? UnixToDateTime(static_cast<std::uint32_t>(s.SigningTime)) : 0);
          default: return PLX_E_INVALIDARG;
        }
      });
    },
    [](IPLXVerifyResult *S, std::uint32_t CertIndex, std::uint32_t Type, std::uint32_t, const char *, IPLXStream *Output) {
      return PLXGuarded([&]() -> PLXRESULT {
        const auto &signers = VR(S).Result().Signers;
        if (CertIndex >= signers.size()) return PLX_E_INVALIDARG;
        // Refuses the types the switch below does not serve. After this test only 17 can reach its
        // default branch, so a newly served type needs a change in both places.
        if (Type == 8 || Type == 13 || Type == 14 || Type < 1 || Type > 17) return PLX_E_INVALIDARG;
        const std::string &der = signers[CertIndex].CertDer;
        TX509Ptr c = ParseDer(reinterpret_cast<const std::uint8_t *>(der.data()), static_cast<long>(der.size()));
        // A signer whose certificate bytes are empty or do not parse fails here, although its
        // results remain readable through the method above.
        if (!c) return PLX_E_FAIL;
        X509 *x = c.get();
        switch (Type) {
          case 1: {
            // The serial number goes out as hexadecimal digits in pairs, without a prefix: 256
            // gives "0100".
            BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
            char *hex = bn ? BN_bn2hex(bn) : nullptr;
            const std::string text = hex ? hex : "";
            OPENSSL_free(hex);
            BN_free(bn);
            return WriteText(Output, text);
          }
          case 2: return WriteText(Output, OidText(X509_get0_tbs_sigalg(x)->algorithm));
          case 3: return WriteText(Output, NameLines(X509_get_issuer_name(x)));
          case 4: return WriteValue<TDateTime>(Output, TimeValue(X509_get0_notBefore(x)));
          case 5: return WriteValue<TDateTime>(Output, TimeValue(X509_get0_notAfter(x)));
          case 6: return WriteText(Output, NameLines(X509_get_subject_name(x)));
          case 7: {
            ASN1_OBJECT *alg = nullptr;
            // alg points into the certificate and must not be freed; it is valid only as long as c
            // is.
            X509_PUBKEY_get0_param(&alg, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(x));
            return WriteText(Output, alg ? OidText(alg) : "");
          }
          case 9: {
            std::string text;
            // The line break stands between addresses only, unlike NameLines, which ends every
            // line with one.
            for (const std::string &a : CertEmailAddresses(x)) text += (text.empty() ? "" : "\r\n") + a;
            return WriteText(Output, text);
          }
          case 10: return WriteSecretCopy(Output, der);
          case 11: return WriteText(Output, NameCaption(X509_get_issuer_name(x)));
          case 12: return WriteText(Output, NameCaption(X509_get_subject_name(x)));
          case 15: return WriteText(Output, OidCaption(X509_get0_tbs_sigalg(x)->algorithm));
          case 16: {
            ASN1_OBJECT *alg = nullptr;
            X509_PUBKEY_get0_param(&alg, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(x));
            return WriteText(Output, alg ? OidCaption(alg) : "");
          }
          default: {
            // The key still belongs to the certificate, so it is not freed. A key that OpenSSL
            // cannot read gives a size of 0.
            EVP_PKEY *key = X509_get0_pubkey(x);
            return WriteValue<std::int32_t>(Output, key ? EVP_PKEY_get_bits(key) : 0);
          }
        }
      });
    },
};


// The account's S/MIME side for a call, or null (the call answers E_FAIL).
std::unique_ptr<TSmimeAccount> CallAccount(IPLXAccountObj *Account) {
  // A null Account does not fail by itself: ResolvePLXAccount then picks the default user.
  TUser *u = ResolvePLXAccount(Account);
  return u ? SmimeAccountOf(*u) : nullptr;
}

// As with the table above, position decides which method an entry is. The object argument goes
// unused in the four crypto methods, as TPLXCrypto keeps no data between calls.
const IPLXCryptoVtbl kCryptoVtbl = {
    [](IPLXCrypto *S, const PLXGUID *IID, void **Out) { return plx::CallQueryInterface(S, IID, Out); },
    [](IPLXCrypto *S) { return plx::CallAddRef(S); },
    [](IPLXCrypto *S) { return plx::CallRelease(S); },
    // SignData: a detached SignedData in a ContentInfo, DER.
    [](IPLXCrypto *, const char *Senders, IPLXStream *Data, std::uint32_t, IPLXStream *Output, IPLXAccountObj *Account) {
      return PLXGuarded([&]() -> PLXRESULT {
        std::unique_ptr<TSmimeAccount> acc = CallAccount(Account);
        // Must come before ReadAll, which calls through the stream without a test of its own.
        if (!acc || !Data || !Output) return PLX_E_FAIL;
        TMemoryStream in(ReadAll(Data)), out;
        std::string micalg;
        // The senders keep their case here, while EncryptData folds both its lists. Because the
        // signature is detached, VerifyData needs the signed data as a stream of its own.
        if (!CreateSignedDataStream(in, out, AddressLines(Senders, false), micalg, sdfDetached | sdfContentInfo, "", 0,
                                    SmimeAccountCerts(*acc, 0)))
          return PLX_E_FAIL;
        // Any failure to write is reported as E_FAIL, so the stream's own error code does not
        // reach the caller.
        return WriteText(Output, out.DataString()) == PLX_S_OK ? PLX_S_OK : PLX_E_FAIL;
      });
    },
    // VerifyData: a bad signature is an outcome, not a failure.
    [](IPLXCrypto *, IPLXStream *Data, IPLXStream *Signature, IPLXVerifyResult **Result, IPLXAccountObj *Account) {
      // The out pointer is tested and cleared before any other work, so every later failure leaves
      // the caller with null.
      if (!Result) return PLX_E_POINTER;
      *Result = nullptr;
      return PLXGuarded([&]() -> PLXRESULT {
        std::unique_ptr<TSmimeAccount> acc = CallAccount(Account);
        if (!acc || !Data || !Signature) return PLX_E_FAIL;
        TMemoryStream data(ReadAll(Data)), sig(ReadAll(Signature));
        std::unique_ptr<TPKCS7VerifyResultInt> r = Decoder().VerifyPKCS7(&data, sig, 0, nullptr, nullptr);
        if (!r) return PLX_E_FAIL;
        // The decoder's findings move into the new object, which therefore outlives this call and
        // the streams.
        auto *v = new TVerifyResult(std::move(r));
        // This reference is the caller's, who ends the object's life with Release.
        v->AddRef();
        *Result = v->Intf();
        return PLX_S_OK;
      });
    },
    // EncryptData: an EnvelopedData in a ContentInfo, DER.
    [](IPLXCrypto *, const char *Senders, const char *Recipients, std::uint32_t, IPLXStream *Data, IPLXStream *Output,
       IPLXAccountObj *Account) {
      return PLXGuarded([&]() -> PLXRESULT {
        std::unique_ptr<TSmimeAccount> acc = CallAccount(Account);
        if (!acc || !Data || !Output) return PLX_E_FAIL;
        TMemoryStream in(ReadAll(Data)), out;
        TSmimeStoreInternalImplementation store;
        if (!store.EncryptStreamToRecipients(in, out, AddressLines(Senders, true), AddressLines(Recipients, true),
                                             "1.2.840.113549.1.7.1", 0, *acc))
          return PLX_E_FAIL;
        return WriteText(Output, out.DataString()) == PLX_S_OK ? PLX_S_OK : PLX_E_FAIL;
      });
    },
    // DecryptData: the content of an EnvelopedData for one of the account's keys.
    [](IPLXCrypto *, IPLXStream *Data, IPLXStream *Output, IPLXAccountObj *Account) {
      return PLXGuarded([&]() -> PLXRESULT {
        std::unique_ptr<TSmimeAccount> acc = CallAccount(Account);
        if (!acc || !Data || !Output) return PLX_E_FAIL;
        TMemoryStream in(ReadAll(Data)), out;
        int result = 0;
        // A decoder that throws and one that answers 0 look alike to the plug-in: both give
        // E_FAIL. The output stream is written only after success, so it gets no partial content
        // from a failed decoding.
        try {
          result = Decoder().DecodePKCS7(in, out, 0, *acc);
        } catch (const std::exception &) {
          return PLX_E_FAIL;
        }
        if (result == 0) return PLX_E_FAIL;
        return WriteText(Output, out.DataString()) == PLX_S_OK ? PLX_S_OK : PLX_E_FAIL;
      });
    },
};

}  // namespace

PL_HOOK_TABLE(TPLXCryptoServices, PLXCryptoServices)

TUser *ResolvePLXAccount(IPLXAccountObj *Account) {
  // An account that was passed but does not resolve gives null; the default user does not step in
  // for it.
  if (Account) return PLXAccountToUser(reinterpret_cast<IPLXUnknown *>(Account));
  // Tested first because front() on an empty list is undefined.
  if (UsersList().empty()) return nullptr;
  return DefaultUser() ? DefaultUser() : UsersList().front();
}

// fIntf pairs the function table with this object's address, which is how a table function finds
// its object again.
TVerifyResult::TVerifyResult(std::unique_ptr<TPKCS7VerifyResultInt> R) : fIntf{&kVerifyResultVtbl, this}, r(std::move(R)) {}
TVerifyResult::~TVerifyResult() = default;
// Other interface identifiers give null here. The pointer handed out lies inside the object, so it
// is valid only while the object lives.
void *TVerifyResult::FindInterface(const PLXGUID &IID) { return IID == kIIDVerifyResult ? &fIntf : nullptr; }

TPLXCrypto::TPLXCrypto() : fIntf{&kCryptoVtbl, this} {}
void *TPLXCrypto::FindInterface(const PLXGUID &IID) { return IID == kIIDCrypto ? &fIntf : nullptr; }

PLXRESULT CreatePLXCrypto(IPLXCrypto **Crypto) {
  if (!Crypto) return PLX_E_POINTER;
  auto *c = new TPLXCrypto;
  // The reference taken here passes to the caller along with the pointer.
  c->AddRef();
  *Crypto = c->Intf();
  return PLX_S_OK;
}

// Answers S_OK once the user has confirmed, S_FALSE for a certificate already known, E_INVALIDARG
// for bytes that are not exactly one certificate, and E_FAIL when not confirmed.
PLXRESULT AddTrustedCertificate(const void *Cert, std::int32_t Size) {
  return PLXGuarded([&]() -> PLXRESULT {
    if (!Cert || Size <= 0) return PLX_E_INVALIDARG;
    const auto *p = static_cast<const std::uint8_t *>(Cert);
    TX509Ptr c = ParseDer(p, Size);
    if (!c) return PLX_E_INVALIDARG;
    // Asked before the confirmation, so the user is not bothered about a certificate that is
    // already known.
    if (KnownCertificate(c.get())) return PLX_S_FALSE;
    std::unique_ptr<TCertWrapper> w =
        TCertWrapper::FromDer(std::vector<std::uint8_t>(p, p + Size), TSecretBytes(), nullptr);
    if (!w) return PLX_E_INVALIDARG;
    // The hook does both the asking and the adding. Its default answers false, so without a window
    // side this ends in E_FAIL and nothing is added.
    return PLXBridgeHooks().ConfirmTrustedRoot(*w) ? PLX_S_OK : PLX_E_FAIL;
  });
}
