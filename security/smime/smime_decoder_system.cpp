/*
 * Implements the engine 1 decoder on OpenSSL's CMS functions, with certificates and private keys
 * taken from a key token. Opening, checking and importing all begin with AcquireProvider, and the
 * module it yields selects the token. DecodePKCS7 looks for a recipient certificate whose key
 * opens the envelope, then writes the plaintext. VerifyPKCS7 first checks the signatures and then
 * judges the signers' certificates and addresses, recording the outcome as a Level that LevelText
 * and Show turn into words. Failures end in a message box or in that Level, not in an exception
 * raised here.
 */
#include "security/smime/smime_decoder_system.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <algorithm>

#include "config/security_settings.h"
#include "crypto/pkcs_objects.h"
#include "crypto/smime_cert_services.h"
#include "crypto/token_keys.h"
#include "foundation/message_boxes.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "security/smime/smime_store_import.h"

namespace {

// Reads from the current position to the end, so callers rewind first when they need the whole
// stream.
std::string ReadRest(TStream &S) { return S.ReadString(INT64_MAX); }

void ShowError(const std::u16string &What, const std::u16string &Reason, HWND Owner) {
  ErrorBox(Reason.empty() ? What : What + u"\r\n\r\n" + Reason, Owner);
}

// The text of the last OpenSSL error; an algorithm the library does not
// know is named after the provider when one is set.
std::u16string SignatureErrorText(const std::u16string &Provider) {
  // ERR_get_error removes the oldest entry on each call, so the loop empties the queue and leaves
  // the newest error in last, or 0 when there was none.
  unsigned long last = 0;
  while (const unsigned long e = ERR_get_error()) last = e;
  const int reason = ERR_GET_REASON(last);
  if (!Provider.empty() && ERR_GET_LIB(last) == ERR_LIB_CMS &&
      (reason == CMS_R_UNKNOWN_DIGEST_ALGORITHM || reason == CMS_R_UNKNOWN_CIPHER ||
       reason == CMS_R_UNSUPPORTED_CONTENT_TYPE)) {
    return u"The signature contains the algorithm which is not supported by the selected provider \"" + Provider +
           u"\".";
  }
  // An empty queue means that the failing call left no reason.
  if (!last) return u"The signature does not match the message.";
  char buf[256];
  ERR_error_string_n(last, buf, sizeof buf);
  return Utf8ToUtf16(buf);
}

// Returns null for empty or unparsable input; otherwise the caller frees the object. d2i moves the
// pointer it is given, hence the local p.
CMS_ContentInfo *ParseCms(const std::string &Der) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(Der.data());
  return Der.empty() ? nullptr : d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(Der.size()));
}

// A short write counts as a failure.
bool WriteWhole(TStream &Out, const std::string &Data) {
  return Out.Write(Data.data(), static_cast<std::int64_t>(Data.size())) == static_cast<std::int64_t>(Data.size());
}

