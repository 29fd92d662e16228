/*
 * Encrypts messages into CMS envelopes and drives their decryption, with the state of each
 * interface kept in a TMsgCryptoContext. The context lives in a registry and is looked up by
 * number on every call, so the methods answer mcrNoContext once it is gone. For encryption
 * SetRecipientCerts comes first, then either EncryptMessage or the sequence BeginEncryptStream,
 * EncryptStreamWrite, EncryptStreamFinish. For decryption DecryptMessage creates the decoder,
 * after which QueryRecipients, SetKeyData with SetPassword, or SetTokenReference work on it.
 * Failures are recorded in the context by SetError and read back through GetError.
 */
#include "crypto/msg_crypto_interface.h"

#include <openssl/asn1.h>
#include <openssl/asn1t.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <algorithm>
#include <list>

#include "crypto/cms_compressed.h"
#include "crypto/cms_decoder.h"
#include "crypto/cms_idea_envelope.h"
#include "crypto/crypto_providers.h"
#include "crypto/token_keys.h"
#include "foundation/log_events.h"

// ---- recipient certificates ------------------------------------------------

TStaticStaticDiffieHellmanPrivateKey::~TStaticStaticDiffieHellmanPrivateKey() { X509_free(Cert); }

// Takes its own reference, which the destructor gives back; the caller keeps the one it had. ACert
// must not be null.
TX509RecipientCert::TX509RecipientCert(X509 *ACert) : fCert(ACert) { X509_up_ref(fCert); }
TX509RecipientCert::~TX509RecipientCert() { X509_free(fCert); }

// The copy shares the certificate through its reference count, while the PeerDH key data and
// identifiers are duplicated.
std::unique_ptr<TX509RecipientCert> TX509RecipientCert::Copy() const {
  auto c = std::make_unique<TX509RecipientCert>(fCert);
  if (PeerDH) {
    c->PeerDH = std::make_unique<TStaticStaticDiffieHellmanPrivateKey>();
    c->PeerDH->KeyData = PeerDH->KeyData;
    c->PeerDH->TokenSernum = PeerDH->TokenSernum;
    c->PeerDH->KeyId = PeerDH->KeyId;
    // The pointer is stored only when a reference was gained, since the destructor of the copy
    // frees it.
    if (PeerDH->Cert && X509_up_ref(PeerDH->Cert)) c->PeerDH->Cert = PeerDH->Cert;
  }
  return c;
}

// Diffie-Hellman keys can only agree on a key, not encrypt a session key directly as RSA does.
bool TX509RecipientCert::MustUseKeyAgreement() const {
  EVP_PKEY *key = X509_get0_pubkey(fCert);
  return key && (EVP_PKEY_is_a(key, "DHX") || EVP_PKEY_is_a(key, "DH"));
}

bool TX509RecipientCert::CanEncryptByStaticStaticDiffieHellmanTo(const TX509RecipientCert &Recipient) const {
  EVP_PKEY *own = X509_get0_pubkey(fCert), *peer = X509_get0_pubkey(Recipient.fCert);
  if (!own || !peer || !Recipient.MustUseKeyAgreement()) return false;
  // Agreement works only inside one group, so both keys need the same type and equal domain
  // parameters.
  if (EVP_PKEY_get_base_id(own) != EVP_PKEY_get_base_id(peer)) return false;
  if (EVP_PKEY_parameters_eq(own, peer) != 1) return false;
  // UINT32_MAX is the library's answer for a certificate without a key usage extension, which
  // restricts nothing.
  const std::uint32_t usage = X509_get_key_usage(fCert);
  return usage == UINT32_MAX || (usage & KU_KEY_AGREEMENT);
}

namespace {

// A name's DER encoding.
std::vector<std::uint8_t> NameDer(const X509_NAME *Name) {
  // With a null pointer the library allocates the buffer itself, so it has to be released with
  // OPENSSL_free.
  unsigned char *der = nullptr;
  const int n = i2d_X509_NAME(Name, &der);
  std::vector<std::uint8_t> out;
  if (n > 0) out.assign(der, der + n);
  OPENSSL_free(der);
  return out;
}

// An INTEGER's contents: its DER encoding past the tag and length bytes.
std::vector<std::uint8_t> IntegerContents(const ASN1_INTEGER *I) {
  unsigned char *der = nullptr;
  const int n = i2d_ASN1_INTEGER(I, &der);
  std::vector<std::uint8_t> out;
  if (n > 2) {
    // A length byte with the high bit set says how many more length bytes follow. Serial 128 is 02
    // 02 00 80, so the header is 2 and the contents are 00 80; with 200 bytes of contents the
    // encoding starts 02 81 C8 and the header is 3.
    const std::size_t header = (der[1] & 0x80) ? 2u + (der[1] & 0x7F) : 2u;
    if (static_cast<std::size_t>(n) > header) out.assign(der + header, der + n);
  }
  OPENSSL_free(der);
  return out;
}

}  // namespace

