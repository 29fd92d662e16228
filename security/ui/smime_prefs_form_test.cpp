// The S/MIME and TLS preferences window offscreen: the engine choice
// switches pages, the list mappings of the algorithms, the compression
// question (asked once per switch-on), and "<Default>" on the CryptoAPI page.

#include "security/ui/smime_prefs_form.h"

#include <gtest/gtest.h>

#include "config/security_settings.h"
#include "config/settings_services.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "foundation/ui/qt_test_main.h"
#include "security/smime/smime_system_certs.h"

namespace {

class TAnswers : public THeadlessMessageBoxes {
public:
  TAnswers() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &R) override {
    Asked.push_back(R.Text);
    return Answer;
  }
  std::vector<std::u16string> Asked;
  int Answer = IDYES;
};

class SmimePrefs : public ::testing::Test {
protected:
  void SetUp() override {
    ResetSecuritySettings();
    SetMessageBoxPresenter(Boxes);
    SettingsSectionServices().SelectSMimeDecoder = [this](TSMimeDecoderClass C) { Decoders.push_back(C); };
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    SettingsSectionServices().SelectSMimeDecoder = [](TSMimeDecoderClass) {};
    ResetSecuritySettings();
  }
  std::shared_ptr<TAnswers> Boxes = std::make_shared<TAnswers>();
  std::vector<TSMimeDecoderClass> Decoders;
};

}  // namespace

TEST_F(SmimePrefs, TheEngineChoiceSwitchesPagesAndTakesEffectOnOk) {
  TSMIMEPrefsForm form;
  form.LoadValues();
  EXPECT_EQ(form.nb->currentWidget(), form.pgInternal);
  EXPECT_TRUE(form.rbInternal->isChecked());
  form.rbCryptoAPI->setChecked(true);
  EXPECT_EQ(form.nb->currentWidget(), form.pgCryptoAPI);
  const std::vector<std::u16string> modules = SystemProviderModules();
  ASSERT_EQ(form.cbCSP->count(), static_cast<int>(modules.size()) + 1);
  EXPECT_EQ(form.cbCSP->itemText(0), "<Default>");
  EXPECT_EQ(form.cbCSP->currentIndex(), 0);
  EXPECT_FALSE(form.cbLimitProviders->isVisibleTo(&form));
  form.rbInternal->setChecked(true);
  EXPECT_EQ(form.nb->currentWidget(), form.pgInternal);
  form.rbCryptoAPI->setChecked(true);
  // The address book's tree follows the engine: rebuilt on OK, not on a
  // refused OK.
  int rebuilt = 0;
  AddressBookServices().FillTree = [&rebuilt] { ++rebuilt; };
  ASSERT_TRUE(form.FormCloseQuery());
  EXPECT_EQ(SMIMESettings().Engine, 1);
  EXPECT_EQ(Decoders, std::vector<TSMimeDecoderClass>{smdCryptoApi});
  EXPECT_TRUE(SMIMESettingsChanged());
  EXPECT_EQ(rebuilt, 1);
  form.cbCompress->setChecked(true);
  Boxes->Answer = IDNO;
  EXPECT_FALSE(form.FormCloseQuery());
  EXPECT_EQ(rebuilt, 1);
  AddressBookServices().FillTree = [] {};
}

TEST_F(SmimePrefs, DefaultProviderStoresMinusOneForBothAlgorithms) {
  SMIMESettings().Engine = 1;
  SMIMESettings().CSP = u"Some Provider";
  SMIMESettings().CSPEncrypt = 0x6610;
  SMIMESettings().CSPHash = 0x800c;
  TSMIMEPrefsForm form;
  form.LoadValues();
  EXPECT_EQ(form.nb->currentWidget(), form.pgCryptoAPI);
  ASSERT_TRUE(form.FormCloseQuery());
  EXPECT_EQ(SMIMESettings().CSP, u"");
  EXPECT_EQ(SMIMESettings().CSPType, 0);
  EXPECT_EQ(SMIMESettings().CSPEncrypt, -1);
  EXPECT_EQ(SMIMESettings().CSPHash, -1);
}

