/*
 * Turns a verification result into what the signature window shows and needs: a tree of rows, and
 * a flat list of certificates for building chains. SignerRow and AddAux walk the same recursive
 * shape, from a signer down through its counter-signers and the signers of its time stamps.
 * Nothing is kept between calls, and the input result is only read.
 */
#include "security/smime/smime_signature_tree.h"

#include <openssl/x509.h>

#include "platform/utf.h"
#include "security/smime/smime_cert_view.h"

namespace {

TSignatureRow SignerRow(const TPKCS7Signer &S) {
  TSignatureRow r;
  r.Status = SignerResultText(S.SignerResult);
  // Results other than these three, psrSignatureError for one, fall through to the invalid
  // signature image.
  r.Image = S.SignerResult == psrOK            ? sigImgNormal
            : S.SignerResult == psrInvalidCert ? sigImgError
            : S.SignerResult == psrCertNotFound ? sigImgUnknown
                                                : sigImgInvalidSignature;
  r.SigningTime = UnixTimeCaption(S.SigningTime);
  r.CertDer = S.CertDer;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(S.CertDer.data());
  X509 *x = S.CertDer.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(S.CertDer.size()));
  // A certificate that is empty or does not parse leaves IssuedTo empty, and the issuer then comes
  // from the signer data instead.
  if (x) {
    r.IssuedTo = CertSubjectCaption(x);
    r.IssuedBy = CertIssuerCaption(x);
    X509_free(x);
  } else {
    r.IssuedBy = Utf8ToUtf16(S.Issuer);
  }
  for (const TPKCS7Signer &c : S.CounterSignatures) r.Children.push_back(SignerRow(c));
  for (const TPKCS7Timestamp &t : S.Timestamps) {
    TSignatureRow ts;
    ts.IsTimestamp = true;
    ts.Image = sigImgNormal;
    ts.Status = u"Timestamp";
    ts.SigningTime = UnixTimeCaption(t.GenTime);
    for (const TPKCS7Signer &tsa : t.Signers) ts.Children.push_back(SignerRow(tsa));
    r.Children.push_back(std::move(ts));
  }
  return r;
}

// S's own certificate is not added here; SignatureAuxCerts and the loop below add it before they
// recurse.
void AddAux(const TPKCS7Signer &S, std::vector<std::string> &Out) {
  for (const TPKCS7Signer &c : S.CounterSignatures) {
    if (!c.CertDer.empty()) Out.push_back(c.CertDer);
    AddAux(c, Out);
  }
  for (const TPKCS7Timestamp &t : S.Timestamps) {
    Out.insert(Out.end(), t.AuxCerts.begin(), t.AuxCerts.end());
    for (const TPKCS7Signer &tsa : t.Signers) AddAux(tsa, Out);
  }
}

}  // namespace

std::u16string SignerResultText(int Result) {
  static const char16_t *const kTexts[] = {u"",
                                           u"S/MIME Certificate not found",
                                           u"Invalid S/MIME certificate",
                                           u"No signed attributes",
                                           u"Digest algorithm error",
                                           u"Message was altered",
                                           u"Signature algorithm error",
                                           u"Signature key error",
                                           u"Signature verification error",
                                           u"InProgress",
                                           u"OK"};
  return Result >= 1 && Result <= 10 ? kTexts[Result] : u"???";
}

std::vector<TSignatureRow> BuildSignatureRows(const TPKCS7VerifyResultInt &R) {
  std::vector<TSignatureRow> rows;
  for (const TPKCS7Signer &s : R.Signers) rows.push_back(SignerRow(s));
  return rows;
}

// Looking at the roots is enough, since a deeper row needs a root with a child above it.
bool SignatureRowsNest(const std::vector<TSignatureRow> &Rows) {
  for (const TSignatureRow &r : Rows)
    if (!r.Children.empty()) return true;
  return false;
}

// Duplicates stay in: a signer certificate that is also in R.AuxCerts is listed twice.
std::vector<std::string> SignatureAuxCerts(const TPKCS7VerifyResultInt &R) {
  std::vector<std::string> out = R.AuxCerts;
  for (const TPKCS7Signer &s : R.Signers) {
    if (!s.CertDer.empty()) out.push_back(s.CertDer);
    AddAux(s, out);
  }
  return out;
}