std::vector<std::uint8_t> TX509RecipientCert::IssuerDer() const { return NameDer(X509_get_issuer_name(fCert)); }

std::vector<std::uint8_t> TX509RecipientCert::SerialData() const {
  return IntegerContents(X509_get0_serialNumber(fCert));
}

bool TX509RecipientCert::MatchIssuerSerial(const std::vector<std::uint8_t> &Issuer,
                                           const std::vector<std::uint8_t> &Serial) const {
  // The comparison is byte for byte, so Serial must be in the form SerialData returns, including a
  // leading zero byte where DER needs one.
  return IssuerDer() == Issuer && SerialData() == Serial;
}

// ---- the context registry ----------------------------------------------------

namespace {

// The list owns the contexts. They are held by pointer, so the address FindContext returns stays
// valid while others are added or removed.
std::list<std::unique_ptr<TMsgCryptoContext>> &Registry() {
  static std::list<std::unique_ptr<TMsgCryptoContext>> contexts;
  return contexts;
}
// Numbers start at 1 and are not reused, so an old handle cannot reach a newer context.
int gContextCounter = 0;

TMsgCryptoContext *FindContext(int Handle) {
  for (auto &c : Registry())
    if (c->Handle == Handle) return c.get();
  return nullptr;
}


const char *CipherName(int Alg) {
  switch (Alg) {
    case smeRC2: return "RC2-CBC";
    case smeDES3: return "DES-EDE3-CBC";
    case smeAES128: return "AES-128-CBC";
    case smeAES256: return "AES-256-CBC";
    default: return nullptr;  // IDEA-CBC among them: the library has no IDEA
  }
}

}  // namespace

// The extension is a list of algorithm identifiers.
bool CertReadsAes256Gcm(X509 *Cert) {
  // This OID is the S/MIME capabilities extension, in which a certificate lists the algorithms its
  // owner can read.
  ASN1_OBJECT *capsOid = OBJ_txt2obj("1.2.840.113549.1.9.15", 1);
  const int at = capsOid ? X509_get_ext_by_OBJ(Cert, capsOid, -1) : -1;
  ASN1_OBJECT_free(capsOid);
  if (at < 0) return false;
  ASN1_OCTET_STRING *value = X509_EXTENSION_get_data(X509_get_ext(Cert, at));
  if (!value) return false;
  const unsigned char *p = ASN1_STRING_get0_data(value);
  X509_ALGORS *caps = d2i_X509_ALGORS(nullptr, &p, ASN1_STRING_length(value));
  bool found = false;
  // An extension that does not parse leaves caps null, the loop does not run and the answer is
  // false. The loop also ends at the first match.
  for (int i = 0; caps && i < sk_X509_ALGOR_num(caps) && !found; ++i) {
    const ASN1_OBJECT *alg = nullptr;
    X509_ALGOR_get0(&alg, nullptr, nullptr, sk_X509_ALGOR_value(caps, i));
    found = OBJ_obj2nid(alg) == NID_aes_256_gcm;
  }
  sk_X509_ALGOR_pop_free(caps, X509_ALGOR_free);
  return found;
}

// Stores the latest error over the previous one. The certificate, if given, is appended rather
// than replaced, with issuer and serial added together so that both lists keep the same length;
// QueryRecipients relies on that.
void TMsgCryptoContext::SetError(int Code, X509 *Cert) {
  ErrorType = etCryptoModule;
  ErrorCode = Code;
  HasError = true;
  if (Cert) {
    Info.Issuers.push_back(NameDer(X509_get_issuer_name(Cert)));
    Info.SNs.push_back(IntegerContents(X509_get0_serialNumber(Cert)));
  }
}

// What the envelope writes comes out of a memory BIO at the end of the chain
// after each piece; Sink takes it from there.
struct TEncryptStreamState {
  CMS_ContentInfo *Cms = nullptr;
  BIO *Out = nullptr;   // the memory BIO that collects the output
  BIO *Ndef = nullptr;  // the content goes in here
  TEncryptSink Sink;
  ~TEncryptStreamState() {
    // Free the BIOs the streaming pushed in front of Out, then Out.
    while (Ndef && Ndef != Out) {
      // BIO_pop unlinks the head and returns the one behind it, so the walk stops at Out, which is
      // freed separately below. If the chain was never built, Ndef is null and only Out is left to
      // free.
      BIO *next = BIO_pop(Ndef);
      BIO_free(Ndef);
      Ndef = next;
    }
    BIO_free(Out);
    CMS_ContentInfo_free(Cms);
  }
  // Hands what has gathered in Out to Sink and empties it, so memory use stays bounded by the
  // piece size rather than the message size. Sink must use or copy the bytes during the call.
  bool Drain() {
    char *bytes = nullptr;
    const long n = BIO_get_mem_data(Out, &bytes);
    // Nothing gathered is not a failure: a block cipher may hold back a short piece until more
    // data or the flush arrives.
    if (n <= 0) return true;
    const bool ok = Sink(bytes, static_cast<std::size_t>(n));
    // Wiped before the reset, and also when Sink has failed.
    OPENSSL_cleanse(bytes, static_cast<std::size_t>(n));
    (void)BIO_reset(Out);
    return ok;
  }
};

