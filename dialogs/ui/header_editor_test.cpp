// "Edit Header Field" offscreen: the page and sheets a standard address
// field and a new field show, and OK refused by the caller's check.

#include "dialogs/ui/header_editor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "config/config_db_items.h"

namespace {

// Asks the tab bar's own visibility flag, which also holds for a dialog that was never shown; the
// sheet's isVisible() would be false there whatever the tab's state.
bool Shown(THeaderEd &D, QWidget *Sheet) { return D.Book->isTabVisible(D.Book->indexOf(Sheet)); }

// Both halves use the same flags and differ only in the field's name, so the name alone decides
// whether the address sheet is dropped or becomes the start page.
TEST(HeaderEdTest, StandardReplyToWithBothFlagsOpensOnGeneralWithoutTheAddressSheet) {
  TRFCHeader H;
  H.SetAStr(TRFCHeader::rhName, "Reply-To");
  H.SetWStr(TRFCHeader::rhDisplayName, u"Reply-To");
  H.SetBool(TRFCHeader::rhDecode, true);
  H.SetBool(TRFCHeader::rhPickList, true);
  THeaderEd D;
  D.AfterConstruction();
  D.SetData(&H, true);
  EXPECT_EQ(D.Book->currentWidget(), D.tsGeneral);
  EXPECT_FALSE(Shown(D, D.tsAddrEdit));
  EXPECT_FALSE(Shown(D, D.tsEdit));
  EXPECT_TRUE(D.eName->isReadOnly());
  EXPECT_FALSE(D.cbAddrList->isEnabled());
  // Cc, standard as well, opens on the address sheet.
  H.SetAStr(TRFCHeader::rhName, "Cc");
  THeaderEd C;
  C.AfterConstruction();
  C.SetData(&H, true);
  EXPECT_EQ(C.Book->currentWidget(), C.tsAddrEdit);
}

TEST(HeaderEdTest, ANewFieldShowsTheEditingSheetAndTheAddressListBoxSwapsIt) {
  TRFCHeader H;
  H.SetBool(TRFCHeader::rhPickList, true);
  H.SetBool(TRFCHeader::rhGroup, true);
  H.SetBool(TRFCHeader::rhUserMade, true);
  THeaderEd D;
  D.AfterConstruction();
  D.SetData(&H, false);
  EXPECT_EQ(D.Book->currentWidget(), D.tsGeneral);
  EXPECT_TRUE(Shown(D, D.tsEdit));
  EXPECT_FALSE(Shown(D, D.tsAddrEdit));
  // click() emits toggled as a user's click does, so the sheets are swapped by cbAddrListClick
  // without a direct call.
  D.cbAddrList->click();
  EXPECT_FALSE(Shown(D, D.tsEdit));
  EXPECT_TRUE(Shown(D, D.tsAddrEdit));
  // The history options follow their box.
  D.cbAddrList->click();
  // The field has no history flag set, so cbHistory starts unchecked and its two options start
  // disabled.
  EXPECT_FALSE(D.cbSuggestHistory->isEnabled());
  D.cbHistory->click();
  EXPECT_TRUE(D.cbSuggestHistory->isEnabled());
}

TEST(HeaderEdTest, ARefusedCheckKeepsTheDialogOpenWithTheFieldUnchanged) {
  TRFCHeader H;
  H.SetAStr(TRFCHeader::rhName, "X-Ticket");
  H.SetWStr(TRFCHeader::rhDisplayName, u"Ticket");
  H.SetBool(TRFCHeader::rhPickList, true);
  H.SetBool(TRFCHeader::rhUserMade, true);
  THeaderEd D;
  D.AfterConstruction();
  // Captured by reference, so changing it later turns the same OnCheck from refusing to accepting.
  bool Accept = false;
  D.OnCheck = [&](TRFCHeader &) { return Accept; };
  D.SetData(&H, false);
  D.show();
  D.eHandle->setText(QStringLiteral("Subject"));
  D.bOK->click();
  EXPECT_TRUE(D.isVisible());
  // A dialog's result starts as Rejected, so this shows only that accept() has not run; the
  // visibility check above shows that it stayed open.
  EXPECT_EQ(D.result(), QDialog::Rejected);
  EXPECT_EQ(H.Name(), "X-Ticket");
  Accept = true;
  // The handle box still holds the text typed before the refusal, and this second click applies
  // it.
  D.bOK->click();
  EXPECT_FALSE(D.isVisible());
  EXPECT_EQ(D.result(), QDialog::Accepted);
  EXPECT_EQ(H.Name(), "Subject");
}

}  // namespace
