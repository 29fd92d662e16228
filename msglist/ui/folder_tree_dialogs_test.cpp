// The folder tree pane's setup dialogs over a real pane, offscreen: the
// columns dialog with nothing ticked, a new favourites set refused under
// another set's name, the folder-set dialog whose deletion a cancel undoes,
// the favourites dialog that keeps an unvisited page's list, and the sort
// dialog's preselection. PELLAM_WRITE_REFERENCE keeps grabs of the four
// dialogs in testdata/screenshots/.

#include "msglist/ui/folder_tree_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "foundation/message_boxes.h"
#include "msglist/foldertree/folder_sets.h"
#include "msglist/ui/folder_selector.h"
#include "msglist/ui/folders_frame.h"
#include "msglist/ui/folders_frame_test_support.h"

namespace {

// Keeps the text of each message box and answers OK at once, so a dialog that refuses its input
// never waits for a user, and a test can read afterwards what was said.
class TRecordingBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return IDOK;
  }
  std::vector<std::u16string> Texts;
};

// Renders the widget and fails on a null image. The PNG is written only when
// PELLAM_WRITE_REFERENCE is set, so an ordinary run leaves the reference pictures untouched.
void Save(QWidget &W, const char *Name) {
  W.show();
  const QImage Shot = W.grab().toImage();
  ASSERT_FALSE(Shot.isNull());
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/") + QString::fromLatin1(Name) + ".png",
              "PNG");
}

// Every test starts with the account Work, its folder Projects and a frame whose pane has the real
// dialogs attached. The tests drive those dialogs through the run hook and read refusals from
// Boxes.
class FolderTreeDialogsTest : public FolderTreeHoldersTest {
protected:
  void SetUp() override {
    FolderTreeHoldersTest::SetUp();
    Work = OpenAccount(u"Work");
    Projects = NewTreeFolder(Work, u"Projects");
    Frame = std::make_unique<TFoldersFrame>();
    std::u16string Form = u"TestForm";
    Frame->Setup(Form);
    AttachFolderTreeDialogs(Frame->Pane(), Frame.get());
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
  }
  // The hook, the selector services and the presenter are shared by the whole process, so they are
  // reset here; a lambda left in the hook could be called by a later test after its captured
  // locals are gone. The frame is destroyed before the base fixture's own teardown runs.
  void TearDown() override {
    FolderTreeDialogRunHook() = nullptr;
    FolderSelectorServices() = TFolderSelectorServices();
    SetMessageBoxPresenter(nullptr);
    Frame.reset();
    FolderTreeHoldersTest::TearDown();
  }
  // Creates a favourites set through the pane's own command, with the hook typing Name and
  // pressing OK. The result is looked up by type alone, so call it only while the pane has no
  // other favourites set.
  TFavouriteFolderHandler *NewFavourites(const QString &Name) {
    FolderTreeDialogRunHook() = [Name](TBasicForm &D) {
      auto &F = static_cast<TFldFavSetup &>(D);
      F.eName->setText(Name);
      F.bOK->click();
    };
    Frame->Pane().NewFavouriteSet();
    FolderTreeDialogRunHook() = nullptr;
    return Frame->Pane().Sets()->FindTab<TFavouriteFolderHandler>();
  }
  TUser *Work = nullptr;
  TMailFolder *Projects = nullptr;
  std::unique_ptr<TFoldersFrame> Frame;
  std::shared_ptr<TRecordingBoxes> Boxes;
};

TEST_F(FolderTreeDialogsTest, TheColumnsDialogWithNothingTickedGivesNoColumns) {
  std::vector<TFolderTreePane::TColumnChoice> Given;
  // The attached dialog function is copied and then wrapped, so the real dialog still runs while
  // the test sees what it hands back. The wrapper refers to locals, so the header click has to
  // happen inside this test.
  auto Dialog = Frame->Pane().ConfigureColumnsDialog;
  Frame->Pane().ConfigureColumnsDialog = [&](TFolderTreePane *P, std::vector<TFolderTreePane::TColumnChoice> &C,
                                              const std::vector<std::int32_t> &A, bool Show, bool &Own) {
    const bool R = Dialog(P, C, A, Show, Own);
    // C carries the choices both in and out, so it is copied only after the dialog has returned.
    Given = C;
    return R;
  };
  FolderTreeDialogRunHook() = [](TBasicForm &D) {
    auto &C = static_cast<TFldColumnsSetup &>(D);
    for (int i = 0; i < C.lHeaders->count(); ++i) C.lHeaders->item(i)->setCheckState(Qt::Unchecked);
    C.bOK->click();
  };
  Frame->Pane().TreeHeaderRightClick();
  // Without this check an empty list would pass the loop below unnoticed. Columns that were
  // unticked are expected to stay in the list with Checked false, not to be dropped from it.
  ASSERT_FALSE(Given.empty());
  for (const auto &C : Given) EXPECT_FALSE(C.Checked) << C.Id;
}

