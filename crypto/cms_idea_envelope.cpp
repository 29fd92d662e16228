/*
 * Builds and opens CMS EnvelopedData messages whose content is encrypted with IDEA-CBC. Encryption
 * draws a random session key and IV, wraps the key with RSA for the recipients, then encrypts the
 * padded content and assembles the DER. The reading functions all go through one parser and keep
 * no state between calls. To open a message, first recover the session key with a recipient's
 * private key, then pass that key with the same DER to the content decryption.
 */
#include "crypto/cms_idea_envelope.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <vector>

#include "crypto/cms_compressed.h"
#include "crypto/der_codec.h"
#include "crypto/idea_cipher.h"

namespace {

constexpr const char *kOidRsaEncryption = "1.2.840.113549.1.1.1";

std::string Bytes(const std::vector<std::uint8_t> &V) { return std::string(V.begin(), V.end()); }

// The parts of an IDEA EnvelopedData.
struct TParsed {
  // Kept in message order with their tags unchecked; DecryptIdeaSessionKey picks one by index.
  std::vector<TDerItem> Recipients;
  std::string EncapType, AlgorithmOid;
  // Filled only when AlgorithmOid is kOidIdeaCbc.
  TDerItem IV, Encrypted;
};

// Walks the nested DER with one reader per level. True does not mean the cipher is IDEA, so
// callers that need the IV or ciphertext must compare AlgorithmOid first.
bool Parse(const std::uint8_t *Der, std::size_t Size, TParsed &P) {
  std::string type;
  const std::uint8_t *content = nullptr;
  std::size_t contentSize = 0;
  if (!DecodeContentInfo(Der, Size, type, content, contentSize) || type != kOidEnvelopedData) return false;
  TDerReader top(content, contentSize);
  TDerItem env, version, item;
  if (!top.Expect(0x30, env)) return false;
  TDerReader body(env.Value, env.Length);
  if (!body.Expect(0x02, version) || !body.Next(item)) return false;
  if (item.Tag == 0xA0 && !body.Next(item)) return false;  // originatorInfo
  if (item.Tag != 0x31) return false;
  TDerReader set(item.Value, item.Length);
  for (TDerItem ri; !set.AtEnd();) {
    if (!set.Next(ri)) return false;
    P.Recipients.push_back(ri);
  }
  TDerItem eci, oid, alg, algOid, params;
  if (!body.Expect(0x30, eci)) return false;
  TDerReader e(eci.Value, eci.Length);
  if (!e.Expect(0x06, oid) || !e.Expect(0x30, alg)) return false;
  P.EncapType = DerOidToText(oid.Value, oid.Length);
  TDerReader a(alg.Value, alg.Length);
  if (!a.Expect(0x06, algOid)) return false;
  P.AlgorithmOid = DerOidToText(algOid.Value, algOid.Length);
  // Another cipher's parameters may have a different shape, so parsing stops here successfully
  // with IV and Encrypted unset.
  if (P.AlgorithmOid != kOidIdeaCbc) return true;
  // IDEA-CBCPar ::= SEQUENCE { iv OCTET STRING OPTIONAL }; the IV is required here.
  if (!a.Expect(0x30, params)) return false;
  TDerReader pr(params.Value, params.Length);
  // DecryptIdeaContent copies 8 bytes from the IV and relies on this length check.
  if (!pr.Expect(0x04, P.IV) || P.IV.Length != 8) return false;
  return e.Expect(0x80, P.Encrypted);  // [0] IMPLICIT OCTET STRING, primitive
}

}  // namespace

// Der is assigned only in the last step, so a failure leaves it as it was. One unusable
// certificate fails the whole call.
int EncryptIdeaEnvelope(const TRecipientCertList &Certs, const TSecretBytes &Content, const std::string &EncapType,
                        std::string &Der, X509 *&FailedCert) {
  FailedCert = nullptr;
  TSecretBytes key(16);
  std::uint8_t iv[8];
  if (RAND_bytes(key.data(), 16) != 1 || RAND_bytes(iv, 8) != 1) return ceCryptoFailed;
  std::vector<std::string> infos;
  for (const auto &r : Certs) {
    EVP_PKEY *pub = X509_get0_pubkey(r->Cert());
    if (!pub || !EVP_PKEY_is_a(pub, "RSA")) {
      FailedCert = r->Cert();
      return ceCryptoFailed;  // IDEA-CBC goes to key transport (RSA) recipients only
    }
    // PKCS #1 v1.5 padding takes at least 11 bytes, so the modulus needs 27 or more for the
    // 16-byte key. A 256-bit key has 32 and passes.
    if (EVP_PKEY_get_size(pub) < 16 + 11) {
      FailedCert = r->Cert();
      return ceKeyTooSmall;
    }
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(pub, nullptr);
    std::size_t n = 0;
    std::vector<std::uint8_t> wrapped;
    // The encrypt call with a null output only reports the buffer size needed.
    bool ok = ctx && EVP_PKEY_encrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
              EVP_PKEY_encrypt(ctx, nullptr, &n, key.data(), key.size()) > 0;
    if (ok) {
      wrapped.resize(n);
      ok = EVP_PKEY_encrypt(ctx, wrapped.data(), &n, key.data(), key.size()) > 0;
      wrapped.resize(n);
    }
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
      FailedCert = r->Cert();
      return ceSessionKeyEncryptFailed;
    }
    // The issuer is already encoded and goes in as it is; the serial bytes still need their
    // INTEGER header.
    const std::string rid = DerTLV(0x30, Bytes(r->IssuerDer()) + DerTLV(0x02, Bytes(r->SerialData())));
    // The explicit length keeps the zero byte of the DER NULL, which would otherwise end the
    // literal.
    const std::string alg = DerTLV(0x30, DerOid(kOidRsaEncryption) + std::string("\x05\x00", 2));
    infos.push_back(DerTLV(0x30, std::string("\x02\x01\x00", 3) + rid + alg + DerTLV(0x04, Bytes(wrapped))));
  }
  std::sort(infos.begin(), infos.end());  // DER orders a SET OF by its encodings
  std::string set;
  for (const auto &i : infos) set += i;
  // PKCS #7 padding to the 8-byte block.
  const std::size_t pad = 8 - Content.size() % 8;
  TSecretBytes padded(Content);
  padded.insert(padded.end(), pad, static_cast<std::uint8_t>(pad));
  TIdeaKey enc;
  IdeaExpandKey(key.data(), enc);
  std::uint8_t chain[8];
  // The cipher works on a copy, as iv itself is written into the message below.
  std::copy(iv, iv + 8, chain);
  std::string encrypted(padded.size(), '\0');
  IdeaCbcEncrypt(enc, chain, padded.data(), reinterpret_cast<std::uint8_t *>(encrypted.data()), padded.size());
  WipeSecretMemory(&enc, sizeof enc);
  WipeSecretMemory(padded.data(), padded.size());
  const std::string params = DerTLV(0x30, DerTLV(0x04, std::string(reinterpret_cast<char *>(iv), 8)));
  const std::string eci = DerTLV(0x30, DerOid(EncapType.empty() ? kOidData : EncapType) +
                                           DerTLV(0x30, DerOid(kOidIdeaCbc) + params) + DerTLV(0x80, encrypted));
  Der = EncodeContentInfo(kOidEnvelopedData, DerTLV(0x30, std::string("\x02\x01\x00", 3) + DerTLV(0x31, set) + eci));
  return 0;
}

