/*
 * Drives the preferences dialog through its controls and checks what the viewer and editor pages
 * show and what they store. The usual path is to prepare settings or a profile, open the dialog,
 * bring up a page with ShowPage, work the controls found by object name, click OK and call
 * ReadBack before looking at the stored values. Preparation has to come before the dialog is
 * constructed, because it works on copies taken at that point. One test leaves OK out and reads
 * pixels of the sample header pane instead.
 */
#include "config/ui/pref_viewer_pages.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "config/editor_sections.h"
#include "config/pref_viewer_pages.h"
#include "config/ui/pref_pages_test_support.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/messages.h"

namespace {

using PrefViewerPagesTest = PrefPagesTest;

// Picks an entry by its visible text, so that the tests do not depend on the order of the colour
// list. ASSERT_GE returns from this helper only: a missing text fails the test, but the caller
// runs on with the box unchanged.
void ChooseText(QComboBox *Box, const char *Text) {
  const int i = Box->findText(QString::fromLatin1(Text));
  ASSERT_GE(i, 0) << Text;
  Box->setCurrentIndex(i);
}

TEST_F(PrefViewerPagesTest, BackgroundLeavesOnlyTheColourAndBlueLinksShowDefault) {
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsMsgEditorViewer");
  auto *item = Find<QComboBox>(d, "cbViewItem");
  auto *colour = Find<QComboBox>(d, "cbRTVColor");
  auto *font = Find<QComboBox>(d, "cbMVFont");
  auto *size = Find<QComboBox>(d, "cbMVSize");
  auto *bold = Find<QCheckBox>(d, "cbMVBold");
  EXPECT_TRUE(font->isEnabled());
  EXPECT_TRUE(bold->isEnabled());
  // Index 1 is the background, which has a colour but no typeface. The font controls must be
  // emptied as well as disabled, or they would go on showing the values of item 0.
  item->setCurrentIndex(1);
  EXPECT_TRUE(colour->isEnabled());
  EXPECT_FALSE(font->isEnabled());
  EXPECT_EQ(font->currentIndex(), -1);
  EXPECT_FALSE(size->isEnabled());
  EXPECT_TRUE(size->currentText().isEmpty());
  for (const char *name : {"cbMVBold", "cbMVItalic", "cbMVUnderline"}) {
    EXPECT_FALSE(Find<QCheckBox>(d, name)->isEnabled()) << name;
    EXPECT_FALSE(Find<QCheckBox>(d, name)->isChecked()) << name;
  }

  // HyperLinks in red, then in blue: blue is that item's default.
  item->setCurrentIndex(4);
  ChooseText(colour, "Red");
  // Leaving the item and coming back makes the page fill the colour box again, so the check reads
  // what was kept for item 4 and not the selection just made.
  item->setCurrentIndex(0);
  item->setCurrentIndex(4);
  EXPECT_EQ(colour->currentText(), QStringLiteral("Red"));
  ChooseText(colour, "Blue");
  item->setCurrentIndex(0);
  item->setCurrentIndex(4);
  EXPECT_EQ(colour->currentText(), QStringLiteral("default"));
  EXPECT_TRUE(d.ViewSetChange);
  d.bOK->click();
  ReadBack();
  // Shown as "default", the colour is still stored as the real blue, not as a marker for the
  // default.
  EXPECT_EQ(GlobalViewerSettings().Fonts[4].Color, kViewerBlue);
}

TEST_F(PrefViewerPagesTest, DeletingTheEditedCurrentProfileReturnsToTheGenericOne) {
  auto stored = std::make_unique<TMsgViewerProfile>();
  stored->SetNameW(u"Greek");
  stored->SetViewSettings(BuiltInViewerSettings());
  fDb->UpdateItem(stored.get());
  StoreWorkplaceSettingsEx(kMainSettingsStoreFlags, Ini());

  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsMsgEditorViewer");
  auto *profile = Find<QComboBox>(d, "cbViewProfile");
  ASSERT_EQ(profile->count(), 2);
  EXPECT_EQ(profile->itemText(0).toStdU16String(), GetLngString(2909));
  // Entry 0 is the generic profile and entry 1 is "Greek", so the green chosen next belongs to
  // "Greek" alone. That is why ViewSetChange must be false again once the profile is deleted: no
  // other edit is pending.
  profile->setCurrentIndex(1);
  ChooseText(Find<QComboBox>(d, "cbRTVColor"), "Green");
  ShowPage(d, "tsProfiles");
  auto *list = Find<QTreeWidget>(d, "xtProfiles");
  auto *del = Find<QPushButton>(d, "bDeleteProfile");
  EXPECT_FALSE(del->isEnabled());  // nothing focused yet
  // The list has no row for the generic profile, so "Greek" is row 0 here although it is entry 1
  // in the combo box.
  list->setCurrentItem(list->topLevelItem(0));
  del->click();
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_EQ(fBoxes->Texts[0], u"OK to delete the profile \"Greek\"?");
  EXPECT_EQ(profile->count(), 1);
  EXPECT_EQ(profile->currentIndex(), 0);
  EXPECT_FALSE(d.ViewSetChange);
  EXPECT_EQ(Find<QComboBox>(d, "cbRTVColor")->currentText(), QStringLiteral("default"));
  d.bOK->click();
  // A newly created database is asked, so the count comes from what OK stored and not from the
  // objects in fDb.
  EXPECT_EQ(CreateConfigDB(fCdb)->ViewProfileCount(), 0);
  ReadBack();
  EXPECT_EQ(GlobalViewerSettings().Fonts[0].Color, kClWindowText);  // the edit went with the profile
}

TEST_F(PrefViewerPagesTest, GenericColoursChangeTheGlobalSettingsAndNoProfile) {
  auto stored = std::make_unique<TMsgViewerProfile>();
  stored->SetNameW(u"Greek");
  stored->SetViewSettings(BuiltInViewerSettings());
  fDb->UpdateItem(stored.get());
  // Taken before the dialog opens. If OK stored the profile again without need, the ID read from
  // disk at the end would differ.
  const std::uint32_t change = fDb->GetViewProfile(0)->StoredChangeID;
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsMsgEditorViewer");
  Find<QComboBox>(d, "cbViewItem")->setCurrentIndex(2);
  ChooseText(Find<QComboBox>(d, "cbRTVColor"), "Maroon");
  d.bOK->click();
  ReadBack();
  // Colours keep red in the lowest byte: maroon is red 0x80 with no green or blue, hence 0x000080
  // and not 0x800000.
  EXPECT_EQ(GlobalViewerSettings().Fonts[2].Color, 0x000080u);
  std::unique_ptr<TConfigDB> disk = CreateConfigDB(fCdb);
  ASSERT_EQ(disk->ViewProfileCount(), 1);
  EXPECT_EQ(disk->GetViewProfile(0)->StoredChangeID, change);
  EXPECT_EQ(disk->GetViewProfile(0)->ViewSettings().Fonts[2].Color, kClWindowText);
}

TEST_F(PrefViewerPagesTest, HeaderColoursAreWrittenUnchangedWhenTheirPageWasNeverShown) {
  // One entry of the viewer's range and one of the editor's, with different values, so that a
  // mix-up of the two ranges would show.
  HeaderPaneColors()->SetDword(kViewerHeaderColorBase + 3, 0x00AA00);
  HeaderPaneColors()->SetDword(kEditorHeaderColorBase + 9, 0x0000BB);
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    // The global colours change behind the dialog; its copy from the start is written.
    HeaderPaneColors()->SetDword(kViewerHeaderColorBase + 3, 0x111111);
    d.bOK->click();
  }
  // Cleared after OK, so that the values expected below can only come from the stored settings and
  // not from what is left in memory.
  HeaderPaneColors()->SetDword(kViewerHeaderColorBase + 3, 0);
  HeaderPaneColors()->SetDword(kEditorHeaderColorBase + 9, 0);
  ReadBack();
  EXPECT_EQ(HeaderPaneColors()->GetDword(kViewerHeaderColorBase + 3), 0x00AA00u);
  EXPECT_EQ(HeaderPaneColors()->GetDword(kEditorHeaderColorBase + 9), 0x0000BBu);
  EXPECT_EQ(HeaderPaneColors()->GetDword(kViewerHeaderColorBase + 0), 0x20000000u);
}

