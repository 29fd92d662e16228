// The OpenPGP key manager and the import dialog offscreen, over rings
// written by the own engine: the wizard on an empty secret ring, the
// selection level, deletion, export (read back by pgpdump), signing,
// revoked keys, and importing into an open key manager.

#include "security/ui/pgp_keys_form.h"

#include <gtest/gtest.h>

#include "config/workplace_settings.h"

#include <QApplication>
#include <QClipboard>

#include <sys/stat.h>

#include <cstdlib>

#include "foundation/message_boxes.h"
#include "security/openpgp/engine/pgp_key_commands.h"
#include "security/openpgp/engine/pgp_test_support.h"
#include "security/openpgp/pgp_host.h"
#include "security/openpgp/own_engine_adapter.h"
#include "tests/support/peer_tool.h"

using namespace pgp_test;
using peer_tool::HaveTool;
using peer_tool::RunTool;

namespace {

// Stands in for the real message boxes: it keeps the text of a request and returns a preset
// answer, so code that asks the user runs through without waiting for a click.
class TKeyBoxes : public THeadlessMessageBoxes {
public:
  TKeyBoxes() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &R) override {
    Asked.push_back(R.Text);
    return Answer;
  }
  std::vector<std::u16string> Asked;
  // Returned for each box until a test sets another value, which it must do before the action that
  // asks.
  int Answer = IDYES;
};

// Swaps the program's global hooks for stubs and writes a small key ring before each test. The
// stubs capture this fixture, so TearDown() has to put the old ones back before the object goes
// away.
class PgpKeysForm : public TEngineFixture {
protected:
  void SetUp() override {
    TEngineFixture::SetUp();
    SetMessageBoxPresenter(Boxes);
    // The copy has to be taken before the lines below replace the dialogs, or TearDown() would
    // restore the stubs.
    Saved = PgpKeysDialogs();
    // Counts the request and reports that no key was made, so no wizard window opens.
    PgpKeysDialogs().GenerateKey = [this](QWidget *) {
      ++Wizards;
      return false;
    };
    // The first title since the list was last cleared gets public.txt, a later one secret.txt. A
    // test that exports twice must therefore clear Titles in between.
    PgpKeysDialogs().SaveFile = [this](QWidget *, const std::u16string &Title, const std::u16string &) {
      Titles.push_back(Title);
      return Utf8ToUtf16(Dir / (Titles.size() == 1 ? "public.txt" : "secret.txt"));
    };
    // Storing the settings does nothing during a test, so forms that save do not touch a settings
    // file through this hook.
    PgpStoreSettings() = [] {};
    // Me has a public and a secret key under the pass phrase "pw"; Bob has a public key alone.
    // Tests that need another mix write the rings again.
    WriteRings(PublicRingEntry(Key(0), "Me <me@example.org>") + PublicRingEntry(Key(1), "Bob <bob@example.org>"),
               SecretRingEntry(Key(0), "Me <me@example.org>", "pw"));
  }
  void TearDown() override {
    PgpKeysDialogs() = Saved;
    PgpStoreSettings() = [] { StorePgpSettings(); };
    SetMessageBoxPresenter(nullptr);
    FreePgpHosts();
    SetPgpOwnEngine(nullptr);
    PgpModeSource() = [] { return WorkplaceSettings().PGPMode; };
    TEngineFixture::TearDown();
  }
  TPgpKeyRows &Rows(TPGPkeysForm &F) { return F.ListBox->Rows; }
  // Finds a row by title and level, where level 0 is a key and level 1 a user ID; both must match
  // because a key and its user ID can bear the same title. Gives -1 when there is none. Row
  // numbers shift on expanding and deleting, so look them up again afterwards.
  int RowOf(TPGPkeysForm &F, const std::string &Title, int Level) {
    for (int r = 0; r < Rows(F).Count(); ++r)
      if (Rows(F).Rows[static_cast<std::size_t>(r)].Level == Level &&
          Rows(F).Rows[static_cast<std::size_t>(r)].Item->Title() == Title)
        return r;
    return -1;
  }
  // The x position 200 lies beyond the connector column, so the click selects the row and does not
  // expand it.
  void Click(TPGPkeysForm &F, int Row, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    F.ListBox->ClickRow(Row, 200, Mods, Qt::LeftButton);
  }
  std::shared_ptr<TKeyBoxes> Boxes = std::make_shared<TKeyBoxes>();
  TPgpKeysDialogs Saved;
  int Wizards = 0;
  std::vector<std::u16string> Titles;
};

