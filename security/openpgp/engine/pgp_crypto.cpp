/*
 * Signs, checks, encrypts and decrypts for the OpenPGP engine with MD5, RSA in PKCS#1 form and
 * IDEA in CFB mode. A signature goes from the data through PgpHashSigned to an RSA block, and
 * checking recovers that block and compares it; key signatures serialise the key first and then
 * take the same path. PgpEncryptSessionKey puts a session key packet before the encrypted data,
 * and PgpOpenSessionKey recovers that key and hands it to PgpDecryptData. Secret keys are
 * protected part by part under a digest of the pass phrase. The functions share PgpLastError and
 * one random generator made on first use.
 */
#include "security/openpgp/engine/pgp_crypto.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "crypto/hashes.h"
#include "crypto/idea_cipher.h"
#include "crypto/pkcs_objects.h"
#include "crypto/random_gen.h"
#include "crypto/rsa_pkcs1.h"

namespace {
// Outlasts the program's exit handlers: the hosts' handler shuts the engine
// down, which saves and frees the generator.
std::unique_ptr<TMD5Random> &RandomSlot() {
  static auto *Slot = new std::unique_ptr<TMD5Random>();
  return *Slot;
}

// These 18 bytes stand before the 16 digest bytes in a signed block. PgpMakeSignature writes them
// and PgpCheckSignature demands them, so a change would make existing signatures fail.
const std::uint8_t Md5Prefix[18] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                    0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};

int Fail(int Code, int Result) {
  PgpLastError = Code;
  return Result;
}

// MD5 over the pieces given in turn.
bool Md5(std::initializer_list<std::pair<const void *, std::size_t>> Pieces, std::uint8_t Digest[16]) {
  TaMD5 md5;
  if (!md5.HashInit()) return false;
  for (const auto &p : Pieces)
    if (!md5.HashUpdate(p.first, p.second)) return false;
  std::vector<std::uint8_t> out;
  std::size_t size = 0;
  if (!md5.HashFinal(out, size) || size != 16) return false;
  std::memcpy(Digest, out.data(), 16);
  WipeSecretMemory(out.data(), out.size());
  return true;
}

const std::uint8_t *U8(const std::string &S) { return reinterpret_cast<const std::uint8_t *>(S.data()); }
std::uint8_t *U8(std::string &S) { return reinterpret_cast<std::uint8_t *>(S.data()); }

// D taken from its stored bytes, masked to its bit count.
std::string PrivateExponent(const PGPseckey_t &K) {
  std::string d = K.D;
  // Only the lowest D_bits % 8 bits of the first byte belong to the number. With 1021 bits the
  // remainder is 5 and the mask 0x1F; with a multiple of 8 the whole byte counts and stays. The
  // result is a secret copy which the caller has to wipe.
  if (K.D_bits % 8 && !d.empty()) d[0] = static_cast<char>(U8(d)[0] & ((1u << (K.D_bits % 8)) - 1));
  return d;
}

std::string KeyIdSelfTestNumber(int Count) {
  std::string n;
  for (int i = 0; i < Count; ++i) n += static_cast<char>(i);
  return n;
}
}  // namespace

TRandAbstract &PgpRandom() {
  if (!RandomSlot()) RandomSlot() = std::make_unique<TMD5Random>();
  return *RandomSlot();
}

void PgpFreeRandom() { RandomSlot().reset(); }

bool PgpRandomBytes(void *Buffer, std::size_t Count) { return PgpRandom().RandBytes(Buffer, Count); }

