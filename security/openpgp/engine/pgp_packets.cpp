/*
 * Translates between OpenPGP packet bytes and structs for keys, signatures, user IDs, trust bytes
 * and literal data, and reads session key packets. For a ring, PgpReadRingPacket has PgpNextPacket
 * cut out one packet, then passes it to the reader for its tag. Readers take a whole packet with
 * its header; writers replace the caller's string instead of appending to it. Failures return
 * nonzero and leave a code in the shared PgpLastError. Compressed packets carry no length, so they
 * have their own pair of functions and stop a ring read.
 */
#include "security/openpgp/engine/pgp_packets.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "crypto/pkcs_objects.h"

// Nothing here sets this back to 0 on success, so it has a meaning just after a call that returned
// nonzero.
int PgpLastError = 0;

namespace {
// Stores the code and hands back Result, so a check can fail in one statement. Readers use the
// default 1; the writers of keys, signatures, user IDs and literals pass -1.
int Fail(int Code, int Result = 1) {
  PgpLastError = Code;
  return Result;
}

// The cast matters where char is signed: a byte such as 0x99 would otherwise widen to a negative
// number and spoil shifts and compares. There is no bounds check here or in Be16 and Be32, so
// callers test the length first.
std::uint8_t At(const std::string &D, std::size_t P) { return static_cast<std::uint8_t>(D[P]); }
std::uint16_t Be16(const std::string &D, std::size_t P) {
  return static_cast<std::uint16_t>((At(D, P) << 8) | At(D, P + 1));
}
std::uint32_t Be32(const std::string &D, std::size_t P) {
  return (static_cast<std::uint32_t>(At(D, P)) << 24) | (static_cast<std::uint32_t>(At(D, P + 1)) << 16) |
         (static_cast<std::uint32_t>(At(D, P + 2)) << 8) | At(D, P + 3);
}
void Put16(std::string &O, std::uint32_t V) {
  O += static_cast<char>((V >> 8) & 0xFF);
  O += static_cast<char>(V & 0xFF);
}
void Put32(std::string &O, std::uint32_t V) {
  Put16(O, V >> 16);
  Put16(O, V & 0xFFFF);
}

// The header of the packet at the start of Data: tag, header size, body length.
int ReadHeader(const std::string &Data, int &Tag, std::size_t &HeaderSize, std::size_t &BodyLength) {
  std::size_t size = 0;
  if (PgpPacketSize(Data, 0, size, HeaderSize) != 0) return 1;
  Tag = PgpCtbTag(At(Data, 0));
  // PgpPacketSize does not look whether the body is really there, so the readers still compare
  // header plus body with the size of Data.
  BodyLength = size - HeaderSize;
  return 0;
}

// A raw MPI written from its stored bytes and bit count.
void PutRawMpi(std::string &O, const std::string &Bytes, std::uint32_t Bits) {
  // Bits is written as given and must agree with Bytes: a reader takes (Bits + 7) / 8 bytes, and a
  // mismatch would shift the fields behind it.
  Put16(O, Bits);
  O += Bytes;
}
}  // namespace

PGPseckey_t::~PGPseckey_t() { Wipe(); }
// Clears the secret numbers and the IV; N and E are public and stay. The destructor runs it, so a
// temporary record is cleared as well.
void PGPseckey_t::Wipe() {
  WipeString(D);
  WipeString(P);
  WipeString(Q);
  WipeString(U);
  WipeSecretMemory(iv, sizeof iv);
}
PGPliteral_t::~PGPliteral_t() { WipeString(data); }