// Returned by reference, so assigning to the result installs another maker for later callers.
TMsgCryptoInterfaceMaker &MsgCryptoInterfaceClass() {
  static TMsgCryptoInterfaceMaker maker = &TMsgCryptoInterfaceX509::CreateCryptoInterface;
  return maker;
}

std::unique_ptr<TMsgCryptoInterface> TMsgCryptoInterfaceX509::CreateCryptoInterface(TRandAbstract *ARand) {
  // Tested before the increment below, which would otherwise overflow a signed int.
  if (gContextCounter == INT32_MAX) throw ETMsgCryptoInterfaceX509();
  // RC2 and the other old ciphers of stored mail live in the legacy provider,
  // which OpenSSL does not load by itself.
  LoadCryptoProviders();
  auto ctx = std::make_unique<TMsgCryptoContext>();
  ctx->Handle = ++gContextCounter;
  ctx->RandHandle = ARand;
  auto i = std::make_unique<TMsgCryptoInterfaceX509>();
  // The interface keeps only the number. It is read here because ctx is empty after the move into
  // the registry.
  i->Context = ctx->Handle;
  Registry().push_back(std::move(ctx));
  return i;
}

TMsgCryptoInterfaceX509::~TMsgCryptoInterfaceX509() {
  // Removing the entry destroys the context along with the certificates and decoder it owns.
  Registry().remove_if([this](const std::unique_ptr<TMsgCryptoContext> &c) { return c->Handle == Context; });
}

TMsgCryptoContext *TMsgCryptoInterfaceX509::Ctx() const { return FindContext(Context); }

int TMsgCryptoInterfaceX509::GetError(TErrorType &AErrorType, int &AErrorCode) {
  TMsgCryptoContext *c = Ctx();
  if (!c) return mcrNoContext;
  // The output arguments are left untouched unless the result is mcrSuccess. Reading an error does
  // not clear it.
  if (!c->HasError) return mcrNothing;
  AErrorType = c->ErrorType;
  AErrorCode = c->ErrorCode;
  return mcrSuccess;
}

int TMsgCryptoInterfaceX509::SetRecipientCerts(std::unique_ptr<TRecipientCertList> L) {
  TMsgCryptoContext *c = Ctx();
  if (!c) return mcrNoContext;
  // A null or empty list is refused and the recipients set earlier stay in place.
  if (!L || L->empty()) return mcrNothing;
  c->Certs = std::move(L);
  return mcrSuccess;
}

// ---- encryption ----------------------------------------------------------------

