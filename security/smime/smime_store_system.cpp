/*
 * Signs and encrypts whole messages by combining address lookup in the token's certificate stores
 * with OpenSSL's CMS functions. Both operations split the message, acquire the provider module,
 * open the stores, and find a certificate for each address; one address without a usable
 * certificate ends the operation. The CMS object is then built completely in memory, so a failure
 * up to that point leaves the output stream untouched. Lookup first tries the choice held in the
 * account's list and then asks the user, and in both cases the certificate is verified before it
 * is taken. Signing and encryption share that list, told apart by each entry's Sign flag.
 */
#include "security/smime/smime_store_system.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <algorithm>

#include "config/security_settings.h"
#include "crypto/msg_crypto_interface.h"
#include "crypto/pkcs_objects.h"
#include "crypto/token_keys.h"
#include "foundation/message_boxes.h"
#include "foundation/text_utils.h"
#include "msgformat/encoded_words.h"
#include "platform/utf.h"
#include "security/smime/smime_framing.h"

namespace {

// Choices keep the serial number least significant byte first, as the
// account's file has always held it; certificates give it the other way.
std::string Reversed(std::string S) {
  // S is a copy, so the caller's bytes stay as they were. The same call converts in both
  // directions: 01 02 03 becomes 03 02 01, and a second pass restores it.
  std::reverse(S.begin(), S.end());
  return S;
}

// Each kind has its own switch, so turning off remembering for encryption leaves the signing
// choices in place.
bool Remembered(bool Signing) {
  const TSMIMESettings &s = SMIMESettings();
  return Signing ? s.CrAPIDefSign : s.CrAPIDefEncrypt;
}

// Replaces the first "%s" and no other. The search runs once, so a "%s" inside the address itself
// stays plain text, and a pattern without the mark comes back unchanged.
std::u16string Formatted(const std::u16string &Pattern, const std::u16string &Address) {
  std::u16string out = Pattern;
  const std::size_t at = out.find(u"%s");
  if (at != std::u16string::npos) out.replace(at, 2, Address);
  return out;
}

// The intermediates a chain may take from: every certificate of the token.
TCertCheckExtras ExtrasOf(TSystemStores &Stores) {
  // The pointers are taken with get() and hold no reference of their own, so Stores has to outlive
  // the returned extras.
  TCertCheckExtras extras;
  for (const char *name : {"MY", "AddressBook"})
    for (const auto &c : Stores.Store(name).Certs()) extras.Certs.push_back(c.Cert.get());
  return extras;
}

// Why a certificate cannot be taken, after "The certificate is invalid...".
std::u16string InvalidReason(int Result, std::uint32_t Trust, int Policy) {
  // Each detail value belongs to one result: Trust is read for vcpTrustError and Policy, an
  // OpenSSL verification code, for vcpPolicyError. Other results without a text give an empty
  // string, so the box then shows its first sentence alone.
  switch (Result) {
    case vcpTrustError: return TrustStatusText(Trust, u"\r\n");
    case vcpWrongPurpose: return u"The certificate cannot be used for this purpose";
    case vcpRootNotAllowed: return u"This root certificate is not allowed by Pellam";
    case vcpPolicyError: return Utf8ToUtf16(X509_verify_cert_error_string(Policy));
    default: return std::u16string();
  }
}

std::string ReadRest(TStream &S) { return S.ReadString(INT64_MAX); }

std::string DerOfCms(CMS_ContentInfo *Cms) {
  // Given a null pointer, i2d_CMS_ContentInfo allocates the buffer itself, so it must be released
  // with OPENSSL_free. A failed encoding becomes an empty string, which both callers treat as
  // failure.
  unsigned char *buf = nullptr;
  const int n = i2d_CMS_ContentInfo(Cms, &buf);
  std::string der = n > 0 ? std::string(reinterpret_cast<char *>(buf), static_cast<std::size_t>(n)) : std::string();
  OPENSSL_free(buf);
  return der;
}

// Takes the reason from OpenSSL's pending errors, so call it right after the failing step, before
// cleanup or other OpenSSL calls can change them.
void ShowFailure(const std::u16string &What, HWND Owner) {
  const std::u16string reason = OpenSslErrorText();
  ErrorBox(reason.empty() ? What : What + u"\r\n\r\n" + reason, Owner);
}

}  // namespace

