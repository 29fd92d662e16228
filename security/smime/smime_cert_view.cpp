/*
 * Checks certificates, follows their issuers and turns them into captions, detail rows and an HTML
 * page. CertGeneralInfo gathers the check result, the purposes and the captions, and
 * CertGeneralPageHtml renders that struct without going back to the certificate. The check, the
 * chain walk and the root test take their roots from AllTrustedRoots, which reads the process-wide
 * hooks SmimeTrustedRoots and CertAddressBooks afresh on each call. The hooks and CertViewClock
 * therefore have to be set before a check that should see them.
 */
#include "security/smime/smime_cert_view.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "security/smime/smime_decoder.h"
#include "security/smime/smime_cert_read.h"
#include "security/smime/smime_store_import.h"

namespace {

// Every trusted root: those of verification, then the user's.
std::vector<TX509Owned> AllTrustedRoots() {
  std::vector<TX509Owned> roots;
  // The hook may be an empty std::function, and calling an empty one throws. A stored root that
  // does not parse is skipped and the others still count.
  if (SmimeTrustedRoots())
    for (const std::string &r : SmimeTrustedRoots()())
      if (X509 *x = ReadX509PemOrDer(r)) roots.emplace_back(x);
  if (TCertAddressBooks *books = CertAddressBooks())
    for (TX509Owned &r : books->TrustedRoots())
      if (r) roots.push_back(std::move(r));
  return roots;
}

// The caller frees the store. X509_STORE_add_cert takes its own reference, so Roots need not
// outlive it.
X509_STORE *MakeStore(const std::vector<TX509Owned> &Roots) {
  X509_STORE *store = X509_STORE_new();
  // OpenSSL's default locations count only while no roots hook is set. A hook that is set replaces
  // them, even when it returns an empty list.
  if (!SmimeTrustedRoots()) X509_STORE_set_default_paths(store);
  for (const TX509Owned &r : Roots) X509_STORE_add_cert(store, r.get());
  return store;
}

std::u16string BioText(BIO *B) {
  char *data = nullptr;
  const long n = BIO_get_mem_data(B, &data);
  return n > 0 ? Utf8ToUtf16(std::string_view(data, static_cast<std::size_t>(n))) : std::u16string();
}

std::u16string NameText(const X509_NAME *N) {
  BIO *b = BIO_new(BIO_s_mem());
  // Without ASN1_STRFLGS_ESC_MSB the UTF-8 bytes of a letter such as é are written as they are
  // instead of as \C3\A9, which lets BioText decode them.
  X509_NAME_print_ex(b, N, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
  std::u16string t = BioText(b);
  BIO_free(b);
  return t;
}

std::u16string NameEntry(const X509_NAME *N, int Nid) {
  // The search starts before the first entry, so the first of several entries with this NID is
  // taken. A negative index means there is none.
  const int i = X509_NAME_get_index_by_NID(N, Nid, -1);
  if (i < 0) return {};
  ASN1_STRING *s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(N, i));
  unsigned char *utf8 = nullptr;
  // Converts whatever string type the entry has into a UTF-8 buffer that OpenSSL allocates. On
  // failure n is negative and the text stays empty.
  const int n = ASN1_STRING_to_UTF8(&utf8, s);
  std::u16string t = n > 0 ? Utf8ToUtf16(std::string_view(reinterpret_cast<char *>(utf8), static_cast<std::size_t>(n)))
                           : std::u16string();
  OPENSSL_free(utf8);
  return t;
}

std::u16string NameCaption(const X509_NAME *N) {
  std::u16string t = NameEntry(N, NID_commonName);
  if (t.empty()) t = NameEntry(N, NID_pkcs9_emailAddress);
  if (t.empty()) t = NameText(N);
  return t;
}

// Folds OpenSSL's error codes into the fewer cvr results. A self-signed end of the path that is
// not in the store counts as an untrusted root, while an issuer that was not found counts as an
// incomplete chain. Codes without a case, such as an exceeded path length, become cvrError.
int ResultOfError(int Error) {
  switch (Error) {
    case X509_V_OK: return cvrValid;
    case X509_V_ERR_CERT_HAS_EXPIRED: return cvrExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID: return cvrNotYetValid;
    case X509_V_ERR_CERT_REVOKED: return cvrRevoked;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE: return cvrBadSignature;
    case X509_V_ERR_INVALID_PURPOSE: return cvrWrongPurpose;
    case X509_V_ERR_INVALID_CA: return cvrInvalidCA;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED: return cvrUntrustedRoot;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return cvrIncompleteChain;
    default: return cvrError;
  }
}

}  // namespace

