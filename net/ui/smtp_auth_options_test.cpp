/*
 * Drives the SMTP authentication dialog through its public widgets, with clicks in place of a
 * user. Two tests replace the global token interface and biometric library with stubs, and the
 * third works on a SoftHSM token from the shared fixture. Values are set before show() because the
 * first show reads them. The replaced globals are shared by the whole process, so the stub tests
 * put back null at their end.
 */
#include "net/ui/smtp_auth_options.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>

#include <functional>

#include "crypto/hashes.h"
#include "crypto/token_test_support.h"
#include "net/auth/bio_library.h"

namespace {

// Runs the event loop until Done holds or 30 seconds pass.
bool WaitFor(const std::function<bool()> &Done) {
  QElapsedTimer t;
  t.start();
  while (!Done() && t.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asks once more after the loop, so a condition that became true during the last pass still
  // counts even if the time is up.
  return Done();
}

// A key-token interface without token logons.
struct TNoTokens : TAbstractTokenAPI {
  // Both overrides refuse, and HardwareAuthEnabled is left to the base class; the tests expect the
  // window to read it as false.
  std::unique_ptr<TTokenIdentity> StartupSelectID(HWND) override { return nullptr; }
  bool LoadMasterKey(HWND, const std::string &, TSecretBytes &) override { return false; }
};

// A library with two readers that can be listed and opened but never deliver a capture; the window
// needs no more than the list.
class TFakeBio : public TBioApi {
public:
  bool EnumReader(int Index, std::string &Name) override {
    static const char *names[] = {"Left reader", "Right reader"};
    // Index 0 gives "Left reader", 1 gives "Right reader", and 2 returns false, which ends the
    // listing. The test therefore expects two entries in the combo box.
    if (Index < 0 || Index > 1) return false;
    Name = names[Index];
    return true;
  }
  std::intptr_t InitReader(const std::string &) override { return 1; }
  void CloseReader(std::intptr_t) override {}
  bool CaptureBIR(std::intptr_t, void *, std::size_t &) override { return false; }
  bool CaptureBIRGui(int, HWND, void *, std::size_t &) override { return false; }
};

// Stands in for the user at password prompts and leaves every other input request to the recording
// base class, whose All() text is printed when an assertion fails.
class TPasswordBoxes : public token_test::TRecordingBoxes {
public:
  bool AskInput(const TInputRequest &Request, std::u16string &Answer) override {
    if (Request.Kind != TInputKind::Password) return TRecordingBoxes::AskInput(Request, Answer);
    Answer = Utf8ToUtf16(Password);
    return true;
  }
  std::string Password;
};

}  // namespace

// Covers the machine with neither token nor biometric reader: the related controls are off, while
// the two remaining credential choices still switch pages.
TEST(SmtpAuthOptions, WithoutTokensOrReaderTheirChoicesAreDisabled) {
  SetTokenAPI(std::make_unique<TNoTokens>());
  SetBioLibrary(nullptr);
  // The setting is process-wide like the library object, so both are emptied to keep an earlier
  // value from reaching this window.
  BioLibrarySetting().clear();
  TSMTPAdvancedOptions w;
  w.cbSMTPAuth->setChecked(true);
  w.rbSpecificSettings->setChecked(true);
  // show() delivers the show event before it returns, so the results of FormActivate can be
  // checked at once without running the event loop.
  w.show();
  EXPECT_TRUE(w.Activated);
  EXPECT_FALSE(w.GlobalTokenEnabled);
  EXPECT_FALSE(w.rbIKEY->isEnabled());
  EXPECT_EQ(w.Notebook->currentWidget(), w.pgDefault);
  EXPECT_FALSE(w.cbEnableBIO->isEnabled());
  EXPECT_FALSE(w.cbBioReader->isEnabled());
  EXPECT_FALSE(w.Bio->BioInitialized);

  // The choices show their pages; without authentication the group is off.
  const struct {
    QRadioButton *Button;
    int Rb;
    QWidget *Page;
  } cases[] = {{w.rbMailRetrievalSettings, 0, w.pgSame}, {w.rbSpecificSettings, 1, w.pgDefault}};
  for (const auto &c : cases) {
    // click() is used because it emits clicked, the signal the window listens to; setChecked would
    // change the button and leave the page as it was.
    c.Button->click();
    EXPECT_EQ(w.GetRB(), c.Rb);
    EXPECT_EQ(w.Notebook->currentWidget(), c.Page);
  }
  // The box was checked at the start, so this click clears it and the next one sets it again.
  w.cbSMTPAuth->click();
  EXPECT_FALSE(w.gbSMTPauth->isEnabled());
  w.cbSMTPAuth->click();
  EXPECT_TRUE(w.gbSMTPauth->isEnabled());
  w.reject();
  EXPECT_TRUE(w.Closed);
  SetTokenAPI(nullptr);
}

// Follows the biometric values both ways: from the fields into the controls on show, and from the
// controls back into the fields on OK.
TEST(SmtpAuthOptions, BiometricControlsFollowTheCheckBoxAndAreKeptOnOk) {
  SetTokenAPI(std::make_unique<TNoTokens>());
  SetBioLibrary(std::make_unique<TFakeBio>());
  TSMTPAdvancedOptions w;
  // The second reader is preset on purpose: finding it selected shows that the name was looked up
  // and the list does not merely stand on its first entry.
  w.Bio->BioReader = "Right reader";
  w.Bio->EnableBIO = false;
  w.Bio->CacheBIOTime = 9;
  w.show();
  ASSERT_TRUE(w.cbEnableBIO->isEnabled());
  EXPECT_TRUE(w.Bio->BioInitialized);
  EXPECT_EQ(w.cbBioReader->count(), 2);
  EXPECT_EQ(w.cbBioReader->currentText(), "Right reader");
  EXPECT_EQ(w.eCacheBIO->value(), 9);
  EXPECT_FALSE(w.cbCacheBIO->isEnabled()) << "off until biometric logon is checked";
  w.cbEnableBIO->click();
  for (QWidget *c : {static_cast<QWidget *>(w.cbCacheBIO), static_cast<QWidget *>(w.eCacheBIO),
                     static_cast<QWidget *>(w.lCacheBIO), static_cast<QWidget *>(w.cbBioReader)})
    EXPECT_TRUE(c->isEnabled());
  // The three values now differ from the preset ones (cache on, 12 instead of 9, reader 0 instead
  // of 1), so the checks after OK cannot pass on old field contents.
  w.cbCacheBIO->setChecked(true);
  w.eCacheBIO->setValue(12);
  w.cbBioReader->setCurrentIndex(0);
  w.bOK->click();
  EXPECT_TRUE(w.Bio->EnableBIO);
  EXPECT_TRUE(w.Bio->CacheBIOEnabled);
  EXPECT_EQ(w.Bio->CacheBIOTime, 12);
  EXPECT_EQ(w.Bio->BioReader, "Left reader");
  SetBioLibrary(nullptr);
  SetTokenAPI(nullptr);
}

// Adds nothing to the fixture; it only gives the token test a suite name of its own.
class SmtpAuthOptionsOnToken : public token_test::TSoftHsmFixture {};

// On a SoftHSM2 token: browse for the token, set the password through the
// window, and the token's HMAC of a challenge is that of the password.
TEST_F(SmtpAuthOptionsOnToken, PasswordSetInTheWindowSignsChallenges) {
  InitToken();
  auto boxes = std::make_shared<TPasswordBoxes>();
  boxes->Password = "smtp-secret";
  SetMessageBoxPresenter(boxes);
  SetBioLibrary(nullptr);
  TSMTPAdvancedOptions w;
  // The token entry is tied to this account name, so the AuthHmac call at the end has to ask for
  // "Home" as well.
  w.Token->AccountName = "Home";
  w.cbSMTPAuth->setChecked(true);
  w.rbIKEY->setChecked(true);
  w.show();
  ASSERT_TRUE(w.GlobalTokenEnabled) << boxes->All();
  EXPECT_TRUE(w.rbIKEY->isEnabled());
  EXPECT_EQ(w.Notebook->currentWidget(), w.pgIkey);
  // The panel refreshes from the event loop. Dirty turning false marks a finished refresh, and the
  // panel's widgets are only checked after that.
  ASSERT_TRUE(WaitFor([&] { return !w.Token->Dirty; }));
  EXPECT_EQ(w.nbCurIKey->currentWidget(), w.pgNoIKey);

  // No token is chosen yet, so the panel showed pgNoIKey. Browsing stores the serial number of the
  // token found and brings pgCurIKey to the front.
  w.biKeyBrowse->click();
  ASSERT_FALSE(w.Token->FTokenSernum.empty()) << boxes->All();
  ASSERT_TRUE(WaitFor([&] { return !w.Token->Dirty; }));
  EXPECT_EQ(w.nbCurIKey->currentWidget(), w.pgCurIKey);
  EXPECT_EQ(w.eiKeySerNum->text().toStdString(), w.Token->FTokenSernum);
  EXPECT_EQ(w.eiKeyName->text(), "t");
  // The token holds no password for this account yet: it can be set but not removed. After
  // biKeySetPwd the two states are reversed.
  EXPECT_TRUE(w.biKeySetPwd->isEnabled());
  EXPECT_FALSE(w.biKeyRemovePwd->isEnabled());

  w.biKeySetPwd->click();
  ASSERT_TRUE(WaitFor([&] { return !w.Token->Dirty; }));
  EXPECT_FALSE(w.biKeySetPwd->isEnabled()) << boxes->All();
  EXPECT_TRUE(w.biKeyChangePwd->isEnabled());
  EXPECT_TRUE(w.biKeyRemovePwd->isEnabled());

  const std::string challenge = "<4711.1734567890@smtp.example.org>";
  std::uint8_t digest[16];
  ASSERT_TRUE(GetTokenAPI().AuthHmac(0, "Home", digest, challenge, kTokenFunctionSmtp, w.Token->FTokenSernum));
  // An HMAC-MD5 is 16 bytes, compared as 32 lower-case hex digits with one computed in software
  // from the same password. Equality shows that the typed password reached the token unchanged.
  EXPECT_EQ(BytesToHexLower(digest, 16), HMACMD5Hex("smtp-secret", challenge));
  w.reject();
}