namespace {

// The cipher of an encryption setting for the recipients: AES-256 becomes
// AES-256-GCM when every recipient reads it. Null (and the error set) when
// this system has none, and for IDEA, which our own code writes.
const EVP_CIPHER *EnvelopeCipher(TMsgCryptoContext &C, int Alg) {
  // Callers must have made sure that Certs is set and not empty: std::all_of is true for an empty
  // range and would choose GCM.
  const char *name = CipherName(Alg);
  // A recipient that says it reads AES-GCM gets its integrity protection;
  // every recipient must, as the message has one form for all of them.
  if (Alg == smeAES256 &&
      std::all_of(C.Certs->begin(), C.Certs->end(), [](const auto &r) { return CertReadsAes256Gcm(r->Cert()); }))
    name = "AES-256-GCM";
  const EVP_CIPHER *cipher = name ? FetchCipher(name) : nullptr;
  // For IDEA the result is null with no error recorded, so callers have to test for that algorithm
  // themselves.
  if (!cipher && Alg != smeIDEA) C.SetError(ceUnsupportedCipher);
  return cipher;
}

// An EnvelopedData (AuthEnvelopedData for an AEAD cipher) to the
// recipients, its content still to come; null with the error set.
CMS_ContentInfo *NewEnvelope(TMsgCryptoContext &C, const EVP_CIPHER *Cipher, const std::string &EncapContentTypeOID) {
  // All recipients are checked before the envelope is created, so an unusable key is reported with
  // its certificate and nothing has to be undone.
  const int keyLength = EVP_CIPHER_get_key_length(Cipher);
  for (const auto &r : *C.Certs) {
    EVP_PKEY *key = X509_get0_pubkey(r->Cert());
    if (!key) {
      C.SetError(ceCryptoFailed, r->Cert());
      return nullptr;
    }
    // PKCS #1 v1.5 needs 11 bytes beside the session key.
    if (EVP_PKEY_is_a(key, "RSA") && EVP_PKEY_get_size(key) < keyLength + 11) {
      C.SetError(ceKeyTooSmall, r->Cert());
      return nullptr;
    }
  }
  CMS_ContentInfo *cms = (EVP_CIPHER_get_flags(Cipher) & EVP_CIPH_FLAG_AEAD_CIPHER)
                             ? CMS_AuthEnvelopedData_create_ex(Cipher, nullptr, nullptr)
                             : CMS_EnvelopedData_create_ex(Cipher, nullptr, nullptr);
  if (!cms) {
    C.SetError(ceBadParameters);
    return nullptr;
  }
  CMS_set_detached(cms, 0);  // the encrypted content goes into the EnvelopedData
  for (const auto &r : *C.Certs) {
    // With flags 0 the recipient is identified by issuer and serial number instead of by key
    // identifier.
    if (!CMS_add1_recipient_cert(cms, r->Cert(), 0)) {
      C.SetError(ceBadParameters, r->Cert());
      CMS_ContentInfo_free(cms);
      return nullptr;
    }
  }
  // Plain data is the library's default content type, so only another type has to be set. The
  // library copies the object, which is why it is freed on both outcomes.
  if (!EncapContentTypeOID.empty() && EncapContentTypeOID != kOidData) {
    ASN1_OBJECT *type = OBJ_txt2obj(EncapContentTypeOID.c_str(), 1);
    const bool set = type && CMS_set1_eContentType(cms, type);
    ASN1_OBJECT_free(type);
    if (!set) {
      C.SetError(ceBadParameters);
      CMS_ContentInfo_free(cms);
      return nullptr;
    }
  }
  return cms;
}

}  // namespace

int TMsgCryptoInterfaceX509::EncryptMessage(TStream &InMsg, TStream &OutMsg, HWND AOwner, int ASMIMEEncryptAlg,
                                            const std::string &AEncapContentTypeOID, std::int64_t ACurrentTime) {
  (void)AOwner, (void)ACurrentTime;
  TMsgCryptoContext *c = Ctx();
  if (!c) return mcrNoContext;
  if (!c->Certs || c->Certs->empty()) return mcrNothing;
  const EVP_CIPHER *cipher = EnvelopeCipher(*c, ASMIMEEncryptAlg);
  // A null cipher is expected for IDEA; for the other algorithms EnvelopeCipher has already
  // recorded the error.
  if (!cipher && ASMIMEEncryptAlg != smeIDEA) return mcrError;
  if (InMsg.GetPosition() < 0) {
    c->SetError(ceReadFailed);
    return mcrError;
  }
  if (ASMIMEEncryptAlg == smeIDEA) {
    // IDEA-CBC is built and written by our own code, over the whole content.
    TSecretBytes content;
    {
      std::uint8_t chunk[65536];
      for (std::int64_t n; (n = InMsg.Read(chunk, sizeof chunk)) > 0;) content.insert(content.end(), chunk, chunk + n);
      // The chunk held plain text on the stack.
      WipeSecretMemory(chunk, sizeof chunk);
    }
    // A stream that yields no bytes is treated as a read failure, here and in the chunked path
    // below.
    if (content.empty()) {
      c->SetError(ceReadFailed);
      return mcrError;
    }
    std::string der;
    X509 *failed = nullptr;
    // The result is 0 or an error code for SetError; failed can name the recipient certificate at
    // fault.
    const int rc = EncryptIdeaEnvelope(*c->Certs, content, AEncapContentTypeOID, der, failed);
    if (rc != 0) {
      c->SetError(rc, failed);
      return mcrError;
    }
    const bool written = OutMsg.Write(der.data(), static_cast<std::int64_t>(der.size())) ==
                         static_cast<std::int64_t>(der.size());
    WipeString(der);
    if (!written) {
      c->SetError(ceWriteFailed);
      return mcrError;
    }
    return mcrSuccess;
  }
  // The content is encrypted as it is read, a piece at a time; the DER goes
  // out at the end, where its lengths are known.
  CMS_ContentInfo *cms = NewEnvelope(*c, cipher, AEncapContentTypeOID);
  if (!cms) return mcrError;
  int result = mcrSuccess;
  // Puts the encrypting BIO in front of a memory BIO, since no output BIO is given. What is
  // written to the chain collects there as ciphertext.
  BIO *chain = CMS_dataInit(cms, nullptr);
  std::int64_t total = 0;
  if (!chain) {
    c->SetError(ceSessionKeyEncryptFailed);
    result = mcrError;
  } else {
    std::uint8_t chunk[65536];
    for (std::int64_t n; (n = InMsg.Read(chunk, sizeof chunk)) > 0;) {
      total += n;
      if (BIO_write(chain, chunk, static_cast<int>(n)) != n) {
        c->SetError(ceSessionKeyEncryptFailed);
        result = mcrError;
        break;
      }
    }
    // Reached after a failed write too, because the loop leaves by break and not by return.
    WipeSecretMemory(chunk, sizeof chunk);
    if (result == mcrSuccess && total == 0) {
      c->SetError(ceReadFailed);
      result = mcrError;
    }
    // The flush pushes out the last cipher block. CMS_dataFinal then moves the ciphertext from the
    // memory BIO into cms, so it has to run before the chain is freed.
    if (result == mcrSuccess && (BIO_flush(chain) < 0 || CMS_dataFinal(cms, chain) != 1)) {
      c->SetError(ceSessionKeyEncryptFailed);
      result = mcrError;
    }
    BIO_free_all(chain);
  }
  // OutMsg is first touched here, so a failure during encryption leaves it unwritten.
  if (result == mcrSuccess) {
    unsigned char *der = nullptr;
    const int n = i2d_CMS_ContentInfo(cms, &der);
    if (n <= 0) {
      c->SetError(ceBadParameters);
      result = mcrError;
    } else if (OutMsg.Write(der, n) != n) {
      c->SetError(ceWriteFailed);
      result = mcrError;
    }
    // n can be negative after a failed encoding, and the cast would turn that into a huge size to
    // wipe.
    if (der) OPENSSL_clear_free(der, static_cast<std::size_t>(std::max(n, 0)));
  }
  CMS_ContentInfo_free(cms);
  return result;
}

