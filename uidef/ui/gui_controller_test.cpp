/*
 * Builds real Qt windows from one block of definition text and checks that menus, toolbars,
 * popups, shortcuts and status bars stay in step with the properties behind them. The fixture
 * parses the text into a property collection, makes a controller and a window with two named child
 * controls, and a test then applies a layout collection to that window. From there control runs
 * both ways: a test triggers an action and reads the property, or changes the property and reads
 * the action. Signals such as aboutToShow are emitted by hand, so no menu has to open on screen.
 * Delayed work needs the event loop, which Pump drives.
 */
#include "uidef/ui/gui_controller.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "foundation/program_resources.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/xtv_columns.h"
#include "tests/support/recording_canvas.h"
#include "foundation/ui/qt_test_main.h"
#include "uidef/glyphs/glyph_manager.h"
#include "uidef/glyphs/glyph_test_support.h"
#include "uidef/ui/selection_items.h"
#include "uidef/ui/controller_test_support.h"

namespace {

// The commands, layouts and layout collections the tests build windows from.
const char *const kDefinitions =
    "property collection Main {\n"
    "  property Open caption \"&Open\" trigger\n"
    "  property Options caption \"&Options\" trigger\n"
    "  property Wrap caption \"Wrap\" boolean\n"
    "  property Fixed never change caption \"Fixed\" boolean default checked\n"
    "  property Gone caption \"Gone\" trigger\n"
    "  property Opening trigger\n"
    "  property Reload caption \"Reload\" trigger\n"
    "  property Inline caption \"Inline\" trigger\n"
    "  property Indent caption \"Indent\" trigger\n"
    "  property Face font\n"
    "  item FaceName caption \"Font\" linked to Face:NAME\n"
    "  item FaceSize linked to Face:SIZE\n"
    "  item FaceBold caption \"Bold\" linked to Face:BOLD\n"
    "  item Open shortcut \"Ctrl+O\" shortcut \"F3\" linked to Open\n"
    "  item Search caption \"Search\" capture control eSearch\n"
    "  item Send caption \"Send\" linked to Open\n"
    "  property Zoom select from { 10 caption \"10\" 12 caption \"12\" } default 10\n"
    "  property Level select from { 1 caption \"Low\" 2 caption \"High\" integer dynamic query Extra } default 1\n"
    "  property Ink caption \"Ink\" color\n"
    "  item Zoom combo linked to Zoom\n"
    "  item Again caption \"Again\" shortcut \"Ctrl+O\" linked to Reload\n"
    "  item OpenAll caption \"Open &All\" linked to Open with 1\n"
    "}\n"
    "property layout Menu type crc32(\"menubar\") {\n"
    "  use Main\n"
    "  container item File menu caption \"&File\" { item Open item Options <hr> item Wrap item Fixed }\n"
    "  container item Edit menu caption \"Edit\" { item Inline item Indent }\n"
    "  container item More menu caption \"More\" popup trigger Main.Opening { item Gone }\n"
    "  container item View menu caption \"View\" { system item [TOOLBAR_MENU] item Level item Reload }\n"
    "}\n"
    "property layout Bar type crc32(\"toolbar\") caption \"Bar\" {\n"
    "  use Main item Open item Search container combo Send { item Options } }\n"
    "property layout Fmt type crc32(\"toolbar\") caption \"Format\" { use Main item Zoom item Ink }\n"
    "property layout Pop type crc32(\"popupmenu\") { use Main item Open item Options default }\n"
    "property layout Keys type crc32(\"shortcuts\") { use Main item Options item Nowhere.Thing }\n"
    "layout collection Docked { crc32(\"menubar\") [Menu] crc32(\"toolbar\") [Bar] linked to \"TopDock;0;0\"\n"
    "  crc32(\"toolbar\") [Fmt] linked to \"TopDock;1;0\"\n"
    "  crc32(\"popupmenu\") [Pop] linked to \"list\" crc32(\"shortcuts\") [Keys] }\n"
    "property layout FontBar type crc32(\"toolbar\") { use Main item FaceName item FaceSize item FaceBold }\n"
    "property layout Status type crc32(\"statusbar\") { use Main item Wrap item Open item Nowhere.Missing }\n"
    "layout collection Plain { crc32(\"menubar\") [Menu] }\n"
    "layout collection Fonts { crc32(\"toolbar\") [FontBar] linked to \"TopDock;0;0\" }\n"
    "property layout Twice type crc32(\"menubar\") {\n"
    "  use Main\n"
    "  container item A menu caption \"A\" { item Open item OpenAll }\n"
    "  container item B menu caption \"B\" { item Open item Again }\n"
    "}\n"
    "property layout TwiceKeys type crc32(\"shortcuts\") { use Main item Open }\n"
    "layout collection Doubled { crc32(\"menubar\") [Twice] crc32(\"shortcuts\") [TwiceKeys] }\n";

// The window is a member, so it outlives the controller, which TearDown destroys first. Tests that
// add their own windows, caches or clients as locals must think of the same order, because the
// controller still exists when a test body ends unless the test resets it.
class GuiControllerTest : public ControllerTest {
protected:
  // The base set-up has to run first, and the definitions must be parsed before a layout
  // collection can be applied from them.
  void SetUp() override {
    ControllerTest::SetUp();
    Define(kDefinitions, u"Main");
    // The controller reads the time through this lambda at each call. The tests here leave fNow at
    // 0, so a delay that runs out during Pump is measured by the event loop and not by this clock.
    fController = std::make_unique<TGuiController>(M(), [this] { return fNow; });
    // The definitions refer to these two controls by object name: the popup layout is linked to
    // "list" and the Search item captures "eSearch". They must exist before a layout is applied,
    // and the window owns them as their Qt parent.
    auto *list = new QWidget(&fWindow);
    list->setObjectName(QStringLiteral("list"));
    fSearch = new QLineEdit(&fWindow);
    fSearch->setObjectName(QStringLiteral("eSearch"));
  }
  // The controller was built on M(), so it goes before the base class takes its part of the
  // fixture down.
  void TearDown() override {
    fController.reset();
    ControllerTest::TearDown();
  }
  // Looks in the window's own collection, not in its root. The two hold different property objects
  // for the same id, which matters to the tests that compare pointers or set images on the root.
  TProperty *Prop(const std::u16string &Name) { return fCol->FindProperty(Id(Name)); }
  void Apply(const std::u16string &LayoutCollection) {
    fController->ApplyLayoutCollection(fWindow, *fCol, Id(LayoutCollection));
  }
  // Compares titles without "&", since accelerator marks can be added or moved when a menu opens.
  // Gives null when no title matches, so callers that go on to use the menu assert on it first.
  QMenu *TopMenu(const QString &Title) {
    for (QAction *a : fWindow.menuBar()->actions())
      if (a->menu() && a->text().remove(u'&') == Title) return a->menu();
    return nullptr;
  }
  // A menu text can carry its shortcut after a tab. Only the part before the tab is compared,
  // without "&", so the text "&Open", a tab and "Ctrl+O" is found as "Open". The first match wins.
  static QAction *Entry(QMenu *Menu, const QString &Text) {
    for (QAction *a : Menu->actions())
      if (a->text().section(u'\t', 0, 0).remove(u'&') == Text) return a;
    return nullptr;
  }

