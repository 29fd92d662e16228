/*
 * Drives the real preferences dialog through its widgets and checks what reaches the config
 * database, the settings and the recorded calls in fServices. A test first prepares the stored
 * data and scripted answers, then builds the dialog, shows it and its page, and finds the controls
 * by object name. The order matters, because the dialog takes its lists from that prepared state.
 * Stored results are read through a second database opened on fCdb, so that a change held only in
 * the memory of fDb cannot pass as written.
 */
#include "config/ui/pref_message_list_pages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QLineEdit>
#include <QLabel>
#include <QComboBox>
#include <QPushButton>

#include "config/pref_message_list_pages.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "config/ui/pref_colour_box.h"
#include "config/ui/pref_pages_test_support.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/text_format.h"

namespace {

using PrefMessageListPagesTest = PrefPagesTest;

// Returns the item that UpdateItem hands back, not the one built here, which is freed when the
// function returns.
TViewMode *StoreViewMode(TConfigDB &Db, const char16_t *Name) {
  std::unique_ptr<TViewMode> vm = Db.GetNewViewMode();
  vm->SetName(Name);
  return static_cast<TViewMode *>(Db.UpdateItem(vm.get()));
}

TEST_F(PrefMessageListPagesTest, ViewModeRenamedInPlaceIsWrittenEvenWhenTheDialogIsCancelled) {
  StoreViewMode(*fDb, u"Reading");
  {
    // The inner block destroys the dialog before the database is read again, so the check also
    // covers what its closing does.
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsViewModes");
    auto *list = Find<QListWidget>(d, "lvModes");
    const QList<QListWidgetItem *> found = list->findItems(QStringLiteral("Reading"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0]->flags() & Qt::ItemIsEditable);
    // Setting the item's text stands for the end of an in-place edit. The change is announced at
    // once, before a button is pressed, which is why Cancel below cannot take it back.
    found[0]->setText(QStringLiteral("Reading closely"));
    EXPECT_EQ(fServices.ViewModeChanges, 1);
    d.bCancel->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }
  // A fresh database on the same store: the new name has to be there and the old one gone, so a
  // rename that added a second view mode would fail.
  std::unique_ptr<TConfigDB> disk = CreateConfigDB(fCdb);
  std::vector<TViewMode *> modes;
  disk->GetViewModeList(modes, false);
  bool renamed = false, old = false;
  for (TViewMode *m : modes) {
    renamed |= m->Name() == u"Reading closely";
    old |= m->Name() == u"Reading";
  }
  EXPECT_TRUE(renamed);
  EXPECT_FALSE(old);
}

TEST_F(PrefMessageListPagesTest, NewViewModeIsProposedTheNextNumber) {
  // Tops the store up to exactly four view modes, whatever number the fixture starts with. With
  // one already present, only the first three names are added. The proposed name below depends on
  // this count: 4 + 1 gives "ViewMode5".
  for (const char16_t *n : {u"One", u"Two", u"Three", u"Four"})
    if (fDb->ViewModeCount() < 4) StoreViewMode(*fDb, n);
  ASSERT_EQ(fDb->ViewModeCount(), 4);
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsViewModes");
  auto *list = Find<QListWidget>(d, "lvModes");
  const int rows = list->count();
  Find<QPushButton>(d, "bNewVM")->click();
  EXPECT_EQ(fServices.ViewModeNames, std::vector<std::u16string>{u"ViewMode5"});
  EXPECT_EQ(list->count(), rows);  // cancelled in the set-up dialog: dropped
  // From here the scripted set-up dialog accepts, so the same click now keeps its line. The
  // database gains it only with OK, going from 4 to 5.
  fServices.ViewModeAnswer = true;
  Find<QPushButton>(d, "bNewVM")->click();
  EXPECT_EQ(list->count(), rows + 1);
  d.bOK->click();
  EXPECT_EQ(CreateConfigDB(fCdb)->ViewModeCount(), 5);
}

TEST_F(PrefMessageListPagesTest, UseByWritesThePendingViewModesFirst) {
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsViewModes");
  auto *list = Find<QListWidget>(d, "lvModes");
  const int before = fDb->ViewModeCount();
  fServices.ViewModeAnswer = true;
  Find<QPushButton>(d, "bNewVM")->click();
  ASSERT_EQ(fDb->ViewModeCount(), before);  // pending until OK or "Use by"
  std::vector<std::u16string> seen;
  int storedWhenAsked = -1;
  // Runs inside the click on "bUseVM". Counting the view modes on disk from here proves that the
  // pending one was written before the call, not merely by the time the click returned. The view
  // mode passed in must also carry a real stored id by then.
  fServices.UseBy = [&](TViewMode &M) {
    seen.push_back(M.Name());
    storedWhenAsked = CreateConfigDB(fCdb)->ViewModeCount();
    EXPECT_TRUE(M.StoredID != DCS_NO_ID && M.StoredID != 0);
  };
  auto *useBy = Find<QPushButton>(d, "bUseVM");
  EXPECT_TRUE(useBy->isEnabled());
  // Taken after the new view mode was added, so the later comparison sees only the announcements
  // caused by "bUseVM".
  const int changes = fServices.ViewModeChanges;
  useBy->click();
  // Comparing the whole vector checks two things: the callback ran exactly once, and it got the
  // view mode of the selected line.
  EXPECT_EQ(seen, std::vector<std::u16string>{list->currentItem()->text().toStdU16String()});
  EXPECT_EQ(storedWhenAsked, before + 1);
  EXPECT_GT(fServices.ViewModeChanges, changes);
  // The line now stands for the stored view mode: OK writes nothing new.
  d.bOK->click();
  EXPECT_EQ(CreateConfigDB(fCdb)->ViewModeCount(), before + 1);
}

TEST_F(PrefMessageListPagesTest, NewTabIsTabTwoBesideTabOneAndADeletedNewTabLeavesNothing) {
  {
    auto tab = std::make_unique<TMessageListTab>();
    tab->SetNameW(u"Tab 1");
    fDb->UpdateMLTabs({tab.get()}, {});
  }
  ASSERT_EQ(fDb->MsgListTabCount(), 1);
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsTabs");
  auto *list = Find<QListWidget>(d, "clbTabs");
  // One stored tab gives two lines, because the information tab has a line of its own that is not
  // counted by MsgListTabCount.
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("< Information >"));
  list->setCurrentRow(0);
  // The information tab's line can be selected but not deleted.
  EXPECT_FALSE(Find<QPushButton>(d, "bDeleteTab")->isEnabled());
  fServices.TabAnswer = true;
  Find<QPushButton>(d, "bNewTab")->click();
  EXPECT_EQ(fServices.TabNames, std::vector<std::u16string>{u"Tab 2"});
  ASSERT_EQ(list->count(), 3);
  Find<QPushButton>(d, "bDeleteTab")->click();  // the new tab, selected
  EXPECT_EQ(list->count(), 2);
  d.bOK->click();
  std::unique_ptr<TConfigDB> disk = CreateConfigDB(fCdb);
  // The tab that was added and deleted within the same dialog must not reach the store, and the
  // one that was there before must survive.
  ASSERT_EQ(disk->MsgListTabCount(), 1);
  EXPECT_EQ(disk->GetMLTab(0)->NameW(), u"Tab 1");
}