int PgpKeyIdOfModulus(const std::string &Modulus, T_PGPKEYID &Id) {
  const std::string n = PgpMinimal(Modulus);
  if (n.empty()) return -1;
  std::uint8_t b[8] = {};
  // More than 64 bits means at least 9 bytes, so the last 8 exist. A shorter modulus is put at the
  // start of b and the zero bytes stay behind it; the self-test below pins this case too.
  if (PgpMpiBits(n) > 64)
    std::memcpy(b, n.data() + n.size() - 8, 8);
  else
    std::memcpy(b, n.data(), n.size());
  Id.b = (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
         (static_cast<std::uint32_t>(b[2]) << 8) | b[3];
  Id.a = (static_cast<std::uint32_t>(b[4]) << 24) | (static_cast<std::uint32_t>(b[5]) << 16) |
         (static_cast<std::uint32_t>(b[6]) << 8) | b[7];
  return 0;
}

bool PgpKeyIdSelfTest() {
  T_PGPKEYID id;
  // 51 bytes run from 0x00 to 0x32, so the last eight are 0x2B to 0x32: the first four go to b,
  // the others to a. For 8 bytes the leading zero is dropped, and 01 to 07 are followed by one
  // zero.
  if (PgpKeyIdOfModulus(KeyIdSelfTestNumber(51), id) != 0 || id.a != 0x2F303132 || id.b != 0x2B2C2D2E) return false;
  if (PgpKeyIdOfModulus(KeyIdSelfTestNumber(8), id) != 0 || id.a != 0x05060700 || id.b != 0x01020304) return false;
  return true;
}

std::string PgpFingerprint(const PGPpubkey_t &Key) {
  const std::string n = PgpMinimal(Key.N), e = PgpMinimal(Key.E);
  std::uint8_t d[16];
  if (!Md5({{n.data(), n.size()}, {e.data(), e.size()}}, d)) return {};
  char hex[33];
  // Each call writes two digits and a null that the next call overwrites; the last null lands in
  // hex[32], hence 33 bytes.
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return std::string(hex, 32);
}

int PgpHashSigned(const std::string &Data, const PGPsig_t &Sig, std::uint8_t Digest[16]) {
  if (Sig.hash_alg != 1) return Fail(9, 1);
  if (Sig.included != 5) return Fail(3, 1);
  // Class and big-endian time are hashed after the data, so neither can be altered without
  // spoiling the signature.
  const std::uint8_t extra[5] = {Sig.classification, static_cast<std::uint8_t>(Sig.timestamp >> 24),
                                 static_cast<std::uint8_t>(Sig.timestamp >> 16),
                                 static_cast<std::uint8_t>(Sig.timestamp >> 8), static_cast<std::uint8_t>(Sig.timestamp)};
  if (!Md5({{Data.data(), Data.size()}, {extra, 5}}, Digest)) return Fail(-1, 1);
  return 0;
}

int PgpMakeSignature(const std::string &Data, std::uint8_t Class, PGPsig_t &Sig, const PGPseckey_t &Key,
                     std::uint32_t Time) {
  if (Data.empty()) return Fail(3, -1);
  Sig = PGPsig_t();
  Sig.version = 3;
  Sig.included = 5;
  Sig.classification = Class;
  Sig.timestamp = Time;
  Sig.pk_alg = 1;
  Sig.hash_alg = 1;
  if (PgpKeyIdOfModulus(Key.N, Sig.key_id) != 0) return Fail(3, -1);
  std::uint8_t digest[16];
  // PgpHashSigned reads class, time, hash_alg and included from Sig, so these have to be set
  // before this call.
  if (PgpHashSigned(Data, Sig, digest) != 0) return -1;
  Sig.ck[0] = digest[0];
  Sig.ck[1] = digest[1];
  std::string block(reinterpret_cast<const char *>(Md5Prefix), 18);
  block.append(reinterpret_cast<const char *>(digest), 16);
  std::string d = PrivateExponent(Key);
  std::string out;
  const bool ok = RsaPkcs1Sign(Key.N, Key.E, d, block, out);
  // Wiped before ok is looked at, so the failing path clears this copy of the exponent too.
  WipeString(d);
  if (!ok) return Fail(-1, -1);
  Sig.I = PgpMinimal(out);
  Sig.length = static_cast<std::uint32_t>(24 + Sig.I.size());
  return 0;
}

int PgpSignData(const std::string &Data, PGPsig_t &Sig, const PGPseckey_t &Key, std::uint32_t Time) {
  return PgpMakeSignature(Data, 0x00, Sig, Key, Time);
}

namespace {
// The data a key signature covers: the serialised public key, then the user ID's bytes.
int KeySignedData(const PGPpubkey_t &Key, const std::string *UserId, std::string &Data) {
  if (PgpWritePubKey(Key, Data) != 0) return -1;
  if (UserId) Data += *UserId;
  return 0;
}
}  // namespace

int PgpCertifyKey(const PGPpubkey_t &Key, const std::string *UserId, PGPsig_t &Sig, std::uint32_t Time,
                  std::uint8_t Class, const PGPseckey_t &Secret) {
  std::string data;
  if (KeySignedData(Key, Class == 0x20 ? nullptr : UserId, data) != 0) return -1;
  return PgpMakeSignature(data, Class, Sig, Secret, Time);
}

// Returns 0 for a matching signature, 1 for one that does not match and -1 when it cannot be
// checked, for example with another algorithm. The verdict comes from the whole digest; the two
// bytes in Sig.ck are not consulted.
int PgpCheckSignature(const std::string &Data, const PGPsig_t &Sig, const PGPpubkey_t &Signer) {
  if (Sig.pk_alg != 1 || Sig.hash_alg != 1) return Fail(9, -1);
  std::uint8_t digest[16];
  if (PgpHashSigned(Data, Sig, digest) != 0) return -1;
  std::string block;
  if (!RsaPkcs1Recover(Signer.N, Signer.E, Sig.I, block)) return 1;
  if (block.size() != 34 || std::memcmp(block.data(), Md5Prefix, 18) != 0 ||
      std::memcmp(block.data() + 18, digest, 16) != 0)
    return 1;
  return 0;
}

int PgpCheckKeySignature(const PGPpubkey_t &Signed, const std::string *UserId, const PGPsig_t &Sig,
                         const PGPpubkey_t &Signer) {
  const std::uint8_t c = Sig.classification;
  const bool needsUid = (c >= 0x10 && c <= 0x13) || c == 0x30;
  // Class 0x10 without a user ID is refused, class 0x20 passes with or without one, and a class
  // outside these, such as 0x00, is refused.
  if (c != 0x20 && (!needsUid || !UserId)) return Fail(3, -1);
  std::string data;
  if (KeySignedData(Signed, c == 0x20 ? nullptr : UserId, data) != 0) return -1;
  return PgpCheckSignature(data, Sig, Signer);
}

int PgpEncryptData(const std::string &Data, const std::uint8_t Key[16], bool Compress, std::string &Packet) {
  if (Data.empty()) return Fail(3, -1);
  std::string compressed;
  if (Compress && PgpCompress(Data, compressed) != 0) return -1;
  const std::string &plain = Compress ? compressed : Data;
  std::string out = PgpWritePacketHeader(9, static_cast<std::uint32_t>(plain.size() + 10), true);
  if (out.size() != 5) throw EpgpAssert("header_len <> 5");
  if (static_cast<std::uint8_t>(out[0]) != 0xA6) throw EpgpAssert("tmp^[0] <> $a6");
  out.resize(5 + 10 + plain.size());
  std::uint8_t *p = U8(out) + 5;
  if (!PgpRandomBytes(p, 8)) {
    WipeString(compressed);
    return Fail(-1, -1);
  }
  // Repeating bytes 7 and 8 of the prefix lets PgpDecryptData notice a wrong key. The stream is
  // then resynchronised after exactly these 10 bytes, and the reader must do so at the same place.
  p[8] = p[6];
  p[9] = p[7];
  TIdeaCfbContext cfb;
  IdeaCfbInit(cfb, Key);
  IdeaCfbEncrypt(cfb, p, p, 10);
  IdeaCfbSync(cfb);
  IdeaCfbEncrypt(cfb, U8(plain), p + 10, plain.size());
  IdeaCfbWipe(cfb);
  WipeString(compressed);
  Packet = std::move(out);
  return 0;
}

int PgpDecryptData(const std::string &Packet, const std::uint8_t Key[16], std::string &Plain) {
  std::size_t size = 0, hs = 0;
  if (Packet.empty() || PgpPacketSize(Packet, 0, size, hs) != 0 || static_cast<std::uint8_t>(Packet[0]) >= 0xC0 ||
      PgpCtbTag(static_cast<std::uint8_t>(Packet[0])) != 9)
    return Fail(2, 1);
  // Also keeps the subtraction below from wrapping. Bytes after the packet's own size are ignored.
  if (size > Packet.size() || size < hs + 10) return Fail(3, 1);
  const std::size_t bodyLength = size - hs - 10;
  TIdeaCfbContext cfb;
  IdeaCfbInit(cfb, Key);
  std::uint8_t prefix[10];
  IdeaCfbDecrypt(cfb, U8(Packet) + hs, prefix, 10);
  // A wrong key returns 2, unlike the 1 for a malformed packet. Two bytes are compared, so about
  // one wrong key in 65536 passes.
  if (prefix[8] != prefix[6] || prefix[9] != prefix[7]) {
    IdeaCfbWipe(cfb);
    return Fail(11, 2);
  }
  IdeaCfbSync(cfb);
  std::string out(bodyLength, '\0');
  IdeaCfbDecrypt(cfb, U8(Packet) + hs + 10, U8(out), bodyLength);
  IdeaCfbWipe(cfb);
  WipeSecretMemory(prefix, sizeof prefix);
  Plain = std::move(out);
  return 0;
}

int PgpEncryptSessionKey(const PGPpubkey_t &Recipient, const std::string *Data, const std::uint8_t SessionKey[16],
                         bool Compress, std::string &Packets) {
  std::string encrypted;
  if (Data && PgpEncryptData(*Data, SessionKey, Compress, encrypted) != 0) return -1;
  std::string block(19, '\0');
  block[0] = 1;
  std::memcpy(block.data() + 1, SessionKey, 16);
  unsigned sum = 0;
  // The block is a 1, the 16 key bytes and their sum, high byte first. Key bytes 1, 2, 3 and
  // thirteen zeros add up to 6, stored as 00 06; the largest sum, 16 * 255 = 4080, fits easily.
  for (int i = 0; i < 16; ++i) sum += SessionKey[i];
  block[17] = static_cast<char>((sum >> 8) & 0xFF);
  block[18] = static_cast<char>(sum & 0xFF);
  const std::string n = PgpMinimal(Recipient.N);
  std::string value;
  const bool ok = RsaPkcs1Encrypt(n, Recipient.E, block, value);
  WipeString(block);
  if (!ok) return Fail(3, -1);
  if (value.size() != n.size()) throw EpgpAssert("pub_encrypt_buffer assertion #1");
  T_PGPKEYID id;
  if (PgpKeyIdOfModulus(n, id) != 0) return Fail(3, -1);
  std::string body;
  body += static_cast<char>(3);
  body += PgpWriteKeyId(id);
  body += static_cast<char>(1);
  // The bit count written is the modulus's, as the value takes its full width: 1024 bits give 04
  // 00 and then 128 bytes, even if the value starts with a zero byte.
  const int bits = PgpMpiBits(n);
  body += static_cast<char>((bits >> 8) & 0xFF);
  body += static_cast<char>(bits & 0xFF);
  body += value;
  Packets = PgpWritePacketHeader(1, static_cast<std::uint32_t>(body.size()), false) + body + encrypted;
  return 0;
}

int PgpOpenSessionKey(const PGPseckey_t &Key, const PGPpkesk_t &SessionKey, const std::string &DataPacket,
                      std::string &Plain) {
  if (DataPacket.size() < 6) return Fail(3, 1);
  T_PGPKEYID id;
  if (PgpKeyIdOfModulus(Key.N, id) != 0 || !(id == SessionKey.key_id)) return Fail(3, 1);
  if (SessionKey.algorithm != 1) return Fail(9, 1);
  std::string d = PrivateExponent(Key), out;
  const bool ok = RsaPkcs1Decrypt(Key.N, Key.E, d, SessionKey.value, out);
  WipeString(d);
  if (!ok || out.size() <= 18) {
    WipeString(out);
    return Fail(3, 1);
  }
  const std::uint8_t *b = U8(out) + out.size() - 19;
  unsigned sum = 0;
  for (int i = 1; i <= 16; ++i) sum += b[i];
  if (b[0] != 1 || ((b[17] << 8) | b[18]) != static_cast<int>(sum & 0xFFFF)) {
    WipeString(out);
    return Fail(3, 1);
  }
  std::uint8_t key[16];
  std::memcpy(key, b + 1, 16);
  WipeString(out);
  const int r = PgpDecryptData(DataPacket, key, Plain);
  WipeSecretMemory(key, sizeof key);
  return r;
}

// The sum runs over the clear parts and over both bytes of every bit count, cut to 16 bits. It is
// stored with the protected key and later shows whether the pass phrase was right.
std::uint16_t PgpSecKeyChecksum(const PGPseckey_t &K) {
  unsigned sum = 0;
  for (const auto &[part, bits] : {std::pair{&K.D, K.D_bits}, {&K.P, K.P_bits}, {&K.Q, K.Q_bits}, {&K.U, K.U_bits}}) {
    sum += (bits >> 8) & 0xFF;
    sum += bits & 0xFF;
    for (unsigned char c : *part) sum += c;
  }
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

namespace {
// Runs the CFB stream over the IV and the four parts, resynchronising before each part.
void CfbSecretParts(const PGPseckey_t &From, PGPseckey_t &To, const std::uint8_t Digest[16], bool Encrypt) {
  TIdeaCfbContext cfb;
  IdeaCfbInit(cfb, Digest);
  auto run = [&](const std::uint8_t *in, std::uint8_t *out, std::size_t n) {
    if (Encrypt)
      IdeaCfbEncrypt(cfb, in, out, n);
    else
      IdeaCfbDecrypt(cfb, in, out, n);
  };
  std::uint8_t iv[8];
  // Running the IV through first sets up the stream for the parts. Encrypting stores the result as
  // the new IV; decrypting keeps the stored IV as it is and drops the result.
  run(From.iv, iv, 8);
  if (Encrypt) std::memcpy(To.iv, iv, 8);
  else std::memcpy(To.iv, From.iv, 8);
  WipeSecretMemory(iv, sizeof iv);
  const std::string *in[4] = {&From.D, &From.P, &From.Q, &From.U};
  std::string *out[4] = {&To.D, &To.P, &To.Q, &To.U};
  for (int i = 0; i < 4; ++i) {
    IdeaCfbSync(cfb);
    out[i]->assign(in[i]->size(), '\0');
    run(U8(*in[i]), U8(*out[i]), in[i]->size());
  }
  IdeaCfbWipe(cfb);
}

void CopyPublicFields(const PGPseckey_t &From, PGPseckey_t &To) {
  To.version = From.version;
  To.created = From.created;
  To.valid = From.valid;
  To.N = From.N;
  To.E = From.E;
  To.D_bits = From.D_bits;
  To.P_bits = From.P_bits;
  To.Q_bits = From.Q_bits;
  To.U_bits = From.U_bits;
  To.cksum = From.cksum;
}
}  // namespace

int PgpEncryptSecKey(const PGPseckey_t &Plain, const std::uint8_t Digest[16], PGPseckey_t &Protected) {
  PGPseckey_t out;
  CopyPublicFields(Plain, out);
  out.algorithm = 1;
  CfbSecretParts(Plain, out, Digest, true);
  out.cksum = PgpSecKeyChecksum(Plain);
  out.length = PgpSecKeySize(out);
  PgpLastError = 13;
  Protected = std::move(out);
  return 0;
}

int PgpDecryptSecKey(const PGPseckey_t &Protected, const std::uint8_t Digest[16], PGPseckey_t &Plain) {
  PGPseckey_t out;
  CopyPublicFields(Protected, out);
  if (Protected.algorithm == 0) {
    // Stored without protection: the parts are in clear.
    out.D = Protected.D;
    out.P = Protected.P;
    out.Q = Protected.Q;
    out.U = Protected.U;
  } else {
    CfbSecretParts(Protected, out, Digest, false);
  }
  out.algorithm = 0;
  PgpLastError = 13;
  // A wrong digest gives garbage whose sum will hardly fit, so this is the test of the pass
  // phrase; on failure Plain keeps its former value.
  if (PgpSecKeyChecksum(out) != Protected.cksum) return Fail(8, 1);
  out.length = PgpSecKeySize(out);
  Plain = std::move(out);
  return 0;
}

void PgpPassPhraseDigest(const std::string &PassPhrase, std::uint8_t Digest[16]) {
  // Bytes after the 255th do not count, so two phrases that differ only there give the same
  // digest.
  Md5({{PassPhrase.data(), std::min<std::size_t>(PassPhrase.size(), 255)}}, Digest);
}

int PgpMakeKeyRecords(int Bits, std::uint16_t ValidDays, std::uint32_t Created, PGPpubkey_t &Pub,
                      PGPseckey_t &Sec) {
  TRsaKeyNumbers k;
  if (!RsaGenerateKeyNumbers(Bits, k)) return Fail(-1, -1);
  Pub = PGPpubkey_t();
  Pub.version = 3;
  Pub.created = Created;
  Pub.valid = ValidDays;
  Pub.algorithm = 1;
  Pub.N = k.N;
  Pub.E = k.E;
  Pub.length = PgpPubKeySize(Pub);
  Sec = PGPseckey_t();
  Sec.version = 3;
  Sec.created = Created;
  Sec.valid = ValidDays;
  Sec.N = k.N;
  Sec.E = k.E;
  // The new secret record is in clear; PgpEncryptSecKey turns it into a protected one, using the
  // random iv drawn here.
  Sec.algorithm = 0;
  // Pub is already filled if this fails, so the records are valid only with result 0.
  if (!PgpRandomBytes(Sec.iv, 8)) return Fail(-1, -1);
  Sec.D = k.D;
  Sec.P = k.P;
  Sec.Q = k.Q;
  Sec.U = k.U;
  Sec.D_bits = static_cast<std::uint32_t>(PgpMpiBits(k.D));
  Sec.P_bits = static_cast<std::uint32_t>(PgpMpiBits(k.P));
  Sec.Q_bits = static_cast<std::uint32_t>(PgpMpiBits(k.Q));
  Sec.U_bits = static_cast<std::uint32_t>(PgpMpiBits(k.U));
  // The bit counts enter the sum and so have to be set first.
  Sec.cksum = PgpSecKeyChecksum(Sec);
  Sec.length = PgpSecKeySize(Sec);
  return 0;
}
