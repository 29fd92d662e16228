/*
 * Drives a TfCustomizeScEdForm over an item with two shortcuts by sending it key presses and
 * clicks, then compares the editor, the list and the item. A key typed into the focused
 * TXShortcutEditor becomes its HotKey, adding moves it into the list, and the item is checked
 * after the dialog has closed with its changes applied. Message boxes are recorded and answered
 * through fBoxes, so a test sets the answer before the click that raises the question.
 */
#include "uidef/customize/ui/shortcut_editor.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QImage>
#include <QListWidget>
#include <QPushButton>

#include "uidef/customize/ui/customize_qt_support.h"
#include "uidef/model/layouts.h"
#include "uidef/model/shortcut_texts.h"

namespace {

class ShortcutEditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    fItem.AddShortCut(scCtrl | 'N');
    fItem.AddShortCut(0x74);  // F5
    fForm.SetItem(&fItem, 0);
    fForm.show();
    fForm.activateWindow();
    // Activation arrives through the event loop, and setFocus gives real keyboard focus only in an
    // active window. The count of 100 keeps a platform that never activates the form from hanging
    // the test.
    for (int i = 0; i < 100 && QApplication::activeWindow() != &fForm; ++i) QApplication::processEvents();
    fForm.FMyHotKey->setFocus();
  }
  TXShortcutEditor &Ed() { return *fForm.FMyHotKey; }
  TBoxesInstalled fBoxes;
  // Declared before the form and so destroyed after it, because the form keeps a pointer to the
  // item.
  TPropertyLayoutItem fItem{1};
  TfCustomizeScEdForm fForm;
};

TEST_F(ShortcutEditorTest, ABareModifierLeavesNone) {
  PressKey(&Ed(), Qt::Key_Control, Qt::ControlModifier);
  // ShortCutOfKeyEvent gives 17 for Ctrl alone, yet the editor is back at 0 once the key press is
  // over.
  EXPECT_EQ(Ed().HotKey(), 0);
  EXPECT_EQ(Ed().DisplayText(), u"none");
  PressKey(&Ed(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Ed().HotKey(), scCtrl | scShift | 'K');
}

TEST_F(ShortcutEditorTest, TabIsAKeyUntilEscGoesBefore) {
  PressKey(&Ed(), Qt::Key_Tab);
  EXPECT_EQ(Ed().HotKey(), 0x09);
  EXPECT_EQ(QApplication::focusWidget(), &Ed());
  PressKey(&Ed(), Qt::Key_Escape);
  EXPECT_TRUE(Ed().InEscapeMode());
  PressKey(&Ed(), Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), &Ed());
  // The Tab after Esc moved the focus and left the stored shortcut as it was.
  EXPECT_EQ(Ed().HotKey(), 0x09);
  // Esc twice assigns Esc itself.
  Ed().setFocus();
  PressKey(&Ed(), Qt::Key_Escape);
  PressKey(&Ed(), Qt::Key_Escape);
  EXPECT_EQ(Ed().HotKey(), 0x1B);
  EXPECT_FALSE(Ed().InEscapeMode());
}

TEST_F(ShortcutEditorTest, AShortcutOfTheListCannotBeAddedTwice) {
  PressKey(&Ed(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_FALSE(fForm.btAdd->isEnabled());
  PressKey(&Ed(), Qt::Key_M, Qt::ControlModifier);
  EXPECT_TRUE(fForm.btAdd->isEnabled());
  // Esc, then Enter acts as "Add".
  PressKey(&Ed(), Qt::Key_Escape);
  PressKey(&Ed(), Qt::Key_Return);
  // Two rows come from SetUp, so the added shortcut is row 2; the editor is emptied by the
  // addition.
  ASSERT_EQ(fForm.ListBox->count(), 3);
  EXPECT_EQ(fForm.ListBox->item(2)->text(), "Ctrl+M");
  EXPECT_EQ(Ed().HotKey(), 0);
}

TEST_F(ShortcutEditorTest, EscThenCtrlEnterAppliesAndClosesWithoutAQuestion) {
  PressKey(&Ed(), Qt::Key_M, Qt::ControlModifier);
  fForm.AddClick();
  PressKey(&Ed(), Qt::Key_Escape);
  PressKey(&Ed(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(fForm.WasApplied());
  EXPECT_FALSE(fForm.isVisible());
  EXPECT_TRUE(fBoxes.Boxes->Asked.empty());
  ASSERT_EQ(fItem.ShortCutCount(), 3);
  EXPECT_EQ(fItem.GetShortCut(2), scCtrl | 'M');
}

TEST_F(ShortcutEditorTest, ClosingAsksOnlyAboutAChangedList) {
  fForm.btClose->click();
  EXPECT_TRUE(fBoxes.Boxes->Asked.empty());
  EXPECT_FALSE(fForm.isVisible());

  fForm.show();
  // Row 1 is F5. Moving it up keeps the count at two, so the question below depends on the order
  // being compared too.
  fForm.ListBox->setCurrentRow(1);
  fForm.btMoveUp->click();
  fBoxes.Boxes->Answer = IDCANCEL;
  fForm.btClose->click();
  ASSERT_EQ(fBoxes.Boxes->Asked.size(), 1u);
  EXPECT_EQ(fBoxes.Boxes->Asked[0], u"Shortcut Editor\r\n\r\nApply modified settings?");
  EXPECT_TRUE(fForm.isVisible());
  fBoxes.Boxes->Answer = IDYES;
  fForm.btClose->click();
  EXPECT_FALSE(fForm.isVisible());
  EXPECT_TRUE(fForm.WasApplied());
  EXPECT_EQ(fItem.GetShortCut(0), 0x74);
}

TEST_F(ShortcutEditorTest, AnEmptyListSetsTheNoShortcutsFlag) {
  fForm.ListBox->setCurrentRow(0);
  // The first row goes by the Delete key and the second by the button, with no new selection
  // between them: a row has to stay current after a removal.
  PressKey(fForm.ListBox, Qt::Key_Delete);
  fForm.btRemove->click();
  EXPECT_EQ(fForm.ListBox->count(), 0);
  fBoxes.Boxes->Answer = IDYES;
  fForm.btClose->click();
  EXPECT_EQ(fItem.ShortCutCount(), 0);
  EXPECT_TRUE(fItem.NoShortcuts());
}

// A small picture of the dialog in escape mode; PELLAM_WRITE_REFERENCE keeps it.
TEST_F(ShortcutEditorTest, EscapeModeScreenshotShowsTheRedFrame) {
  PressKey(&Ed(), Qt::Key_F2, Qt::ControlModifier);
  PressKey(&Ed(), Qt::Key_Escape);
  const QImage editor = Ed().grab().toImage();
  // The middle of the left edge, at x = 0, lies on the frame and away from its corners.
  EXPECT_EQ(editor.pixel(0, editor.height() / 2), qRgb(255, 0, 0));
  const QImage shot = fForm.grab().toImage();
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/shortcut_editor_escape.png"), "PNG");
  EXPECT_FALSE(shot.isNull());
}

}  // namespace