// The low two bits of the first byte tell the length form: 0 for one byte, 1 for two, 2 for four.
// Tag 13 with 25 bytes gives B4 19. Force4 takes the four-byte form even for a short body.
std::string PgpWritePacketHeader(int Tag, std::uint32_t BodyLength, bool Force4) {
  std::string h;
  const std::uint8_t ctb = static_cast<std::uint8_t>(0x80 | (Tag << 2));
  if (Force4 || BodyLength > 65535) {
    h += static_cast<char>(ctb | 2);
    Put32(h, BodyLength);
  } else if (BodyLength < 256) {
    h += static_cast<char>(ctb);
    h += static_cast<char>(BodyLength);
  } else {
    h += static_cast<char>(ctb | 1);
    Put16(h, BodyLength);
  }
  return h;
}

namespace {
// The fixed two-byte length form of the key and signature packets.
std::string TwoByteHeader(int Tag, std::uint32_t BodyLength) {
  // An oversized body throws instead of returning a code. Short bodies get three header bytes too,
  // which the size functions count on: tag 6 with 141 bytes gives 99 00 8D.
  if (BodyLength > 65535) throw EpgpAssert("ctb_llength(CTB) <> 2");
  std::string h(1, static_cast<char>(0x80 | (Tag << 2) | 1));
  Put16(h, BodyLength);
  return h;
}
}  // namespace

// Size counts header and body together. It comes from the header alone and may reach past the end
// of Data, so callers must compare it with what is left before they cut or skip.
int PgpPacketSize(const std::string &Data, std::size_t Offset, std::size_t &Size, std::size_t &HeaderSize) {
  if (Offset >= Data.size()) return Fail(3);
  const std::uint8_t c = At(Data, Offset);
  // A packet's first byte has its top bit set; without it Offset is not at the start of a packet.
  if (!(c & 0x80)) return Fail(2);
  const std::size_t left = Data.size() - Offset;
  if (c >= 0xC0) {
    // New format: only stepped over.
    if (left < 2) return Fail(3);
    const std::uint8_t f = At(Data, Offset + 1);
    if (f < 192) {
      Size = f + 2u;
      HeaderSize = 2;
    } else if (f < 224) {
      if (left < 3) return Fail(3);
      // The 195 is the 192 at which two-byte lengths start plus 3 header bytes. Bytes 193 and 10
      // give 256 + 10 + 195 = 461, a body of 458.
      Size = (f - 192u) * 256u + At(Data, Offset + 2) + 195u;
      HeaderSize = 3;
    } else {
      Size = (std::size_t{1} << (f & 31)) + 2u;
      HeaderSize = 2;
    }
    return 0;
  }
  switch (c & 3) {
    case 0:
      if (left < 2) return Fail(3);
      HeaderSize = 2;
      Size = 2u + At(Data, Offset + 1);
      return 0;
    case 1:
      if (left < 3) return Fail(3);
      HeaderSize = 3;
      Size = 3u + Be16(Data, Offset + 1);
      return 0;
    case 2:
      if (left < 5) return Fail(3);
      HeaderSize = 5;
      Size = 5u + Be32(Data, Offset + 1);
      return 0;
    default:
      PgpLastError = 1;
      return Fail(3);
  }
}

// Drops leading zero bytes; a value of zeros alone becomes empty, which stands for the number 0
// throughout.
std::string PgpMinimal(const std::string &Value) {
  std::size_t i = 0;
  while (i < Value.size() && Value[i] == 0) ++i;
  return Value.substr(i);
}

int PgpMpiBits(const std::string &Value) {
  const std::string m = PgpMinimal(Value);
  if (m.empty()) return 0;
  // Whole bytes below the top one count 8 bits, and the loop adds the used bits of the top byte:
  // 01 00 01 gives 16 + 1 = 17.
  int bits = static_cast<int>(m.size() - 1) * 8;
  for (std::uint8_t top = static_cast<std::uint8_t>(m[0]); top; top >>= 1) ++bits;
  return bits;
}

// A two-byte bit count, then the bytes without leading zeros. Zero is written as the count 0 with
// no bytes after it.
std::string PgpWriteMpi(const std::string &Value) {
  std::string out;
  const std::string m = PgpMinimal(Value);
  Put16(out, static_cast<std::uint32_t>(PgpMpiBits(m)));
  out += m;
  return out;
}