// BIO_get_mem_data only lends the BIO's own buffer, so the bytes are copied before the BIO is
// freed.
std::string BioText(BIO *B) {
  char *bytes = nullptr;
  const long n = BIO_get_mem_data(B, &bytes);
  return n > 0 ? std::string(bytes, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

// Separator matters for trust errors alone, where several texts may be joined. A result still at
// elUndef, as after a failed AcquireProvider, gives the question marks.
std::u16string TPKCS7VerifyResultCryptoAPI::LevelText(const std::u16string &Separator) const {
  switch (Level) {
    case elNoError: return u"This message has valid signature.";
    case elVerifyMessageHash: return u"This message has invalid signature: " + WinError;
    case elVerifySignerCertificateWin: return u"The signing certificate of this message is invalid. " + WinError;
    case elVerifySignerCertificateTrust: return TrustStatusText(TrustError, Separator);
    case elCertInvalidKeyUsage: return u"The certificate cannot be used for this purpose";
    case elCertUnallowedRoot: return u"This root certificate is not allowed by Pellam";
    case elSenderMismatch:
      return u"The signing certificates are valid, but the address(es) in the From or Sender header do not match "
             u"the mail address(es) in the signing certificate(s).";
    case elWrongContentType: return u"The signature does not sign a message: the signed object is of another kind.";
    default: return u"???";
  }
}

// Signers is filled only once the signatures themselves have checked out. A damaged message
// therefore has none and ends in the plain box even when the dialog is installed.
void TPKCS7VerifyResultCryptoAPI::Show(HWND AOwner) const {
  if (Signers.Count() > 0 && SelectCertificateDialog()) {
    SelectCertificateDialog()(Signers, AOwner, Level == elNoError ? u"Valid Signature" : u"Invalid Signature",
                              LevelText(u" "));
    return;
  }
  const std::u16string text = LevelText(u"\r\n");
  if (Level == elNoError)
    InfoBox(text, AOwner);
  else
    ErrorBox(text, AOwner);
}

int TSecureMailDecoderCryptoAPI::DecodePKCS7(TStream &sIn, TStream &sOut, HWND AOwner, TSmimeAccount &AUser) {
  (void)AUser;
  std::string module;
  std::u16string reason;
  if (!AcquireProvider(module, reason)) {
    ShowProviderFailure(reason, AOwner);
    return 0;
  }
  // The whole envelope, as the own decoder reads it.
  sIn.SetPosition(0);
  std::string der = ReadRest(sIn);
  CMS_ContentInfo *cms = ParseCms(der);
  if (!cms) {
    ShowError(u"Cannot decode the message", OpenSslErrorText(), AOwner);
    return 0;
  }
  int result = 0;
  BIO *out = BIO_new(BIO_s_mem());
  const int type = OBJ_obj2nid(CMS_get0_type(cms));
  // Authenticated envelopes, such as those using AES-GCM, take the same path as the classic kind.
  if (type == NID_pkcs7_enveloped || type == NID_id_smime_ct_authEnvelopedData) {
    TSystemStores stores(module, AOwner);
    STACK_OF(CMS_RecipientInfo) *infos = CMS_get0_RecipientInfos(cms);
    bool decrypted = false, recipient = false;
    // Tries each "MY" certificate that the envelope names, until one decrypts. The flag recipient
    // separates "not addressed to this token" from "addressed, but the key failed" in the error
    // text.
    for (const TSystemCert &c : stores.Store("MY").Certs()) {
      bool mine = false;
      for (int i = 0; i < sk_CMS_RecipientInfo_num(infos) && !mine; ++i) {
        CMS_RecipientInfo *ri = sk_CMS_RecipientInfo_value(infos, i);
        // Both comparison functions return 0 for a match. Recipients of other kinds, such as
        // password recipients, name no certificate and leave mine false.
        if (CMS_RecipientInfo_type(ri) == CMS_RECIPINFO_TRANS) {
          mine = CMS_RecipientInfo_ktri_cert_cmp(ri, c.Cert.get()) == 0;
        } else if (CMS_RecipientInfo_type(ri) == CMS_RECIPINFO_AGREE) {
          // A key agreement recipient (EC keys) names each of its keys.
          STACK_OF(CMS_RecipientEncryptedKey) *keys = CMS_RecipientInfo_kari_get0_reks(ri);
          for (int k = 0; k < sk_CMS_RecipientEncryptedKey_num(keys) && !mine; ++k)
            mine = CMS_RecipientEncryptedKey_cert_cmp(sk_CMS_RecipientEncryptedKey_value(keys, k), c.Cert.get()) == 0;
        }
      }
      if (!mine) continue;
      recipient = true;
      EVP_PKEY *key = LoadTokenPrivateKey(c.TokenSernum, c.KeyId, c.Cert.get(), AOwner, stores.TokenPin(c.TokenSernum));
      // A key that cannot be loaded does not end the search: another certificate of the token may
      // also be a recipient.
      if (!key) continue;
      // CMS_BINARY keeps the bytes as they were encrypted, without any text conversion.
      decrypted = CMS_decrypt(cms, key, c.Cert.get(), nullptr, out, CMS_BINARY) == 1;
      EVP_PKEY_free(key);
      if (decrypted) break;
    }
    const int inner = decrypted ? OBJ_obj2nid(CMS_get0_eContentType(cms)) : NID_undef;
    if (decrypted && (inner == NID_pkcs7_data || inner == NID_pkcs7_signed)) {
      // A SignedData inside is handed back for its own check.
      result = inner == NID_pkcs7_signed ? 2 : 1;
    } else if (decrypted) {
      ShowError(u"Cannot decode the message", u"The envelope holds no message content.", AOwner);
    } else {
      ShowError(u"Cannot decode the message",
                recipient ? OpenSslErrorText() : u"No certificate of the key token is a recipient of the message.",
                AOwner);
    }
  } else if (type == NID_pkcs7_signed) {
    // Signed data is only unwrapped here; judging its signature is the work of VerifyPKCS7. For a
    // detached signature the content pointer is null, which leads to the error.
    ASN1_OCTET_STRING **content = CMS_get0_content(cms);
    if (content && *content) {
      BIO_write(out, (*content)->data, (*content)->length);
      result = 1;
    } else {
      ShowError(u"Cannot decode the message", u"The signed message holds no content.", AOwner);
    }
  } else {
    ShowError(u"Cannot decode the message", u"The object is neither enveloped nor signed data.", AOwner);
  }
  std::string plain = BioText(out);
  // The output is touched only after success, and a failed write turns 1 or 2 back into 0. The
  // copies of plaintext and envelope are wiped before they are released.
  if (result && !WriteWhole(sOut, plain)) result = 0;
  WipeString(plain);
  BIO_free(out);
  CMS_ContentInfo_free(cms);
  WipeString(der);
  return result;
}

// Goes from cheap to costly checks: provider, structure, signer count, content type, signatures,
// certificates, senders. The first failure fixes Level and the later checks are skipped. The
// result is never null, and sOut is written only when Level ends as elNoError.
std::unique_ptr<TPKCS7VerifyResultCryptoAPI> TSecureMailDecoderCryptoAPI::VerifyPKCS7(
    TStream *sInData, TStream &sInPKCS, HWND AOwner, const std::vector<std::string> *SenderEmails, TStream *sOut) {
  auto result = std::make_unique<TPKCS7VerifyResultCryptoAPI>();
  sInPKCS.SetPosition(0);
  result->P7Data = ReadRest(sInPKCS);
  result->ProviderName = SMIMESettings().CSP;
  std::string module;
  std::u16string reason;
  if (!AcquireProvider(module, reason)) {
    ShowProviderFailure(reason, AOwner);
    return result;
  }
  CMS_ContentInfo *cms = ParseCms(result->P7Data);
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed) {
    result->WinError = cms ? u"The object is no signed data." : SignatureErrorText(result->ProviderName);
    result->Level = elVerifyMessageHash;
    CMS_ContentInfo_free(cms);
    return result;
  }
  STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms);
  // SignedData may legally carry certificates and no signer at all, which proves nothing about a
  // message.
  if (sk_CMS_SignerInfo_num(infos) <= 0) {
    result->WinError = u"Cannot find the original signer.";
    result->Level = elVerifyMessageHash;
    CMS_ContentInfo_free(cms);
    return result;
  }
  // Mail is signed as data; a genuine signature over another object (a
  // time-stamp token, a receipt) says nothing about the message.
  if (OBJ_obj2nid(CMS_get0_eContentType(cms)) != NID_pkcs7_data) {
    result->Level = elWrongContentType;
    CMS_ContentInfo_free(cms);
    return result;
  }
  // Signer certificates the message leaves out may be on the key token;
  // reading them needs no PIN.
  TSystemStores stores(module, AOwner, false);
  // The stack and extras borrow the certificates of stores without taking references. That is why
  // extra is released below with sk_X509_free alone, while carried, from a get1 call, owns its
  // references and needs sk_X509_pop_free.
  STACK_OF(X509) *extra = sk_X509_new_null();
  TCertCheckExtras extras;
  for (const char *name : {"MY", "AddressBook"})
    for (const auto &c : stores.Store(name).Certs()) {
      sk_X509_push(extra, c.Cert.get());
      extras.Certs.push_back(c.Cert.get());
    }
  STACK_OF(X509) *carried = CMS_get1_certs(cms);
  for (int i = 0; carried && i < sk_X509_num(carried); ++i) extras.Certs.push_back(sk_X509_value(carried, i));
  const std::string content = sInData ? (sInData->SetPosition(0), ReadRest(*sInData)) : std::string();
  // The BIO reads straight from content without copying, so content must outlive it. With an
  // attached signature data stays null and CMS_verify uses the content inside the object.
  BIO *data = sInData ? BIO_new_mem_buf(content.data(), static_cast<int>(content.size())) : nullptr;
  BIO *out = BIO_new(BIO_s_mem());
  // Drops errors of earlier calls, so that SignatureErrorText reports only what CMS_verify leaves.
  ERR_clear_error();
  // Succeeds only if every signer's certificate is found and every signature matches. The flag
  // leaves out OpenSSL's own chain check, so no root store is passed; the loop below judges the
  // certificates instead.
  if (CMS_verify(cms, extra, nullptr, data, out, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
    result->WinError = SignatureErrorText(result->ProviderName);
    result->Level = elVerifyMessageHash;
  } else {
    result->Level = elNoError;
    // Stops at the first certificate that fails. With three signers of which the second is
    // untrusted, Signers ends with two entries and Level is elVerifySignerCertificateTrust.
    for (int i = 0; i < sk_CMS_SignerInfo_num(infos) && result->Level == elNoError; ++i) {
      X509 *cert = nullptr;
      CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(infos, i), nullptr, &cert, nullptr, nullptr);
      std::uint32_t trust = 0;
      int policy = 0;
      const int r = VerifyCertForPurpose(cert, trust, policy, &extras, &result->Usages, cpVerifyMailMessage, nullptr);
      // Added before the verdict is looked at, so that the dialog can also show the certificate
      // that failed.
      if (cert) result->Signers.Add(cert);
      switch (r) {
        case vcpValid: break;
        case vcpTrustError:
          result->TrustError = trust;
          result->Level = elVerifySignerCertificateTrust;
          break;
        case vcpWrongPurpose: result->Level = elCertInvalidKeyUsage; break;
        case vcpRootNotAllowed: result->Level = elCertUnallowedRoot; break;
        default:
          result->WinError = policy ? Utf8ToUtf16(X509_verify_cert_error_string(policy)) : std::u16string();
          result->Level = elVerifySignerCertificateWin;
      }
    }
    if (result->Level == elNoError && SenderEmails) {
      // Every sender address must be one of a signer's: a stranger's valid
      // certificate under someone else's From is not that person's signature.
      std::vector<std::string> signerAddresses;
      // The addresses of all signers are pooled, so two senders may be covered by two different
      // signers. With signers a and b, senders a and b pass, while a and c give elSenderMismatch.
      // Both sides are lower-cased first.
      for (int i = 0; i < sk_CMS_SignerInfo_num(infos); ++i) {
        X509 *cert = nullptr;
        CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(infos, i), nullptr, &cert, nullptr, nullptr);
        if (cert)
          for (const std::string &a : CertEmailAddresses(cert)) signerAddresses.push_back(LowerCaseAsciiA(a));
      }
      for (const std::string &s : *SenderEmails)
        if (std::find(signerAddresses.begin(), signerAddresses.end(), LowerCaseAsciiA(s)) == signerAddresses.end())
          result->Level = elSenderMismatch;
    }
    if (result->Level == elNoError && sOut) WriteWhole(*sOut, sInData ? content : BioText(out));
  }
  // Derived from Level, so it has to follow the last change of Level.
  result->Code = result->GetResultCode();
  BIO_free(data);
  BIO_free(out);
  sk_X509_pop_free(carried, X509_free);
  sk_X509_free(extra);
  CMS_ContentInfo_free(cms);
  return result;
}

