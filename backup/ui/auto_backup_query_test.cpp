/*
 * Drives the automatic backup offer without showing it and checks what each way of closing leaves
 * in the options. The fixture opens a configuration with known values and replaces the scheduler
 * update with a counter, so every test can see how often the options were stored. Error boxes are
 * caught by a recording presenter.
 */
#include "backup/ui/auto_backup_query.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/pref_general_pages.h"
#include "foundation/data_container.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "model/account_test_support.h"
#include "platform/utf.h"
#include "tests/support/recording_boxes.h"

namespace {

class AutoBackupQueryTest : public AccountFixture {
protected:
  void SetUp() override {
    // The base fixture comes first, as the configuration file is created under its fDir.
    AccountFixture::SetUp();
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
    Db = CreateConfigDB(Utf8ToUtf16(fDir + "/CONFIG.CDB"));
    Db->EnsureMiscOptions();
    O().SetAutoBackUp(true);
    O().SetBackUpInterval(6);
    O().SetBackUpStart(u"20240105T101500Z");
    O().SetBackUpFileName(u"/backups/new.plk");
    O().SetBackUpFileNameUpdate(u"/backups/base.plk");
  }
  void TearDown() override {
    // The configuration is released before the base fixture that supplied its folder is torn down.
    Db.reset();
    SetMessageBoxPresenter(nullptr);
    AccountFixture::TearDown();
  }
  TMiscOptions &O() { return *Db->MiscOptions(); }
  std::unique_ptr<TAutoBackupQuery> Open() {
    auto q = std::make_unique<TAutoBackupQuery>(*Db, nullptr);
    // The counter stands in for the scheduler event, so no test touches the real one.
    q->UpdateEvent = [this] { ++Updates; };
    return q;
  }
  std::shared_ptr<TRecordingBoxes> Boxes;
  std::unique_ptr<TConfigDB> Db;
  int Updates = 0;
};

TEST_F(AutoBackupQueryTest, AnyCloseButOkSwitchesTheBackupOffOnce) {
  auto q = Open();
  q->reject();
  EXPECT_FALSE(O().AutoBackUp());
  EXPECT_EQ(Updates, 1);
  // A second close finds fClosed set and must not store again.
  q->reject();
  EXPECT_EQ(Updates, 1);
}

TEST_F(AutoBackupQueryTest, OkWithoutYesStoresOffAndLeavesTheRestAsItWas) {
  auto q = Open();
  EXPECT_EQ(q->eFile->text().toStdU16String(), u"/backups/new.plk");
  EXPECT_EQ(q->eDays->value(), 6);
  q->cbYes->setChecked(false);
  EXPECT_FALSE(q->eFile->isEnabled());
  // These edits are made while the offer is declined, so OK has to drop them and keep 6 days and
  // the old file.
  q->eDays->setValue(2);
  q->eFile->setText("/elsewhere.plk");
  q->OKClick();
  EXPECT_EQ(q->result(), QDialog::Accepted);
  EXPECT_FALSE(O().AutoBackUp());
  EXPECT_EQ(O().BackUpInterval(), 6);
  EXPECT_EQ(O().BackUpStart(), u"20240105T101500Z");
  EXPECT_EQ(O().BackUpFileName(), u"/backups/new.plk");
  EXPECT_EQ(Updates, 1);
}

TEST_F(AutoBackupQueryTest, OkWithYesNeedsAFile) {
  auto q = Open();
  // Blanks count as no file, because the check trims the text.
  q->eFile->setText("  ");
  q->OKClick();
  EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{GetLngString(1196)});
  // The refused OK leaves the dialog open and unstored, so the same object can be completed and
  // accepted below.
  EXPECT_NE(q->result(), QDialog::Accepted);
  EXPECT_EQ(Updates, 0);
  q->eFile->setText("/backups/mine.plk");
  q->eDays->setValue(3);
  q->OKClick();
  EXPECT_TRUE(O().AutoBackUp());
  EXPECT_EQ(O().BackUpInterval(), 3);
  EXPECT_EQ(O().BackUpFileName(), u"/backups/mine.plk");
  EXPECT_EQ(Updates, 1);
}

TEST_F(AutoBackupQueryTest, TheUpdateModeChosenUnderAdvancedShowsAndSetsTheArchiveToUpdate) {
  auto q = Open();
  q->EditAdvanced = [](TDataContainer &D) {
    // AdvancedClick has put the file field into the container under the normal name, as the mode
    // is not yet incremental.
    EXPECT_EQ(D.GetWStr(kBckFileName), u"/backups/new.plk");
    D.SetBool(kBckIncremental, true);
    return true;
  };
  q->AdvancedClick();
  EXPECT_EQ(q->eFile->text().toStdU16String(), u"/backups/base.plk");
  q->eFile->setText("/backups/other-base.plk");
  q->OKClick();
  EXPECT_TRUE(O().BackupIncremental());
  EXPECT_EQ(O().BackUpFileNameUpdate(), u"/backups/other-base.plk");
  // Only the name of the chosen mode is overwritten; the normal target survives the switch.
  EXPECT_EQ(O().BackUpFileName(), u"/backups/new.plk");
}

}  // namespace