// Pos and Value change only when the number fits before End, so a failed read leaves both as they
// were. End is the end of the packet, which keeps a false count from reaching into the next one.
int PgpReadMpi(const std::string &Data, std::size_t &Pos, std::size_t End, std::string &Value) {
  if (End > Data.size() || Pos + 2 > End) return Fail(3);
  const std::uint32_t bits = Be16(Data, Pos);
  // Rounds up to whole bytes: 17 bits take 3 bytes. Bits above the count are then masked off, here
  // leaving 1 bit of the first byte.
  const std::size_t bytes = (bits + 7) / 8;
  if (Pos + 2 + bytes > End) return Fail(-1);
  std::string v = Data.substr(Pos + 2, bytes);
  // Masked to the stated bit count.
  if (bits % 8 && !v.empty()) v[0] = static_cast<char>(static_cast<std::uint8_t>(v[0]) & ((1u << (bits % 8)) - 1));
  Value = PgpMinimal(v);
  Pos += 2 + bytes;
  return 0;
}

// Unlike PgpReadMpi this keeps leading zeros, surplus bits and the stated count. Protected numbers
// are cipher bytes, which may start with 0 and must come back unchanged for decrypting or saving;
// their count cannot be worked out from them.
int PgpReadRawMpi(const std::string &Data, std::size_t &Pos, std::size_t End, std::string &Value,
                  std::uint32_t &Bits) {
  if (End > Data.size() || Pos + 2 > End) return Fail(3);
  Bits = Be16(Data, Pos);
  const std::size_t bytes = (Bits + 7) / 8;
  if (Pos + 2 + bytes > End) return Fail(-1);
  Value = Data.substr(Pos + 2, bytes);
  Pos += 2 + bytes;
  return 0;
}

// The high half b goes first, then the low half a; PgpReadKeyIdAt reads them in the same order and
// needs 8 bytes at Pos.
std::string PgpWriteKeyId(const T_PGPKEYID &Id) {
  std::string o;
  Put32(o, Id.b);
  Put32(o, Id.a);
  return o;
}

T_PGPKEYID PgpReadKeyIdAt(const std::string &Data, std::size_t Pos) {
  T_PGPKEYID id;
  id.b = Be32(Data, Pos);
  id.a = Be32(Data, Pos + 4);
  return id;
}

std::uint32_t PgpPubKeySize(const PGPpubkey_t &K) {
  // 15 is 3 header bytes, 8 fixed bytes and two 2-byte bit counts. A 128-byte N with a 1-byte E
  // gives 144.
  return static_cast<std::uint32_t>(15 + PgpMinimal(K.N).size() + PgpMinimal(K.E).size());
}

// Fills K field by field, so K may be half set after a failure and must not be used then.
int PgpReadPubKey(const std::string &Data, PGPpubkey_t &K) {
  if (Data.size() < 15) return Fail(3);
  int tag;
  std::size_t hs, body;
  if (ReadHeader(Data, tag, hs, body) != 0) return Fail(3);
  if (tag != 6) return Fail(2);
  const std::size_t end = hs + body;
  if (end > Data.size() || body < 8) return Fail(3);
  std::size_t p = hs;
  K.version = At(Data, p);
  K.created = Be32(Data, p + 1);
  K.valid = Be16(Data, p + 5);
  K.algorithm = At(Data, p + 7);
  p += 8;
  // 1 is RSA. Other algorithms store different numbers, so they are turned away before N and E are
  // read.
  if (K.algorithm != 1) return Fail(9);
  // Returns 1 directly because PgpReadMpi has already stored its code.
  if (PgpReadMpi(Data, p, end, K.N) != 0 || PgpReadMpi(Data, p, end, K.E) != 0) return 1;
  K.length = static_cast<std::uint32_t>(end);
  return 0;
}

