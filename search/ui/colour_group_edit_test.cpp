// The colour group editor offscreen: a new group's refused handle keeps the
// dialog open with the focus on the handle, an existing group's handle cannot
// change, the colours chosen and the style boxes come back in the group, a
// single-column row's three-state style boxes reach the stored group, and the
// sample switches between four columns and one whose items grow with the
// rows reserved for the announce.

#include "search/ui/colour_group_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "config/settings_test_support.h"
#include "foundation/canvas.h"
#include "search/colours/colour_group_services.h"
#include "search/colours/colour_groups.h"

namespace {

TEST(ColourGroupEdit, ARefusedHandleKeepsTheDialogOpenWithTheFocusOnTheHandle) {
  std::vector<std::u16string> checked;
  int answer = 913;
  TColourGroupEdit d(TPrefColourGroup{}, true,
                     [&](const std::u16string &Handle, std::uint32_t &Id) {
                       checked.push_back(Handle);
                       Id = 77;
                       return answer;
                     },
                     {});
  d.AfterConstruction();
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  d.edName->setFocus();
  d.edHandle->setText(QStringLiteral(" taken "));
  d.accept();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(QApplication::focusWidget(), d.edHandle);
  answer = 0;
  d.accept();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(checked, (std::vector<std::u16string>{u"taken", u"taken"}));
  EXPECT_EQ(d.Group().Handle, u"taken");
}

TEST(ColourGroupEdit, ChosenColoursAndStylesComeBackAndAnOldHandleStays) {
  TPrefColourGroup g;
  g.Name = u"Hot";
  g.Handle = u"hot";
  g.Style = cfsItalic | cfsUnderline;
  bool checked = false;
  std::uint32_t next = 0x0000FFu;
  TColourGroupEdit d(g, false, [&](const std::u16string &, std::uint32_t &) { return checked = true, 0; },
                     [&](std::uint32_t &C) {
                       C = next++;
                       return true;
                     });
  d.AfterConstruction();
  EXPECT_TRUE(d.edHandle->isReadOnly());
  EXPECT_FALSE(d.cbBold->isChecked());
  EXPECT_TRUE(d.cbItalic->isChecked());
  d.btText->click();
  d.btBack->click();
  d.cbColorItem->setCurrentIndex(cgiNASelected);
  d.btBack->click();
  d.cbColorItem->setCurrentIndex(cgiNormal);
  d.cbBold->setChecked(true);
  d.cbItalic->setChecked(false);
  d.accept();
  EXPECT_FALSE(checked);
  const TPrefColourGroup r = d.Group();
  EXPECT_EQ(r.TextColour, 0x0000FFu);
  EXPECT_EQ(r.BackColour, 0x000100u);
  EXPECT_EQ(r.SelectedBack, 0x000101u);
  EXPECT_EQ(r.FocusedBack, g.FocusedBack);
  // The underline the editor does not show stays; bold and italic follow the boxes.
  EXPECT_EQ(r.Style, cfsBold | cfsUnderline);
  EXPECT_EQ(r.SelectedStyle, r.Style);
  EXPECT_EQ(r.Handle, u"hot");
}

// The editor over the current groups of a working directory of the test's own.
class ColourGroupEditStored : public SettingsSectionsTest {
protected:
  void SetUp() override {
    SettingsSectionsTest::SetUp();
    FinalizeColorGroups();
    InitColorGroups();
    std::vector<std::unique_ptr<TColorGroup>> groups;
    groups.push_back(std::make_unique<TColorGroup>());
    groups.push_back(std::make_unique<TColorGroup>());
    groups.back()->SetHandle(u"Work");
    groups.back()->SetName(u"Work");
    // Values the page does not show, which an edit must keep.
    groups.back()->SetColor(cgiUnread, 0x00112233u);
    groups.back()->Row(1).StyleMask = cfsItalic;
    ReplaceColorGroups(std::move(groups));
  }
  void TearDown() override {
    FinalizeColorGroups();
    SettingsSectionsTest::TearDown();
  }
  static TColourGroupEdit *Editor(const TPrefColourGroup &G) {
    auto *d = new TColourGroupEdit(G, false, {}, {});
    d->AfterConstruction();
    return d;
  }
};

TEST_F(ColourGroupEditStored, ARowsStyleBoxesGreyCheckedAndClearedReachTheStoredGroup) {
  struct TCase {
    Qt::CheckState Box;
    std::uint8_t Style, Mask;
    std::uint32_t OverBold, OverPlain;  // the row's style over a bold and a plain list
  } cases[] = {
      // Each case starts from the group the one before stored.
      {Qt::Checked, cfsBold, cfsBold, cfsBold, cfsBold},
      {Qt::PartiallyChecked, 0, 0, cfsBold, 0},
      {Qt::Unchecked, 0, cfsBold, 0, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Box);
    std::vector<TPrefColourGroup> page = PrefColourGroups();
    ASSERT_EQ(page.size(), 2u);
    std::unique_ptr<TColourGroupEdit> d(Editor(page[1]));
    d->cbColorItem->setCurrentIndex(kCGFirstRowItem);
    ASSERT_TRUE(d->cbBold->isTristate());
    d->cbBold->setCheckState(c.Box);
    d->accept();
    page[1] = d->Group();
    StorePrefColourGroups(page);
    // Read back from the file the groups are kept in.
    FinalizeColorGroups();
    InitColorGroups();
    LoadColorGroups();
    const TColorGroup *work = CurrentColorGroups().FindItem(ColorGroupID(u"Work"));
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->Row(0).Style, c.Style);
    EXPECT_EQ(work->Row(0).StyleMask, c.Mask);
    EXPECT_EQ(work->GetSCFontStyle(0, cfsBold), c.OverBold);
    EXPECT_EQ(work->GetSCFontStyle(0, 0), c.OverPlain);
    EXPECT_EQ(work->StoredColor(cgiUnread), 0x00112233u);
    EXPECT_EQ(work->Row(1).StyleMask, cfsItalic);
    // The editor shows the stored state again.
    std::unique_ptr<TColourGroupEdit> again(Editor(PrefColourGroups()[1]));
    again->cbColorItem->setCurrentIndex(kCGFirstRowItem);
    EXPECT_EQ(again->cbBold->checkState(), c.Box);
    EXPECT_EQ(again->cbItalic->checkState(), Qt::PartiallyChecked);
  }
}

