// The header grid offscreen: the field editor's change timer, paste, keys and
// drop-down list over a grid of To, CC and Subject, and a screenshot of the
// grid with an open suggestion list under Xvfb.

#include "composer/ui/header_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>

#include <cstdlib>
#include <set>

#include "composer/header_tags.h"
#include "composer/ui/header_dropdown.h"
#include "composer/ui/header_field_editor.h"
#include "platform/utf.h"
#include "foundation/ui/qt_test_main.h"
#include "foundation/ui/xvfb_test_support.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// What the field editor asked of the field's handler.
struct TRecordingHandler : TXTHeaderEditorHandler {
  int Changes = 0, Parking = 0;
  std::vector<char16_t> Pressed;
  void ProcessChange(TXTInplaceTextEditor &) override { ++Changes; }
  void ProcessKeyPress(TXTInplaceTextEditor &, char16_t &Ch) override { Pressed.push_back(Ch); }
  void ProcessParking(TXTHeaderDropdownModel &, bool &Processed) override {
    // Leaves the key unprocessed, so that a parked space must still reach the edit as text.
    ++Parking;
    Processed = false;
  }
  TXTHdrButtons GetButtons() override { return HdrButton(xhbHistory) | HdrButton(xhbAddrBook); }
};

// sendEvent delivers synchronously and straight to the widget, so a test can check the result on
// its next line, whatever has the focus.
void Key(QWidget *W, int K, Qt::KeyboardModifiers M = Qt::NoModifier, const QString &Text = {}) {
  QKeyEvent press(QEvent::KeyPress, K, M, Text);
  QApplication::sendEvent(W, &press);
  QKeyEvent release(QEvent::KeyRelease, K, M, Text);
  QApplication::sendEvent(W, &release);
}

// Letters get their own key code, 'b' for example Key_A + 1; any other character goes out as
// Key_Space but carries its real text. Only A to Z fit this sum.
void Type(QWidget *W, const QString &Text) {
  for (QChar c : Text) Key(W, c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_Space, {}, c);
}

const std::u16string kLong =
    u"a value long enough to wrap onto a second line of the field editor, and it goes on for a while";

// An editable grid of four rows in the order To, Subject, Tags, CC; the key tests rely on To being
// first and CC last. View, items, columns, site and fields are plain pointers to objects the
// widgets own.
struct TGrid {
  QWidget Host;
  TXTreeView *View;
  TXTHeaderEditorItems *Items;
  TXTHeaderEditorColumns *Columns;
  TXTHeaderGridSite *Site;
  TRecordingHandler Handler;
  TXHeaderField *To, *CC, *Subject, *Tags;
  std::uint64_t Now = 1000;
  std::vector<bool> TabOuts;

  TGrid() {
    Host.resize(520, 240);
    View = new TXTreeView(&Host);
    View->setGeometry(0, 0, 520, 240);
    Items = &SetupHeaderEditorGrid(*View);
    Columns = static_cast<TXTHeaderEditorColumns *>(&View->Columns());
    Site = static_cast<TXTHeaderGridSite *>(Columns->Site());
    Columns->OnGetHeaderHandler = [this](TObject *, TXHeaderField *F, TXTHeaderEditorHandler *&H) {
      // Tags gets no handler, which gives the tests a field that runs on the editor's own
      // behaviour.
      H = F == Tags ? nullptr : &Handler;
    };
    Columns->OnTabOut = [this](TObject *, bool Backward) { TabOuts.push_back(Backward); };
    Items->BeginItemsUpdate();
    To = Items->AddQuick(u"To", u"To", u"ann@example.org");
    Subject = Items->AddQuick(u"Subject", u"Subject", kLong);
    Tags = Items->AddQuick(u"X-Tags", u"Tags", u"work; family");
    CC = Items->AddQuick(u"CC", u"CC", u"");
    Tags->SetBool(hfIsTagList, true);
    Items->EndItemsUpdate();
    Host.show();
    QApplication::processEvents();
    // The setup measured the name column while the grid was still empty, so it is measured again
    // with the rows in place.
    Columns->CalcNameColumnWidth();
    // From here the change timer reads Now, and tests move time by assigning to it. It starts
    // above zero because a due time of 0 means that the timer is off.
    Editor()->Edit()->Clock = [this] { return Now; };
  }
  TXTRichTextEditor *Editor() { return Site->FieldEditor(); }
  QWidget *Edit() { return Editor()->Edit(); }
  // Opens column 1, the value, directly and without a click, then lets pending events run before
  // the test goes on.
  void EditField(TXHeaderField *F) {
    View->EditItem(F->Node, 1, true);
    QApplication::processEvents();
  }
  // Null when no row is under edit.
  TXHeaderField *Edited() { return dynamic_cast<TXHeaderField *>(Site->EditedData()); }
};

}  // namespace

