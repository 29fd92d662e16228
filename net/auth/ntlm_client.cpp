#include "net/auth/ntlm_client.h"

#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "crypto/block_ciphers.h"
#include "crypto/hashes.h"
#include "crypto/random_gen.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/neighbour_services.h"
#include "platform/utf.h"

namespace {

const char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};

// Bounds on what a challenge may carry, so that every field of the answer
// keeps within its 16-bit length.
constexpr std::size_t kMaxTargetName = 1024;
constexpr std::size_t kMaxTargetInfo = 16384;

// Flags the authenticate message leaves out of the server's set.
constexpr std::uint32_t kType3ClearedFlags = 0x00010000 | 0x00020000 | 0x00040000 | 0x02000000;

std::uint16_t Get16(const std::string &S, std::size_t At) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(S[At]) | static_cast<std::uint8_t>(S[At + 1]) << 8);
}
std::uint32_t Get32(const std::string &S, std::size_t At) {
  return static_cast<std::uint32_t>(Get16(S, At)) | static_cast<std::uint32_t>(Get16(S, At + 2)) << 16;
}
void Put16(std::string &S, std::size_t At, std::uint16_t V) {
  S[At] = static_cast<char>(V & 0xFF);
  S[At + 1] = static_cast<char>(V >> 8);
}
void Put32(std::string &S, std::size_t At, std::uint32_t V) {
  Put16(S, At, static_cast<std::uint16_t>(V & 0xFFFF));
  Put16(S, At + 2, static_cast<std::uint16_t>(V >> 16));
}
void Append32(std::string &S, std::uint32_t V) {
  S.append(4, '\0');
  Put32(S, S.size() - 4, V);
}

std::string Bytes(const TNTLM_Challenge &C) { return std::string(reinterpret_cast<const char *>(C.data()), C.size()); }
std::string Bytes(const TMD5Digest &D) { return std::string(reinterpret_cast<const char *>(D.data()), D.size()); }

// A security buffer at At lies inside the message of Size bytes.
bool ReadSecurityBuffer(const std::string &S, std::size_t At, std::string &Out) {
  const std::uint32_t length = Get16(S, At);
  const std::uint32_t offset = Get32(S, At + 4);
  if (length == 0) {
    Out.clear();
    return true;
  }
  if (offset >= S.size() || static_cast<std::uint64_t>(offset) + length > S.size()) return false;
  Out = S.substr(offset, length);
  return true;
}

