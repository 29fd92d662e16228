// The view-mode editor and the message-list tab dialog, offscreen: what the
// controls load and what OK writes back, the columns-only form, the generic
// mode's name box, the tab name check with its error box, and the folder
// list kept when the "List" page was never shown. PELLAM_WRITE_REFERENCE
// keeps grabs of both dialogs in testdata/screenshots/.

#include "msglist/ui/view_mode_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/store_files.h"
#include "filters/ui/condition_frame.h"
#include "foundation/message_boxes.h"
#include "widgets/ui/x_spin_edit.h"
#include "msglist/ui/list_tab_dialog.h"

namespace {

// Answers IDOK at once and keeps the text of each request, so a message box raised from inside a
// modal dialog cannot block the test and its wording can be checked afterwards.
class TRecordingBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return IDOK;
  }
  std::vector<std::u16string> Texts;
};

// The grab is made and checked on every run, while the PNG is written only when the variable is
// set. A failed ASSERT here returns from Save alone; the calling test goes on.
void Save(QWidget &W, const char *Name) {
  const QImage Shot = W.grab().toImage();
  ASSERT_FALSE(Shot.isNull());
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/") + QString::fromLatin1(Name) + ".png",
              "PNG");
}

TEST(ViewModeDialog, OkWritesTheEditedColumnsIntoTheGivenModeInColumnsOnlyForm) {
  TViewMode VM;
  VM.SetName(u"Mine");
  VM.SetThreadBy(0);
  const int Before = VM.GetThreading(0)->ColCount();
  // The hook unchecks row 1, so the mode must start with at least two columns.
  ASSERT_GT(Before, 1);
  int Shown = 0;
  // The hook is a global that captures locals of this test by reference. It has to be cleared
  // before the test ends, or a later editor would call it with dangling references.
  ViewModeSetupRunHook() = [&](TViewModeSetup &D) {
    EXPECT_FALSE(D.pVMSpecific->isVisibleTo(&D));
    EXPECT_FALSE(D.pcVM->isTabVisible(D.pcVM->indexOf(D.tsFilters)));
    ++Shown;
    // No row is selected after loading, so there is no column the width could belong to; choosing
    // a row enables the box.
    EXPECT_FALSE(D.eWidth->isEnabled());
    D.clbColumns->setCurrentRow(0);
    EXPECT_TRUE(D.eWidth->isEnabled());
    // The width goes to the selected row 0 and the unchecked column is row 1, so the edited column
    // still has index 0 when it is read back from VM.
    D.eWidth->SetValue(321);
    D.clbColumns->item(1)->setCheckState(Qt::Unchecked);
    D.bOK->click();
  };
  EXPECT_EQ(EditViewMode(nullptr, &VM, true), &VM);
  ViewModeSetupRunHook() = nullptr;
  EXPECT_EQ(Shown, 1);
  EXPECT_EQ(VM.ColCount(0), Before - 1);
  EXPECT_EQ(VM.GetThreading(0)->GetColumn(0)->Width(), 321);
}

TEST(ViewModeDialog, TheGenericModesNameBoxIsDisabledAndCancelChangesNothing) {
  TViewMode VM;
  VM.SetAStr(TViewMode::vmUniqueID, TViewMode::kGenericID);
  VM.SetFilterText(u"kept");
  ViewModeSetupRunHook() = [](TViewModeSetup &D) {
    EXPECT_FALSE(D.edName->isEnabled());
    EXPECT_EQ(D.edName->text(), QStringLiteral("<Generic View Mode>"));
    EXPECT_TRUE(D.cfFilter->isHidden());
    // isHidden reports only whether the frame itself was hidden, not whether its page is on
    // screen, so the check also works in this form, where the "Filter" page is not shown.
    D.cbUseFilter->setChecked(true);
    EXPECT_FALSE(D.cfFilter->isHidden());
    D.bCancel->click();
  };
  EXPECT_EQ(EditViewMode(nullptr, &VM, true), nullptr);
  ViewModeSetupRunHook() = nullptr;
  // The box was ticked on the editor's clone, which Cancel drops, so VM still has its own filter
  // text.
  EXPECT_EQ(VM.FilterText(), u"kept");
}