TEST_F(PrefViewerPagesTest, HeaderFontIsShownAndItsCopyWrittenOnOk) {
  WorkplaceSettings().FontHeader = u"Serif";
  WorkplaceSettings().FontHeaderSize = 11;
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsHeaderLook");
    auto *sample = d.findChild<QLineEdit *>(QStringLiteral("eHdrFont"));
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->text(), QStringLiteral("Serif, 11"));
    EXPECT_NE(d.findChild<QPushButton *>(QStringLiteral("bHeaderFont")), nullptr);
    // The sample pane: seven lines, coloured at once by a chosen colour.
    auto *pane = d.findChild<QTreeWidget *>(QStringLiteral("xtHeader"));
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->topLevelItemCount(), 7);
    // The colour box always acts on the item chosen here, so the item has to be set before the
    // colour. Value text is column 1 of the pane, which is where the check looks, and it must
    // change before OK is clicked.
    d.findChild<QComboBox *>(QStringLiteral("cbHdrColourItem"))->setCurrentIndex(2);  // field value text
    auto *colour = d.findChild<QComboBox *>(QStringLiteral("cbHdrColour"));
    colour->setCurrentIndex(colour->findText(QStringLiteral("Red")));
    EXPECT_EQ(pane->topLevelItem(0)->foreground(1).color(), QColor(Qt::red));
    // The dialog took its copy of the font when it opened. OK must write "Serif" from that copy
    // over this later change.
    WorkplaceSettings().FontHeader = u"Changed behind the dialog";
    d.bOK->click();
  }
  ReadBack();
  EXPECT_EQ(WorkplaceSettings().FontHeader, u"Serif");
  EXPECT_EQ(WorkplaceSettings().FontHeaderSize, 11);
}