// The object is built on the first call and shared from then on. It has no data members, so
// nothing carries over from one message to the next.
TSmimeStoreAbstract &SystemSmimeStore() {
  static TSmimeStoreCryptoAPIImplementation store;
  return store;
}

bool FindAssociation(const std::u16string &Address, TSmimeAccount &AUser, bool Signing, std::string &Issuer,
                     std::string &Serial) {
  TSCEmailCrAPIList *list = AUser.SCEmailsCrAPI();
  if (!list) return false;
  // A lookup can therefore change the account: choices of this kind left from when the setting was
  // on are dropped here. The change is reported only if the list really shrank.
  if (!Remembered(Signing)) {
    const std::size_t before = list->size();
    std::erase_if(*list, [&](const auto &a) { return a->Sign == Signing; });
    if (list->size() != before) AUser.SCEmailsCrAPIChanged();
    return false;
  }
  // The first match wins and the address is compared exactly, so callers must pass it in the same
  // decoded form that RememberAssociation stored.
  for (const auto &a : *list)
    if (a->Sign == Signing && a->EMail == Address) {
      Issuer = a->IssuerData;
      Serial = Reversed(a->SerialData);
      return true;
    }
  return false;
}

void ForgetAssociation(const std::u16string &Address, TSmimeAccount &AUser, bool Signing) {
  TSCEmailCrAPIList *list = AUser.SCEmailsCrAPI();
  if (!list) return;
  const std::size_t before = list->size();
  // Takes out duplicates too; a leftover entry would be found again by the next lookup. The
  // address's choice of the other kind stays.
  std::erase_if(*list, [&](const auto &a) { return a->Sign == Signing && a->EMail == Address; });
  if (list->size() != before) AUser.SCEmailsCrAPIChanged();
}

// Appends without looking for an older entry, which FindAssociation would return first.
// FindCryptoAPICertForAddress gets here only after finding no entry or after ForgetAssociation
// removed it.
void RememberAssociation(X509 *Cert, const std::u16string &Address, TSmimeAccount &AUser, bool Signing) {
  if (!Remembered(Signing) || !Cert) return;
  TSCEmailCrAPIList *list = AUser.SCEmailsCrAPI();
  if (!list) return;
  auto a = std::make_unique<TSCEmailCrAPI>();
  a->EMail = Address;
  a->Sign = Signing;
  a->IssuerData = CertIssuerDer(Cert);
  a->SerialData = Reversed(CertSerialBytes(Cert));
  list->push_back(std::move(a));
  AUser.SCEmailsCrAPIChanged();
}

