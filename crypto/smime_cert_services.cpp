/*
 * Chooses certificates and keys for S/MIME mail and writes CMS signed data. Candidates come from
 * the account's own wrappers and, for encryption, from an address book reached through a
 * replaceable hook; a stored association for an address takes precedence over a search by address.
 * Where several fit an encryption or decryption, another hook may ask the user. Signing resolves
 * its certificates first, then streams the content through TSignedDataWriter in the order Begin,
 * Write, Finish.
 */
#include "crypto/smime_cert_services.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>

#include "crypto/cms_compressed.h"
#include "crypto/crypto_providers.h"
#include "crypto/token_keys.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "platform/utf.h"

// Returns a reference to a process-wide slot that the program fills by assignment. It starts
// unset, so callers test it before calling through it.
TAddrBookCertLookup &AddrBookCertLookup() {
  static TAddrBookCertLookup lookup;
  return lookup;
}

TAddrBookIssuerSerialLookup &FindAddrBookCertByIssuerSerial() {
  static TAddrBookIssuerSerialLookup lookup;
  return lookup;
}

// While this is unset, the first suitable certificate is taken without asking.
TSmimeCertChooser &SmimeCertChooser() {
  static TSmimeCertChooser chooser;
  return chooser;
}

namespace {

// The lambda takes unsigned char because tolower is undefined for negative values other than EOF.
std::string Lower(std::string S) {
  std::transform(S.begin(), S.end(), S.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return S;
}

// Both sides are in lower case: CertEmailAddresses lowers its results, and Address is lowered
// here.
bool HasAddress(X509 *Cert, const std::string &Address) {
  const auto all = CertEmailAddresses(Cert);
  return std::find(all.begin(), all.end(), Lower(Address)) != all.end();
}

// Key encipherment covers RSA key transport and key agreement covers Diffie-Hellman; either bit is
// enough.
bool MayEncryptTo(X509 *Cert) {
  const std::uint32_t usage = X509_get_key_usage(Cert);
  if (usage == UINT32_MAX) return true;  // no key usage extension
  return usage & (KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT);
}

// As in MayEncryptTo, a certificate without the key usage extension is not restricted.
bool MaySign(X509 *Cert) {
  const std::uint32_t usage = X509_get_key_usage(Cert);
  return usage == UINT32_MAX || (usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION));
}

// Finds the first association with the same address and the same purpose, signing or encrypting.
// The result points into the account's list and is valid only while that entry exists.
const TEmailCertAssociation *AssociationFor(const TSmimeAccountCerts &Account, const std::string &Address, bool Sign) {
  if (!Account.Associations) return nullptr;
  const std::u16string address = Utf8ToUtf16(Lower(Address));
  for (const auto &a : *Account.Associations) {
    std::u16string e = a->EMail;
    for (auto &ch : e)
      if (ch < 128) ch = static_cast<char16_t>(std::tolower(ch));
    if (a->Sign == Sign && e == address) return a.get();
  }
  return nullptr;
}

bool Matches(X509 *Cert, const std::vector<std::uint8_t> &Issuer, const std::vector<std::uint8_t> &Serial) {
  TX509RecipientCert r(Cert);
  return r.MatchIssuerSerial(Issuer, Serial);
}

// These are the names used in the micalg parameter of multipart/signed mail, which differ from
// OpenSSL's own digest names.
const char *MicalgOf(const EVP_MD *Md) {
  switch (EVP_MD_get_type(Md)) {
    case NID_md5: return "md5";
    case NID_sha1: return "sha-1";
    case NID_sha224: return "sha-224";
    case NID_sha256: return "sha-256";
    case NID_sha384: return "sha-384";
    case NID_sha512: return "sha-512";
    default: return "unknown";
  }
}

}  // namespace

