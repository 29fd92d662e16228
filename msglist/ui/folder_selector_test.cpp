// The folder selector's window, offscreen: the list pane's copy command
// chooses through it, the keys switch tabs and start the quick search, the
// size is stored on close, the check list comes back, and "New..." focuses
// the new folder and tells the main window. PELLAM_WRITE_REFERENCE keeps a
// grab of the dialog in testdata/screenshots/.

#include "msglist/ui/folder_selector.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>
#include <QTreeWidget>

#include "config/input_history.h"
#include "config/workplace_settings.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "model/account.h"
#include "config/config_db_items.h"
#include "config/ui/pref_program_services.h"
#include "foundation/program_resources.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/model_services.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "platform/utf.h"
#include "uidef/glyphs/glyph_manager.h"

namespace {

// Delivers the press with sendEvent, which returns only after the event filters and handlers have
// run, so a test can check the outcome in its next line. Text is the character the key types and
// stays empty for keys such as Tab.
void Key(QWidget *W, int K, Qt::KeyboardModifiers M = Qt::NoModifier, const QString &Text = QString()) {
  QKeyEvent E(QEvent::KeyPress, K, M, Text);
  QApplication::sendEvent(W, &E);
}

// Gives each test one account, Work, with Projects and Archive directly under its root folder. A
// test either builds a TFolderSelector itself and drives it, or sets FolderSelectorRunHook and
// calls an entry point. In the second case the hook has to close the dialog, because the entry
// point runs it modally and returns only after that.
class FolderSelectorTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    ResetWorkplaceSettings();
    fWork = NewUser(u"Work");
    fWork->CreateFolders();
    fWork->FillStdFolders();
    fWork->SetOKPassword(true);
    UsersList().push_back(fWork);
    fProjects = Sub(fWork->Folders, u"Projects");
    fArchive = Sub(fWork->Folders, u"Archive");
  }
  void TearDown() override {
    // The hook and the services outlive the test, while the lambdas in them capture the test's
    // locals or the fixture. Left in place, they would be called by a later test after those
    // objects are gone.
    FolderSelectorRunHook() = nullptr;
    FolderSelectorServices() = TFolderSelectorServices();
    ResetWorkplaceSettings();
    MsgActionsBaseTest::TearDown();
  }
  // Also plays the part of the folder editor in the "New..." test. SetData ties the folder to the
  // account and the parent; AddSubFolder then makes the parent list it.
  TMailFolder *Sub(TMailFolder *Parent, const std::u16string &Name) {
    TMailFolder *F = fWork->NewFolderObject();
    F->SetData(fWork, Parent, Name);
    Parent->AddSubFolder(F);
    return F;
  }
  TUser *fWork = nullptr;
  TMailFolder *fProjects = nullptr, *fArchive = nullptr;
};

TEST_F(FolderSelectorTest, TheListPanesFolderChoiceRunsTheDialogWithItsOptions) {
  InstallFolderSelectorHooks();
  // Starts as true so that the later check for false proves the call wrote the value, the
  // clipboard button not having been pressed.
  bool Copy = true;
  std::vector<std::u16string> Captions;
  bool ClipboardShown = false;
  FolderSelectorRunHook() = [&](TFolderSelector &D) {
    Captions.push_back(D.windowTitle().toStdU16String());
    ClipboardShown = !D.bClipboard->isHidden();
    EXPECT_EQ(D.Model().Focused()->Obj, fProjects);
    // Moves the choice away from the default folder. If the hook kept Projects, the result could
    // not tell a real choice from the folder passed in.
    D.FocusObject(fArchive);
    D.bOK->click();
  };
  auto &H = MsgListWindowHooks();
  TMsgListPane Pane(0);
  // These flags are the global ones, while the tests that call the selector directly use the names
  // in fsel. The visible clipboard button shows that the option arrives through the pane's hook.
  TMailFolder *Got = H.SelectFolder(Pane, u"Copy Message(s) To",
                                    ::fsoForceSelect | ::fsoShowClipBoard, fWork, fProjects, Copy);
  EXPECT_EQ(Got, fArchive);
  EXPECT_FALSE(Copy);
  EXPECT_TRUE(ClipboardShown);
  EXPECT_EQ(Captions, (std::vector<std::u16string>{u"Copy Message(s) To"}));
  // The choice went into the account's folder history.
  EXPECT_EQ(fWork->History()->GetItemCount(kFolderHistoryId), 1);
  // The pane's hook table is shared and TearDown does not touch it, so the test itself puts
  // another chooser in place of the dialog.
  H.SelectFolder = ChooseFolderInBox;
}

