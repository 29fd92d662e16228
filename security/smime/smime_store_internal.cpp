/*
 * Signs, encrypts, decrypts and verifies S/MIME messages by joining message splitting, certificate
 * lookup, passphrase prompts and a replaceable crypto interface. Encryption may first pack the
 * content into a compressed object and call itself once more, then chooses recipient certificates
 * and writes raw DER or a MIME part. Decryption repeats one call on the crypto object, supplying a
 * key or passphrase when asked, while verification uses OpenSSL directly and needs no account.
 * Certificate choices queued in the account are committed when signing or message encryption
 * succeeds.
 */
#include "security/smime/smime_store_internal.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>

#include "crypto/cms_compressed.h"
#include "crypto/smime_cert_services.h"
#include "foundation/message_boxes.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"
#include "security/smime/passphrase_cache.h"
#include "security/smime/smime_cert_read.h"
#include "security/smime/smime_framing.h"

namespace {

TSmimeAccountCerts AccountCerts(TSmimeAccount &A, HWND Owner) { return SmimeAccountCerts(A, Owner); }

std::int64_t NowFileTime() {
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Microseconds since 1970 become the 100-nanosecond steps since 1601 of a Windows FILETIME: one
  // second past 1970 is 1000000 * 10 + 116444736000000000 = 116444736010000000.
  return us * 10 + 116444736000000000LL;
}

std::string ReadRest(TStream &S) { return S.ReadString(INT64_MAX); }

TSmimeKeyRef KeyRefOf(TSmimeAccount &A, const TCertWrapper &W) { return SmimeKeyRefOf(A, W); }

// The first certificate of the account's own that one of the failed issuer/serial pairs names.
X509 *FailedCertOf(TSmimeAccount &A, const TRecipientQuery &Q, HWND Owner) {
  const TCertWrapperList *wrappers = A.CertWrappers(Owner);
  if (!wrappers) return nullptr;
  // Issuers and SNs are parallel lists, so the shorter one bounds the walk. Failures named only by
  // key identifier give null. The certificate returned still belongs to its wrapper.
  for (std::size_t i = 0; i < Q.Issuers.size() && i < Q.SNs.size(); ++i)
    for (const auto &w : *wrappers)
      if (w->Cert() && TX509RecipientCert(w->Cert()).MatchIssuerSerial(Q.Issuers[i], Q.SNs[i])) return w->Cert();
  return nullptr;
}

}  // namespace

// The default box has only an OK button, so the caller's test for IDYES fails and no certificate
// is shown until the program puts in a dialog that offers the button.
std::function<int(const std::u16string &Text, const std::u16string &Button, HWND Owner)> &SmimeConfirmCustomButton() {
  static std::function<int(const std::u16string &, const std::u16string &, HWND)> confirm =
      [](const std::u16string &Text, const std::u16string &, HWND Owner) {
        return MsgBox(Text, MB_OK | MB_ICONERROR, Owner);
      };
  return confirm;
}

TSmimeStoreAbstract &SmimeStore() {
  static TSmimeStoreInternalImplementation store;
  return store;
}

bool TSmimeStoreInternalImplementation::Sign(TStream &InS_RFC822, TStream &OutS, TSmimeAccount &AUser, HWND AOwner,
                                             bool ABinaryOutput, bool AExternalData) {
  TSmimeSplit split;
  if (!SplitSmimeMessage(InS_RFC822, split)) return false;
  TMemoryStream entity(split.Entity), signature;
  std::string micalg;
  const int flags = sdfContentInfo | (AExternalData ? sdfDetached : 0);
  bool ok = CreateSignedDataStream(entity, signature, split.Senders, micalg, flags, "", AOwner,
                                   AccountCerts(AUser, AOwner));
  if (ok) ok = WriteSignedOutput(OutS, split, signature.DataString(), micalg, ABinaryOutput, AExternalData);
  if (ok)
    AUser.CommitEmailCertAssociationQueue();
  else
    AUser.RollbackEmailCertAssociationQueue();
  return ok;
}