int PgpWritePubKey(const PGPpubkey_t &K, std::string &Packet) {
  const std::uint32_t length = PgpPubKeySize(K);
  // PgpPubKeySize includes the 3 header bytes, while the header states the body alone.
  std::string o = TwoByteHeader(6, length - 3);
  o += static_cast<char>(K.version);
  Put32(o, K.created);
  Put16(o, K.valid);
  o += static_cast<char>(1);
  o += PgpWriteMpi(K.N);
  o += PgpWriteMpi(K.E);
  // Ties the fields written above to PgpPubKeySize: a field added in one place alone fails here,
  // and Packet keeps its old content.
  if (o.size() != length) return Fail(6, -1);
  Packet = std::move(o);
  return 0;
}

std::uint32_t PgpSecKeySize(const PGPseckey_t &K) {
  // 26 is the 15 of a public key plus the algorithm byte, four 2-byte bit counts and the 2-byte
  // checksum. D, P, Q and U count as stored, with no zeros dropped.
  std::size_t n = 26 + PgpMinimal(K.N).size() + PgpMinimal(K.E).size() + K.D.size() + K.P.size() + K.Q.size() +
                  K.U.size();
  if (K.algorithm != 0) n += 8;
  return static_cast<std::uint32_t>(n);
}

int PgpReadSecKey(const std::string &Data, PGPseckey_t &K) {
  if (Data.size() <= 33) return Fail(3);
  int tag;
  std::size_t hs, body;
  if (ReadHeader(Data, tag, hs, body) != 0) return Fail(3);
  if (tag != 5) return Fail(2);
  const std::size_t end = hs + body;
  if (end > Data.size() || body < 8) return Fail(3);
  std::size_t p = hs;
  K.version = At(Data, p);
  if (K.version != 2 && K.version != 3) return Fail(9);
  K.created = Be32(Data, p + 1);
  K.valid = Be16(Data, p + 5);
  if (At(Data, p + 7) != 1) return Fail(9);
  p += 8;
  if (PgpReadMpi(Data, p, end, K.N) != 0 || PgpReadMpi(Data, p, end, K.E) != 0) return 1;
  if (p >= end) return Fail(3);
  K.algorithm = At(Data, p++);
  // 0 means the secret numbers are stored unprotected; otherwise an 8-byte IV stands before them,
  // which is also why PgpSecKeySize adds 8.
  if (K.algorithm != 0) {
    if (p + 8 > end) return Fail(3);
    std::memcpy(K.iv, Data.data() + p, 8);
    p += 8;
  }
  if (PgpReadRawMpi(Data, p, end, K.D, K.D_bits) != 0 || PgpReadRawMpi(Data, p, end, K.P, K.P_bits) != 0 ||
      PgpReadRawMpi(Data, p, end, K.Q, K.Q_bits) != 0 || PgpReadRawMpi(Data, p, end, K.U, K.U_bits) != 0)
    return 1;
  if (p + 2 > end) return Fail(3);
  K.cksum = Be16(Data, p);
  p += 2;
  // The size must match what PgpWriteSecKey would produce. This also refuses a header that is not
  // 3 bytes long and an N or E stored with leading zero bytes, since neither could be written back
  // at the same length.
  if (p != end || PgpSecKeySize(K) != end) return Fail(6);
  K.length = static_cast<std::uint32_t>(end);
  return 0;
}