// 8-bit text widened by a zero byte after each byte.
std::string WidenBytes(const std::string &S) {
  std::string out;
  out.reserve(S.size() * 2);
  for (char c : S) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

std::string UpperAsciiLetters(std::string S) {
  for (char &c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

// Spreads 7 key bytes over 8, 7 bits each, with odd parity.
void SpreadDesKey(const std::uint8_t *In7, std::uint8_t Out8[8]) {
  Out8[0] = In7[0];
  Out8[1] = static_cast<std::uint8_t>(In7[0] << 7 | In7[1] >> 1);
  Out8[2] = static_cast<std::uint8_t>(In7[1] << 6 | In7[2] >> 2);
  Out8[3] = static_cast<std::uint8_t>(In7[2] << 5 | In7[3] >> 3);
  Out8[4] = static_cast<std::uint8_t>(In7[3] << 4 | In7[4] >> 4);
  Out8[5] = static_cast<std::uint8_t>(In7[4] << 3 | In7[5] >> 5);
  Out8[6] = static_cast<std::uint8_t>(In7[5] << 2 | In7[6] >> 6);
  Out8[7] = static_cast<std::uint8_t>(In7[6] << 1);
  DesSetOddParity(Out8);
}

// DES-ECB of 8 bytes of data under a 7-byte key.
std::string Des7(const std::uint8_t *Key7, const std::string &Data8) {
  std::uint8_t key[8];
  SpreadDesKey(Key7, key);
  std::uint8_t block[8];
  std::memcpy(block, Data8.data(), 8);
  if (!DesEcbBuffer(block, 8, key, true)) throw Exception("DES is not available");
  OPENSSL_cleanse(key, sizeof key);
  return std::string(reinterpret_cast<const char *>(block), 8);
}

// This machine's name as the workstation of the logon: the host name up to
// its first dot, upper-cased, at most 15 characters.
std::string ComputerName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  std::string s(name);
  s = s.substr(0, s.find('.'));
  if (s.size() > 15) s.resize(15);
  return UpperAsciiLetters(s);
}

void Check(bool Passed, int Number) {
  if (!Passed) throw Exception(("NTLM_SelfTest #" + std::to_string(Number)).c_str());
}

std::string FromHex(const char *Hex) {
  std::string out;
  for (const char *p = Hex; p[0] && p[1]; p += 2) {
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    out.push_back(static_cast<char>(digit(p[0]) << 4 | digit(p[1])));
  }
  return out;
}

TNTLM_Challenge ChallengeFromHex(const char *Hex) {
  TNTLM_Challenge c{};
  std::string b = FromHex(Hex);
  std::memcpy(c.data(), b.data(), c.size());
  return c;
}

}  // namespace

namespace {
std::atomic<int> gLmCompatibilityLevel{3};
}  // namespace

int NtlmLmCompatibilityLevel() { return gLmCompatibilityLevel.load(std::memory_order_relaxed); }
void SetNtlmLmCompatibilityLevel(int Level) { gLmCompatibilityLevel.store(Level, std::memory_order_relaxed); }

TNtlmResponseKind NtlmResponseKindFor(int Level, bool ServerNtlm2) {
  if (Level <= 1) return ServerNtlm2 ? TNtlmResponseKind::Ntlm2Session : TNtlmResponseKind::LmAndNtlm;
  if (Level == 2) return ServerNtlm2 ? TNtlmResponseKind::Ntlm2Session : TNtlmResponseKind::NtlmOnly;
  if (Level <= 5) return TNtlmResponseKind::NtlmV2;
  return ServerNtlm2 ? TNtlmResponseKind::Ntlm2Session : TNtlmResponseKind::NtlmV2;
}

// ---- MD4

namespace {
inline std::uint32_t Rol(std::uint32_t X, int N) { return X << N | X >> (32 - N); }
}  // namespace

TMD4Context::TMD4Context() : fState{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, fBuffer{} {}

TMD4Context::~TMD4Context() {
  OPENSSL_cleanse(fState, sizeof fState);
  OPENSSL_cleanse(fBuffer, sizeof fBuffer);
}

void TMD4Context::Block(const std::uint8_t *P) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = static_cast<std::uint32_t>(P[4 * i]) | static_cast<std::uint32_t>(P[4 * i + 1]) << 8 |
           static_cast<std::uint32_t>(P[4 * i + 2]) << 16 | static_cast<std::uint32_t>(P[4 * i + 3]) << 24;
  std::uint32_t a = fState[0], b = fState[1], c = fState[2], d = fState[3];
  auto F = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); };
  auto G = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (x & z) | (y & z); };
  auto H = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; };
  static const int r1[4] = {3, 7, 11, 19}, r2[4] = {3, 5, 9, 13}, r3[4] = {3, 9, 11, 15};
  static const int o3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int i = 0; i < 16; ++i) {
    std::uint32_t t = Rol(a + F(b, c, d) + x[i], r1[i % 4]);
    a = d, d = c, c = b, b = t;
  }
  for (int i = 0; i < 16; ++i) {
    const int k = (i % 4) * 4 + i / 4;
    std::uint32_t t = Rol(a + G(b, c, d) + x[k] + 0x5a827999, r2[i % 4]);
    a = d, d = c, c = b, b = t;
  }
  for (int i = 0; i < 16; ++i) {
    std::uint32_t t = Rol(a + H(b, c, d) + x[o3[i]] + 0x6ed9eba1, r3[i % 4]);
    a = d, d = c, c = b, b = t;
  }
  fState[0] += a, fState[1] += b, fState[2] += c, fState[3] += d;
  OPENSSL_cleanse(x, sizeof x);
}