std::u16string CertVerifyResultText(int Result) {
  switch (Result) {
    case cvrValid: return u"This S/MIME certificate is valid.";
    case cvrUntrustedRoot: return u"The root of the certification path is not trusted.";
    case cvrBadSignature: return u"The signature of the certificate is invalid.";
    case cvrRevoked: return u"The certificate has been revoked.";
    case cvrNotYetValid: return u"The certificate is not valid yet.";
    case cvrExpired: return u"The certificate has expired.";
    case cvrIncompleteChain: return u"The certification path cannot be built: an issuer's certificate was not found.";
    case cvrInvalidCA: return u"An issuer of the certification path may not issue certificates.";
    case cvrNotFound: return u"This S/MIME certificate was not found";
    case cvrWrongPurpose: return u"The certificate cannot be used for this purpose.";
    // cvrError has no case of its own and shares this text with unknown values.
    default: return u"The certificate cannot be verified.";
  }
}

bool TCertAddressBooks::StoreReceivedCerts(const std::vector<TX509Owned> &Certs, TUser *User, HWND Owner, int &Count,
                                           std::vector<std::u16string> &AlreadyPresent, std::u16string &Error) {
  return ImportCertsForOwnEngine(Certs, User, Owner, Count, AlreadyPresent, Error);
}

// Gives a reference to the pointer itself, so a book is installed by assignment. It is null until
// then, and nothing here deletes the book.
TCertAddressBooks *&CertAddressBooks() {
  static TCertAddressBooks *books = nullptr;
  return books;
}

std::function<std::time_t()> &CertViewClock() {
  // The lambda asks for SmimeVerifyClock at each call, so a verification clock replaced later is
  // followed here too.
  static std::function<std::time_t()> clock = [] { return SmimeVerifyClock()(); };
  return clock;
}

bool IsSelfSigned(X509 *Cert) {
  // Equal names alone do not settle it: an issuer may bear the same name and use another key,
  // which the signature check below tells apart.
  if (!Cert || X509_NAME_cmp(X509_get_subject_name(Cert), X509_get_issuer_name(Cert)) != 0) return false;
  EVP_PKEY *key = X509_get0_pubkey(Cert);
  return key && X509_verify(Cert, key) == 1;
}

bool IsTrustedRoot(X509 *Cert) {
  if (!Cert) return false;
  // An exact match is enough here; neither dates nor signatures are looked at, so an expired root
  // of the list still counts as trusted.
  for (const TX509Owned &r : AllTrustedRoots())
    if (X509_cmp(r.get(), Cert) == 0) return true;
  // With a roots hook set, the list above is complete and the system's roots are not asked.
  if (!SmimeTrustedRoots() && IsSelfSigned(Cert)) {
    // The system's roots: a self-signed certificate that checks against them alone.
    X509_STORE *store = MakeStore({});
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    bool trusted = false;
    if (ctx && X509_STORE_CTX_init(ctx, store, Cert, nullptr) == 1) {
      // The question is whether the certificate is a root, not whether it is current: without this
      // flag an expired system root would be reported as untrusted.
      X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(ctx), X509_V_FLAG_NO_CHECK_TIME);
      trusted = X509_verify_cert(ctx) == 1;
    }
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    return trusted;
  }
  return false;
}

