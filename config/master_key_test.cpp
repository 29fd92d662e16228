#include "config/master_key.h"

#include <filesystem>
#include <fstream>

#include "config/store_files.h"
#include "crypto/token_test_support.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"

using token_test::RunTool;

namespace {

class MasterKey : public token_test::TSoftHsmFixture {
protected:
  void SetUp() override {
    token_test::TSoftHsmFixture::SetUp();
    if (IsSkipped()) return;
    ClearStoreKey();
    CheckFilesToRewrite = false;
    InitToken();
  }
  void TearDown() override {
    ClearStoreKey();
    CheckFilesToRewrite = false;
    token_test::TSoftHsmFixture::TearDown();
  }
  // A new process: no key loaded, a new token session.
  void Restart() {
    ClearStoreKey();
    SetTokenAPI(nullptr);
    Boxes->Texts.clear();
    Boxes->Styles.clear();
  }
  std::string WorkFile(const char16_t *Name) { return Utf16ToUtf8(MasterKeyFilePath(Name)); }
  bool Exists(const char16_t *Name) { return std::filesystem::exists(WorkFile(Name)); }
  // Check files enciphered under a key that no identity has.
  void WriteForeignCheckFiles() {
    ClearStoreKey();
    const std::uint8_t other[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    SetStoreKey(other, sizeof other, 2);
    ASSERT_TRUE(WriteCheckFiles(0));
    ClearStoreKey();
  }
};

}  // namespace

TEST_F(MasterKey, FirstStartCreatesTheFilesAndARestartLoadsTheKey) {
  EXPECT_FALSE(Exists(kIdentityFileName));
  SetupTokenBeforeCfgLoadStartupStep(0);
  EXPECT_TRUE(Exists(kIdentityFileName)) << Boxes->All();
  EXPECT_TRUE(Exists(kFirstCheckFileName));
  EXPECT_TRUE(Exists(kSecondCheckFileName));
  ASSERT_TRUE(StoreKeyIsSet());
  EXPECT_EQ(StoreWrapAlgorithm(), 2);
  EXPECT_EQ(StoreKeySize(), 16u);
  EXPECT_EQ(Utf16ToUtf8(StoreSeedFileName()), WorkFile(kStoreSeedFileName));
  // One AES cipher block of IV before the 11 enciphered bytes of the check line.
  EXPECT_EQ(std::filesystem::file_size(WorkFile(kFirstCheckFileName)), 27u);
  EXPECT_FALSE(CheckFilesMismatch());

  Restart();
  SetupTokenBeforeCfgLoadStartupStep(0);  // the identity exists: nothing to set up
  EXPECT_FALSE(StoreKeyIsSet());
  LoadMasterKeyStep(0);
  EXPECT_TRUE(StoreKeyIsSet()) << Boxes->All();
  EXPECT_FALSE(CheckFilesToRewrite);
  EXPECT_TRUE(Boxes->Texts.empty()) << Boxes->All();
  EXPECT_TRUE(LoadKeyFromKeyFile(0));  // loaded already

  // The identity file as openssl reads it: a key bag of an RC2-CBC key info
  // with an 8-byte placeholder, then friendlyName and commonName.
  std::string text = RunTool({"openssl", "asn1parse", "-inform", "DER", "-in", WorkFile(kIdentityFileName)});
  auto at = [&](const char *s) { return text.find(s); };
  ASSERT_NE(at(":keyBag"), std::string::npos) << text;
  ASSERT_NE(at(":rc2-cbc"), std::string::npos) << text;
  ASSERT_NE(at("OCTET STRING      [HEX DUMP]:0000000000000000"), std::string::npos) << text;
  ASSERT_NE(at(":friendlyName"), std::string::npos) << text;
  ASSERT_NE(at("PRINTABLESTRING   :Test ID"), std::string::npos) << text;
  EXPECT_LT(at(":keyBag"), at(":rc2-cbc"));
  EXPECT_LT(at(":friendlyName"), at(":commonName"));
  EXPECT_LT(at(":commonName"), at("PRINTABLESTRING   :Test ID"));
  EXPECT_NE(at("BMPSTRING"), std::string::npos) << text;
}

TEST_F(MasterKey, CheckFilesOfAnotherKeyAskAbortRetryIgnore) {
  ASSERT_TRUE(SetupMasterKey(0)) << Boxes->All();
  WriteForeignCheckFiles();
  Restart();

  // Abort (the default button): no start.
  EXPECT_FALSE(LoadKeyFromKeyFile(0));
  ASSERT_EQ(Boxes->Texts.size(), 1u) << Boxes->All();
  EXPECT_EQ(Boxes->Texts[0], Utf16ToUtf8(GetLngString(1263)));
  EXPECT_EQ(Boxes->Styles[0] & 0xFF, MB_ICONERROR | MB_ABORTRETRYIGNORE);
  Restart();
  EXPECT_THROW(LoadMasterKeyStep(0), EAbort);

  // Retry asks again; Ignore goes on and marks the check files for rewriting.
  Restart();
  Boxes->Buttons = {IDRETRY, IDIGNORE};
  EXPECT_TRUE(LoadKeyFromKeyFile(0));
  EXPECT_EQ(Boxes->Texts.size(), 2u);
  EXPECT_TRUE(CheckFilesToRewrite);
  EXPECT_TRUE(CheckFilesMismatch());
  ASSERT_TRUE(WriteCheckFiles(0));
  EXPECT_FALSE(CheckFilesToRewrite);
  EXPECT_FALSE(CheckFilesMismatch());

  // One good check file is enough.
  std::filesystem::remove(WorkFile(kFirstCheckFileName));
  EXPECT_FALSE(CheckFilesMismatch());
  std::filesystem::remove(WorkFile(kSecondCheckFileName));
  EXPECT_TRUE(CheckFilesMismatch());
}

TEST_F(MasterKey, SetupRefusesADirectoryOfAnotherKey) {
  WriteForeignCheckFiles();
  std::filesystem::remove(WorkFile(kSecondCheckFileName));  // one foreign check file is enough
  EXPECT_FALSE(SetupMasterKey(0));
  EXPECT_TRUE(Boxes->Saw("Encrypted base with another encryption key is already installed in the directory \"" +
                         Work + "\"."))
      << Boxes->All();
  EXPECT_FALSE(Exists(kIdentityFileName));
  EXPECT_THROW(SetupTokenBeforeCfgLoadStartupStep(0), EAbort);
  EXPECT_FALSE(Exists(kIdentityFileName));
}

TEST_F(MasterKey, DamagedIdentityFilesAreTold) {
  ASSERT_TRUE(SetupMasterKey(0)) << Boxes->All();
  std::string path = WorkFile(kIdentityFileName);
  std::string good;
  {
    std::ifstream f(path, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  struct TCase {
    const char *What;
    std::string Content;
    std::string Message;
  };
  std::string invalid = "Cannot determine Pellam ID. Invalid ondrlkey.dat file.\r\n\r\n" + path;
  const TCase cases[] = {
      {"trailing bytes", good + std::string(1, '\0'), invalid},
      {"cut short", good.substr(0, good.size() - 1), invalid},
      {"no bag", "hello", invalid},
      {"empty", "", "Cannot open file \"" + path + "\""},
  };
  for (const auto &c : cases) {
    Restart();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.Content;
    EXPECT_FALSE(LoadKeyFromKeyFile(0)) << c.What;
    EXPECT_TRUE(Boxes->Saw(c.Message)) << c.What << ": " << Boxes->All();
    EXPECT_FALSE(StoreKeyIsSet()) << c.What;
  }
  // A missing file names the system's reason.
  Restart();
  std::filesystem::remove(path);
  EXPECT_FALSE(LoadKeyFromKeyFile(0));
  EXPECT_TRUE(Boxes->Saw("Cannot open file \"" + path + "\"\r\n\r\n")) << Boxes->All();

  // The set-up overwrites an invalid identity file (the check files match the key).
  Restart();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << good << "x";
  ASSERT_TRUE(SetupMasterKey(0)) << Boxes->All();
  EXPECT_TRUE(Boxes->Saw(invalid));
  Restart();
  EXPECT_TRUE(LoadKeyFromKeyFile(0)) << Boxes->All();
}

TEST_F(MasterKey, KeysOfOtherAlgorithmsAreRefused) {
  auto der = [](TOidType Type, std::size_t Size) {
    TPrivateKeyInfo key;
    key.SetAlgorithm(Type);
    key.PrivateKeyData.assign(Size, 0x11);
    TberBlock block;
    EXPECT_TRUE(key.Encode(block));
    return block.Data;
  };
  struct TCase {
    const char *Name;
    TSecretBytes Value;
    int Algorithm;  // 0: refused
  };
  const TCase cases[] = {
      {"aes256", der(oidAES256cbc, 32), 0},
      {"junk", TSecretBytes{'n', 'o', 't', ' ', 'D', 'E', 'R'}, 0},
      {"short aes", der(oidAES128cbc, 5), 0},
      {"rc2", der(oidRC2cbc, 16), 1},
  };
  for (const auto &c : cases) WriteIdentity(c.Name, c.Value);
  for (const auto &c : cases) {
    Restart();
    bool ok = LoadMasterKeyFromToken(0, c.Name);
    EXPECT_EQ(ok, c.Algorithm != 0) << c.Name;
    EXPECT_EQ(StoreKeyIsSet(), ok) << c.Name;
    if (ok) {
      EXPECT_EQ(StoreWrapAlgorithm(), c.Algorithm);
    } else {
      EXPECT_TRUE(Boxes->Saw("Pellam ID for \"" + std::string(c.Name) + "\" contains key data that cannot be parsed"))
          << Boxes->All();
    }
  }
  // The set-up with such an identity writes nothing.
  Restart();
  Boxes->ChoiceAnswer = 0;  // "aes256", the first by name
  EXPECT_FALSE(SetupMasterKey(0));
  EXPECT_FALSE(Exists(kIdentityFileName));
  EXPECT_FALSE(Exists(kFirstCheckFileName));
}

TEST_F(MasterKey, NoModuleOrAWrongPinEndTheStartQuietly) {
  TokenModuleSetting() = Utf8ToUtf16(Dir + "/missing.so");
  EXPECT_THROW(SetupTokenBeforeCfgLoadStartupStep(0), EAbort);
  EXPECT_TRUE(Boxes->Saw("cannot be loaded")) << Boxes->All();
  EXPECT_FALSE(Exists(kIdentityFileName));

  TokenModuleSetting().clear();
  ASSERT_TRUE(SetupMasterKey(0)) << Boxes->All();
  Restart();
  ::setenv("PELLAM_TOKEN_PIN", "4321", 1);
  EXPECT_THROW(LoadMasterKeyStep(0), EAbort);
  EXPECT_TRUE(Boxes->Saw("PIN of the key token is wrong")) << Boxes->All();
  EXPECT_FALSE(StoreKeyIsSet());
}
