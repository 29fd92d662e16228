/*
 * Checks the confirmation window in two ways. Layout, icon and button widths are read from windows
 * that were set up but not shown. Focus, answers and the check variable need the modal loop, so a
 * callback is queued first and answers the box from inside the loop that blocks the test. The
 * fixture installs the presenter and the account service, and clears both afterwards so that later
 * tests do not meet them.
 */
#include "dialogs/ui/confirmation_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "config/config_db_items.h"
#include "config/confirmations.h"
#include "dialogs/confirmation_box.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"

namespace {

TConfirmationRequest Request(std::uint32_t Flags, std::u16string Message = u"Delete the message(s)?",
                             std::u16string CheckText = u"", bool *Check = nullptr, std::u16string Custom = u"") {
  TConfirmationRequest R;
  R.Caption = u"Delete messages";
  R.Message = std::move(Message);
  R.CheckText = std::move(CheckText);
  R.Check = Check;
  R.Flags = Flags;
  R.CustomButton = std::move(Custom);
  return R;
}

// Acts on the confirmation box once it is shown modally.
void WhenShown(std::function<void(TConfirmationDlg &)> Act) {
  // The box blocks its caller, so this has to be queued before the box is opened; the timer then
  // fires inside the box's own loop. If no confirmation box is modal yet, it queues itself again.
  // Act is copied because the timer fires after this function has returned.
  QTimer::singleShot(0, [Act] {
    auto *dlg = qobject_cast<TConfirmationDlg *>(QApplication::activeModalWidget());
    if (!dlg) {
      WhenShown(Act);
      return;
    }
    Act(*dlg);
  });
}

class ConfirmationDlgTest : public ::testing::Test {
protected:
  void SetUp() override {
    FillEnglishLng();
    InstallConfirmationDlg();
    AccountDialogServices().ConfirmationDlgShowWith = ShowConfirmationBox;
  }
  void TearDown() override {
    ConfirmationBoxPresenter() = nullptr;
    AccountDialogServices().ConfirmationDlgShowWith = nullptr;
  }
};

// The short message fits the designed panel, so that box keeps the designed height. The long one
// wraps over several lines, and the panel, the check box and the buttons must all shift by the
// same growth.
TEST_F(ConfirmationDlgTest, LongMessageGrowsTheBoxAndMovesCheckBoxAndButtonsDown) {
  TConfirmationDlg shortBox, longBox;
  shortBox.Setup(Request(4 | kConfirmWithCheckBox, u"Delete?", u"Do not ask again"));
  longBox.Setup(Request(4 | kConfirmWithCheckBox, std::u16string(60, u'x').append(u" ").append(
                                                       QString(" word").repeated(120).toStdU16String()),
                        u"Do not ask again"));
  TConfirmationDlg designed;
  EXPECT_EQ(shortBox.height(), designed.height());
  const int grow = longBox.height() - shortBox.height();
  EXPECT_GT(grow, 0);
  EXPECT_EQ(longBox.CPanel->height() - shortBox.CPanel->height(), grow);
  EXPECT_EQ(longBox.CBox->y() - shortBox.CBox->y(), grow);
  EXPECT_EQ(longBox.b1->y() - shortBox.b1->y(), grow);
  EXPECT_EQ(longBox.lb->height(), longBox.CPanel->height());
}

TEST_F(ConfirmationDlgTest, CheckBoxNeedsItsTextAndItsFlag) {
  const struct {
    std::uint32_t Flags;
    std::u16string Text;
    bool Shown;
  } cases[] = {{kConfirmWithCheckBox, u"Do not ask again", true},
               {kConfirmWithCheckBox, u"", false},
               {0, u"Do not ask again", false}};
  TConfirmationDlg with;
  with.Setup(Request(kConfirmWithCheckBox, u"Delete?", u"Do not ask again"));
  for (const auto &c : cases) {
    TConfirmationDlg d;
    d.Setup(Request(c.Flags, u"Delete?", c.Text));
    // The window is not shown, so isVisible would be false in each case; isVisibleTo tells whether
    // the box would appear with it.
    EXPECT_EQ(d.CBox->isVisibleTo(&d), c.Shown);
    // In the designed geometry the band is 28 pixels, from the panel's bottom at 51 to the box's
    // at 79. A missing text and a missing flag must both cost exactly that.
    const int band = with.CBox->geometry().bottom() - with.CPanel->geometry().bottom();
    EXPECT_EQ(with.height() - d.height(), c.Shown ? 0 : band);
    EXPECT_EQ(with.b1->y() - d.b1->y(), c.Shown ? 0 : band);
  }
}

TEST_F(ConfirmationDlgTest, IconFollowsTheFlags) {
  const struct {
    std::uint32_t Flags;
    QStyle::StandardPixmap Icon;
  } cases[] = {{0x10, QStyle::SP_MessageBoxCritical}, {0x20, QStyle::SP_MessageBoxQuestion},
               {0x30, QStyle::SP_MessageBoxWarning},  {0x40, QStyle::SP_MessageBoxInformation},
               {0x70, QStyle::SP_MessageBoxInformation}};
  for (const auto &c : cases) {
    TConfirmationDlg d;
    d.Setup(Request(c.Flags));
    // QPixmap has no comparison by content, so both sides are turned into images.
    const QImage expected = d.style()->standardIcon(c.Icon).pixmap(32, 32).toImage();
    EXPECT_EQ(d.img->pixmap().toImage(), expected) << std::hex << c.Flags;
  }
}

TEST_F(ConfirmationDlgTest, WideCaptionWidensItsButtonAndTheGroupStaysCentred) {
  TConfirmationDlg d;
  d.Setup(Request(6, u"Send now?", u"", nullptr, u"Send it later, when the connection is back"));
  EXPECT_EQ(d.b1->width(), TConfirmationDlg::kButtonWidth);
  const QFontMetrics m(d.font());
  EXPECT_EQ(d.b2->width(), m.horizontalAdvance("Send it later, when the connection is back") + m.horizontalAdvance("AA"));
  // The right edge is the last pixel inside the button, hence the added 1. An odd remainder cannot
  // be halved: 35 spare pixels give margins of 17 and 18.
  const int left = d.b1->x(), right = d.width() - (d.b2->geometry().right() + 1);
  EXPECT_LE(std::abs(left - right), 1);
  EXPECT_FALSE(d.b3->isVisibleTo(&d));
}

TEST_F(ConfirmationDlgTest, DefaultButtonHasTheFocus) {
  const struct {
    std::uint32_t Flags;
    int Focused;
  } cases[] = {{0 | 0x100, 1}, {3 | 0x200, 3}, {3 | 0x100, 2}, {4 | 0x200, 1}};
  for (const auto &c : cases) {
    QPushButton *focused = nullptr;
    WhenShown([&](TConfirmationDlg &d) {
      // focusWidget names the child that asked for the focus even if the window itself was not
      // activated. Button names count from 1, so DefaultButton 2 is b3, as for 3 | 0x200.
      focused = qobject_cast<QPushButton *>(d.focusWidget());
      d.done(IDCANCEL);
    });
    TConfirmationDlg d;
    d.ShowWith(Request(c.Flags));
    ASSERT_NE(focused, nullptr) << std::hex << c.Flags;
    EXPECT_EQ(focused->objectName(), QString("b%1").arg(c.Focused)) << std::hex << c.Flags;
  }
}

TEST_F(ConfirmationDlgTest, AnswersAndTheCheckVariable) {
  const struct {
    std::uint32_t Flags;
    std::function<void(TConfirmationDlg &)> Act;
    int Result;
    bool Check;
  } cases[] = {
      // Cancel with the box ticked leaves the caller's variable as it was.
      {3, [](TConfirmationDlg &d) { d.CBox->setChecked(true); d.b3->click(); }, IDCANCEL, false},
      {4, [](TConfirmationDlg &d) { d.CBox->setChecked(true); QTest::keyClick(&d, Qt::Key_Escape); }, IDCANCEL, false},
      {4, [](TConfirmationDlg &d) { d.CBox->setChecked(true); d.b2->click(); }, IDNO, true},
      {6, [](TConfirmationDlg &d) { d.CBox->setChecked(true); d.b2->click(); }, IDYES, true},
      {8, [](TConfirmationDlg &d) { d.b1->click(); }, IDOK, false},
      {0, [](TConfirmationDlg &d) { d.CBox->setChecked(true); d.close(); }, IDCANCEL, false},
  };
  // The answer belongs to the button and not to its place: b2 gives IDNO for 4 but IDYES for 6.
  // Closing the window passes through reject, so the tick is dropped there as it is for Esc.
  for (const auto &c : cases) {
    bool check = false;
    WhenShown(c.Act);
    EXPECT_EQ(ShowConfirmationBox(Request(c.Flags | kConfirmWithCheckBox, u"Go on?", u"Remember", &check, u"Later")),
              c.Result)
        << c.Flags;
    EXPECT_EQ(check, c.Check) << c.Flags;
  }
}

// The switchable question of deleting from a preview pane, switched off in its box, is not asked again.
TEST_F(ConfirmationDlgTest, SwitchedOffConfirmationIsNotAskedAgain) {
  TConfirmationStorage storage;
  RegisterAllConfirmations(&storage);
  ASSERT_NE(storage.GetEnabledItemById(9), nullptr);
  int shown = 0;
  QString message;
  WhenShown([&](TConfirmationDlg &d) {
    ++shown;
    message = d.lb->text();
    EXPECT_TRUE(d.CBox->isVisible());
    // The tick stands for the item being enabled, so clearing it and pressing b1 both says yes and
    // turns the question off.
    EXPECT_TRUE(d.CBox->isChecked());
    d.CBox->setChecked(false);
    d.b1->click();
  });
  EXPECT_TRUE(storage.OKCancel(0, 9));
  EXPECT_EQ(message, "Delete the message(s)?");
  EXPECT_FALSE(storage.GetItemById(9)->IsEnabled());
  EXPECT_EQ(storage.GetEnabledItemById(9), nullptr);
  // The queued callback was used up by the first box; a second box would have nothing to answer
  // it.
  EXPECT_TRUE(storage.OKCancel(0, 9));  // answered without a box
  EXPECT_EQ(shown, 1);
}

}  // namespace
