/*
 * Holds the program's PGP and S/MIME settings as process-wide objects and moves them to and from
 * two ini files in the settings working folder. Each load passes the current value as the default,
 * so a missing key leaves a setting as it was. Each store does nothing unless the matching changed
 * flag is set, so code that edits a setting must raise the flag first. Loading also has effects
 * outside the settings: the PGP load may choose the PGP mode, and the S/MIME load selects the
 * message decoder and the TLS verification engine.
 */
#include "config/security_settings.h"

#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "config/ini_files.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/text_utils.h"

namespace {

const std::string kPgp = "PGP";
const std::string kSMime = "S/MIME";

std::u16string FromAnsiText(const std::string &S) { return CodePageToUnicode(S, LegacyAnsiCodePage()); }

// A path in the old UTF-16 form under Key + "W", falling back to the 8-bit
// text of older versions under Key; the value stays when both are empty.
std::u16string ReadPath(TBigIniFile &Ini, const std::string &Section, const std::string &Key,
                        const std::u16string &Current) {
  // For "Pubring" this tries "PubringW" first and then "Pubring". A missing key and an empty value
  // look the same here, and both lead on to the next source.
  std::u16string v = Ini.ReadWideString_BackwardCompatible_Deprecated(Section, Key + "W", std::u16string());
  if (v.empty()) v = FromAnsiText(Ini.ReadStringA(Section, Key, std::string()));
  // Text from the file has its path macros expanded; the current value is handed back as it
  // stands.
  return v.empty() ? Current : ExpandPathMacros(v);
}

// Collapses the path into its macro form, the reverse of what ReadPath does, and writes only the
// "W" key; an 8-bit entry already in the file is not touched.
void WritePath(TBigIniFile &Ini, const std::string &Section, const std::string &Key, const std::u16string &V) {
  Ini.WriteWideString_BackwardCompatible_Deprecated(Section, Key + "W", CollapsePathMacros(V));
}

std::u16string DefaultSMimeRandSeed() { return SettingsWorkingDir() + u"smimernd.bin"; }

}  // namespace

// Created on first use and never deleted, so the reference stays valid even while other static
// objects are being destroyed at exit.
TPgpSettings &PgpSettings() {
  static auto *s = new TPgpSettings;
  return *s;
}

TSMIMESettings &SMIMESettings() {
  static auto *s = new TSMIMESettings;
  return *s;
}

// Returns the flag itself, so callers raise it by assignment; StorePgpSettings clears it again.
bool &PgpSettingsChanged() {
  static bool changed = false;
  return changed;
}

bool &SMIMESettingsChanged() {
  static bool changed = false;
  return changed;
}

// Assigns over the existing objects, so references taken earlier stay valid and see the defaults.
// With both flags cleared, a reset alone does not make the next store write the defaults out.
void ResetSecuritySettings() {
  PgpSettings() = TPgpSettings();
  SMIMESettings() = TSMIMESettings();
  PgpSettingsChanged() = false;
  SMIMESettingsChanged() = false;
}

// Both names are built anew on each call, so they follow the working folder if it changes.
std::u16string PgpSettingsFileName() { return SettingsWorkingDir() + GetPGPIniFileName(); }
std::u16string SMIMESettingsFileName() { return SettingsWorkingDir() + GetSMIMEIniFileName(); }

void LoadPgpSettings() {
  TPgpSettings &P = PgpSettings();
  TBigIniFile ini(PgpSettingsFileName(), true);
  P.DefaultKeyA = ini.ReadInteger(kPgp, "Default Key A", P.DefaultKeyA);
  P.DefaultKeyB = ini.ReadInteger(kPgp, "Default Key B", P.DefaultKeyB);
  P.EncryptToDefKey = ini.ReadBool(kPgp, "Encrypt to DefKey", P.EncryptToDefKey);
  P.Compress = ini.ReadBool(kPgp, "Compress", P.Compress);
  P.CacheDec = ini.ReadBool(kPgp, "Cache Dec", P.CacheDec);
  P.CacheSig = ini.ReadBool(kPgp, "Cache Sig", P.CacheSig);
  P.MinutesDec = ini.ReadInteger(kPgp, "Minutes Dec", P.MinutesDec);
  P.MinutesSig = ini.ReadInteger(kPgp, "Minutes Sig", P.MinutesSig);
  // Unlike the paths below, this text has no 8-bit fallback and no macro expansion.
  P.CommentBlock = ini.ReadWideString_BackwardCompatible_Deprecated(kPgp, "Comment BlockW", P.CommentBlock);
  P.Pubring = ReadPath(ini, kPgp, "Pubring", P.Pubring);
  P.Secring = ReadPath(ini, kPgp, "Secring", P.Secring);
  P.RandSeed = ReadPath(ini, kPgp, "RandSeed", P.RandSeed);
  P.KeyManager = ReadPath(ini, kPgp, "Key Manager", P.KeyManager);
  // The mode is kept in the global ini file and not in the PGP one, so it is settled separately.
  ApplyDefaultPgpMode(GlobalIniFileName());
}

