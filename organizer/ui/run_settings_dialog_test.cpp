/*
 * Tests the run-settings dialog at three levels: its controls alone, the whole path from the
 * action's Edit through the modal dialog and back, and its look on a private screen. The modal
 * test drives the dialog from RunSettingsDialogRunHook, which clicks a button so that Edit can
 * return. The hook is shared by the whole process and is emptied at the end of that test.
 */
#include "organizer/ui/run_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/ui/xvfb_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

// Each row gives the two boxes, the condition, the list and the expected message number. The first
// rows show that two codes suit the list conditions only; the last two show that "abc" is not
// looked at while either box is off.
TEST(RunSettingsDialog, TheResultListIsCheckedOnlyWhenTheExitCodeIsUsed) {
  struct Case {
    bool Wait, Stop;
    int Condition;
    const char *List;
    int Error;
  } cases[] = {
      {true, true, siNotOneOf, "0, 1", 0},  {true, true, siOneOf, "0,1", 0},
      {true, true, siNotEqual, "0, 1", 2030}, {true, true, siGreater, "-5", 0},
      {true, true, siOneOf, "1,,2", 2031},  {true, true, siNotOneOf, "1,x", 2031},
      {true, true, siEqual, "", 2030},      {false, true, siEqual, "abc", 0},
      {true, false, siEqual, "abc", 0},
  };
  for (const Case &c : cases) {
    // A fresh dialog for each case keeps the boxes and the enabled states of one row from leaking
    // into the next.
    TADRunSettings d(nullptr);
    d.cbWait->setChecked(c.Wait);
    d.cbStopOnError->setChecked(c.Stop);
    d.cbStopIF->setCurrentIndex(c.Condition);
    // Set as a paste would bring it, past the key filter.
    d.eResultList->setText(QString::fromLatin1(c.List));
    EXPECT_EQ(d.ResultListError(), c.Error) << c.Wait << c.Stop << " " << c.Condition << " " << c.List;
  }
}

TEST(RunSettingsDialog, LettersCannotBeTypedIntoTheResultList) {
  TADRunSettings d(nullptr);
  d.cbWait->setChecked(true);
  d.cbStopOnError->setChecked(true);
  // The letters are dropped one by one while the digits, comma, blank and minus around them stay,
  // which leaves "1, -2". Both boxes are ticked first because a disabled field takes no keys.
  QTest::keyClicks(d.eResultList, QStringLiteral("1a, -2b"));
  EXPECT_EQ(d.eResultList->text(), QStringLiteral("1, -2"));
}

TEST(RunSettingsDialog, TheExitCodeControlsFollowTheirBoxes) {
  TADRunSettings d(nullptr);
  EXPECT_FALSE(d.cbStopOnError->isEnabled());
  EXPECT_FALSE(d.eResultList->isEnabled());
  EXPECT_EQ(d.cbStopIF->currentIndex(), siNotEqual);
  d.cbWait->setChecked(true);
  EXPECT_TRUE(d.cbStopOnError->isEnabled());
  EXPECT_FALSE(d.cbStopIF->isEnabled());
  d.cbStopOnError->setChecked(true);
  EXPECT_TRUE(d.cbStopIF->isEnabled());
  EXPECT_TRUE(d.eResultList->isEnabled());
}

TEST(RunSettingsDialog, TheActionsEditShowsAndStoresItsSettings) {
  // The action's Edit reaches this dialog through the edit hook, so the hook has to be installed
  // before Edit is called.
  InstallRunSettingsDialog();
  TAppStartAction a;
  a.Init();
  TRunSettings s;
  s.CommandLine = u"viewer %1";
  s.StartMode = 2;
  s.WaitCompletion = true;
  s.StopOthers = true;
  s.StopIf = siOneOf;
  s.StopList = u"0,1";
  a.SetSettings(s);
  RunSettingsDialogRunHook() = [](TADRunSettings &D) {
    EXPECT_EQ(D.eCommandLine->text(), QStringLiteral("viewer %1"));
    EXPECT_TRUE(D.rbDisplay[2]->isChecked());
    EXPECT_EQ(D.cbStopIF->currentIndex(), siOneOf);
    // The quotes and %0 must come back exactly as typed: the dialog stores the command line
    // without interpreting it.
    D.eCommandLine->setText(QStringLiteral("\"/opt/my tool\" %0"));
    D.cbDetached->setChecked(true);
    D.eResultList->setText(QStringLiteral("3, 4"));
    // Closes the modal loop from inside. The list "3, 4" passes the check because the loaded
    // condition is siOneOf; a refused list would leave the dialog open and Edit waiting.
    D.bOK->click();
  };
  EXPECT_TRUE(a.Edit(nullptr));
  const TRunSettings got = a.Settings();
  EXPECT_EQ(got.CommandLine, u"\"/opt/my tool\" %0");
  EXPECT_TRUE(got.Detached);
  EXPECT_EQ(got.StopList, u"3, 4");
  // The hook did not touch the window mode, so 2 has made the whole way through Load and Store.
  EXPECT_EQ(got.StartMode, 2);

  // Cancel leaves the action as it was.
  RunSettingsDialogRunHook() = [](TADRunSettings &D) {
    D.eCommandLine->setText(QStringLiteral("other"));
    D.bCancel->click();
  };
  EXPECT_FALSE(a.Edit(nullptr));
  EXPECT_EQ(a.CommandLine(), u"\"/opt/my tool\" %0");
  // The hook holds for every later run of the dialog in this process, so it is emptied here.
  RunSettingsDialogRunHook() = nullptr;
}

// Run on a private Xvfb screen: the dialog with a waited program.
TEST(RunSettingsDialog, DISABLED_ShowAndGrab) {
  ASSERT_NE(std::getenv("PELLAM_SHOT_DIR"), nullptr);
  const QDir out(QString::fromLocal8Bit(std::getenv("PELLAM_SHOT_DIR")));
  TADRunSettings d(nullptr);
  TRunSettings s;
  s.CommandLine = u"/usr/bin/viewer %1";
  s.WaitCompletion = true;
  s.StopOthers = true;
  s.StopIf = siNotOneOf;
  s.StopList = u"0, 1";
  // Load is used in place of single setters so that the picture shows the exit-code controls
  // enabled, as for a stored action.
  d.Load(s);
  d.move(20, 20);
  d.show();
  PumpQtEvents(500);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  EXPECT_TRUE(screen.copy(d.frameGeometry()).save(out.filePath(QStringLiteral("run_settings.png")), "PNG"));
}

TEST(RunSettingsScreenshot, TheDialogOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir dir("run-settings-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("RunSettingsDialog.DISABLED_ShowAndGrab", dir.Path(), 800, 600));
  const QImage shot(QString::fromStdString(dir / "run_settings.png"));
  ASSERT_FALSE(shot.isNull());
  // An unpainted or blank grab has hardly any colours, so more than four is taken as a drawn
  // dialog.
  EXPECT_GT(SampledColours(shot), 4u);
  if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT")) shot.save(QString::fromLocal8Bit(keep) + "-run-settings.png", "PNG");
}

}  // namespace