bool TSecureMailDecoderCryptoAPI::CertImportPKCS7(const std::string &Data, const std::string &AEmail, TUser *AUser,
                                                  HWND AOwner) {
  (void)AUser;  // the token is the system's, not the account's
  std::string module;
  std::u16string reason;
  if (!AcquireProvider(module, reason)) {
    ShowProviderFailure(reason, AOwner);
    return false;
  }
  // Anything but vcpValid counts as not valid, whether the cause is trust, purpose or root. The
  // certificates carried by the message may help to build the chain.
  const TImportChainCheck valid = [](X509 *Cert, const std::vector<X509 *> &Carried) {
    TCertCheckExtras extras;
    extras.Certs = Carried;
    std::uint32_t trust = 0;
    int policy = 0;
    return VerifyCertForPurpose(Cert, trust, policy, &extras, nullptr, cpVerifyMailMessage, nullptr) == vcpValid;
  };
  // The module name is captured by value, so the callback does not depend on this function's local
  // variable.
  const TImportStore store = [module, AOwner](const std::vector<TX509Owned> &Certs, int &Count,
                                              std::vector<std::u16string> &Already, std::u16string &Error) {
    return ImportCertsToToken(module, Certs, AOwner, Count, Already, Error);
  };
  return RunCertImport(Data, AEmail, valid, store, AOwner);
}

TSecureMailDecoderAbstract *SystemSmimeDecoder() {
  // Created on the first call and kept until the program ends; callers must not delete the
  // pointer.
  static TSecureMailDecoderCryptoAPI decoder;
  return &decoder;
}