std::vector<TX509Owned> BuildCertChain(X509 *Cert, const std::vector<X509 *> &Extras) {
  std::vector<TX509Owned> chain;
  if (!Cert) return chain;
  // The pool borrows raw pointers from roots, so this vector has to live until the walk is over.
  const std::vector<TX509Owned> roots = AllTrustedRoots();
  // Extras come first, so a fitting issuer among them is preferred to one among the roots.
  std::vector<X509 *> pool(Extras.begin(), Extras.end());
  for (const TX509Owned &r : roots) pool.push_back(r.get());
  // The chain outlives roots and the pool, so the links go in through X509Ref instead of as
  // borrowed pointers. The walk below stops at 16 links, this one included, or at a self-signed
  // certificate: a leaf issued directly by a root gives a chain of 2.
  chain.push_back(X509Ref(Cert));
  // Each issuer in turn: a certificate of the pool whose subject is the
  // issuer's name and whose key signed the last link; a loop ends the walk.
  for (X509 *cur = Cert; chain.size() < 16 && !IsSelfSigned(cur);) {
    X509 *next = nullptr;
    for (X509 *c : pool)
      if (c && X509_check_issued(c, cur) == X509_V_OK) {
        // A candidate already in the chain is passed over and the search goes on, so another
        // certificate of the same issuer can still be taken.
        bool seen = false;
        for (const TX509Owned &l : chain) seen = seen || X509_cmp(l.get(), c) == 0;
        if (!seen) {
          next = c;
          break;
        }
      }
    // The part built so far is returned, so the last element need not be a root.
    if (!next) break;
    chain.push_back(X509Ref(next));
    cur = next;
  }
  return chain;
}

int CheckCertificate(X509 *Cert, const std::vector<X509 *> &Extras, TCertificatePurpose Purpose) {
  if (!Cert) return cvrNotFound;
  const std::vector<TX509Owned> roots = AllTrustedRoots();
  X509_STORE *store = MakeStore(roots);
  STACK_OF(X509) *untrusted = sk_X509_new_null();
  // Cert is already the target of the check, so a copy of it in Extras is not offered as an
  // intermediate.
  for (X509 *x : Extras)
    if (x && X509_cmp(x, Cert) != 0) sk_X509_push(untrusted, x);
  X509_STORE_CTX *ctx = X509_STORE_CTX_new();
  // This value stands when the context cannot be created or initialised.
  int result = cvrError;
  if (ctx && X509_STORE_CTX_init(ctx, store, Cert, untrusted) == 1) {
    // The check runs at the time of CertViewClock instead of the system time, which makes expiry
    // results repeatable under a fixed clock.
    X509_STORE_CTX_set_time(ctx, 0, CertViewClock()());
    // The error code lives in ctx and has to be read before ctx is freed.
    result = ResultOfError(X509_verify_cert(ctx) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx));
  }
  // The context refers to the stack and the store, so it is freed before them.
  X509_STORE_CTX_free(ctx);
  // The stack only borrows the certificates of Extras. sk_X509_pop_free would release certificates
  // that belong to the caller.
  sk_X509_free(untrusted);
  X509_STORE_free(store);
  // The purpose is looked at only when the path is valid, so an expired certificate reports
  // cvrExpired even if its purpose is wrong as well. cpViewCertificate asks for no purpose.
  if (result == cvrValid && Purpose != cpViewCertificate && !CertHasPurpose(Cert, Purpose)) result = cvrWrongPurpose;
  return result;
}

bool CertHasPurpose(X509 *Cert, TCertificatePurpose Purpose) {
  if (!Cert) return false;
  const std::uint32_t ku = X509_get_key_usage(Cert);  // all bits without the extension
  const std::uint32_t eku = X509_get_extended_key_usage(Cert);  // all bits without the extension
  switch (Purpose) {
    case cpEncryptMailMessage:
      // One of the two key usages is enough. A signing certificate with digitalSignature and
      // nonRepudiation has 0x80 + 0x40 = 0xC0; masked with 0x20 + 0x08 = 0x28 that is 0, so it
      // cannot encrypt, but it passes the test for verifying below.
      return (ku & (KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT)) != 0 && (eku & XKU_SMIME) != 0;
    case cpVerifyMailMessage:
    case cpVerifyCountersignature:
      return (ku & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) != 0 && (eku & XKU_SMIME) != 0;
    case cpServerTLS:
      return (ku & (KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT)) != 0 && (eku & XKU_SSL_SERVER) != 0;
    // Only the extended key usage decides here; the plain key usage is not consulted.
    case cpVerifyTimestamp: return (eku & XKU_TIMESTAMP) != 0;
    case cpVerifyListedRoot:
    case cpViewCertificate: return true;
  }
  return false;
}