TEST(HeaderFieldEditor, TheChangeTimerWaitsForTwoCharactersAndRestarts) {
  TGrid g;
  g.EditField(g.CC);
  auto *edit = g.Editor()->Edit();
  Type(edit, "a");
  EXPECT_FALSE(edit->ChangeTimerActive());
  Type(edit, "b");
  ASSERT_TRUE(edit->ChangeTimerActive());
  // The second character arrives at 1000 and the wait is 1000 ms, so the timer is due at 2000.
  EXPECT_EQ(edit->ChangeTimerDue(), 2000u);
  g.Now = 1500;
  Type(edit, "c");
  EXPECT_EQ(edit->ChangeTimerDue(), 2500u) << "each change restarts the wait";
  g.Now = 2400;
  edit->CheckChangeTimer();
  // At 2400 the first due time of 2000 has passed but the new one of 2500 has not; no change
  // reported means the restart replaced the old wait.
  EXPECT_EQ(g.Handler.Changes, 0);
  g.Now = 2500;
  // Now equals the due time exactly, which already counts as reached.
  edit->CheckChangeTimer();
  EXPECT_EQ(g.Handler.Changes, 1);
  EXPECT_FALSE(edit->ChangeTimerActive());
  // Loading another row stops the timer.
  Type(edit, "d");
  // The timer must not survive into another row, where it would report a change to the wrong
  // field.
  g.EditField(g.To);
  EXPECT_FALSE(edit->ChangeTimerActive());
}