std::vector<std::string> CertEmailAddresses(X509 *Cert) {
  std::vector<std::string> out;
  STACK_OF(OPENSSL_STRING) *emails = X509_get1_email(Cert);
  for (int i = 0; i < sk_OPENSSL_STRING_num(emails); ++i) out.push_back(Lower(sk_OPENSSL_STRING_value(emails, i)));
  X509_email_free(emails);
  return out;
}

// Resolves one certificate per address, and a single address without one makes the whole result
// null. An empty address list gives an empty list, not null.
std::unique_ptr<TRecipientCertList> FindRecipientCerts(const std::vector<std::string> &Senders,
                                                       const std::vector<std::string> &Recipients,
                                                       const TSmimeAccountCerts &Account, bool EncryptToSenders,
                                                       HWND Owner) {
  std::vector<std::string> addresses = Recipients;
  if (EncryptToSenders) addresses.insert(addresses.end(), Senders.begin(), Senders.end());
  auto list = std::make_unique<TRecipientCertList>();
  for (const std::string &address : addresses) {
    // Own certificates go in ahead of those from the address book, so they win when the first
    // usable one is taken.
    std::vector<std::unique_ptr<TX509RecipientCert>> candidates;
    if (Account.Wrappers)
      for (const auto &w : *Account.Wrappers)
        if (w->Cert() && HasAddress(w->Cert(), address)) candidates.push_back(std::make_unique<TX509RecipientCert>(w->Cert()));
    if (AddrBookCertLookup())
      for (auto &c : AddrBookCertLookup()(Lower(address)))
        if (c && HasAddress(c->Cert(), address)) candidates.push_back(std::move(c));
    std::unique_ptr<TX509RecipientCert> chosen;
    // An association selects among the candidates, so its certificate must still carry the
    // address. If it matches none of them, the general choice below applies.
    if (const TEmailCertAssociation *a = AssociationFor(Account, address, false))
      for (auto &c : candidates)
        if (c && Matches(c->Cert(), a->IssuerDer, a->SerialData)) {
          chosen = std::move(c);
          break;
        }
    if (!chosen) {
      // The distinct certificates that may encrypt (an own one may be in an address book too).
      std::vector<std::unique_ptr<TX509RecipientCert> *> usable;
      // usable and certs grow together, so one index serves both: the chooser sees certs, and its
      // answer picks the owner in usable. Ownership stays in candidates until then.
      std::vector<X509 *> certs;
      for (auto &c : candidates)
        if (c && MayEncryptTo(c->Cert()) &&
            std::none_of(certs.begin(), certs.end(), [&](X509 *x) { return X509_cmp(x, c->Cert()) == 0; })) {
          usable.push_back(&c);
          certs.push_back(c->Cert());
        }
      int pick = usable.empty() ? -1 : 0;
      if (usable.size() > 1 && SmimeCertChooser()) {
        pick = SmimeCertChooser()(Lower(address), certs, false, Owner);
        // An answer out of range counts as a cancelled choice and ends the search without an error
        // box.
        if (pick < 0 || pick >= static_cast<int>(usable.size())) return nullptr;
      }
      if (pick >= 0) chosen = std::move(*usable[static_cast<std::size_t>(pick)]);
    }
    if (!chosen) {
      ErrorBox(u"Cannot find a certificate to encrypt a message to " + Utf8ToUtf16(address), Owner);
      return nullptr;
    }
    // An address may name a certificate already in the list (the sender among the recipients).
    const bool known = std::any_of(list->begin(), list->end(), [&](const auto &r) {
      return X509_cmp(r->Cert(), chosen->Cert()) == 0;
    });
    // Someone who writes to their own address with EncryptToSenders set is looked up twice but
    // listed once.
    if (!known) list->push_back(std::move(chosen));
  }
  return list;
}

namespace {

// "The private key of "%s" on the key token "%s" cannot be used."
constexpr int kMsgTokenKeyUnusable = 6713;

// Whether an own wrapper can sign or decrypt: its key in the clear, on a
// token, or kept protected by the account.
bool HasAnyKey(const TCertWrapper &W, const TSmimeAccountCerts &Account) {
  return W.HasPrivateKey() || W.HasPrivateKeyOnToken() || (Account.HasProtectedKey && Account.HasProtectedKey(W));
}

}  // namespace