// ---- encryption in pieces --------------------------------------------------------

TMsgCryptoInterfaceX509::TMsgCryptoInterfaceX509() = default;

int TMsgCryptoInterfaceX509::BeginEncryptStream(TEncryptSink Sink, int ASMIMEEncryptAlg,
                                                const std::string &AEncapContentTypeOID) {
  TMsgCryptoContext *c = Ctx();
  if (!c) return mcrNoContext;
  // IDEA is answered with mcrNothing because EncryptIdeaEnvelope takes the whole content at once;
  // such messages go through EncryptMessage.
  if (!c->Certs || c->Certs->empty() || ASMIMEEncryptAlg == smeIDEA) return mcrNothing;
  const EVP_CIPHER *cipher = EnvelopeCipher(*c, ASMIMEEncryptAlg);
  if (!cipher) return mcrError;
  auto st = std::make_unique<TEncryptStreamState>();
  st->Sink = std::move(Sink);
  st->Cms = NewEnvelope(*c, cipher, AEncapContentTypeOID);
  if (!st->Cms) return mcrError;
  st->Out = BIO_new(BIO_s_mem());
  // NDEF output uses indefinite lengths, so the envelope can be written without knowing the
  // content size. Data written to Ndef arrives in Out as encoded ciphertext.
  st->Ndef = st->Out ? BIO_new_NDEF(st->Out, reinterpret_cast<ASN1_VALUE *>(st->Cms),
                                     ASN1_ITEM_rptr(CMS_ContentInfo))
                     : nullptr;
  if (!st->Ndef) {
    st->Ndef = nullptr;
    c->SetError(ceSessionKeyEncryptFailed);
    return mcrError;
  }
  // Stored only once everything is set up. A failure above frees the partial state through its
  // destructor, while success replaces any stream still open.
  fStream = std::move(st);
  return mcrSuccess;
}

int TMsgCryptoInterfaceX509::EncryptStreamWrite(const void *Data, std::size_t Size) {
  TMsgCryptoContext *c = Ctx();
  if (!c) return mcrNoContext;
  if (!fStream) return mcrNothing;
  const char *p = static_cast<const char *>(Data);
  while (Size > 0) {
    // Pieces of at most 65536 bytes fit the int that BIO_write takes and keep Out small: 150000
    // bytes go as 65536, 65536 and 18928.
    const int piece = static_cast<int>(std::min<std::size_t>(Size, 1 << 16));
    if (BIO_write(fStream->Ndef, p, piece) != piece) {
      c->SetError(ceSessionKeyEncryptFailed);
      // After a failure the stream is dropped, so further writes and the finish answer mcrNothing.
      // Pieces already passed to Sink are not taken back.
      fStream.reset();
      return mcrError;
    }
    if (!fStream->Drain()) {
      c->SetError(ceWriteFailed);
      fStream.reset();
      return mcrError;
    }
    p += piece, Size -= static_cast<std::size_t>(piece);
  }
  return mcrSuccess;
}