int CertQualifiedFlags(X509 *Cert) {
  if (!Cert) return 0;
  // The 1 makes OBJ_txt2obj accept the dotted number only and not look it up as a name.
  ASN1_OBJECT *qcStatements = OBJ_txt2obj("1.3.6.1.5.5.7.1.3", 1);
  const int at = X509_get_ext_by_OBJ(Cert, qcStatements, -1);
  ASN1_OBJECT_free(qcStatements);
  if (at < 0) return 0;
  const ASN1_OCTET_STRING *data = X509_EXTENSION_get_data(X509_get_ext(Cert, at));
  // The OID 0.4.0.1862.1.1 (id-etsi-qcs-QcCompliance) as DER.
  static const unsigned char kCompliance[] = {0x06, 0x06, 0x04, 0x00, 0x8E, 0x46, 0x01, 0x01};
  const unsigned char *b = ASN1_STRING_get0_data(data);
  const unsigned char *e = b + ASN1_STRING_length(data);
  // Searches the raw extension value for the encoded OID without parsing the statements. Bit 0 is
  // the only flag this function can set.
  return std::search(b, e, std::begin(kCompliance), std::end(kCompliance)) != e ? 1 : 0;
}

std::u16string CertSubjectCaption(X509 *Cert) { return Cert ? NameCaption(X509_get_subject_name(Cert)) : u""; }
std::u16string CertIssuerCaption(X509 *Cert) { return Cert ? NameCaption(X509_get_issuer_name(Cert)) : u""; }

std::u16string CertTimeCaption(const ASN1_TIME *T) {
  struct tm tm {};
  // Null has to be caught first because ASN1_TIME_to_tm takes it to mean the current time.
  if (!T || ASN1_TIME_to_tm(T, &tm) != 1) return {};
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return Utf8ToUtf16(buf);
}