// Finds an own certificate for static-static Diffie-Hellman with the recipient. The wrapper itself
// must report a private key; one that is only on a token or only protected by the account does not
// qualify. Senders are tried in order, and the result still belongs to the account.
TCertWrapper *FindOwnKeyAgreementCert(const std::vector<std::string> &Senders, const TSmimeAccountCerts &Account,
                                      const TX509RecipientCert &Recipient) {
  if (!Account.Wrappers) return nullptr;
  for (const std::string &sender : Senders)
    for (const auto &w : *Account.Wrappers) {
      if (!w->Cert() || !w->HasPrivateKey() || !HasAddress(w->Cert(), sender)) continue;
      if (TX509RecipientCert(w->Cert()).CanEncryptByStaticStaticDiffieHellmanTo(Recipient)) return w.get();
    }
  return nullptr;
}

// Index tells the caller which recipient info of the message goes with the returned wrapper. It
// stays -1 whenever the result is null.
TCertWrapper *FindRecipientKeyWrapper(const TRecipientQuery &Recipients, const TSmimeAccountCerts &Account,
                                      int &Index, HWND Owner) {
  Index = -1;
  if (!Account.Wrappers) return nullptr;
  // Every own wrapper that is a recipient, once, with its first recipient info.
  std::vector<std::pair<TCertWrapper *, int>> found;
  // Issuers and SNs are parallel lists, and the shorter one sets the limit. If an own certificate
  // matches entries 1 and 2, it is recorded once, with index 1.
  for (std::size_t i = 0; i < Recipients.Issuers.size() && i < Recipients.SNs.size(); ++i)
    for (const auto &w : *Account.Wrappers)
      if (w->Cert() && HasAnyKey(*w, Account) && Matches(w->Cert(), Recipients.Issuers[i], Recipients.SNs[i]) &&
          std::none_of(found.begin(), found.end(), [&](const auto &f) { return f.first == w.get(); }))
        found.emplace_back(w.get(), static_cast<int>(i));
  if (found.empty()) return nullptr;
  std::size_t pick = 0;
  if (found.size() > 1 && SmimeCertChooser()) {
    std::vector<X509 *> certs;
    for (const auto &f : found) certs.push_back(f.first->Cert());
    // The address is empty because the choice is between own keys for one message, not between
    // certificates for one address.
    const int chosen = SmimeCertChooser()(std::string(), certs, true, Owner);
    if (chosen < 0 || chosen >= static_cast<int>(found.size())) return nullptr;
    pick = static_cast<std::size_t>(chosen);
  }
  Index = found[pick].second;
  return found[pick].first;
}

// Drops associations that name one of the given certificates, whether for signing or for
// encrypting. The answer tells whether the list changed.
bool RemoveFailedCertAssociations(const std::vector<std::vector<std::uint8_t>> &Issuers,
                                  const std::vector<std::vector<std::uint8_t>> &SNs,
                                  TEmailCertAssociationList &Associations) {
  const std::size_t before = Associations.size();
  std::erase_if(Associations, [&](const std::unique_ptr<TEmailCertAssociation> &a) {
    for (std::size_t i = 0; i < Issuers.size() && i < SNs.size(); ++i)
      if (a->IssuerDer == Issuers[i] && a->SerialData == SNs[i]) return true;
    return false;
  });
  return Associations.size() != before;
}

