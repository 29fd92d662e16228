/*
 * Runs a real TGuiController over a small set of definitions and reads the outcome back from the
 * toolbars, their properties, the customisation popup and the layout collections. The fixture
 * prepares the definitions and a window with a nested dock; a test then applies one of the layout
 * collections and finds its toolbars by caption. Placement changes are recorded only once the
 * creation period after a build is over, so the tests that expect a record wait for that first.
 */
#include "uidef/ui/gui_controller.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>

#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/toolbar_placements.h"
#include "uidef/ui/controller_test_support.h"

namespace {

// The fields of a placement text are dock, position, row, small images, hidden, floating, left and
// top; an empty field takes its default. The second number is the row: "TopDock;1;1" is position 1
// in row 1, and "TopDock;;1" is position 0 of that same row. The captions First, Second and Third
// belong to the layouts A, B and C.
const char *const kDefinitions =
    "property collection Main {\n"
    "  property Open caption \"&Open\" trigger\n"
    "  property Save caption \"&Save\" trigger\n"
    "}\n"
    "property layout Menu type crc32(\"menubar\") { use Main container item File menu caption \"&File\" { item Open } }\n"
    "property layout A type crc32(\"toolbar\") caption \"First\" { use Main item Open }\n"
    "property layout B type crc32(\"toolbar\") caption \"Second\" { use Main item Save }\n"
    "property layout C type crc32(\"toolbar\") caption \"Third\" { use Main item Open item Save }\n"
    // Inner dock, row 1 hidden; a missing dock; a floating bar with its own place.
    "layout collection Inner { crc32(\"toolbar\") [A] linked to \"MsgInDock;0;0\"\n"
    "  crc32(\"toolbar\") [B] linked to \"MsgInDock;0;1;;1\"\n"
    "  crc32(\"toolbar\") [C] linked to \"NoSuchDock\" }\n"
    "layout collection Float { crc32(\"toolbar\") [A] linked to \"TopDock;0;0;1;;1;30;40\" }\n"
    "layout collection NoMenu { crc32(\"toolbar\") [A] linked to \"TopDock;;0\"\n"
    "  crc32(\"toolbar\") [B] linked to \"TopDock;1;0\" crc32(\"toolbar\") [C] linked to \"LeftDock\" }\n"
    "layout collection WithMenu { crc32(\"menubar\") [Menu] linked to \"TopDock;;0\"\n"
    "  crc32(\"toolbar\") [A] linked to \"TopDock;;1\" crc32(\"toolbar\") [B] linked to \"TopDock;1;1\" }\n";

class ToolbarPlacementTest : public ControllerTest {
protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // The hooks are shared state outside the fixture, so they are kept here and put back in
    // TearDown; otherwise the temporary working directory would leak into later tests.
    fSavedHooks = WorkplaceSectionHooks();
    const std::u16string work = Utf8ToUtf16(Temp().Path()) + u"/";
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    Define(kDefinitions, u"Main");
    // DockWindow finds this dock by its object name, so the name must be set before a collection
    // that uses "MsgInDock" is applied.
    auto *inner = new QMainWindow(&fWindow);
    inner->setObjectName(QStringLiteral("MsgInDock"));
    fWindow.setCentralWidget(inner);
    fController = std::make_unique<TGuiController>(M());
    fController->WriteUserConfig = [] { WriteUserUIDefinitions(); };
  }
  // Runs the event loop until the creation period after the last build is over.
  void EndCreationPeriod() {
    // The time limit turns a creation period that does not end into a failed assertion instead of
    // a test that hangs.
    QElapsedTimer t;
    t.start();
    while (fController->CreationMode() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A fatal assertion in a helper leaves only the helper; the calling test goes on after it.
    ASSERT_FALSE(fController->CreationMode());
  }
  void TearDown() override {
    // The controller goes first, while the window, the hooks and the definitions it was built on
    // still exist.
    fController.reset();
    ClearStoreKey();
    WorkplaceSectionHooks() = fSavedHooks;
    ControllerTest::TearDown();
  }
  std::vector<QToolBar *> Apply(const std::u16string &LayoutCollection) {
    fController->ApplyLayoutCollection(fWindow, *fCol, Id(LayoutCollection));
    return fController->Toolbars(fWindow);
  }
  // Searches anew on each call, because a rebuild replaces the toolbar objects; a pointer taken
  // before ReleaseInterface or LoadUserConfig must not be used after it.
  QToolBar *Bar(const char *Title) {
    for (QToolBar *b : fController->Toolbars(fWindow))
      if (b->windowTitle() == QString::fromUtf8(Title)) return b;
    return nullptr;
  }
  // The toggle items of the customisation popup (the items before its separator).
  std::vector<QString> Toggles() {
    std::vector<QString> out;
    for (QAction *a : fController->CustomizePopup(fWindow)->actions()) {
      if (a->isSeparator()) break;
      out.push_back(a->text());
    }
    return out;
  }
  // The text must match exactly, including the mnemonic ampersand, as in "&Customise...".
  QAction *Item(const QString &Text) {
    for (QAction *a : fController->CustomizePopup(fWindow)->actions())
      if (a->text() == Text) return a;
    return nullptr;
  }

  // While this window is not shown, ToolbarChanged returns early and records nothing by itself,
  // which is why tests call RecordToolbarPlacement directly.
  QMainWindow fWindow;
  std::unique_ptr<TGuiController> fController;
  TWorkplaceSectionHooks fSavedHooks;
};

TEST_F(ToolbarPlacementTest, PlacementTextsAreReadWithTheirDefaults) {
  // The flags accept numbers other than 1: in the last case 3, 4 and 5 all read as true.
  const std::vector<std::pair<std::string, TToolbarPlacement>> cases = {
      {"", {}},
      {"TopDock;;0", {"TopDock", 0, 0, false, false, false, 100, 100}},
      {"MsgInDock;0;1;;1", {"MsgInDock", 0, 1, false, true, false, 100, 100}},
      {"MsgEditDock;1;0;1", {"MsgEditDock", 1, 0, true, false, false, 100, 100}},
      {"X;a;-3;;;1;7;z", {"X", 0, -3, false, false, true, 7, 100}},  // numbers that do not read take their default
      {"X;1;2;3;4;5;6;7;8;9", {"X", 1, 2, true, true, true, 6, 7}},  // fields past the eighth are ignored
  };
  for (const auto &[text, want] : cases) EXPECT_EQ(ParseToolbarPlacement(text), want) << text;
  // Formatting writes a false flag as an empty field but spells out the floating place even at its
  // default, so the text comes back longer than it went in.
  EXPECT_EQ(FormatToolbarPlacement(ParseToolbarPlacement("MsgInDock;0;1;;1")), "MsgInDock;0;1;;1;;100;100");
}

TEST_F(ToolbarPlacementTest, ToolbarsGoToTheirDockRowAndPlace) {
  Apply(u"Inner");
  auto *inner = fWindow.findChild<QMainWindow *>(QStringLiteral("MsgInDock"));
  QToolBar *second = Bar("Second");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->parentWidget(), inner);
  EXPECT_EQ(inner->toolBarArea(second), Qt::TopToolBarArea);
  // First sits in row 0 of the same dock and is placed before it, so the change of row puts a
  // break ahead of Second.
  EXPECT_TRUE(inner->toolBarBreak(second));  // row 1
  EXPECT_TRUE(second->isHidden());
  EXPECT_FALSE(second->property("pellamSmallImages").toBool());
  // The test asks isHidden, not isVisible: a child of a window that is not shown is never visible,
  // whatever its placement says.
  EXPECT_FALSE(Bar("First")->isHidden());
  // A dock the window does not have: the toolbar floats at (100, 100).
  QToolBar *third = Bar("Third");
  EXPECT_TRUE(third->isWindow());
  EXPECT_EQ(third->pos(), QPoint(100, 100));
  fController->ReleaseInterface(fWindow);
  Apply(u"Float");
  // TopDock exists here; the toolbar floats because of its sixth field, not for lack of a dock.
  EXPECT_TRUE(Bar("First")->isWindow());
  EXPECT_EQ(Bar("First")->pos(), QPoint(30, 40));
  EXPECT_TRUE(Bar("First")->property("pellamSmallImages").toBool());
}

