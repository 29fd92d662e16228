#pragma once
// Data-file names and store streams. Every data file is named through the
// table below (a plain and an encrypted name each; the encrypted one while
// the store is encrypted, which in this edition it always is) and opened
// through WrapStoreStream, which puts a cipher stream over it. Names that
// begin with "/" are appended to an account's home directory; the others are
// joined to a directory by the caller.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ansi_strings.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/streams.h"

// Raised, without text, when a data file is opened before the store key is loaded.
PELLAM_EXCEPTION_CLASS(E_OTFE_Not_Initialized, ESilentException);

// ---- store-key state (set by the master-key code at start-up) ----

// Takes a copy of the key of the encrypted store and its wrap algorithm
// (1 RC2, 2 AES); the earlier key is wiped.
void SetStoreKey(const void *KeyData, std::size_t KeySize, int WrapAlgorithm);
// Wipes and forgets the key.
void ClearStoreKey();
bool StoreKeyIsSet();
std::size_t StoreKeySize();
int StoreWrapAlgorithm();
// The seed file of the cipher streams' random generator.
std::u16string StoreSeedFileName();
void SetStoreSeedFileName(const std::u16string &FileName);

// ---- store mode ----

// Whether the data store is encrypted: true in this edition.
bool IsStoreEncrypted();
// Switches the store mode; the program never does, tests and tools may.
void SetStoreEncrypted(bool Encrypted);
// Per-account user-interface passwords and separate attachment files work
// only in a plain store (false in this edition).
bool UsePerAccountPasswords();
bool UseSeparateAttachmentFiles();

// ---- store streams ----

// The stream to use for a data file. Nil stays nil; with a plain store the
// stream itself; with an encrypted store a cipher stream that takes Stream
// over. Raises E_OTFE_Not_Initialized when no key is loaded, and Exception
// "Unknown wrap algorithm" for an unknown algorithm; Stream then stays with
// the caller.
std::unique_ptr<TStream> WrapStoreStream(std::unique_ptr<TStream> &&Stream);

// Writes the whole of Data as the file (created 0600 when missing) through a
// file beside it renamed over it; raises on failure. A file that already
// holds Data is left as it is.
void SaveStreamToStoreFile(const std::u16string &FileName, TMemoryStream &Data,
                           TFileSync Sync = TFileSync::ToDisk);
// Reads the whole deciphered file into Text; raises when it cannot be opened.
void LoadStoreFileToAnsiString(const std::u16string &FileName, std::string &Text);
// Reads the whole deciphered file into Data (position 0); false when the
// file cannot be opened, raises on later failures.
bool LoadStoreFileToStream(const std::u16string &FileName, TMemoryStream &Data);
// Saves a list in text form in an encoding: 0 the ANSI code page, 1 UTF-8,
// 2 UTF-16 (both with a byte-order mark), any other value ASCII.
void SaveStringsToStoreFile(const std::u16string &FileName, const TStrings &Strings, int Encoding);
void SaveAnsiStringsToStoreFile(const std::u16string &FileName, const TAnsiStrings &Strings,
                                TFileSync Sync = TFileSync::ToDisk);
// Load a list from a data file; false when the file cannot be opened.
bool LoadStringsFromStoreFile(const std::u16string &FileName, TStrings &Strings);
bool LoadAnsiStringsFromStoreFile(const std::u16string &FileName, TAnsiStrings &Strings);

// ---- hexadecimal 8.3 names ----

// Twelve upper-case hex digits of six bytes with the ninth replaced by ".":
// 01 23 45 67 89 AB gives "01234567.9AB".
std::string BytesToHexFileName(const std::uint8_t Bytes[6]);
// The directory name of a UTF-8 folder name: in an encrypted store a fixed
// function of the name (RC2-CBC under a fixed key and IV), else the name.
std::string NameToHexFileName(const std::string &Name);

// ---- the table of data files ----

