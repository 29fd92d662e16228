/*
 * Builds and reads the tokens of an RPA logon and computes its MD5 proofs. The state is a TRPARec
 * that the steps fill in turn: RpaReadToken2 stores the server's challenge, timestamp and realm
 * list, RpaChooseRealm sets the names, RpaToken3 adds the client's challenge and passphrase and
 * computes the response, RpaReadToken4 stores the server's answer, and RpaCheckServer verifies it.
 * Each step reads fields set by earlier ones, so the order matters. Outgoing tokens pass through
 * Encode, incoming ones through OpenToken.
 */
#include "net/auth/rpa_logon.h"

#include <openssl/crypto.h>

#include <vector>

#include "crypto/hashes.h"
#include "crypto/random_gen.h"
#include "msgformat/mime_coders.h"

namespace {

const std::string kMechanism("\x06\x09\x60\x86\x48\x01\x86\xF8\x73\x01\x01", 11);
// Long enough for every field a token carries; a token line beyond it is refused.
constexpr std::size_t kMaxTokenSize = 70000;

// The bytes are overwritten before clear(), which by itself only resets the length.
// OPENSSL_cleanse is used because an ordinary memset before the release could be optimised away.
void Wipe(std::string &S) {
  if (!S.empty()) OPENSSL_cleanse(S.data(), S.size());
  S.clear();
}

std::string Md5(const std::string &S) {
  const TMD5Digest d = MD5Buffer(S.data(), S.size());
  return std::string(reinterpret_cast<const char *>(d.data()), d.size());
}

// Text in 16-bit big-endian form; names are lower-cased (A-Z) first.
std::string Wide(const std::string &S, bool Lower) {
  std::string out;
  out.reserve(S.size() * 2);
  for (char c : S) {
    // Each byte gets a zero high byte: "Ab" lower-cased becomes 00 61 00 62. UTF-8 is not decoded,
    // so a two-byte character turns into two 16-bit units.
    out.push_back('\0');
    out.push_back(Lower && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

std::string UpperAscii(std::string S) {
  for (char &c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

// The passphrase keeps its case, unlike the names. The result stands in for the passphrase in the
// proofs, so callers wipe it.
std::string Pu(const TRPARec &Rec) { return Md5(Wide(Rec.UserPass, false)); }

// A reader of a token's fields; every read must be complete.
class TFieldReader {
public:
  explicit TFieldReader(const std::string &S) : fS(S) {}
  bool Bytes(std::size_t N, std::string &Out) {
    // fAt never passes the end, so the subtraction cannot wrap, whereas fAt + N might overflow. A
    // failed read leaves Out and the position as they were.
    if (fS.size() - fAt < N) return false;
    Out = fS.substr(fAt, N);
    fAt += N;
    return true;
  }
  bool Byte(std::uint8_t &Out) {
    std::string b;
    if (!Bytes(1, b)) return false;
    Out = static_cast<std::uint8_t>(b[0]);
    return true;
  }
  bool Short(std::string &Out) {
    std::uint8_t n = 0;
    return Byte(n) && Bytes(n, Out);
  }
  bool Long(std::string &Out) {
    std::uint8_t hi = 0, lo = 0;
    // The length is big-endian: 01 2c announces 300 bytes.
    return Byte(hi) && Byte(lo) && Bytes(static_cast<std::size_t>(hi) << 8 | lo, Out);
  }

private:
  // A reference, so the string must outlive the reader.
  const std::string &fS;
  std::size_t fAt = 0;
};

// Decodes and unframes a token and checks the mechanism's identifier; Rest
// is what follows it.
bool OpenToken(const std::string &Base64, std::string &Rest) {
  if (Base64.size() > kMaxTokenSize) return false;
  std::string token = Base64Coder().DecodeStr(Base64), body;
  if (!RpaUnframe(token, body) || body.compare(0, kMechanism.size(), kMechanism) != 0 || body.size() < kMechanism.size())
    return false;
  Rest = body.substr(kMechanism.size());
  return true;
}

std::string Encode(const std::string &Rest) { return Base64Coder().EncodeStr(RpaFrame(Rest)); }

std::string Len16(std::size_t N) { return std::string{static_cast<char>(N >> 8 & 0xFF), static_cast<char>(N & 0xFF)}; }

}  // namespace

TRPARec::~TRPARec() {
  // Names every string of the record; a string added to TRPARec has to be added here too, or its
  // bytes stay behind in freed memory.
  for (std::string *s : {&SrvChal, &SrvName, &UserChal, &UserName, &UserPass, &Timestamp, &RealmList, &UserResp,
                         &RealmName, &SesKey, &UserSesKey, &UserAuthProof})
    Wipe(*s);
  Status = 0;
}

std::string RpaFrame(const std::string &Rest) {
  std::string out(1, '\x60');
  const std::size_t n = Rest.size();
  if (n < 128) {
    out.push_back(static_cast<char>(n));
  } else {
    std::string bytes;
    // Inserting at the front puts the highest byte first, without leading zeros: 300 gives 01 2c,
    // and the token then starts with 60 82 01 2c.
    for (std::size_t v = n; v; v >>= 8) bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(0x80 | bytes.size()));
    out += bytes;
  }
  return out + Rest;
}

bool RpaUnframe(const std::string &Token, std::string &Rest) {
  if (Token.size() < 2 || static_cast<std::uint8_t>(Token[0]) != 0x60) return false;
  std::size_t at = 2;
  std::uint64_t length = static_cast<std::uint8_t>(Token[1]);
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    // Refuses the length byte 0x80, which announces no length bytes, and counts above four. The
    // size check must come before the loop that reads those bytes.
    if (count < 1 || count > 4 || Token.size() < 2 + count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | static_cast<std::uint8_t>(Token[2 + i]);
    at += count;
  }
  // Trailing bytes are refused as well as missing ones. The checks above keep at within the token,
  // so the subtraction cannot wrap.
  if (length != Token.size() - at) return false;
  Rest = Token.substr(at);
  return true;
}

// The explicit 6 is needed because the bytes include NULs.
std::string RpaToken1() { return Encode(kMechanism + std::string("\x01\x00\x03\x00\x00\x01", 6)); }

// Unlike the first and third tokens, this one leaves out the mechanism identifier; it is 60 01 00
// before base64.
std::string RpaToken5() { return Encode(std::string(1, '\0')); }

bool RpaReadToken2(TRPARec &Rec, const std::string &Base64) {
  std::string rest, ignored, challenge, timestamp, realms;
  if (!OpenToken(Base64, rest)) return false;
  TFieldReader r(rest);
  // The fields go into locals first, so a token cut short halfway leaves the record unchanged.
  if (!r.Bytes(2, ignored) || !r.Short(challenge) || !r.Bytes(14, timestamp) || !r.Long(realms)) return false;
  Rec.SrvChal = challenge;
  Rec.Timestamp = timestamp;
  Rec.RealmList = realms;
  return true;
}

bool RpaChooseRealm(TRPARec &Rec, const std::string &User, const std::string &Realm, const std::string &Preferred) {
  struct TEntry {
    std::string Server, Realm;
  };
  std::vector<TEntry> entries;
  const std::string &list = Rec.RealmList;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find(' ', at);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(at, end - at);
    at = end + 1;
    if (entry.empty()) continue;
    const std::size_t sign = entry.find('@');
    if (sign == std::string::npos) {
      if (entries.empty()) return false;  // the first entry must name a realm
      // Later entries without a realm are merely skipped: "srv1@R1 srv2" still offers R1.
      continue;
    }
    entries.push_back({entry.substr(0, sign), entry.substr(sign + 1)});
  }
  if (entries.empty()) return false;
  // Matches ASCII letters without regard to case. The pointer refers into entries, which must not
  // grow while it is in use.
  auto find = [&](const std::string &Name) -> const TEntry * {
    for (const auto &e : entries)
      if (UpperAscii(e.Realm) == UpperAscii(Name)) return &e;
    return nullptr;
  };
  const TEntry *chosen = nullptr;
  if (!Realm.empty()) {
    chosen = find(Realm);
    if (!chosen) return false;
  } else {
    if (!Preferred.empty()) chosen = find(Preferred);
    if (!chosen) chosen = &entries.front();
  }
  // The realm is stored as the server spelled it, and the third token sends it that way.
  Rec.SrvName = chosen->Server;
  Rec.RealmName = chosen->Realm;
  Rec.UserName = User;
  return true;
}

std::string RpaUserResponse(const TRPARec &Rec) {
  std::string pu = Pu(Rec);
  // The 16-byte digest and 48 zero bytes fill one 64-byte MD5 block, and the digest closes the
  // input again. The order is user, server, realm, then the client's challenge before the
  // server's.
  std::string text = pu + std::string(48, '\0') + Wide(Rec.UserName + Rec.SrvName + Rec.RealmName, true) +
                     Rec.UserChal + Rec.SrvChal + Rec.Timestamp + pu;
  std::string out = Md5(text);
  Wipe(pu);
  Wipe(text);
  return out;
}

std::string RpaToken3(TRPARec &Rec, const std::string &UserChallenge, const std::string &Passphrase) {
  Rec.UserChal = UserChallenge;
  Rec.UserPass = Passphrase;
  // RpaUserResponse reads the record, so the challenge and the passphrase must be stored before
  // this call.
  Rec.UserResp = RpaUserResponse(Rec);
  const std::string who = Rec.UserName + "@" + Rec.RealmName;
  return Encode(kMechanism + Len16(who.size()) + who + static_cast<char>(Rec.UserChal.size() & 0xFF) + Rec.UserChal +
                static_cast<char>(Rec.UserResp.size()) + Rec.UserResp);
}

std::string RpaRandomChallenge() {
  std::string c(16, '\0');
  // An empty result means failure; callers must check the length before building a token with it.
  if (!SystemRandBytes(c.data(), c.size())) return {};
  return c;
}

bool RpaReadToken4(TRPARec &Rec, const std::string &Base64) {
  std::string rest, proof, key;
  std::uint8_t status = 0;
  if (!OpenToken(Base64, rest)) return false;
  TFieldReader r(rest);
  if (!r.Short(proof) || !r.Short(key) || !r.Byte(status)) return false;
  Rec.UserAuthProof = proof;
  Rec.UserSesKey = key;
  // A refused logon also returns true, with a non-zero status, so the caller has to look at the
  // status as well.
  Rec.Status = status;
  return true;
}

bool RpaCheckServer(TRPARec &Rec) {
  std::string pu = Pu(Rec);
  // The server name comes first here and the challenges below are swapped too, so these digests
  // differ from the user's response.
  const std::string names = Wide(Rec.SrvName + Rec.UserName + Rec.RealmName, true);
  std::string key = Md5(pu + std::string(48, '\0') + names + Rec.SrvChal + Rec.UserChal + Rec.Timestamp + pu);
  // The server sends the session key XORed with this digest; a second XOR recovers it.
  for (std::size_t i = 0; i < key.size() && i < Rec.UserSesKey.size(); ++i) key[i] ^= Rec.UserSesKey[i];
  // Must be set before the proof, which includes it. It is stored even if the proof then fails, so
  // it counts only when the function returns true.
  Rec.SesKey = key;
  const std::string proof = Md5(pu + std::string(48, '\0') + names + Rec.UserSesKey + Rec.SrvChal + Rec.UserChal +
                                Rec.Timestamp + Rec.SesKey + pu);
  Wipe(pu);
  Wipe(key);
  // The sizes are compared first because CRYPTO_memcmp reads proof.size() bytes from both sides;
  // its running time does not depend on where they differ.
  return proof.size() == Rec.UserAuthProof.size() && CRYPTO_memcmp(proof.data(), Rec.UserAuthProof.data(), proof.size()) == 0;
}