TEST_F(ToolbarPlacementTest, TheFirstToolbarOfAWindowWithoutMenuBarHasNoCloseButtonNorToggle) {
  Apply(u"NoMenu");
  EXPECT_FALSE(Bar("First")->property("pellamCloseButton").toBool());
  EXPECT_TRUE(Bar("Second")->property("pellamCloseButton").toBool());
  // Toggles follow the collection, not the placing order: LeftDock sorts before TopDock, so Third
  // is built first and still comes last here.
  EXPECT_EQ(Toggles(), (std::vector<QString>{"Second", "Third"}));
  fController->ReleaseInterface(fWindow);
  Apply(u"WithMenu");
  EXPECT_TRUE(Bar("First")->property("pellamCloseButton").toBool());
  EXPECT_EQ(Toggles(), (std::vector<QString>{"First", "Second"}));  // the menu bar has none
  // The toggle shows and hides its toolbar.
  Item("Second")->trigger();
  EXPECT_TRUE(Bar("Second")->isHidden());
  // The same items in the submenu and the dock popup: separator, lock, customise.
  const QList<QAction *> items = fController->CustomizePopup(fWindow)->actions();
  // Two toggles, the separator, the lock item and the customise item make five; the check is fatal
  // because the indexes below rely on it.
  ASSERT_EQ(items.size(), 5);
  EXPECT_EQ(items[3]->text(), "Lock Toolbars");
  EXPECT_EQ(items[4]->text(), "&Customise...");
}

