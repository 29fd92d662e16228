/*
 * Drives the customisation dialog through its buttons, public methods and sent key presses, then
 * compares the dialog's working tree, the layouts stored in the model and the number of save and
 * rebuild callbacks. The fixture opens the dialog on one layout of MailerForm and replaces the
 * message boxes, so an answer or input has to be set before the call that asks for it. Layout
 * edits stay in the dialog until OK or ApplyChanges writes them, and the tests mostly check that
 * boundary.
 */
#include "uidef/customize/ui/customizer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>

#include <cstdlib>
#include <set>

#include "widgets/treeview/ui/xtree_view.h"
#include "uidef/customize/ui/customize_qt_support.h"
#include "uidef/customize/ui/customize_test_support.h"

namespace {

class CustomizerTest : public CustomizeTest {
protected:
  void SetUp() override {
    CustomizeTest::SetUp();
    fObj.Collections = {M().FindPropertyCollection(Id(u"MailerForm"))};
    fObj.LayoutCollectionId = Id(u"MailerForm");
  }
  std::unique_ptr<TfrmCustomizer2> Open(const std::u16string &Layout = u"MainForm_StandardToolbar") {
    auto f = std::make_unique<TfrmCustomizer2>();
    // Saving and rebuilding are only counted, so a test can tell one apply from two.
    f->SaveUserConfig = [this] { ++fSaves; };
    f->RecreateInterface = [this] { ++fRebuilds; };
    // Answering false means nothing was applied, so the item keeps its shortcuts and the test sees
    // just the shortcut the editor would have started with.
    f->EditItemShortcuts = [this](TPropertyLayoutItem &, std::uint16_t Sc) {
      fEditorPresets.push_back(Sc);
      return false;
    };
    f->Fill(fObj, Id(Layout));
    return f;
  }
  // Walks the top-level siblings of the layout being edited; an element nested in a container is
  // not found and gives nullptr. The pointer belongs to the dialog's tree, so look the element up
  // again after a step that may rebuild it.
  static TPropertyLayoutElement *Elem(TfrmCustomizer2 &F, const std::u16string &Name) {
    for (TPropertyLayoutElement *e = F.CurrentContainer()->Ci->plt->RootElement(); e; e = e->Next.get())
      if (e->ItemId == Id(Name)) return e;
    return nullptr;
  }
  // The same sibling walk over the first collection's implicit layout, which supplies the elements
  // handed to SelectAction.
  TPropertyLayoutElement *Action(const std::u16string &Name) {
    for (TPropertyLayoutElement *e = fObj.Collections[0]->GetImplicitLayout()->RootElement(); e; e = e->Next.get())
      if (e->ItemId == Id(Name)) return e;
    return nullptr;
  }
  // Reads the layout as the model resolves it at this moment, not the dialog's tree. Children
  // appear in brackets after their parent, as in "FolderNew(NewMessage)".
  std::string Shown(const std::u16string &Layout) {
    return Names(M().LocatePropertyLayout(Id(Layout), false)->RootElement());
  }
  // nullptr means the user scope holds no modification for this layout.
  TPropertyLayoutMod *StoredMod(const std::u16string &Layout) {
    return M().FindPropertyLayoutMod(Id(Layout), kUserConfigScope);
  }
  // Takes the place of the message boxes: Answer is the button reported, Input the text entered,
  // and Asked collects the questions.
  TBoxesInstalled fBoxes;
  TCustomizationObject fObj;
  int fSaves = 0, fRebuilds = 0;
  // One entry for each request to open the shortcut editor, 0 when it would start empty.
  std::vector<std::uint16_t> fEditorPresets;
};

TEST_F(CustomizerTest, CancellingAfterChangesAsksAndNoLeavesTheMenus) {
  const std::string before = Shown(u"MainForm_StandardToolbar");
  auto f = Open();
  // Without this, isVisible() would be false from the start and the check that No closes the
  // dialog would prove nothing.
  f->show();
  f->SetCurrentItem(Elem(*f, u"FolderNew"));
  f->RemoveItem();
  EXPECT_TRUE(f->HasUnsavedChanges());
  fBoxes.Boxes->Answer = IDCANCEL;
  f->btCancel->click();
  ASSERT_EQ(fBoxes.Boxes->Asked.size(), 1u);
  EXPECT_EQ(fBoxes.Boxes->Asked[0], u"You have unsaved changes.\r\nApply them now?");
  EXPECT_TRUE(f->isVisible());
  fBoxes.Boxes->Answer = IDNO;
  f->btCancel->click();
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(StoredMod(u"MainForm_StandardToolbar"), nullptr);
  EXPECT_EQ(Shown(u"MainForm_StandardToolbar"), before);
  // Neither counter can go below zero, so a sum of 0 means that neither callback ran.
  EXPECT_EQ(fSaves + fRebuilds, 0);
}

TEST_F(CustomizerTest, OkAppliesWithoutAQuestionAndSavesOnce) {
  auto f = Open();
  f->show();
  f->SetCurrentItem(Elem(*f, u"FolderNew"));
  f->RemoveItem();
  f->btOK->click();
  EXPECT_TRUE(fBoxes.Boxes->Asked.empty());
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(fSaves, 1);
  EXPECT_EQ(fRebuilds, 1);
  // Looks in the model, so the removal has to have left the dialog's own tree.
  EXPECT_EQ(Shown(u"MainForm_StandardToolbar").find("FolderNew"), std::string::npos);
  EXPECT_FALSE(f->HasUnsavedChanges());
}

TEST_F(CustomizerTest, ANewToolbarDeletedBeforeApplyLeavesNoTrace) {
  // Counted before the dialog opens, as the figure to return to once the new toolbar is gone.
  const int entries = MainCollection().ItemCount();
  auto f = Open();
  fBoxes.Boxes->Input = u"Mine";
  f->NewToolbar();
  ASSERT_TRUE(f->CurrentContainer()->Ci->IsUserToolbar());
  EXPECT_TRUE(f->btDeleteToolbar->isEnabled());
  f->SelectAction(Action(u"NewMessage"));
  f->InsertItem(0, false);
  fBoxes.Boxes->Answer = IDYES;
  f->DeleteToolbar();
  f->ApplyChanges();
  EXPECT_EQ(MainCollection().ItemCount(), entries);
  EXPECT_TRUE(M().GetPropertyLayouts(kUserConfigScope).empty());
  EXPECT_EQ(M().FindPropertyLayoutMod(Id(u"MainForm_StandardToolbar"), kUserConfigScope), nullptr);
}

// Both layouts first get a stored modification, each from a dialog of its own. FolderPopup keeping
// its one shows that the restore touches just the layout that is open.
TEST_F(CustomizerTest, RestoreToDefaultDropsOnlyThatLayoutsModification) {
  for (const char16_t *layout : {u"MainForm_StandardToolbar", u"FolderPopup"}) {
    auto f = Open(layout);
    f->SetCurrentItem(Elem(*f, u"FolderNew"));
    f->RemoveItem();
    f->ApplyChanges();
  }
  // A new dialog starts from the stored modification, which is what enables the restore button.
  auto f = Open();
  EXPECT_EQ(Shown(u"MainForm_StandardToolbar").find("FolderNew"), std::string::npos);
  EXPECT_TRUE(f->btRestoreLayout->isEnabled());
  fBoxes.Boxes->Answer = IDYES;
  f->RestoreLayout();
  ASSERT_NE(Elem(*f, u"FolderNew"), nullptr);  // shown again without the modification
  f->ApplyChanges();
  EXPECT_EQ(StoredMod(u"MainForm_StandardToolbar"), nullptr);
  EXPECT_NE(StoredMod(u"FolderPopup"), nullptr);
  EXPECT_NE(Shown(u"MainForm_StandardToolbar").find("FolderNew"), std::string::npos);
}

// FolderNew starts without children here. Inserting with true puts the chosen action beneath it
// and changes the item's type, and the bracketed text at the end shows that the nesting survives
// being applied.
TEST_F(CustomizerTest, InsertingWithShiftMakesAComboContainer) {
  auto f = Open();
  f->SelectAction(Action(u"NewMessage"));
  TPropertyLayoutElement *parent = Elem(*f, u"FolderNew");
  f->SetCurrentItem(parent);
  f->InsertItem(0, true);
  EXPECT_EQ(parent->Item()->ItemType(), itItemContainerCombo);
  ASSERT_NE(parent->Child, nullptr);
  EXPECT_EQ(parent->Child->ItemId, Id(u"NewMessage"));
  f->ApplyChanges();
  EXPECT_NE(Shown(u"MainForm_StandardToolbar").find("FolderNew(NewMessage)"), std::string::npos);
}

TEST_F(CustomizerTest, MenuIconsSetsOnlyTheFourthFieldOfTheControlText) {
  TLayoutCollectionItem *bar = MainCollection().FindItem(LayoutTypeToolbar(), Id(u"MainForm_StandardToolbar"));
  // Six fields separated by semicolons, the fourth empty, which the box shows as "Toolbar Icons".
  // Choosing entry 1 has to fill that field alone and keep the neighbours in place.
  bar->Control = "TopDock;1;2;;5;6";
  std::vector<std::string> others;
  // Copies of the texts, taken after the bar's own text is set, so a later change to another entry
  // shows up as a difference.
  for (int i = 0; i < MainCollection().ItemCount(); ++i) others.push_back(MainCollection().GetItem(i)->Control);
  auto f = Open();
  EXPECT_TRUE(f->cbToolbarImageSize->isEnabled());
  EXPECT_EQ(f->cbToolbarImageSize->currentText(), "Toolbar Icons");
  f->IconSizeChosen(1);
  EXPECT_EQ(bar->Control, "TopDock;1;2;1;5;6");
  for (int i = 0; i < MainCollection().ItemCount(); ++i) {
    if (MainCollection().GetItem(i) != bar) {
      EXPECT_EQ(MainCollection().GetItem(i)->Control, others[i]);
    }
  }
  f->ApplyChanges();
  // The icon size lives in the collection entry's control text, not in the layout, so applying it
  // stores no layout modification.
  EXPECT_EQ(StoredMod(u"MainForm_StandardToolbar"), nullptr);
  // A menu bar shows "Menu Icons" in the disabled box.
  ASSERT_TRUE(f->SelectContainer(Id(u"MainForm_MainMenu")));
  EXPECT_FALSE(f->cbToolbarImageSize->isEnabled());
  EXPECT_EQ(f->cbToolbarImageSize->currentText(), "Menu Icons");
}

TEST_F(CustomizerTest, LettersOpenTheShortcutEditorOnlyWithSimpleAssignment) {
  auto f = Open();
  f->SetCurrentItem(Elem(*f, u"FolderNew"));
  f->cbSimpleShortcutAssign->setChecked(false);
  PressKey(f->xtvLayout, Qt::Key_K);
  EXPECT_TRUE(fEditorPresets.empty());
  PressKey(f->xtvLayout, Qt::Key_Return);
  // Return opens the editor even with the option off, and with no preset shortcut.
  EXPECT_EQ(fEditorPresets, std::vector<std::uint16_t>{0});
  f->cbSimpleShortcutAssign->setChecked(true);
  PressKey(f->xtvLayout, Qt::Key_K, Qt::ControlModifier);
  PressKey(f->xtvLayout, Qt::Key_Down);  // navigation stays with the tree
  // The leading 0 is still the one from Return. Ctrl+K adds the Ctrl bit 0x4000 to the key code
  // 0x4B, giving 0x404B, and Key_Down adds nothing.
  EXPECT_EQ(fEditorPresets, (std::vector<std::uint16_t>{0, 0x4000 | 'K'}));
}

TEST_F(CustomizerTest, CtrlTabCyclesTheTabs) {
  auto f = Open();
  f->show();
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    PressKey(f.get(), Qt::Key_Tab, Qt::ControlModifier);
    seen.push_back(f->Tabs->currentIndex());
  }
  for (int i = 0; i < 3; ++i) {
    // Qt reports Shift+Tab as Key_Backtab, so going backwards needs a different key as well as the
    // modifier. From tab 0 the first step wraps round to tab 2.
    PressKey(f.get(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    seen.push_back(f->Tabs->currentIndex());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 2, 1, 0}));
}