TEST(ListTabDialog, ANameTakenInOtherCaseIsRefusedWithTheErrorBoxThenItsOwnIsAccepted) {
  auto Boxes = std::make_shared<TRecordingBoxes>();
  SetMessageBoxPresenter(Boxes);
  TMessageListTab A, B;
  A.SetNameW(u"Unread");
  B.SetNameW(u"Mine");
  // There is no choice for 7: the dialog loads it as source 0, and OK then writes 0 back, as the
  // checks in the hook and at the end show.
  B.SetInt(235, 7);
  const std::u16string Folders = u"\\\\Nowhere\\Gone";
  B.SetWStr(236, Folders);
  const std::vector<TMessageListTab *> Tabs{&A, &B};
  int Rounds = 0;
  MsgListSetupRunHook() = [&](TMsgListSetup &D) {
    ++Rounds;
    EXPECT_TRUE(D.rbSource[0]->isChecked());
    EXPECT_TRUE(D.xtFolders->isHidden());
    D.eName->setText(QStringLiteral("UNREAD"));
    // This click is refused: the dialog stays open and turns to the page with the name box. The
    // second click, in the same run, closes it, which is why Rounds ends at 1.
    D.bOK->click();
    EXPECT_TRUE(D.isVisible());
    EXPECT_EQ(D.Book->currentWidget(), D.tsGeneral);
    // B is itself in Tabs under this name, so the duplicate check has to leave out the tab being
    // edited.
    D.eName->setText(QStringLiteral("Mine"));
    D.bOK->click();
  };
  EXPECT_TRUE(EditMessageListTab(nullptr, &B, &Tabs));
  MsgListSetupRunHook() = nullptr;
  SetMessageBoxPresenter(nullptr);
  EXPECT_EQ(Rounds, 1);
  // Only the refused click raised a box, and it quotes the name as typed, "UNREAD", not the
  // "Unread" of the other tab. Boxes holds its own reference, so the texts outlive the presenter's
  // removal.
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], u"A tab named \"UNREAD\" already exists. Please use another name");
  EXPECT_EQ(B.GetInt(235), 0);
  EXPECT_EQ(B.GetWStr(236), Folders);  // the "List" page was never shown
}

TEST(ListTabDialog, TheListPageShowsTheFolderControlsForSpecifiedFolders) {
  TMessageListTab T;
  T.SetNameW(u"Spec");
  T.SetInt(235, 3);
  TMsgListSetup D(nullptr, &T, nullptr);
  EXPECT_TRUE(D.rbSource[3]->isChecked());
  EXPECT_FALSE(D.xtFolders->isHidden());
  D.rbSource[1]->setChecked(true);
  EXPECT_TRUE(D.xtFolders->isHidden());
  // Showing or hiding the tree through the source buttons does not fill it. Turning to the "List"
  // page does, even while source 1 keeps the tree hidden.
  EXPECT_FALSE(D.FoldersFilled());
  D.Book->setCurrentWidget(D.tsList);
  EXPECT_TRUE(D.FoldersFilled());
  D.SetupShort();
  EXPECT_TRUE(D.eName->isReadOnly());
  EXPECT_FALSE(D.Book->isTabVisible(D.Book->indexOf(D.tsFilter)));
}

// A new mode stored from the editor (store mode 1) joins the configuration's
// view modes at once, where folders and lists look it up by its identifier.
TEST(ViewModeDialog, ANewModeStoredFromTheEditorIsAmongTheConfigurationsModes) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  // The store is encrypted: its files open only with the store key.
  SetStoreKey("0123456789abcdef", 16, 2);
  // A configuration left loaded by an earlier test is dropped before the file name changes, so
  // that GetConfigDB opens the one in Dir.
  FreeConfigDB();
  SetConfigDBFileNameForTest((Dir.path() + QStringLiteral("/CONFIG.EDB")).toStdU16String());
  TConfigDB *DB = GetConfigDB();
  ASSERT_NE(DB, nullptr);
  const int Before = DB->ViewModeCount();
  TViewMode New;
  New.SetName(u"Fresh");
  ViewModeSetupRunHook() = [](TViewModeSetup &D) { D.bOK->click(); };
  TViewMode *Stored = EditViewModeEx(nullptr, &New, false, 1);
  ViewModeSetupRunHook() = nullptr;
  ASSERT_NE(Stored, nullptr);
  // The stored item is the editor's clone, so New stays a separate object owned by this test.
  EXPECT_NE(Stored, &New);
  EXPECT_EQ(DB->ViewModeCount(), Before + 1);
  EXPECT_EQ(DB->GetViewModeById(Stored->UniqueID()), Stored);
  EXPECT_EQ(Stored->Name(), u"Fresh");
  // The configuration goes first, while its key, file name and folder are still there; then the
  // globals are reset for later tests. Stored belongs to the configuration and must not be used
  // after this.
  FreeConfigDB();
  SetConfigDBFileNameForTest(u"");
  ClearStoreKey();
}

TEST(ViewModeDialog, Screenshots) {
  TViewMode VM;
  VM.SetName(u"Mine");
  TViewModeSetup V;
  V.SetViewMode(&VM);
  V.show();
  Save(V, "view_mode_setup");
  TMessageListTab T;
  T.SetNameW(u"Unread mail");
  T.SetBool(230, true);
  TMsgListSetup L(nullptr, &T, nullptr);
  L.show();
  Save(L, "message_list_tab_setup");
}

}  // namespace
