/*
 * Derives the secrets and record keys, computes the record MACs and builds or checks the Finished
 * messages for SSL 3.0 to TLS 1.2, with one class per version. The classes hold no data of their
 * own: they read and write the engine E and the security parameters passed in, so TLSVersionClass
 * can hand out shared constant objects. ComputeMasterSecret has to run first, because
 * GenerateKeyBlock and both Finished methods read E.MasterSecret. GenerateKeyBlock then expands
 * that secret, and LoadKeyBlock cuts the result into the pending client and server parameters. The
 * Finished methods also depend on the running handshake hashes, so their place between the hash
 * updates matters.
 */
#include "net/tls/tls_version_specific.h"

#include <cstring>
#include <string>

#include <openssl/crypto.h>

#include "net/tls/tls_encoder.h"
#include "net/tls/tls_prf.h"

namespace {

// Writes Seq big-endian into the eight bytes at P, lowest byte last: 258 becomes 0 0 0 0 0 0 1 2.
// The caller must provide room for all eight.
void PutSeq(std::uint8_t *P, std::uint64_t Seq) {
  for (int i = 7; i >= 0; --i) {
    P[i] = static_cast<std::uint8_t>(Seq);
    Seq >>= 8;
  }
}

// Takes an explicit length because randoms and digests may contain zero bytes, which would cut a C
// string short.
std::string Str(const std::uint8_t *P, std::size_t N) { return std::string(reinterpret_cast<const char *>(P), N); }

}  // namespace

// The four version classes are friends of the engine: they read and fill its
// secrets, hashes and pending states.
class TTLSVersionSpecificSSL30 : public TTLSVersionSpecificAbstract {
public:
  bool SendFinished(TTLSEncoderImplementation &E) const override;
  bool ComputeMasterSecret(TTLSEncoderImplementation &E, const std::uint8_t *Pre, std::size_t Size) const override;
  bool GenerateKeyBlock(TTLSEncoderImplementation &E) const override;
  bool CheckFinished(TTLSEncoderImplementation &E, const std::uint8_t *Data, std::size_t Size) const override;
  bool CalcMAC(TTLSEncoderImplementation &E, TSecurityParameters &P, std::vector<std::uint8_t> &Mac,
               std::size_t DataLen, const std::uint8_t *Data, std::uint8_t VersionMinor, std::uint8_t VersionMajor,
               std::uint8_t ContentType) const override;
  void BuildClientKeyExchangeMessage(const std::uint8_t *Encrypted, std::size_t Size,
                                     std::vector<std::uint8_t> &Out) const override;
  // True makes KeyBlockSize reserve two IVs and LoadKeyBlock install them; the two must agree or
  // the key block is rejected.
  bool IsIvDerivedFromMasterSecret() const override { return true; }
  std::uint8_t VersionMinor() const override { return 0; }

  // The 36-byte Finished value with the sender's four bytes, on copies of
  // the running hashes; empty on a hash failure.
  static std::string FinishedValue(TTLSEncoderImplementation &E, const char *Sender);
};

// Base of the later TLS versions too. Its Finished, master secret and key block code calls the
// virtual PRF, and its Finished code the virtual HandshakeDigest, so a version with other hashes
// replaces just those two.
class TTLSVersionSpecificTLS10 : public TTLSVersionSpecificAbstract {
public:
  bool SendFinished(TTLSEncoderImplementation &E) const override;
  bool ComputeMasterSecret(TTLSEncoderImplementation &E, const std::uint8_t *Pre, std::size_t Size) const override;
  bool GenerateKeyBlock(TTLSEncoderImplementation &E) const override;
  bool CheckFinished(TTLSEncoderImplementation &E, const std::uint8_t *Data, std::size_t Size) const override;
  bool CalcMAC(TTLSEncoderImplementation &E, TSecurityParameters &P, std::vector<std::uint8_t> &Mac,
               std::size_t DataLen, const std::uint8_t *Data, std::uint8_t VersionMinor, std::uint8_t VersionMajor,
               std::uint8_t ContentType) const override;
  void BuildClientKeyExchangeMessage(const std::uint8_t *Encrypted, std::size_t Size,
                                     std::vector<std::uint8_t> &Out) const override;
  bool IsIvDerivedFromMasterSecret() const override { return true; }
  std::uint8_t VersionMinor() const override { return 1; }

protected:
  // The PRF of this version over the engine's suite.
  virtual bool PRF(const TTLSEncoderImplementation &E, const void *Secret, std::size_t SecretSize,
                   const std::string &Seed, void *Out, std::size_t OutSize) const;
  // The digest of the handshake messages so far that the Finished covers.
  virtual bool HandshakeDigest(TTLSEncoderImplementation &E, std::string &Out) const;
  // The 12-byte verify data with Label, empty on failure (alert raised).
  std::string VerifyData(TTLSEncoderImplementation &E, const char *Label) const;
};