void TMD4Context::Update(const void *Data, std::size_t Size) {
  const auto *p = static_cast<const std::uint8_t *>(Data);
  std::size_t used = fCount % 64;
  fCount += Size;
  if (used) {
    std::size_t take = std::min<std::size_t>(64 - used, Size);
    std::memcpy(fBuffer + used, p, take);
    p += take, Size -= take, used += take;
    if (used < 64) return;
    Block(fBuffer);
  }
  for (; Size >= 64; p += 64, Size -= 64) Block(p);
  if (Size) std::memcpy(fBuffer, p, Size);
}

std::array<std::uint8_t, 16> TMD4Context::Final() {
  const std::uint64_t bits = fCount * 8;
  std::uint8_t pad[72] = {0x80};
  const std::size_t used = fCount % 64;
  const std::size_t padLength = used < 56 ? 56 - used : 120 - used;
  Update(pad, padLength);
  std::uint8_t count[8];
  for (int i = 0; i < 8; ++i) count[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  Update(count, 8);
  std::array<std::uint8_t, 16> out{};
  for (int i = 0; i < 16; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(fState[i / 4] >> (8 * (i % 4)));
  OPENSSL_cleanse(fState, sizeof fState);
  OPENSSL_cleanse(fBuffer, sizeof fBuffer);
  fCount = 0;
  return out;
}

std::string MD4OfString(const std::string &Text) {
  TMD4Context ctx;
  ctx.Update(Text.data(), Text.size());
  auto d = ctx.Final();
  return std::string(reinterpret_cast<const char *>(d.data()), d.size());
}

// ---- hashes and responses

std::string NtlmToUtf16LE(const std::string &Utf8) {
  const std::u16string wide = Utf8ToUtf16(Utf8);
  std::string out;
  out.reserve(wide.size() * 2);
  for (char16_t c : wide) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

std::string NtlmFromUtf16LE(const std::string &Bytes) {
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < Bytes.size(); i += 2)
    wide.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(Bytes[i]) |
                                         static_cast<std::uint8_t>(Bytes[i + 1]) << 8));
  return Utf16ToUtf8(wide);
}

std::string NtlmLmHash(const std::string &Password) {
  std::string p = UpperAsciiLetters(Password.substr(0, 14));
  p.resize(14, '\0');
  const std::string magic = "KGS!@#$%";
  const auto *k = reinterpret_cast<const std::uint8_t *>(p.data());
  std::string out = Des7(k, magic) + Des7(k + 7, magic);
  OPENSSL_cleanse(p.data(), p.size());
  return out;
}

std::string NtlmNtHash(const std::string &Password) {
  std::string wide = NtlmToUtf16LE(Password);
  std::string out = MD4OfString(wide);
  OPENSSL_cleanse(wide.data(), wide.size());
  return out;
}

std::string NtlmV2Hash(const std::string &NtHash, const std::string &User, const std::string &Domain,
                       bool UnicodeDomain) {
  const std::string text = NtlmToUtf16LE(UpperAsciiLetters(User)) + (UnicodeDomain ? Domain : WidenBytes(Domain));
  return Bytes(HMACMD5Buf(NtHash, text));
}

std::string NtlmResponse24(const std::string &Hash16, const std::string &Data8) {
  std::string keys = Hash16.substr(0, 16);
  keys.resize(21, '\0');
  const auto *k = reinterpret_cast<const std::uint8_t *>(keys.data());
  std::string out = Des7(k, Data8) + Des7(k + 7, Data8) + Des7(k + 14, Data8);
  OPENSSL_cleanse(keys.data(), keys.size());
  return out;
}

std::string NtlmLmResponse(const std::string &Password, const TNTLM_Challenge &Server) {
  return NtlmResponse24(NtlmLmHash(Password), Bytes(Server));
}

std::string NtlmNtResponse(const std::string &Password, const TNTLM_Challenge &Server) {
  return NtlmResponse24(NtlmNtHash(Password), Bytes(Server));
}

std::string Ntlm2SessionLmField(const TNTLM_Challenge &Client) { return Bytes(Client) + std::string(16, '\0'); }

std::string Ntlm2SessionResponse(const std::string &Password, const TNTLM_Challenge &Server,
                                 const TNTLM_Challenge &Client) {
  const std::string both = Bytes(Server) + Bytes(Client);
  const TMD5Digest d = MD5Buffer(both.data(), both.size());
  return NtlmResponse24(NtlmNtHash(Password), Bytes(d).substr(0, 8));
}