int TMsgCryptoInterfaceX509::EncryptStreamFinish() {
  TMsgCryptoContext *c = Ctx();
  if (!c) return mcrNoContext;
  if (!fStream) return mcrNothing;
  // Taking the state out of fStream ends the stream whatever the outcome: st frees it on return,
  // and a second call answers mcrNothing.
  std::unique_ptr<TEncryptStreamState> st = std::move(fStream);
  // The flush produces the last cipher block and the closing bytes of the structure. They land in
  // Out, so one more Drain has to follow or the output would be cut short.
  if (BIO_flush(st->Ndef) <= 0) {
    c->SetError(ceSessionKeyEncryptFailed);
    return mcrError;
  }
  if (!st->Drain()) {
    c->SetError(ceWriteFailed);
    return mcrError;
  }
  return mcrSuccess;
}

// ---- recipients and decryption --------------------------------------------------

int TMsgCryptoInterfaceX509::QueryRecipients(TRecipientQuery &Q) {
  TMsgCryptoContext *c = Ctx();
  if (!c) return mcrNoContext;
  // Entries already noted in Info, such as the certificates SetError adds, take precedence over
  // the decoded message. They are appended to Q without any SessionKeys.
  if (!c->Info.Issuers.empty() || !c->Info.SubjectPublicKeyIds.empty()) {
    if (c->Info.Issuers.size() != c->Info.SNs.size()) return mcrNothing;
    Q.Issuers.insert(Q.Issuers.end(), c->Info.Issuers.begin(), c->Info.Issuers.end());
    Q.SNs.insert(Q.SNs.end(), c->Info.SNs.begin(), c->Info.SNs.end());
    Q.SubjectPublicKeyIds.insert(Q.SubjectPublicKeyIds.end(), c->Info.SubjectPublicKeyIds.begin(),
                                 c->Info.SubjectPublicKeyIds.end());
    return mcrSuccess;
  }
  // Without noted entries, an enveloped message must have been decoded first.
  if (!c->Decoder || !c->Decoder->ct || c->Decoder->ct->Kind != TCmsContent::ckEnveloped) return mcrNothing;
  STACK_OF(CMS_RecipientInfo) *ris = CMS_get0_RecipientInfos(c->Decoder->ct->Cms);
  for (int i = 0; i < sk_CMS_RecipientInfo_num(ris); ++i) {
    CMS_RecipientInfo *ri = sk_CMS_RecipientInfo_value(ris, i);
    // Adds one entry to each of the four lists, with an empty vector for a missing identifier, so
    // that one index describes the same recipient in all of them.
    auto add = [&](ASN1_OCTET_STRING *keyid, X509_NAME *issuer, ASN1_INTEGER *sno) {
      Q.Issuers.push_back(issuer ? NameDer(issuer) : std::vector<std::uint8_t>());
      Q.SNs.push_back(sno ? IntegerContents(sno) : std::vector<std::uint8_t>());
      // This is the position of the recipient info, not of the entry: a transport recipient
      // followed by an agreement recipient with two keys gives 0, 1, 1.
      Q.SessionKeys.push_back(i);
      Q.SubjectPublicKeyIds.push_back(keyid ? std::vector<std::uint8_t>(ASN1_STRING_get0_data(keyid),
                                                                        ASN1_STRING_get0_data(keyid) +
                                                                            ASN1_STRING_length(keyid))
                                            : std::vector<std::uint8_t>());
    };
    if (CMS_RecipientInfo_type(ri) == CMS_RECIPINFO_TRANS) {
      ASN1_OCTET_STRING *keyid = nullptr;
      X509_NAME *issuer = nullptr;
      ASN1_INTEGER *sno = nullptr;
      if (CMS_RecipientInfo_ktri_get0_signer_id(ri, &keyid, &issuer, &sno)) add(keyid, issuer, sno);
    } else if (CMS_RecipientInfo_type(ri) == CMS_RECIPINFO_AGREE) {
      STACK_OF(CMS_RecipientEncryptedKey) *reks = CMS_RecipientInfo_kari_get0_reks(ri);
      // One agreement recipient info can carry the session key for several certificates, and each
      // is listed.
      for (int k = 0; k < sk_CMS_RecipientEncryptedKey_num(reks); ++k) {
        ASN1_OCTET_STRING *keyid = nullptr;
        X509_NAME *issuer = nullptr;
        ASN1_INTEGER *sno = nullptr;
        if (CMS_RecipientEncryptedKey_get0_id(sk_CMS_RecipientEncryptedKey_value(reks, k), &keyid, nullptr, nullptr,
                                              &issuer, &sno))
          add(keyid, issuer, sno);
      }
    }
  }
  return mcrSuccess;
}