TEST_F(PrefMessageListPagesTest, CtrlArrowsMoveTabsAndTheInformationTabKeepsItsOtherBits) {
  for (const char16_t *name : {u"Tab 1", u"Tab 2"}) {
    auto tab = std::make_unique<TMessageListTab>();
    tab->SetNameW(name);
    fDb->UpdateMLTabs({tab.get()}, {});
  }
  ASSERT_EQ(fDb->MsgListTabCount(), 2);
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsTabs");
  auto *list = Find<QListWidget>(d, "clbTabs");
  auto names = [&] {
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
    return shown;
  };
  // Sends the key straight to the list and returns after it is handled, so the order can be
  // compared right away and the result does not depend on which widget has the focus.
  auto press = [&](Qt::Key Key, Qt::KeyboardModifiers Mods) {
    QKeyEvent e(QEvent::KeyPress, Key, Mods);
    QApplication::sendEvent(list, &e);
  };
  const QString info = QStringLiteral("< Information >");
  list->setCurrentRow(2);
  // The selection has to follow the moved line, or the next press would move a different one.
  // Traced from row 2: info, 1, 2 becomes info, 2, 1 and then 2, info, 1 with "Tab 2" at row 0,
  // where a further press does nothing. Two presses down restore the first order and the third has
  // no effect.
  press(Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(names(), (QStringList{info, QStringLiteral("Tab 2"), QStringLiteral("Tab 1")}));
  EXPECT_EQ(list->currentRow(), 1);
  press(Qt::Key_Up, Qt::ControlModifier);
  press(Qt::Key_Up, Qt::ControlModifier);  // at the top: nothing moves
  EXPECT_EQ(names(), (QStringList{QStringLiteral("Tab 2"), info, QStringLiteral("Tab 1")}));
  press(Qt::Key_Down, Qt::ControlModifier);
  press(Qt::Key_Down, Qt::ControlModifier);
  press(Qt::Key_Down, Qt::ControlModifier);  // at the bottom: nothing moves
  EXPECT_EQ(names(), (QStringList{info, QStringLiteral("Tab 1"), QStringLiteral("Tab 2")}));
  press(Qt::Key_Up, Qt::NoModifier);  // a plain arrow only moves the selection
  EXPECT_EQ(names(), (QStringList{info, QStringLiteral("Tab 1"), QStringLiteral("Tab 2")}));

  // The information tab: its three use bits, the others kept.
  ViewSections().Log.InfoTab = 0x15;
  // Finds the line by its text, since the moves above change both its row and the selection.
  list->setCurrentRow(list->row(list->findItems(info, Qt::MatchExactly).front()));
  auto *edit = Find<QPushButton>(d, "bEditTab");
  EXPECT_TRUE(edit->isEnabled());
  fServices.InfoTabBits = 2;
  edit->click();
  // The editor gets only the low three bits: 0x15 & 7 is 5. Its answer 2 replaces just those, and
  // the remaining 0x10 is kept, giving 0x12.
  EXPECT_EQ(fServices.InfoTabSeen, std::vector<int>{5});
  EXPECT_EQ(ViewSections().Log.InfoTab, 0x12);
  EXPECT_NE(fServices.FrameBits & 8u, 0u);
  // An empty answer stands for a cancelled editor and must leave the value alone, unlike an answer
  // of 0, which would clear the three bits.
  fServices.InfoTabBits.reset();
  edit->click();
  EXPECT_EQ(ViewSections().Log.InfoTab, 0x12);

  // The quick-search tab colour and styling.
  auto *colour = Find<QComboBox>(d, "clQSTab");
  EXPECT_EQ(colour->currentText(), QStringLiteral("Green"));  // the stored 32768
  colour->setCurrentIndex(colour->findText(QStringLiteral("Red")));
  Find<QLineEdit>(d, "eQSText")->setText(QStringLiteral("[%]"));
  d.bOK->click();
  ReadBack();
  // Colours are stored with red in the lowest byte, so red is 0x0000FF, and the green shown
  // before, 32768, is 0x008000.
  EXPECT_EQ(WorkplaceSettings().QuickSearchTabColor, 0x0000FF);
  EXPECT_EQ(WorkplaceSettings().QuickSearchStyle, u"[%]");
  std::unique_ptr<TConfigDB> disk = CreateConfigDB(fCdb);
  ASSERT_EQ(disk->MsgListTabCount(), 2);
  EXPECT_EQ(disk->GetMLTab(0)->NameW(), u"Tab 1");
  EXPECT_EQ(disk->GetMLTab(1)->NameW(), u"Tab 2");
}

// The editor still opens and is shown the current bits, but its answer is not taken over: with 6
// accepted, the value would be 6 instead of 1.
TEST_F(PrefMessageListPagesTest, ARestrictedLogOnKeepsTheInformationTabBits) {
  ViewSections().Log.InfoTab = 1;
  TGlobalPrefDlg d(nullptr, 0, {101}, fNeighbours);
  d.show();
  ShowPage(d, "tsTabs");
  Find<QListWidget>(d, "clbTabs")->setCurrentRow(0);
  fServices.InfoTabBits = 6;
  Find<QPushButton>(d, "bEditTab")->click();
  EXPECT_EQ(fServices.InfoTabSeen, std::vector<int>{1});
  EXPECT_EQ(ViewSections().Log.InfoTab, 1);
}

TEST_F(PrefMessageListPagesTest, IgnoredTagsAreStruckOutAndRememberedAfterARestart) {
  fServices.Tags = {u"Music", u"Important", u"Friends"};
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsTags");
    auto *list = Find<QListWidget>(d, "xtTags");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral(" Friends"));
    // The tags are given unsorted and listed in alphabetical order: Friends, Important, Music.
    // Rows used in the tag tests follow the sorted order, and the shown text starts with a space.
    list->setCurrentRow(2);  // Music
    Find<QPushButton>(d, "bIgnoreTag")->click();
    EXPECT_TRUE(list->item(2)->font().strikeOut());
    EXPECT_FALSE(list->item(1)->font().strikeOut());
    d.bOK->click();
  }
  EXPECT_EQ(fServices.TagChanges, 1);
  std::unique_ptr<TConfigDB> disk = CreateConfigDB(fCdb);
  EXPECT_TRUE(TagIgnored(*disk, u"Music"));
  EXPECT_FALSE(TagIgnored(*disk, u"Friends"));
  // The next opening shows it struck out; Cancel keeps it so.
  fNeighbours.ConfigDB = disk.get();
  // This dialog works on the reopened database. That database is declared first, so it is
  // destroyed after the dialog that uses it.
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsTags");
  auto *list = Find<QListWidget>(d, "xtTags");
  EXPECT_TRUE(list->item(2)->font().strikeOut());
  list->setCurrentRow(2);
  Find<QPushButton>(d, "bIgnoreTag")->click();
  d.bCancel->click();
  EXPECT_TRUE(TagIgnored(*CreateConfigDB(fCdb), u"Music"));
}