// The sample pane draws items 4 to 9 too: the selected field's text and
// background, the addresses as hot links, the separator under each field and
// the two gradients that the backgrounds shade into.
TEST_F(PrefViewerPagesTest, TheSampleHeaderPaneDrawsEveryColourItem) {
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.resize(900, 700);
  d.show();
  ShowPage(d, "tsHeaderLook");
  auto *pane = Find<QTreeWidget>(d, "xtHeader");
  auto *item = Find<QComboBox>(d, "cbHdrColourItem");
  auto *box = Find<QComboBox>(d, "cbHdrColour");
  const struct {
    int Item;
    const char *Colour;
  } choices[] = {{1, "Navy"}, {3, "Black"}, {5, "Maroon"}, {6, "Blue"}, {7, "Red"}, {8, "Green"}, {9, "White"}};
  // Each item gets a colour of its own, so a sampled pixel tells which item painted it. Items 1
  // and 8 are the two ends of the name column's gradient, 3 and 9 those of the value column's.
  for (const auto &c : choices) {
    item->setCurrentIndex(c.Item);
    box->setCurrentIndex(box->findText(QString::fromLatin1(c.Colour)));
  }
  ASSERT_EQ(pane->topLevelItemCount(), 7);
  // Row 5 is selected and the gradients are sampled in row 0, so the selection background cannot
  // cover them.
  pane->setCurrentItem(pane->topLevelItem(5));  // Subject
  // Room for every line.
  pane->setMinimumSize(600, 260);
  QApplication::processEvents();
  // Selecting a row may have scrolled the pane. Row 0 must be in view, and this must happen before
  // the picture is taken and the row rectangles are read.
  pane->scrollToTop();
  const QImage shot = pane->viewport()->grab().toImage();
  const qreal scale = shot.devicePixelRatio();
  // Item rectangles are in logical pixels and the image is in device pixels. At a ratio of 2, the
  // point (10, 5) is read at (20, 10).
  auto at = [&](int X, int Y) { return QColor(shot.pixel(static_cast<int>(X * scale), static_cast<int>(Y * scale))); };
  const QRect to = pane->visualItemRect(pane->topLevelItem(0));
  const QRect subject = pane->visualItemRect(pane->topLevelItem(5));
  // The last pixel of each column, as pixels count from 0: a name column 120 wide covers 0 to 119,
  // and the value column begins at 120.
  const int nameRight = pane->columnWidth(0) - 1, valueRight = pane->viewport()->width() - 1;
  const int mid = to.center().y();
  // Gradients (within a few steps of each end): the name column runs from
  // navy to green, the value column from black to white.
  auto near = [](const QColor &A, const QColor &B) {
    return std::abs(A.red() - B.red()) < 12 && std::abs(A.green() - B.green()) < 12 &&
           std::abs(A.blue() - B.blue()) < 12;
  };
  EXPECT_TRUE(near(at(0, mid), QColor(0, 0, 0x80))) << at(0, mid).name().toStdString();
  EXPECT_TRUE(near(at(nameRight, mid), QColor(0, 0x80, 0))) << at(nameRight, mid).name().toStdString();
  EXPECT_TRUE(near(at(pane->columnWidth(0), mid), QColor(0, 0, 0)));
  EXPECT_TRUE(near(at(valueRight, mid), QColor(0xFF, 0xFF, 0xFF)));
  // The separator under a field.
  EXPECT_EQ(at(1, to.bottom()), QColor(Qt::red));
  // The selected field's background.
  EXPECT_EQ(at(1, subject.center().y()), QColor(0x80, 0, 0));
  // Addresses in the hot-link colour (a blue pixel within the "To" value).
  bool blue = false;
  // Text has no fixed pixel to test, so the whole value cell is searched for one that is clearly
  // blue. The limits allow for smoothed edges, and the row's bottom line is left out because the
  // separator is drawn there.
  for (int x = pane->columnWidth(0); x < valueRight && !blue; ++x)
    for (int y = to.top(); y < to.bottom() && !blue; ++y) {
      const QColor p = at(x, y);
      blue = p.blue() > 200 && p.red() < 60 && p.green() < 60;
    }
  EXPECT_TRUE(blue);
}

