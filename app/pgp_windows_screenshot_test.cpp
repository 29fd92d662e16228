// Pictures of the OpenPGP key manager with the program's glyphs (keys, user
// IDs and signatures expanded) and of the key generation wizard's last page.
// PELLAM_WRITE_REFERENCE keeps the pictures in
// testdata/screenshots/ (taken under Xvfb with QT_QPA_PLATFORM=xcb).
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "security/openpgp/engine/pgp_key_commands.h"
#include "security/openpgp/engine/pgp_test_support.h"
#include "security/ui/pgp_keygen_form.h"
#include "security/ui/pgp_keys_form.h"
#include "uidef/glyphs/glyph_manager.h"

using namespace pgp_test;

namespace {

// Wraps the engine fixture so that its replacements last for one test: the host as it was wired is
// kept in Saved and put back after the fixture has cleaned up.
class PgpWindowsScreenshot : public TEngineFixture {
protected:
  void SetUp() override {
    // This copy must come before the fixture's SetUp, which puts fakes into the host; taken later,
    // TearDown would restore the fakes.
    Saved = PgpHost();
    TEngineFixture::SetUp();
    // Storing settings does nothing while the windows are open, so a test cannot overwrite the
    // stored ones.
    PgpStoreSettings() = [] {};
  }
  void TearDown() override {
    PgpStoreSettings() = [] { StorePgpSettings(); };
    TEngineFixture::TearDown();
    PgpHost() = Saved;
  }
  TPgpEngineHost Saved;
};

TEST_F(PgpWindowsScreenshot, KeyManagerWithKeysUserIdsAndSignatures) {
  CheckResources();
  PassPhrases = {"pw"};
  // The secret ring holds Key(0) alone, so the signature put on Bob's key below is made with it,
  // unlocked by the pass phrase "pw".
  WriteRings(PublicRingEntry(Key(0), "Me <me@example.org>") + PublicRingEntry(Key(1), "Bob <bob@example.org>") +
                 PublicRingEntry(Key(2), "Carol <carol@example.org>"),
             SecretRingEntry(Key(0), "Me <me@example.org>", "pw"));
  {
    // Bob carries the user's signature too; Carol's key is disabled.
    T_PGPKEYID id;
    PgpKeyIdOfModulus(Key(1).Pub.N, id);
    ASSERT_TRUE(PgpSignItems({PgpFindKeyById(PgpKeyList(), id)}, static_cast<std::uint32_t>(Now)));
    PgpKeyIdOfModulus(Key(2).Pub.N, id);
    PgpSetKeysDisabled({PgpFindKeyById(PgpKeyList(), id)}, true);
    ASSERT_TRUE(PgpSaveKeyRings());
  }
  TPGPkeysForm f;
  f.resize(760, 300);
  f.show();
  QApplication::processEvents();
  TPgpKeyRows &rows = f.ListBox->Rows;
  // Two passes open two levels: 3 key rows become 6 with the user IDs, then 10 with the
  // signatures. Going from the last row up keeps the rows still to visit at their numbers while
  // children appear below.
  for (int pass = 0; pass < 2; ++pass)
    for (int r = rows.Count() - 1; r >= 0; --r) rows.Expand(r);
  f.ListBox->ClickRow(0, 200, Qt::NoModifier, Qt::LeftButton);
  f.ListBox->Changed();
  EXPECT_EQ(rows.Count(), 10);  // 3 keys, 3 user IDs, 4 signatures
  QApplication::processEvents();
  const QImage shot = f.grab().toImage();
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/pgp_key_manager.png"), "PNG");
  EXPECT_FALSE(shot.isNull());
  f.done(0);
}

TEST_F(PgpWindowsScreenshot, KeyGenerationWizardLastPage) {
  CheckResources();
  TPgpKeyGenForm f;
  f.show();
  f.Next();
  f.eName->setText(QStringLiteral("Ann Example"));
  f.eMail->setText(QStringLiteral("ann@example.org"));
  f.Next();
  f.rbSize[1]->setChecked(true);
  f.Next();
  f.rbNever->setChecked(true);
  f.Next();
  // A hundred made-up units, the first value running from 0 to 693, stand in for the user's random
  // input.
  for (int i = 0; i < 100; ++i) f.AddRandomUnit(static_cast<std::uint16_t>(i * 7), 3, 5);
  f.Next();
  // Five calls of Next end on page 7, so page numbers do not count the calls. The assertion stops
  // the test before a picture of another page is saved.
  ASSERT_EQ(f.Page(), 7);
  QApplication::processEvents();
  const QImage shot = f.grab().toImage();
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/pgp_keygen_wizard_done.png"), "PNG");
  EXPECT_FALSE(shot.isNull());
  f.reject();
}

}  // namespace