// Lines alternate between the primary and secondary pairs; a tag's own
// colours, kept with its label, win over them, "default" and "none" do not.
TEST_F(PrefMessageListPagesTest, ATagsOwnColoursOverrideTheListsPair) {
  const struct {
    const char16_t *Tag;
    std::uint32_t Text, Back;
  } labels[] = {{u"Alpha", 0x0000FF, 0x00FF00}, {u"Beta", 0x20000000u, 0x1FFFFFFFu}, {u"Gamma", 0x20000000u, 0xFF0000}};
  for (const auto &l : labels) {
    TTagLabel label;
    label.SetName(l.Tag);
    // The text colour is set as a numbered property and the background through SetColor, which
    // takes a signed value, hence the cast.
    label.SetDword(TTagLabel::tlFontColor, l.Text);
    label.SetColor(static_cast<std::int32_t>(l.Back));
    fDb->SetTagLabel(l.Tag, &label);
  }
  fServices.Tags = {u"Alpha", u"Beta", u"Gamma", u"Delta"};
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsTags");
  // Reads the pairs from the page's own colour boxes, so the expected values hold whatever the
  // default colours are.
  auto colourOf = [&](const char *Box) { return QColourOf(Find<TColourBox>(d, Box)->Colour()); };
  const QColor primaryBack = colourOf("cbMainTagColor"), primaryText = colourOf("cbMainTextTagColor");
  const QColor secondaryBack = colourOf("cbSecTagColor"), secondaryText = colourOf("cbSecTextTagColor");
  auto *list = Find<QListWidget>(d, "xtTags");
  ASSERT_EQ(list->count(), 4);
  // Rows are in sorted order, so Delta comes before Gamma although it was given last. Even rows
  // take the primary pair and odd rows the secondary one. Text and background are decided
  // separately: Gamma, at row 3, keeps the secondary text colour but has its own blue background,
  // 0xFF0000.
  const struct {
    int Row;
    QColor Text, Back;
  } lines[] = {{0, QColor(0xFF, 0, 0), QColor(0, 0xFF, 0)},  // Alpha: both its own
               {1, secondaryText, secondaryBack},           // Beta: "default" and "none"
               {2, primaryText, primaryBack},               // Delta: no label
               {3, secondaryText, QColor(0, 0, 0xFF)}};      // Gamma: its own background only
  for (const auto &l : lines) {
    SCOPED_TRACE(l.Row);
    EXPECT_EQ(list->item(l.Row)->foreground().color(), l.Text);
    EXPECT_EQ(list->item(l.Row)->background().color(), l.Back);
  }
}