TEST_F(PrefViewerPagesTest, EditorOptionBitsFollowTheirBoxesAndTheRestIsKept) {
  // Bits are counted from the first byte up, eight to a byte, so bit 31 is 0x80 in the last one.
  EditorSettings().Options = {0x00, 0x00, 0x00, 0x80};  // bit 31 has no box
  StoreWorkplaceSettingsEx(kMainSettingsStoreFlags, Ini());
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsEditor");
  auto *freeCaret = Find<QCheckBox>(d, "cbFreeCaret");
  EXPECT_TRUE(freeCaret->isChecked());  // bit 13 clear
  EXPECT_TRUE(Find<QCheckBox>(d, "cbPreserveSpaces")->isEnabled());
  // This box works the other way round: clearing it sets bit 13, which is 0x20 in byte 1 (13 = 8 +
  // 5). It also governs whether "cbPreserveSpaces" can be used.
  freeCaret->setChecked(false);
  EXPECT_FALSE(Find<QCheckBox>(d, "cbPreserveSpaces")->isEnabled());
  Find<QCheckBox>(d, "cbAutoIndent")->setChecked(true);
  Find<QCheckBox>(d, "cbDotDoubleSpace")->setChecked(true);
  d.bOK->click();
  ReadBack();
  // The two boxes just checked account for bit 0 and bit 24. The last byte is 0x81 because bit 24
  // (0x01) joins the 0x80 that was there before.
  EXPECT_EQ(EditorSettings().Options, (std::array<std::uint8_t, 4>{0x01, 0x20, 0x00, 0x81}));
}

TEST_F(PrefViewerPagesTest, SourceViewerColoursReachTheSettingsOnOk) {
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsSrcView");
  auto *item = Find<QComboBox>(d, "cbItem");
  auto *change = Find<QPushButton>(d, "bChangeSrc");
  // The position in the list is not always the index of the colour: entry 11 is stored as colour
  // 0, while entries 9 and 3 keep their own numbers.
  item->setCurrentIndex(11);  // the background: colour 0
  fServices.NextColour = 0x102030;
  change->click();
  item->setCurrentIndex(9);  // links
  fServices.NextColour = 0x0000FF;
  change->click();
  item->setCurrentIndex(3);
  // The cancel value must not be stored as a colour, so entry 3 is expected to stay 0.
  fServices.NextColour = 0xFFFFFFFFu;  // cancelled
  change->click();
  d.bOK->click();
  ReadBack();
  EXPECT_EQ(ViewSections().SourceViewer.Color[0], 0x102030);
  EXPECT_EQ(ViewSections().SourceViewer.Color[9], 0x0000FF);
  EXPECT_EQ(ViewSections().SourceViewer.Color[3], 0);
}

}  // namespace
