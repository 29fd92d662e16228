#include "addrbook/ui/import_addr_form.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>

#include "filters/ui/filter_grid.h"

namespace {

void Press(QWidget *W, int Key) {
  ASSERT_NE(W, nullptr);
  QKeyEvent down(QEvent::KeyPress, Key, Qt::NoModifier);
  QApplication::sendEvent(W, &down);
  QKeyEvent up(QEvent::KeyRelease, Key, Qt::NoModifier);
  QApplication::sendEvent(W, &up);
  QApplication::processEvents();
}

class ImportAddrFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    fForm.SetRows({u"", u"01Name", u"1=Business Phone", u"10Shoe size"});
    fForm.show();
    fForm.activateWindow();
    QApplication::processEvents();
  }
  // Opens the field choice list of the first row.
  QComboBox *DropDown() {
    fForm.lItems->setFocus();
    fForm.lItems->setCurrentCell(0, 2);
    fForm.lItems->edit(fForm.lItems->currentIndex());
    QApplication::processEvents();
    auto *box = fForm.lItems->viewport()->findChild<QComboBox *>();
    if (box) box->showPopup();
    QApplication::processEvents();
    return box;
  }
  TImportAddrForm fForm;
};

TEST_F(ImportAddrFormTest, RowsCarryPositionsPastNineAndComeBackAsTheyWere) {
  EXPECT_EQ(fForm.lItems->item(1, 2)->text(), "B/Phone");
  EXPECT_EQ(fForm.lItems->item(1, 1)->text(), "No");
  const std::vector<std::u16string> want = {u"", u"01Name", u"1=Business Phone", u"10Shoe size"};
  EXPECT_EQ(fForm.Rows(), want);
}

TEST_F(ImportAddrFormTest, EnterWithAListDroppedDownClosesOnlyTheListAndASecondEnterConfirms) {
  QComboBox *box = DropDown();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->view()->isVisible());
  box->view()->setCurrentIndex(box->model()->index(5, 0));  // "E-mail" highlighted in the list
  Press(box->view(), Qt::Key_Return);
  EXPECT_FALSE(box->view()->isVisible());
  EXPECT_TRUE(fForm.isVisible());
  Press(box, Qt::Key_Return);  // the list is closed: the cell's box has the key
  EXPECT_FALSE(fForm.isVisible());
  EXPECT_EQ(fForm.result(), QDialog::Accepted);
  EXPECT_EQ(fForm.Rows()[1], u"05Name");
}

TEST_F(ImportAddrFormTest, EscapeCancelsFromTheGridAndFromAnOpenList) {
  QComboBox *box = DropDown();
  ASSERT_NE(box, nullptr);
  Press(box->view(), Qt::Key_Escape);
  EXPECT_FALSE(fForm.isVisible());
  EXPECT_EQ(fForm.result(), QDialog::Rejected);

  TImportAddrForm other;
  other.SetRows({u"", u"01Name"});
  other.show();
  QApplication::processEvents();
  Press(other.lItems, Qt::Key_Escape);
  EXPECT_FALSE(other.isVisible());
  EXPECT_EQ(other.result(), QDialog::Rejected);
}

}  // namespace