int PgpWriteSecKey(const PGPseckey_t &K, std::string &Packet) {
  const std::uint32_t length = PgpSecKeySize(K);
  std::string o = TwoByteHeader(5, length - 3);
  o += static_cast<char>(K.version);
  Put32(o, K.created);
  Put16(o, K.valid);
  o += static_cast<char>(1);
  o += PgpWriteMpi(K.N);
  o += PgpWriteMpi(K.E);
  o += static_cast<char>(K.algorithm);
  if (K.algorithm != 0) o.append(reinterpret_cast<const char *>(K.iv), 8);
  // The secret numbers go out with their stored counts. PgpWriteMpi would drop leading zeros and
  // recount the bits, which would corrupt protected values.
  PutRawMpi(o, K.D, K.D_bits);
  PutRawMpi(o, K.P, K.P_bits);
  PutRawMpi(o, K.Q, K.Q_bits);
  PutRawMpi(o, K.U, K.U_bits);
  Put16(o, K.cksum);
  if (o.size() != length) {
    // The buffer already holds the stored secret numbers, so it is cleared before the error
    // return.
    WipeString(o);
    return Fail(6, -1);
  }
  Packet = std::move(o);
  return 0;
}

int PgpReadSignature(const std::string &Data, PGPsig_t &S) {
  int tag;
  std::size_t hs, body;
  if (Data.size() < 2 || ReadHeader(Data, tag, hs, body) != 0) return Fail(3);
  if (tag != 2) return Fail(2);
  const std::size_t end = hs + body;
  if (end > Data.size()) return Fail(7);
  std::size_t p = hs;
  if (p + 2 > end) return Fail(7);
  S.version = At(Data, p);
  if (S.version != 2 && S.version != 3) return Fail(9);
  // This is the count of bytes hashed after the signed data: 1 for the class and 4 for the time,
  // so 5 is the one value accepted.
  S.included = At(Data, p + 1);
  if (S.included != 5) return Fail(7);
  p += 2;
  // Checks the 17 fixed bytes at once: class and time (5), key ID (8), two algorithm bytes and two
  // hash bytes. The reads below depend on it.
  if (p + 5 + 8 + 2 + 2 > end) return Fail(7);
  S.classification = At(Data, p);
  S.timestamp = Be32(Data, p + 1);
  if (S.timestamp == 0) return Fail(3);
  S.key_id = PgpReadKeyIdAt(Data, p + 5);
  S.pk_alg = At(Data, p + 13);
  S.hash_alg = At(Data, p + 14);
  if (S.pk_alg != 1 || S.hash_alg != 1) return Fail(9);
  S.ck[0] = At(Data, p + 15);
  S.ck[1] = At(Data, p + 16);
  p += 17;
  if (PgpReadMpi(Data, p, end, S.I) != 0) return Fail(3);
  if (p != end) return Fail(7);
  S.length = static_cast<std::uint32_t>(end);
  return 0;
}

int PgpWriteSignature(const PGPsig_t &S, std::string &Packet) {
  if (S.pk_alg != 1 || S.hash_alg != 1) return Fail(9, -1);
  // 24 is 3 header bytes, 19 fixed bytes and the 2-byte bit count of I.
  const std::uint32_t need = static_cast<std::uint32_t>(24 + PgpMinimal(S.I).size());
  // A length of 0 takes the computed size. A nonzero one must equal the size of the packet built
  // here, or one of the two length checks fails.
  const std::uint32_t length = S.length == 0 ? need : S.length;
  if (length < need) return Fail(3, -1);
  std::string o = TwoByteHeader(2, length - 3);
  o += static_cast<char>(S.version);
  o += static_cast<char>(5);
  o += static_cast<char>(S.classification);
  Put32(o, S.timestamp);
  o += PgpWriteKeyId(S.key_id);
  o += static_cast<char>(1);
  o += static_cast<char>(1);
  o += static_cast<char>(S.ck[0]);
  o += static_cast<char>(S.ck[1]);
  o += PgpWriteMpi(S.I);
  if (o.size() != length) return Fail(3, -1);
  Packet = std::move(o);
  return 0;
}

int PgpReadUserId(const std::string &Data, std::string &Name) {
  if (Data.size() <= 2) return Fail(3);
  int tag;
  std::size_t hs, body;
  if (ReadHeader(Data, tag, hs, body) != 0) return Fail(3);
  if (hs + body > Data.size()) return Fail(7);
  Name = Data.substr(hs, body);
  return 0;
}

