#pragma once
// The OpenPGP and S/MIME settings files: two encrypted INI files of the
// working directory (PGP and SMIME with the store INI extension), one section
// each. Each has a change flag that the editors of the settings set; a store
// writes its file only when the flag is set, and clears it once the file is
// written, so a failed write keeps the change for the next store.

#include <cstdint>
#include <functional>
#include <string>

#include "config/settings_services.h"

struct TPgpSettings {
  std::int32_t DefaultKeyA = 0;
  std::int32_t DefaultKeyB = 0;
  bool EncryptToDefKey = false;
  bool Compress = true;
  bool CacheDec = false;
  bool CacheSig = false;
  std::int32_t MinutesDec = 5;
  std::int32_t MinutesSig = 5;
  std::u16string CommentBlock;
  // Absolute paths; stored in their macro form.
  std::u16string Pubring;
  std::u16string Secring;
  std::u16string RandSeed;
  std::u16string KeyManager;
};

struct TSMIMESettings {
  std::u16string RandSeed;  // empty: smimernd.bin of the working directory
  // No time-stamp service is contacted until the user names one.
  bool UseTimestampServer = false;
  std::string TimestampServerURL;
  std::int32_t TimestampAlgorithm = 0;
  bool EncryptToSenders = false;
  bool Compress = false;
  bool CachePassphrase = false;
  bool CacheTokenPINs = false;
  std::int32_t CacheMinutes = 5;
  std::int32_t EncryptionAlgorithm = 6;  // AES-256
  std::int32_t HashAlgorithm = 3;  // SHA-256
  // 0 the own S/MIME and certificate code, 1 the system's certificates (the
  // key token's and the system trust store); other values name a back end
  // this system does not have, and are kept as they are.
  std::int32_t Engine = 0;
  std::u16string CSP;
  std::int32_t CSPType = 0;
  std::int32_t CSPEncrypt = 0;
  std::int32_t CSPHash = 0;
  bool DefSign = true;
  bool CrAPIDefSign = true;
  bool CrAPIDefEncrypt = true;
  bool CrAPILimProv = false;
};

TPgpSettings &PgpSettings();
TSMIMESettings &SMIMESettings();
// Set by whoever changes the settings; cleared by the store once written.
bool &PgpSettingsChanged();
bool &SMIMESettingsChanged();
// Back to the defaults with both flags clear (tests; a fresh start).
void ResetSecuritySettings();

std::u16string PgpSettingsFileName();
std::u16string SMIMESettingsFileName();

// Read every key with the current value as default; a missing file keeps them.
// Also settles "PGP Mode" when global.ini holds none (ApplyDefaultPgpMode).
void LoadPgpSettings();
// Whether the GnuPG program "gpg" is found on the search path (tests put another probe in).
std::function<bool()> &GnuPGProgramProbe();
// The OpenPGP implementation of a new user: 4 (GnuPG) when gpg is found, else 0 (the own engine).
std::int32_t DefaultPgpMode();
// Sets the workplace setting PGPMode to DefaultPgpMode when the section
// "General" of the settings file GlobalIni has no "PGP Mode"; a stored value stays.
void ApplyDefaultPgpMode(const std::u16string &GlobalIni);
// Also selects the S/MIME decoder and the TLS certificate check.
void LoadSMIMESettings();
// Write the file when its flag is set; raise when it cannot be written (the flag stays set).
void StorePgpSettings();
void StoreSMIMESettings();

// Sets the TLS client's certificate check from the S/MIME engine setting:
// 0 the program's own engine, any other value the system's store.
void SelectTlsVerifyEngine();