std::u16string UnixTimeCaption(std::time_t T) {
  // 0 stands for no time and gives an empty text.
  if (T == 0) return {};
  struct tm tm {};
  gmtime_r(&T, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return Utf8ToUtf16(buf);
}

std::vector<TCertDetail> CertDetails(X509 *Cert) {
  std::vector<TCertDetail> d;
  if (!Cert) return d;
  auto add = [&d](int Kind, std::u16string Caption, std::u16string Value, std::u16string Long = {}) {
    TCertDetail e;
    e.Kind = Kind;
    e.Caption = std::move(Caption);
    e.Value = std::move(Value);
    // Value has been moved from by now, so the comparison uses e.Value. A one-line extension has
    // the same short and long text and leaves LongText empty.
    if (Long != e.Value) e.LongText = std::move(Long);
    d.push_back(std::move(e));
  };
  // The stored version counts from 0: a stored 2 is shown as V3.
  add(0, u"Version", u"V" + Utf8ToUtf16(std::to_string(X509_get_version(Cert) + 1)));
  add(0, u"Serial number", Utf8ToUtf16(CertSerialHex(Cert)));
  int sigNid = X509_get_signature_nid(Cert);
  add(0, u"Signature algorithm", Utf8ToUtf16(sigNid != NID_undef ? OBJ_nid2ln(sigNid) : "unknown"));
  add(0, u"Issuer", NameText(X509_get_issuer_name(Cert)));
  add(0, u"Valid from", CertTimeCaption(X509_get0_notBefore(Cert)));
  add(0, u"Valid to", CertTimeCaption(X509_get0_notAfter(Cert)));
  add(0, u"Subject", NameText(X509_get_subject_name(Cert)));
  if (EVP_PKEY *key = X509_get0_pubkey(Cert)) {
    BIO *b = BIO_new(BIO_s_mem());
    EVP_PKEY_print_public(b, key, 0, nullptr);
    const std::u16string full = BioText(b);
    BIO_free(b);
    // The row shows a short form such as "rsaEncryption (2048 Bits)"; the full key dump goes into
    // the long text.
    add(0, u"Public key",
        Utf8ToUtf16(std::string(OBJ_nid2sn(EVP_PKEY_get_base_id(key))) + " (" + std::to_string(EVP_PKEY_get_bits(key)) +
                    " Bits)"),
        full);
  }
  for (int i = 0; i < X509_get_ext_count(Cert); ++i) {
    X509_EXTENSION *ext = X509_get_ext(Cert, i);
    ASN1_OBJECT *obj = X509_EXTENSION_get_object(ext);
    char name[128];
    const int nid = OBJ_obj2nid(obj);
    // An extension OpenSSL does not know is captioned with its dotted OID. Both branches cut the
    // name to fit the buffer.
    if (nid != NID_undef)
      std::snprintf(name, sizeof name, "%s", OBJ_nid2ln(nid));
    else
      OBJ_obj2txt(name, sizeof name, obj, 1);
    BIO *b = BIO_new(BIO_s_mem());
    // When OpenSSL cannot print the extension, its raw bytes are shown, with dots for unprintable
    // ones.
    if (X509V3_EXT_print(b, ext, 0, 0) != 1) ASN1_STRING_print(b, X509_EXTENSION_get_data(ext));
    std::u16string full = BioText(b);
    BIO_free(b);
    // Value must stay on one line, so breaks become blanks in this copy while full keeps them.
    std::u16string line = full;
    for (char16_t &c : line)
      if (c == u'\n' || c == u'\r') c = u' ';
    add(X509_EXTENSION_get_critical(ext) ? 2 : 1, Utf8ToUtf16(name), line, full);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // The digest is computed from the certificate and is not one of its fields, hence kind 3 and the
  // last row.
  if (X509_digest(Cert, EVP_sha1(), md, &n) == 1) {
    static const char hex[] = "0123456789ABCDEF";
    std::string t;
    for (unsigned int i = 0; i < n; ++i) {
      // The blank goes before each byte except the first, so 20 bytes give 40 digits and 19
      // blanks. A byte 0xA7 becomes "A7".
      if (i) t += ' ';
      t += hex[md[i] >> 4];
      t += hex[md[i] & 15];
    }
    add(3, u"Thumbprint (SHA-1)", Utf8ToUtf16(t));
  }
  return d;
}

// A null Cert gives cvrNotFound, no purposes and empty captions. The token members keep their
// defaults, and a caller that knows of a token sets them afterwards.
TCertGeneralInfo CertGeneralInfo(X509 *Cert, const std::vector<X509 *> &Extras, TCertificatePurpose Purpose,
                                 bool HasPrivateKey) {
  TCertGeneralInfo g;
  g.QualifiedFlags = CertQualifiedFlags(Cert);
  g.Result = CheckCertificate(Cert, Extras, Purpose);
  g.CanEncrypt = CertHasPurpose(Cert, cpEncryptMailMessage);
  g.CanVerify = CertHasPurpose(Cert, cpVerifyMailMessage);
  g.CanTLS = CertHasPurpose(Cert, cpServerTLS);
  g.Subject = CertSubjectCaption(Cert);
  g.Issuer = CertIssuerCaption(Cert);
  if (Cert) {
    g.ValidFrom = CertTimeCaption(X509_get0_notBefore(Cert));
    g.ValidTo = CertTimeCaption(X509_get0_notAfter(Cert));
  }
  g.HasPrivateKey = HasPrivateKey;
  return g;
}

std::string CertGeneralPageHtml(const TCertGeneralInfo &Info) {
  // Names and token labels are free text, so they pass through here before they join the markup;
  // otherwise a subject such as <b> would act as a tag.
  auto esc = [](std::u16string_view S) { return TextToHtmlA(S); };
  std::string S;
  const std::pair<int, const char16_t *> qualified[] = {
      {4, u"This is a Qualified Certificate conforming to Polish act on electronic signature of 18 September, 2001 "
          u"(Journal of Laws 2001 , vol.  130, item 1450)"},
      {1, u"This is a Qualified Certificate conforming to The Directive of the European Parliament and of the Council "
          u"on a Community framework for electronic signatures (1999/93/EC [1])"},
      {2, u"This is a Qualified Certificate conforming to The Law Of Ukraine \"About Electronic Digital Signature\""}};
  // The flags are independent bits: 5 would give the texts for 4 and then 1, in table order.
  for (const auto &[flag, text] : qualified)
    if (Info.QualifiedFlags & flag) S += esc(text) + "<BR><BR>";
  S += esc(CertVerifyResultText(Info.Result));
  // The headline goes in front of what S already holds, so it also precedes the
  // qualified-certificate texts.
  if (Info.Result != cvrValid) S = esc(u"This S/MIME certificate is invalid") + "<BR><BR>" + S;
  S += "<BR><BR>";
  // A wrong purpose leaves the path itself valid, so the page still speaks of what the certificate
  // can be used for.
  S += esc(Info.Result == cvrValid || Info.Result == cvrWrongPurpose
               ? u"Pellam can use this certificate for: "
               : u"The purposes of this certificate which Pellam recognises are: ");
  auto yn = [](bool B) { return std::u16string(B ? u"yes" : u"no"); };
  S += esc(u"message encryption - " + yn(Info.CanEncrypt) + u", verifying digital singature of a message - " +
           yn(Info.CanVerify) + u", TLS connections - " + yn(Info.CanTLS) + u".");
  S += "<BR><BR>";

  std::string H = "<HTML><STYLE type=text/css> TD { text-align: left} </STYLE><BODY><CENTER><TABLE HEIGHT=95% "
                  "align=center><TR><TD><IMG Align=middle SRC=\"";
  // Only cvrValid gets the ok picture; cvrWrongPurpose shows the error picture despite the wording
  // chosen above.
  H += Info.Result == cvrValid ? "certviewer:certok.bmp" : "certviewer:certerror.bmp";
  H += "\"> <STRONG>" + esc(u"S/MIME Certificate Information") + "</STRONG>";
  H += "<TABLE CELLSPACING=0 CELLPADDING=0>";
  H += "<TR><TD HEIGHT=20></TD></TR><TR>";
  H += "<TD COLSPAN=2>" + S + "</TD>";
  H += "</TR><TR>";
  H += "<TD NOWRAP VALIGN=TOP><STRONG>" + esc(u"Issued to:") + " </STRONG></TD><TD> " + esc(Info.Subject) + "</TD>";
  H += "</TR><TR>";
  H += "<TD NOWRAP VALIGN=TOP><STRONG>" + esc(u"Issued by:") + " </STRONG></TD><TD> " + esc(Info.Issuer) + "</TD>";
  H += "</TR><TR><TD HEIGHT=20></TD></TR><TR>";
  H += "<TD COLSPAN=2><STRONG>" + esc(u"Valid from") + "</STRONG> &nbsp;" + esc(Info.ValidFrom) + "&nbsp; <STRONG>" +
       esc(u"to") + "</STRONG> &nbsp;" + esc(Info.ValidTo) + "</TD>";
  // A key on a token takes precedence, so at most one of the two key notes appears.
  if (Info.HasPrivateKey && !Info.KeyOnToken) {
    H += "<TR><TD HEIGHT=20></TD></TR><TR>";
    H += "<TD COLSPAN=2><IMG SRC=\"certviewer:pvtkey.bmp\" Align=middle> " +
         esc(u"You have a private key that corresponds to this S/MIME certificate.") + "</TD>";
  }
  if (Info.KeyOnToken) {
    H += "<TR><TD HEIGHT=20></TD></TR><TR>";
    H += "<TD COLSPAN=2><IMG SRC=\"certviewer:pvtkeytoken.bmp\" Align=middle> " +
         esc(u"The private key corresponding to this certificate is stored on the token S/N " + Info.TokenSerial +
             u" labelled \"" + Info.TokenLabel + u"\".") +
         "</TD>";
  }
  H += "</TABLE>";
  H += "</TD></TR></TABLE>";
  H += "</BODY>";
  H += "</HTML>";
  return H;
}
