#pragma once
// The start-up self-test of the TLS engine: known answers of HMAC, the TLS
// pseudo-random function and the SSL 3.0 derivations, the hashes, Finished
// and record MAC of SSL 3.0, and the replay of a recorded TLS 1.0 handshake.

#include <string>
#include <vector>

// The stored known answers the self-test compares with.
struct TTLSSelfTestVectors {
  std::string HmacMD5, HmacSHA1;        // RFC 2202 test case 2
  std::string Prf;                      // 12 bytes of the TLS 1.0 PRF
  std::string MasterSecret, KeyBlock;   // SSL 3.0: 48 and 112 bytes
  std::vector<std::string> HashStates;  // MD5, SHA-1 after each recorded message
  std::string ClientFinished;           // SSL 3.0, 36 bytes
  std::string RecordMac;                // SSL 3.0 MAC with MD5, 16 bytes
  // The replayed TLS 1.0 session: MD5 and SHA-1 of the handshake through the
  // ClientKeyExchange, and the encrypted client Finished (48 bytes).
  std::string ReplayMD5, ReplaySHA1, ReplayFinished;
};
TTLSSelfTestVectors DefaultTLSSelfTestVectors();

// True when every check passes against the stored answers.
bool DoTLSSelfTest();
bool RunTLSSelfTest(const TTLSSelfTestVectors &Vectors);