// Returns the probe by reference so that it can be replaced. The default one walks the PATH
// entries in order and stops at the first folder with a program named gpg.
std::function<bool()> &GnuPGProgramProbe() {
  static std::function<bool()> F = [] {
    const char *Path = std::getenv("PATH");
    if (!Path) return false;
    std::string Rest = Path;
    std::size_t Start = 0;
    // For "/usr/bin:/bin", 13 characters long, the entries are 0 to 8 and 9 to 13, and Start then
    // becomes 14 and ends the loop. The "<=" lets an empty last entry go through the same path as
    // the others.
    while (Start <= Rest.size()) {
      std::size_t End = Rest.find(':', Start);
      if (End == std::string::npos) End = Rest.size();
      const std::string Dir = Rest.substr(Start, End - Start);
      // An empty entry is the current folder, which is not searched here.
      if (!Dir.empty()) {
        const std::string File = Dir + "/gpg";
        struct stat St {};
        // stat follows links, so a link to a program counts. The regular-file check is needed
        // because a folder named gpg would usually pass the execute test as well.
        if (::stat(File.c_str(), &St) == 0 && S_ISREG(St.st_mode) && ::access(File.c_str(), X_OK) == 0) return true;
      }
      Start = End + 1;
    }
    return false;
  };
  return F;
}

// The first pair of parentheses fetches the probe and the second runs it, so the answer reflects
// PATH and the disk at the time of the call.
std::int32_t DefaultPgpMode() { return GnuPGProgramProbe()() ? 4 : 0; }

// Chooses a mode only when the global ini has no "PGP Mode" key. A stored mode is kept whether or
// not gpg is present, and the probe is not run for it. The chosen mode goes into the workplace
// settings in memory and is not written here.
void ApplyDefaultPgpMode(const std::u16string &GlobalIni) {
  TConfigStorageIni S(GlobalIni);
  // The storage is opened just to look for a key, so it is kept from writing to the file.
  S.SetReadOnly(true);
  S.SetSection(u"General");
  if (!S.KeyExists(u"PGP Mode")) WorkplaceSettings().PGPMode = DefaultPgpMode();
}

// Writes every key under the name LoadPgpSettings reads; a name changed on one side only would
// make the setting fall back to its default at the next load.
void StorePgpSettings() {
  if (!PgpSettingsChanged()) return;
  const TPgpSettings &P = PgpSettings();
  TBigIniFile ini(PgpSettingsFileName(), true);
  ini.WriteInteger(kPgp, "Default Key A", P.DefaultKeyA);
  ini.WriteInteger(kPgp, "Default Key B", P.DefaultKeyB);
  ini.WriteBool(kPgp, "Encrypt to DefKey", P.EncryptToDefKey);
  ini.WriteBool(kPgp, "Compress", P.Compress);
  ini.WriteBool(kPgp, "Cache Dec", P.CacheDec);
  ini.WriteBool(kPgp, "Cache Sig", P.CacheSig);
  ini.WriteInteger(kPgp, "Minutes Dec", P.MinutesDec);
  ini.WriteInteger(kPgp, "Minutes Sig", P.MinutesSig);
  ini.WriteWideString_BackwardCompatible_Deprecated(kPgp, "Comment BlockW", P.CommentBlock);
  WritePath(ini, kPgp, "Pubring", P.Pubring);
  WritePath(ini, kPgp, "Secring", P.Secring);
  WritePath(ini, kPgp, "RandSeed", P.RandSeed);
  WritePath(ini, kPgp, "Key Manager", P.KeyManager);
  ini.FlushFile();
  // Cleared last, so if writing or flushing throws, the flag stays set and a later call tries
  // again.
  PgpSettingsChanged() = false;
}

