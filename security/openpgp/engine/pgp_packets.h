#pragma once
// The packets of PGP 2.x (old-format headers, RSA, MD5, IDEA, ZIP): the
// records they are parsed into, their readers and writers, and the engine's
// error code PgpLastError. Readers return 0 or nonzero with PgpLastError set
// and never raise; writers return 0 and the packet, or -1. Big numbers are
// kept as minimal big-endian byte strings.

#include <cstdint>
#include <string>

#include "foundation/exceptions.h"

// The engine's error code: set by every failing packet or crypto routine,
// never cleared on success.
extern int PgpLastError;

// An internal error of a writer whose own arithmetic does not add up.
class EpgpAssert : public Exception {
public:
  using Exception::Exception;
};

struct T_PGPKEYID {
  std::uint32_t a = 0;  // the low 32 bits of the key ID
  std::uint32_t b = 0;  // the high 32 bits
  bool operator==(const T_PGPKEYID &) const = default;
};

struct PGPpubkey_t {
  std::uint32_t length = 0;
  std::uint8_t version = 3;
  std::uint32_t created = 0;
  std::uint16_t valid = 0;  // days, 0 = never expires
  std::uint8_t algorithm = 1;
  std::string N, E;
};

struct PGPseckey_t {
  std::uint32_t length = 0;
  std::uint8_t version = 3;
  std::uint32_t created = 0;
  std::uint16_t valid = 0;
  std::string N, E;
  std::uint8_t algorithm = 0;  // the protecting cipher: 0 none, 1 IDEA
  std::uint8_t iv[8] = {};
  std::string D, P, Q, U;  // as stored: encrypted while algorithm is 1
  std::uint32_t D_bits = 0, P_bits = 0, Q_bits = 0, U_bits = 0;
  std::uint16_t cksum = 0;
  PGPseckey_t() = default;
  PGPseckey_t(const PGPseckey_t &) = default;
  PGPseckey_t &operator=(const PGPseckey_t &) = default;
  ~PGPseckey_t();
  void Wipe();
};

struct PGPsig_t {
  std::uint32_t length = 0;
  std::uint8_t version = 3;
  std::uint8_t included = 5;
  std::uint8_t classification = 0;
  std::uint32_t timestamp = 0;
  T_PGPKEYID key_id;
  std::uint8_t pk_alg = 1;
  std::uint8_t hash_alg = 1;
  std::uint8_t ck[2] = {};
  std::string I;
};

struct PGPliteral_t {
  std::uint32_t length = 0;
  char mode = 'b';
  std::string name;
  std::uint32_t timestamp = 0;
  std::string data;
  ~PGPliteral_t();
};

struct PGPpkesk_t {
  std::uint32_t length = 0;
  std::uint8_t version = 3;
  T_PGPKEYID key_id;
  std::uint8_t algorithm = 1;
  std::string value;
};

// Old-format header: the tag of a CTB, its length type, and the header's size.
inline int PgpCtbTag(std::uint8_t Ctb) { return (Ctb >> 2) & 0x0F; }
std::string PgpWritePacketHeader(int Tag, std::uint32_t BodyLength, bool Force4);
// The whole size of the packet at Data (header included), 0 and Size, or nonzero.
int PgpPacketSize(const std::string &Data, std::size_t Offset, std::size_t &Size, std::size_t &HeaderSize);

// MPIs: a 16-bit bit count and the magnitude.
int PgpReadMpi(const std::string &Data, std::size_t &Pos, std::size_t End, std::string &Value);
int PgpReadRawMpi(const std::string &Data, std::size_t &Pos, std::size_t End, std::string &Value, std::uint32_t &Bits);
int PgpMpiBits(const std::string &Value);
std::string PgpWriteMpi(const std::string &Value);
// Minimal big-endian form (leading zero bytes removed).
std::string PgpMinimal(const std::string &Value);

int PgpReadPubKey(const std::string &Data, PGPpubkey_t &Key);
int PgpWritePubKey(const PGPpubkey_t &Key, std::string &Packet);
std::uint32_t PgpPubKeySize(const PGPpubkey_t &Key);
int PgpReadSecKey(const std::string &Data, PGPseckey_t &Key);
int PgpWriteSecKey(const PGPseckey_t &Key, std::string &Packet);
std::uint32_t PgpSecKeySize(const PGPseckey_t &Key);
int PgpReadSignature(const std::string &Data, PGPsig_t &Sig);
int PgpWriteSignature(const PGPsig_t &Sig, std::string &Packet);
int PgpReadUserId(const std::string &Data, std::string &Name);
int PgpWriteUserId(const std::string &Name, std::string &Packet);
int PgpReadTrust(const std::string &Data, std::uint8_t &Trust);
int PgpWriteTrust(std::uint8_t Trust, std::string &Packet);
void PgpMakeLiteral(const std::string &Data, const std::string &Name, PGPliteral_t &Literal);
int PgpWriteLiteral(const PGPliteral_t &Literal, std::string &Packet);
int PgpReadLiteral(const std::string &Data, PGPliteral_t &Literal);
int PgpReadSessionKeyPacket(const std::string &Data, PGPpkesk_t &Packet);
std::string PgpWriteKeyId(const T_PGPKEYID &Id);
T_PGPKEYID PgpReadKeyIdAt(const std::string &Data, std::size_t Pos);

// A ZIP (raw deflate) compressed data packet of Data, and its reverse.
int PgpCompress(const std::string &Data, std::string &Packet);
int PgpDecompress(const std::string &Packet, std::string &Data);

// The next packet from Offset: 0 and a copy of it (Offset moved past it);
// 1 for no packet or a compressed packet (errors 2, 4); -1 at the end.
int PgpNextPacket(const std::string &Data, std::size_t &Offset, std::string &Packet);

// One parsed packet of a key ring.
enum class TPgpRingKind { None = 0, Signature = 1, PublicKey = 2, UserId = 3, SecretKey = 4, Trust = 5 };
struct TPgpRingPacket {
  TPgpRingKind Kind = TPgpRingKind::None;
  PGPsig_t Sig;
  PGPpubkey_t Pub;
  PGPseckey_t Sec;
  std::string UserId;
  std::uint8_t Trust = 0;
};
int PgpReadRingPacket(const std::string &Data, std::size_t &Offset, TPgpRingPacket &Out);