TEST_F(PgpKeysForm, EmptySecretRingStartsTheWizardAtOnce) {
  WriteRings(PublicRingEntry(Key(1), "Bob <bob@example.org>"), "");
  TPGPkeysForm f;
  f.Activate();
  // Pending events run before the count is read, so a wizard start that was merely queued is
  // counted too.
  QApplication::processEvents();
  EXPECT_EQ(Wizards, 1);
  TPGPkeysForm g;  // with a key pair it does not
  // The rings now hold a key pair before the second form is activated, so the count must stay at
  // 1.
  WriteRings(PublicRingEntry(Key(0), "Me <me@example.org>"), SecretRingEntry(Key(0), "Me <me@example.org>", "pw"));
  g.Activate();
  QApplication::processEvents();
  EXPECT_EQ(Wizards, 1);
}

TEST_F(PgpKeysForm, CtrlClickOnAKeyKeepsTheUserIdSelectionAndTheMenusFollow) {
  TPGPkeysForm f;
  f.Activate();
  // Row 0 is a key, so once it is expanded row 1 is its user ID, which the next click selects.
  Rows(f).Expand(0);
  f.ListBox->Changed();
  Click(f, 1);
  EXPECT_EQ(Rows(f).SelectionLevel, 1);
  EXPECT_FALSE(f.miExport->isEnabled());
  EXPECT_TRUE(f.miSign->isEnabled());
  // The selection holds rows of one level. Bob's key is level 0 while the selection is at level 1,
  // so the Ctrl-click must not add it.
  Click(f, RowOf(f, "Bob <bob@example.org>", 0), Qt::ControlModifier);
  EXPECT_EQ(Rows(f).SelectedRows(), (std::vector<int>{1}));
  // A click in the connector column of a key expands or collapses it.
  const int bob = RowOf(f, "Bob <bob@example.org>", 0);
  // Here x is 5, inside the connector column, unlike the 200 that Click() uses.
  f.ListBox->ClickRow(bob, 5, Qt::NoModifier, Qt::LeftButton);
  EXPECT_TRUE(Rows(f).Rows[static_cast<std::size_t>(bob)].Item->Expanded);
}

TEST_F(PgpKeysForm, DeletingTheOnlyUserIdOfAKeyKeepsTheKeySaved) {
  TPGPkeysForm f;
  f.Activate();
  const int bob = RowOf(f, "Bob <bob@example.org>", 0);
  Rows(f).Expand(bob);
  Click(f, bob + 1);
  f.DeleteSelection();
  EXPECT_TRUE(Boxes->Asked.empty());  // one row: no question
  // Dropping the lists in memory makes the next PgpKeyList() read the ring files, so the checks
  // below prove what was saved.
  PgpFreeKeyLists();
  ASSERT_EQ(PgpKeyList().size(), 2u);
  T_PGPKEYID id;
  // The key has lost its user ID and with it the title to search for, so it is found by the key ID
  // taken from its modulus.
  PgpKeyIdOfModulus(Key(1).Pub.N, id);
  TpgpKey *k = PgpFindKeyById(PgpKeyList(), id);
  ASSERT_TRUE(k);
  EXPECT_TRUE(k->PubUids.empty());
}