bool IsIdeaEnvelope(const std::uint8_t *Der, std::size_t Size) {
  TParsed p;
  return Parse(Der, Size, p) && p.AlgorithmOid == kOidIdeaCbc;
}

// Index counts from zero in message order. The recipient identifier is not compared with Key, so
// the caller must pair them. SessionKey changes only on success.
bool DecryptIdeaSessionKey(const std::uint8_t *Der, std::size_t Size, int Index, EVP_PKEY *Key,
                           TSecretBytes &SessionKey) {
  TParsed p;
  if (!Key || !Parse(Der, Size, p) || Index < 0 || static_cast<std::size_t>(Index) >= p.Recipients.size()) return false;
  const TDerItem &ri = p.Recipients[static_cast<std::size_t>(Index)];
  // Key transport is the untagged SEQUENCE choice of RecipientInfo; the other kinds carry context
  // tags.
  if (ri.Tag != 0x30) return false;
  TDerReader r(ri.Value, ri.Length);
  TDerItem version, rid, alg, wrapped;
  if (!r.Expect(0x02, version) || !r.Next(rid) || !r.Expect(0x30, alg) || !r.Expect(0x04, wrapped)) return false;
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(Key, nullptr);
  std::size_t n = 0;
  TSecretBytes out;
  bool ok = ctx && EVP_PKEY_decrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
            EVP_PKEY_decrypt(ctx, nullptr, &n, wrapped.Value, wrapped.Length) > 0;
  if (ok) {
    out.resize(n);
    // n goes in as the buffer size and comes back as the real key length, which must be 16 for
    // IDEA.
    ok = EVP_PKEY_decrypt(ctx, out.data(), &n, wrapped.Value, wrapped.Length) > 0 && n == 16;
    out.resize(ok ? n : 0);
  }
  EVP_PKEY_CTX_free(ctx);
  if (ok) SessionKey = std::move(out);
  return ok;
}

int DecryptIdeaContent(const std::uint8_t *Der, std::size_t Size, const TSecretBytes &SessionKey,
                       TSecretBytes &Content, std::string &EncapType) {
  TParsed p;
  if (!Parse(Der, Size, p) || p.AlgorithmOid != kOidIdeaCbc) return ceBadInput;
  // Whole, non-empty blocks guarantee that plain.back() exists and that removing up to 8 padding
  // bytes cannot underflow.
  if (SessionKey.size() != 16 || p.Encrypted.Length == 0 || p.Encrypted.Length % 8) return ceCryptoFailed;
  TIdeaKey enc, dec;
  IdeaExpandKey(SessionKey.data(), enc);
  // CBC decryption runs the block cipher backwards, which in IDEA takes inverted subkeys.
  IdeaInvertKey(enc, dec);
  std::uint8_t chain[8];
  std::copy(p.IV.Value, p.IV.Value + 8, chain);
  TSecretBytes plain(p.Encrypted.Length);
  IdeaCbcDecrypt(dec, chain, p.Encrypted.Value, plain.data(), plain.size());
  WipeSecretMemory(&enc, sizeof enc);
  WipeSecretMemory(&dec, sizeof dec);
  const std::uint8_t pad = plain.back();
  if (pad == 0 || pad > 8) return ceCryptoFailed;  // the same failure as a wrong key
  // With 16 bytes ending in 03 03 03, the last three are checked and 13 remain.
  for (std::size_t i = plain.size() - pad; i < plain.size(); ++i)
    if (plain[i] != pad) return ceCryptoFailed;
  plain.resize(plain.size() - pad);
  Content = std::move(plain);
  EncapType = p.EncapType;
  return 0;
}