TEST_F(FolderSelectorTest, ToClipboardIsReportedAndForceSelectKeepsTheDialogOpenWithoutAChoice) {
  int Rounds = 0;
  FolderSelectorRunHook() = [&](TFolderSelector &D) {
    D.bClipboard->click();
    // Focusing nullptr leaves no node focused, which is the state that fsoForceSelect must refuse
    // on OK.
    D.FocusObject(nullptr);
    D.bOK->click();  // nothing focused: refused
    ++Rounds;
    EXPECT_TRUE(D.isVisible());
    D.FocusObject(fProjects);
    D.bOK->click();
  };
  bool Copy = false;
  TMailFolder *Got =
      SelectFolderEx(fWork, nullptr, nullptr, fsel::fsoForceSelect | fsel::fsoShowClipBoard, nullptr, u"", Copy);
  EXPECT_EQ(Got, fProjects);
  EXPECT_TRUE(Copy);
  // The refused OK neither closes the dialog nor starts it again: the same run goes on until the
  // second OK, so the hook is called once.
  EXPECT_EQ(Rounds, 1);
}

TEST_F(FolderSelectorTest, TheSizeIsStoredOnCloseAndAppliedAtCreation) {
  WorkplaceSettings().FolderSelWidth = 420;
  WorkplaceSettings().FolderSelHeight = 30;  // too small: not applied
  FolderSelectorRunHook() = [](TFolderSelector &D) {
    EXPECT_EQ(D.width(), 420);
    EXPECT_NE(D.height(), 30);
    D.resize(400, 380);
    // Leaves through Cancel on purpose: the new 400 x 380 must be stored even when the user
    // chooses nothing.
    D.bCancel->click();
  };
  SelectFolder(fWork, nullptr, nullptr, u"");
  EXPECT_EQ(WorkplaceSettings().FolderSelWidth, 400);
  EXPECT_EQ(WorkplaceSettings().FolderSelHeight, 380);
}