// Returns borrowed wrappers, one per signer without repeats. If one signer has no usable
// certificate, the whole result is empty, so a message is not signed for just some of them.
std::vector<TCertWrapper *> FindSigningCerts(const std::vector<std::string> &Signers,
                                             const TSmimeAccountCerts &Account) {
  std::vector<TCertWrapper *> out;
  if (!Account.Wrappers) return out;
  auto hasKey = [&Account](const TCertWrapper &W) { return HasAnyKey(W, Account); };
  for (const std::string &signer : Signers) {
    TCertWrapper *chosen = nullptr;
    // The associated certificate needs a key but is not tested for the address or the key usage;
    // those tests belong to the search below.
    if (const TEmailCertAssociation *a = AssociationFor(Account, signer, true))
      for (const auto &w : *Account.Wrappers)
        if (w->Cert() && hasKey(*w) && Matches(w->Cert(), a->IssuerDer, a->SerialData)) {
          chosen = w.get();
          break;
        }
    if (!chosen)
      for (const auto &w : *Account.Wrappers)
        if (w->Cert() && hasKey(*w) && HasAddress(w->Cert(), signer) && MaySign(w->Cert())) {
          chosen = w.get();
          break;
        }
    if (!chosen) return {};
    // Two signer addresses on one certificate lead to a single signature.
    if (std::find(out.begin(), out.end(), chosen) == out.end()) out.push_back(chosen);
  }
  return out;
}

// The free functions accept null, so this also works after a failed Begin or after Finish has
// released fData. fOpened holds just the keys opened for this writer; those taken from a wrapper's
// Key() stay with the wrapper.
TSignedDataWriter::~TSignedDataWriter() {
  BIO_free_all(fData);
  CMS_ContentInfo_free(fCms);
  for (EVP_PKEY *k : fOpened) EVP_PKEY_free(k);
}

// Must succeed before Write and Finish can do their work. On failure, what was already created is
// left for the destructor.
bool TSignedDataWriter::Begin(const std::vector<std::string> &Signers, int Flags, const std::string &ContentTypeOid,
                              HWND Owner, const TSmimeAccountCerts &Account) {
  const std::vector<TCertWrapper *> signers = FindSigningCerts(Signers, Account);
  if (signers.empty()) {
    ErrorBox(u"No valid signing certificates. Cannot sign the message using S/MIME", Owner);
    return false;
  }
  fMd = FetchDigest(Account.HashName.c_str());
  // A hash name that cannot be fetched falls back to SHA-256, and MicalgName then reports that
  // digest.
  if (!fMd) fMd = FetchDigest("SHA256");
  fFlags = Flags;
  // CMS_PARTIAL keeps the structure open so that signers can be added with a chosen digest.
  // CMS_BINARY has the bytes hashed as written, without converting line ends.
  const unsigned flags = CMS_PARTIAL | CMS_BINARY | ((Flags & sdfDetached) ? CMS_DETACHED : 0u);
  fCms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags);
  bool ok = fCms != nullptr;
  // Plain data is already the default content type, so only another type has to be set.
  if (ok && !ContentTypeOid.empty() && ContentTypeOid != kOidData) {
    // The 1 restricts the text to dotted numbers; names are not looked up.
    ASN1_OBJECT *type = OBJ_txt2obj(ContentTypeOid.c_str(), 1);
    ok = type && CMS_set1_eContentType(fCms, type);
    ASN1_OBJECT_free(type);
  }
  for (TCertWrapper *w : signers) {
    if (!ok) break;
    EVP_PKEY *key = nullptr;
    if (w->HasPrivateKeyOnToken()) {
      // A key on a token signs there, even when the wrapper holds a copy.
      key = LoadTokenPrivateKey(w->FTokenRef.Serial, w->FTokenRef.KeyId, w->Cert(), Owner);
      if (!key) {
        ErrorBox(FormatW(GetLngString(kMsgTokenKeyUnusable),
                         {w->SubjectCaptionW(), Utf8ToUtf16(w->FTokenRef.Label.empty() ? w->FTokenRef.Serial
                                                                                          : w->FTokenRef.Label)}),
                 Owner);
        ok = false;
        break;
      }
      // CMS_add1_signer takes its own reference, so this one has to be released in the destructor.
      fOpened.push_back(key);
    } else {
      key = w->Key();
      // The account is asked to open a protected key only when the wrapper has none in the clear.
      // If that yields nothing either, Begin fails without an error box of its own.
      if (!key && Account.OpenProtectedKey) {
        key = Account.OpenProtectedKey(*w, Owner);
        if (key) fOpened.push_back(key);
      }
    }
    ok = key && CMS_add1_signer(fCms, w->Cert(), key, fMd, CMS_BINARY) != nullptr;
  }
  // The digests of the signers, over the content written next; the content
  // itself is kept only when it goes inside the SignedData.
  if (ok) ok = (fData = CMS_dataInit(fCms, nullptr)) != nullptr;
  return ok;
}