int PgpWriteUserId(const std::string &Name, std::string &Packet) {
  // The limit keeps the name within the one-byte length form, so the packet is the name plus 2
  // bytes.
  if (Name.size() > 254) return Fail(3, -1);
  Packet = PgpWritePacketHeader(13, static_cast<std::uint32_t>(Name.size()), false) + Name;
  return 0;
}

int PgpReadTrust(const std::string &Data, std::uint8_t &Trust) {
  // A trust packet is 2 header bytes and 1 trust byte, the form PgpWriteTrust makes: B0 01 and the
  // byte.
  if (Data.size() != 3) return Fail(3);
  Trust = At(Data, 2);
  return 0;
}

int PgpWriteTrust(std::uint8_t Trust, std::string &Packet) {
  Packet = PgpWritePacketHeader(12, 1, false);
  Packet += static_cast<char>(Trust);
  return 0;
}

void PgpMakeLiteral(const std::string &Data, const std::string &Name, PGPliteral_t &L) {
  L.mode = 'b';
  L.name = Name;
  L.timestamp = 0;
  L.data = Data;
}

int PgpWriteLiteral(const PGPliteral_t &L, std::string &Packet) {
  if (L.name.size() > 254) return Fail(3, -1);
  // 6 is the mode byte, the name length byte and the 4-byte time. A 5-byte name with 300 bytes of
  // data makes a body of 311 and the header AD 01 37.
  const std::size_t body = 6 + L.name.size() + L.data.size();
  if (body > 0xFFFFFFFFu) return Fail(3, -1);
  std::string o = PgpWritePacketHeader(11, static_cast<std::uint32_t>(body), false);
  if (o.size() >= 6) throw EpgpAssert("literal2buf assertion #1");
  o.reserve(o.size() + body);
  o += L.mode;
  o += static_cast<char>(L.name.size());
  o += L.name;
  // The time field is written as 0 whatever L.timestamp holds.
  Put32(o, 0);
  o += L.data;
  if (o.size() != PgpWritePacketHeader(11, static_cast<std::uint32_t>(body), false).size() + body)
    throw EpgpAssert("literal2buf assertion #1");
  Packet = std::move(o);
  return 0;
}

int PgpReadLiteral(const std::string &Data, PGPliteral_t &L) {
  if (Data.size() <= 7) return Fail(3);
  int tag;
  std::size_t hs, body;
  if (ReadHeader(Data, tag, hs, body) != 0) return Fail(3);
  if (tag != 11) return Fail(2);
  const std::size_t end = hs + body;
  if (end > Data.size() || body < 6) return Fail(3);
  std::size_t p = hs;
  L.mode = Data[p];
  if (L.mode != 'b' && L.mode != 'l' && L.mode != 't') return Fail(3);
  const std::size_t nameLen = At(Data, p + 1);
  p += 2;
  // Covers the name and the 4 time bytes together, so the reads below stay inside the packet. What
  // is left up to end is the data, which may be empty.
  if (p + nameLen + 4 > end) return Fail(3);
  L.name = Data.substr(p, nameLen);
  p += nameLen;
  L.timestamp = Be32(Data, p);
  p += 4;
  L.data = Data.substr(p, end - p);
  L.length = static_cast<std::uint32_t>(end);
  return 0;
}

int PgpReadSessionKeyPacket(const std::string &Data, PGPpkesk_t &K) {
  if (Data.size() <= 12) return Fail(7);
  int tag;
  std::size_t hs, body;
  if (ReadHeader(Data, tag, hs, body) != 0) return Fail(3);
  if (tag != 1) return Fail(3);
  const std::size_t end = hs + body;
  if (end > Data.size() || end <= 12) return Fail(3);
  // Version, 8 bytes of key ID and the algorithm take 10 bytes; the encrypted session key follows
  // as one number.
  std::size_t p = hs;
  K.version = At(Data, p);
  K.key_id = PgpReadKeyIdAt(Data, p + 1);
  K.algorithm = At(Data, p + 9);
  p += 10;
  if (PgpReadMpi(Data, p, end, K.value) != 0) return Fail(3);
  K.length = static_cast<std::uint32_t>(end);
  return 0;
}

