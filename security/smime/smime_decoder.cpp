/*
 * Decrypts S/MIME messages and checks PKCS#7 signatures with OpenSSL, for mail as well as for
 * separately signed files. Both public verify calls end in VerifySignedData, which parses the
 * object, checks the signatures, judges the certificate chain of each signer and folds the
 * findings into one verdict. Time-stamp tokens are signed objects themselves, so they pass through
 * that same function one level deeper. The rest of the program reaches the decoder through service
 * hooks filled during static initialization, and through a current-decoder pointer set at startup
 * or by the settings and cleared at shutdown.
 */
#include "security/smime/smime_decoder.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "config/security_settings.h"
#include "config/settings_services.h"
#include "crypto/cms_countersignatures.h"
#include "crypto/msg_crypto_interface.h"
#include "crypto/pkcs_objects.h"
#include "crypto/smime_cert_services.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "model/account.h"
#include "msgformat/address_lists.h"
#include "platform/utf.h"
#include "security/smime/smime_framing.h"
#include "security/smime/smime_process.h"
#include "security/smime/smime_store_internal.h"
#include "security/smime/smime_cert_read.h"
#include "security/smime/smime_cert_view.h"
#include "security/smime/smime_store_import.h"

namespace {

// Changes only ASCII letters, whatever the locale, so the bytes of UTF-8 sequences pass through
// untouched. Signer and sender addresses both go through here before they are compared.
std::string Lower(std::string S) {
  for (char &c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

// Rewinds first, so the position at which a caller left the stream does not matter.
std::string ReadAll(TStream &S) {
  S.SetPosition(0);
  return S.ReadString(INT64_MAX);
}

// The cast to unsigned char in the control-character test matters where char is signed: without
// it, UTF-8 bytes from 0x80 up would count as negative, fall below 0x20 and turn into spaces.
std::string XmlEscape(const std::string &S) {
  std::string out;
  for (char c : S) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control characters have no place in XML 1.0 text.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
          out += ' ';
        else
          out += c;
    }
  }
  return out;
}

// A generation time as UTC text, the same on every machine.
std::string TimestampText(std::time_t T) {
  // Zero stands for "no time known" here and in SigningTime, so it gives empty text rather than a
  // date in 1970.
  if (T == 0) return std::string();
  struct tm tm {};
  gmtime_r(&T, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

// Takes the codes of GetResultCode and of a signer's Status: 1 is valid, 2 is expired, and any
// other value reads as invalid.
const char *StatusWord(int Status) { return Status == 1 ? "Valid" : Status == 2 ? "Expired" : "Invalid"; }

// The signing time of a signer, or 0 when it has none.
std::time_t SigningTime(CMS_SignerInfo *Si) {
  // The -1 starts the search before the first attribute; a negative result means there is no such
  // attribute.
  const int at = CMS_signed_get_attr_by_NID(Si, NID_pkcs9_signingTime, -1);
  if (at < 0) return 0;
  X509_ATTRIBUTE *attr = CMS_signed_get_attr(Si, at);
  ASN1_TYPE *t = attr ? X509_ATTRIBUTE_get0_type(attr, 0) : nullptr;
  if (!t || (t->type != V_ASN1_UTCTIME && t->type != V_ASN1_GENERALIZEDTIME)) return 0;
  struct tm tm {};
  if (ASN1_TIME_to_tm(reinterpret_cast<ASN1_TIME *>(t->value.asn1_string), &tm) != 1) return 0;
  // timegm reads the broken-down time as UTC; mktime would shift it by the local time zone.
  return timegm(&tm);
}

// The purpose of a signed file's signers (no X509_PURPOSE of its own).
constexpr int kPurposeVerifyFile = -1;

// A restriction counts only when the certificate carries the extension. With neither extension the
// answer is true; a key usage of key encipherment alone gives false, and so does an extended key
// usage that lists server authentication alone.
bool MaySignFiles(X509 *Cert) {
  const std::uint32_t flags = X509_get_extension_flags(Cert);
  if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(Cert) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)))
    return false;
  if (flags & EXFLAG_XKUSAGE) return (X509_get_extended_key_usage(Cert) & (XKU_SMIME | XKU_CODE_SIGN | XKU_ANYEKU)) != 0;
  return true;
}

