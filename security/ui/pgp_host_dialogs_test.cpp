// The OpenPGP windows offscreen: the signer chooser's preselection and
// answers, the ID-and-password prompt, and the preferences taking the
// settings with the key-manager box only for GnuPG.

#include "security/ui/pgp_host_dialogs.h"
#include "security/ui/pgp_small_forms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "config/security_settings.h"
#include "config/settings_test_support.h"
#include "foundation/ui/id_psw_dlg.h"

namespace {

// Runs Fn on the dialog of class T that is shown next.
template <class T> void OnNextDialog(std::function<void(T &)> Fn) {
  // Must be called before the dialog opens: the zero timer waits until the dialog's own event loop
  // runs and fires inside it. Fn is captured by value because this function has returned by then.
  // Only the first visible match is handled.
  QTimer::singleShot(0, [Fn] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *d = qobject_cast<T *>(w); d && d->isVisible()) return Fn(*d);
  });
}

// Two entries, so 0 and 1 are the valid indexes and 7 in the cases below is out of range.
const std::vector<std::u16string> kSigners = {u"AAAAAAA1 30 December 2026 Ann <ann@example.org> EdDSA/255",
                                              u"BBBBBBB2 30 December 2026 Ann <ann@work.example> RSA/3072"};

TEST(PgpPassphraseInput, TheChosenSignerAndThePassPhraseOnOkNothingOnCancel) {
  // The cancel case picks row 0 although 1 was preselected; Index must still be 1 afterwards,
  // which shows that a cancelled choice is not handed out.
  struct Case {
    const char *Name;
    int Preselected;  // in
    int Pick;         // -1: leave the preselection
    bool Ok;
    int Index;  // out
  } Cases[] = {{"remembered choice", 1, -1, true, 1},
               {"out of range starts at the first", 7, -1, true, 0},
               {"another one picked", 0, 1, true, 1},
               {"cancel", 1, 0, false, 1}};
  for (const Case &C : Cases) {
    QString Title, Label;
    // Starts at a value no selection has, so a callback that never ran would fail the check below.
    int Shown = -1;
    bool Hidden = false;
    OnNextDialog<TPassphraseInputForm>([&](TPassphraseInputForm &F) {
      Title = F.windowTitle();
      Label = F.lSigner->text();
      Shown = F.cbSigner->currentIndex();
      Hidden = F.cbPassphrase->echoMode() == QLineEdit::Password;
      if (C.Pick >= 0) F.cbSigner->setCurrentIndex(C.Pick);
      F.cbPassphrase->setText(QStringLiteral("secret pass"));
      (C.Ok ? F.bOK : F.bCancel)->click();
    });
    int Index = C.Preselected;
    // Holds text beforehand to prove that Cancel empties it too.
    std::u16string Pass = u"stale";
    EXPECT_EQ(ShowPassphraseInput(nullptr, u"Pick one of 2 keys", kSigners, Index, Pass), C.Ok) << C.Name;
    EXPECT_EQ(Title, QStringLiteral("Passphrase Input"));
    EXPECT_EQ(Label, QStringLiteral("Pick one of 2 keys"));
    // 7 is not below 2, so the first row is expected; 0 and 1 are expected back unchanged.
    EXPECT_EQ(Shown, C.Preselected < 2 ? C.Preselected : 0) << C.Name;
    EXPECT_TRUE(Hidden);
    EXPECT_EQ(Index, C.Index) << C.Name;
    EXPECT_EQ(Pass, C.Ok ? u"secret pass" : u"") << C.Name;
  }
}

TEST(PgpPassphraseInput, TakingThePassPhraseWipesTheEditBox) {
  TPassphraseInputForm F;
  F.Load(u"Pick one of 2 keys", kSigners, 0);
  F.cbPassphrase->setText(QStringLiteral("secret"));
  // Starts at -1, so the 0 checked below must have been written by Take.
  int Index = -1;
  std::u16string Pass;
  F.Take(Index, Pass);
  EXPECT_EQ(Pass, u"secret");
  EXPECT_EQ(Index, 0);
  EXPECT_TRUE(F.cbPassphrase->text().isEmpty());
}