// The inner block closes the ini file before the decoder and the TLS engine are selected, and both
// choices need the Engine value read inside it.
void LoadSMIMESettings() {
  TSMIMESettings &M = SMIMESettings();
  {
    TBigIniFile ini(SMIMESettingsFileName(), true);
    // Trimming makes a value of nothing but blanks count as empty. The test after the expansion
    // also catches macros that expand to nothing, so RandSeed always ends up with a path.
    M.RandSeed = TrimW(ini.ReadWideString_BackwardCompatible_Deprecated(kSMime, "RandSeedW", M.RandSeed));
    if (!M.RandSeed.empty()) M.RandSeed = ExpandPathMacros(M.RandSeed);
    if (M.RandSeed.empty()) M.RandSeed = DefaultSMimeRandSeed();
    M.UseTimestampServer = ini.ReadBool(kSMime, "Use timestamp server", M.UseTimestampServer);
    M.TimestampServerURL = ini.ReadStringA(kSMime, "Timestamp server URL", M.TimestampServerURL);
    M.TimestampAlgorithm = ini.ReadInteger(kSMime, "Timestamp algorithm", M.TimestampAlgorithm);
    M.EncryptToSenders = ini.ReadBool(kSMime, "Encrypt to Senders", M.EncryptToSenders);
    M.Compress = ini.ReadBool(kSMime, "Compress", M.Compress);
    M.CachePassphrase = ini.ReadBool(kSMime, "Cache Passphrase", M.CachePassphrase);
    M.CacheTokenPINs = ini.ReadBool(kSMime, "Cache Token PINs", M.CacheTokenPINs);
    M.CacheMinutes = ini.ReadInteger(kSMime, "Cache Minutes", M.CacheMinutes);
    M.EncryptionAlgorithm = ini.ReadInteger(kSMime, "Encryption Algorithm", M.EncryptionAlgorithm);
    M.HashAlgorithm = ini.ReadInteger(kSMime, "Hash Algorithm", M.HashAlgorithm);
    M.Engine = ini.ReadInteger(kSMime, "Engine", M.Engine);
    M.CSP = ini.ReadWideString_BackwardCompatible_Deprecated(kSMime, "CSP", M.CSP);
    M.CSPType = ini.ReadInteger(kSMime, "CSP Type", M.CSPType);
    M.CSPEncrypt = ini.ReadInteger(kSMime, "CSP Encrypt", M.CSPEncrypt);
    M.CSPHash = ini.ReadInteger(kSMime, "CSP Hash", M.CSPHash);
    M.DefSign = ini.ReadBool(kSMime, "Def.Sign", M.DefSign);
    M.CrAPIDefSign = ini.ReadBool(kSMime, "CrAPI Def.Sign", M.CrAPIDefSign);
    M.CrAPIDefEncrypt = ini.ReadBool(kSMime, "CrAPI Def.Encrypt", M.CrAPIDefEncrypt);
    M.CrAPILimProv = ini.ReadBool(kSMime, "CrAPI Lim.Prov", M.CrAPILimProv);
  }
  // Engine 1 is the system's certificates; 0, and values this system has no
  // back end for, keep the own decoder.
  SettingsSectionServices().SelectSMimeDecoder(M.Engine == 1 ? smdCryptoApi : smdOwn);
  // This choice splits the values differently from the decoder above: Engine 1 selects the system
  // for both, while a value such as 2 keeps the own decoder but checks TLS chains with the
  // system's store.
  SelectTlsVerifyEngine();
}

// Follows the same flag rule as StorePgpSettings. It does not select the decoder or the TLS engine
// again, so a new Engine value is only saved here.
void StoreSMIMESettings() {
  if (!SMIMESettingsChanged()) return;
  const TSMIMESettings &M = SMIMESettings();
  TBigIniFile ini(SMIMESettingsFileName(), true);
  // A seed path that came from the default is written like any other, so from then on the file
  // names it explicitly.
  WritePath(ini, kSMime, "RandSeed", M.RandSeed);
  ini.WriteBool(kSMime, "Use timestamp server", M.UseTimestampServer);
  ini.WriteString(kSMime, "Timestamp server URL", M.TimestampServerURL);
  ini.WriteInteger(kSMime, "Timestamp algorithm", M.TimestampAlgorithm);
  ini.WriteBool(kSMime, "Encrypt to Senders", M.EncryptToSenders);
  ini.WriteBool(kSMime, "Compress", M.Compress);
  ini.WriteBool(kSMime, "Cache Passphrase", M.CachePassphrase);
  ini.WriteBool(kSMime, "Cache Token PINs", M.CacheTokenPINs);
  ini.WriteInteger(kSMime, "Cache Minutes", M.CacheMinutes);
  ini.WriteInteger(kSMime, "Encryption Algorithm", M.EncryptionAlgorithm);
  ini.WriteInteger(kSMime, "Hash Algorithm", M.HashAlgorithm);
  ini.WriteInteger(kSMime, "Engine", M.Engine);
  ini.WriteWideString_BackwardCompatible_Deprecated(kSMime, "CSP", M.CSP);
  ini.WriteInteger(kSMime, "CSP Type", M.CSPType);
  ini.WriteInteger(kSMime, "CSP Encrypt", M.CSPEncrypt);
  ini.WriteInteger(kSMime, "CSP Hash", M.CSPHash);
  ini.WriteBool(kSMime, "Def.Sign", M.DefSign);
  ini.WriteBool(kSMime, "CrAPI Def.Sign", M.CrAPIDefSign);
  ini.WriteBool(kSMime, "CrAPI Def.Encrypt", M.CrAPIDefEncrypt);
  ini.WriteBool(kSMime, "CrAPI Lim.Prov", M.CrAPILimProv);
  ini.FlushFile();
  SMIMESettingsChanged() = false;
}

// An engine value other than 0 checks the TLS client's certificate chains
// with the system's store (OpenSSL's chain check over the system's roots),
// 0 with the program's own engine and its trusted-root book.
void SelectTlsVerifyEngine() {
  // Reads the engine from the shared settings, so it can be called again after Engine changes
  // without reloading the file.
  SettingsSectionServices().SetTlsVerifyEngine(SMIMESettings().Engine != 0 ? tveCryptoApi : tveInternal);
}