bool TSmimeStoreInternalImplementation::Encrypt(TStream &InS_RFC822, TStream &OutS, TSmimeAccount &AUser,
                                                HWND AOwner, TStream *ABinaryInput, bool ABinaryOutput,
                                                bool AForceAdminGost28147Nodes) {
  (void)AForceAdminGost28147Nodes;
  return EncryptAs(InS_RFC822, OutS, AUser, AOwner, ABinaryInput, ABinaryOutput, kOidData);
}

bool TSmimeStoreInternalImplementation::EncryptAs(TStream &InS_RFC822, TStream &OutS, TSmimeAccount &AUser,
                                                  HWND AOwner, TStream *ABinaryInput, bool ABinaryOutput,
                                                  const std::string &ContentType) {
  // Trying compression reads the streams to their end, so the start is kept for going back, both
  // for the nested call's header and for the uncompressed path below.
  const std::int64_t start = InS_RFC822.GetPosition();
  // The content type ends the recursion: the nested call passes kOidCompressedData and so goes
  // straight to encryption.
  if (SmimeSettings().Compress && ContentType != kOidCompressedData) {
    TSmimeSplit split;
    std::string content;
    if (ABinaryInput) {
      content = ReadRest(*ABinaryInput);
    } else {
      if (!SplitSmimeMessage(InS_RFC822, split)) return false;
      content = split.Entity;
    }
    TctCompressedData compressed;
    compressed.EncapContentType = ContentType;
    compressed.Content.assign(content.begin(), content.end());
    WipeString(content);
    std::string der;
    // Used only when it is smaller, and within the inflation bound of the
    // readers (ours among them), so that what is sent can be opened.
    TctCompressedData check;
    if (compressed.Encode(der) && der.size() < compressed.Content.size() &&
        check.Decode(reinterpret_cast<const std::uint8_t *>(der.data()), der.size()) == 0) {
      TMemoryStream packed(der);
      WipeString(der);
      InS_RFC822.SetPosition(start);
      // With separate binary input the whole message stream serves as the header; otherwise the
      // outer header is enough, as the entity now travels in packed. The nested call splits it
      // again to get senders and recipients.
      TMemoryStream header(ABinaryInput ? ReadRest(InS_RFC822) : split.OuterHeader);
      const bool ok = EncryptAs(header, OutS, AUser, AOwner, &packed, ABinaryOutput, kOidCompressedData);
      WipeString(const_cast<std::string &>(packed.DataString()));
      return ok;
    }
    // Packing did not pay or could not be read back, for example when 1000 bytes pack to 1000 or
    // more, so the inputs are rewound and go out uncompressed.
    WipeString(der);
    if (ABinaryInput) ABinaryInput->SetPosition(0);
    InS_RFC822.SetPosition(start);
  }

  TSmimeSplit split;
  if (!SplitSmimeMessage(InS_RFC822, split)) return false;
  const std::vector<std::string> &recipients = AUser.OnlyRecipients.empty() ? split.Recipients : AUser.OnlyRecipients;
  if (recipients.empty()) {
    ErrorBox(u"The message to encrypt has no recipients", AOwner);
    return false;
  }
  int result = mcrNothing;
  std::unique_ptr<TMsgCryptoInterface> crypto =
      PrepareRecipientCerts(split.Senders, recipients, AUser, AOwner, result);
  if (result != mcrSuccess) {
    AUser.RollbackEmailCertAssociationQueue();
    if (result == mcrError) ErrorBox(GetCryptoErrorText(*crypto), AOwner);
    return false;
  }
  TMemoryStream entity(split.Entity), enveloped;
  TStream &input = ABinaryInput ? *ABinaryInput : entity;
  // Binary output goes straight to the caller's stream. The MIME form needs the finished envelope
  // to tell its smime-type, so there OutS is written only after encryption succeeded.
  TStream &output = ABinaryOutput ? OutS : static_cast<TStream &>(enveloped);
  result = crypto->EncryptMessage(input, output, AOwner, SmimeSettings().EncryptionAlgorithm, ContentType,
                                  NowFileTime());
  WipeString(split.Entity);
  WipeString(const_cast<std::string &>(entity.DataString()));
  if (result == mcrSuccess)
    AUser.CommitEmailCertAssociationQueue();
  else
    AUser.RollbackEmailCertAssociationQueue();
  if (result == mcrError) {
    const std::u16string text = GetCryptoErrorText(*crypto);
    TRecipientQuery failed;
    // An error that names recipients points at their certificates. The stored associations are
    // rewritten only if one was removed, and both the removal and the lookup for the dialog go by
    // issuer and serial number.
    if (crypto->QueryRecipients(failed) == mcrSuccess &&
        (!failed.Issuers.empty() || !failed.SubjectPublicKeyIds.empty())) {
      // A certificate that cannot be encrypted to is no longer chosen for its address.
      if (TEmailCertAssociationList *associations = AUser.EmailCertAssociations())
        if (RemoveFailedCertAssociations(failed.Issuers, failed.SNs, *associations))
          AUser.RewriteEmailCertAssociations();
      if (SmimeConfirmCustomButton()(text, u"View Certificate", AOwner) == IDYES)
        if (X509 *cert = FailedCertOf(AUser, failed, AOwner)) SmimeShowCertificate()(cert, AOwner);
    } else {
      ErrorBox(text, AOwner);
    }
    return false;
  }
  if (result != mcrSuccess) return false;
  if (ABinaryOutput) return true;
  try {
    WritePkcs7MimePart(OutS, split.OuterHeader, enveloped.DataString(), EnvelopeSmimeType(enveloped.DataString()));
  } catch (const std::exception &) {
    return false;  // a short write
  }
  return true;
}