// Same derivations as TLS 1.0, but CBC records carry their own IV from this version on, so the key
// block ends after the keys.
class TTLSVersionSpecificTLS11 : public TTLSVersionSpecificTLS10 {
public:
  bool IsIvDerivedFromMasterSecret() const override { return false; }
  std::uint8_t VersionMinor() const override { return 2; }
};

// Replaces the MD5 and SHA-1 pair with a single hash chosen by the cipher suite; the MAC, message
// layouts and IV rule are inherited.
class TTLSVersionSpecificTLS12 : public TTLSVersionSpecificTLS11 {
public:
  std::uint8_t VersionMinor() const override { return 3; }

protected:
  bool PRF(const TTLSEncoderImplementation &E, const void *Secret, std::size_t SecretSize, const std::string &Seed,
           void *Out, std::size_t OutSize) const override;
  bool HandshakeDigest(TTLSEncoderImplementation &E, std::string &Out) const override;
};

// ---- shared ----

std::size_t TTLSVersionSpecificAbstract::KeyBlockSize(const TTLSEncoderImplementation &E) const {
  // Needs the suite to be set already. Example with 16-byte keys, a 20-byte MAC and 16-byte
  // blocks: 2*16 + 2*20 + 2*16 = 104 bytes for TLS 1.0, and 72 for TLS 1.1, which leaves out the
  // IVs.
  const TTLSCipherSuiteInfo &s = *E.Suite;
  std::size_t n = 2 * static_cast<std::size_t>(BulkKeySize(s));
  // AEAD suites authenticate inside the cipher, so no MAC secrets are counted: 16-byte keys with a
  // 4-byte fixed IV give 32 + 8 = 40.
  if (IsAead(s)) return n + 2 * static_cast<std::size_t>(AeadFixedIvSize(s));
  n += 2 * static_cast<std::size_t>(MacSize(s));
  if (IsIvDerivedFromMasterSecret()) n += 2 * static_cast<std::size_t>(BulkBlockSize(s));
  return n;
}

// Cuts the block in the order the protocol fixes: MAC secrets, keys, IVs, with the client's part
// before the server's in each pair. Changing the order of the take calls would give both sides
// different keys.
bool TTLSVersionSpecificAbstract::LoadKeyBlock(TTLSEncoderImplementation &E, const std::uint8_t *Block,
                                               std::size_t Size) const {
  const TTLSCipherSuiteInfo &s = *E.Suite;
  TSecurityParameters &c = *E.PendingClient, &v = *E.PendingServer;
  std::size_t pos = 0;
  // Returns the current position and moves past n bytes. It checks no bounds itself; the size
  // comparison below has to come before the first call.
  auto take = [&](std::size_t n) {
    const std::uint8_t *p = Block + pos;
    pos += n;
    return p;
  };
  if (KeyBlockSize(E) != Size) return false;
  const std::size_t key = static_cast<std::size_t>(BulkKeySize(s));
  if (IsAead(s)) {
    // Both keys are taken before the IVs, although they are installed last, because the position
    // only moves forward.
    const std::uint8_t *ck = take(key), *sk = take(key);
    const std::size_t iv = static_cast<std::size_t>(AeadFixedIvSize(s));
    std::memcpy(c.FixedIV.data(), take(iv), iv);
    std::memcpy(v.FixedIV.data(), take(iv), iv);
    // A 4-byte fixed IV is the GCM form, where each record carries the other 8 nonce bytes. With a
    // longer one, such as the 12 bytes of ChaCha20-Poly1305, nothing is sent and the nonce comes
    // from the IV and the sequence number.
    c.ExplicitNonce = v.ExplicitNonce = iv == 4;
    return c.AeadCipher->SetPrivateKey(ck, key) && v.AeadCipher->SetPrivateKey(sk, key) && pos == Size;
  }
  // Read from the MAC object, while KeyBlockSize used the suite's figure; the pending parameters
  // must therefore have been set up for this same suite.
  const std::size_t mac = static_cast<std::size_t>(c.MACAlgorithm->HashSize());
  const std::uint8_t *cm = take(mac), *sm = take(mac);
  c.MACSecretData.assign(cm, cm + mac);
  v.MACSecretData.assign(sm, sm + mac);
  const std::uint8_t *ck = take(key), *sk = take(key);
  if (!c.BulkCipherAlgorithm->SetPrivateKey(ck, key) || !v.BulkCipherAlgorithm->SetPrivateKey(sk, key)) return false;
  const std::size_t block = static_cast<std::size_t>(BulkBlockSize(s));
  // A block size of zero means the cipher has no IV to load.
  if (IsIvDerivedFromMasterSecret() && block) {
    const std::uint8_t *ci = take(block), *si = take(block);
    if (!c.BulkCipherAlgorithm->SetIVEx(ci, block) || !v.BulkCipherAlgorithm->SetIVEx(si, block)) return false;
  }
  // Success also requires that the slices used up the block exactly.
  return pos == Size;
}