// Checks the chain of Cert at the time At: 1 good, 0 not; Error the check's error.
bool ChainGood(X509_STORE *Store, X509 *Cert, STACK_OF(X509) *Untrusted, std::time_t At, int Purpose, int &Error) {
  X509_STORE_CTX *ctx = X509_STORE_CTX_new();
  bool ok = false;
  const bool forFile = Purpose == kPurposeVerifyFile;
  if (ctx && X509_STORE_CTX_init(ctx, Store, Cert, Untrusted) == 1) {
    // OpenSSL has no purpose for signed files, so the chain is built under "any" and MaySignFiles
    // then looks at the end certificate.
    X509_STORE_CTX_set_purpose(ctx, forFile ? X509_PURPOSE_ANY : Purpose);
    // The fixed time replaces the current clock, which lets the same chain be tested both for now
    // and for the moment of signing.
    X509_STORE_CTX_set_time(ctx, 0, At);
    ok = X509_verify_cert(ctx) == 1;
    Error = X509_STORE_CTX_get_error(ctx);
    if (ok && forFile && !MaySignFiles(Cert)) {
      ok = false;
      Error = X509_V_ERR_INVALID_PURPOSE;
    }
  }
  X509_STORE_CTX_free(ctx);
  return ok;
}

// A null name gives an empty string, because the buffer is terminated before the call. Names
// longer than the buffer are cut to 511 characters.
std::string NameLine(X509_NAME *N) {
  char buf[512];
  buf[0] = 0;
  if (N) X509_NAME_oneline(N, buf, sizeof buf);
  return buf;
}

std::string SubjectLine(X509 *X) { return NameLine(X509_get_subject_name(X)); }

std::string CertToDer(X509 *X) {
  // With a null pointer passed in, i2d_X509 allocates the buffer itself, hence the OPENSSL_free. A
  // failed encoding returns an empty string.
  unsigned char *buf = nullptr;
  const int n = i2d_X509(X, &buf);
  std::string der;
  if (n > 0) der.assign(reinterpret_cast<char *>(buf), static_cast<std::size_t>(n));
  OPENSSL_free(buf);
  return der;
}

// The function-local static is built on first use, so the order in which static objects of
// different source files are initialized does not matter.
std::unique_ptr<TSecureMailDecoderInt> &DecoderHolder() {
  static std::unique_ptr<TSecureMailDecoderInt> decoder;
  return decoder;
}

}  // namespace

// The base starts with 0 because FCode is not set until the base has been built; the body then
// derives Code from it. Whoever changes FCode later must refresh Code too, as VerifySignedData
// does.
TPKCS7VerifyResultInt::TPKCS7VerifyResultInt(std::int32_t ACode) : TCodedVerifyResult(0), FCode(ACode) {
  Code = GetResultCode();
}

// Reduces the detailed code to three values: 1 for verified, 2 for expired and 0 for everything
// else, a sender mismatch included.
std::int32_t TPKCS7VerifyResultInt::GetResultCode() const {
  return FCode == pvrVerified ? 1 : FCode == pvrExpired ? 2 : 0;
}

std::u16string TPKCS7VerifyResultInt::DisplayStringW() const {
  switch (FCode) {
    case pvrCantPrepareContent: return u"Internal - CantPrepareContent";
    case pvrNoSignatures:
      return u"Failed to verify the message. PKCS#7 object has been parsed but it did not contain any signatures. ";
    case pvrInvalid: return u"Verification has shown that one or more signatures are invalid. See details below.";
    case pvrSenderMismatch:
      return u"All signing S/MIME certificates are valid but the address(es) in the From or Sender header in a mail "
             u"message do not match the Internet mail address(es) in the signing certificate(s).";
    case pvrCannotParse:
      return u"PKCS#7 object cannot be parsed. Failed to verify the message. No signatures information available.";
    case pvrVerified: return u"This message is verified OK. Valid signatures are detailed below.";
    case pvrReadError: return u"Stream read error";
    case pvrWriteError: return u"Stream write error";
    case pvrExpired: return u"A certificate used to sign the message has expired.";
    case pvrWrongContentType:
      return u"The signature does not sign a message: the signed object is of another kind (" +
             Utf8ToUtf16(ContentType) + u").";
    default: return u"???";
  }
}

