/*
 * Tests the SDK host by filling two process-wide slots, the file lookup behind CheckAvail and the
 * component set behind Encode and the key export. A fake component set records the prompt and the
 * key IDs that Encode hands over and answers key searches from fixed data. Both slots outlive a
 * test, so the tests leave them empty of fakes; the armour stripping needs neither.
 */
#include "security/openpgp/pgp_host_sdk.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Two file sets count as complete: PGPSDK.dll with two companions, or PGP_SDK.dll with four. The
// third case has the spelling of the second set but lacks PGPcl.dll and PGPsc.dll.
TEST(PgpSdkHost, PresentOnlyWithACompleteSetOfFiles) {
  struct Case {
    std::set<std::string> Files;
    bool Present;
  } Cases[] = {
      {{}, false},
      {{"PGPSDK.dll", "PGPsdkNL.dll", "PGPsdkUI.dll"}, true},
      {{"PGP_SDK.dll", "PGPsdkNL.dll", "PGPsdkUI.dll"}, false},
      {{"PGP_SDK.dll", "PGPsdkNL.dll", "PGPsdkUI.dll", "PGPcl.dll", "PGPsc.dll"}, true},
  };
  for (const Case &C : Cases) {
    PgpSdkFileFound() = [&](const std::string &F) { return C.Files.count(F) != 0; };
    TPGPHost678 H;
    EXPECT_EQ(H.CheckAvail(), C.Present) << C.Files.size();
  }
  // Replaces the lambda above, which refers to a loop variable that no longer exists.
  PgpSdkFileFound() = [](const std::string &) { return false; };
  // Without components the host cannot start, and does not try again.
  TPGPHost678 H;
  EXPECT_FALSE(H.Init());
  EXPECT_TRUE(H.FatalError);
}

TEST(PgpSdkHost, ClearSignedTextLosesItsArmour) {
  // The blank line after Hash ends the headers and goes with them, while the one inside the text
  // stays. From "- -- dashed" just the leading "- " is dropped.
  EXPECT_EQ(StripClearSignArmour("-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA1\r\n\r\nfirst\r\n- -- dashed\r\n"
                                 "\r\nlast\r\n-----BEGIN PGP SIGNATURE-----\r\n\r\nsig\r\n-----END PGP SIGNATURE-----\r\n"),
            "first\r\n-- dashed\r\n\r\nlast\r\n");
  EXPECT_EQ(StripClearSignArmour("not signed\r\n"), "not signed\r\n");
}

// Components that record what the host asks of them.
struct TFakeComponents : TPgpSdkComponents {
  bool Initialize() override { return true; }
  void Finalize() override {}
  int DecodeBuffer(const TDecodeSettings &, const std::string &, const std::function<void(const std::string &)> &,
                   const std::function<void(bool)> &) override {
    return 0;
  }
  // One flag value finds a usable key and every other an expired one, so the result shows which
  // search the host relied on.
  std::vector<TKeyInfo> FindKeys(const std::string &, std::uint32_t Flags) override {
    if (Flags == 0x2E0006) return {{"AAAA0001", "Ann <ann@example.org>"}};
    TKeyInfo Expired{"BBBB0002", "Bob <bob@example.org>"};
    Expired.Expired = true;
    return {Expired};
  }
  int KeyEncryptBuffer(const TEncodeSettings &S, const std::string &, bool, bool, std::string &Encoded,
                       std::u16string &) override {
    Prompts.push_back(S.KeyDlgPrompt);
    Keys = S.EncryptKeyIDs;
    Encoded = "armoured";
    return 0;
  }
  // Fails on purpose: signing together with encryption has to go through KeyEncryptBuffer.
  int ClearSignBuffer(const TEncodeSettings &, const std::string &, bool, std::string &, std::u16string &) override {
    return 1;
  }
  void KeyImport(const std::string &) override {}
  std::vector<TKeyInfo> KeyRing() override {
    return {{"01", "Ann <ann@example.org>"}, {"02", "Other Name <ANN@example.org>"}, {"03", "Bob <bob@example.org>"}};
  }
  // Joins the IDs in the order given, so a test can read the selection from the string.
  std::string KeyExport(const std::vector<std::string> &Ids) override {
    std::string R;
    for (const auto &I : Ids) R += I + ";";
    return R;
  }
  void ShowPrefsDialog() override {}
  std::vector<std::string> Prompts, Keys;
};

TEST(PgpSdkHost, ExpiredRecipientKeysAskForRecipientsAndExportsGoByAddress) {
  auto C = std::make_shared<TFakeComponents>();
  PgpSdkComponents() = C;
  TPGPHost678 H;
  TMemoryStream In("text"), Out;
  const TPgpAddressList From = {"ann@example.org"}, To = {"bob@example.org"};
  EXPECT_TRUE(H.Encode(&In, &Out, nullptr, &From, &To, peoEncrypt | peoSign, nullptr));
  // Bob's key is expired, so no key ID is passed on and the prompt asks for recipients instead.
  // One entry also means one encode call.
  EXPECT_EQ(C->Prompts, (std::vector<std::string>{"Please Add Recipients"}));
  EXPECT_TRUE(C->Keys.empty());
  EXPECT_EQ(Out.DataString(), "armoured");
  // A bare address exports every key with it, whatever its name; a name narrows.
  EXPECT_EQ(H.ArmoredPubkeyA(nullptr, "ann@example.org"), "01;02;");
  EXPECT_EQ(H.ArmoredPubkeyA(nullptr, "other <ann@example.org>"), "02;");
  EXPECT_EQ(H.ArmoredPubkeyA(nullptr, "nobody@example.org"), "");
  PgpSdkComponents() = nullptr;
}

}  // namespace