bool FindCryptoAPICertForAddress(TSystemStores &Stores, const std::string &Address, TCertStore &Result,
                                 TCertificatePurpose Purpose, bool Signing, HWND AOwner, TSmimeAccount &AUser,
                                 TCertStore *ChainStore) {
  // The decoded form is used throughout: as the key in the list of choices, for the search by
  // e-mail, and in the texts shown to the user.
  std::u16string address;
  DecodeIDNAddress(Address, true, address);
  const TCertCheckExtras extras = ExtrasOf(Stores);
  std::string issuer, serial;
  if (FindAssociation(address, AUser, Signing, issuer, serial)) {
    if (const TSystemCert *c = Stores.FindByIssuerSerial(issuer, serial)) {
      std::uint32_t trust = 0;
      int policy = 0;
      // A certificate can outlast its key on the token, so for signing the key is checked again
      // even though the choice was valid when it was made.
      if ((!Signing || c->HasPrivateKey) &&
          VerifyCertForPurpose(c->Cert.get(), trust, policy, &extras, nullptr, Purpose, ChainStore) == vcpValid) {
        Result.Add(*c);
        return true;
      }
    }
    // The remembered certificate is gone or no longer good for this.
    ForgetAssociation(address, AUser, Signing);
  }
  // The candidates: a signature needs a certificate whose key is on the token.
  TCertStore candidates;
  const std::string wanted = Utf16ToUtf8(address);
  for (const char *name : TSystemStores::kNames) {
    const std::vector<TSystemCert> &certs = Stores.Store(name).Certs();
    // Each search resumes after the last hit, so several certificates for one address all become
    // candidates. With matches at 0 and 3 the searches start at 0, 1 and 4, and the negative
    // result of the last one ends the loop.
    for (int i = FindCertByEmail(certs, wanted); i >= 0; i = FindCertByEmail(certs, wanted, i + 1))
      if (!Signing || certs[i].HasPrivateKey) candidates.Add(certs[i]);
  }
  if (candidates.Count() == 0) {
    // Without an owner window the missing certificate is reported by the return value alone.
    if (AOwner)
      ErrorBox(Formatted(Signing ? u"Cannot find a certificate to sign a message from %s"
                                 : u"Cannot find a certificate to encrypt a message to %s",
                         address),
               AOwner);
    return false;
  }
  const bool remembered = Remembered(Signing);
  const std::u16string text =
      Formatted(Signing ? (remembered ? u"Select a certificate you wish to use to sign messages from %s"
                                      : u"Select a certificate to sign the message from %s")
                        : (remembered ? u"Select a certificate you wish to use to encrypt messages to %s"
                                      : u"Select a certificate to encrypt the message to %s"),
                address);
  // Repeats until a chosen certificate verifies or the user gives up; a rejected one stays in the
  // list. With no dialog installed the choice is -1, which counts as cancelling, so the loop
  // cannot spin.
  for (;;) {
    const int chosen = SelectCertificateDialog() ? SelectCertificateDialog()(candidates, AOwner, u"Select Certificate", text)
                                                 : -1;
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= candidates.Count()) return false;
    const TSystemCert &c = candidates[static_cast<std::size_t>(chosen)];
    std::uint32_t trust = 0;
    int policy = 0;
    const int r = VerifyCertForPurpose(c.Cert.get(), trust, policy, &extras, nullptr, Purpose, ChainStore);
    if (r == vcpValid) {
      // Stored only after verification, so a rejected choice does not come back with the next
      // message.
      RememberAssociation(c.Cert.get(), address, AUser, Signing);
      Result.Add(c);
      return true;
    }
    ErrorBox(u"The certificate is invalid. Please use another certificate.\r\n" + InvalidReason(r, trust, policy),
             AOwner);
  }
}

bool TSmimeStoreCryptoAPIImplementation::Sign(TStream &InS_RFC822, TStream &OutS, TSmimeAccount &AUser, HWND AOwner,
                                              bool ABinaryOutput, bool AExternalData) {
  TSmimeSplit split;
  if (!SplitSmimeMessage(InS_RFC822, split)) return false;
  std::string module;
  std::u16string reason;
  if (!AcquireProvider(module, reason)) {
    ShowProviderFailure(reason, AOwner);
    return false;
  }
  TSystemStores stores(module, AOwner);
  TCertStore signers, chains;
  for (const std::string &sender : split.Senders)
    if (!FindCryptoAPICertForAddress(stores, sender, signers, cpVerifyMailMessage, true, AOwner, AUser, &chains))
      return false;
  // Reached with no signer when the message names no sender, since the loop above then does
  // nothing.
  if (signers.Count() == 0) {
    ErrorBox(u"Cannot sign the message", AOwner);
    return false;
  }
  std::string micalg;
  // The digest and its micalg name come from one call, so the name passed to WriteSignedOutput
  // matches the digest used by the signer.
  const EVP_MD *md = DigestOfAlgId(SMIMESettings().CSPHash, micalg);
  const TSystemCert &signer = signers[0];
  EVP_PKEY *key = LoadTokenPrivateKey(signer.TokenSernum, signer.KeyId, signer.Cert.get(), AOwner, stores.TokenPin(signer.TokenSernum));
  if (!key) {
    ErrorBox(u"Cannot sign the message\r\n\r\nThe private key on the token cannot be used.", AOwner);
    return false;
  }
  // The stack borrows its certificates from chains, hence sk_X509_free below, which frees the
  // stack but not its elements.
  STACK_OF(X509) *certs = sk_X509_new_null();
  // The signer's own certificate goes in with the signer (twice is refused).
  for (const auto &c : chains.Certs())
    if (X509_cmp(c.Cert.get(), signer.Cert.get()) != 0) sk_X509_push(certs, c.Cert.get());
  // CMS_PARTIAL keeps the structure open so that the signer can be added with the chosen digest
  // before CMS_final hashes the data. CMS_BINARY stops OpenSSL from translating line ends, and
  // CMS_DETACHED leaves the content out of the DER.
  const unsigned flags = CMS_BINARY | CMS_PARTIAL | (AExternalData ? CMS_DETACHED : 0u);
  CMS_ContentInfo *cms = CMS_sign(nullptr, nullptr, certs, nullptr, flags);
  BIO *data = BIO_new_mem_buf(split.Entity.data(), static_cast<int>(split.Entity.size()));
  const bool signedOk = cms && CMS_add1_signer(cms, signer.Cert.get(), key, md, CMS_BINARY) &&
                        CMS_final(cms, data, nullptr, flags) == 1;
  const std::string der = signedOk ? DerOfCms(cms) : std::string();
  if (!signedOk || der.empty()) ShowFailure(u"Cannot sign the message", AOwner);
  BIO_free(data);
  CMS_ContentInfo_free(cms);
  sk_X509_free(certs);
  EVP_PKEY_free(key);
  if (der.empty()) return false;
  const bool ok = WriteSignedOutput(OutS, split, der, micalg, ABinaryOutput, AExternalData);
  // WriteSignedOutput is given split with the entity in it, so the wipe has to come after the
  // call.
  WipeString(split.Entity);
  return ok;
}