// Result tells whether the returned object is ready to encrypt. It starts as mcrNothing, so the
// early returns, for no certificate found or no own key to use, end without an error text. The
// object is handed back on failure too, because after mcrError the caller reads the message from
// it.
std::unique_ptr<TMsgCryptoInterface> TSmimeStoreInternalImplementation::PrepareRecipientCerts(
    const std::vector<std::string> &Senders, const std::vector<std::string> &Recipients, TSmimeAccount &AUser,
    HWND AOwner, int &Result) {
  Result = mcrNothing;
  std::unique_ptr<TMsgCryptoInterface> crypto = MsgCryptoInterfaceClass()(AUser.RandHandle());
  const TSmimeAccountCerts certs = AccountCerts(AUser, AOwner);
  std::unique_ptr<TRecipientCertList> list =
      FindRecipientCerts(Senders, Recipients, certs, SmimeSettings().EncryptToSenders, AOwner);
  if (!list) return crypto;
  for (auto &recipient : *list) {
    if (!recipient->MustUseKeyAgreement()) continue;
    TCertWrapper *own = FindOwnKeyAgreementCert(Senders, certs, *recipient);
    if (!own) return crypto;  // 12: nothing to agree a key with
    recipient->PeerDH = std::make_unique<TStaticStaticDiffieHellmanPrivateKey>();
    TSmimeKeyRef key = KeyRefOf(AUser, *own);
    if (key.Data.empty()) {
      recipient->PeerDH.reset();
      return crypto;
    }
    // A plain PKCS #8 key is used as it is. Any other form is opened with a passphrase, and a code
    // other than success is passed on, so a cancel is not reported as an error.
    if (key.Algorithm == kpaPlainPkcs8) {
      recipient->PeerDH->KeyData = key.Data;
    } else {
      const int rc = AskDHPassphrase(*crypto, AOwner, key, recipient->PeerDH->KeyData);
      if (rc != mcrSuccess) {
        recipient->PeerDH.reset();
        Result = rc;
        return crypto;
      }
    }
    // PeerDH takes a reference of its own, so the certificate does not depend on the wrapper
    // staying alive.
    if (X509_up_ref(own->Cert())) recipient->PeerDH->Cert = own->Cert();
  }
  Result = crypto->SetRecipientCerts(std::move(list));
  return crypto;
}

