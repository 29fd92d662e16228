// The print setup dialog: margins across units and OKs, blank fields, the
// page-number alignment, a vanished viewer profile and the kept place.

#include "viewer/ui/msg_print_setup.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>

#include "config/config_items_test_support.h"
#include "config/workplace_settings.h"
#include "viewer/print/print_settings.h"

namespace viewer {
namespace {

// Frees the global print control and resets the workplace settings before the base fixture goes,
// so that what one test leaves there, such as the window place stored by ThePlaceIsKeptOnClose,
// does not reach the next.
class PrintSetupDialogTest : public ConfigItemsTest {
protected:
  void TearDown() override {
    FreeGlobalPrintControl();
    ResetWorkplaceSettings();
    ConfigItemsTest::TearDown();
  }
};

TEST_F(PrintSetupDialogTest, MarginsStayPutAcrossUnitsAndOks) {
  TMsgPrintControl C;
  SetPrintDefaults(C);
  SetMLeft(C, 1);
  SetMTop(C, 0.5);
  // The unit changes only what the fields show. The margins stay in inches: 1 shows as 25.4000 and
  // 0.5 as 0.5 * 25.4 = 12.7000.
  Set_Unit(C, kUnitMillimetres);
  TMsgPrintSetup D;
  D.SetPrnCtl(C);
  EXPECT_EQ(D.Masks[0]->text(), QStringLiteral("25.4000"));
  EXPECT_EQ(D.Masks[2]->text(), QStringLiteral("12.7000"));
  // OK twice changes nothing.
  for (int i = 0; i < 2; ++i) {
    // A fresh control takes the dialog's values and is handed back, as when the dialog is
    // confirmed and opened again. An error in converting between inches and millimetres would show
    // after a round.
    TMsgPrintControl Taken;
    Taken.AssignPrintValues(D.PrnCtl());
    D.SetPrnCtl(Taken);
    EXPECT_DOUBLE_EQ(MLeft(Taken), 1.0);
    EXPECT_EQ(D.Masks[0]->text(), QStringLiteral("25.4000"));
  }
  // Switched to inches and back.
  D.rbInches->click();
  EXPECT_EQ(D.Masks[0]->text(), QStringLiteral("01.0000"));
  D.rbMillimeters->click();
  EXPECT_EQ(D.Masks[0]->text(), QStringLiteral("25.4000"));
  // Settings in inches open in inches.
  Set_Unit(C, kUnitInches);
  D.SetPrnCtl(C);
  EXPECT_EQ(D.Masks[0]->text(), QStringLiteral("01.0000"));
  EXPECT_EQ(_Unit(D.PrnCtl()), kUnitInches);
  // A blank field reads 1 of the unit shown.
  D.Masks[1]->clear();
  EXPECT_DOUBLE_EQ(MRight(D.PrnCtl()), 1.0);
  D.rbMillimeters->click();
  D.Masks[1]->clear();
  // One millimetre, read back in inches: about 0.0394.
  EXPECT_DOUBLE_EQ(MRight(D.PrnCtl()), 1 / 25.4);
}

TEST_F(PrintSetupDialogTest, CentreStoresZeroAndOddAlignmentsOpenAsCentre) {
  TMsgPrintControl C;
  SetPrintDefaults(C);
  SetNumbers(C, true);
  TMsgPrintSetup D;
  for (int Stored : {1, 2, 5, 0}) {
    // Values other than alLeft and alRight open as centre and are read back as 0, so a stored 5
    // turns into 0 after one OK.
    SetNumAlign(C, Stored);
    D.SetPrnCtl(C);
    EXPECT_TRUE(D.rbCentre->isChecked()) << Stored;
    EXPECT_EQ(NumAlign(D.PrnCtl()), 0) << Stored;
  }
  SetNumAlign(C, alRight);
  D.SetPrnCtl(C);
  EXPECT_TRUE(D.rbRight->isChecked());
  D.rbLeft->click();
  EXPECT_EQ(NumAlign(D.PrnCtl()), alLeft);
  // The page-number controls follow their check boxes.
  SetNumbers(C, false);
  D.SetPrnCtl(C);
  EXPECT_FALSE(D.rbLeft->isEnabled());
  EXPECT_FALSE(D.edNumTemplate->isEnabled());
}

TEST_F(PrintSetupDialogTest, AVanishedProfileSelectsTheCurrentOneAndOkStoresMinusOne) {
  TMsgPrintControl C;
  SetPrintDefaults(C);
  // An ID that no profile has here. It must not be carried through: the dialog gives back -1, the
  // current profile, which is not the same as 0, the generic one.
  SetVProfileID(C, 424242);
  TMsgPrintSetup D;
  D.SetPrnCtl(C);
  EXPECT_EQ(D.cbProfile->currentText(), QStringLiteral("<Current Profile>"));
  EXPECT_EQ(VProfileID(D.PrnCtl()), -1);
  SetVProfileID(C, 0);
  D.SetPrnCtl(C);
  EXPECT_EQ(D.cbProfile->currentText(), QStringLiteral("<Generic Profile>"));
}

TEST_F(PrintSetupDialogTest, AHiddenTemplatePageKeepsTheTemplateShown) {
  TMsgPrintControl C;
  SetPrintDefaults(C);
  SetTemplateW(C, u"%Subject%");
  TMsgPrintSetup D;
  D.SetPrnCtl(C);
  EXPECT_TRUE(D.Pages->isTabVisible(D.Pages->indexOf(D.edTemplate)));
  D.HideTemplatePage();
  EXPECT_FALSE(D.Pages->isTabVisible(D.Pages->indexOf(D.edTemplate)));
  EXPECT_FALSE(D.edTemplate->isEnabled());
  // The other pages stay and the template goes back as it came.
  EXPECT_TRUE(D.Pages->isTabVisible(0));
  // PrnCtl has to return the template even though its field is now hidden and disabled.
  EXPECT_EQ(TemplateW(D.PrnCtl()), u"%Subject%");
}

TEST_F(PrintSetupDialogTest, ThePlaceIsKeptOnClose) {
  {
    // The scope ends the first dialog before the second is built. It is left with reject, so the
    // place is stored on cancelling too.
    TMsgPrintSetup D;
    D.setGeometry(120, 130, 520, 440);
    D.reject();
  }
  const TWorkplaceSettings &W = WorkplaceSettings();
  EXPECT_EQ(W.PrnSetupPosX, 120);
  EXPECT_EQ(W.PrnSetupPosY, 130);
  EXPECT_EQ(W.PrnSetupPosW, 520);
  EXPECT_EQ(W.PrnSetupPosH, 440);
  TMsgPrintSetup Next;
  EXPECT_EQ(Next.geometry(), QRect(120, 130, 520, 440));
}

}  // namespace
}  // namespace viewer