TEST(PgpIdAndPassword, ProposedIdShownAnswersTrimmedNoStoreOffered) {
  QString Label, Id;
  // Starts as true, so the false expected later can only come from the dialog itself.
  bool StoreShown = true;
  OnNextDialog<TID_PswDlg>([&](TID_PswDlg &D) {
    Label = D.Label2->text();
    Id = D.eID->text();
    StoreShown = D.cbStore->isVisible();
    // The blanks around both answers must be gone in the results; the one inside "pass phrase"
    // must stay.
    D.eID->setText(QStringLiteral(" Ann <ann@example.org> "));
    D.ePsw->setText(QStringLiteral(" pass phrase "));
    D.bOK->click();
  });
  std::u16string ID = u"Ann <ann@example.org>", Password;
  ASSERT_TRUE(AskPgpIdAndPassword(nullptr, ID, Password));
  EXPECT_EQ(Label, QStringLiteral("OpenPGP Pass Phrase"));
  EXPECT_EQ(Id, QStringLiteral("Ann <ann@example.org>"));
  EXPECT_FALSE(StoreShown);
  EXPECT_EQ(ID, u"Ann <ann@example.org>");
  EXPECT_EQ(Password, u"pass phrase");

  OnNextDialog<TID_PswDlg>([&](TID_PswDlg &D) {
    D.ePsw->setText(QStringLiteral("typed"));
    D.bCancel->click();
  });
  // Cleared first because Cancel leaves the caller's string alone; an empty string afterwards
  // shows that "typed" did not get out.
  Password.clear();
  EXPECT_FALSE(AskPgpIdAndPassword(nullptr, ID, Password));
  EXPECT_TRUE(Password.empty());
}

// The settings file goes to the fixture's own working folder, in the store's form.
class PgpPreferences : public SettingsSectionsTest {};

TEST_F(PgpPreferences, OkTakesTheSettingsCancelKeepsThemKeyManagerOnlyForGnuPG) {
  // Both rounds make the same edits and differ only in the button, so each expectation below can
  // be written in terms of Ok.
  for (const bool Ok : {true, false}) {
    ResetSecuritySettings();
    // Removed in each round, so the file's existence later shows whether this round wrote it.
    std::filesystem::remove(std::filesystem::path(PgpSettingsFileName()));
    PgpSettings().KeyManager = u"keys-one";
    bool KeyManagerShown = false, MinutesEnabled = true;
    OnNextDialog<TPgpPreferencesForm>([&](TPgpPreferencesForm &F) {
      KeyManagerShown = !F.gbKeyManager->isHidden();  // on the page not shown yet
      // Read before the cache box is checked two lines on, so it shows the state the form was
      // loaded with.
      MinutesEnabled = F.eMinSig->isEnabled();
      F.cbCacheSig->setChecked(true);
      F.eMinSig->setValue(30);
      F.cbCompress->setChecked(false);
      F.eComment->setText(QStringLiteral("by Ann"));
      // The outer blanks are expected to be trimmed on OK, while the one between name and argument
      // stays.
      F.eKeyManager->setText(QStringLiteral(" keys-two --keyring "));
      (Ok ? F.bOK : F.bCancel)->click();
    });
    EXPECT_EQ(PgpOpenPreferences(nullptr, true), Ok);
    EXPECT_FALSE(PgpSettingsChanged()) << "written on OK, untouched on Cancel";
    EXPECT_EQ(std::filesystem::exists(std::filesystem::path(PgpSettingsFileName())), Ok);
    EXPECT_TRUE(KeyManagerShown);
    EXPECT_FALSE(MinutesEnabled);
    const TPgpSettings &S = PgpSettings();
    EXPECT_EQ(S.CacheSig, Ok);
    // 30 is the value typed above, and 5 is what the reset settings hold.
    EXPECT_EQ(S.MinutesSig, Ok ? 30 : 5);
    EXPECT_EQ(S.Compress, !Ok);
    EXPECT_EQ(S.CommentBlock, Ok ? u"by Ann" : u"");
    EXPECT_EQ(S.KeyManager, Ok ? u"keys-two --keyring" : u"keys-one");
  }
  // With false as its second argument the form hides the key-manager box; no dialog has to run for
  // this check.
  TPgpPreferencesForm Own(nullptr, false);
  EXPECT_TRUE(Own.gbKeyManager->isHidden());
}

}  // namespace