TEST_F(FolderTreeDialogsTest, ANewFavouritesSetUnderAnotherSetsNameInOtherCaseIsRefused) {
  TFavouriteFolderHandler *First = NewFavourites(QStringLiteral("Clients"));
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(First->ListName(), u"Clients");
  int Rounds = 0;
  FolderTreeDialogRunHook() = [&](TBasicForm &D) {
    auto &F = static_cast<TFldFavSetup &>(D);
    ++Rounds;
    // Differs from the existing "Clients" in case only, so an exact comparison of the names would
    // let it through.
    F.eName->setText(QStringLiteral("CLIENTS"));
    F.bOK->click();
    // A refused OK must leave the dialog open on the page that holds the name. The Cancel that
    // follows is what ends the dialog.
    EXPECT_TRUE(F.isVisible());
    EXPECT_EQ(F.Pages->currentWidget(), F.tsGeneral);
    F.bCancel->click();
  };
  // Taken once the first set is in the collection; an equal count afterwards shows that the
  // cancelled new set was not left behind.
  const std::int32_t Before = Frame->Pane().Sets()->Count();
  Frame->Pane().NewFavouriteSet();
  EXPECT_EQ(Rounds, 1);
  EXPECT_EQ(Frame->Pane().Sets()->Count(), Before);
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  // The message quotes the name as typed, "CLIENTS", not the existing set's spelling.
  EXPECT_NE(Boxes->Texts[0].find(u"There is a folder set named \"CLIENTS\" already."), std::u16string::npos);
}

TEST_F(FolderTreeDialogsTest, DeletingAFavouritesSetAndCancellingKeepsItAndOkDeletesIt) {
  TFavouriteFolderHandler *Fav = NewFavourites(QStringLiteral("Clients"));
  ASSERT_NE(Fav, nullptr);
  // The cancelled round has to come first: it leaves the set in place for the OK round to delete.
  // In the other order the second round would find no row to select.
  for (const bool Ok : {false, true}) {
    FolderTreeDialogRunHook() = [Fav, Ok](TBasicForm &D) {
      auto &C = static_cast<TFolderSetConfigurator &>(D);
      EXPECT_FALSE(C.bDelete->isEnabled());  // the all-folders set is first
      // Uses the index in the model's Lines as the row of XTabs, so both must keep the same order.
      for (int i = 0; i < static_cast<int>(C.Model()->Lines.size()); ++i)
        if (C.Model()->Lines[static_cast<std::size_t>(i)].Set == Fav) C.XTabs->setCurrentRow(i);
      ASSERT_TRUE(C.bDelete->isEnabled());
      C.bDelete->click();
      (Ok ? C.bOK : C.bCancel)->click();
    };
    ConfigureFolderSets(nullptr, &Frame->Pane());
    EXPECT_EQ(Frame->Pane().Sets()->HasTab(Fav), !Ok);
  }
}

TEST_F(FolderTreeDialogsTest, TheFavouritesDialogKeepsTheFoldersOfAnUnvisitedPage) {
  TFavouriteFolderHandler *Fav = NewFavourites(QStringLiteral("Clients"));
  ASSERT_NE(Fav, nullptr);
  Fav->AddFolder(Projects);
  FolderTreeDialogRunHook() = [](TBasicForm &D) {
    auto &F = static_cast<TFldFavSetup &>(D);
    // The two leading spaces and the trailing one are expected to be trimmed, giving "Customers".
    F.eName->setText(QStringLiteral("  Customers "));
    // OK is pressed without ever opening the Folders page, so the set must keep Projects rather
    // than take over an empty tree.
    F.bOK->click();
  };
  ASSERT_TRUE(EditFavouriteSet(nullptr, &Frame->Pane(), *Fav));
  EXPECT_EQ(Fav->ListName(), u"Customers");
  EXPECT_EQ(Fav->FolderEntries(), (std::vector<TMailFolder *>{Projects}));
  // Visiting "Folders" and unticking the folder empties the set.
  FolderTreeDialogRunHook() = [](TBasicForm &D) {
    auto &F = static_cast<TFldFavSetup &>(D);
    // The page is opened before its tree is searched, because the folders are not filled in until
    // they are needed.
    F.Pages->setCurrentWidget(F.tsFolders);
    // MatchRecursive is needed because Projects is not a top-level item here; without it findItems
    // looks at the top level only.
    auto Found = F.xtFolders->findItems(QStringLiteral("Projects"), Qt::MatchRecursive);
    ASSERT_EQ(Found.size(), 1);
    EXPECT_EQ(Found[0]->checkState(0), Qt::Checked);
    Found[0]->setCheckState(0, Qt::Unchecked);
    F.bOK->click();
  };
  ASSERT_TRUE(EditFavouriteSet(nullptr, &Frame->Pane(), *Fav));
  EXPECT_TRUE(Fav->FolderEntries().empty());
}

