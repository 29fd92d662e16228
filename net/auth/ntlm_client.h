#pragma once
// The client side of the NTLM challenge-response logon, computed here without
// any system package: the negotiate message (type 1), the reading of the
// server's challenge (type 2) and the authenticate message (type 3). The
// sessions carry the messages base64-encoded in their own protocol; this unit
// only makes and reads the raw bytes. Beside it: the MD4 digest that yields
// the NT password hash, and the self test over the published test vectors.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using TNTLM_Challenge = std::array<std::uint8_t, 8>;
using PNTLM_Challenge = const TNTLM_Challenge *;

// Flags of the NTLM messages that the client looks at.
constexpr std::uint32_t kNtlmNegotiateUnicode = 0x00000001;
constexpr std::uint32_t kNtlmNegotiateNtlm2 = 0x00080000;
constexpr std::uint32_t kNtlmNegotiateTargetInfo = 0x00800000;
// The flags of the negotiate message.
constexpr std::uint32_t kNtlmType1Flags = 0xA0088207;

// The response variants of the authenticate message.
enum class TNtlmResponseKind { LmAndNtlm, NtlmOnly, Ntlm2Session, NtlmV2 };

// The LAN Manager compatibility level that chooses the response variant (the
// setting; 3, NTLMv2, unless changed). Read by every logon of the process.
int NtlmLmCompatibilityLevel();
void SetNtlmLmCompatibilityLevel(int Level);
// The variant for a level and the server's NTLM2-session flag.
TNtlmResponseKind NtlmResponseKindFor(int Level, bool ServerNtlm2);

class TNTLM_Client {
public:
  // Fields of the last challenge message read.
  std::string TargetName;  // as received (UTF-16LE or OEM bytes)
  std::uint32_t Type2MsgFlags = 0;
  TNTLM_Challenge SrvChallenge{};
  std::string TargetInfo;  // the target information block, when present

  // The 32-byte negotiate message.
  std::string GetType1Msg() const;
  // Reads a decoded challenge message; false (fields unchanged in part) when
  // it is malformed.
  bool PutType2Msg(const std::string &S);
  // The authenticate message for User and Pass (8-bit text; the password is
  // UTF-8) answering the challenge read last. ClntChall: the 8-byte client
  // challenge, or null for a random one. Workstation defaults to this
  // machine's name; Timestamp (file time) to now.
  std::string GetType3Msg(const std::string &User, const std::string &Pass, PNTLM_Challenge ClntChall = nullptr);
  std::string GetType3Msg(const std::string &User, const std::string &Pass, PNTLM_Challenge ClntChall,
                          const std::string &Workstation, std::int64_t Timestamp) const;
};

// MD4 (RFC 1320) over one or several buffers.
class TMD4Context {
public:
  TMD4Context();
  ~TMD4Context();
  void Update(const void *Data, std::size_t Size);
  // The digest; the context is wiped afterwards and must be made anew.
  std::array<std::uint8_t, 16> Final();

private:
  void Block(const std::uint8_t *P);
  std::uint32_t fState[4];
  std::uint64_t fCount = 0;  // bytes so far
  std::uint8_t fBuffer[64];
};

// The 16-byte MD4 digest of an 8-bit string.
std::string MD4OfString(const std::string &Text);

// Hashes and responses (8-bit text in and out; the password is UTF-8).
std::string NtlmLmHash(const std::string &Password);
std::string NtlmNtHash(const std::string &Password);
std::string NtlmV2Hash(const std::string &NtHash, const std::string &User, const std::string &Domain,
                       bool UnicodeDomain);
// The 24-byte response of a 16-byte hash to 8 bytes of data.
std::string NtlmResponse24(const std::string &Hash16, const std::string &Data8);
std::string NtlmLmResponse(const std::string &Password, const TNTLM_Challenge &Server);
std::string NtlmNtResponse(const std::string &Password, const TNTLM_Challenge &Server);
std::string Ntlm2SessionLmField(const TNTLM_Challenge &Client);
std::string Ntlm2SessionResponse(const std::string &Password, const TNTLM_Challenge &Server,
                                 const TNTLM_Challenge &Client);
std::string NtlmLmV2Response(const std::string &V2Hash, const TNTLM_Challenge &Server, const TNTLM_Challenge &Client);
// The client blob and the NTLMv2 response over it.
std::string NtlmV2Blob(std::int64_t Timestamp, const TNTLM_Challenge &Client, const std::string &TargetInfo);
std::string NtlmV2Response(const std::string &V2Hash, const TNTLM_Challenge &Server, const std::string &Blob);

// Text to UTF-16LE bytes (UTF-8 in) and back.
std::string NtlmToUtf16LE(const std::string &Utf8);
std::string NtlmFromUtf16LE(const std::string &Bytes);

// Writes a security buffer for Data at SlotOffset of Msg (length, length,
// offset of Msg's end) and appends Data.
void NtlmAppendSecurityBuffer(std::string &Msg, std::size_t SlotOffset, const std::string &Data);

// Nine checks over the published test vectors; raises Exception
// "NTLM_SelfTest #n" on the first that fails.
void NtlmSelfTest();