int PgpCompress(const std::string &Data, std::string &Packet) {
  if (Data.empty()) return Fail(3);
  z_stream z{};
  // The negative window size makes zlib write a bare deflate stream with no header or checksum; 13
  // means an 8 KiB window.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -13, 8, Z_DEFAULT_STRATEGY) != Z_OK) return Fail(10);
  // Room for one deflate call to take the whole input: a tenth more than the data, 13 spare bytes
  // and the 2 packet bytes. For 100 bytes that is 125. A result other than Z_STREAM_END counts as
  // failure, so there is no second round.
  std::string out(Data.size() * 11 / 10 + 13 + 2, '\0');
  // 0xA3 is tag 8 with length type 3, meaning no stated length: the packet runs to the end of the
  // data. The 1 after it names the ZIP algorithm.
  out[0] = static_cast<char>(0xA3);
  out[1] = 1;
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.data()));
  z.avail_in = static_cast<uInt>(Data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data() + 2);
  z.avail_out = static_cast<uInt>(out.size() - 2);
  const int r = deflate(&z, Z_FINISH);
  const std::size_t produced = z.total_out;
  deflateEnd(&z);
  if (r != Z_STREAM_END) {
    WipeString(out);
    return Fail(10);
  }
  out.resize(produced + 2);
  Packet = std::move(out);
  return 0;
}

int PgpDecompress(const std::string &Packet, std::string &Data) {
  if (Packet.size() <= 2) return Fail(3);
  const std::uint8_t c = At(Packet, 0);
  if (!(c & 0x80) || c >= 0xC0 || PgpCtbTag(c) != 8 || (c & 3) != 3 || At(Packet, 1) != 1) return Fail(3);
  const std::size_t inSize = Packet.size() - 2;
  // A bound on what one message may inflate to: a small packet cannot fill memory.
  const std::size_t limit = std::min<std::size_t>(std::size_t{1} << 30, std::max<std::size_t>(inSize * 64, 4096));
  z_stream z{};
  // A 15-bit window reads the 13-bit streams of PGP 2.x and the larger ones of others.
  if (inflateInit2(&z, -15) != Z_OK) return Fail(10);
  // The first guess is twice the input plus 1024, within the limit. For 1000 bytes of input that
  // is 3024 against a limit of 64000; for 10 bytes the limit is 4096.
  std::string out(std::min(inSize * 2 + 1024, limit), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Packet.data()) + 2);
  z.avail_in = static_cast<uInt>(inSize);
  bool dummy = false;
  int result = 1;
  for (;;) {
    if (z.total_out == out.size()) {
      if (out.size() >= limit) {
        PgpLastError = 10;
        break;
      }
      // Rounded down to a multiple of 1024 but at least 2048, so the buffer grows even when no
      // input is left: 1000 waiting bytes give 3072.
      std::size_t grow = (z.avail_in * 2 + 2048) / 1024 * 1024;
      out.resize(std::min(out.size() + grow, limit));
    }
    // Set afresh in each round, because resize may have moved the buffer.
    z.next_out = reinterpret_cast<Bytef *>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    const int r = inflate(&z, Z_PARTIAL_FLUSH);
    if (r == Z_STREAM_END) {
      result = 0;
      break;
    }
    if (r == Z_NEED_DICT || r == Z_DATA_ERROR || r == Z_MEM_ERROR || r == Z_STREAM_ERROR) {
      PgpLastError = 10;
      break;
    }
    // Free output space means that input is lacking, not room. Z_BUF_ERROR with a full buffer goes
    // back to the top, where the buffer grows.
    if (r == Z_BUF_ERROR && z.avail_out != 0) {
      // The input is used up before the end of the stream.
      if (dummy) {
        PgpLastError = 10;
        break;
      }
      // Two extra bytes are offered once, for a decoder that wants input beyond the last block
      // before it reports the end. Running short a second time is an error, which also keeps the
      // loop from going on forever.
      dummy = true;
      z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Packet.data()));
      z.avail_in = 2;
      continue;
    }
    if (r != Z_OK && r != Z_BUF_ERROR) {
      PgpLastError = 6;
      break;
    }
  }
  const std::size_t produced = z.total_out;
  inflateEnd(&z);
  if (result != 0) {
    // Partly inflated text is cleared and Data stays as it was.
    WipeString(out);
    return 1;
  }
  out.resize(produced);
  Data = std::move(out);
  return 0;
}