// Writes the DER form of the first signer's certificate. The result is false when there is no
// signer, when that signer's certificate was not found, or when the stream took fewer bytes than
// offered.
bool TPKCS7VerifyResultInt::GetFirstCertificate(TStream &AOutput) const {
  if (Signers.empty() || Signers[0].CertDer.empty()) return false;
  const std::string &der = Signers[0].CertDer;
  return AOutput.Write(der.data(), static_cast<std::int64_t>(der.size())) == static_cast<std::int64_t>(der.size());
}

// Signers are numbered from 0 in the order of the message. Texts taken from certificates go
// through XmlEscape, since they may hold markup characters. Counter-signatures are not part of
// this report.
std::string TPKCS7VerifyResultInt::GetTextuallDetails() const {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Info>\r\n";
  for (std::size_t i = 0; i < Signers.size(); ++i) {
    const TPKCS7Signer &s = Signers[i];
    xml += "<Signature>\r\n\r\n\r\n<Signer>" + std::to_string(i) + "</Signer>\r\n";
    xml += "<Subject>" + XmlEscape(s.Subject) + "</Subject>\r\n";
    for (const std::string &a : s.Addresses) xml += "<Email>" + XmlEscape(a) + "</Email>\r\n";
    xml += std::string("<Status>") + StatusWord(s.Status) + "</Status>\r\n";
    for (const TPKCS7Timestamp &t : s.Timestamps)
      xml += "<TimeStamp>" + XmlEscape(TimestampText(t.GenTime)) + "</TimeStamp><TimeStatus>" + StatusWord(t.Status) +
             "</TimeStatus>\r\n";
    xml += "</Signature>\r\n";
  }
  return xml + "</Info>\r\n";
}

void TPKCS7VerifyResultInt::Show(HWND AOwner) const { SmimeShowVerifyResult()(*this, AOwner); }

// Returns a reference to the stored function, so a caller can replace the display by assigning to
// it. The default shows an error box for an expired result too, because only code 1 counts as
// success.
std::function<void(const TPKCS7VerifyResultInt &, HWND)> &SmimeShowVerifyResult() {
  static std::function<void(const TPKCS7VerifyResultInt &, HWND)> show = [](const TPKCS7VerifyResultInt &R,
                                                                             HWND Owner) {
    if (R.GetResultCode() == 1)
      InfoBox(R.DisplayStringW(), Owner);
    else
      ErrorBox(R.DisplayStringW(), Owner);
  };
  return show;
}

// Empty by default, in which case OpenSSL's default certificate paths are used. Once set, its
// certificates replace those paths rather than add to them, so a function that returns an empty
// list leaves no trusted root.
std::function<std::vector<std::string>()> &SmimeTrustedRoots() {
  static std::function<std::vector<std::string>()> roots;
  return roots;
}

// Supplies the "now" of the chain checks; assigning another function lets verification run at a
// chosen time.
std::function<std::time_t()> &SmimeVerifyClock() {
  static std::function<std::time_t()> clock = [] { return std::time(nullptr); };
  return clock;
}

// Returns 1 when sOut holds the plain content, 2 when it holds another PKCS#7 object, and 0 for
// other outcomes without an error. A decryption error is thrown, with a general text if none was
// given.
int TSecureMailDecoderInt::DecodePKCS7(TStream &sIn, TStream &sOut, HWND AOwner, TSmimeAccount &AUser) {
  std::u16string error;
  sIn.SetPosition(0);
  const int result = DecryptSmimeDer(sIn, sOut, AUser, AOwner, error);
  if (result == mcrSuccess) return 1;
  if (result == mcrNestedObject) return 2;
  if (result == mcrError) throw EMS_CannotDecrypt(error.empty() ? u"Cannot decrypt the message" : error);
  return 0;
}

bool TSecureMailDecoderInt::CertImportPKCS7(const std::string &Data, const std::string &AEmail, TUser *AUser,
                                            HWND AOwner) {
  // Only cvrValid passes; any other result of the check, expiry included, counts as not valid.
  const TImportChainCheck valid = [](X509 *Cert, const std::vector<X509 *> &Carried) {
    return CheckCertificate(Cert, Carried, cpVerifyMailMessage) == cvrValid;
  };
  // The address books are looked up when the import stores its certificates, not when the callback
  // is made. Without them the certificates go to ImportCertsForOwnEngine.
  const TImportStore store = [AUser, AOwner](const std::vector<TX509Owned> &Certs, int &Count,
                                             std::vector<std::u16string> &Already, std::u16string &Error) {
    if (TCertAddressBooks *books = CertAddressBooks())
      return books->StoreReceivedCerts(Certs, AUser, AOwner, Count, Already, Error);
    return ImportCertsForOwnEngine(Certs, AUser, AOwner, Count, Already, Error);
  };
  return RunCertImport(Data, AEmail, valid, store, AOwner);
}