// ---- SSL 3.0 ----

std::string TTLSVersionSpecificSSL30::FinishedValue(TTLSEncoderImplementation &E, const char *Sender) {
  // Each half is H(master + pad2 + H(messages + sender + master + pad1)). MD5 comes first and
  // gives 16 bytes, SHA-1 adds 20, hence 36.
  std::string out;
  const std::string master = Str(E.MasterSecret.data(), 48);
  THashPrimitive *hashes[2] = {E.HandshakeMD5.get(), E.HandshakeSHA1.get()};
  for (THashPrimitive *h : hashes) {
    // The padding length goes with the hash: 48 bytes for MD5 (16-byte digest), 40 for SHA-1.
    const std::size_t padLen = h->HashSize() == 16 ? 48 : 40;
    const std::string pad1(padLen, '\x36'), pad2(padLen, '\x5C');
    std::vector<std::uint8_t> inner;
    std::size_t n = 0;
    // The context is stored before the sender, secret and padding go in and loaded again after the
    // final, so the running hash continues with the handshake messages alone. Without that, the
    // next Finished value would be wrong.
    if (!h->HashStoreContext() || !h->HashUpdate(Sender, 4) || !h->HashUpdate(master.data(), 48) ||
        !h->HashUpdate(pad1.data(), padLen) || !h->HashFinal(inner, n) || !h->HashLoadContext())
      return std::string();
    const std::string outerIn = master + pad2 + Str(inner.data(), n);
    // The outer hash is a separate one-shot digest, so the running hash object is not touched
    // again.
    const std::string d = DigestOf(h->HashSize() == 16 ? "MD5" : "SHA1", outerIn.data(), outerIn.size());
    if (d.empty()) return std::string();
    out += d;
  }
  return out;
}

bool TTLSVersionSpecificSSL30::SendFinished(TTLSEncoderImplementation &E) const {
  const std::string v = FinishedValue(E, "CLNT");
  if (v.size() != 36) return E.RaiseAlert(adInternalError, te_CalcFinished_Hash);
  // Handshake header: the type and a 24-bit length that excludes these four bytes.
  std::vector<std::uint8_t> msg = {htFinished, 0, 0, 36};
  msg.insert(msg.end(), v.begin(), v.end());
  // Must follow FinishedValue: our Finished does not cover itself, but the server's Finished
  // covers ours.
  if (!E.UpdateHandshakeHashes(msg.data(), msg.size()))
    return E.RaiseAlert(adInternalError, te_GenerateFinishedVerifyData_UpdateHandshake);
  if (!E.CheckMacDataLayer(20)) return false;
  return E.WriteRecord(ctHandshake, msg.data(), msg.size());
}

bool TTLSVersionSpecificSSL30::ComputeMasterSecret(TTLSEncoderImplementation &E, const std::uint8_t *Pre,
                                                   std::size_t Size) const {
  // Client random first here; the key block below uses the reverse order. Both orders are fixed by
  // the protocol.
  const std::string seed = Str(E.ClientRandom.data(), 32) + Str(E.ServerHello->Random.data(), 32);
  if (!SSL3Expand(Pre, Size, seed.data(), seed.size(), E.MasterSecret.data(), 48))
    return E.RaiseAlert(adInternalError, te_ComputeMasterSecret_tls1_PRF);
  return true;
}