TEST(HeaderFieldEditor, PasteJoinsLinesAndTakesMailtoAddresses) {
  // The scheme matches in any case, surrounding blanks are dropped and a query from '?' on is cut,
  // but only in address fields: Subject keeps the link whole. In the last case "\r\n" leaves one
  // blank, the lone "\n" vanishes and joins "two" to "three", and the lone "\r" becomes a blank.
  struct Case {
    const char16_t *Clip, *Field, *Pasted;
  } cases[] = {
      {u"MAILTO:ann@example.org", u"To", u"ann@example.org"},
      {u"  mailto:ann@example.org ", u"reply-to", u"ann@example.org"},
      {u"mailto:a@b.org?subject=x", u"CC", u"a@b.org"},
      {u"MAILTO:ann@example.org", u"Subject", u"MAILTO:ann@example.org"},
      {u"one\r\ntwo\nthree\rfour", u"Subject", u"one twothree four"},
  };
  for (const Case &c : cases) EXPECT_EQ(HeaderPasteText(c.Clip, c.Field), c.Pasted) << Utf16ToUtf8(c.Clip);

  TGrid g;
  g.EditField(g.To);
  QGuiApplication::clipboard()->setText(QStringLiteral("MAILTO:bob@example.org"));
  // Emptied first, so that the text compared below is the pasted text alone.
  g.Editor()->SetEditText(u"", false);
  Key(g.Edit(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(g.Editor()->GetEditText(), u"bob@example.org");
  g.EditField(g.Subject);
  g.Editor()->SetEditText(u"", false);
  QGuiApplication::clipboard()->setText(QStringLiteral("MAILTO:bob@example.org\r\nline two"));
  // Shift+Insert is the second paste key and must go through the same filter as Ctrl+V. Here the
  // scheme stays, as Subject holds no addresses, and the line break turns into one blank.
  Key(g.Edit(), Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(g.Editor()->GetEditText(), u"MAILTO:bob@example.org line two");
}

TEST(HeaderFieldEditor, UpDownAndTabMoveBetweenRowsAndLeaveTheGrid) {
  TGrid g;
  g.EditField(g.CC);
  Key(g.Edit(), Qt::Key_Up);
  EXPECT_EQ(g.Edited(), g.Tags) << "Up on a one-line field goes to the previous row";
  Key(g.Edit(), Qt::Key_Down);
  EXPECT_EQ(g.Edited(), g.CC);

  g.EditField(g.Subject);
  ASSERT_GT(g.Columns->GetItemHeight(g.Subject), 30) << "the long value takes two lines";
  const int len = static_cast<int>(kLong.size());
  // Puts the caret at the end of the wrapped value, on its last line, so Up has a line above it
  // within the edit and must not change rows.
  g.Editor()->SetSelectionPos(len, len);
  Key(g.Edit(), Qt::Key_Up);
  EXPECT_EQ(g.Edited(), g.Subject) << "Up on the second line stays in the edit";

  g.EditField(g.CC);
  // CC is the last row, so Tab finds no next row and is handed to the host with Backward false.
  Key(g.Edit(), Qt::Key_Tab);
  EXPECT_EQ(g.TabOuts, std::vector<bool>{false});
  g.EditField(g.To);
  // Qt reports Shift+Tab as Key_Backtab. To is the first row, so this leaves the grid backwards.
  Key(g.Edit(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(g.TabOuts, (std::vector<bool>{false, true}));
  // The host callback only records the call, so To is still under edit and Tab moves on to the row
  // below.
  Key(g.Edit(), Qt::Key_Tab);
  EXPECT_EQ(g.Edited(), g.Subject);
}

TEST(HeaderFieldEditor, HistoryAndSuggestionLists) {
  TGrid g;
  std::vector<std::u16string> history;
  // Reads history by reference: filling the vector later in the test changes what the next
  // Alt+Down shows.
  g.Columns->fOnGetHistory = [&](TObject *, const std::u16string &, TXHeaderField *, TStrings &L) {
    for (auto &h : history) L.Add(h);
  };
  g.EditField(g.To);
  Key(g.Edit(), Qt::Key_Down, Qt::AltModifier);
  EXPECT_FALSE(g.Site->IsDropDownOpen()) << "an empty history does not open";

  std::vector<std::u16string> many;
  // Thirty entries, twice what the list shows at once; from i = 26 the letters start again at 'a',
  // so four entries repeat.
  for (int i = 0; i < 30; ++i) many.push_back(u"person" + std::u16string(1, u'a' + (i % 26)) + u"@example.org");
  g.Columns->SetSuggestionList(many);
  ASSERT_TRUE(g.Site->IsDropDownOpen());
  // The list stops growing at 15 rows and scrolls for the rest.
  EXPECT_EQ(g.Site->List()->ShownRows(), 15);
  EXPECT_EQ(g.Site->List()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  Key(g.Edit(), Qt::Key_Escape, {}, QString(QChar(27)));
  EXPECT_FALSE(g.Site->IsDropDownOpen());

  // After Esc the next Enter is consumed; the one after reaches the handler.
  g.Handler.Pressed.clear();
  // The Esc that closed the list leaves one Enter to be swallowed, so the handler must see nothing
  // yet.
  Key(g.Edit(), Qt::Key_Return, {}, "\r");
  EXPECT_TRUE(g.Handler.Pressed.empty());
  Key(g.Edit(), Qt::Key_Return, {}, "\r");
  EXPECT_EQ(g.Handler.Pressed, std::vector<char16_t>{13});

  // Space in an open history goes to the handler's parking and is still typed.
  history = {u"old@example.org", u"older@example.org"};
  g.Editor()->SetEditText(u"x", false);
  // The caret goes behind the "x", so that the space typed below gives "x " and not " x".
  g.Editor()->SetSelectionPos(1, 1);
  Key(g.Edit(), Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(g.Site->IsDropDownOpen());
  EXPECT_EQ(g.Columns->fDDMode, hdmHistory);
  Key(g.Edit(), Qt::Key_Space, {}, " ");
  EXPECT_EQ(g.Handler.Parking, 1);
  EXPECT_EQ(g.Editor()->GetEditText(), u"x ");
  // Enter with the list open closes it with OK.
  Key(g.Edit(), Qt::Key_Return, {}, "\r");
  EXPECT_FALSE(g.Site->IsDropDownOpen());
}

TEST(HeaderFieldEditor, StoringGrowingAndChoosingFromTheList) {
  TGrid g;
  int fieldChanges = 0;
  g.Items->OnFieldChange = [&](TObject *, TXHeaderField *) { ++fieldChanges; };
  g.EditField(g.CC);
  // The items answer with the editor's text for the field under edit.
  g.Editor()->SetEditText(u"typed", false);
  EXPECT_EQ(g.Items->GetField(u"CC"), u"typed");
  // The new text is still only in the edit; the field keeps its old value until the editor stores
  // it.
  EXPECT_EQ(g.CC->Text(), u"");
  // A long text grows the row and tells the host.
  const int before = g.Columns->GetItemHeight(g.CC);
  // One unbroken word, so the row can grow only if the edit also wraps inside words.
  Type(g.Edit(), QString(90, QChar('w')));
  EXPECT_GT(g.Columns->GetItemHeight(g.CC), before);
  EXPECT_GT(fieldChanges, 0);

  // The handler may rewrite the value as it is stored.
  struct TTrimmer : TRecordingHandler {
    // The text comes by reference, and what the handler leaves in it must end up both in the field
    // and in the edit.
    void FieldDone(std::u16string &Text) override { Text = u"rewritten"; }
  } trimmer;
  g.Columns->OnGetHeaderHandler = [&](TObject *, TXHeaderField *F, TXTHeaderEditorHandler *&H) {
    H = F == g.To ? &trimmer : nullptr;
  };
  // The field has a handler pointer of its own; it is cleared so that the lookup set just above
  // decides which handler this edit gets.
  g.To->Handler = nullptr;
  g.EditField(g.To);
  g.Editor()->SetEditText(u"changed", false);
  g.Editor()->StoreCurrentItemData();
  EXPECT_EQ(g.To->Text(), u"rewritten");
  EXPECT_EQ(g.Editor()->GetEditText(), u"rewritten");

  // A click on an entry of a field without handler puts it into the edit.
  g.EditField(g.Tags);
  g.Columns->SetSuggestionList({u"home", u"work"});
  TXTHeaderDropdownList *list = g.Site->List();
  ASSERT_TRUE(list && list->isVisible());
  // Row numbers start at 0, so this is the second entry, "work". The point lies a little inside
  // the row's top left corner.
  const TRect second = list->Core().RowBand(1);
  const QPoint at(second.Left + 30, second.Top + 2);
  // Mouse events of a scroll area go to its viewport, so they are sent there and in viewport
  // coordinates. The release names the left button as its cause but reports no button as still
  // held.
  QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    {});
  QApplication::sendEvent(list->viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at), Qt::LeftButton, {}, {});
  QApplication::sendEvent(list->viewport(), &release);
  EXPECT_FALSE(list->isVisible());
  // The field held "work; family" before: the chosen entry replaces the whole value and is not
  // added to it.
  EXPECT_EQ(g.Editor()->GetEditText(), u"work");

  // The focus going to another control closes an open list.
  QLineEdit other(&g.Host);
  other.show();
  g.Columns->SetSuggestionList({u"a", u"b"});
  ASSERT_TRUE(g.Site->IsDropDownOpen());
  QFocusEvent focus(QEvent::FocusIn, Qt::OtherFocusReason);
  // The event is sent to the other control alone and the edit gets no FocusOut from it, so the
  // list has to close on the focus arriving elsewhere.
  QApplication::sendEvent(&other, &focus);
  EXPECT_FALSE(g.Site->IsDropDownOpen());
}

TEST(HeaderFieldEditor, TheViewerGridEditsReadOnly) {
  QWidget host;
  host.resize(400, 120);
  auto *view = new TXTreeView(&host);
  view->setGeometry(0, 0, 400, 120);
  TXTHeaderViewerItems &items = SetupHeaderViewerGrid(*view);
  TXHeaderField *to = items.AddQuick(u"To", u"To", u"ann@example.org");
  host.show();
  QApplication::processEvents();
  view->EditItem(to->Node, 1, true);
  auto *site = static_cast<TXTHeaderGridSite *>(static_cast<TXTHeaderEditorColumns &>(view->Columns()).Site());
  TXTRichTextEditor *e = site->FieldEditor();
  EXPECT_STREQ(e->ClassName(), "TXTRichTextViewer");
  EXPECT_TRUE(e->Edit()->isReadOnly());
  EXPECT_FALSE(e->Modified());
  QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
  // Called directly, since the viewer's override must ignore a paste whichever way it is asked
  // for.
  e->PasteFromClipboard();
  EXPECT_EQ(e->GetEditText(), u"ann@example.org");
  // False means the edit is ended without cancelling, and even so the field must keep its value.
  view->HideEditor(false);
  EXPECT_EQ(to->Text(), u"ann@example.org");
}

// Run on its own Xvfb screen by the test below; saves the grid with an open suggestion list.
TEST(HeaderGridScreenshot, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  // The folder comes from the test that starts this one; run by hand without it, the test fails
  // here.
  ASSERT_NE(dir, nullptr);
  TGrid g;
  // The grab below reads the screen from 0, 0 over 520 by 240, the fixture's window size, so the
  // window must sit in the corner without a frame.
  g.Host.move(0, 0);
  g.Host.setWindowFlag(Qt::FramelessWindowHint);
  // Changing a window flag hides a widget that is already shown, so it has to be shown again.
  g.Host.show();
  g.EditField(g.CC);
  g.Editor()->SetEditText(u"jo", false);
  g.Columns->SetSuggestionList({u"John Smith <john@example.org>", u"Joan Doe <joan@example.org>",
                                u"Jordan <jordan@example.org>"});
  // Several rounds, because handling one event can post further layout and paint events.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  ASSERT_TRUE(g.Site->IsDropDownOpen());
  const QImage shot = GrabWhenPainted(0, 0, 520, 240);
  ASSERT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/shot.png"), "PNG"));
}

TEST(HeaderGridScreenshot, GridWithTwoLineValueTagsAndSuggestions) {
  PELLAM_NEED_XVFB();
  TTempDir dir("header-grid-shot");
  // The name must match the disabled test above exactly. The screen of 640 by 400 leaves room for
  // the whole window.
  ASSERT_TRUE(RunShotOnOwnDisplay("HeaderGridScreenshot.DISABLED_ShowAndGrab", dir.Path(), 640, 400));
  const QImage shot(QString::fromStdString(dir / "shot.png"));
  ASSERT_EQ(shot.size(), QSize(520, 240));
  // The stored picture is only written on request; this test does not compare against it.
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/header_grid.png"), "PNG");
  std::set<QRgb> colours;
  // Every second pixel each way gives 260 by 120 samples, enough to tell a painted grid from a
  // blank window without depending on fonts or exact colours.
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 3u);
}
