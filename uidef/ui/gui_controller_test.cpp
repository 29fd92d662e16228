#include "uidef/ui/gui_controller.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QToolBar>

#include "foundation/program_resources.h"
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
    "  item Open shortcut \"Ctrl+O\" linked to Open\n"
    "  item Search caption \"Search\" capture control eSearch\n"
    "  property Zoom select from { 10 caption \"10\" 12 caption \"12\" } default 10\n"
    "  property Level select from { 1 caption \"Low\" 2 caption \"High\" } default 1\n"
    "  property Ink caption \"Ink\" color\n"
    "  item Zoom combo linked to Zoom\n"
    "}\n"
    "property layout Menu type crc32(\"menubar\") {\n"
    "  use Main\n"
    "  container item File menu caption \"&File\" { item Open item Options <hr> item Wrap item Fixed }\n"
    "  container item More menu caption \"More\" { item Gone }\n"
    "  container item View menu caption \"View\" { system item [TOOLBAR_MENU] item Level }\n"
    "}\n"
    "property layout Bar type crc32(\"toolbar\") caption \"Bar\" { use Main item Open item Search }\n"
    "property layout Fmt type crc32(\"toolbar\") caption \"Format\" { use Main item Zoom item Ink }\n"
    "property layout Pop type crc32(\"popupmenu\") { use Main item Open item Options }\n"
    "property layout Keys type crc32(\"shortcuts\") { use Main item Options item Nowhere.Thing }\n"
    "layout collection Docked { crc32(\"menubar\") [Menu] crc32(\"toolbar\") [Bar] linked to \"TopDock;0;0\"\n"
    "  crc32(\"toolbar\") [Fmt] linked to \"TopDock;1;0\"\n"
    "  crc32(\"popupmenu\") [Pop] linked to \"list\" crc32(\"shortcuts\") [Keys] }\n"
    "layout collection Plain { crc32(\"menubar\") [Menu] }\n";

class GuiControllerTest : public ControllerTest {
protected:
  void SetUp() override {
    ControllerTest::SetUp();
    Define(kDefinitions, u"Main");
    fController = std::make_unique<TGuiController>(M(), [this] { return fNow; });
    auto *list = new QWidget(&fWindow);
    list->setObjectName(QStringLiteral("list"));
    fSearch = new QLineEdit(&fWindow);
    fSearch->setObjectName(QStringLiteral("eSearch"));
  }
  void TearDown() override {
    fController.reset();
    ControllerTest::TearDown();
  }
  TProperty *Prop(const std::u16string &Name) { return fCol->FindProperty(Id(Name)); }
  void Apply(const std::u16string &LayoutCollection) {
    fController->ApplyLayoutCollection(fWindow, *fCol, Id(LayoutCollection));
  }
  QMenu *TopMenu(const QString &Title) {
    for (QAction *a : fWindow.menuBar()->actions())
      if (a->menu() && a->text().remove(u'&') == Title) return a->menu();
    return nullptr;
  }
  static QAction *Entry(QMenu *Menu, const QString &Text) {
    for (QAction *a : Menu->actions())
      if (a->text().section(u'\t', 0, 0).remove(u'&') == Text) return a;
    return nullptr;
  }