bool TSmimeStoreInternalImplementation::EncryptStreamToRecipients(TStream &Input, TStream &Output,
                                                                  const std::vector<std::string> &Senders,
                                                                  const std::vector<std::string> &Recipients,
                                                                  const std::string &ContentType, HWND AOwner,
                                                                  TSmimeAccount &AUser) {
  int result = mcrNothing;
  std::unique_ptr<TMsgCryptoInterface> crypto = PrepareRecipientCerts(Senders, Recipients, AUser, AOwner, result);
  if (!crypto) return false;
  if (result == mcrSuccess)
    return crypto->EncryptMessage(Input, Output, AOwner, SmimeSettings().EncryptionAlgorithm, ContentType,
                                  NowFileTime()) == mcrSuccess;
  if (result == mcrError) ErrorBox(GetCryptoErrorText(*crypto), AOwner);
  return false;
}

// ---- opening and checking -------------------------------------------------------

namespace {

// Only A to Z change and the length stays the same, so an offset found in the lower-cased copy is
// valid in the original. HeaderValue and BoundaryOf rely on this to return values in their
// original case.
std::string LowerAscii(std::string S) {
  for (char &c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

// The unfolded value of a field of an entity's header (lower-cased name), or empty.
std::string HeaderValue(const std::string &Entity, const std::string &Name) {
  const std::size_t end = Entity.find("\r\n\r\n");
  // A leading line break lets the first field match like the others, and end + 2 keeps the break
  // after the last one. From "A: 1\r\n\r\nx", where end is 4, comes "\r\nA: 1\r\n".
  const std::string header = "\r\n" + Entity.substr(0, end == std::string::npos ? Entity.size() : end + 2);
  const std::string lower = LowerAscii(header);
  const std::size_t at = lower.find("\r\n" + Name + ":");
  if (at == std::string::npos) return {};
  std::string value;
  for (std::size_t i = at + 3 + Name.size(); i < header.size(); ++i) {
    if (header.compare(i, 2, "\r\n") == 0) {
      if (i + 2 < header.size() && (header[i + 2] == ' ' || header[i + 2] == '\t')) {
        // Together with the loop's own step this skips both characters of the break and keeps the
        // blank that follows, which joins the folded lines.
        ++i;
        continue;
      }
      break;
    }
    value += header[i];
  }
  return value;
}

std::string BodyOf(const std::string &Entity) {
  const std::size_t end = Entity.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : Entity.substr(end + 4);
}

std::string DecodeBase64(const std::string &Text) { return Base64Coder().DecodeStr(Text); }

// The boundary parameter of a Content-Type value.
std::string BoundaryOf(const std::string &ContentType) {
  const std::string lower = LowerAscii(ContentType);
  std::size_t at = lower.find("boundary=");
  if (at == std::string::npos) return {};
  at += 9;
  // A quoted boundary may hold blanks or semicolons and runs to the closing quote, or to the end
  // without one: boundary="a b"; gives a b, while boundary=ab; gives ab.
  if (at < ContentType.size() && ContentType[at] == '"') {
    const std::size_t end = ContentType.find('"', at + 1);
    return ContentType.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  }
  const std::size_t end = ContentType.find_first_of("; \t", at);
  return ContentType.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

int DecryptSmimeDer(TStream &der, TStream &plain, TSmimeAccount &AUser, HWND AOwner, std::u16string &ErrorText) {
  ErrorText.clear();
  std::unique_ptr<TMsgCryptoInterface> crypto = MsgCryptoInterfaceClass()(AUser.RandHandle());
  const TSmimeAccountCerts certs = AccountCerts(AUser, AOwner);
  TCertWrapper *own = nullptr;
  int result = mcrError;
  // Each pass goes on until the crypto object is done or names what it lacks. A
  // passphrase-protected key takes three: key needed, passphrase needed, decrypted. The limit of 8
  // ends a run that keeps asking, and its last result is returned with an error text.
  for (int step = 0; step < 8; ++step) {
    result = crypto->DecryptMessage(der, plain);
    if (result == mcrKeyDataNeeded) {
      TRecipientQuery q;
      int index = -1;
      if (crypto->QueryRecipients(q) != mcrSuccess || !(own = FindRecipientKeyWrapper(q, certs, index, AOwner))) {
        return mcrNothing;  // none of the recipients is one of the account's certificates
      }
      std::string sernum, keyId;
      if (AUser.TokenReference(*own, sernum, keyId)) {
        // The token decrypts the session key; the key never leaves it.
        if (crypto->SetTokenReference(q.SessionKeys[static_cast<std::size_t>(index)], sernum, keyId, own->Cert(),
                                      AOwner) != mcrSuccess) {
          ErrorText = GetCryptoErrorText(*crypto);
          return mcrError;
        }
        continue;
      }
      const TSmimeKeyRef key = KeyRefOf(AUser, *own);
      crypto->SetKeyData(q.SessionKeys[static_cast<std::size_t>(index)], key.Data.data(), key.Data.size(),
                         own->Cert(), key.Algorithm);
      continue;
    }
    if (result == mcrPassphraseNeeded && own) {
      const int rc = AskDecryptPassphrase(*crypto, AOwner, KeyRefOf(AUser, *own));
      if (rc != mcrSuccess) {
        if (rc != mcrCancelled) ErrorText = GetCryptoErrorText(*crypto);
        return rc;
      }
      continue;
    }
    break;
  }
  // mcrNestedObject is no failure: plain then holds another CMS object instead of a MIME entity,
  // and DecryptSmimeMessage packs it as a signed message.
  if (result != mcrSuccess && result != mcrNestedObject) ErrorText = GetCryptoErrorText(*crypto);
  return result;
}

int DecryptSmimeMessage(TStream &In, TStream &Out, TSmimeAccount &AUser, HWND AOwner, std::u16string &ErrorText) {
  TSmimeSplit split;
  ErrorText.clear();
  if (!SplitSmimeMessage(In, split)) return mcrNoContext;
  const std::string type = LowerAscii(HeaderValue(split.Entity, "content-type"));
  // The search also accepts application/x-pkcs7-mime. Callers can tell mcrNoContext, a message
  // that cannot be split, from mcrNothing, another content type or no recipient among the
  // account's certificates.
  if (type.find("pkcs7-mime") == std::string::npos) return mcrNothing;
  TMemoryStream der(DecodeBase64(BodyOf(split.Entity))), plain;
  const int result = DecryptSmimeDer(der, plain, AUser, AOwner, ErrorText);
  if (result == mcrSuccess) {
    Out.WriteBuffer(split.OuterHeader.data(), static_cast<std::int64_t>(split.OuterHeader.size()));
    Out.WriteBuffer(plain.DataString().data(), plain.GetSize());
  } else if (result == mcrNestedObject) {
    WritePkcs7MimePart(Out, split.OuterHeader, plain.DataString(), "signed-data");
  }
  WipeString(const_cast<std::string &>(plain.DataString()));
  return result;
}

TSmimeVerifyResult VerifySmimeMessage(TStream &In, const std::vector<std::string> &TrustedRoots) {
  TSmimeVerifyResult r;
  TSmimeSplit split;
  if (!SplitSmimeMessage(In, split)) return r;
  const std::string typeValue = HeaderValue(split.Entity, "content-type");
  const std::string type = LowerAscii(typeValue);
  std::string signature, content;
  bool detached = false;
  if (type.find("multipart/signed") != std::string::npos) {
    const std::string boundary = BoundaryOf(typeValue);
    if (boundary.empty()) return r;
    const std::string body = BodyOf(split.Entity), delimiter = "--" + boundary;
    std::size_t first = body.find(delimiter);
    if (first == std::string::npos || (first != 0 && body.compare(first - 2, 2, "\r\n") != 0)) return r;
    first = body.find("\r\n", first);
    const std::size_t second = first == std::string::npos ? first : body.find("\r\n" + delimiter, first);
    if (second == std::string::npos) return r;
    // The line break before the next delimiter belongs to the delimiter and is not signed. With
    // boundary b and the body "--b\r\nHi\r\n--b", first is 3 and second 7, so the content is 7 - 3
    // - 2 = 2 characters from 5: "Hi".
    content = body.substr(first + 2, second - first - 2);
    const std::size_t sigStart = body.find("\r\n", second + 2 + delimiter.size());
    const std::size_t sigEnd = sigStart == std::string::npos ? sigStart : body.find("\r\n" + delimiter, sigStart);
    if (sigEnd == std::string::npos) return r;
    signature = DecodeBase64(BodyOf(body.substr(sigStart + 2, sigEnd - sigStart - 2)));
    detached = true;
  } else if (type.find("pkcs7-mime") != std::string::npos) {
    signature = DecodeBase64(BodyOf(split.Entity));
  } else {
    return r;
  }
  const unsigned char *p = reinterpret_cast<const unsigned char *>(signature.data());
  CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(signature.size()));
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed) {
    CMS_ContentInfo_free(cms);
    return r;
  }
  r.Signed = true;
  X509_STORE *store = X509_STORE_new();
  for (const std::string &root : TrustedRoots) {
    X509 *x = ReadX509PemOrDer(root);
    // The store takes its own reference, so x is freed at once. A root that cannot be read is
    // passed over, which can only make fewer chains trusted.
    if (x) X509_STORE_add_cert(store, x);
    X509_free(x);
  }
  // Each run needs fresh BIOs because a check consumes the data. CMS_BINARY keeps OpenSSL from
  // converting line endings, so the bytes are hashed as received. Content inside the signature
  // object is taken only when the check passed; detached content is returned either way.
  auto verify = [&](unsigned flags) {
    BIO *data = detached ? BIO_new_mem_buf(content.data(), static_cast<int>(content.size())) : nullptr;
    BIO *out = BIO_new(BIO_s_mem());
    const bool ok = CMS_verify(cms, nullptr, store, data, out, flags | CMS_BINARY) > 0;
    if (ok && !detached) {
      char *bytes = nullptr;
      const long n = BIO_get_mem_data(out, &bytes);
      content.assign(bytes, static_cast<std::size_t>(n > 0 ? n : 0));
    }
    BIO_free(data);
    BIO_free(out);
    return ok;
  };
  // Two runs keep two questions apart: whether the content matches the signature, with the chain
  // ignored, and whether the chain leads to a trusted root. An unknown issuer thus gives
  // SignatureValid true and ChainTrusted false.
  r.SignatureValid = verify(CMS_NO_SIGNER_CERT_VERIFY);
  r.ChainTrusted = r.SignatureValid && verify(0);
  r.Content = content;
  // OpenSSL knows the signers only after CMS_verify has matched them to certificates, so this must
  // follow the runs above. The certificates belong to cms, hence only the stack is freed, and
  // before cms. Addresses can be listed even when the signature failed, so read them together with
  // the two flags.
  STACK_OF(X509) *signers = CMS_get0_signers(cms);
  for (int i = 0; i < sk_X509_num(signers); ++i)
    for (const std::string &a : CertEmailAddresses(sk_X509_value(signers, i))) r.SignerAddresses.push_back(a);
  sk_X509_free(signers);
  X509_STORE_free(store);
  CMS_ContentInfo_free(cms);
  return r;
}