  // Runs the event loop until Done answers true or Ms milliseconds passed.
  static void Pump(const std::function<bool()> &Done, int Ms = 5000) {
    // Done is asked before events are processed, so a condition that already holds returns at
    // once. Running out of time is not reported, and callers check the outcome themselves. A Done
    // that stays false turns the call into a plain wait of Ms milliseconds.
    QElapsedTimer t;
    t.start();
    while (!Done() && t.elapsed() < Ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  std::uint64_t fNow = 0;
  QMainWindow fWindow;
  // Owned by its Qt parent, which changes from the window to a toolbar and back as the interface
  // is built and released.
  QLineEdit *fSearch = nullptr;
  std::unique_ptr<TGuiController> fController;
};

// Walks through one build of the Docked collection: accelerators first, then commands in both
// directions, then the toolbars and popups. The steps share one window, so a property changed
// early keeps its new state for the later checks.
TEST_F(GuiControllerTest, MenusToolbarsAndPopupsAreBuiltAndBound) {
  Apply(u"Docked");
  QMenu *file = TopMenu("File");
  ASSERT_NE(file, nullptr);
  // Automatic accelerators, given as a menu opens: the marked letters stay,
  // a clash moves on.
  const auto texts = [&] {
    // Separators are left out, so the <hr> in the File menu does not show up as an empty text. The
    // shortcut after the tab is cut off too.
    QStringList out;
    for (QAction *a : file->actions())
      if (!a->isSeparator()) out << a->text().section(u'\t', 0, 0);
    return out;
  };
  EXPECT_EQ(texts(), (QStringList{"&Open", "&Options", "Wrap", "Fixed"})) << "a hidden menu has its own marks only";
  emit file->aboutToShow();
  // "&Open" holds O, so "&Options" cannot keep it and moves to its next letter, p. Wrap and Fixed
  // had no mark and get their free first letters, W and F.
  EXPECT_EQ(texts(), (QStringList{"&Open", "O&ptions", "&Wrap", "&Fixed"}));
  // "i", "l" and "I" are never chosen.
  QStringList edit;
  emit TopMenu("Edit")->aboutToShow();
  for (QAction *a : TopMenu("Edit")->actions()) edit << a->text();
  EXPECT_EQ(edit, (QStringList{"I&nline", "In&dent"}));
  std::vector<std::u16string> fired;
  TRecordingClient client;
  client.OnChange = [&](TProperty &P) { fired.push_back(GetCRC32Name(P.Id())); };
  // The client lives on the stack, so the shared pointer gets a deleter that does nothing. The
  // client must be unregistered before the test ends, because the collection outlives it.
  auto shared = std::shared_ptr<TRecordingClient>(&client, [](TRecordingClient *) {});
  fCol->RegisterPropertyClient(shared);
  Entry(file, "Options")->trigger();
  EXPECT_EQ(fired, std::vector<std::u16string>{u"Options"});
  // A boolean follows its property both ways.
  QAction *wrap = Entry(file, "Wrap");
  ASSERT_TRUE(wrap->isCheckable());
  wrap->trigger();
  EXPECT_TRUE(Prop(u"Wrap")->GetAsBoolean());
  // Set from the property's side this time: the check mark has to go without the action being
  // triggered.
  Prop(u"Wrap")->SetAsBoolean(false);
  EXPECT_FALSE(wrap->isChecked());
  Prop(u"Options")->Enable(false);
  EXPECT_FALSE(Entry(file, "Options")->isEnabled());
  // A boolean that never changes shows no check mark.
  EXPECT_FALSE(Entry(file, "Fixed")->isCheckable());
  // Toolbar, popup of the named control, and the customisation popup on the dock.
  const std::vector<QToolBar *> bars = fController->Toolbars(fWindow);
  // Docked names two toolbar layouts, Bar and Fmt. Bar comes first, which the other tests rely on
  // when they take the toolbar at index 0.
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(fWindow.toolBarArea(bars[0]), Qt::TopToolBarArea);
  EXPECT_EQ(bars[0]->contextMenuPolicy(), Qt::CustomContextMenu);
  ASSERT_NE(fController->CustomizePopup(fWindow), nullptr);
  EXPECT_EQ(fController->CustomizePopup(fWindow)->actions().size(), 5);  // two toggles, separator, lock, customise
  ASSERT_NE(fController->Popup(fWindow, "list"), nullptr);
  // The Pop layout lists Open and Options, and it is found under the object name of the control it
  // is linked to.
  EXPECT_EQ(fController->Popup(fWindow, "list")->actions().size(), 2);
  fCol->UnregisterPropertyClient(shared);
}

// Plain holds a menu bar and nothing else. With no toolbar there is no dock to click on, while the
// submenu for customising can still be had.
TEST_F(GuiControllerTest, AWindowWithoutDocksHasNoDockPopupButItsSubmenu) {
  Apply(u"Plain");
  EXPECT_EQ(fController->CustomizePopup(fWindow), nullptr);
  EXPECT_NE(fController->CustomizeSubmenu(fWindow), nullptr);
  EXPECT_TRUE(fController->Toolbars(fWindow).empty());
}

TEST_F(GuiControllerTest, ApplyingTwiceBuildsOnceAndRecreatingTwiceRebuildsOnce) {
  Apply(u"Docked");
  Apply(u"Docked");
  // The second Apply finds the window already carrying this layout collection and leaves it alone.
  EXPECT_EQ(fController->BuildCount(), 1);
  EXPECT_EQ(fWindow.findChildren<QToolBar *>().size(), 2);
  fController->TimedInterfaceRecreate();
  fController->TimedInterfaceRecreate();
  EXPECT_EQ(fController->BuildCount(), 1);  // nothing before the delay
  // The first wait ends as soon as one rebuild is seen. The second runs a further 300 ms with a
  // condition that stays false, to give a second rebuild time to show up if the two requests had
  // not been merged.
  Pump([&] { return fController->BuildCount() > 1; });
  Pump([] { return false; }, 300);
  EXPECT_EQ(fController->BuildCount(), 2);
  // Two toolbars and not four: the rebuild removed the old ones before the count was taken.
  EXPECT_EQ(fWindow.findChildren<QToolBar *>().size(), 2);
}

// The Keys layout lists Nowhere.Thing, which no collection defines. The build carries on with the
// other items and leaves a log line naming both parts of the reference.
TEST_F(GuiControllerTest, AnUnresolvedShortcutItemIsLogged) {
  Apply(u"Docked");
  EXPECT_NE(ExLog().find("Item reference is not resolved [Nowhere].[Thing]"), std::string::npos) << ExLog();
  EXPECT_NE(ExLog().find("GUIDEF"), std::string::npos);
}

// Open stands in the menu, the toolbar and the popup, yet its keys must sit on a single action. Qt
// treats a key held by several active actions as ambiguous and triggers none of them.
TEST_F(GuiControllerTest, TheFirstShortcutWorksThroughTheWindowsGlobalActions) {
  Apply(u"Docked");
  int opened = 0;
  TRecordingClient client;
  client.OnChange = [&](TProperty &P) { opened += P.Id() == Id(u"Open"); };
  auto shared = std::shared_ptr<TRecordingClient>(&client, [](TRecordingClient *) {});
  fCol->RegisterPropertyClient(shared);
  QAction *global = nullptr;
  int carriers = 0;
  // The search covers actions at each depth below the window, so a toolbar button or menu entry
  // that also held the key would raise the count above 1.
  for (QAction *a : fWindow.findChildren<QAction *>())
    if (a->shortcut() == QKeySequence(QStringLiteral("Ctrl+O"))) global = a, ++carriers;
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(carriers, 1);  // the toolbar button and the popup entry carry none
  // An action answers to its shortcut only where it is attached to a widget. Being in the window's
  // own action list makes the key work wherever the focus is in that window.
  EXPECT_TRUE(fWindow.actions().contains(global));
  // The further shortcut is a secondary one of the same action.
  EXPECT_EQ(global->shortcuts(), (QList<QKeySequence>{QKeySequence("Ctrl+O"), QKeySequence("F3")}));
  global->trigger();
  EXPECT_EQ(opened, 1);
  // The menu entry shows the shortcut without owning it (no ambiguity).
  EXPECT_TRUE(Entry(TopMenu("File"), "Open")->shortcut().isEmpty());
  // The key is part of the visible text, after a tab, which Qt draws in the shortcut column of the
  // menu.
  EXPECT_TRUE(Entry(TopMenu("File"), "Open")->text().contains(u'\t'));
  fCol->UnregisterPropertyClient(shared);
}

// A command placed in two menus and the shortcut list has one window-wide
// action for its keys, so that Qt finds no ambiguity; another command
// claiming a taken key leaves it to the first, and the clash is logged.
TEST_F(GuiControllerTest, EachKeyOfAWindowHasOneActionWhereverItsCommandIsPlaced) {
  Apply(u"Doubled");
  int opened = 0, reloaded = 0;
  TRecordingClient client;
  client.OnChange = [&](TProperty &P) {
    opened += P.Id() == Id(u"Open");
    reloaded += P.Id() == Id(u"Reload");
  };
  auto shared = std::shared_ptr<TRecordingClient>(&client, [](TRecordingClient *) {});
  fCol->RegisterPropertyClient(shared);
  for (const char *key : {"Ctrl+O", "F3"}) {
    std::vector<QAction *> carriers;
    // Looks at the whole shortcut list, since F3 is a secondary key and shortcut() would give just
    // Ctrl+O.
    for (QAction *a : fWindow.findChildren<QAction *>())
      if (a->shortcuts().contains(QKeySequence(QString::fromLatin1(key)))) carriers.push_back(a);
    ASSERT_EQ(carriers.size(), 1u) << key;
    EXPECT_TRUE(fWindow.actions().contains(carriers[0])) << key;
    carriers[0]->trigger();
  }
  // Once through Ctrl+O and once through F3. Reload, whose item Again also asks for Ctrl+O, is not
  // reached by either key.
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(reloaded, 0);
  // Both menu entries still show the key.
  EXPECT_TRUE(Entry(TopMenu("A"), "Open")->text().endsWith(QKeySequence("Ctrl+O").toString(QKeySequence::NativeText)));
  EXPECT_TRUE(Entry(TopMenu("B"), "Open")->text().contains(u'\t'));
  EXPECT_NE(ExLog().find("Shortcut Ctrl+O of [Reload] is taken by [Open]"), std::string::npos) << ExLog();
  fCol->UnregisterPropertyClient(shared);
}

// Gone is the sole entry of the More menu. Hiding it before the build must hide the submenu as
// well, and showing it again must bring the submenu back without a rebuild.
TEST_F(GuiControllerTest, ASubmenuOfHiddenEntriesHidesAndComesBack) {
  Prop(u"Gone")->Show(false);
  Apply(u"Docked");
  QAction *more = nullptr;
  for (QAction *a : fWindow.menuBar()->actions())
    if (a->text().remove(u'&') == "More") more = a;
  ASSERT_NE(more, nullptr);
  EXPECT_FALSE(more->isVisible());
  Prop(u"Gone")->Show(true);
  EXPECT_TRUE(more->isVisible());
}

// The search box was made by the window's side, not by the controller, so it is only lent to the
// toolbar. It has to be handed back before the toolbar is destroyed, because a Qt widget deletes
// its children.
TEST_F(GuiControllerTest, ACapturedControlMovesIntoTheToolbarAndBack) {
  Apply(u"Docked");
  QToolBar *bar = fController->Toolbars(fWindow).at(0);
  EXPECT_TRUE(bar->isAncestorOf(fSearch));
  fController->ReleaseInterface(fWindow);
  ASSERT_EQ(fSearch->parentWidget(), &fWindow);
  EXPECT_TRUE(fWindow.findChildren<QToolBar *>().isEmpty());
  EXPECT_EQ(fController->BindingCount(), 0);
}

// A menu can be deleted by Qt without a word to the controller. The bindings of its entries must
// leave by themselves, or the next property change would write to actions that no longer exist.
TEST_F(GuiControllerTest, BindingsLeaveWithTheActionsQtFrees) {
  Apply(u"Docked");
  const int before = fController->BindingCount();
  delete TopMenu("File");
  EXPECT_LT(fController->BindingCount(), before);
  Prop(u"Wrap")->SetAsBoolean(true);  // no binding points at a freed action
}

TEST_F(GuiControllerTest, AToolbarButtonAndItsMenuTwinShareOneIndexInBothCaches) {
  // The skin refers to this strip as ctlstrip.png, so it is registered before the skin is loaded.
  // At 96 by 32 it holds three cells of 32 by 32, and the skin names the first two.
  RegisterProgramResource(u"CTLSTRIP_PNG", glyphtest::EncodePng(glyphtest::PlacePattern(96, 32)));
  TXMLGlyphParser glyphs;
  ASSERT_TRUE(glyphs.LoadFromBuffer(
      "<skin><sizes><size id=\"MenuIcons\" width=\"16\" height=\"16\"/><size id=\"ToolbarIcons\" width=\"32\" "
      "height=\"32\"/></sizes><bitmaps><bitmap id=\"strip\" file=\"ctlstrip.png\"/></bitmaps><glyphs><source "
      "bitmap=\"strip\" width=\"32\" height=\"32\"/><grid/><glyph id=\"Send\" col=\"0\" row=\"0\"/>"
      "<glyph id=\"Other\" col=\"1\" row=\"0\"/></glyphs></skin>",
      true));
  TGlyphManager manager(glyphs);
  TImageCache &menu = manager.GetNamedGlyphSet("MenuIcons");
  TImageCache &toolbar = manager.GetNamedGlyphSet("ToolbarIcons");
  // The caches must be set before the layout is applied, as the images are looked up while the
  // items are built.
  fController->SetImageCaches(&menu, &toolbar);
  // Options (menu and popup only) is met first, Open then in menu and toolbar.
  fCol->GetRoot()->FindProperty(Id(u"Options"))->SafeGuiTag()->SetImageRef(Id(u"Other"));
  // The images are set on the root's commands, and the items built from the window's collection
  // are expected to show them.
  fCol->GetRoot()->FindProperty(Id(u"Open"))->SafeGuiTag()->SetImageRef(Id(u"Send"));
  Apply(u"Docked");
  const int other = fController->ImageIndexOf(Id(u"Other"));
  const int send = fController->ImageIndexOf(Id(u"Send"));
  ASSERT_GE(other, 0);
  ASSERT_GE(send, 0);
  EXPECT_NE(other, send);
  // One index serves both caches. Were each filled on its own, Other could take 0 and Send 1 in
  // the menu cache, while Send took 0 in the toolbar cache. Entries must therefore be added to
  // both together, which is why the counts agree as well.
  EXPECT_EQ(menu.GetImageIndex(Id(u"Send")), toolbar.GetImageIndex(Id(u"Send")));
  EXPECT_EQ(menu.Images().Count(), toolbar.Images().Count());
  EXPECT_FALSE(Entry(TopMenu("File"), "Open")->icon().isNull());
  QToolBar *bar = fController->Toolbars(fWindow).at(0);
  EXPECT_FALSE(bar->actions().at(0)->icon().isNull());
  // The interface goes while the caches still exist: they belong to the local glyph manager, which
  // ends with this test, whereas the controller ends in TearDown.
  fController->ReleaseInterface(fWindow);
}

// Rejects every text typed for Zoom, as a window that checks its input would.
class TRejectingClient : public IPropertyClient, public IAdvancedPropertyClient {
public:
  void PropertyValueChanged(TProperty &, std::uint32_t) override {}
  // Refuses without looking at the property or the text, and leaves the text as it came.
  void AssignTextValue(TProperty &, std::uint32_t, std::u16string &, TValueAction &Action) override { Action = vaReject; }
  void GetTextValue(TProperty &P, std::uint32_t, std::u16string &Text) override { Text = P.GetAsString(); }
};

TEST_F(GuiControllerTest, SelectionComboColourAndGroupItemsFollowTheirProperties) {
  auto rejecting = std::make_shared<TRejectingClient>();
  fCol->RegisterPropertyClient(rejecting);
  Apply(u"Docked");
  // The Zoom box is the one combo box in Docked; Level, also a selection, is placed in a menu and
  // shows as entries there.
  auto *combo = fWindow.findChild<QComboBox *>();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->currentText(), "10");
  combo->setEditText("12");
  // Setting the edit text from code does not make Qt report the end of editing, so the signal is
  // emitted by hand.
  emit combo->lineEdit()->editingFinished();
  // "12" is the caption of an entry, so its value is taken even though the client refuses typed
  // text. Only a text that matches no entry, such as "abc" below, is turned down, and the box then
  // goes back to the caption of the current value.
  EXPECT_EQ(Prop(u"Zoom")->GetAsInteger(), 12);
  combo->setEditText("abc");
  emit combo->lineEdit()->editingFinished();
  EXPECT_EQ(combo->currentText(), "12");
  EXPECT_EQ(Prop(u"Zoom")->GetAsInteger(), 12);
  Prop(u"Zoom")->SetAsInteger(10);
  EXPECT_EQ(combo->currentText(), "10");

  auto *ink = fWindow.findChild<TColorSelectorItem *>();
  ASSERT_NE(ink, nullptr);
  // The colour goes from the item to the property first and then the other way, with different
  // values, so that a step that did nothing would be seen.
  ink->SetColor(0x0000FF);
  EXPECT_EQ(Prop(u"Ink")->GetAsColor(), 0x0000FFu);
  Prop(u"Ink")->SetAsColor(0x00FF00);
  EXPECT_EQ(ink->Color(), 0x00FF00u);

  QMenu *view = TopMenu("View");
  ASSERT_NE(view, nullptr);
  // The Level item stands in the menu as one entry for each choice. High has the value 2, and
  // choosing Low through the property must take its check mark away.
  QAction *high = Entry(view, "High");
  ASSERT_NE(high, nullptr);
  high->trigger();
  EXPECT_EQ(Prop(u"Level")->GetAsInteger(), 2);
  EXPECT_TRUE(high->isChecked());
  Prop(u"Level")->SetSelection(1, true);
  EXPECT_FALSE(high->isChecked());
  fController->ReleaseInterface(fWindow);
  fCol->UnregisterPropertyClient(rejecting);
}

TEST_F(GuiControllerTest, OpeningASubmenuTriggersItsPopupTrigger) {
  Apply(u"Docked");
  int opened = 0;
  TRecordingClient client;
  client.OnChange = [&](TProperty &P) { opened += P.Id() == Id(u"Opening"); };
  auto shared = std::shared_ptr<TRecordingClient>(&client, [](TRecordingClient *) {});
  fCol->RegisterPropertyClient(shared);
  QMenu *more = TopMenu("More");
  ASSERT_NE(more, nullptr);
  // The submenu's own signal fires the property named as its popup trigger, Main.Opening, once for
  // this opening.
  emit more->aboutToShow();
  EXPECT_EQ(opened, 1);
  emit TopMenu("File")->aboutToShow();  // a submenu without a trigger triggers nothing
  EXPECT_EQ(opened, 1);
  fCol->UnregisterPropertyClient(shared);
}

// Follows one controller through its two delayed jobs, the saving of the configuration and the end
// of the creation period. The counter is captured by reference, so it must outlive the controller,
// which is destroyed inside the test.
TEST_F(GuiControllerTest, SaveRequestsWriteOnceAfterTheDelayAndBuildsStartACreationPeriod) {
  int writes = 0;
  fController->WriteUserConfig = [&] { ++writes; };
  EXPECT_FALSE(fController->CreationMode());
  Apply(u"Plain");
  EXPECT_TRUE(fController->CreationMode());
  fController->SaveUserConfig();
  fController->SaveUserConfig();
  EXPECT_TRUE(fController->ConfigSavePending());
  // A request only marks the save as pending. The two requests end in one write, made from the
  // event loop.
  EXPECT_EQ(writes, 0);
  Pump([&] { return writes > 0; }, 10000);
  EXPECT_EQ(writes, 1);
  EXPECT_FALSE(fController->ConfigSavePending());
  Pump([&] { return !fController->CreationMode(); }, 10000);
  EXPECT_FALSE(fController->CreationMode());
  // A request still pending when the controller goes is written then.
  fController->SaveUserConfig();
  fController.reset();
  // The count goes from 1 to 2 without the event loop running, so the write happens while the
  // controller is being destroyed and WriteUserConfig must still be callable then.
  EXPECT_EQ(writes, 2);
}

TEST_F(GuiControllerTest, ListHeadersDrawTheControllersSortGlyphsWhileItLives) {
  // At 64 by 32 the strip holds two cells, the first for descending and the second for ascending.
  RegisterProgramResource(u"SORTSTRIP_PNG", glyphtest::EncodePng(glyphtest::PlacePattern(64, 32)));
  TXMLGlyphParser glyphs;
  ASSERT_TRUE(glyphs.LoadFromBuffer(
      "<skin><sizes><size id=\"ListIcons\" width=\"16\" height=\"16\"/></sizes><bitmaps><bitmap id=\"strip\" "
      "file=\"sortstrip.png\"/></bitmaps><glyphs><source bitmap=\"strip\" width=\"32\" height=\"32\"/><grid/>"
      "<glyph id=\"mlvSortDesc\" col=\"0\" row=\"0\"/><glyph id=\"mlvSortAsc\" col=\"1\" row=\"0\"/></glyphs></skin>",
      true));
  TGlyphManager manager(glyphs);
  fController->SetGlyphManager(&manager);
  // The columns are given no controller and no glyph manager, yet their headers change with the
  // controller's life. The glyphs reach them through state shared outside these calls, which the
  // controller has to withdraw when it goes.
  TXTVColumns columns;
  columns.Add(5, 100);
  columns.Add(2, 100);
  // The sign gives the direction: -5 sorts column 5 descending, and 2 sorts column 2 ascending as
  // the second key.
  columns.SetSortingSilent({-5, 2});
  const auto draw = [&] {
    TRecordingCanvas canvas;
    for (int col = 0; col < 2; ++col)
      columns.DrawHeader(col, canvas, TRect{}, 0, TRect{100 * col, 0, 100 * col + 100, 20});
    return canvas;
  };
  TRecordingCanvas withController = draw();
  const auto bitmaps = withController.CallsStartingWith("Bitmap ");
  ASSERT_EQ(bitmaps.size(), 2u);
  EXPECT_EQ(bitmaps[0], "Bitmap 2,0 16x16 opacity 255");  // at the top left of the header's content
  EXPECT_EQ(bitmaps[1], "Bitmap 102,0 16x16 opacity 255");
  // Descending takes the first glyph, ascending the second.
  TImageCache &list = manager.GetNamedGlyphSet("ListIcons");
  TBitmap32 desc, asc;
  ASSERT_TRUE(list.Images().GetLegacyBitmap(list.GetImageIndex(GlyphIdOf(u"mlvSortDesc")), desc));
  ASSERT_TRUE(list.Images().GetLegacyBitmap(list.GetImageIndex(GlyphIdOf(u"mlvSortAsc")), asc));
  ASSERT_EQ(withController.Bitmaps.size(), 2u);
  EXPECT_EQ(withController.Bitmaps[0].Pixel(3, 3), desc.Pixel(3, 3));
  EXPECT_EQ(withController.Bitmaps[1].Pixel(3, 3), asc.Pixel(3, 3));
  // Shows that the two glyphs differ at the pixel compared above. If they were alike, swapped
  // glyphs would pass unnoticed.
  EXPECT_NE(desc.Pixel(3, 3), asc.Pixel(3, 3));
  // The mark moves the rank 16 pixels on.
  const auto texts = withController.CallsStartingWith("Text ");
  ASSERT_FALSE(texts.empty());
  // The mark starts at x 2 and is 16 wide, so the rank begins at 2 + 16 = 18.
  EXPECT_NE(texts[0].find(" 18,0,"), std::string::npos) << texts[0];
  // Without the controller the header draws its own 12-pixel arrows.
  fController.reset();
  const auto own = draw().CallsStartingWith("Bitmap ");
  ASSERT_EQ(own.size(), 2u);
  // The header is 20 high and the arrow 12, so it is centred at (20 - 12) / 2 = 4.
  EXPECT_EQ(own[0], "Bitmap 2,4 12x12 opacity 255");
}

// Three items are linked to parts of one font property. Each must change its own part and leave
// the others as they were.
TEST_F(GuiControllerTest, FontNameSizeAndStyleItemsSetTheirSubValues) {
  Apply(u"Fonts");
  auto *name = fWindow.findChild<QFontComboBox *>();
  ASSERT_NE(name, nullptr);
  QComboBox *size = nullptr;
  // A font combo box is itself a combo box and turns up in this search, so it is skipped to find
  // the size box.
  for (QComboBox *c : fWindow.findChildren<QComboBox *>())
    if (c != name) size = c;
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->count(), 16);
  EXPECT_EQ(size->itemText(15), "72");
  // Unset sub-values show as empty boxes.
  EXPECT_TRUE(name->currentText().isEmpty());
  EXPECT_TRUE(size->currentText().isEmpty());
  TProperty *face = Prop(u"Face");
  emit size->textActivated("12");
  EXPECT_EQ(face->GetAsInteger(kSidSize), 12);
  // Only the name part is written; the size box must go on showing the 12 chosen before.
  face->SetAsString(u"Courier", kSidName);
  EXPECT_EQ(name->currentText(), "Courier");
  EXPECT_EQ(size->currentText(), "12");
  name->setEditText("Serif");
  emit name->lineEdit()->editingFinished();
  EXPECT_EQ(face->GetAsString(kSidName), u"Serif");
  // A style item toggles its style and shows it checked.
  QToolBar *bar = fController->Toolbars(fWindow).at(0);
  QAction *bold = nullptr;
  for (QAction *a : bar->actions())
    if (a->text().remove(u'&') == "Bold") bold = a;
  ASSERT_NE(bold, nullptr);
  ASSERT_TRUE(bold->isCheckable());
  // Triggered twice, so that both the setting and the clearing of the style are seen on the
  // property and on the button.
  bold->trigger();
  EXPECT_TRUE(face->GetAsBoolean(kSidBold));
  EXPECT_TRUE(bold->isChecked());
  bold->trigger();
  EXPECT_FALSE(face->GetAsBoolean(kSidBold));
  EXPECT_FALSE(bold->isChecked());
  fController->ReleaseInterface(fWindow);
}

// A window that makes its status bar whenever its interface is built.
class TStatusWindow : public QMainWindow {
public:
  // Controller and StatusLayout must be set before a layout collection is applied to the window,
  // because the event handler uses both during that call.
  TGuiController *Controller = nullptr;
  std::uint32_t StatusLayout = 0;
  int Built = 0;
  bool event(QEvent *E) override {
    // The type of this event is asked for at run time, so it is compared with if and not in a
    // switch. The event is finished here and does not go on to QMainWindow.
    if (E->type() == InterfaceBuiltEvent()) {
      ++Built;
      Controller->CreateStatusbar(*this, StatusLayout);
      return true;
    }
    return QMainWindow::event(E);
  }
};

TEST_F(GuiControllerTest, AWindowMakesItsStatusBarWhenItsInterfaceIsBuilt) {
  TStatusWindow window;
  window.Controller = fController.get();
  window.StatusLayout = Id(u"Status");
  EXPECT_EQ(fController->CreateStatusbar(window, Id(u"Status")), nullptr);  // no interface yet
  fController->ApplyLayoutCollection(window, *fCol, Id(u"Plain"));
  // The count is checked without running the event loop, so the event has arrived by the time
  // ApplyLayoutCollection returns.
  EXPECT_EQ(window.Built, 1);
  // Looked up anew at each call, since a rebuild replaces the toolbar inside the status bar.
  // QMainWindow makes an empty status bar when there is none, so the chain does not meet a null.
  const auto bars = [&] { return window.statusBar()->findChildren<QToolBar *>(); };
  ASSERT_EQ(bars().size(), 1);
  QStringList texts;
  for (QAction *a : bars().at(0)->actions()) texts << a->text();
  // Menu captions, no shortcut text, and a placeholder for what is not defined.
  EXPECT_EQ(texts, (QStringList{"Wrap", "&Open", "** Missing **"}));
  bars().at(0)->actions().at(0)->trigger();
  EXPECT_TRUE(Prop(u"Wrap")->GetAsBoolean());
  fController->RecreateNow();
  EXPECT_EQ(window.Built, 2);
  // Still one after the second build: the old bar was removed before or while the new one was
  // made.
  EXPECT_EQ(bars().size(), 1);
  fController->ReleaseInterface(window);
  EXPECT_TRUE(bars().isEmpty());
  EXPECT_EQ(fController->CreateStatusbar(window, Id(u"Nowhere")), nullptr);
}

TEST(LayoutTypeNameTest, NamesTheFourTypesAndNothingElse) {
  EXPECT_EQ(LayoutTypeName(0x1CD3A16D), "menubar");
  EXPECT_EQ(LayoutTypeName(0x5F7F6AB3), "toolbar");
  EXPECT_EQ(LayoutTypeName(0xB648CD65), "popupmenu");
  EXPECT_EQ(LayoutTypeName(0x59A4094B), "shortcuts");
  EXPECT_EQ(LayoutTypeName(0xC074A837), "???");
}

// A window that notes when its interface is built.
class TNotedWindow : public QMainWindow {
public:
  // Several windows write to one log, so the order of builds across them can be read from it. The
  // log is held by reference and must outlive the windows.
  TNotedWindow(std::vector<std::string> &Log, std::string Name) : fLog(Log), fName(std::move(Name)) {}
  bool event(QEvent *E) override {
    if (E->type() == InterfaceBuiltEvent()) fLog.push_back(fName);
    return QMainWindow::event(E);
  }

private:
  std::vector<std::string> &fLog;
  std::string fName;
};

// Three windows in two categories show how the controller groups, finds, rebuilds and releases
// them. Window a uses fCol, b a duplicate of Main, and c both with the duplicate first, so that
// the order of a window's collections can be told apart.
TEST_F(GuiControllerTest, WindowsAreKeptAndRebuiltByCategory) {
  std::vector<std::string> built;
  TNotedWindow a(built, "a"), b(built, "b"), c(built, "c");
  std::shared_ptr<TPropertyCollection> other = M().DuplicatePropertyCollection(Id(u"Main"));
  fController->ApplyLayoutCollection(a, {fCol.get()}, Id(u"Plain"), "Main Form", {"Finder"});
  fController->ApplyLayoutCollection(b, {other.get()}, Id(u"Plain"), "Finder");
  fController->ApplyLayoutCollection(c, {other.get(), fCol.get()}, Id(u"Plain"), "Main Form");
  fController->ApplyLayoutCollection(a, {fCol.get()}, Id(u"Plain"), "Main Form");  // has its interface
  fController->ApplyLayoutCollection(fWindow, *fCol, Id(u"NoSuchCollection"));     // builds nothing
  EXPECT_EQ(built, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(fController->CategoryWindows("Main Form"), (std::vector<QMainWindow *>{&a, &c}));
  // Window a was applied with "Finder" as its nested category, and b is the window there. An index
  // past the end gives null, as does index 0 for c, which was given no nested category.
  EXPECT_EQ(fController->NestedCount(a), 1);
  EXPECT_EQ(fController->NestedWindow(a, 0), &b);
  EXPECT_EQ(fController->NestedWindow(a, 1), nullptr);
  EXPECT_EQ(fController->NestedWindow(c, 0), nullptr);
  // Commands of a window are those of its first own collection.
  TProperty *root = fCol->GetRoot()->FindProperty(Id(u"Wrap"));
  // The same root command leads to a different object for each window. A window without an
  // interface gets the property back unchanged, and null stays null.
  EXPECT_EQ(fController->TranslateProperty(a, root), Prop(u"Wrap"));
  EXPECT_EQ(fController->TranslateProperty(c, root), other->FindProperty(Id(u"Wrap")));
  EXPECT_EQ(fController->TranslateProperty(fWindow, root), root);
  EXPECT_EQ(fController->TranslateProperty(a, nullptr), nullptr);
  // Both collections of c go by the name Main, and the first in its list is found.
  EXPECT_EQ(fController->FindPropertyCollection(c, Id(u"Main")), other.get());
  EXPECT_EQ(fController->FindPropertyCollection(a, Id(u"Other")), nullptr);
  // A rebuild goes category by category.
  built.clear();
  fController->RecreateNow();
  // The windows were built as a, b, c, but c shares the category of a and so comes before b.
  EXPECT_EQ(built, (std::vector<std::string>{"a", "c", "b"}));
  // A further collection of a window leaves it without taking its interface.
  M().ReleasePropertyCollection(fCol);
  // Window a was built on fCol alone and loses its interface with it. Window c keeps its own, as
  // its first collection is the duplicate.
  EXPECT_EQ(fController->CategoryWindows("Main Form"), (std::vector<QMainWindow *>{&c}));
  EXPECT_EQ(fController->FindPropertyCollection(c, Id(u"Main")), other.get());
  // A release naming a layout collection the window does not use must change nothing; only the one
  // naming Plain takes the interface away.
  fController->ReleaseLayoutCollection(Id(u"Docked"), c);  // not its layout collection
  EXPECT_EQ(fController->CategoryWindows("Main Form").size(), 1u);
  fController->ReleaseLayoutCollection(Id(u"Plain"), c);
  EXPECT_TRUE(fController->CategoryWindows("Main Form").empty());
  M().ReleasePropertyCollection(other);
}

// Checks what the controller remembers about each object it built, and that none of it is left
// after the interface is released.
TEST_F(GuiControllerTest, BuiltObjectsCarryTagRecordsUntilTheyGo) {
  Apply(u"Docked");
  const TTagRecord *wrap = fController->TagRecord(Entry(TopMenu("File"), "Wrap"));
  ASSERT_NE(wrap, nullptr);
  EXPECT_EQ(wrap->Kind, tgBound);
  ASSERT_NE(wrap->Link, nullptr);
  EXPECT_EQ(wrap->Link->GetProperty(), Prop(u"Wrap"));  // the window's command, not the root's
  const TTagRecord *combo = fController->TagRecord(fWindow.findChild<QComboBox *>());
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->Link->GetProperty(), Prop(u"Zoom"));
  const TTagRecord *popup = fController->TagRecord(fController->Popup(fWindow, "list"));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->Kind, tgPopup);
  EXPECT_EQ(popup->Layout->Id(), Id(u"Pop"));
  EXPECT_EQ(fController->TagRecord(&fWindow), nullptr);
  // A rebuild makes the window's link once, not once more each time.
  const TPropertyLink *link = wrap->Link.get();
  fController->RecreateNow();
  EXPECT_EQ(fController->TagRecord(Entry(TopMenu("File"), "Wrap"))->Link.get(), link);
  EXPECT_GT(fController->TagRecordCount(), 0);
  fController->ReleaseInterface(fWindow);
  EXPECT_EQ(fController->TagRecordCount(), 0);
}

