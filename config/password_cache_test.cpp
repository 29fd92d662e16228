// The password cache: replacing an identity's entry, case-sensitive
// identities, the round trip through the encrypted file, a damaged list, and
// no password in any plain file.

#include <filesystem>

#include "config/settings_test_support.h"
#include "msgformat/mail_text_helpers.h"

namespace {

using PasswordCacheTest = SettingsSectionsTest;

// The third call replaces the first entry instead of adding one, which is why three calls leave
// two entries. The spelling in capitals was never stored and gets an empty answer.
TEST_F(PasswordCacheTest, IdentitiesAreMatchedExactly) {
  SetCachedPassword(u"alice@example.org", u"first");
  SetCachedPassword(u"Alice@example.org", u"other");
  SetCachedPassword(u"alice@example.org", u"second");
  EXPECT_EQ(PasswordCacheEntries().size(), 2u);
  EXPECT_EQ(GetCachedPassword(u"alice@example.org"), u"second");
  EXPECT_EQ(GetCachedPassword(u"Alice@example.org"), u"other");
  EXPECT_EQ(GetCachedPassword(u"ALICE@example.org"), u"");
  EXPECT_TRUE(PasswordCacheChanged());
}

TEST_F(PasswordCacheTest, StoredPasswordsAnswerAfterANewStart) {
  // The bar and the non-ASCII letter in this password test the entry format: the split at the
  // first bar must not cut the password short.
  SetCachedPassword(u"key 0x1A2B", u"p\u00e4ss|word");
  SetCachedPassword(u"bob", u"hunter2");
  StorePasswordCache();
  EXPECT_FALSE(PasswordCacheChanged());
  // Emptying the memory first makes sure that the later answers come from the file.
  ClearPasswordCache();
  EXPECT_EQ(GetCachedPassword(u"bob"), u"");

  LoadPasswordCache();
  EXPECT_EQ(GetCachedPassword(u"key 0x1A2B"), u"p\u00e4ss|word");
  EXPECT_EQ(GetCachedPassword(u"bob"), u"hunter2");
}

// In the first case "#2" trims to nothing and is skipped, yet "#3" is still read, giving two
// entries. The huge count is held to the lines present, and the negative one reads nothing.
TEST_F(PasswordCacheTest, EmptyEntriesAndCountsBeyondTheLinesAreSkipped) {
  const std::string a = ScramblePassword(u"a", true) + "|" + ScramblePassword(u"pa", true);
  const std::string c = ScramblePassword(u"c", true) + "|" + ScramblePassword(u"pc", true);
  struct TCase {
    const char *Name;
    std::string Text;
    std::size_t Entries;
  };
  const TCase cases[] = {
      {"empty second entry", "[Passwords Cache]\r\nCount=3\r\n#1=" + a + "\r\n#2=  \r\n#3=" + c + "\r\n", 2},
      {"huge count", "[Passwords Cache]\r\nCount=2000000000\r\n#1=" + a + "\r\n", 1},
      {"negative count", "[Passwords Cache]\r\nCount=-4\r\n#1=" + a + "\r\n", 0},
  };
  for (const TCase &t : cases) {
    SCOPED_TRACE(t.Name);
    PutEncryptedIni(PasswordCacheFileName(), t.Text);
    // Loading replaces the cache, so the expected sizes do not add up from case to case.
    LoadPasswordCache();
    EXPECT_EQ(PasswordCacheEntries().size(), t.Entries);
    if (t.Entries > 0) {
      EXPECT_EQ(GetCachedPassword(u"a"), u"pa");
    }
  }
  // The entry "c" came from the first case only; later loads must have removed it.
  EXPECT_EQ(GetCachedPassword(u"c"), u"");
}

TEST_F(PasswordCacheTest, NoPasswordReachesAPlainFile) {
  const std::u16string secret = u"Zq7-unique-secret";
  SetCachedPassword(u"carol", secret);
  StorePasswordCache();
  PutIni("[General]\r\nVersion=1\r\n");
  // The main settings are stored while the password is in the cache, so a copy written along with
  // them would be found by the search below.
  StoreWorkplaceSettingsEx(kMainSettingsStoreFlags, Ini());

  const std::string plain = Utf16ToUtf8(secret);
  // Both forms are searched for, since a scrambled password in a plain file counts as a leak as
  // well.
  const std::string scrambled = ScramblePassword(secret, true);
  for (const auto &dir : {fDir, WorkDir()}) {
    for (const auto &entry : std::filesystem::recursive_directory_iterator(Utf16ToUtf8(dir))) {
      if (!entry.is_regular_file()) continue;
      const std::string data = Raw(Utf8ToUtf16(entry.path().string()));
      EXPECT_EQ(data.find(plain), std::string::npos) << entry.path();
      EXPECT_EQ(data.find(scrambled), std::string::npos) << entry.path();
    }
  }
  // Without these two checks the test would also pass if nothing had been stored at all. Only the
  // start of the scrambled text is looked for in the deciphered file.
  ASSERT_TRUE(std::filesystem::exists(Utf16ToUtf8(PasswordCacheFileName())));
  EXPECT_NE(ReadEncrypted(PasswordCacheFileName()).find(scrambled.substr(0, 8)), std::string::npos)
      << "the cache file holds the scrambled entry once deciphered";
}

}  // namespace