TEST_F(PgpKeysForm, ExportWritesThePublicFileAndTheSecretOneOnlyAfterYes) {
  // Both answers run through the same steps. The titles and files of the Yes round are removed
  // first, since a leftover secret.txt would spoil the No round.
  for (int answer : {IDYES, IDNO}) {
    Titles.clear();
    std::remove((Dir / "public.txt").c_str());
    std::remove((Dir / "secret.txt").c_str());
    Boxes->Answer = answer;
    TPGPkeysForm f;
    f.Activate();
    Click(f, RowOf(f, "Me <me@example.org>", 0));
    f.Export();
    const std::string pub = ReadFile(Dir / "public.txt"), sec = ReadFile(Dir / "secret.txt");
    // Searching backwards from position 0 can match at the very start alone, so a result of 0
    // means that the text begins with this header.
    EXPECT_EQ(pub.rfind("-----BEGIN PGP PUBLIC KEY BLOCK-----", 0), 0u);
    EXPECT_EQ(!sec.empty(), answer == IDYES);
    if (answer == IDYES) {
      EXPECT_EQ(sec.rfind("-----BEGIN PGP SECRET KEY BLOCK-----", 0), 0u);
      EXPECT_EQ(Titles.back(), u"Export OpenPGP Private Key(s) to File");
      struct stat st {};
      ASSERT_EQ(::stat((Dir / "secret.txt").c_str(), &st), 0);
      // The secret file must give no rights to group or others: mode 0600 masked with 077 is 0,
      // while 0644 would leave 044.
      EXPECT_EQ(st.st_mode & 077, 0u);
    }
    // Without pgpdump on the machine the checks above still count; the loop just goes on to the
    // next answer.
    if (!HaveTool("pgpdump")) continue;
    int rc = -1;
    std::string out = RunTool({"pgpdump", Dir / "public.txt"}, "", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(out.find("Public Key Packet(tag 6)"), std::string::npos) << out;
    EXPECT_NE(out.find("User ID - Me <me@example.org>"), std::string::npos) << out;
    if (answer == IDYES) {
      out = RunTool({"pgpdump", Dir / "secret.txt"}, "", &rc);
      EXPECT_NE(out.find("Secret Key Packet(tag 5)"), std::string::npos) << out;
    }
  }
}

TEST_F(PgpKeysForm, SigningAKeyAlreadySignedByTheUserAddsASecondSignature) {
  // One pass phrase for each of the two signing rounds.
  PassPhrases = {"pw", "pw"};
  for (int round = 0; round < 2; ++round) {
    TPGPkeysForm f;
    f.Activate();
    Click(f, RowOf(f, "Bob <bob@example.org>", 0));
    f.Sign();
    f.done(0);
  }
  T_PGPKEYID id;
  PgpKeyIdOfModulus(Key(1).Pub.N, id);
  // Three signatures: the one that the ring entry starts with and one from each round.
  EXPECT_EQ(PgpFindKeyById(PgpKeyList(), id)->PubUids.front()->Sigs.size(), 3u);
}

TEST_F(PgpKeysForm, RevokedKeyCannotBeMadeDefaultOrRevokedAgain) {
  PassPhrases = {"pw"};
  WriteRings(PublicRingEntry(Key(0), "Me <me@example.org>") + PublicRingEntry(Key(2), "Old <old@example.org>"),
             SecretRingEntry(Key(0), "Me <me@example.org>", "pw") + SecretRingEntry(Key(2), "Old", "pw"));
  TPGPkeysForm f;
  f.Activate();
  // The last key pair is the default key at first: the other one becomes it.
  Click(f, RowOf(f, "Me <me@example.org>", 0));
  // Moves the default away from Old, so that the menu checks after the revocation depend on the
  // revoked state and not on Old being the default already.
  f.SetAsDefault();
  EXPECT_TRUE(f.ListBox->RowFont(RowOf(f, "Me <me@example.org>", 0)).bold());
  int old = RowOf(f, "Old <old@example.org>", 0);
  Click(f, old);
  EXPECT_FALSE(f.ListBox->RowFont(old).italic());
  ASSERT_TRUE(f.miRevoke->isEnabled());
  // Boxes shown from here on are answered with OK in place of the usual Yes.
  Boxes->Answer = IDOK;
  f.Revoke();
  // The row is looked up again because the list may have been rebuilt by the revocation.
  old = RowOf(f, "Old <old@example.org>", 0);
  Click(f, old);
  const TpgpKey *k = static_cast<TpgpKey *>(Rows(f).Rows[static_cast<std::size_t>(old)].Item);
  EXPECT_EQ(k->IconIndex(), 5);  // the revoked key pair
  EXPECT_TRUE(k->Trust & PgpTrustRevoked);
  EXPECT_TRUE(f.ListBox->RowFont(old).italic());
  EXPECT_FALSE(f.miRevoke->isEnabled());
  EXPECT_FALSE(f.miSetDefault->isEnabled());
}

TEST_F(PgpKeysForm, ImportDialogMergesTheSelectedKeysAndRefillsTheOpenKeyManager) {
  InstallPgpOwnEngine();
  // Plays the user's part: it fills the dialog, changes the selection and accepts without running
  // it modally. The ASSERT_EQ inside is allowed because the lambda returns nothing; if it fails it
  // leaves the lambda, not the whole test.
  PgpHost().ShowImportDialog = [this] {
    TPgpKeyImport d(PgpOpenKeyManagerWindow());
    d.FillCandidates();
    EXPECT_TRUE(d.bImport->isEnabled());
    ASSERT_EQ(d.ListBox->Rows.SelectedKeys().size(), 2u);
    // All candidates start selected, so a Ctrl-click on row 1 takes that one out and leaves Carol.
    d.ListBox->ClickRow(1, 200, Qt::ControlModifier, Qt::LeftButton);  // leave Dan out
    d.accept();
  };
  std::string block;
  {
    // These rings serve just to export Carol and Dan into one text block. The rings written after
    // it hold neither of them, so both are new to the import.
    TEngineFixture::WriteRings(PublicRingEntry(Key(2), "Carol <carol@example.org>") +
                                   PublicRingEntry(Key(3), "Dan <dan@example.org>"),
                               "");
    PgpExportKeyArmored(*PgpKeyList()[0], block, false, "");
    PgpExportKeyArmored(*PgpKeyList()[1], block, false, "");
  }
  WriteRings(PublicRingEntry(Key(0), "Me <me@example.org>"), SecretRingEntry(Key(0), "Me <me@example.org>", "pw"));
  TPGPkeysForm f;
  f.Activate();
  QApplication::clipboard()->setText(QString::fromStdString(block));
  f.Paste();
  EXPECT_GE(RowOf(f, "Carol <carol@example.org>", 0), 0);
  EXPECT_EQ(RowOf(f, "Dan <dan@example.org>", 0), -1);
  // Me and the imported Carol; Dan was left out.
  EXPECT_EQ(Rows(f).Count(), 2);
}

TEST_F(PgpKeysForm, ImportFromFilesReportsAnUnreadableOneAndGoesOn) {
  InstallPgpOwnEngine();
  int offered = 0;
  // Adds up the candidates offered, counting a null list as none.
  PgpHost().ShowImportDialog = [&] { offered += PgpImportCandidates() ? static_cast<int>(PgpImportCandidates()->size()) : 0; };
  std::string block;
  TEngineFixture::WriteRings(PublicRingEntry(Key(2), "Carol <carol@example.org>"), "");
  PgpExportKeyArmored(*PgpKeyList()[0], block, false, "");
  WriteFile(Dir / "carol.txt", block);
  WriteRings(PublicRingEntry(Key(0), "Me <me@example.org>"), SecretRingEntry(Key(0), "Me <me@example.org>", "pw"));
  PgpKeysDialogs().OpenFiles = [this](QWidget *, const std::u16string &, const std::u16string &) {
    // The missing file comes first, so Carol is offered only if the import carries on after the
    // error.
    return std::vector<std::u16string>{Utf8ToUtf16(Dir / "missing.txt"), Utf8ToUtf16(Dir / "carol.txt")};
  };
  TPGPkeysForm f;
  f.Activate();
  f.Import();
  // Checked with ASSERT because the next line reads element 0.
  ASSERT_EQ(Boxes->Asked.size(), 1u);
  EXPECT_EQ(Boxes->Asked[0], u"Cannot open file \"" + Utf8ToUtf16(Dir / "missing.txt") + u"\"");
  EXPECT_EQ(offered, 1);
}

// Painting every kind of row (the picture with glyphs is taken by the program's wiring tests).
TEST_F(PgpKeysForm, PaintsKeysUserIdsAndSignatures) {
  TPGPkeysForm f;
  f.resize(760, 260);
  f.show();
  QApplication::processEvents();
  // Going from the last row up, inserted children move only rows already handled. The first pass
  // shows the user IDs and the second their signatures.
  for (int r = Rows(f).Count() - 1; r >= 0; --r) Rows(f).Expand(r);
  for (int r = Rows(f).Count() - 1; r >= 0; --r) Rows(f).Expand(r);
  Click(f, RowOf(f, "Me <me@example.org>", 0));
  f.ListBox->Changed();
  // Two keys, two user IDs and one signature on each.
  ASSERT_EQ(Rows(f).Count(), 6);
  // Grabbing the window makes it paint its rows; the test checks that this yields an image, not
  // how it looks.
  const QImage shot = f.grab().toImage();
  EXPECT_FALSE(shot.isNull());
  f.done(0);
}

}  // namespace