// Run-time entries of a selection list: one "Top" of value 3 once it has any.
class TExtraEntries : public IDynamicItemProvider {
public:
  // The switch that Reset and GetCount both read, so they agree on whether there is an entry.
  // Changing it tells nobody; the collection has to be asked to update the provider afterwards.
  bool Any = false;
  bool Reset(std::uint32_t) override { return Any; }
  int GetCount(std::uint32_t) override { return Any ? 1 : 0; }
  std::shared_ptr<TGuiTag> GetGuiTag(std::uint32_t, int) override {
    auto tag = std::make_shared<TGuiTag>();
    SetStringLinkText(tag->GetCaptionLink(0), u"Top");
    return tag;
  }
  std::uint16_t GetShortcut(std::uint32_t, int) override { return 0; }
  TDynamicItemStatus GetItemStatus(std::uint32_t, int) override { return {}; }
  // Differs from the fixed choices 1 and 2 of Level, so the property shows which kind of entry was
  // chosen.
  std::intptr_t GetValue(std::uint32_t, int) override { return 3; }
  int GetNestingLevel(std::uint32_t, int) override { return 0; }
  void GetHint(std::uint32_t, int, std::u16string &) override {}
};

TEST_F(GuiControllerTest, ARebuiltSelectionListIsShownOnceWhereItsGroupStands) {
  auto extra = std::make_shared<TExtraEntries>();
  // Registered under the name the Level property queries, and before the build, so that the first
  // list is already made with the provider, which is still empty.
  fCol->RegisterDynamicItemProvider(Id(u"Extra"), extra);
  Apply(u"Docked");
  QMenu *view = TopMenu("View");
  ASSERT_NE(view, nullptr);
  const auto captions = [&] {
    QStringList out;
    // Hidden entries and submenus are skipped; the View menu also holds the toolbar submenu, which
    // is no part of the list.
    for (QAction *a : view->actions())
      if (a->isVisible() && !a->menu()) out << a->text().remove(u'&');
    return out;
  };
  EXPECT_EQ(captions(), (QStringList{"Low", "High", "Reload"}));
  extra->Any = true;
  fCol->UpdateDynamicItemProvider(Id(u"Extra"));
  // Top stands after High and before Reload. Entries simply added at the end of the menu would
  // come after Reload, and old ones left behind would show Low and High twice.
  EXPECT_EQ(captions(), (QStringList{"Low", "High", "Top", "Reload"}));
  QAction *entry = Entry(view, "Top");
  ASSERT_NE(entry, nullptr);
  emit view->aboutToShow();
  EXPECT_TRUE(entry->text().contains(u'&'));  // the new entry got its accelerator
  entry->trigger();
  EXPECT_EQ(Prop(u"Level")->GetAsInteger(), 3);
  fController->ReleaseInterface(fWindow);
  fCol->UnregisterDynamicItemProvider(Id(u"Extra"), extra);
}

