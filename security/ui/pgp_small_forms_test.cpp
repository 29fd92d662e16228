// The implementation chooser, the privacy preferences and the program
// output window offscreen.
#include "security/ui/pgp_small_forms.h"

#include <gtest/gtest.h>

#include "config/workplace_settings.h"
#include "foundation/message_boxes.h"
#include "security/openpgp/engine/pgp_test_support.h"
#include "security/openpgp/own_engine_adapter.h"
#include "security/openpgp/pgp_scripted_host.h"

#include <QApplication>

using namespace pgp_test;

namespace {

// Records the text of each message box and answers IDOK at once, so a form that refuses something
// does not stop the test at a modal window.
class TBoxes : public THeadlessMessageBoxes {
public:
  TBoxes() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &R) override {
    Asked.push_back(R.Text);
    return IDOK;
  }
  std::vector<std::u16string> Asked;
};

// The settings, hosts and hooks touched here outlive a single test, so SetUp and TearDown both
// reset the hosts and settings.
class PgpSmallForms : public TEngineFixture {
protected:
  void SetUp() override {
    TEngineFixture::SetUp();
    SetMessageBoxPresenter(Boxes);
    FreePgpHosts();
    ResetWorkplaceSettings();
    // The mode is read from the settings at each call, so a test may set PGPMode after SetUp and
    // still be heard.
    PgpModeSource() = [] { return WorkplaceSettings().PGPMode; };
  }
  void TearDown() override {
    FreePgpHosts();
    ResetWorkplaceSettings();
    // The chooser test's hook captures a local counter by reference, so it is replaced here before
    // a later call could reach a variable that is gone.
    PgpImplementationChangedHook() = [] {};
    SetPgpOwnEngine(nullptr);
    SetMessageBoxPresenter(nullptr);
    TEngineFixture::TearDown();
  }
  // Places 1..5 taken by scripted hosts, available as given.
  void Hosts(const std::array<bool, 6> &Avail) {
    // Starts at 1 because place 0 is the own engine's; Avail[0] is therefore not read.
    for (int i = 1; i < 6; ++i) {
      auto h = std::make_unique<TScriptedPgpHost>();
      h->Available = Avail[static_cast<std::size_t>(i)];
      SetPgpHost(i, std::move(h));
    }
  }
  std::shared_ptr<TBoxes> Boxes = std::make_shared<TBoxes>();
};

TEST_F(PgpSmallForms, ChooserEnablesOnlyAvailableHostsAndStoresTheChoice) {
  // GnuPG missing, the PGP command line present, the own engine plugged in.
  InstallPgpOwnEngine();
  Hosts({false, true, false, false, false, false});
  WorkplaceSettings().PGPMode = 1;
  int changed = 0;
  PgpImplementationChangedHook() = [&] { ++changed; };
  TOpenPgpVersionForm f;
  EXPECT_FALSE(f.bOK->isEnabled());
  f.accept();  // refused until the check ran
  EXPECT_FALSE(f.Checked);
  f.RunCheck();
  EXPECT_TRUE(f.bOK->isEnabled());
  EXPECT_TRUE(f.Buttons[1]->isChecked());
  // Place 0 is enabled by the installed own engine and place 1 by its scripted host; 2 to 5 report
  // themselves unavailable.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f.Buttons[static_cast<std::size_t>(i)]->isEnabled(), i <= 1) << i;
  EXPECT_EQ(f.Buttons[0]->text(), "Internal (RFC-1991)");
  // A host that is not available cannot be chosen.
  f.CheckedIndex = 4;
  // The index was set directly because a disabled button does not react to clicks. The refusal
  // asks one box and leaves the stored mode at 1.
  f.accept();
  EXPECT_EQ(Boxes->Asked, (std::vector<std::u16string>{u"Cannot initialise OpenPGP mode"}));
  EXPECT_EQ(WorkplaceSettings().PGPMode, 1);
  // This button is still checked, so the click toggles nothing, yet it has to bring CheckedIndex
  // back from 4 to 1.
  f.Buttons[1]->click();
  f.accept();
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(WorkplaceSettings().PGPMode, 1);
  // The two refused attempts do not count, while the accepted one does, although the mode was 1
  // before and after.
  EXPECT_EQ(changed, 1);
}