#define PELLAM_STORE_FILE_NAMES(X)                                               \
  X(GetAccountAuthFileName, "ACCOUNT.APL", "ACCOUNT.EAT")                        \
  X(GetConfigDBFileName, "CONFIG.CDB", "CONFIG.EDB")                             \
  X(GetMessagesFileName, "MESSAGES.PLB", "MESSAGES.EPB")                         \
  X(GetMsgBaseExt, ".PLB", ".EPB")                                               \
  X(GetUIDExt, ".UID", ".EID")                                                   \
  X(GetIniExt, ".INI", ".ENI")                                                   \
  X(GetSmartPellamIniFileName, "SmartPellam.INI", "SmartPellam.ENI")             \
  X(GetColorsIniFileName, "COLORS.INI", "COLORS.ENI")                            \
  X(GetPGPIniFileName, "PGP.INI", "PGP.ENI")                                     \
  X(GetSMIMEIniFileName, "SMIME.INI", "SMIME.ENI")                               \
  X(GetPwdCacheIniFileName, "PWDCACHE.INI", "PWDCACHE.ENI")                      \
  X(GetPrintIniFileName, "PRINT.INI", "PRINT.ENI")                               \
  X(GetAddrBookIniFileName, "ADDRBOOK.INI", "ADDRBOOK.ENI")                      \
  X(GetUserDeptIniFileName, "USERDEPT.INI", "USERDEPT.ENI")                      \
  X(GetAVConfigIniFileName, "AVConfig.INI", "AVConfig.ENI")                      \
  X(GetPLXPluginIniFileName, "PLXPlugin.INI", "PLXPlugin.ENI")                   \
  X(GetListDataIniFileName, "ListData.INI", "ListData.ENI")                      \
  X(GetAddrHistoryFileName, "AddrHistory.CDB", "AddrHistory.EDB")                \
  X(GetFolderTabsFileName, "FolderTabs.CDB", "FolderTabs.EDB")                   \
  X(GetAddrDontTrackFileName, "AddrDontTrack.TXT", "AddrDontTrack.ETX")          \
  X(GetAccountCfgFileName, "/ACCOUNT.CFG", "/ACCOUNT.EFG")                       \
  X(GetAccountVarFileName, "/ACCOUNT.VAR", "/ACCOUNT.EAR")                       \
  X(GetDownloadRulesFileName, "dwnloadrules.dat", "dwnloadrules.edt")            \
  X(GetTagStatFileName, "TagStat.TXT", "TagStat.ETX")                            \
  X(GetAccountLstFileName, "/ACCOUNT.LST", "/ACCOUNT.EST")                       \
  X(GetAccountAdrFileName, "/ACCOUNT.ADR", "/ACCOUNT.EDR")                       \
  X(GetAccountCfnFileName, "/Account.CFN", "/ACCOUNT.EFN")                       \
  X(GetAccountLogFileName, "/ACCOUNT_LOG.TXT", "/ACCOUNT.EOG")                   \
  X(GetAccountExchangeLogFileName, "/account_exchange.log", "/account_exchange.eog") \
  X(GetAccountLtmFileName, "/ACCOUNT.LTM", "/ACCOUNT.TOG")                       \
  X(GetAccountMsgDataFileName, "/ACCOUNT.M_D", "/ACCOUNT.EMD")                   \
  X(GetAccountMsgRefFileName, "/ACCOUNT.M_R", "/ACCOUNT.EMR")                    \
  X(GetAccountPendingStoresFileName, "/ACCOUNT.M_S", "/ACCOUNT.EMS")             \
  X(GetAccountFlxFileName, "/ACCOUNT.FLX", "/ACCOUNT.ELX")                       \
  X(GetAccountSortingFileName, "/ACCOUNT.SRB", "/ACCOUNT.ERB")                   \
  X(GetAccountFoldersFileName, "/ACCOUNT.FLB", "/ACCOUNT.EFB")                   \
  X(GetAccountFoldersTmpFileName, "/ACCOUNT.~FLB", "/ACCOUNT.~EFB")              \
  X(GetAccountSrxFileName, "/ACCOUNT.SRX", "/ACCOUNT.ERX")                       \
  X(GetAccountQtnFileName, "/ACCOUNT.QTN", "/ACCOUNT.ETN")                       \
  X(GetAccountQtbFileName, "/ACCOUNT.QTB", "/ACCOUNT.ETB")                       \
  X(GetProtocolIniFileName, "/Protocol.INI", "/Protocol.ENI")                    \
  X(GetAccountImpFileName, "/ACCOUNT.IMP", "/ACCOUNT.EMP")                       \
  X(GetAccountImfFileName, "/Account.IMF", "/Account.EMF")                       \
  X(GetAccountImcFileName, "/Account.IMC", "/Account.EMC")                       \
  X(GetGroupsCfgFileName, "GROUPS.CFG", "GROUPS.EFG")                            \
  X(GetAccountXidFileName, "/ACCOUNT.XID", "/ACCOUNT.EID")                       \
  X(GetShortcutCfgFileName, "Shortcut.CFG", "Shortcut.EFG")                      \
  X(GetAccOrderCfgFileName, "AccOrder.CFG", "AccOrder.EFG")                      \
  X(GetAccountVcfFileName, "/ACCOUNT.VCF", "/ACCOUNT.ECF")                       \
  X(GetAccountPfxFileName, "/ACCOUNT.PFX", "/ACCOUNT.EFX")                       \
  X(GetAccountRndFileName, "/ACCOUNT.RND", "/ACCOUNT.END")                       \
  X(GetAccountSceFileName, "/ACCOUNT.SCE", "/ACCOUNT.ECE")                       \
  X(GetAccountSccFileName, "/ACCOUNT.SCC", "/ACCOUNT.ECC")                       \
  X(GetAccountHistoryFileName, "/ACCOUNT.HIS", "/ACCOUNT.EIS")                   \
  X(GetSmartPellamTxtFileName, "SmartPellam.TXT", "SmartPellam.EXT")             \
  X(GetEventsCfgFileName, "Events.CFG", "Events.EFG")                            \
  X(GetTrustedServersFileName, "TrustedServers.CFG", "TrustedServers.EFG")       \
  X(GetUserUIDefFileName, "pluser.DEF", "pluser.EEF")

#define PELLAM_DECLARE_STORE_FILE_NAME(Name, Plain, Encrypted) std::u16string Name();
PELLAM_STORE_FILE_NAMES(PELLAM_DECLARE_STORE_FILE_NAME)
#undef PELLAM_DECLARE_STORE_FILE_NAME