  // Runs the event loop until Done answers true or Ms milliseconds passed.
  static void Pump(const std::function<bool()> &Done, int Ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!Done() && t.elapsed() < Ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  std::uint64_t fNow = 0;
  QMainWindow fWindow;
  QLineEdit *fSearch = nullptr;
  std::unique_ptr<TGuiController> fController;
};

TEST_F(GuiControllerTest, MenusToolbarsAndPopupsAreBuiltAndBound) {
  Apply(u"Docked");
  QMenu *file = TopMenu("File");
  ASSERT_NE(file, nullptr);
  // Automatic accelerators: the marked letters stay, a clash moves on.
  QStringList texts;
  for (QAction *a : file->actions())
    if (!a->isSeparator()) texts << a->text().section(u'\t', 0, 0);
  EXPECT_EQ(texts, (QStringList{"&Open", "O&ptions", "&Wrap", "&Fixed"}));
  std::vector<std::u16string> fired;
  TRecordingClient client;
  client.OnChange = [&](TProperty &P) { fired.push_back(GetCRC32Name(P.Id())); };
  auto shared = std::shared_ptr<TRecordingClient>(&client, [](TRecordingClient *) {});
  fCol->RegisterPropertyClient(shared);
  Entry(file, "Options")->trigger();
  EXPECT_EQ(fired, std::vector<std::u16string>{u"Options"});
  // A boolean follows its property both ways.
  QAction *wrap = Entry(file, "Wrap");
  ASSERT_TRUE(wrap->isCheckable());
  wrap->trigger();
  EXPECT_TRUE(Prop(u"Wrap")->GetAsBoolean());
  Prop(u"Wrap")->SetAsBoolean(false);
  EXPECT_FALSE(wrap->isChecked());
  Prop(u"Options")->Enable(false);
  EXPECT_FALSE(Entry(file, "Options")->isEnabled());
  // A boolean that never changes shows no check mark.
  EXPECT_FALSE(Entry(file, "Fixed")->isCheckable());
  // Toolbar, popup of the named control, and the customisation popup on the dock.
  const std::vector<QToolBar *> bars = fController->Toolbars(fWindow);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(fWindow.toolBarArea(bars[0]), Qt::TopToolBarArea);
  EXPECT_EQ(bars[0]->contextMenuPolicy(), Qt::CustomContextMenu);
  ASSERT_NE(fController->CustomizePopup(fWindow), nullptr);
  EXPECT_EQ(fController->CustomizePopup(fWindow)->actions().size(), 5);  // two toggles, separator, lock, customise
  ASSERT_NE(fController->Popup(fWindow, "list"), nullptr);
  EXPECT_EQ(fController->Popup(fWindow, "list")->actions().size(), 2);
  fCol->UnregisterPropertyClient(shared);
}

TEST_F(GuiControllerTest, AWindowWithoutDocksHasNoDockPopupButItsSubmenu) {
  Apply(u"Plain");
  EXPECT_EQ(fController->CustomizePopup(fWindow), nullptr);
  EXPECT_NE(fController->CustomizeSubmenu(fWindow), nullptr);
  EXPECT_TRUE(fController->Toolbars(fWindow).empty());
}

TEST_F(GuiControllerTest, ApplyingTwiceBuildsOnceAndRecreatingTwiceRebuildsOnce) {
  Apply(u"Docked");
  Apply(u"Docked");
  EXPECT_EQ(fController->BuildCount(), 1);
  EXPECT_EQ(fWindow.findChildren<QToolBar *>().size(), 2);
  fController->TimedInterfaceRecreate();
  fController->TimedInterfaceRecreate();
  EXPECT_EQ(fController->BuildCount(), 1);  // nothing before the delay
  Pump([&] { return fController->BuildCount() > 1; });
  Pump([] { return false; }, 300);
  EXPECT_EQ(fController->BuildCount(), 2);
  EXPECT_EQ(fWindow.findChildren<QToolBar *>().size(), 2);
}

TEST_F(GuiControllerTest, AnUnresolvedShortcutItemIsLogged) {
  Apply(u"Docked");
  EXPECT_NE(ExLog().find("Item reference is not resolved [Nowhere].[Thing]"), std::string::npos) << ExLog();
  EXPECT_NE(ExLog().find("GUIDEF"), std::string::npos);
}

TEST_F(GuiControllerTest, TheFirstShortcutWorksThroughTheWindowsGlobalActions) {
  Apply(u"Docked");
  int opened = 0;
  TRecordingClient client;
  client.OnChange = [&](TProperty &P) { opened += P.Id() == Id(u"Open"); };
  auto shared = std::shared_ptr<TRecordingClient>(&client, [](TRecordingClient *) {});
  fCol->RegisterPropertyClient(shared);
  QAction *global = nullptr;
  int carriers = 0;
  for (QAction *a : fWindow.findChildren<QAction *>())
    if (a->shortcut() == QKeySequence(QStringLiteral("Ctrl+O"))) global = a, ++carriers;
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(carriers, 1);  // the toolbar button and the popup entry carry none
  EXPECT_TRUE(fWindow.actions().contains(global));
  global->trigger();
  EXPECT_EQ(opened, 1);
  // The menu entry shows the shortcut without owning it (no ambiguity).
  EXPECT_TRUE(Entry(TopMenu("File"), "Open")->shortcut().isEmpty());
  EXPECT_TRUE(Entry(TopMenu("File"), "Open")->text().contains(u'\t'));
  fCol->UnregisterPropertyClient(shared);
}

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

TEST_F(GuiControllerTest, ACapturedControlMovesIntoTheToolbarAndBack) {
  Apply(u"Docked");
  QToolBar *bar = fController->Toolbars(fWindow).at(0);
  EXPECT_TRUE(bar->isAncestorOf(fSearch));
  fController->ReleaseInterface(fWindow);
  ASSERT_EQ(fSearch->parentWidget(), &fWindow);
  EXPECT_TRUE(fWindow.findChildren<QToolBar *>().isEmpty());
  EXPECT_EQ(fController->BindingCount(), 0);
}

TEST_F(GuiControllerTest, BindingsLeaveWithTheActionsQtFrees) {
  Apply(u"Docked");
  const int before = fController->BindingCount();
  delete TopMenu("File");
  EXPECT_LT(fController->BindingCount(), before);
  Prop(u"Wrap")->SetAsBoolean(true);  // no binding points at a freed action
}

TEST_F(GuiControllerTest, AToolbarButtonAndItsMenuTwinShareOneIndexInBothCaches) {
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
  fController->SetImageCaches(&menu, &toolbar);
  // Options (menu and popup only) is met first, Open then in menu and toolbar.
  fCol->GetRoot()->FindProperty(Id(u"Options"))->SafeGuiTag()->SetImageRef(Id(u"Other"));
  fCol->GetRoot()->FindProperty(Id(u"Open"))->SafeGuiTag()->SetImageRef(Id(u"Send"));
  Apply(u"Docked");
  const int other = fController->ImageIndexOf(Id(u"Other"));
  const int send = fController->ImageIndexOf(Id(u"Send"));
  ASSERT_GE(other, 0);
  ASSERT_GE(send, 0);
  EXPECT_NE(other, send);
  EXPECT_EQ(menu.GetImageIndex(Id(u"Send")), toolbar.GetImageIndex(Id(u"Send")));
  EXPECT_EQ(menu.Images().Count(), toolbar.Images().Count());
  EXPECT_FALSE(Entry(TopMenu("File"), "Open")->icon().isNull());
  QToolBar *bar = fController->Toolbars(fWindow).at(0);
  EXPECT_FALSE(bar->actions().at(0)->icon().isNull());
  fController->ReleaseInterface(fWindow);
}

// Rejects every text typed for Zoom, as a window that checks its input would.
class TRejectingClient : public IPropertyClient, public IAdvancedPropertyClient {
public:
  void PropertyValueChanged(TProperty &, std::uint32_t) override {}
  void AssignTextValue(TProperty &, std::uint32_t, std::u16string &, TValueAction &Action) override { Action = vaReject; }
  void GetTextValue(TProperty &P, std::uint32_t, std::u16string &Text) override { Text = P.GetAsString(); }
};

TEST_F(GuiControllerTest, SelectionComboColourAndGroupItemsFollowTheirProperties) {
  auto rejecting = std::make_shared<TRejectingClient>();
  fCol->RegisterPropertyClient(rejecting);
  Apply(u"Docked");
  auto *combo = fWindow.findChild<QComboBox *>();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->currentText(), "10");
  combo->setEditText("12");
  emit combo->lineEdit()->editingFinished();
  EXPECT_EQ(Prop(u"Zoom")->GetAsInteger(), 12);
  combo->setEditText("abc");
  emit combo->lineEdit()->editingFinished();
  EXPECT_EQ(combo->currentText(), "12");
  EXPECT_EQ(Prop(u"Zoom")->GetAsInteger(), 12);
  Prop(u"Zoom")->SetAsInteger(10);
  EXPECT_EQ(combo->currentText(), "10");

  auto *ink = fWindow.findChild<TColorSelectorItem *>();
  ASSERT_NE(ink, nullptr);
  ink->SetColor(0x0000FF);
  EXPECT_EQ(Prop(u"Ink")->GetAsColor(), 0x0000FFu);
  Prop(u"Ink")->SetAsColor(0x00FF00);
  EXPECT_EQ(ink->Color(), 0x00FF00u);

  QMenu *view = TopMenu("View");
  ASSERT_NE(view, nullptr);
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

}  // namespace