// Returns 0 with a packet, -1 at the end of the data and 1 for data it cannot split. Offset moves
// past what was consumed, so calling again continues the walk.
int PgpNextPacket(const std::string &Data, std::size_t &Offset, std::string &Packet) {
  for (;;) {
    // Two bytes or fewer cannot hold a packet with content, so they count as the end.
    if (Offset >= Data.size() || Data.size() - Offset <= 2) return Fail(-1, -1);
    const std::uint8_t c = At(Data, Offset);
    std::size_t size = 0, hs = 0;
    if (c >= 0xC0) {
      if (PgpPacketSize(Data, Offset, size, hs) != 0 || size > Data.size() - Offset) return Fail(3);
      // New-format packets are skipped in the loop, so one call may pass over several before it
      // returns an old-format one.
      Offset += size;
      continue;
    }
    if (!(c & 0x80)) return Fail(2);
    // Tested before the size, since a compressed packet states no length and there is no telling
    // where the next one starts.
    if (PgpCtbTag(c) == 8) return Fail(4);
    if (PgpPacketSize(Data, Offset, size, hs) != 0) return Fail(3);
    if (size > Data.size() - Offset) return Fail(3);
    Packet = Data.substr(Offset, size);
    Offset += size;
    return 0;
  }
}

// -1 means either the end of the data or a known packet that did not parse. In the second case
// Offset is already past it, so reading can go on behind an unsupported key. Kind is set before
// parsing and thus names the packet that failed.
int PgpReadRingPacket(const std::string &Data, std::size_t &Offset, TPgpRingPacket &Out) {
  for (;;) {
    std::string packet;
    const int r = PgpNextPacket(Data, Offset, packet);
    if (r != 0) return r;
    int rr = 0;
    switch (PgpCtbTag(At(packet, 0))) {
      case 2:
        Out.Kind = TPgpRingKind::Signature;
        // A fresh struct keeps fields of an earlier packet, such as a length, from showing through
        // when Out is reused.
        Out.Sig = PGPsig_t();
        rr = PgpReadSignature(packet, Out.Sig);
        break;
      case 6:
        Out.Kind = TPgpRingKind::PublicKey;
        Out.Pub = PGPpubkey_t();
        rr = PgpReadPubKey(packet, Out.Pub);
        break;
      case 13:
        Out.Kind = TPgpRingKind::UserId;
        rr = PgpReadUserId(packet, Out.UserId);
        break;
      case 5:
        Out.Kind = TPgpRingKind::SecretKey;
        Out.Sec = PGPseckey_t();
        rr = PgpReadSecKey(packet, Out.Sec);
        // The copy cut out of the ring holds the secret numbers too, so it is cleared whether or
        // not parsing worked.
        WipeString(packet);
        break;
      case 12:
        Out.Kind = TPgpRingKind::Trust;
        rr = PgpReadTrust(packet, Out.Trust);
        break;
      default:
        // Continues the outer loop: packets with other tags are passed over without a word to the
        // caller.
        continue;
    }
    return rr == 0 ? 0 : -1;
  }
}