TEST_F(PgpSmallForms, PreferencesCacheBoxesDriveTheirMinutesAndOkFreesTheRings) {
  PgpSettings().CacheDec = true;
  PgpSettings().MinutesDec = 12;
  TPgpPreferencesForm f(nullptr, false);
  f.LoadValues();
  // The form is never shown, so isVisible() would be false for any child; isVisibleTo() tells
  // whether the group itself was hidden.
  EXPECT_FALSE(f.gbKeyManager->isVisibleTo(&f));
  EXPECT_EQ(f.Pages->currentWidget(), f.pgGeneral);
  EXPECT_TRUE(f.eMinDec->isEnabled());
  EXPECT_FALSE(f.eMinSig->isEnabled());
  EXPECT_EQ(f.ePubring->text().toStdU16String(), PgpKeyringFiles().PubRing);
  f.cbCacheDec->setChecked(false);
  EXPECT_FALSE(f.eMinDec->isEnabled());
  // A new public ring: the key list is read from it at its next use.
  WriteRings(PublicRingEntry(Key(1), "Bob <bob@example.org>"), "");
  // Loads the one-key list first; the count of 2 at the end then proves that OK dropped the loaded
  // list.
  ASSERT_EQ(PgpKeyList().size(), 1u);
  WriteFile(Dir / "other.pgp",
            PublicRingEntry(Key(1), "Bob <bob@example.org>") + PublicRingEntry(Key(2), "Carol <carol@example.org>"));
  f.ePubring->setText(QString::fromStdString(Dir / "other.pgp"));
  f.accept();
  EXPECT_FALSE(PgpSettings().CacheDec);
  EXPECT_EQ(PgpSettings().MinutesDec, 12);
  EXPECT_TRUE(PgpSettingsChanged());
  EXPECT_EQ(PgpKeyList().size(), 2u);
}

TEST_F(PgpSmallForms, DecryptionAsksEveryTimeOnceTheCacheIsOff) {
  WriteRings(PublicRingEntry(Key(0), "Me <me@example.org>"), SecretRingEntry(Key(0), "Me <me@example.org>", "pw"));
  PgpSettings().CacheDec = true;
  PassPhrases = {"pw", "pw", "pw"};
  std::string msg, out;
  ASSERT_EQ(PgpEncode({"me@example.org"}, true, false, false, "x", msg, ""), 0);
  ASSERT_EQ(PgpDecode(msg, nullptr, 0, out), 0);
  ASSERT_EQ(PgpDecode(msg, nullptr, 0, out), 0);
  // The first decoding asks and the second is served from the cache. With the cache off both later
  // ones ask: 1 + 2 = 3.
  EXPECT_EQ(Prompts.size(), 1u);
  TPgpPreferencesForm f(nullptr, false);
  f.LoadValues();
  f.cbCacheDec->setChecked(false);
  f.accept();
  ASSERT_EQ(PgpDecode(msg, nullptr, 0, out), 0);
  ASSERT_EQ(PgpDecode(msg, nullptr, 0, out), 0);
  EXPECT_EQ(Prompts.size(), 3u);
}

TEST_F(PgpSmallForms, OutputWindowShowsTheProgramLines) {
  {
    TOutputForm f;
    EXPECT_EQ(f.windowTitle(), "Execution Error");
  }
  QString shown, title;
  // PgpShowProgramOutput blocks until its window closes, so the reader is queued beforehand and
  // runs inside the modal event loop.
  QTimer::singleShot(0, [&] {
    auto *f = qobject_cast<TOutputForm *>(QApplication::activeModalWidget());
    if (!f) return;
    shown = f->eOut->toPlainText();
    title = f->windowTitle();
    f->bClose->click();
  });
  PgpShowProgramOutput(nullptr, u"", {u"gpg: no valid OpenPGP data found.", u"gpg: decrypt_message failed"});
  EXPECT_EQ(title, "Execution Error");
  EXPECT_EQ(shown, "gpg: no valid OpenPGP data found.\ngpg: decrypt_message failed");
}

}  // namespace
