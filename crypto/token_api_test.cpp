/*
 * Runs TPkcs11TokenAPI against real SoftHSM2 tokens, with the user's side played by the fixture.
 * Answers are put into Boxes or the PELLAM_TOKEN_PIN variable beforehand, StartupSelectID and
 * LoadMasterKey then run as in the program, and the prompts, choices and messages they caused are
 * read back from Boxes. The command line tools pkcs11-tool and softhsm2-util give a second view of
 * the token, independent of the interface. The module setting, the working directory and the
 * environment belong to the whole process, so they must be set before the call that depends on
 * them. The name rules are checked from a table, without a token.
 */
#include "crypto/token_api.h"

#include "crypto/token_test_support.h"

using token_test::TSoftHsmFixture;

namespace {

class TokenApi : public TSoftHsmFixture {};

// The key bytes are fixed, so two calls with the same arguments give the same DER and a test can
// compare a key read from the token with a fresh call. A failed Encode marks the test as failed
// but still returns.
TSecretBytes KeyDer(TOidType Type, std::size_t Size) {
  TPrivateKeyInfo key;
  key.SetAlgorithm(Type);
  key.PrivateKeyData.assign(Size, 0x42);
  TberBlock der;
  EXPECT_TRUE(key.Encode(der));
  return der.Data;
}

}  // namespace

TEST_F(TokenApi, EmptyTokenOffersANewIdentityKeptPrivately) {
  InitToken();
  TPkcs11TokenAPI api;
  auto id = api.StartupSelectID(0);
  // ASSERT ends the test here on null; the checks below dereference id.
  ASSERT_TRUE(id) << Boxes->All();
  EXPECT_EQ(id->CommonName, "Test ID");
  EXPECT_EQ(id->FriendlyName, "Test ID");
  // The tag gives the string type the friendly name is stored with, while the field itself holds
  // UTF-8 and so compares with a plain literal.
  EXPECT_EQ(id->FriendlyNameTag, kTagBMPString);
  EXPECT_TRUE(Boxes->Saw("holds no Pellam ID")) << Boxes->All();

  TSecretBytes der;
  ASSERT_TRUE(api.LoadMasterKey(0, "Test ID", der)) << Boxes->All();
  TPrivateKeyInfo key;
  std::size_t used = 0;
  ASSERT_TRUE(key.SetData(der.data(), der.size(), used));
  // The parser must consume the whole value: bytes left over would mean that something follows the
  // key info in the object.
  EXPECT_EQ(used, der.size());
  ASSERT_TRUE(key.KeyAlgorithm);
  EXPECT_EQ(key.KeyAlgorithm->oidType, oidAES128cbc);
  // AES-128 takes 128 / 8 = 16 bytes.
  EXPECT_EQ(key.PrivateKeySize(), 16u);
  EXPECT_NE(key.PrivateKeyData, TSecretBytes(16, 0));

  // pkcs11-tool sees the object only after logging in: it is private.
  std::string open = Pkcs11Tool({"--list-objects", "--type", "data"});
  EXPECT_EQ(open.find("Test ID"), std::string::npos) << open;
  std::string listed = Pkcs11Tool({"--login", "--pin", "1234", "--list-objects", "--type", "data"});
  // The listing without login would also lack the name if nothing had been written. Finding it
  // here shows that the object exists and was hidden.
  EXPECT_NE(listed.find("'Test ID'"), std::string::npos) << listed;
  EXPECT_NE(listed.find("application:    'Pellam'"), std::string::npos) << listed;
  // Private, and not modifiable.
  EXPECT_NE(listed.find("flags:           private"), std::string::npos) << listed;
  // No PIN went into any box or prompt text.
  for (const auto &t : Boxes->Texts) EXPECT_EQ(t.find("1234"), std::string::npos) << t;
}