TEST_F(FolderTreeDialogsTest, TheFolderSelectorOffersThePanesFavouritesAsATab) {
  TFavouriteFolderHandler *Fav = NewFavourites(QStringLiteral("Clients"));
  ASSERT_NE(Fav, nullptr);
  Fav->AddFolder(Projects);
  // The selector is given no pane; the favourites tab has to reach it through
  // FolderSelectorServices.
  TFolderSelector D(nullptr, nullptr, fsel::fsoNoHistory, Work);
  std::vector<std::u16string> Names;
  for (const TSelectorTab &T : D.Model().Tabs()) Names.push_back(T.Name);
  EXPECT_EQ(Names.back(), u"Clients");
  D.ShowTab(static_cast<int>(Names.size()) - 1);
  // The favourites tab shows the set's folder itself at the top level, not below a row for the
  // account Work.
  ASSERT_EQ(D.xtFolders->topLevelItemCount(), 1);
  EXPECT_EQ(D.xtFolders->topLevelItem(0)->text(0), QStringLiteral("Projects"));
  // Once the pane's window is gone the selector asks it no more.
  Frame.reset();
  std::vector<std::unique_ptr<TDataContainer>> L;
  // Asks the service directly: it must still be callable after the frame is destroyed, and add
  // nothing to the list.
  FolderSelectorServices().TabDescriptions(L);
  EXPECT_TRUE(L.empty());
}

TEST_F(FolderTreeDialogsTest, TheSortDialogPreselectsTheCountOfTheClickedColumn) {
  // 1 must tick the unread button and 2 the total button, each leaving the other clear.
  for (const auto &[SortBy, Unread, Total] : {std::tuple{1, true, false}, std::tuple{2, false, true}}) {
    // Unread and Total are structured bindings, so they are copied into named captures; capturing
    // them directly is not allowed before C++20.
    FolderTreeDialogRunHook() = [U = Unread, T = Total](TBasicForm &D) {
      auto &S = static_cast<TFolderSorter &>(D);
      EXPECT_EQ(S.rbUnread->isChecked(), U);
      EXPECT_EQ(S.rbTotal->isChecked(), T);
      EXPECT_TRUE(S.rbTarget[0]->isChecked());
      EXPECT_TRUE(S.cbRecursive->isChecked());
      S.bCancel->click();
    };
    // Cancel makes the dialog function return false.
    EXPECT_FALSE(Frame->Pane().SortFoldersDialog(&Frame->Pane(), Work, SortBy));
  }
}

// Without the environment variable this only checks that each of the four dialogs can be drawn.
TEST_F(FolderTreeDialogsTest, Screenshots) {
  TFldColumnsSetup C;
  // Columns 1 and 2 are current, with widths 120 and 80; 3, 9 and 25 are merely possible, so the
  // picture shows both kinds of line.
  C.SetData({{1, 120}, {2, 80}}, {1, 2, 3, 9, 25});
  Save(C, "folder_columns_setup");
  TFolderSetConfigurator S;
  S.SetFrame(&Frame->Pane());
  Save(S, "folder_sets_setup");
  TFldFavSetup F;
  // This set is not in the pane's collection, which SetupFrame receives separately for checking
  // names.
  TFavouriteFolderHandler Set;
  Set.SetListName(u"Clients");
  F.SetupFrame(Frame->Pane().Sets(), &Set);
  Save(F, "favourite_set_setup");
  TFolderSorter O;
  Save(O, "folder_sorter");
}

}  // namespace