TEST_F(GuiControllerTest, ANewPresentationOfACommandShowsInMenusAndToolbars) {
  Apply(u"Docked");
  TProperty *open = Prop(u"Open");
  // Changing the caption does not reach the built items by itself; UpdateVisualParams presents the
  // command again. In the text a single & marks the accelerator, and && stands for a real
  // ampersand.
  SetStringLinkText(open->SafeGuiTag()->GetCaptionLink(0), u"&Load && go");
  open->UpdateVisualParams();
  // Taken by position, because Entry strips each & and would have to be asked for a text without
  // the ampersand.
  QAction *entry = TopMenu("File")->actions().at(0);
  EXPECT_EQ(entry->text().section(u'\t', 0, 0), "&Load && go");
  EXPECT_TRUE(entry->text().contains(u'\t'));  // the shortcut is still shown
  QToolBar *bar = fController->Toolbars(fWindow).at(0);
  EXPECT_EQ(bar->actions().at(0)->text(), "&Load && go");  // the button shows "Load & go"
  fController->ReleaseInterface(fWindow);
}

// An item with a caption of its own keeps it beside the plain item of its
// command, when built and when the command is presented again.
TEST_F(GuiControllerTest, AnItemLinkedWithAValueKeepsItsOwnCaption) {
  Apply(u"Doubled");
  QMenu *menu = TopMenu("A");
  ASSERT_NE(menu, nullptr);
  auto texts = [&] {
    std::vector<std::string> t;
    for (QAction *a : menu->actions()) t.push_back(a->text().section(u'\t', 0, 0).remove(u'&').toStdString());
    return t;
  };
  // Both entries run Open, the second with the value 1. A refresh that wrote the command's caption
  // to all items linked to it would turn "Open All" into "Open".
  EXPECT_EQ(texts(), (std::vector<std::string>{"Open", "Open All"}));
  Prop(u"Open")->UpdateVisualParams();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Open", "Open All"}));
  fController->ReleaseInterface(fWindow);
}