namespace {

// Declared ahead because CheckTimestamps and VerifySignedData call each other. The last argument
// ends the recursion: CheckTimestamps passes false for the token it verifies.
std::unique_ptr<TPKCS7VerifyResultInt> VerifySignedData(const std::string &der, TStream *sInData,
                                                        const std::vector<std::string> *SenderEmails, TStream *sOut,
                                                        int Purpose, bool CheckTimestamps);

// The time-stamp tokens of a signer (unsigned attribute id-aa-timeStampToken),
// each checked as SignedData over a TSTInfo whose imprint is the hash of the
// signer's signature value. The tokens' own tokens are not looked at.
std::vector<TPKCS7Timestamp> CheckTimestamps(CMS_SignerInfo *Si) {
  std::vector<TPKCS7Timestamp> stamps;
  ASN1_OCTET_STRING *sigValue = CMS_SignerInfo_get0_signature(Si);
  // Each search resumes after the index found last, so several time-stamp attributes on one signer
  // are all visited, and the inner loop covers several values in one attribute.
  for (int at = CMS_unsigned_get_attr_by_NID(Si, NID_id_smime_aa_timeStampToken, -1); at >= 0;
       at = CMS_unsigned_get_attr_by_NID(Si, NID_id_smime_aa_timeStampToken, at)) {
    X509_ATTRIBUTE *attr = CMS_unsigned_get_attr(Si, at);
    for (int v = 0; attr && v < X509_ATTRIBUTE_count(attr); ++v) {
      ASN1_TYPE *t = X509_ATTRIBUTE_get0_type(attr, v);
      if (!t || t->type != V_ASN1_SEQUENCE || !t->value.sequence) continue;
      // For a SEQUENCE, OpenSSL keeps the complete encoding with tag and length, so these bytes
      // can be parsed directly as a token.
      const std::string token(reinterpret_cast<const char *>(t->value.sequence->data),
                              static_cast<std::size_t>(t->value.sequence->length));
      TPKCS7Timestamp stamp;
      TMemoryStream info;
      // The token carries its content inside, hence no data stream, and it has no sender to
      // compare. The TSTInfo arrives in info only if no signer of the token was found invalid.
      auto r = VerifySignedData(token, nullptr, nullptr, &info, X509_PURPOSE_TIMESTAMP_SIGN, false);
      stamp.Signers = r->Signers;
      stamp.AuxCerts = r->AuxCerts;
      const std::string tst = info.DataString();
      const unsigned char *q = reinterpret_cast<const unsigned char *>(tst.data());
      // An expired token (code 2) is still decoded, since it can carry a usable time. For code 0
      // the pointer stays null and the stamp is listed with its signers but without a time.
      TS_TST_INFO *ti = r->GetResultCode() != 0 ? d2i_TS_TST_INFO(nullptr, &q, static_cast<long>(tst.size())) : nullptr;
      if (ti && sigValue) {
        TS_MSG_IMPRINT *imprint = TS_TST_INFO_get_msg_imprint(ti);
        const EVP_MD *md = EVP_get_digestbyobj(TS_MSG_IMPRINT_get_algo(imprint)->algorithm);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        ASN1_OCTET_STRING *expected = TS_MSG_IMPRINT_get_msg(imprint);
        // The signature value is hashed with the algorithm the imprint names. Lengths are compared
        // before the bytes, so std::equal cannot run past the expected value: a 32-byte SHA-256
        // digest against a 20-byte imprint fails at the length.
        const bool matches = md && EVP_Digest(sigValue->data, static_cast<std::size_t>(sigValue->length), digest, &len, md,
                                              nullptr) == 1 &&
                             static_cast<int>(len) == expected->length && std::equal(digest, digest + len, expected->data);
        struct tm tm {};
        if (ASN1_TIME_to_tm(TS_TST_INFO_get_time(ti), &tm) == 1) stamp.GenTime = timegm(&tm);
        // A matching imprint passes on the token's own result, 1 or 2; a token made for other data
        // gets 0, though its time is still recorded.
        stamp.Status = matches ? r->GetResultCode() : 0;
      }
      TS_TST_INFO_free(ti);
      stamps.push_back(stamp);
    }
  }
  return stamps;
}

// The certificate part of a signer: its names and addresses, and whether its
// chain holds now (Status 1) or held when it signed (2, expired since).
void EvaluateSignerCert(TPKCS7Signer &Signer, X509 *Cert, bool SignatureGood, X509_STORE *Store,
                        STACK_OF(X509) *Untrusted, std::time_t Now, int Purpose) {
  Signer.Subject = SubjectLine(Cert);
  Signer.Issuer = NameLine(X509_get_issuer_name(Cert));
  for (const std::string &a : CertEmailAddresses(Cert)) Signer.Addresses.push_back(Lower(a));
  Signer.CertDer = CertToDer(Cert);
  // Stays 0 if ChainGood never reaches the check, and then the expiry branch is not taken.
  int error = 0;
  if (SignatureGood && ChainGood(Store, Cert, Untrusted, Now, Purpose, error)) {
    Signer.Status = 1;
  } else if (SignatureGood && error == X509_V_ERR_CERT_HAS_EXPIRED) {
    // Valid when it was signed: the certificate has expired since.
    const std::time_t signedAt = Signer.SigningTime;
    int again = 0;
    // Takes a certificate valid from 2020 to 2022 with a signing time in 2021, checked in 2024:
    // the first check fails as expired, this one passes, and Status becomes 2. A missing signing
    // time, or one later than now, skips this second check.
    if (signedAt != 0 && signedAt <= Now && ChainGood(Store, Cert, Untrusted, signedAt, Purpose, again)) Signer.Status = 2;
  }
  // An expired signer also gets psrInvalidCert; only Status 2 tells it apart from a signer whose
  // chain fails outright.
  Signer.SignerResult = !SignatureGood ? psrSignatureError : Signer.Status == 1 ? psrOK : psrInvalidCert;
}

// The counter-signers as the signature window shows them; their
// certificates are checked for signing as the signers' are. They do not
// change the verdict of the message.
std::vector<TPKCS7Signer> CounterSigners(const std::vector<TCmsCounterSigner> &In, X509_STORE *Store,
                                         STACK_OF(X509) *Untrusted, std::time_t Now) {
  std::vector<TPKCS7Signer> out;
  for (const TCmsCounterSigner &c : In) {
    TPKCS7Signer s;
    s.SigningTime = c.SigningTime;
    // Stands only if no certificate is at hand, because EvaluateSignerCert overwrites it.
    s.SignerResult = psrCertNotFound;
    if (c.Cert) {
      EvaluateSignerCert(s, c.Cert, c.SignatureGood, Store, Untrusted, Now, X509_PURPOSE_SMIME_SIGN);
    } else if (!c.IssuerDer.empty()) {
      const unsigned char *p = reinterpret_cast<const unsigned char *>(c.IssuerDer.data());
      // Returns null if the bytes do not parse; NameLine then gives an empty issuer and
      // X509_NAME_free accepts the null.
      X509_NAME *issuer = d2i_X509_NAME(nullptr, &p, static_cast<long>(c.IssuerDer.size()));
      s.Issuer = NameLine(issuer);
      X509_NAME_free(issuer);
    }
    // A counter-signature can itself be counter-signed, so the nested ones are handled in the same
    // way, down to the last level.
    s.CounterSignatures = CounterSigners(c.Nested, Store, Untrusted, Now);
    out.push_back(std::move(s));
  }
  return out;
}

std::unique_ptr<TPKCS7VerifyResultInt> VerifySignedData(const std::string &der, TStream *sInData,
                                                        const std::vector<std::string> *SenderEmails, TStream *sOut,
                                                        int Purpose, bool WithTimestamps) {
  // d2i_CMS_ContentInfo advances the pointer it is given, so it gets a separate variable.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed) {
    CMS_ContentInfo_free(cms);
    return std::make_unique<TPKCS7VerifyResultInt>(pvrCannotParse);
  }
  // The list belongs to cms, as do the signer entries read from it, so cms must outlive the signer
  // loop below.
  STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms);
  if (sk_CMS_SignerInfo_num(infos) <= 0) {
    CMS_ContentInfo_free(cms);
    return std::make_unique<TPKCS7VerifyResultInt>(pvrNoSignatures);
  }
  // A mail or file signature signs data; a time-stamp token signs its TSTInfo.
  // A genuine signature over any other object says nothing about the message.
  const int expectedType = Purpose == X509_PURPOSE_TIMESTAMP_SIGN ? NID_id_smime_ct_TSTInfo : NID_pkcs7_data;
  if (OBJ_obj2nid(CMS_get0_eContentType(cms)) != expectedType) {
    auto wrong = std::make_unique<TPKCS7VerifyResultInt>(pvrWrongContentType);
    char dotted[128] = {0};
    // The final 1 asks for the dotted number instead of a name, which also works for types OpenSSL
    // does not know.
    if (OBJ_obj2txt(dotted, sizeof dotted, CMS_get0_eContentType(cms), 1) > 0) wrong->ContentType = dotted;
    CMS_ContentInfo_free(cms);
    return wrong;
  }
  // The missing certificates: the address books' certificates of the senders.
  STACK_OF(X509) *extra = sk_X509_new_null();
  if (SenderEmails && AddrBookCertLookup())
    for (const std::string &a : *SenderEmails)
      for (const auto &c : AddrBookCertLookup()(a))
        if (c && c->Cert() && X509_up_ref(c->Cert()) == 1) sk_X509_push(extra, c->Cert());
  // Links each signer to its certificate, from extra or from the message itself; the loop below
  // reads that link back through CMS_SignerInfo_get0_algs.
  CMS_set1_signers_certs(cms, extra, 0);

  const std::string content = sInData ? ReadAll(*sInData) : std::string();
  // The memory BIO reads straight from content without copying, so content must live at least as
  // long as data. A null BIO means the signed content is inside the object.
  BIO *data = sInData ? BIO_new_mem_buf(content.data(), static_cast<int>(content.size())) : nullptr;
  BIO *out = BIO_new(BIO_s_mem());
  // Certificate checks are switched off here, which is why no store is passed: ChainGood does them
  // for each signer and can report expiry separately. CMS_BINARY asks for the content as it
  // stands. One result covers all signers, so a single bad signature marks every one of them with
  // a signature error.
  const bool signaturesGood = CMS_verify(cms, extra, nullptr, data, out, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) > 0;

  X509_STORE *store = X509_STORE_new();
  if (SmimeTrustedRoots()) {
    for (const std::string &root : SmimeTrustedRoots()()) {
      X509 *x = ReadX509PemOrDer(root);
      // The store takes its own reference, so the certificate is freed right after.
      if (x) X509_STORE_add_cert(store, x);
      X509_free(x);
    }
  } else {
    X509_STORE_set_default_paths(store);
  }
  STACK_OF(X509) *carried = CMS_get1_certs(cms);
  // Borrows the certificates of carried and extra without adding references, so it is released
  // with sk_X509_free and its entries are not freed twice. They help to build a chain but are not
  // trusted as roots.
  STACK_OF(X509) *untrusted = sk_X509_new_null();
  std::vector<std::string> carriedDer;
  for (int i = 0; carried && i < sk_X509_num(carried); ++i) carriedDer.push_back(CertToDer(sk_X509_value(carried, i)));
  for (STACK_OF(X509) *from : {carried, extra})
    for (int i = 0; from && i < sk_X509_num(from); ++i) sk_X509_push(untrusted, sk_X509_value(from, i));

  auto result = std::make_unique<TPKCS7VerifyResultInt>(pvrVerified);
  result->AuxCerts = std::move(carriedDer);
  bool anyInvalid = !signaturesGood, anyExpired = false;
  std::vector<std::string> signerAddresses;
  // Read once, so that all signers and counter-signers are judged against the same moment.
  const std::time_t now = SmimeVerifyClock()();
  for (int i = 0; i < sk_CMS_SignerInfo_num(infos); ++i) {
    CMS_SignerInfo *si = sk_CMS_SignerInfo_value(infos, i);
    X509 *cert = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, &cert, nullptr, nullptr);
    TPKCS7Signer signer;
    signer.SigningTime = SigningTime(si);
    signer.SignerResult = psrCertNotFound;
    if (cert) {
      EvaluateSignerCert(signer, cert, signaturesGood, store, untrusted, now, Purpose);
    } else {
      // Known only by its identifier: the issuer's name when the message gives it.
      X509_NAME *issuer = nullptr;
      ASN1_INTEGER *serial = nullptr;
      if (CMS_SignerInfo_get0_signer_id(si, nullptr, &issuer, &serial) == 1) signer.Issuer = NameLine(issuer);
    }
    // The time stamps are recorded for display; the signer's Status and the verdict do not depend
    // on them.
    if (WithTimestamps) signer.Timestamps = CheckTimestamps(si);
    signer.CounterSignatures = CounterSigners(ReadCounterSignatures(si, untrusted), store, untrusted, now);
    if (signer.Status == 0) anyInvalid = true;
    if (signer.Status == 2) anyExpired = true;
    signerAddresses.insert(signerAddresses.end(), signer.Addresses.begin(), signer.Addresses.end());
    result->Signers.push_back(std::move(signer));
  }
  // Every listed sender must appear among the signers' addresses; one that does not is enough to
  // clear the flag. Addresses of counter-signers do not count, and without listed senders the flag
  // stays true.
  bool senderSigned = true;
  if (SenderEmails)
    for (const std::string &s : *SenderEmails)
      if (std::find(signerAddresses.begin(), signerAddresses.end(), Lower(s)) == signerAddresses.end())
        senderSigned = false;
  // The most serious finding wins. One valid and one expired signer give pvrExpired, code 2; if a
  // sender is also unmatched, the result is pvrSenderMismatch, code 0.
  result->FCode = anyInvalid ? pvrInvalid : !senderSigned ? pvrSenderMismatch : anyExpired ? pvrExpired : pvrVerified;
  result->Code = result->GetResultCode();
  // Content is withheld only for an invalid signature, so callers also receive it after a sender
  // mismatch or an expiry and must look at the result code. Separate content is copied from the
  // input, embedded content from what CMS_verify wrote.
  if (sOut && !anyInvalid) {
    char *bytes = nullptr;
    const long n = BIO_get_mem_data(out, &bytes);
    if (sInData)
      sOut->WriteBuffer(content.data(), static_cast<std::int64_t>(content.size()));
    else if (n > 0)
      sOut->WriteBuffer(bytes, n);
  }
  // The borrowed stack goes before the two that own the certificates. The bytes fetched from out
  // belong to that BIO, so it is freed after they have been written.
  sk_X509_free(untrusted);
  sk_X509_pop_free(carried, X509_free);
  sk_X509_pop_free(extra, X509_free);
  X509_STORE_free(store);
  BIO_free(data);
  BIO_free(out);
  CMS_ContentInfo_free(cms);
  return result;
}

}  // namespace