TEST_F(PrefMessageListPagesTest, ColourGroupsKeepTheFirstAndRefuseBadHandles) {
  fServices.Groups = {{u"Default", u"", 0, 0, 0xFFFFFF}, {u"Work", u"WORK", Crc32OfAnsi("WORK"), 0xFF, 0xFFFFFF}};
  // One click on "bNewCG" uses up all three inputs. The blank one is refused with text 915, "work"
  // with text 913 because it matches the existing "WORK" regardless of case, and "Home" is
  // accepted.
  fServices.HandleInputs = {u"  ", u"work", u"Home"};
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsColGroups");
  auto *list = Find<QListWidget>(d, "lCGList");
  auto *del = Find<QPushButton>(d, "bDeleteCG");
  ASSERT_EQ(list->count(), 2);
  list->setCurrentRow(0);
  EXPECT_FALSE(del->isEnabled());
  // A click on a disabled button does nothing in Qt, so the first group stays.
  del->click();
  EXPECT_EQ(list->count(), 2);
  Find<QPushButton>(d, "bNewCG")->click();
  ASSERT_EQ(fBoxes->Texts.size(), 2u);
  EXPECT_EQ(fBoxes->Texts[0], GetLngString(915));
  EXPECT_EQ(fBoxes->Texts[1], FormatW(GetLngString(913), {u"work"}));
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 2);
  // Deleting the last line selects the new last line.
  EXPECT_TRUE(del->isEnabled());
  del->click();
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(list->currentRow(), 1);
  d.bOK->click();
  // "Home" was added and deleted again before OK, so just the two original groups are stored.
  ASSERT_EQ(fServices.StoredGroups.size(), 2u);
  EXPECT_EQ(fServices.StoredGroups[1].Handle, u"WORK");
}