bool TTLSVersionSpecificSSL30::GenerateKeyBlock(TTLSEncoderImplementation &E) const {
  // Server random first, the opposite of the master secret seed.
  const std::string seed = Str(E.ServerHello->Random.data(), 32) + Str(E.ClientRandom.data(), 32);
  TSecretBytes block(KeyBlockSize(E));
  if (!SSL3Expand(E.MasterSecret.data(), 48, seed.data(), seed.size(), block.data(), block.size()))
    return E.RaiseAlert(adInternalError, te_GenerateKeyBlock_tls1_PRF);
  if (!LoadKeyBlock(E, block.data(), block.size())) return E.RaiseAlert(adInternalError, te_GenerateKeyBlockCipher);
  return true;
}

bool TTLSVersionSpecificSSL30::CheckFinished(TTLSEncoderImplementation &E, const std::uint8_t *Data,
                                             std::size_t Size) const {
  // Guards the 36-byte comparison below. A wrong length returns false without raising an alert
  // here, unlike a mismatch.
  if (Size != 36) return false;
  // The running hashes must not yet include the message being checked, since the server computed
  // its value before sending it.
  const std::string v = FinishedValue(E, "SRVR");
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not show how much
  // of the value matched.
  if (v.size() != 36 || CRYPTO_memcmp(v.data(), Data, 36) != 0) return E.RaiseAlert(adDecryptError, te_CheckFinished);
  return true;
}

bool TTLSVersionSpecificSSL30::CalcMAC(TTLSEncoderImplementation &E, TSecurityParameters &P,
                                       std::vector<std::uint8_t> &Mac, std::size_t DataLen, const std::uint8_t *Data,
                                       std::uint8_t, std::uint8_t, std::uint8_t ContentType) const {
  // SSL 3.0 uses an older construction than HMAC: the pads are appended to the secret instead of
  // being XORed with it. The version bytes are not part of the input, so those two parameters stay
  // unnamed.
  THashPrimitive &h = *P.MACAlgorithm;
  const std::size_t hs = static_cast<std::size_t>(h.HashSize());
  // The largest multiple of the digest size within 48: 48 for a 16-byte digest, 40 for a 20-byte
  // one.
  const std::size_t padLen = (48 / hs) * hs;
  const std::string pad1(padLen, '\x36'), pad2(padLen, '\x5C');
  // Eight bytes of sequence number, one of content type and two of length; the length field holds
  // only the low 16 bits of DataLen.
  std::uint8_t head[11];
  PutSeq(head, P.SequenceNumber);
  head[8] = ContentType;
  head[9] = static_cast<std::uint8_t>(DataLen >> 8);
  head[10] = static_cast<std::uint8_t>(DataLen);
  std::vector<std::uint8_t> inner;
  std::size_t n = 0;
  const auto &secret = P.MACSecretData;
  bool ok = h.HashInit() && h.HashUpdate(secret.data(), secret.size()) && h.HashUpdate(pad1.data(), padLen) &&
            h.HashUpdate(head, sizeof head) && h.HashUpdate(Data, DataLen) && h.HashFinal(inner, n);
  // The same hash object is restarted for the outer pass, which works because the inner digest has
  // already been copied out.
  ok = ok && h.HashInit() && h.HashUpdate(secret.data(), secret.size()) && h.HashUpdate(pad2.data(), padLen) &&
       h.HashUpdate(inner.data(), n) && h.HashFinal(Mac, n);
  if (!ok) return E.RaiseAlert(adInternalError, te_CalcMACHMACFinal);
  // Advances once per successful MAC, so this must be called exactly once for each record and in
  // record order, or the two sides' counters drift apart.
  ++P.SequenceNumber;
  return true;
}

void TTLSVersionSpecificSSL30::BuildClientKeyExchangeMessage(const std::uint8_t *Encrypted, std::size_t Size,
                                                             std::vector<std::uint8_t> &Out) const {
  // SSL 3.0 puts the encrypted secret straight after the header with no length of its own: for 256
  // bytes the length field is 0 1 0.
  Out = {htClientKeyExchange, static_cast<std::uint8_t>(Size >> 16), static_cast<std::uint8_t>(Size >> 8),
         static_cast<std::uint8_t>(Size)};
  Out.insert(Out.end(), Encrypted, Encrypted + Size);
}

// ---- TLS 1.0 and 1.1 ----

