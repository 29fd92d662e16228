#pragma once
// The client side of RPA (Remote Passphrase Authentication): the state of one
// exchange, the four tokens it builds and reads (each carried as one base64
// line by the session), the choice of the realm, and the MD5 computations of
// the user's response, the session key and the check of the server's proof.

#include <cstdint>
#include <string>

struct TRPARec {
  // Bytes, all of them; wiped when the record goes.
  std::string SrvChal, SrvName, UserChal, UserName, UserPass, Timestamp, RealmList, UserResp, RealmName, SesKey,
      UserSesKey, UserAuthProof;
  std::uint8_t Status = 0;

  TRPARec() = default;
  TRPARec(const TRPARec &) = delete;
  TRPARec &operator=(const TRPARec &) = delete;
  ~TRPARec();
};

// The client's first token.
std::string RpaToken1();
// Reads the server's challenge token into SrvChal, Timestamp and RealmList.
bool RpaReadToken2(TRPARec &Rec, const std::string &Base64);
// Chooses the realm entry for User: the one of realm Realm when given (none
// such fails), else the one of Preferred when given and found, else the first.
bool RpaChooseRealm(TRPARec &Rec, const std::string &User, const std::string &Realm = {},
                    const std::string &Preferred = {});
// The third token for the client challenge and the passphrase (8-bit, UTF-8).
std::string RpaToken3(TRPARec &Rec, const std::string &UserChallenge, const std::string &Passphrase);
// 16 random bytes for a client challenge; empty when the generator fails.
std::string RpaRandomChallenge();
// Reads the server's fourth token into UserAuthProof, UserSesKey and Status.
bool RpaReadToken4(TRPARec &Rec, const std::string &Base64);
inline std::uint8_t RpaStatus(const TRPARec &Rec) { return Rec.Status; }
// Computes SesKey and compares the server's proof.
bool RpaCheckServer(TRPARec &Rec);
// The client's last token.
std::string RpaToken5();

// The framing of a token's rest (0x60, DER length), and its reading back:
// false unless the length counts exactly the bytes that follow.
std::string RpaFrame(const std::string &Rest);
bool RpaUnframe(const std::string &Token, std::string &Rest);
// The user's response for the record's fields (exposed for the checks).
std::string RpaUserResponse(const TRPARec &Rec);