// Each line shows its group in the colours of its state, the handle right of
// the header's first section.
TEST_F(PrefMessageListPagesTest, ColourGroupLinesAreDrawnInTheirStatesColours) {
  TPrefColourGroup first{u"Default", u"", 0, 0x000000, 0x00FF00};
  TPrefColourGroup work{u"Work", u"WORK", Crc32OfAnsi("WORK"), 0x000000, 0xFF0000};
  // Goes through pointers to change the groups themselves. This must come before they are copied
  // into fServices.Groups.
  for (TPrefColourGroup *g : {&first, &work}) {
    g->FocusedBack = 0x0000FF;
    g->SelectedBack = 0x00FFFF;
  }
  fServices.Groups = {first, work};
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.resize(900, 700);
  d.show();
  ShowPage(d, "tsColGroups");
  auto *list = Find<QListWidget>(d, "lCGList");
  list->setMinimumHeight(120);
  list->setCurrentRow(1);
  // Lets pending layout and paint events run, so that the item rectangles and the grabbed picture
  // agree.
  QApplication::processEvents();
  const QImage shot = list->viewport()->grab().toImage();
  const qreal scale = shot.devicePixelRatio();
  // Samples one pixel in from the left edge at mid-height, where the line's background is
  // expected. Rectangles are in logical units and the picture in device pixels, so with a scale of
  // 2 a point at x = 1 is read at x = 2.
  auto at = [&](const QRect &Line) {
    return QColor(shot.pixel(static_cast<int>((Line.left() + 1) * scale), static_cast<int>(Line.center().y() * scale)));
  };
  const QRect rest = list->visualItemRect(list->item(0));
  // The rectangle is in viewport coordinates, like the grabbed picture. Whether the list has the
  // focus depends on the platform activating the window, so both outcomes are accepted: red from
  // 0x0000FF or yellow from 0x00FFFF.
  const QRect selected = list->visualItemRect(list->item(1));
  EXPECT_EQ(at(rest), QColor(0, 0xFF, 0));
  // Selected: the focused colours while the list has the focus, else the unfocused ones.
  EXPECT_EQ(at(selected), list->hasFocus() ? QColor(0xFF, 0, 0) : QColor(0xFF, 0xFF, 0));
  EXPECT_EQ(rest.height(), ColourGroupLineHeight(QFontMetrics(QApplication::font()).height()));
}