std::unique_ptr<TPKCS7VerifyResultInt> TSecureMailDecoderInt::VerifyPKCS7(TStream *sInData, TStream &sInPKCS,
                                                                          HWND AOwner,
                                                                          const std::vector<std::string> *SenderEmails,
                                                                          TStream *sOut) {
  (void)AOwner;
  return VerifySignedData(ReadAll(sInPKCS), sInData, SenderEmails, sOut, X509_PURPOSE_SMIME_SIGN, true);
}

// No senders are passed, as a file has no From header to compare. The file purpose makes ChainGood
// apply MaySignFiles.
std::unique_ptr<TCodedVerifyResult> TSecureMailDecoderInt::VerifyFile(TStream *sInData, TStream &sInPKCS, HWND,
                                                                      TStream *sOut) {
  return VerifySignedData(ReadAll(sInPKCS), sInData, nullptr, sOut, kPurposeVerifyFile, true);
}

// Creates the decoder on first request and keeps ownership; the pointer is valid until
// FinalizeMsgLoad resets the holder.
TSecureMailDecoderInt *InternalSmimeDecoder() {
  if (!DecoderHolder()) DecoderHolder() = std::make_unique<TSecureMailDecoderInt>();
  return DecoderHolder().get();
}

// Null when no decoder is set or when the current one is of another class, so callers must test
// the result.
TSecureMailDecoderAbstract *CurrentSmimeDecoder() {
  return dynamic_cast<TSecureMailDecoderAbstract *>(MessageSecurityServices().CurrentSMimeDecoder);
}

