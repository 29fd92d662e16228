// Passwords kept on the key token for logons, on a SoftHSM2 token.

#include "crypto/token_api.h"

#include "crypto/hashes.h"
#include "crypto/token_test_support.h"

using token_test::TRecordingBoxes;
using token_test::TSoftHsmFixture;

namespace {

// Boxes that answer password prompts from a list as well.
class TPasswordBoxes : public TRecordingBoxes {
public:
  // Other kinds of prompt go to the base before anything is recorded, because the base adds them
  // to Prompts itself. Password prompts use up Passwords from the front, and an empty list returns
  // false, as if no answer had been given.
  bool AskInput(const TInputRequest &Request, std::u16string &Answer) override {
    if (Request.Kind != TInputKind::Password) return TRecordingBoxes::AskInput(Request, Answer);
    Prompts.push_back(Utf16ToUtf8(Request.Prompt));
    if (Passwords.empty()) return false;
    Answer = Utf8ToUtf16(Passwords.front());
    Passwords.erase(Passwords.begin());
    return true;
  }
  std::vector<std::string> Passwords;
};

class TokenPasswords : public TSoftHsmFixture {
protected:
  // The base SetUp can skip the test, but that returns only from the base, so IsSkipped is asked
  // again here. The new Boxes hides the base member of the same name; the presenter is replaced
  // too, so that prompts reach the object the tests read.
  void SetUp() override {
    TSoftHsmFixture::SetUp();
    if (IsSkipped()) return;
    Boxes = std::make_shared<TPasswordBoxes>();
    SetMessageBoxPresenter(Boxes);
  }
  struct TInfo {
    bool Ok, Avail, Set, Change, Remove;
    std::string Label;
  };
  TInfo Info(TAbstractTokenAPI &Api, const std::string &Account, int Function, const std::string &Serial) {
    // Zeroed first, so a flag the call leaves alone reads as false.
    TInfo i{};
    std::u16string label, hint;
    i.Ok = Api.GetTokenInformation(0, Account, Function, Serial, label, hint, i.Avail, i.Set, i.Change, i.Remove);
    i.Label = Utf16ToUtf8(label);
    return i;
  }
  std::string Hmac(TAbstractTokenAPI &Api, const std::string &Account, const std::string &Challenge, int Function,
                   const std::string &Serial) {
    std::uint8_t digest[16];
    // The word "failed" cannot equal a real result, which is 32 hexadecimal digits.
    if (!Api.AuthHmac(0, Account, digest, Challenge, Function, Serial)) return "failed";
    return BytesToHexLower(digest, 16);
  }
  std::shared_ptr<TPasswordBoxes> Boxes;
};

}  // namespace

TEST_F(TokenPasswords, NoTokenMeansNoHardwareLogon) {
  // No initialised token in the folder, and then no module at all.
  TPkcs11TokenAPI api;
  EXPECT_FALSE(api.HardwareAuthEnabled());
  // The fixture's token object clears this setting again when it is destroyed, so the bad path
  // does not reach later tests.
  TokenModuleSetting() = Utf8ToUtf16(Dir + "/missing-module.so");
  TPkcs11TokenAPI other;
  EXPECT_FALSE(other.HardwareAuthEnabled());
  EXPECT_TRUE(Boxes->Texts.empty()) << "a probe shows no box: " << Boxes->All();
  // The interface without token support answers no.
  struct TNoToken : TAbstractTokenAPI {
    std::unique_ptr<TTokenIdentity> StartupSelectID(HWND) override { return nullptr; }
    bool LoadMasterKey(HWND, const std::string &, TSecretBytes &) override { return false; }
  } none;
  // TNoToken overrides nothing to do with logons, so the answer comes from the base class.
  EXPECT_FALSE(none.HardwareAuthEnabled());
}

TEST_F(TokenPasswords, PasswordOnTheTokenGivesTheSameHmac) {
  InitToken();
  TPkcs11TokenAPI api;
  ASSERT_TRUE(api.HardwareAuthEnabled()) << Boxes->All();
  ASSERT_TRUE(api.SelectTokenW(0)) << Boxes->All();
  const std::string serial = api.SelectedSernum();
  ASSERT_FALSE(serial.empty());

  TInfo before = Info(api, "Work mail", 2, serial);
  EXPECT_TRUE(before.Ok && before.Avail && before.Set && !before.Change && !before.Remove);
  EXPECT_EQ(before.Label, "t");

  const std::string challenge = "<1896.697170952@postoffice.example.net>";
  // A short password (zero-padded on the token) and a long one.
  for (const std::string password : {"tanstaaf", "a passphrase longer than sixteen bytes"}) {
    // The password is given twice because it is asked for twice and both answers must match.
    Boxes->Passwords = {password, password};
    // The second argument is 0 to store a first password and 1 to replace one. The first round
    // finds before.Set true and passes 0; the second finds it false and passes 1.
    ASSERT_TRUE(api.SetAccPwd(0, before.Set ? 0 : 1, "Work mail", serial, 2)) << Boxes->All();
    TInfo after = Info(api, "Work mail", 2, serial);
    EXPECT_TRUE(after.Avail && !after.Set && after.Change && after.Remove);
    // HMAC-MD5 itself fills keys below its 64-byte block with zeros, so padding the 8-byte
    // password on the token leaves the digest unchanged.
    EXPECT_EQ(Hmac(api, "Work mail", challenge, 2, serial), HMACMD5Hex(password, challenge)) << password;
    before = after;
  }
  // The key is per account and function.
  EXPECT_EQ(Hmac(api, "Other", challenge, 2, serial), "failed");
  EXPECT_EQ(Hmac(api, "Work mail", challenge, 3, serial), "failed");
  // Two different answers store nothing.
  Boxes->Passwords = {"one", "two"};
  EXPECT_FALSE(api.SetAccPwd(0, 1, "Work mail", serial, 2));
  EXPECT_TRUE(Boxes->Saw("The two passwords differ"));
  // The long password from the loop's last round must have survived the refused change.
  EXPECT_EQ(Hmac(api, "Work mail", challenge, 2, serial),
            HMACMD5Hex("a passphrase longer than sixteen bytes", challenge));

  // A second process's interface finds the stored key.
  TPkcs11TokenAPI again;
  EXPECT_EQ(Hmac(again, "Work mail", challenge, 2, serial),
            HMACMD5Hex("a passphrase longer than sixteen bytes", challenge));
  // Here 2 removes the stored password. The removal goes through one interface and is checked
  // through the other, which had used the key before.
  again.SetAccPwd(0, 2, "Work mail", serial, 2);
  EXPECT_EQ(Hmac(api, "Work mail", challenge, 2, serial), "failed");
  TInfo removed = Info(api, "Work mail", 2, serial);
  EXPECT_TRUE(removed.Avail && removed.Set && !removed.Change);

  // An absent token is told, and no password reached any box text.
  TInfo absent = Info(api, "Work mail", 2, "0000000000000000");
  EXPECT_FALSE(absent.Ok || absent.Avail);
  // The fragment comes from the long password; only message texts are searched, not prompts.
  for (const auto &t : Boxes->Texts) EXPECT_EQ(t.find("passphrase longer"), std::string::npos) << t;
}
