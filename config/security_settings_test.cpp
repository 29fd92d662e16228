// The OpenPGP and S/MIME settings files: older 8-bit paths, the macro form of
// paths, writing only after a change, keeping a change whose write failed,
// and the back ends the S/MIME engine setting selects.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "config/settings_test_support.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"

namespace {

using SecuritySettingsTest = SettingsSectionsTest;

TEST_F(SecuritySettingsTest, OlderEightBitKeyRingIsReadAndTheNextStoreAddsTheWideKey) {
  // Only the 8-bit key is in the file, with no PubringW beside it, so the path can reach
  // PgpSettings only through the older key.
  PutEncryptedIni(PgpSettingsFileName(), "[PGP]\r\nPubring=/keys/old ring.pgp\r\nMinutes Dec=9\r\n");
  LoadPgpSettings();
  EXPECT_EQ(PgpSettings().Pubring, u"/keys/old ring.pgp");
  EXPECT_EQ(PgpSettings().MinutesDec, 9);
  EXPECT_TRUE(PgpSettings().Compress) << "a missing key keeps its default";

  // The load leaves nothing to write by itself; the flag has to be set here or the store would
  // return without adding PubringW.
  PgpSettingsChanged() = true;
  StorePgpSettings();
  TBigIniFile ini(PgpSettingsFileName(), true);
  EXPECT_EQ(ini.ReadWideString_BackwardCompatible_Deprecated("PGP", "PubringW", u""), u"/keys/old ring.pgp");
  EXPECT_EQ(ini.ReadStringA("PGP", "Pubring", ""), "/keys/old ring.pgp") << "the older key stays";
}

TEST_F(SecuritySettingsTest, KeyRingUnderTheWorkingDirectoryIsStoredInMacroForm) {
  // The ring lies under GetDefaultMailDir, the folder that is expected to turn into %WDIR%, and
  // its name has a character outside ASCII. The Secring path lies elsewhere and must come through
  // unchanged.
  const std::u16string ring = GetDefaultMailDir() + u"rings/pubring\u00e9.pgp";
  PgpSettings().Pubring = ring;
  PgpSettings().Secring = u"/elsewhere/secring.pgp";
  PgpSettingsChanged() = true;
  StorePgpSettings();

  TBigIniFile ini(PgpSettingsFileName(), true);
  EXPECT_EQ(ini.ReadWideString_BackwardCompatible_Deprecated("PGP", "PubringW", u""), u"%WDIR%/rings/pubring\u00e9.pgp");
  EXPECT_EQ(ini.ReadWideString_BackwardCompatible_Deprecated("PGP", "SecringW", u""), u"/elsewhere/secring.pgp");
  // The old UTF-16 form: the line holds the escaped UTF-16LE bytes, not the text.
  EXPECT_EQ(ini.ReadStringA("PGP", "PubringW", "").find("%WDIR%"), std::string::npos);

  // A load takes the current value as the default of each key, so the paths are emptied first.
  // Otherwise a key the load missed would still compare equal.
  PgpSettings() = TPgpSettings();
  LoadPgpSettings();
  EXPECT_EQ(PgpSettings().Pubring, ring);
}

TEST_F(SecuritySettingsTest, StoreWritesOnlyAfterAChange) {
  struct TCase {
    const char *Name;
    // Flag returns a reference, so a case can both set the change flag and read it through the
    // same pointer.
    bool &(*Flag)();
    void (*Store)();
    std::u16string (*File)();
  };
  const TCase cases[] = {{"PGP", PgpSettingsChanged, StorePgpSettings, PgpSettingsFileName},
                         {"S/MIME", SMIMESettingsChanged, StoreSMIMESettings, SMIMESettingsFileName}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Utf16ToUtf8(c.File());
    // The fixture's reset has cleared both flags, so this first store must not create the file.
    c.Store();
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing changed, nothing written";
    c.Flag() = true;
    c.Store();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(c.Flag());
    // With the file gone, an unwanted second write shows as a file that is there again; over an
    // existing file it could go unnoticed.
    std::filesystem::remove(file);
    c.Store();
    EXPECT_FALSE(std::filesystem::exists(file)) << "the second store without a change wrote again";
  }
}

// Ways to make the write fail and to undo it: a read-only working directory
// (which does not stop the superuser), and a folder in the file's place.
struct TWriteBlocker {
  const char *Name;
  // True when the block works through permission bits, which do not hold back a process with
  // effective user 0; the test skips such a blocker then.
  bool NeedsUser;
  // Plain function pointers, so the lambdas of the table capture nothing. Each gets both paths and
  // uses the one it needs.
  void (*Block)(const std::string &Dir, const std::string &File);
  void (*Unblock)(const std::string &Dir, const std::string &File);
};
// Mode 0500 takes away the right to create or rename entries in the folder, and 0700 gives it
// back. In the second way a directory holds the file's name, and a regular file cannot be renamed
// over a directory.
const TWriteBlocker kBlockers[] = {
    {"read-only folder", true, [](const std::string &D, const std::string &) { ::chmod(D.c_str(), 0500); },
     [](const std::string &D, const std::string &) { ::chmod(D.c_str(), 0700); }},
    {"folder in the file's place", false,
     [](const std::string &, const std::string &F) { std::filesystem::create_directories(F + "/inside"); },
     [](const std::string &, const std::string &F) { std::filesystem::remove_all(F); }},
};

TEST_F(SecuritySettingsTest, FailedWriteKeepsTheChangeForTheNextStore) {
  struct TCase {
    const char *Name;
    bool &(*Flag)();
    void (*Store)();
    std::u16string (*File)();
  };
  const TCase cases[] = {{"PGP", PgpSettingsChanged, StorePgpSettings, PgpSettingsFileName},
                         {"S/MIME", SMIMESettingsChanged, StoreSMIMESettings, SMIMESettingsFileName}};
  // Both values differ from their default of 0, so the reads at the end, which also fall back to
  // 0, fail if a key was never written.
  PgpSettings().DefaultKeyA = 0x1234;
  SMIMESettings().Engine = 3;
  for (const TWriteBlocker &b : kBlockers) {
    if (b.NeedsUser && ::geteuid() == 0) continue;
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(b.Name) + ", " + c.Name);
      const std::string dir = Utf16ToUtf8(WorkDir()), file = Utf16ToUtf8(c.File());
      // The round of the previous blocker ends with a regular file here, and create_directories
      // could not make a folder of that name. An old file with the same contents could also spare
      // the store its write, as SaveStreamToStoreFile does, and then nothing would raise.
      std::filesystem::remove(file);
      c.Flag() = true;
      b.Block(dir, file);
      // EXPECT and not ASSERT up to the Unblock call: an ASSERT that failed would leave the test
      // with the block still in place.
      EXPECT_ANY_THROW(c.Store());
      EXPECT_TRUE(c.Flag()) << "the change was lost with the failed write";
      b.Unblock(dir, file);
      // The flag is not set again before this store, so the file can appear only if the failed one
      // left the flag standing.
      c.Store();
      EXPECT_FALSE(c.Flag());
      ASSERT_TRUE(std::filesystem::is_regular_file(file));
    }
    TBigIniFile pgp(PgpSettingsFileName(), true);
    EXPECT_EQ(pgp.ReadInteger("PGP", "Default Key A", 0), 0x1234);
    TBigIniFile smime(SMIMESettingsFileName(), true);
    EXPECT_EQ(smime.ReadInteger("S/MIME", "Engine", 0), 3);
  }
}