namespace {

// The addresses of an address-list text, lower-case.
std::vector<std::string> AddressesOf(const std::u16string &List) {
  std::vector<std::string> out;
  auto list = SplitAddressList(Utf16ToUtf8(List));
  if (!list) return out;
  for (int i = 0; i < list->Count(); ++i) {
    std::string name, addr;
    SplitAddress(list->Strings(i), name, addr);
    // Entries without an @ are dropped, since they could never match a certificate's mail address.
    if (addr.find('@') != std::string::npos) out.push_back(Lower(addr));
  }
  return out;
}

// A MIME entity is signed in its canonical form, with CR LF line ends; a
// stored message may hold bare LF ends.
std::string CanonicalLineEnds(const std::string &Text) {
  std::string out;
  out.reserve(Text.size() + Text.size() / 32);
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\n' && (i == 0 || Text[i - 1] != '\r')) out += '\r';
    out += Text[i];
  }
  return out;
}

TSecureMailDecoderAbstract *CurrentDecoder() { return CurrentSmimeDecoder(); }

// The constant exists so that its initializer runs during static initialization and fills the
// hooks; its value carries no information.
const bool kDecoderHooksFilled = [] {
  SettingsSectionServices().SelectSMimeDecoder = [](TSMimeDecoderClass C) {
    MessageSecurityServices().CurrentSMimeDecoder =
        C == smdCryptoApi ? static_cast<TSMimeDecoder *>(SystemSmimeDecoder()) : InternalSmimeDecoder();
    // The settings were loaded or changed just now.
    ApplySmimeSettings();
  };
  SecureContentServices().DecodePKCS7 = [](TMemoryStream &Envelope, TStream &Out, TForm *, TUser *User) {
    TSecureMailDecoderAbstract *decoder = CurrentDecoder();
    if (!decoder || !User) return false;
    TSmimeUserAccount account(*User);
    // Decryption goes to a buffer of its own, so Out receives nothing when the decoder throws or
    // returns 0.
    TMemoryStream plain;
    int r = 0;
    try {
      r = decoder->DecodePKCS7(Envelope, plain, 0, account);
    } catch (const std::exception &e) {
      WriteExLog(u"SmimeDecoder", u"DecodePKCS7", &e);
      return false;
    }
    if (r == 1) {
      Out.WriteBuffer(plain.DataString().data(), plain.GetSize());
    } else if (r == 2) {
      // A signed object inside: loaded again as a signed-data part, which is then checked.
      WritePkcs7MimePart(Out, std::string(), plain.DataString(), "signed-data");
    }
    // Overwrites the decrypted text before the buffer is released, so this must come after the
    // writes to Out. The cast is needed because DataString is written to in place.
    WipeString(const_cast<std::string &>(plain.DataString()));
    return r == 1 || r == 2;
  };
  SecureContentServices().VerifyPKCS7 = [](TMemoryStream &Signature, TMemoryStream *Content, int, TForm *,
                                           const std::u16string &Senders, const std::u16string &,
                                           TUser *) -> std::unique_ptr<TSignatureVerifyResult> {
    TSecureMailDecoderAbstract *decoder = CurrentDecoder();
    if (!decoder) return nullptr;
    const std::vector<std::string> senders = AddressesOf(Senders);
    // Without separate content the signed data is inside the signature object, and its line ends
    // must stay as they were signed.
    if (!Content) return decoder->Verify(nullptr, Signature, 0, &senders, nullptr);
    TMemoryStream canonical(CanonicalLineEnds(Content->DataString()));
    return decoder->Verify(&canonical, Signature, 0, &senders, nullptr);
  };
  return true;
}();

// The decoder is made when the program starts and freed when it ends.
void InitializeMsgLoad() {
  // A decoder already selected through the settings hook is kept.
  if (!MessageSecurityServices().CurrentSMimeDecoder)
    MessageSecurityServices().CurrentSMimeDecoder = InternalSmimeDecoder();
}

void FinalizeMsgLoad() {
  // The shared pointer is cleared before the object is destroyed, so the services do not keep a
  // dangling pointer. If the system decoder was in use, the reset frees the internal one only if
  // it had been made.
  MessageSecurityServices().CurrentSMimeDecoder = nullptr;
  DecoderHolder().reset();
}

TStartupRegistration gInitializeMsgLoad(InitializeMsgLoad, slmStartImmediately, 244, u"InitializeMsgLoad");
TStartupRegistration gFinalizeMsgLoad(FinalizeMsgLoad, slmShutdown, 19805, u"FinalizeMsgLoad");

}  // namespace