std::string NtlmLmV2Response(const std::string &V2Hash, const TNTLM_Challenge &Server, const TNTLM_Challenge &Client) {
  return Bytes(HMACMD5Buf(V2Hash, Bytes(Server) + Bytes(Client))) + Bytes(Client);
}

std::string NtlmV2Blob(std::int64_t Timestamp, const TNTLM_Challenge &Client, const std::string &TargetInfo) {
  std::string blob("\x01\x01\x00\x00", 4);
  blob.append(4, '\0');
  for (int i = 0; i < 8; ++i) blob.push_back(static_cast<char>(static_cast<std::uint64_t>(Timestamp) >> (8 * i)));
  blob += Bytes(Client);
  blob.append(4, '\0');
  blob += TargetInfo;
  blob.append(4, '\0');
  return blob;
}

std::string NtlmV2Response(const std::string &V2Hash, const TNTLM_Challenge &Server, const std::string &Blob) {
  return Bytes(HMACMD5Buf(V2Hash, Bytes(Server) + Blob)) + Blob;
}

void NtlmAppendSecurityBuffer(std::string &Msg, std::size_t SlotOffset, const std::string &Data) {
  if (Msg.size() < SlotOffset + 8) Msg.resize(SlotOffset + 8, '\0');
  Put16(Msg, SlotOffset, static_cast<std::uint16_t>(Data.size()));
  Put16(Msg, SlotOffset + 2, static_cast<std::uint16_t>(Data.size()));
  Put32(Msg, SlotOffset + 4, static_cast<std::uint32_t>(Msg.size()));
  Msg += Data;
}

// ---- the messages

std::string TNTLM_Client::GetType1Msg() const {
  std::string msg(kSignature, 8);
  Append32(msg, 1);
  Append32(msg, kNtlmType1Flags);
  msg.append(16, '\0');
  return msg;
}

bool TNTLM_Client::PutType2Msg(const std::string &S) {
  if (S.size() < 32 || std::memcmp(S.data(), kSignature, 8) != 0 || Get32(S, 8) != 2) return false;
  std::string target;
  if (!ReadSecurityBuffer(S, 12, target) || target.size() > kMaxTargetName) return false;
  const std::uint32_t flags = Get32(S, 20);
  std::string info;
  if (flags & kNtlmNegotiateTargetInfo) {
    if (S.size() < 48 || !ReadSecurityBuffer(S, 40, info) || info.size() > kMaxTargetInfo) return false;
  }
  TargetName = target;
  Type2MsgFlags = flags;
  std::memcpy(SrvChallenge.data(), S.data() + 24, 8);
  TargetInfo = info;
  return true;
}

std::string TNTLM_Client::GetType3Msg(const std::string &User, const std::string &Pass, PNTLM_Challenge ClntChall) {
  return GetType3Msg(User, Pass, ClntChall, ComputerName(), NowUtcFileTime());
}