// BIO_write takes an int length, so large input is split: 2.5 MiB goes out as pieces of 1, 1 and
// 0.5 MiB. A short write counts as failure.
bool TSignedDataWriter::Write(const void *Data, std::size_t Size) {
  const char *p = static_cast<const char *>(Data);
  while (Size > 0) {
    const int piece = static_cast<int>(std::min<std::size_t>(Size, 1 << 20));
    if (!fData || BIO_write(fData, p, piece) != piece) return false;
    p += piece, Size -= static_cast<std::size_t>(piece);
  }
  return true;
}

// The signatures are made here, by CMS_dataFinal, from the digests gathered while writing. The BIO
// chain must outlive that call and is released afterwards on success and failure alike, so a
// second Finish fails.
bool TSignedDataWriter::Finish(std::string &Der) {
  Der.clear();
  bool ok = fData && BIO_flush(fData) >= 0 && CMS_dataFinal(fCms, fData) == 1;
  BIO_free_all(fData);
  fData = nullptr;
  if (ok) {
    unsigned char *p = nullptr;
    // With a null pointer OpenSSL allocates the buffer itself, which is why OPENSSL_free releases
    // it.
    const int n = i2d_CMS_ContentInfo(fCms, &p);
    ok = n > 0;
    if (ok) Der.assign(reinterpret_cast<char *>(p), static_cast<std::size_t>(n));
    OPENSSL_free(p);
  }
  // Without sdfContentInfo the outer ContentInfo is stripped and Der keeps only what it wraps.
  if (ok && !(fFlags & sdfContentInfo)) {
    std::string type;
    const std::uint8_t *inner = nullptr;
    std::size_t size = 0;
    ok = DecodeContentInfo(reinterpret_cast<const std::uint8_t *>(Der.data()), Der.size(), type, inner, size);
    if (ok) Der.assign(reinterpret_cast<const char *>(inner), size);
  }
  if (!ok) Der.clear();
  return ok;
}

// Empty until Begin has chosen a digest.
std::string TSignedDataWriter::MicalgName() const { return fMd ? MicalgOf(fMd) : std::string(); }

// Runs the writer over a whole stream in chunks of 64 KiB. Output is written only once Finish has
// succeeded, so a failure while signing leaves it untouched, and MicalgName is set only when
// everything has been written.
bool CreateSignedDataStream(TStream &Content, TStream &Output, const std::vector<std::string> &Signers,
                            std::string &MicalgName, int Flags, const std::string &ContentTypeOid, HWND Owner,
                            const TSmimeAccountCerts &Account) {
  TSignedDataWriter signer;
  if (!signer.Begin(Signers, Flags, ContentTypeOid, Owner, Account)) return false;
  bool ok = true;
  {
    char chunk[65536];
    for (std::int64_t n; ok && (n = Content.Read(chunk, sizeof chunk)) > 0;)
      ok = signer.Write(chunk, static_cast<std::size_t>(n));
  }
  std::string der;
  if (ok) ok = signer.Finish(der);
  if (ok) ok = Output.Write(der.data(), static_cast<std::int64_t>(der.size())) == static_cast<std::int64_t>(der.size());
  if (ok) MicalgName = signer.MicalgName();
  return ok;
}
