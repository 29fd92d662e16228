#pragma once
// The cryptographic steps of the OpenPGP engine on its packet records: key
// IDs and fingerprints, MD5/RSA signatures over data and keys, RSA-encrypted
// IDEA session keys, IDEA-encrypted data with its check prefix, and the IDEA
// protection of secret key parts under a pass-phrase digest.

#include <cstdint>
#include <string>

#include "security/openpgp/engine/pgp_packets.h"

class TRandAbstract;

// The engine's one random generator (created on first use).
TRandAbstract &PgpRandom();
// Frees it (engine shutdown).
void PgpFreeRandom();
// Count random bytes from PgpRandom; false when the generator fails.
bool PgpRandomBytes(void *Buffer, std::size_t Count);

// The key ID of a modulus: 0, or -1 for a modulus of 0 bits.
int PgpKeyIdOfModulus(const std::string &N, T_PGPKEYID &Id);
// The start-up self-test of the key-ID arithmetic.
bool PgpKeyIdSelfTest();
// MD5 over N and E, as 32 lower-case hex digits.
std::string PgpFingerprint(const PGPpubkey_t &Key);
// MD5 over the data, the class byte and the big-endian timestamp: 0 or nonzero.
int PgpHashSigned(const std::string &Data, const PGPsig_t &Sig, std::uint8_t Digest[16]);

// Signs Data with an unprotected secret key: 0 or -1.
int PgpMakeSignature(const std::string &Data, std::uint8_t Class, PGPsig_t &Sig, const PGPseckey_t &Key,
                     std::uint32_t Time);
int PgpSignData(const std::string &Data, PGPsig_t &Sig, const PGPseckey_t &Key, std::uint32_t Time);
// Certifies (class 0x10..) or revokes (0x20, no user ID) a public key.
int PgpCertifyKey(const PGPpubkey_t &Key, const std::string *UserId, PGPsig_t &Sig, std::uint32_t Time,
                  std::uint8_t Class, const PGPseckey_t &Secret);
// 0 good, 1 bad, -1 error.
int PgpCheckSignature(const std::string &Data, const PGPsig_t &Sig, const PGPpubkey_t &Signer);
int PgpCheckKeySignature(const PGPpubkey_t &Signed, const std::string *UserId, const PGPsig_t &Sig,
                         const PGPpubkey_t &Signer);

// A conventionally encrypted data packet (tag 9) of Data under Key.
int PgpEncryptData(const std::string &Data, const std::uint8_t Key[16], bool Compress, std::string &Packet);
// 0 and the plaintext; 1 not tag 9 (error 2); 2 a failed prefix check (error 11).
int PgpDecryptData(const std::string &Packet, const std::uint8_t Key[16], std::string &Plain);
// The session key packet for Recipient, followed by the encrypted data packet when Data is given.
int PgpEncryptSessionKey(const PGPpubkey_t &Recipient, const std::string *Data, const std::uint8_t SessionKey[16],
                         bool Compress, std::string &Packets);
// Opens the session key with an unprotected secret key and decrypts the data packet: 0 or nonzero.
int PgpOpenSessionKey(const PGPseckey_t &Key, const PGPpkesk_t &SessionKey, const std::string &DataPacket,
                      std::string &Plain);

// The checksum of the plaintext secret parts.
std::uint16_t PgpSecKeyChecksum(const PGPseckey_t &Key);
// Protects an unprotected key with the digest (cipher 1): 0.
int PgpEncryptSecKey(const PGPseckey_t &Plain, const std::uint8_t Digest[16], PGPseckey_t &Protected);
// Opens a protected key: 0, or 1 with error 8 on a wrong pass phrase. A key
// stored without protection (cipher 0) opens as it is.
int PgpDecryptSecKey(const PGPseckey_t &Protected, const std::uint8_t Digest[16], PGPseckey_t &Plain);
// The pass-phrase digest: MD5 over at most 255 bytes of the pass phrase.
void PgpPassPhraseDigest(const std::string &PassPhrase, std::uint8_t Digest[16]);

// Public and unprotected secret records of a key of Bits bits.
int PgpMakeKeyRecords(int Bits, std::uint16_t ValidDays, std::uint32_t Created, PGPpubkey_t &Pub,
                      PGPseckey_t &Sec);