TEST_F(ToolbarPlacementTest, MovesAreRecordedIntoTheUserCopyOnlyAfterTheCreationPeriod) {
  // The definitions have to count as defaults, since only a change to a default collection makes a
  // user copy.
  M().LockDefaultObjects();
  Apply(u"NoMenu");
  QToolBar *second = Bar("Second");
  fController->RecordToolbarPlacement(*second);  // within the creation period
  EXPECT_EQ(M().GetUserLayoutCollectionCount(), 0);
  EXPECT_FALSE(fController->SaveTimerActive());
  EndCreationPeriod();
  second->setVisible(false);
  fController->RecordToolbarPlacement(*second);
  ASSERT_EQ(M().GetUserLayoutCollectionCount(), 1);
  TLayoutCollection *user = M().GetUserLayoutCollection(0);
  const TToolbarPlacement p = ParseToolbarPlacement(user->FindItem(LayoutTypeToolbar(), Id(u"B"))->Control);
  EXPECT_EQ(p.Dock, "TopDock");
  EXPECT_TRUE(p.Hidden);
  EXPECT_FALSE(p.Floating);
  // The default collection keeps its text; a later change goes to the same copy.
  EXPECT_EQ(M().FindLayoutCollection(Id(u"NoMenu"), true)->FindItem(LayoutTypeToolbar(), Id(u"B"))->Control, "TopDock;1;0");
  // Third still carries the default collection's item in its tag. The user copy does not own that
  // item, so the record finds its counterpart there by type and id.
  fController->RecordToolbarPlacement(*Bar("Third"));
  EXPECT_EQ(M().GetUserLayoutCollectionCount(), 1);
  EXPECT_EQ(ParseToolbarPlacement(user->FindItem(LayoutTypeToolbar(), Id(u"C"))->Control).Dock, "LeftDock");
  EXPECT_TRUE(fController->SaveTimerActive());
  EXPECT_FALSE(fController->ConfigSavePending());  // a placement is no save request
  // The toolbar is tagged with the copy's item now.
  EXPECT_EQ(fController->TagRecord(second)->Entry, user->FindItem(LayoutTypeToolbar(), Id(u"B")));
}

TEST_F(ToolbarPlacementTest, TheLockItemLocksEveryDockAndChecksItself) {
  Apply(u"Inner");
  // No lock state has been set on the docks yet, and a dock without one allows dragging.
  EXPECT_FALSE(AreToolbarsLocked(fWindow));
  QAction *lock = Item("Lock Toolbars");
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->property("pellamTag").toInt(), TGuiController::kLockItemTag);
  lock->trigger();
  EXPECT_TRUE(AreToolbarsLocked(fWindow));
  EXPECT_TRUE(lock->isChecked());
  for (QToolBar *b : fController->Toolbars(fWindow)) {
    if (!b->isWindow()) {
      EXPECT_FALSE(b->isMovable()) << b->windowTitle().toStdString();
    }
  }
  // Unlocked from outside, the checks follow.
  SetToolbarsLocked(fWindow, false);
  // SetToolbarsLocked changes docks and toolbars only, so the item keeps its old check until this
  // call.
  UpdateLockToolbarsChecks(fWindow);
  EXPECT_FALSE(lock->isChecked());
  // The update accepts both tags, so an item already marked as visited is still found by the next
  // update.
  EXPECT_EQ(lock->property("pellamTag").toInt(), TGuiController::kLockItemVisitedTag);
  QWidget bare;
  EXPECT_FALSE(AreToolbarsLocked(bare));  // a form without docks
}

TEST_F(ToolbarPlacementTest, TheCustomiseItemKnowsTheToolbarRightClickedJustBefore) {
  std::vector<std::uint32_t> asked;
  fController->CustomizeRequested = [&](QMainWindow &, std::uint32_t Item) { asked.push_back(Item); };
  Apply(u"NoMenu");
  QMenu *popup = fController->CustomizePopup(fWindow);
  QAction *customize = Item("&Customise...");
  // The handler remembers Second and sets the popup count to 1. Opening the popup uses up that
  // count and keeps the toolbar, so the first trigger reports B.
  emit Bar("Second")->customContextMenuRequested(QPoint(1, 1));
  popup->hide();
  customize->trigger();
  // The count is 0 by now, so this showing clears the remembered toolbar and the next trigger
  // reports item 0.
  emit popup->aboutToShow();  // a later popup of the menu forgets the toolbar
  customize->trigger();
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{Id(u"B"), 0}));
  fController->EnableCustomization(false);
  EXPECT_FALSE(customize->isEnabled());
}

TEST_F(ToolbarPlacementTest, ReloadingTheUserFileRebuildsTheWindowWithItsPlacements) {
  M().LockDefaultObjects();
  Apply(u"NoMenu");
  EndCreationPeriod();
  Bar("Second")->setVisible(false);
  fController->RecordToolbarPlacement(*Bar("Second"));
  // Writes the file directly rather than waiting for the save timer that the record started.
  ASSERT_TRUE(WriteUserUIDefinitions());
  fController->LoadUserConfig();
  ASSERT_NE(Bar("Second"), nullptr);
  EXPECT_TRUE(Bar("Second")->isHidden());
  EXPECT_FALSE(Bar("First")->isHidden());
  // Still one: reading the file back must not add a second user copy of the collection.
  EXPECT_EQ(M().GetUserLayoutCollectionCount(), 1);
}

}  // namespace
