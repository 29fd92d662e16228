#pragma once
// The master key of the encrypted store. The key lives on the user's key
// token; the working directory keeps only the identity that names it
// ("ondrlkey.dat", a PKCS#12 key bag) and two check files enciphered with it
// ("token.dat", "ikey.chk") that tell whether the key deciphers this store.
// At start-up the key is read from the token, checked and left in the
// store-key state of the store streams.

#include <string>

#include "platform/message_loop.h"

// File names in the working directory.
constexpr const char16_t *kIdentityFileName = u"ondrlkey.dat";
constexpr const char16_t *kFirstCheckFileName = u"token.dat";
constexpr const char16_t *kSecondCheckFileName = u"ikey.chk";
constexpr const char16_t *kStoreSeedFileName = u"ikey.rnd";
// The line both check files hold (followed by CR LF); the same in every installation.
constexpr const char *kCheckLine = "PellamKey";

// Set when the user chose to go on although the check files did not match
// the key; the account code then writes them again once the key has proved
// to decipher an account's settings.
extern bool CheckFilesToRewrite;

// First-time set-up: lets the user choose an identity on the token, loads its
// key and writes the identity file and the check files. An existing valid
// identity file is loaded instead. True when the key is loaded.
bool SetupMasterKey(HWND Parent);
// Loads the key named by the existing identity file; true when loaded (or
// loaded already).
bool LoadKeyFromKeyFile(HWND Parent);
// Checks the identity file and, unless CheckOnly, loads and checks its key.
bool CheckKeyFile(HWND Parent, bool CheckOnly, std::string &FriendlyName, std::string &CommonName,
                  int &FriendlyNameTag, int &CommonNameTag);
// Has the token hand over the key of the identity and sets the store key.
bool LoadMasterKeyFromToken(HWND Parent, const std::string &CommonName);
// True when neither check file reads back as the check line.
bool CheckFilesMismatch();
// Sets the seed file and writes both check files with the current key.
bool WriteCheckFiles(HWND Parent);

// The two start-up steps: the set-up runs when no identity file exists; the
// load step loads the key. Each raises EAbort when the key cannot be had.
void SetupTokenBeforeCfgLoadStartupStep(HWND Parent);
void LoadMasterKeyStep(HWND Parent);

// The full path of a file of the working directory.
std::u16string MasterKeyFilePath(const std::u16string &Name);