TEST_F(ColourGroupEditStored, OnlyNormalAndUnreadHaveStyleBoxesOfTheirOwn) {
  std::unique_ptr<TColourGroupEdit> d(Editor(PrefColourGroups()[1]));
  for (int item = 0; item < kCGEditItemCount; ++item) {
    SCOPED_TRACE(item);
    d->cbColorItem->setCurrentIndex(item);
    const bool row = item >= kCGFirstRowItem;
    EXPECT_EQ(d->cbBold->isEnabled(), item == cgiNormal || item == cgiUnread || row);
    EXPECT_EQ(d->cbBold->isTristate(), row);
    EXPECT_EQ(d->btText->isEnabled(), !row);
  }
  d->cbColorItem->setCurrentIndex(cgiSelUnread);
  EXPECT_EQ(d->cbColorItem->currentText(), QStringLiteral("Selected unread"));
  EXPECT_FALSE(d->cbStrikeOut->isEnabled());
}

TEST_F(ColourGroupEditStored, TheSampleHasFourColumnsOrOneThatGrowsWithTheAnnounceRows) {
  std::unique_ptr<TColourGroupEdit> d(Editor(PrefColourGroups()[1]));
  d->show();
  ASSERT_FALSE(d->SampleHasOneColumn());
  ASSERT_EQ(d->xtSample->columnCount(), 4);
  EXPECT_EQ(d->xtSample->topLevelItemCount(), 11);
  EXPECT_EQ(d->xtSample->columnWidth(1), 200);
  d->xtSample->setColumnWidth(1, 260);
  // A single-column row shows the single column; the user's widths come back after it.
  d->cbColorItem->setCurrentIndex(kCGFirstRowItem + 1);
  EXPECT_TRUE(d->SampleHasOneColumn());
  d->cbColorItem->setCurrentIndex(cgiNormal);
  ASSERT_EQ(d->xtSample->columnCount(), 4);
  EXPECT_EQ(d->xtSample->columnWidth(1), 260);
  // Three rows for the announce on the "Single Column" page: taller items once the timer fired.
  d->Book->setCurrentIndex(2);
  ASSERT_TRUE(d->SampleHasOneColumn());
  const int before = d->SampleItemHeight();
  d->eSummaryRows->setValue(3);
  EXPECT_TRUE(d->tmUpdate->isActive());
  EXPECT_EQ(d->SampleItemHeight(), before);
  QTRY_VERIFY_WITH_TIMEOUT(d->SampleItemHeight() > before, 10000);
  EXPECT_EQ(d->xtSample->visualItemRect(d->xtSample->topLevelItem(0)).height(), d->SampleItemHeight());
}

}  // namespace