TEST_F(CustomizerTest, FillingListsContainersActionsAndTheLayout) {
  auto f = Open();
  std::u16string text;
  f->xtvContainer->Columns().GetItemText(0, f->CurrentContainer(), text, 0);
  EXPECT_EQ(text, u"Standard");
  EXPECT_EQ(f->xtvLayout->Nodes().GetItemCount() > 0, true);
  // "All Actions" is the last top-level node of the actions tree.
  std::int32_t last = -1, top = -1;
  f->xtvAction->Nodes().ForEach([&](TObject *, std::int32_t N, TObject *, bool &) {
    const std::int32_t level = f->xtvAction->Nodes().GetLevel(N);
    // The first node visited fixes what counts as top level, so the test does not depend on the
    // number the tree uses for it; last then ends on the final node of that level.
    if (top < 0) top = level;
    if (level == top) last = N;
  });
  f->xtvAction->Columns().GetItemText(last, f->xtvAction->Nodes().GetData(last), text, 0);
  EXPECT_EQ(text, u"All Actions");
  // The hidden leftover button only logs its unexpected use.
  EXPECT_NO_THROW(f->btInsertInto_DEL->click());
}

// A small picture of the dialog on the standard toolbar; PELLAM_WRITE_REFERENCE keeps it.
TEST_F(CustomizerTest, Screenshot) {
  auto f = Open();
  f->resize(640, 400);
  f->SetCurrentItem(Elem(*f, u"NewMessage"));
  // grab() renders the dialog without showing it. The size check below expects a device pixel
  // ratio of 1.
  const QImage shot = f->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(640, 400));
  // Being set is enough, whatever the variable's value; normal runs write no file.
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/customizer_standard_toolbar.png"), "PNG");
  // Samples every fourth pixel in both directions, 160 by 100 points. More than three colours
  // rules out a blank picture.
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 4)
    for (int x = 0; x < shot.width(); x += 4) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 3u);
}

}  // namespace