bool TTLSVersionSpecificTLS10::PRF(const TTLSEncoderImplementation &, const void *Secret, std::size_t SecretSize,
                                   const std::string &Seed, void *Out, std::size_t OutSize) const {
  // The suite is ignored, as this version's PRF always combines MD5 and SHA-1.
  return TLS1PRF(Secret, SecretSize, Seed.data(), Seed.size(), Out, OutSize);
}

bool TTLSVersionSpecificTLS10::HandshakeDigest(TTLSEncoderImplementation &E, std::string &Out) const {
  std::vector<std::uint8_t> md5, sha1;
  std::size_t n1 = 0, n2 = 0;
  // Peeking leaves the running hashes open, so later handshake messages can still be added. The
  // result is 16 + 20 = 36 bytes.
  if (!E.HandshakeMD5->HashPeekFinal(md5, n1) || !E.HandshakeSHA1->HashPeekFinal(sha1, n2)) return false;
  Out = Str(md5.data(), n1) + Str(sha1.data(), n2);
  return true;
}

// Raises the alert itself on either failure, so callers only test the length and return false.
std::string TTLSVersionSpecificTLS10::VerifyData(TTLSEncoderImplementation &E, const char *Label) const {
  std::string digest;
  if (!HandshakeDigest(E, digest)) {
    E.RaiseAlert(adInternalError, te_CalcFinished_Hash);
    return std::string();
  }
  std::string out(12, '\0');
  if (!PRF(E, E.MasterSecret.data(), 48, std::string(Label) + digest, out.data(), 12)) {
    E.RaiseAlert(adInternalError, te_CalcFinished_tls1_PRF);
    return std::string();
  }
  return out;
}

bool TTLSVersionSpecificTLS10::SendFinished(TTLSEncoderImplementation &E) const {
  const std::string v = VerifyData(E, "client finished");
  if (v.size() != 12) return false;
  std::vector<std::uint8_t> msg = {htFinished, 0, 0, 12};
  msg.insert(msg.end(), v.begin(), v.end());
  // Added only after the verify data was computed, and needed before the server's Finished is
  // checked, which covers this message.
  if (!E.UpdateHandshakeHashes(msg.data(), msg.size()))
    return E.RaiseAlert(adInternalError, te_GenerateFinishedVerifyData_UpdateHandshake);
  return E.WriteRecord(ctHandshake, msg.data(), msg.size());
}

bool TTLSVersionSpecificTLS10::ComputeMasterSecret(TTLSEncoderImplementation &E, const std::uint8_t *Pre,
                                                   std::size_t Size) const {
  // With the extended master secret, the session hash replaces both randoms and ties the secret to
  // the whole key exchange; E.SessionHash must be filled before this call.
  const std::string seed = E.ExtendedMasterSecret
                               ? "extended master secret" + Str(E.SessionHash.data(), E.SessionHash.size())
                               : "master secret" + Str(E.ClientRandom.data(), 32) + Str(E.ServerHello->Random.data(), 32);
  if (!PRF(E, Pre, Size, seed, E.MasterSecret.data(), 48))
    return E.RaiseAlert(adInternalError, te_ComputeMasterSecret_tls1_PRF);
  return true;
}

bool TTLSVersionSpecificTLS10::GenerateKeyBlock(TTLSEncoderImplementation &E) const {
  // The randoms are in the reverse order of the master secret seed, server first.
  const std::string seed = "key expansion" + Str(E.ServerHello->Random.data(), 32) + Str(E.ClientRandom.data(), 32);
  TSecretBytes block(KeyBlockSize(E));
  if (!PRF(E, E.MasterSecret.data(), 48, seed, block.data(), block.size()))
    return E.RaiseAlert(adInternalError, te_GenerateKeyBlock_tls1_PRF);
  if (!LoadKeyBlock(E, block.data(), block.size())) return E.RaiseAlert(adInternalError, te_GenerateKeyBlockCipher);
  return true;
}

bool TTLSVersionSpecificTLS10::CheckFinished(TTLSEncoderImplementation &E, const std::uint8_t *Data,
                                             std::size_t Size) const {
  // Keeps the comparison below within Data; this path raises no alert here.
  if (Size != 12) return false;
  const std::string v = VerifyData(E, "server finished");
  // VerifyData has already raised the alert for this case.
  if (v.size() != 12) return false;
  if (CRYPTO_memcmp(v.data(), Data, 12) != 0) return E.RaiseAlert(adDecryptError, te_CheckFinished);
  return true;
}