TEST_F(PrefMessageListPagesTest, TagsAreAddedEditedAndRemovedAndTheColoursStored) {
  fServices.Tags = {u"Music", u"Friends"};
  fBoxes->Answer = IDOK;
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsTags");
    auto *list = Find<QListWidget>(d, "xtTags");
    auto *edit = Find<QPushButton>(d, "bEditTag");
    auto *remove = Find<QPushButton>(d, "bRemoveTag");
    // Nothing is selected when the page opens, so there is no tag to edit or remove.
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(Find<QLineEdit>(d, "etagFont")->text(), QStringLiteral("< default >"));

    // New: a blank name opens the editor again; the new tag is focused.
    fServices.TagInputs = {u" ", u"Links"};
    Find<QPushButton>(d, "bNewTag")->click();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral(" Links"));
    EXPECT_TRUE(edit->isEnabled());
    // The label of a new tag is already on disk while the dialog is still open, without waiting
    // for OK.
    EXPECT_NE(CreateConfigDB(fCdb)->GetTagLabel(u"Links"), nullptr);

    // Edit: the label exists, so its name is read-only.
    fServices.TagInputs = {u"unused"};
    edit->click();
    // One entry for each opening of the editor: two from "bNewTag", for the blank name and for
    // "Links", and a read-only one from "bEditTag".
    EXPECT_EQ(fServices.TagEditorReadOnly, (std::vector<bool>{false, false, true}));

    // Remove asks with the tag's name; Cancel keeps it.
    list->setCurrentRow(2);  // Music
    // The first removal is declined and must change nothing. The second is confirmed, leaving
    // Friends at row 0 and Links at row 1, which the colour checks below rely on as the primary
    // and the secondary line.
    fBoxes->Answer = IDCANCEL;
    remove->click();
    EXPECT_EQ(list->count(), 3);
    fBoxes->Answer = IDOK;
    remove->click();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(fBoxes->Texts.back(), FormatW(GetLngString(3551), {u"Music"}));

    // The colour boxes colour the samples and the lines at once.
    auto *primary = Find<QComboBox>(d, "cbMainTagColor");
    primary->setCurrentIndex(primary->findText(QStringLiteral("Red")));
    EXPECT_EQ(Find<QLabel>(d, "lSampleImportant")->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_EQ(list->item(0)->background().color(), QColor(Qt::red));
    auto *secondaryText = Find<QComboBox>(d, "cbSecTextTagColor");
    secondaryText->setCurrentIndex(secondaryText->findText(QStringLiteral("Blue")));
    EXPECT_EQ(Find<QLabel>(d, "lSampleLinks")->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(list->item(1)->foreground().color(), QColor(Qt::blue));
    d.bOK->click();
  }
  // The removed names are passed on as one text with a line break after the name, and a declined
  // removal leaves no entry.
  EXPECT_EQ(fServices.RemovedTags, (std::vector<std::u16string>{u"Music\r\n"}));
  EXPECT_EQ(fServices.TagRefreshes, 1);
  const TPrefTagColours stored = LoadTagColours(*CreateConfigDB(fCdb)->TagColors());
  EXPECT_EQ(stored.Primary, 0x0000FFu);
  EXPECT_EQ(stored.SecondaryText, 0xFF0000u);
  // A font left at "< default >" is stored as no font at all, not as a named one.
  EXPECT_FALSE(stored.Font.has_value());
}

}  // namespace