int TMsgCryptoInterfaceX509::DecryptMessage(TStream &InMsg, TStream &OutMsg) {
  TMsgCryptoContext *c = Ctx();
  if (!c) return mcrNoContext;
  // The decoder is kept in the context between calls, because the key methods below need the one
  // that has seen the message.
  if (!c->Decoder) c->Decoder = std::make_unique<TCryptoSecureMailDecoderInternal>(c);
  return c->Decoder->DecryptMessage(InMsg, OutMsg);
}

int TMsgCryptoInterfaceX509::SetKeyData(int EnvelopedRecipientSessionKey,
                                        const std::uint8_t *EncryptedRecipientPrivateKeyData,
                                        std::size_t EncryptedRecipientPrivateKeySize, X509 *ARecipientCert,
                                        int EncryptedRecipientKeyAlgorithm) {
  TMsgCryptoContext *c = Ctx();
  if (!c) return mcrNoContext;
  if (!c->Decoder || !c->Decoder->KeyLoader) return mcrNothing;
  TX509EnvelopedKeyLoader &l = *c->Decoder->KeyLoader;
  // Any key from an earlier attempt is released before the new data is stored.
  l.FreeKey();
  l.EncryptedRecipientSessionKey = EnvelopedRecipientSessionKey;
  // The encrypted key is copied, so the caller's buffer may go away. It is opened only when
  // SetPassword supplies the password.
  l.EncryptedRecipientPrivateKeyData.assign(EncryptedRecipientPrivateKeyData,
                                            EncryptedRecipientPrivateKeyData + EncryptedRecipientPrivateKeySize);
  l.KeyAlgorithm = EncryptedRecipientKeyAlgorithm;
  X509_free(l.RecipientCert);
  // Cleared so that the loader holds no freed pointer if the new certificate is null or its
  // reference cannot be taken.
  l.RecipientCert = nullptr;
  if (ARecipientCert && X509_up_ref(ARecipientCert)) l.RecipientCert = ARecipientCert;
  l.EncryptedRecipientPrivateKeyDataSet = true;
  return mcrSuccess;
}

int TMsgCryptoInterfaceX509::SetPassword(const std::uint8_t *APasswordData, std::size_t APasswordSize) {
  TMsgCryptoContext *c = Ctx();
  if (!c) return mcrNoContext;
  if (!c->Decoder || !c->Decoder->KeyLoader || !c->Decoder->ct) return mcrNothing;
  TX509EnvelopedKeyLoader &l = *c->Decoder->KeyLoader;
  // SetKeyData has to come first, as it supplies the encrypted key that the password opens.
  if (!l.EncryptedRecipientPrivateKeyDataSet) return mcrNothing;
  EVP_PKEY *key = nullptr;
  const int rc = OpenPrivateKey(l.KeyAlgorithm, l.EncryptedRecipientPrivateKeyData.data(),
                                l.EncryptedRecipientPrivateKeyData.size(), APasswordData, APasswordSize, key);
  // A wrong password or an unreadable key ends here, before the loader is changed, so the caller
  // can try another password.
  if (rc != 0) {
    c->SetError(rc);
    return mcrError;
  }
  // The loader owns its key, so the previous one is freed before the new one takes its place.
  EVP_PKEY_free(l.RecipientKey);
  l.RecipientKey = key;
  l.PrivateKeyDecrypted = true;
  // The session key has to be worked out again with the new private key, which GetKey is asked to
  // do at once.
  l.SessionKeyDecrypted = false;
  const int k = l.GetKey(*c->Decoder->ct);
  return k == mcrSuccess ? mcrSuccess : mcrError;
}