TEST_F(FolderSelectorTest, CtrlTabWrapsAndTypingInTheTreeSearchesFromTheSearchBox) {
  // One history entry provides the second tab. With two tabs, Ctrl+Tab goes from 0 to 1 and then
  // wraps to 0, and the backward key wraps from 0 to 1.
  AddToFolderHistory(fWork, fArchive);
  TFolderSelector D(nullptr, nullptr, 0, fWork);
  D.show();
  ASSERT_EQ(D.FolderTabs->count(), 2);
  Key(D.xtFolders, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(D.Model().CurrentTab(), 1);
  EXPECT_EQ(D.FolderTabs->currentIndex(), 1);
  Key(D.xtFolders, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(D.Model().CurrentTab(), 0);
  // Qt reports Tab with Shift held as Key_Backtab, so the backward step is sent as that key.
  Key(D.xtFolders, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(D.Model().CurrentTab(), 1);
  D.ShowTab(0);

  Key(D.xtFolders, Qt::Key_P, Qt::NoModifier, QStringLiteral("p"));
  EXPECT_EQ(D.eSearch->text(), QStringLiteral("p"));
  EXPECT_TRUE(D.fSearchTimer->isActive());
  // Called directly so that the test need not wait for the timer. The typed "p" finds "Projects",
  // so the case of letters makes no difference.
  D.RunQuickSearch();  // what the timer does when it fires
  ASSERT_NE(D.Model().Focused(), nullptr);
  EXPECT_EQ(D.Model().Focused()->Obj, fProjects);
  EXPECT_EQ(D.xtFolders->currentItem()->text(0), QStringLiteral("Projects"));
  // A text nothing matches turns the box red.
  D.eSearch->setText(QStringLiteral("zzz"));
  EXPECT_FALSE(D.fSearchTimer->isActive());  // the program's change is no search
  D.RunQuickSearch();
  EXPECT_EQ(D.eSearch->palette().color(QPalette::Base), QColor(Qt::red));
}

TEST_F(FolderSelectorTest, ACheckListComesBackWithTheTickedFolders) {
  // The list works in both directions: Projects is ticked when the dialog opens, and on OK the
  // list is rewritten with the folders ticked by then.
  std::vector<TMailFolder *> List{fProjects};
  FolderSelectorRunHook() = [&](TFolderSelector &D) {
    EXPECT_FALSE(D.bSelectAll->isHidden());
    // The folders sit below the account's row, so a search of the top level alone would not find
    // them.
    QTreeWidgetItem *Archive = D.xtFolders->findItems(QStringLiteral("Archive"), Qt::MatchRecursive)[0];
    EXPECT_EQ(D.xtFolders->findItems(QStringLiteral("Projects"), Qt::MatchRecursive)[0]->checkState(0),
              Qt::Checked);
    Archive->setCheckState(0, Qt::Checked);
    D.bOK->click();
  };
  bool Accepted = false, Copy = false, Sub = false;
  TMailFolder *Got = ExecFolderSelector(fWork, nullptr, nullptr, nullptr, Copy, Sub, fsel::fsoNoHistory, &List,
                                        u"", &Accepted);
  EXPECT_TRUE(Accepted);
  EXPECT_EQ(List, (std::vector<TMailFolder *>{fProjects, fArchive}));
  EXPECT_EQ(Got, fProjects);
}

TEST_F(FolderSelectorTest, NewFolderIsFocusedAndTheMainWindowRebuildsItsTree) {
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> Posted;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t M, std::uintptr_t W, std::uintptr_t) {
    Posted.push_back({M, W});
  };
  // Replaces the folder editor by a function that creates "Fresh" under the parent it is handed.
  // The later check of Owner thus proves that the focused folder was passed as the parent.
  FolderSelectorServices().EditFolder = [this](void *, TMailFolder *Parent) { return Sub(Parent, u"Fresh"); };
  TFolderSelector D(nullptr, nullptr, 0, fWork);
  D.FocusObject(fProjects);
  D.bNew->click();
  ASSERT_NE(D.Model().Focused(), nullptr);
  EXPECT_EQ(static_cast<TMailFolder *>(D.Model().Focused()->Obj)->Owner, fProjects);
  EXPECT_EQ(D.xtFolders->currentItem()->text(0), QStringLiteral("Fresh"));
  EXPECT_EQ(Posted, (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{{3051u, 111u}}));
}

TEST_F(FolderSelectorTest, FoldersWithUnreadMessagesStandOutInBold) {
  // Has to come before the dialog is built, since the constructor already fills the tree.
  fProjects->SetUnread(3);
  TFolderSelector D(nullptr, nullptr, 0, fWork);
  auto Bold = [&D](const char *Name) {
    return D.xtFolders->findItems(QString::fromLatin1(Name), Qt::MatchRecursive)[0]->font(0).bold();
  };
  EXPECT_TRUE(Bold("Projects"));
  EXPECT_FALSE(Bold("Archive"));
  EXPECT_TRUE(Bold("Work"));  // an open account
}

// Choosing the folders that use a view mode: the "All" tab shows a "View
// mode" column with each row's mode, the rows of that mode start ticked and
// come back on OK; every row has its icon and accessible text.
TEST_F(FolderSelectorTest, TheFoldersOfAViewModeStartTickedBesideTheirViewModesColumn) {
  CheckResources();
  // Frees the glyphs when the test ends, by whatever path. Locals are destroyed in reverse order,
  // so anything declared below is gone before the glyphs are.
  struct Release {
    ~Release() { FreeGlyphResources(); }
  } release;
  // Two separate objects with the same name: a row is ticked because the names agree, not because
  // it uses the same object.
  TViewMode Compact, Asked;
  Compact.SetName(u"Compact");
  Asked.SetName(u"Compact");
  // Tag 0 yields Compact and other tags yield none. Projects follows its account and so shows
  // Compact, while Archive has its own settings and stays unticked.
  MLVRecServices().AccountViewMode = [&](TUser &, int Tag) { return Tag == 0 ? &Compact : nullptr; };
  SetColumnsType(fProjects, mlvfctAccount);
  SetColumnsType(fArchive, mlvfctOwnSettings);
  std::vector<TMailFolder *> Ticked;
  QStringList Headers;
  QString ProjectsMode, ProjectsName;
  // The flags start opposite to the expected values, so the test also fails if the hook never
  // runs.
  bool ProjectsTicked = false, ArchiveTicked = true, HasIcon = false;
  FolderSelectorRunHook() = [&](TFolderSelector &D) {
    for (int i = 0; i < D.xtFolders->columnCount(); ++i) Headers << D.xtFolders->headerItem()->text(i);
    EXPECT_FALSE(D.xtFolders->isHeaderHidden());
    QTreeWidgetItem *P = D.xtFolders->findItems(QStringLiteral("Projects"), Qt::MatchRecursive)[0];
    QTreeWidgetItem *A = D.xtFolders->findItems(QStringLiteral("Archive"), Qt::MatchRecursive)[0];
    ProjectsMode = P->text(1);
    ProjectsName = P->data(0, Qt::AccessibleTextRole).toString();
    ProjectsTicked = P->checkState(0) == Qt::Checked;
    ArchiveTicked = A->checkState(0) == Qt::Checked;
    HasIcon = !P->icon(0).isNull();
    D.bOK->click();
  };
  bool Copy = false, Subfolders = false;
  ExecFolderSelector(fWork, nullptr, nullptr, &Asked, Copy, Subfolders,
                     fsel::fsoShowViewMode | fsel::fsoSelectCurrentViewMode | fsel::fsoNoHistory,
                     &Ticked, u"");
  EXPECT_EQ(Headers, (QStringList{QStringLiteral("Name"), QStringLiteral("View mode")}));
  EXPECT_EQ(ProjectsMode, QStringLiteral("Compact"));
  EXPECT_EQ(ProjectsName, QStringLiteral("Projects\tfolder"));
  EXPECT_TRUE(ProjectsTicked);
  EXPECT_FALSE(ArchiveTicked);
  // The icon is demanded only where the skin resource is part of the program.
  if (FindProgramResource(u"PELLAMSKIN_XML")) {
    EXPECT_TRUE(HasIcon);
  }
  // Looks for single folders instead of comparing the whole list, because other rows that follow
  // the account's view mode may be ticked too.
  EXPECT_NE(std::find(Ticked.begin(), Ticked.end(), fProjects), Ticked.end());
  EXPECT_EQ(std::find(Ticked.begin(), Ticked.end(), fArchive), Ticked.end());
  // The service's lambda refers to the local Compact, so it must not outlive this test.
  MLVRecServices() = TMLVRecServices();
}

// The search box shows the grey "Quick Search" hint until it is entered,
// and again when it is left empty.
TEST_F(FolderSelectorTest, TheSearchBoxShowsItsGreyHintWhileEmptyAndUnfocused) {
  TFolderSelector D(nullptr, nullptr, 0, fWork);
  D.show();
  EXPECT_TRUE(D.SearchEmpty());
  EXPECT_EQ(D.eSearch->placeholderText(), QStringLiteral("Quick Search"));
  const QColor Window = D.palette().color(QPalette::Base);
  EXPECT_NE(D.eSearch->palette().color(QPalette::Base), Window);
  // Focus events are sent by hand, as an offscreen window cannot be relied on to receive real
  // focus.
  QFocusEvent In(QEvent::FocusIn);
  QApplication::sendEvent(D.eSearch, &In);
  EXPECT_FALSE(D.SearchEmpty());
  EXPECT_EQ(D.eSearch->palette().color(QPalette::Base), Window);
  EXPECT_TRUE(D.eSearch->placeholderText().isEmpty());
  QFocusEvent Out(QEvent::FocusOut);
  QApplication::sendEvent(D.eSearch, &Out);
  EXPECT_TRUE(D.SearchEmpty());
  // Typing in the tree moves the search there and takes the hint away.
  Key(D.xtFolders, Qt::Key_P, Qt::NoModifier, QStringLiteral("p"));
  EXPECT_FALSE(D.SearchEmpty());
  EXPECT_EQ(D.eSearch->text(), QStringLiteral("p"));
}

// The preferences' "Use by ..." opens the selector on the view mode and
// makes each folder ticked on OK use it.
TEST_F(FolderSelectorTest, UseByMakesTheTickedFoldersUseTheViewMode) {
  InstallFolderSelectorHooks();
  // Calling an empty std::function would throw, so the test stops here if the hook was not
  // installed.
  ASSERT_TRUE(PrefPageHooks().UseViewModeBy);
  TViewMode VM;
  VM.SetName(u"Reading");
  QString Caption;
  FolderSelectorRunHook() = [&](TFolderSelector &D) {
    Caption = D.windowTitle();
    QTreeWidgetItem *A = D.xtFolders->findItems(QStringLiteral("Archive"), Qt::MatchRecursive)[0];
    A->setCheckState(0, Qt::Checked);
    D.FocusObject(fArchive);
    D.bOK->click();
  };
  PrefPageHooks().UseViewModeBy(VM);
  EXPECT_EQ(Caption, QStringLiteral("Use by..."));
  EXPECT_EQ(ColumnsType(fArchive), mlvfctViewMode);
  // The folder keeps the id as UTF-16 and the view mode gives it as UTF-8, hence the conversion
  // before comparing.
  EXPECT_EQ(ViewModeID(fArchive), Utf8ToUtf16(VM.UniqueID()));
  EXPECT_NE(ColumnsType(fProjects), mlvfctViewMode);
  PrefPageHooks().UseViewModeBy = nullptr;
}

TEST_F(FolderSelectorTest, Screenshot) {
  CheckResources();
  struct Release {
    ~Release() { FreeGlyphResources(); }
  } release;
  fProjects->SetUnread(3);
  TFolderSelector D(nullptr, nullptr, fsel::fsoShowViewMode, fWork);
  D.ShowChecks(true);
  D.SetChecked({fProjects});
  D.FocusObject(fArchive);
  D.resize(360, 420);
  D.show();
  // Renders the widget into an image without needing a screen. The test only asks that there is an
  // image; it does not compare it with the stored one.
  const QImage Shot = D.grab().toImage();
  ASSERT_FALSE(Shot.isNull());
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/folder_selector.png"), "PNG");
}

}  // namespace
