/*
 * Loads a stored action into the setup dialog, switches the filter set and stores the dialog into
 * a second action, so that both directions of the mapping are compared. The picture test starts
 * the disabled test on a display of its own and then reads the file that run has saved. The two
 * halves of the picture test meet in the name refilter.png and in the directory passed along.
 */
#include "organizer/ui/refilter_action_setup.h"

#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/ui/xvfb_test_support.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "organizer/refilter_action.h"
#include "tests/support/temp_dir.h"

namespace {

class RefilterActionSetup : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    Work = AddWithStdFolders(u"Work");
    Work->SetOKPassword(true);
  }
  // The folder tree's row of a folder path, nullptr when none shows it.
  static QTreeWidgetItem *Row(QTreeWidget *T, const QString &Path) {
    // The wildcard with the recursive flag lists the rows of all depths, so a nested folder is
    // found too; the path is compared with the row's user data, not its caption.
    for (QTreeWidgetItem *I : T->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive))
      if (I->data(0, Qt::UserRole).toString() == Path) return I;
    return nullptr;
  }
  TUser *Work = nullptr;
};

TEST_F(RefilterActionSetup, AStoredSetOfZeroIsCustomAndOnlyCustomShowsTheFilterTree) {
  TRefilterAction A;
  A.Init();
  A.SetWStr(rfav::User, u"Work");
  // The value does not survive unchanged: the stored 0 shows as index 4 of the box, and index 4 is
  // stored as 5, as checked below.
  A.SetInt(rfav::FilterSet, 0);
  A.SetInt(rfav::LogType, 2);
  A.SetWStr(rfav::Folders, u";Inbox;");
  TRefilterActSetup d;
  d.Load(A);
  EXPECT_EQ(d.cbUser->currentText(), QStringLiteral("Work"));
  EXPECT_EQ(d.cb_FiltersSet->currentIndex(), 4);
  // The dialog is not shown in this test, so isVisible would be false for the panel in either
  // state; isHidden tells its own state.
  EXPECT_FALSE(d.pnFilters->isHidden());
  EXPECT_EQ(d.cb_LogType->currentIndex(), 2);
  for (int set = 0; set < 4; ++set) {
    d.cb_FiltersSet->setCurrentIndex(set);
    EXPECT_TRUE(d.pnFilters->isHidden()) << set;
  }
  d.cb_FiltersSet->setCurrentIndex(4);
  EXPECT_FALSE(d.pnFilters->isHidden());
  QTreeWidgetItem *inbox = Row(d.xtFolders, QStringLiteral("Inbox"));
  ASSERT_NE(inbox, nullptr);
  EXPECT_EQ(inbox->checkState(0), Qt::Checked);

  TRefilterAction out;
  d.Store(out);
  EXPECT_EQ(out.GetInt(rfav::FilterSet), 5);
  EXPECT_EQ(out.GetInt(rfav::LogType), 2);
  EXPECT_EQ(out.GetWStr(rfav::User), u"Work");
  EXPECT_EQ(out.GetWStr(rfav::Folders), u";Inbox;");
  EXPECT_EQ(out.GetWStr(rfav::Filters), u"");
}

// Run on a private Xvfb screen: the dialog shown and grabbed.
TEST_F(RefilterActionSetup, DISABLED_ShowAndGrab) {
  ASSERT_NE(std::getenv("PELLAM_SHOT_DIR"), nullptr);
  const QDir out(QString::fromLocal8Bit(std::getenv("PELLAM_SHOT_DIR")));
  TRefilterAction A;
  A.Init();
  A.SetWStr(rfav::User, u"Work");
  A.SetInt(rfav::FilterSet, 5);
  A.SetWStr(rfav::Folders, u";Inbox;");
  TRefilterActSetup d;
  d.Load(A);
  d.move(40, 40);
  d.show();
  // The window has to be mapped and painted before the screen is grabbed, hence the pause with
  // events running.
  PumpQtEvents(400);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  EXPECT_TRUE(screen.copy(d.frameGeometry()).save(out.filePath(QStringLiteral("refilter.png")), "PNG"));
}

TEST(RefilterActionSetupScreenshot, TheDialogOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir dir("refilter-setup-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("RefilterActionSetup.DISABLED_ShowAndGrab", dir.Path(), 800, 600));
  const QImage shot(QString::fromStdString(dir / "refilter.png"));
  ASSERT_FALSE(shot.isNull());
  EXPECT_GT(shot.width(), 100);
  if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT")) shot.save(QString::fromLocal8Bit(keep) + "-refilter.png", "PNG");
}

}  // namespace