TEST_F(SecuritySettingsTest, EngineOneSelectsTheSystemDecoderOthersTheOwnAndEveryValueIsKept) {
  std::vector<TTlsVerifyEngineClass> tls;
  std::vector<TSMimeDecoderClass> decoders;
  // Both fakes append to vectors of this test by reference; the fixture puts the saved hooks back
  // in TearDown.
  SettingsSectionServices().SetTlsVerifyEngine = [&](TTlsVerifyEngineClass C) { tls.push_back(C); };
  SettingsSectionServices().SelectSMimeDecoder = [&](TSMimeDecoderClass C) { decoders.push_back(C); };
  struct TCase {
    int Engine;
    TTlsVerifyEngineClass Check;
    TSMimeDecoderClass Decoder;
  };
  // Engine 3 tells the two rules apart. The TLS check goes to the system for any value but 0,
  // while the decoder does so for 1 alone, so 3 gives tveCryptoApi together with smdOwn.
  for (auto [engine, check, decoder] : {TCase{0, tveInternal, smdOwn}, TCase{1, tveCryptoApi, smdCryptoApi},
                                        TCase{3, tveCryptoApi, smdOwn}}) {
    SCOPED_TRACE(engine);
    tls.clear();
    decoders.clear();
    PutEncryptedIni(SMIMESettingsFileName(), "[S/MIME]\r\nEngine=" + std::to_string(engine) +
                                                 "\r\nCSP Type=24\r\n");
    LoadSMIMESettings();
    // Comparing whole vectors also proves that one load calls each hook exactly once, since both
    // were emptied at the start of the round.
    EXPECT_EQ(tls, std::vector<TTlsVerifyEngineClass>{check});
    EXPECT_EQ(decoders, std::vector<TSMimeDecoderClass>{decoder});
    EXPECT_EQ(SMIMESettings().Engine, engine);
    SMIMESettingsChanged() = true;
    StoreSMIMESettings();
    TBigIniFile ini(SMIMESettingsFileName(), true);
    // The fallback of -1 is none of the engines tried, so a lost key cannot pass for a stored 0.
    EXPECT_EQ(ini.ReadInteger("S/MIME", "Engine", -1), engine);
    EXPECT_EQ(ini.ReadInteger("S/MIME", "CSP Type", -1), 24);
  }
}