std::string TNTLM_Client::GetType3Msg(const std::string &User, const std::string &Pass, PNTLM_Challenge ClntChall,
                                      const std::string &Workstation, std::int64_t Timestamp) const {
  TNTLM_Challenge client{};
  if (ClntChall)
    client = *ClntChall;
  else if (!SystemRandBytes(client.data(), client.size()))
    throw Exception("No random bytes for the NTLM client challenge");

  const bool unicode = (Type2MsgFlags & kNtlmNegotiateUnicode) != 0;
  std::string msg(kSignature, 8);
  Append32(msg, 3);
  msg.resize(64, '\0');
  NtlmAppendSecurityBuffer(msg, 28, TargetName);
  NtlmAppendSecurityBuffer(msg, 36, unicode ? NtlmToUtf16LE(User) : User);
  NtlmAppendSecurityBuffer(msg, 44, unicode ? NtlmToUtf16LE(Workstation) : Workstation);

  std::string lm, nt;
  switch (NtlmResponseKindFor(NtlmLmCompatibilityLevel(), (Type2MsgFlags & kNtlmNegotiateNtlm2) != 0)) {
    case TNtlmResponseKind::LmAndNtlm:
      lm = NtlmLmResponse(Pass, SrvChallenge);
      nt = NtlmNtResponse(Pass, SrvChallenge);
      break;
    case TNtlmResponseKind::NtlmOnly:
      nt = NtlmNtResponse(Pass, SrvChallenge);
      lm = nt;
      break;
    case TNtlmResponseKind::Ntlm2Session:
      lm = Ntlm2SessionLmField(client);
      nt = Ntlm2SessionResponse(Pass, SrvChallenge, client);
      break;
    case TNtlmResponseKind::NtlmV2: {
      std::string ntHash = NtlmNtHash(Pass);
      std::string v2 = NtlmV2Hash(ntHash, User, TargetName, unicode);
      lm = NtlmLmV2Response(v2, SrvChallenge, client);
      nt = NtlmV2Response(v2, SrvChallenge, NtlmV2Blob(Timestamp, client, TargetInfo));
      OPENSSL_cleanse(ntHash.data(), ntHash.size());
      OPENSSL_cleanse(v2.data(), v2.size());
      break;
    }
  }
  NtlmAppendSecurityBuffer(msg, 12, lm);
  NtlmAppendSecurityBuffer(msg, 20, nt);
  NtlmAppendSecurityBuffer(msg, 52, std::string());
  Put32(msg, 60, Type2MsgFlags & ~kType3ClearedFlags);
  return msg;
}

// ---- self test

void NtlmSelfTest() {
  // The published vectors: password "SecREt01", user "user", domain "DOMAIN".
  const std::string password = "SecREt01";
  const TNTLM_Challenge server = ChallengeFromHex("0123456789abcdef");
  const TNTLM_Challenge client = ChallengeFromHex("ffffff0011223344");

  const std::string wide = NtlmToUtf16LE(password);
  Check(wide == std::string("S\0e\0c\0R\0E\0t\0000\0001\0", 16), 1);
  Check(NtlmFromUtf16LE(wide) == password, 2);

  std::string header(8, '\0');
  NtlmAppendSecurityBuffer(header, 0, "abcdef");
  NtlmAppendSecurityBuffer(header, 0, "ghijkl");
  Check(header == std::string("\x06\x00\x06\x00\x0e\x00\x00\x00", 8) + "abcdefghijkl", 3);

  Check(Ntlm2SessionLmField(client) == FromHex("ffffff001122334400000000000000000000000000000000"), 4);
  Check(NtlmLmResponse(password, server) == FromHex("c337cd5cbd44fc9782a667af6d427c6de67c20c2d3e77c56"), 5);
  Check(NtlmNtResponse(password, server) == FromHex("25a98c1c31e81847466b29b2df4680f39958fb8c213a9cc6"), 6);
  Check(Ntlm2SessionResponse(password, server, client) == FromHex("10d550832d12b2ccb79d5ad1f4eed3df82aca4c3681dd455"),
        7);
  const std::string v2 = NtlmV2Hash(NtlmNtHash(password), "user", "DOMAIN", false);
  Check(NtlmLmV2Response(v2, server, client) == FromHex("d6e6152ea25d03b7c6ba6629c2d6aaf0ffffff0011223344"), 8);
  const std::string targetInfo = FromHex(
      "02000c0044004f004d00410049004e0001000c005300450052005600450052000400140064006f006d00610069006e002e0063006f006d00"
      "030022007300650072007600650072002e0064006f006d00610069006e002e0063006f006d0000000000");
  const std::int64_t timestamp = 0x01c334b736d39000LL;
  const std::string response = NtlmV2Response(v2, server, NtlmV2Blob(timestamp, client, targetInfo));
  Check(response.size() == 146 &&
            response == FromHex("cbabbca713eb795d04c97abc01ee498301010000000000000090d336b734c301ffffff0011223344"
                                "00000000") +
                            targetInfo + std::string(4, '\0'),
        9);
}

namespace {
struct TInstallNtlmSelfTest {
  TInstallNtlmSelfTest() { SelfTestServices().NtlmSelfTest = [] { NtlmSelfTest(); }; }
} gInstallNtlmSelfTest;
}  // namespace
