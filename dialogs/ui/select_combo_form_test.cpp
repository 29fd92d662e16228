// SelectComboDlg offscreen: the form without a value to edit shows only its
// list, OK with no item chosen answers false, and OK with one gives the
// item and the edited value.

#include "dialogs/ui/select_combo_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// Runs Act on the modal form once it shows.
void WhenShown(const std::function<void(TSelectComboForm &)> &Act) {
  QTimer::singleShot(0, [Act] {
    auto *F = dynamic_cast<TSelectComboForm *>(QApplication::activeModalWidget());
    ASSERT_NE(F, nullptr);
    Act(*F);
  });
}

TEST(SelectComboDlgTest, WithoutAnEditStringOnlyTheListShowsAndOKWithNothingChosenIsFalse) {
  int Heights[2] = {0, 0};
  int Index = 5;
  WhenShown([&](TSelectComboForm &F) {
    EXPECT_EQ(F.eValue, nullptr);
    EXPECT_EQ(F.lValue, nullptr);
    EXPECT_EQ(F.ComboBox->currentIndex(), -1);
    Heights[0] = F.height();
    F.bOK->click();
  });
  EXPECT_FALSE(SelectComboDlg({u"Common name", u"Country"}, -1, Index, nullptr, u"&Kind", u"Choose", u"", nullptr));
  EXPECT_EQ(Index, -1);

  std::u16string Value = u"Ann";
  WhenShown([&](TSelectComboForm &F) {
    ASSERT_NE(F.eValue, nullptr);
    EXPECT_EQ(F.eValue->text(), QStringLiteral("Ann"));
    Heights[1] = F.height();
    F.eValue->setText(QStringLiteral("Ann Lee"));
    F.bOK->click();
  });
  EXPECT_TRUE(SelectComboDlg({u"Common name", u"Country"}, 1, Index, nullptr, u"&Kind", u"Choose", u"&Value", &Value));
  EXPECT_EQ(Index, 1);
  EXPECT_EQ(Value, u"Ann Lee");
  EXPECT_LT(Heights[0], Heights[1]);
}

TEST(SelectComboDlgTest, CancelLeavesTheIndexAtMinusOneAndTheTextAsItWas) {
  std::u16string Value = u"Ann";
  int Index = 3;
  WhenShown([](TSelectComboForm &F) {
    F.eValue->setText(QStringLiteral("changed"));
    F.bCancel->click();
  });
  EXPECT_FALSE(SelectComboDlg({u"Common name"}, 0, Index, nullptr, u"", u"", u"", &Value));
  EXPECT_EQ(Index, -1);
  EXPECT_EQ(Value, u"Ann");
}

}  // namespace