TEST_F(GuiControllerTest, DefaultItemsComboContainersAndCaptureLabels) {
  Apply(u"Docked");
  QMenu *popup = fController->Popup(fWindow, "list");
  // The Pop layout marks Options with the word default, and Qt shows a menu's default action in a
  // way that stands out.
  ASSERT_NE(popup->defaultAction(), nullptr);
  EXPECT_EQ(popup->defaultAction()->text().remove(u'&'), "Options");
  QToolBar *bar = fController->Toolbars(fWindow).at(0);
  // The captured control comes after its caption.
  QLabel *label = bar->findChild<QLabel *>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Search");
  // The combo container applies its command and opens its entries.
  QToolButton *send = nullptr;
  // Found by its text, as the toolbar holds a button for Open too, and Qt may add buttons of its
  // own.
  for (QToolButton *b : bar->findChildren<QToolButton *>())
    if (b->text() == "Send") send = b;
  ASSERT_NE(send, nullptr);
  // In this mode the button has two parts: a click runs the command, and the arrow opens the menu.
  // That menu holds just Options, the one item in the container's braces.
  EXPECT_EQ(send->popupMode(), QToolButton::MenuButtonPopup);
  ASSERT_NE(send->menu(), nullptr);
  EXPECT_EQ(send->menu()->actions().size(), 1);
  int opened = 0;
  TRecordingClient client;
  client.OnChange = [&](TProperty &P) { opened += P.Id() == Id(u"Open"); };
  auto shared = std::shared_ptr<TRecordingClient>(&client, [](TRecordingClient *) {});
  fCol->RegisterPropertyClient(shared);
  send->click();
  // Send is linked to Open, so the click is seen as a change of Open, and exactly once.
  EXPECT_EQ(opened, 1);
  fCol->UnregisterPropertyClient(shared);
  fController->ReleaseInterface(fWindow);
}

}  // namespace