bool TTLSVersionSpecificTLS10::CalcMAC(TTLSEncoderImplementation &E, TSecurityParameters &P,
                                       std::vector<std::uint8_t> &Mac, std::size_t DataLen, const std::uint8_t *Data,
                                       std::uint8_t VersionMinor, std::uint8_t VersionMajor,
                                       std::uint8_t ContentType) const {
  THashPrimitive &h = *P.MACAlgorithm;
  // The SSL 3.0 header plus the two version bytes, 8 + 1 + 2 + 2 = 13.
  std::uint8_t head[13];
  PutSeq(head, P.SequenceNumber);
  head[8] = ContentType;
  // Major goes before minor on the wire, while the parameters come in the opposite order; swapping
  // them would make every MAC fail at the peer.
  head[9] = VersionMajor;
  head[10] = VersionMinor;
  // High byte first: a DataLen of 300 gives 1 and 44.
  head[11] = static_cast<std::uint8_t>(DataLen >> 8);
  head[12] = static_cast<std::uint8_t>(DataLen);
  if (!h.HMACInitEx(P.MACSecretData.data(), P.MACSecretData.size()))
    return E.RaiseAlert(adInternalError, te_CalcMACHMACInit);
  if (!h.HMACUpdateEx(head, sizeof head) || !h.HMACUpdateEx(Data, DataLen))
    return E.RaiseAlert(adInternalError, te_CalcMACHMACUpdate);
  std::size_t n = 0;
  if (!h.HMACFinal(Mac, n)) return E.RaiseAlert(adInternalError, te_CalcMACHMACFinal);
  // Left unchanged on failure; a successful call uses up one sequence number.
  ++P.SequenceNumber;
  return true;
}

void TTLSVersionSpecificTLS10::BuildClientKeyExchangeMessage(const std::uint8_t *Encrypted, std::size_t Size,
                                                             std::vector<std::uint8_t> &Out) const {
  // TLS puts a two-byte length before the encrypted secret, and the handshake length counts it.
  // For 256 bytes n is 258, so the header reads type, 0 1 2, then 1 0.
  const std::size_t n = Size + 2;
  Out = {htClientKeyExchange,
         static_cast<std::uint8_t>(n >> 16),
         static_cast<std::uint8_t>(n >> 8),
         static_cast<std::uint8_t>(n),
         static_cast<std::uint8_t>(Size >> 8),
         static_cast<std::uint8_t>(Size)};
  Out.insert(Out.end(), Encrypted, Encrypted + Size);
}

// ---- TLS 1.2 ----

bool TTLSVersionSpecificTLS12::PRF(const TTLSEncoderImplementation &E, const void *Secret, std::size_t SecretSize,
                                   const std::string &Seed, void *Out, std::size_t OutSize) const {
  // SHA-256 is the default, also while no suite is set. HandshakeDigest must make the same choice,
  // since the Finished value feeds that digest into this PRF.
  const char *digest = E.Suite && E.Suite->Sha384Prf ? "SHA2-384" : "SHA2-256";
  return TLS12PRF(digest, Secret, SecretSize, Seed.data(), Seed.size(), Out, OutSize);
}

bool TTLSVersionSpecificTLS12::HandshakeDigest(TTLSEncoderImplementation &E, std::string &Out) const {
  // The chosen hash must have received every handshake message so far. It gives 48 bytes for
  // SHA-384 and 32 for SHA-256, and the verify data is still cut to 12.
  THashPrimitive &h = E.Suite && E.Suite->Sha384Prf ? *E.HandshakeSHA384 : *E.HandshakeSHA256;
  std::vector<std::uint8_t> d;
  std::size_t n = 0;
  if (!h.HashPeekFinal(d, n)) return false;
  Out = Str(d.data(), n);
  return true;
}

const TTLSVersionSpecificAbstract *TLSVersionClass(int Minor) {
  static const TTLSVersionSpecificSSL30 ssl30;
  static const TTLSVersionSpecificTLS10 tls10;
  static const TTLSVersionSpecificTLS11 tls11;
  static const TTLSVersionSpecificTLS12 tls12;
  switch (Minor) {
    case 0: return &ssl30;
    case 1: return &tls10;
    case 2: return &tls11;
    case 3: return &tls12;
    default: return nullptr;
  }
}