TEST_F(TokenApi, ExistingIdentitiesAreOfferedForChoice) {
  InitToken();
  // Both keys consist of the same 16 bytes and differ in their algorithm, which is enough for the
  // comparison below to tell Bob's key from Alice's.
  WriteIdentity("Alice", KeyDer(oidAES128cbc, 16));
  WriteIdentity("Bob", KeyDer(oidRC2cbc, 16));
  // Data objects of other applications are not identities.
  std::string file = Dir + "/other";
  // The temporary stream closes at the end of this statement, so the content is on disk before
  // pkcs11-tool reads it.
  std::ofstream(file) << "x";
  Pkcs11Tool({"--login", "--pin", "1234", "--write-object", file, "--type", "data", "--label", "Carol",
              "--application-label", "other"});

  // Counted from 0: 1 picks "Bob" out of "Alice", "Bob".
  Boxes->ChoiceAnswer = 1;
  TPkcs11TokenAPI api;
  auto id = api.StartupSelectID(0);
  ASSERT_TRUE(id) << Boxes->All();
  EXPECT_EQ(Boxes->Choices, (std::vector<std::string>{"Alice", "Bob"}));
  EXPECT_EQ(id->CommonName, "Bob");
  TSecretBytes der;
  ASSERT_TRUE(api.LoadMasterKey(0, "Bob", der));
  EXPECT_EQ(der, KeyDer(oidRC2cbc, 16));

  // Cancelling the choice chooses nothing.
  Boxes->ChoiceAnswer = 5;
  EXPECT_FALSE(api.StartupSelectID(0));
  // A name the token does not hold is told.
  EXPECT_FALSE(api.LoadMasterKey(0, "Dave", der));
  // der still held Bob's key from the load above, so a failed load has to empty the buffer and not
  // leave an earlier key in it.
  EXPECT_TRUE(der.empty());
  EXPECT_TRUE(Boxes->Saw("no Pellam ID named \"Dave\"")) << Boxes->All();
}

TEST_F(TokenApi, UninitialisedSoftTokenGetsTheNewPinFirst) {
  // Without InitToken there is no initialised token yet, so StartupSelectID has to set one up,
  // with the PIN entered twice, before it can create the identity.
  TPkcs11TokenAPI api;
  auto id = api.StartupSelectID(0);
  ASSERT_TRUE(id) << Boxes->All();
  // Guards the two index accesses below.
  ASSERT_GE(Boxes->Prompts.size(), 2u);
  EXPECT_NE(Boxes->Prompts[0].find("new"), std::string::npos);
  EXPECT_NE(Boxes->Prompts[1].find("again"), std::string::npos);
  TSecretBytes der;
  ASSERT_TRUE(api.LoadMasterKey(0, id->CommonName, der)) << Boxes->All();
  std::string slots = token_test::RunTool({"softhsm2-util", "--show-slots"});
  EXPECT_NE(slots.find("Label:            Pellam"), std::string::npos) << slots;
  // The new PIN is the user's PIN of the token.
  int rc = 0;
  std::string listed = Pkcs11Tool({"--login", "--pin", "1234", "--list-objects", "--type", "data"}, &rc);
  EXPECT_EQ(rc, 0) << listed;
  EXPECT_NE(listed.find("Test ID"), std::string::npos) << listed;
}

TEST_F(TokenApi, ANewPinOutsideTheTokensLimitsIsAskedAFewTimesOnly) {
  ::setenv("PELLAM_TOKEN_PIN", "12", 1);  // SoftHSM2 wants at least 4 characters
  TPkcs11TokenAPI api;
  EXPECT_FALSE(api.StartupSelectID(0));
  // Every prompt gets the same two-character answer, so the asking has to end by itself; the exact
  // count pins that limit.
  EXPECT_EQ(Boxes->Prompts.size(), 6u);
  EXPECT_TRUE(Boxes->Saw("The PIN must have 4 to")) << Boxes->All();
}

TEST_F(TokenApi, WrongPinMissingPinAndMissingModuleFailWithAMessage) {
  InitToken();
  WriteIdentity("Alice", KeyDer(oidAES128cbc, 16));
  TSecretBytes der;
  {
    ::setenv("PELLAM_TOKEN_PIN", "9999", 1);
    // Each block makes its own interface object, so no state held in an earlier object carries
    // over; the token on disk and the process-wide settings do.
    TPkcs11TokenAPI api;
    EXPECT_FALSE(api.StartupSelectID(0));
    EXPECT_TRUE(Boxes->Saw("PIN of the key token is wrong")) << Boxes->All();
    EXPECT_FALSE(api.LoadMasterKey(0, "Alice", der));
    EXPECT_FALSE(Boxes->Saw("9999"));
  }
  {
    // No answer to the PIN box: cancelled, nothing chosen.
    ::unsetenv("PELLAM_TOKEN_PIN");
    TPkcs11TokenAPI api;
    EXPECT_FALSE(api.LoadMasterKey(0, "Alice", der));
  }
  {
    ::setenv("PELLAM_TOKEN_PIN", "1234", 1);
    TokenModuleSetting() = Utf8ToUtf16(Dir + "/no-such-module.so");
    TPkcs11TokenAPI api;
    EXPECT_FALSE(api.StartupSelectID(0));
    EXPECT_TRUE(Boxes->Saw("cannot be loaded")) << Boxes->All();
    // Unlike the path before, this one exists, so loading fails on the content of the file.
    TokenModuleSetting() = Utf8ToUtf16(Conf);  // a file that is no library
    EXPECT_FALSE(api.LoadMasterKey(0, "Alice", der));
  }
  {
    // The right PIN again: the same token answers.
    TokenModuleSetting().clear();
    TPkcs11TokenAPI api;
    // Also shows that the failed logins above left the token and its key usable.
    EXPECT_TRUE(api.LoadMasterKey(0, "Alice", der)) << Boxes->All();
  }
}

