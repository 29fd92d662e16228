#pragma once
// The entry of the own OpenPGP engine (PGP 2.x: RSA, MD5, IDEA, ZIP), for the
// host layer. Set PgpSettings() and PgpHost() (pgp_engine_host.h), then:
//   PgpEncode          sign and/or encrypt a text (armoured result);
//   PgpDecode          decrypt, verify and collect keys from a text;
//   PgpAddKeys         read the keys of a text into PgpImportCandidates;
//   PgpKeyList, PgpFindRecipientKeys, PgpArmoredPubKeyFor, PgpMergeKey,
//   PgpSaveKeyRings    the key rings (pgp_keyring.h);
//   PgpUnlockSecretKey and the two digest caches (pgp_passphrase.h);
//   PgpEngineShutdown  at the host's end.

#include <string>
#include <vector>

#include "security/openpgp/engine/pgp_armor.h"
#include "security/openpgp/engine/pgp_crypto.h"
#include "security/openpgp/engine/pgp_engine_host.h"
#include "security/openpgp/engine/pgp_keyring.h"
#include "security/openpgp/engine/pgp_packets.h"
#include "security/openpgp/engine/pgp_passphrase.h"

// Signs (clear-signed) or encrypts (optionally signed) Data to the
// recipients: 0 and the armoured Result, or -1. Compress is ignored: what is
// encrypted is always compressed.
int PgpEncode(const std::vector<std::string> &Recipients, bool Encrypt, bool Sign, bool Compress,
              const std::string &Data, std::string &Result, const std::string &Comment);

// Options of PgpDecode.
constexpr int PgpDecodeSignedOnly = 1;  // only signed content; unverified blocks fail
constexpr int PgpDecodeKeyMode = 2;     // fails unless a key block was read
constexpr int PgpDecodeNoMessage = 4;   // no error box at the end

// Replaces every armoured block of Text by its content: 0 and Result, or -1.
// Signers (when given) receives the UTF-8 titles of the valid signers.
int PgpDecode(const std::string &Text, std::vector<std::string> *Signers, int Options, std::string &Result);
// PgpDecode in key mode; the output is discarded.
int PgpAddKeys(const std::string &Data, int Options);
// One armoured block with the clear-signed text before it (or null): the
// tag of its first packet, or -1. Error is the operation's error code.
int PgpDecodeBlock(const std::string &Block, const std::string *SignedText, std::vector<std::string> *Signers,
                   int Options, std::string &Output, int &Error);