bool TSmimeStoreCryptoAPIImplementation::Encrypt(TStream &InS_RFC822, TStream &OutS, TSmimeAccount &AUser,
                                                 HWND AOwner, TStream *ABinaryInput, bool ABinaryOutput,
                                                 bool AForceAdminGost28147Nodes) {
  (void)AForceAdminGost28147Nodes;
  TSmimeSplit split;
  if (!SplitSmimeMessage(InS_RFC822, split)) return false;
  // A list set in the account replaces the message's own recipients; the senders can still be
  // added to it below.
  std::vector<std::string> recipients = AUser.OnlyRecipients.empty() ? split.Recipients : AUser.OnlyRecipients;
  if (SMIMESettings().EncryptToSenders)
    for (const std::string &s : split.Senders)
      if (std::find(recipients.begin(), recipients.end(), s) == recipients.end()) recipients.push_back(s);
  if (recipients.empty()) {
    ErrorBox(u"The message to encrypt has no recipients", AOwner);
    return false;
  }
  std::string module;
  std::u16string reason;
  if (!AcquireProvider(module, reason)) {
    ShowProviderFailure(reason, AOwner);
    return false;
  }
  TSystemStores stores(module, AOwner);
  TCertStore found;
  // One recipient without a certificate stops the whole message, so it is not encrypted for just
  // some of them. No chain is collected, as the recipients' certificates alone are needed.
  for (const std::string &r : recipients)
    if (!FindCryptoAPICertForAddress(stores, r, found, cpEncryptMailMessage, false, AOwner, AUser, nullptr))
      return false;
  std::string content = ABinaryInput ? ReadRest(*ABinaryInput) : split.Entity;
  STACK_OF(X509) *certs = sk_X509_new_null();
  for (const auto &c : found.Certs()) sk_X509_push(certs, c.Cert.get());
  BIO *in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
  // AES-256 becomes AES-256-GCM (AuthEnvelopedData) when every recipient
  // says in its certificate that it reads it.
  const EVP_CIPHER *cipher = CipherOfAlgId(SMIMESettings().CSPEncrypt);
  // EVP_aes_256_cbc returns the same static object each time, so comparing pointers identifies the
  // cipher. The empty test matters because all_of is true for an empty range.
  if (cipher == EVP_aes_256_cbc() && !found.Certs().empty() &&
      std::all_of(found.Certs().begin(), found.Certs().end(),
                  [](const TSystemCert &c) { return CertReadsAes256Gcm(c.Cert.get()); }))
    cipher = EVP_aes_256_gcm();
  CMS_ContentInfo *cms = CMS_encrypt(certs, in, cipher, CMS_BINARY);
  const std::string der = cms ? DerOfCms(cms) : std::string();
  if (der.empty()) ShowFailure(u"Cannot encrypt the message", AOwner);
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  sk_X509_free(certs);
  WipeString(content);
  WipeString(split.Entity);
  if (der.empty()) return false;
  try {
    if (ABinaryOutput)
      OutS.WriteBuffer(der.data(), static_cast<std::int64_t>(der.size()));
    else
      WritePkcs7MimePart(OutS, split.OuterHeader, der, EnvelopeSmimeType(der));
  } catch (const std::exception &) {
    return false;  // a short write
  }
  return true;
}