TEST_F(SmimePrefs, TheAlgorithmListsMapToTheirSettings) {
  const struct {
    int Cipher, CipherIndex, Hash, HashIndex;
  } cases[] = {{1, 0, 2, 0}, {3, 1, 1, 1}, {2, 2, 3, 2}, {5, 3, 4, 3}, {6, 4, 3, 2}, {9, 0, 9, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Cipher);
    SMIMESettings().EncryptionAlgorithm = c.Cipher;
    SMIMESettings().HashAlgorithm = c.Hash;
    TSMIMEPrefsForm form;
    form.LoadValues();
    EXPECT_EQ(form.cbBlockCipher->currentIndex(), c.CipherIndex);
    EXPECT_EQ(form.cbSigningHash->currentIndex(), c.HashIndex);
    ASSERT_TRUE(form.FormCloseQuery());
    const int cipherBack[] = {1, 3, 2, 5, 6}, hashBack[] = {2, 1, 3, 4};
    EXPECT_EQ(SMIMESettings().EncryptionAlgorithm, cipherBack[c.CipherIndex]);
    EXPECT_EQ(SMIMESettings().HashAlgorithm, hashBack[c.HashIndex]);
  }
  // Nothing stored: AES-256 and SHA-256.
  ResetSecuritySettings();
  TSMIMEPrefsForm form;
  form.LoadValues();
  EXPECT_EQ(form.cbBlockCipher->currentText(), "AES (256 bit)");
  EXPECT_EQ(form.cbSigningHash->currentText(), "SHA-256");
}

TEST_F(SmimePrefs, TurningCompressionOnAsksOnceAndANoKeepsTheWindowOpen) {
  TSMIMEPrefsForm form;
  form.LoadValues();
  form.cbCompress->setChecked(true);
  Boxes->Answer = IDNO;
  EXPECT_FALSE(form.FormCloseQuery());
  EXPECT_FALSE(form.cbCompress->isChecked());
  EXPECT_FALSE(SMIMESettings().Compress);
  ASSERT_EQ(Boxes->Asked.size(), 1u);
  EXPECT_NE(Boxes->Asked[0].find(u"Do you still want to use S/MIME compression?"), std::u16string::npos);
  form.cbCompress->setChecked(true);
  Boxes->Answer = IDYES;
  EXPECT_TRUE(form.FormCloseQuery());
  EXPECT_TRUE(SMIMESettings().Compress);
  // Already on: no question.
  EXPECT_TRUE(form.FormCloseQuery());
  EXPECT_EQ(Boxes->Asked.size(), 2u);
}

TEST_F(SmimePrefs, CacheAndTimestampControlsFollowTheirCheckBoxes) {
  TSMIMEPrefsForm form;
  form.LoadValues();
  EXPECT_FALSE(form.spDecMin->isEnabled());
  EXPECT_FALSE(form.eTimestampURL->isEnabled());
  form.cbCacheDec->setChecked(true);
  form.cbTimestamp->setChecked(true);
  EXPECT_TRUE(form.spDecMin->isEnabled());
  EXPECT_TRUE(form.eTimestampURL->isEnabled());
  EXPECT_TRUE(form.cb_tsaMS->isEnabled());
  form.eTimestampURL->setText(QString::fromUtf8("https://tsa.example.org/stämp"));
  form.cb_tsaMS->setChecked(true);
  ASSERT_TRUE(form.FormCloseQuery());
  EXPECT_EQ(SMIMESettings().TimestampServerURL, "https://tsa.example.org/st mp");
  EXPECT_EQ(SMIMESettings().TimestampAlgorithm, 1);
  EXPECT_TRUE(SMIMESettings().CachePassphrase);
}

TEST_F(SmimePrefs, AProviderIsAPkcs11ModuleWithTheSystemsAlgorithms) {
  const std::vector<std::u16string> modules = SystemProviderModules();
  if (modules.empty()) GTEST_SKIP() << "no PKCS#11 module on this machine";
  SMIMESettings().Engine = 1;
  SMIMESettings().CSP = modules[0];
  SMIMESettings().CSPEncrypt = 0x660E;
  SMIMESettings().CSPHash = 0x800D;
  TSMIMEPrefsForm form;
  form.LoadValues();
  EXPECT_EQ(form.cbCSP->currentIndex(), 1);
  EXPECT_TRUE(form.cbLimitProviders->isVisibleTo(&form));
  EXPECT_EQ(form.cbCrAPIEncryption->count(), 4);
  EXPECT_EQ(form.cbCrAPIEncryption->currentData().toInt(), 0x660E);
  EXPECT_EQ(form.cbCrAPISigningHash->currentData().toInt(), 0x800D);
  form.cbLimitProviders->setChecked(true);
  ASSERT_TRUE(form.FormCloseQuery());
  EXPECT_EQ(SMIMESettings().CSP, modules[0]);
  EXPECT_EQ(SMIMESettings().CSPEncrypt, 0x660E);
  EXPECT_EQ(SMIMESettings().CSPHash, 0x800D);
  EXPECT_TRUE(SMIMESettings().CrAPILimProv);
}