TEST_F(TokenApi, DefaultModuleKeepsItsTokenInTheWorkingDirectory) {
  ::unsetenv("SOFTHSM2_CONF");
  // With the variable unset, the configuration has to come from the working directory, where the
  // interface creates it together with the token folder.
  TPkcs11TokenAPI api;
  auto id = api.StartupSelectID(0);
  ASSERT_TRUE(id) << Boxes->All();
  EXPECT_TRUE(std::filesystem::exists(Work + "softhsm2.conf"));
  // is_empty throws when the folder does not exist, so a missing folder fails the test too.
  EXPECT_FALSE(std::filesystem::is_empty(Work + "softhsm2-tokens"));
  TSecretBytes der;
  EXPECT_TRUE(api.LoadMasterKey(0, id->CommonName, der));
}

TEST_F(TokenApi, AMovedWorkingDirectoryUsesItsOwnTokenFolder) {
  ::unsetenv("SOFTHSM2_CONF");
  {
    TPkcs11TokenAPI api;
    ASSERT_TRUE(api.StartupSelectID(0)) << Boxes->All();
  }
  // The working directory is copied elsewhere; the old one stays.
  const std::string moved = Dir + "/moved/";
  // The copied softhsm2.conf still names the token folder under Work, so using it unchanged would
  // open the old directory's token.
  std::filesystem::copy(Work, moved, std::filesystem::copy_options::recursive);
  SetTokenWorkDir(Utf8ToUtf16(moved));
  // Reads the file anew on each call, so each check sees what the latest StartupSelectID left
  // there.
  auto conf = [&] {
    std::ifstream in(moved + "softhsm2.conf");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  {
    TPkcs11TokenAPI api;
    // The result is ignored: what counts is what the call does to the configuration file.
    api.StartupSelectID(0);
  }
  EXPECT_NE(conf().find("directories.tokendir = " + moved + "softhsm2-tokens/\n"), std::string::npos) << conf();
  EXPECT_EQ(conf().find(Work + "softhsm2-tokens"), std::string::npos) << conf();
  EXPECT_NE(conf().find("objectstore.backend = file"), std::string::npos) << conf();
  // A token folder of the user's choice is left as it is.
  const std::string own = "directories.tokendir = " + Dir + "/elsewhere/\nlog.level = INFO\n";
  std::ofstream(moved + "softhsm2.conf", std::ios::trunc) << own;
  {
    TPkcs11TokenAPI api;
    api.StartupSelectID(0);
  }
  // The whole text is compared, so adding a line, such as the objectstore.backend that own lacks,
  // would fail as well.
  EXPECT_EQ(conf(), own);
}

TEST(TokenIdentityName, LettersOfAnyScriptDigitsBlanksAndSomeSigns) {
  const struct {
    // A std::string, so that the case with a zero byte can give its length of 3; built from the
    // bare literal it would end at the zero and become the valid name "a".
    std::string Name;
    bool Valid;
    int Tag;
  } kCases[] = {
      {"Jane Doe (work) 2", true, kTagPrintableString},
      {std::string(64, 'a'), true, kTagPrintableString},
      {"J\xC3\xB6rg M\xC3\xBCller", true, kTagUTF8String},          // precomposed umlauts
      {"Jo\xCC\x88rg", true, kTagUTF8String},                           // o + combining diaeresis
      {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", true, kTagUTF8String},  // Cyrillic
      {"\xE5\xB1\xB1\xE7\x94\xB0", true, kTagUTF8String},            // CJK ideographs
      {"\xC3\xA9" + std::string(63, 'e'), true, kTagUTF8String},       // 64 characters, 65 bytes
      {std::string(65, 'a'), false, kTagPrintableString},
      {"\xC3\xA9" + std::string(64, 'e'), false, kTagUTF8String},      // 65 characters
      {"", false, kTagPrintableString},
      {"j@example", false, kTagUTF8String},
      {"a\xE2\x82\xAC", false, kTagUTF8String},                        // the euro sign is no letter
      {"\xCC\x88" "a", false, kTagUTF8String},                         // a mark without its letter
      {"J\xFCrgen", false, kTagUTF8String},                              // Latin-1, not UTF-8
      {"a\xC3", false, kTagUTF8String},                                  // cut in a character
      {std::string("a\0b", 3), false, kTagUTF8String},
  };
  for (const auto &c : kCases) {
    EXPECT_EQ(IsValidIdentityName(c.Name), c.Valid) << c.Name;
    // The tag is checked for refused names too, as it depends on the characters alone: 65 times
    // 'a' is too long yet still PrintableString.
    EXPECT_EQ(IdentityNameTag(c.Name), c.Tag) << c.Name;
  }
}

TEST_F(TokenApi, RefusedNameIsOfferedAgainAsTypedAndALetterNameIsKept) {
  InitToken();
  // The answers are used in order. The first is refused for < and >, which are not among the
  // permitted signs.
  Boxes->TextAnswers = {"J\xC3\xB6rg <jm>", "J\xC3\xB6rg M\xC3\xBCller"};
  TPkcs11TokenAPI api;
  auto id = api.StartupSelectID(0);
  ASSERT_TRUE(id) << Boxes->All();
  EXPECT_TRUE(Boxes->Saw("letters, digits, blanks")) << Boxes->All();
  ASSERT_EQ(Boxes->Defaults.size(), 2u);
  // The second box must start with the refused text, so the user can correct it without typing it
  // again.
  EXPECT_EQ(Boxes->Defaults[1], "J\xC3\xB6rg <jm>");
  EXPECT_EQ(id->CommonName, "J\xC3\xB6rg M\xC3\xBCller");
  EXPECT_EQ(id->CommonNameTag, kTagUTF8String);
  TSecretBytes der;
  EXPECT_TRUE(api.LoadMasterKey(0, id->CommonName, der)) << Boxes->All();
}

TEST_F(TokenApi, TheMasterKeysTokenIsPresentUntilItIsTakenAwayAndAgainWhenItIsBack) {
  EXPECT_TRUE(StoreOnSoftKey());  // the default module's token lies in the working directory
  TPkcs11TokenAPI api;
  EXPECT_TRUE(api.MasterTokenPresent(false));  // no key read from a token: nothing to miss
  InitToken();
  WriteIdentity("Alice", KeyDer(oidAES128cbc, 16));
  TSecretBytes der;
  ASSERT_TRUE(api.LoadMasterKey(0, "Alice", der)) << Boxes->All();
  // Taken after the load, so that the final comparison covers the presence checks alone.
  const std::size_t told = Boxes->Texts.size();
  EXPECT_TRUE(api.MasterTokenPresent(false));
  EXPECT_TRUE(api.MasterTokenPresent(true));  // present: no wait
  // The token's folder taken out of the token directory is a token pulled out.
  std::filesystem::path token;
  // Just one token exists at this point, so the last entry the loop sees is the master key's.
  for (const auto &e : std::filesystem::directory_iterator(Dir + "/tokens")) token = e.path();
  ASSERT_FALSE(token.empty());
  const std::filesystem::path away = std::filesystem::path(Dir) / "away";
  std::filesystem::rename(token, away);
  // Without Wait the answer comes at once; with it, the call would first look for the token for
  // kMasterTokenWaitMs, 3000 ms.
  EXPECT_FALSE(api.MasterTokenPresent(false));
  // Another token is not the master key's.
  InitToken();
  // A token is present again, but the check goes by the one the key was read from, not by whether
  // the directory holds a token.
  EXPECT_FALSE(api.MasterTokenPresent(false));
  std::filesystem::rename(away, token);
  // Now both tokens are there, and the right one has to be found among them without loading the
  // key again.
  EXPECT_TRUE(api.MasterTokenPresent(false));
  EXPECT_EQ(Boxes->Texts.size(), told) << Boxes->All();  // the looks tell nothing
}