int TMsgCryptoInterfaceX509::SetTokenReference(int EnvelopedRecipientSessionKey, const std::string &TokenSernum,
                                               const std::string &KeyId, X509 *ARecipientCert, HWND AOwner) {
  TMsgCryptoContext *c = Ctx();
  if (!c) return mcrNoContext;
  if (!c->Decoder || !c->Decoder->KeyLoader || !c->Decoder->ct) return mcrNothing;
  // The key stays on the token, which decrypts the session key.
  EVP_PKEY *key = LoadTokenPrivateKey(TokenSernum, std::vector<std::uint8_t>(KeyId.begin(), KeyId.end()),
                                      ARecipientCert, AOwner);
  if (!key) {
    // Set directly because SetError would mark this as an etCryptoModule error. GetCryptoErrorText
    // has no text for the token type and answers with question marks.
    c->ErrorType = etTokenPKCS11;
    c->ErrorCode = 0;
    c->HasError = true;
    return mcrError;
  }
  TX509EnvelopedKeyLoader &l = *c->Decoder->KeyLoader;
  // The token key is loaded before this point, so a failure above leaves the loader as it was.
  l.FreeKey();
  l.EncryptedRecipientSessionKey = EnvelopedRecipientSessionKey;
  l.RecipientKey = key;
  X509_free(l.RecipientCert);
  l.RecipientCert = ARecipientCert && X509_up_ref(ARecipientCert) ? ARecipientCert : nullptr;
  l.EncryptedRecipientPrivateKeyDataSet = true;
  // There is no password step for a token key, so it counts as opened right away.
  l.PrivateKeyDecrypted = true;
  return mcrSuccess;
}

int TMsgCryptoInterfaceX509::GetStaticDhPeerKeyData(int AKeyAlgorithm,
                                                    const std::uint8_t *AEncryptedRecipientPrivateKeyData,
                                                    std::size_t AEncryptedRecipientPrivateKeySize,
                                                    const std::uint8_t *APasswordData, std::size_t APasswordSize,
                                                    TSecretBytes &DecryptedKeyData) {
  TMsgCryptoContext *c = Ctx();
  if (!c) return mcrNoContext;
  // Opens the password-protected key and writes it out again as unencrypted PKCS #8 DER. This
  // works on the arguments alone and needs no decoder.
  EVP_PKEY *key = nullptr;
  const int rc = OpenPrivateKey(AKeyAlgorithm, AEncryptedRecipientPrivateKeyData, AEncryptedRecipientPrivateKeySize,
                                APasswordData, APasswordSize, key);
  if (rc != 0) {
    c->SetError(rc);
    return mcrError;
  }
  PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(key);
  EVP_PKEY_free(key);
  unsigned char *der = nullptr;
  // A failed conversion leaves p8 null, which becomes 0 here and shares the error path with a
  // failed encoding.
  const int n = p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8, &der) : 0;
  PKCS8_PRIV_KEY_INFO_free(p8);
  if (n <= 0) {
    c->SetError(ceCryptoFailed);
    return mcrError;
  }
  DecryptedKeyData.assign(der, der + n);
  // The buffer holds the private key in the clear, so it is wiped as it is freed.
  OPENSSL_clear_free(der, static_cast<std::size_t>(n));
  return mcrSuccess;
}

// ---- texts and key protection -------------------------------------------------------

std::u16string GetCryptoErrorText(TMsgCryptoInterface &I) {
  TErrorType type = etCryptoModule;
  int code = 0;
  // With no context or no recorded error there is no code to describe.
  if (I.GetError(type, code) != mcrSuccess) return u"???";
  if (type != etCryptoModule && type != etWin32) return u"???";
  // Building the text may throw; the caller gets the placeholder instead of an exception.
  try {
    TLogEvent event;
    event.FEventID = 78;
    event.Arguments.push_back(
        LogArgInt(type == etCryptoModule ? kLogKindSecurityResult : kLogKindSystemError, nullptr, code));
    return event.FormatMessage();
  } catch (...) {
    return u"???";
  }
}

std::vector<std::uint8_t> EncryptPrivateKeyPkcs8(EVP_PKEY *Key, const std::uint8_t *Pass, std::size_t PassSize) {
  std::vector<std::uint8_t> out;
  // Failures are reported as an empty vector, including a password above 1024 bytes.
  if (!Key || PassSize > 1024) return out;
  PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(Key);
  if (!p8) return out;
  // The -1 selects PBES2 with the given cipher, and the null salt makes the library draw a random
  // one, so the same key and password give different bytes each time.
  X509_SIG *sig = PKCS8_encrypt_ex(-1, EVP_aes_256_cbc(), reinterpret_cast<const char *>(Pass),
                                   static_cast<int>(PassSize), nullptr, 0, PKCS5_DEFAULT_ITER, p8, nullptr, nullptr);
  PKCS8_PRIV_KEY_INFO_free(p8);
  if (!sig) return out;
  unsigned char *der = nullptr;
  const int n = i2d_X509_SIG(sig, &der);
  X509_SIG_free(sig);
  if (n > 0) out.assign(der, der + n);
  OPENSSL_free(der);
  return out;
}

std::uint32_t PvtDataChecksum(const std::uint8_t *Data, std::size_t Size) {
  // This is zlib's CRC-32 started from 0: the nine characters 123456789 give 0xCBF43926. It
  // reveals accidental damage and proves nothing about who wrote the data.
  return static_cast<std::uint32_t>(crc32(0L, Data, static_cast<uInt>(Size)));
}
