#pragma once
// Pass phrases of the account's S/MIME private keys: kept in memory for a
// number of minutes after their last use (settings "Cache Passphrase" and
// "Cache Minutes"), keyed by what the key is used for and by a checksum of
// the protected key, and asked from the user when none is cached, again and
// again while the pass phrase is wrong. Every buffer that held a pass phrase
// is zero-filled before it is reused or released.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "crypto/cert_wrappers.h"
#include "crypto/msg_crypto_interface.h"
#include "platform/message_loop.h"

enum TPassphraseAction {
  paUndef, paNone, paSign, paDecrypt, paGenerate, paUnwrap, paCSR, paDestroy, paStore, paEnumPrivateKeys,
  paExtractPrivateKey, paEncryptDiffieHellman, paExtractPublicKey, paReadTokenFiles, paWriteTokenFiles
};

// The longest pass phrase kept (bytes).
constexpr std::size_t kMaxPassphraseLength = 255;

struct TPassphraseSettings {
  bool CachePassphrase = false;
  int CacheMinutes = 5;
};
// The settings the cache follows (the S/MIME preferences set them).
TPassphraseSettings &PassphraseSettings();

// The current UTC time as a file time (100 ns since 1601); tests put a fake clock in.
std::function<std::int64_t()> &PassphraseClock();

// Zero-fills Buffer first; on a hit copies the pass phrase (at most
// MaxLength bytes) and renews the entry's time.
bool GetCachedPassphrase(TPassphraseAction Action, std::uint32_t Checksum, TSecretBytes &Buffer,
                         std::size_t MaxLength = kMaxPassphraseLength);
void PutCachedPassphrase(TPassphraseAction Action, std::uint32_t Checksum, const TSecretBytes &Passphrase);
void RemoveCachedPassphrase(TPassphraseAction Action, std::uint32_t Checksum);
// The number of entries (tests).
std::size_t CachedPassphraseCount();
// Drops every entry, wiping it (the program's end, tests).
void ClearPassphraseCache();

// The password dialog as message security uses it: 1 OK, 6 the custom
// button, anything else cancel; the typed pass phrase (UTF-8) in Passphrase.
using TEnterPasswordFunc =
    std::function<int(const std::u16string &Caption, const std::u16string &Prompt, TSecretBytes &Passphrase,
                      std::uint32_t Flags, int HelpContext, const std::u16string &CustomButton, HWND Owner)>;
// The dialog in use; by default the message-box presenter's password box (without the custom button).
TEnterPasswordFunc &SmimeEnterPassword();
// Shows a certificate in the certificate window (for the encryption purpose); nothing by default.
std::function<void(X509 *Cert, HWND Owner)> &SmimeShowCertificate();

// A private key as the prompt needs it: its certificate, the key as kept
// (kpaPlainPkcs8 or kpaEncryptedPkcs8) and the checksum of the protected key.
struct TSmimeKeyRef {
  X509 *Cert = nullptr;  // not owned
  std::u16string SubjectCaption;
  TSecretBytes Data;
  int Algorithm = kpaPlainPkcs8;
  bool HasChecksum = false;
  std::uint32_t Checksum = 0;
};

// Asks for the key's pass phrase (from the cache when it holds one) and
// hands it to the interface: with DHOutput through GetStaticDhPeerKeyData
// into it, else through SetPassword. The interface's result, or 13 when the
// user cancels.
int AskCertPassphrase(TMsgCryptoInterface &I, HWND Owner, const TSmimeKeyRef &Key, TSecretBytes *DHOutput,
                      TPassphraseAction Action);
// Asks for the key's pass phrase (from the cache when it holds one) until
// Open accepts it: mcrSuccess, or 13 when the user cancels. A pass phrase
// Open refuses is asked again, saying that it was invalid.
int AskKeyPassphrase(HWND Owner, const TSmimeKeyRef &Key, TPassphraseAction Action,
                     const std::function<bool(const TSecretBytes &Passphrase)> &Open);
// A protected key (kpaEncryptedPkcs8) opened for signing after its pass
// phrase (paSign); the caller frees it. Null when the user cancels.
EVP_PKEY *OpenProtectedSigningKey(HWND Owner, const TSmimeKeyRef &Key);
inline int AskDecryptPassphrase(TMsgCryptoInterface &I, HWND Owner, const TSmimeKeyRef &Key) {
  return AskCertPassphrase(I, Owner, Key, nullptr, paDecrypt);
}
inline int AskDHPassphrase(TMsgCryptoInterface &I, HWND Owner, const TSmimeKeyRef &Key, TSecretBytes &DHOutput) {
  return AskCertPassphrase(I, Owner, Key, &DHOutput, paEncryptDiffieHellman);
}