TEST_F(SecuritySettingsTest, SMimeDefaultsNameNoTimestampServiceAndASeedInTheWorkingDirectory) {
  // The working directory is new and has no S/MIME file, so the load works from the defaults
  // alone. RandSeed starts empty in the struct and gets its full path during the load.
  LoadSMIMESettings();
  EXPECT_FALSE(SMIMESettings().UseTimestampServer);
  EXPECT_TRUE(SMIMESettings().TimestampServerURL.empty());
  EXPECT_EQ(SMIMESettings().RandSeed, WorkDir() + u"smimernd.bin");
}

}  // namespace

namespace {

TEST_F(SecuritySettingsTest, WithNothingStoredTheAlgorithmsAreAes256AndSha256AndTheKeysRoundTrip) {
  LoadSMIMESettings();
  EXPECT_EQ(SMIMESettings().EncryptionAlgorithm, 6);
  EXPECT_EQ(SMIMESettings().HashAlgorithm, 3);
  EXPECT_TRUE(SMIMESettings().TimestampServerURL.empty()) << "no time-stamp service until the user names one";
  // A reference to the shared settings, not a copy: the assignments below are what the store
  // writes.
  TSMIMESettings &s = SMIMESettings();
  s.EncryptionAlgorithm = 5;
  s.HashAlgorithm = 4;
  s.CSP = u"Provider \u00e9";
  s.CSPEncrypt = -1;
  s.CSPHash = -1;
  s.CacheMinutes = 17;
  s.TimestampServerURL = "https://tsa.example.org/";
  SMIMESettingsChanged() = true;
  StoreSMIMESettings();
  // A real copy is needed because s refers to the object that the reset and the load overwrite;
  // comparing with s afterwards would compare the object with itself.
  const TSMIMESettings stored = s;
  ResetSecuritySettings();
  LoadSMIMESettings();
  EXPECT_EQ(SMIMESettings().EncryptionAlgorithm, 5);
  EXPECT_EQ(SMIMESettings().HashAlgorithm, 4);
  EXPECT_EQ(SMIMESettings().CSP, stored.CSP);
  EXPECT_EQ(SMIMESettings().CSPEncrypt, -1);
  EXPECT_EQ(SMIMESettings().CSPHash, -1);
  EXPECT_EQ(SMIMESettings().CacheMinutes, 17);
  EXPECT_EQ(SMIMESettings().TimestampServerURL, "https://tsa.example.org/");
  // The text value goes in its 8-bit form too.
  TBigIniFile ini(SMIMESettingsFileName(), true);
  EXPECT_FALSE(ini.ReadStringA("S/MIME", "CSP", "").empty());
}

// The OpenPGP implementation of a new user: GnuPG when the system has gpg
// on its search path, else the own engine; a stored choice stays.
TEST_F(SecuritySettingsTest, PgpModeDefaultsToGnuPGOnlyWhenNothingIsStored) {
  const std::string bin = Utf16ToUtf8(fDir) + "bin";
  std::filesystem::create_directories(bin);
  // Copied into a string, as the pointer from getenv may no longer hold once setenv has replaced
  // the variable.
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  struct TCase {
    const char *Name;
    // Null stands for no global.ini at all, which must count as nothing stored.
    const char *Ini;
    bool Gpg;
    int Want;
  };
  const TCase cases[] = {
      {"nothing stored, gpg found", "[General]\r\nLanguage=0\r\n", true, 4},
      {"nothing stored, no gpg", "[General]\r\nLanguage=0\r\n", false, 0},
      {"no file, gpg found", nullptr, true, 4},
      {"stored 0 with gpg", "[General]\r\nPGP Mode=0\r\n", true, 0},
      {"stored 1", "[General]\r\nPGP Mode=1\r\n", false, 1},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Takes away the file of the case before, so that the row with a null Ini really runs without
    // one.
    std::filesystem::remove(Utf16ToUtf8(Ini()));
    if (c.Ini) PutIni(c.Ini);
    // A search path of one folder that holds an executable gpg, or none.
    std::filesystem::remove(bin + "/gpg");
    if (c.Gpg) {
      // The temporary stream closes at the end of the statement, so the script is complete before
      // it is made executable and looked for.
      std::ofstream(bin + "/gpg") << "#!/bin/sh\n";
      ::chmod((bin + "/gpg").c_str(), 0755);
    }
    ::setenv("PATH", bin.c_str(), 1);
    ResetWorkplaceSettings();
    // What the load of global.ini read: the stored value, else the default 0.
    WorkplaceSettings().PGPMode = c.Ini && std::string(c.Ini).find("PGP Mode=1") != std::string::npos ? 1 : 0;
    // The first and fourth rows both arrive with PGPMode 0 and gpg on the path, yet want 4 and 0.
    // The value in memory cannot tell them apart; only the presence of the key in the file can.
    ApplyDefaultPgpMode(Ini());
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(WorkplaceSettings().PGPMode, c.Want);
  }
  // A file named gpg that cannot be run is no GnuPG.
  std::ofstream(bin + "/gpg") << "x";
  ::chmod((bin + "/gpg").c_str(), 0644);
  ::setenv("PATH", bin.c_str(), 1);
  EXPECT_EQ(DefaultPgpMode(), 0);
  ::setenv("PATH", savedPath.c_str(), 1);
}

// The real program, where the system has it.
TEST_F(SecuritySettingsTest, InstalledGnuPGIsFound) {
  // The shell makes its own search of the same PATH, which gives an answer independent of the
  // probe under test.
  if (std::system("command -v gpg >/dev/null 2>&1") != 0) GTEST_SKIP() << "gpg is not installed";
  EXPECT_EQ(DefaultPgpMode(), 4);
}

}  // namespace
