// The folder properties dialog offscreen: where the folder stands, the name
// checked on OK with the box that says why it cannot be taken, a rename
// that reaches the folder and its stored tree, and a filter folder's
// conditions page.

#include "dialogs/ui/folder_editor.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include <memory>

#include "config/config_db.h"
#include "filters/ui/condition_frame.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "model/account_settings.h"
#include "model/folder_classes.h"
#include "model/folder_dirs.h"
#include "model/folder_files.h"
#include "model/folder_settings.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "msglist/foldertree/folder_move.h"
#include "msglist/ui/folder_selector.h"
#include "templates/ui/template_frame.h"
#include "model/model_services.h"
#include "net/tasks/mail_checkers.h"
#include "search/virtual/virtual_folders.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/test_files.h"

namespace {

// Gives each test an account U with the folder Projects at the top level and Lists inside it, and
// records message boxes in Boxes instead of showing them. The tests compare Boxes->Texts as a
// whole, so a text left from an earlier step fails the next comparison unless it is cleared first.
class FolderEditorTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
    CreateFolderCreator();
    InitVirtualFolders();
    TVirtualMailFolder::ResetInitFolders();
    SetConfigDBFileNameForTest(Utf8ToUtf16(Home("CONFIG.EDB")));
    // The list of protocol handlers is shared by the process. It is copied before
    // RegisterMailCheckers changes it, so that TearDown can assign the old list back.
    fSaved = ProtocolHandlerClasses();
    RegisterMailCheckers();
    U = AddWithDir(u"Work");
    AccountFiles(*U).LoadFolders(false);
    Projects = U->MakeFolder(u"Projects", 0, 0, U->Folders);
    // The name is a path from U->Folders, so Lists becomes a child of Projects, not a sibling.
    Lists = U->MakeFolder(u"Projects\\Lists", 0, 0, U->Folders);
  }
  void TearDown() override {
    // The hook outlives the test body, and several tests capture locals by reference in it. It is
    // cleared here, where gtest comes even after a failed ASSERT, so that no later dialog is
    // answered by a lambda with dangling references.
    FolderEditorAnswerHook() = nullptr;
    FinalizeVFolders();
    FreeFolderCreator();
    SetMessageBoxPresenter(nullptr);
    ProtocolHandlerClasses() = fSaved;
    FreeConfigDB();
    SetConfigDBFileNameForTest(u"");
    AccountFixture::TearDown();
  }
  std::vector<TProtocolHandlerClass> fSaved;
  std::shared_ptr<TRecordingBoxes> Boxes;
  TUser *U = nullptr;
  TMailFolder *Projects = nullptr, *Lists = nullptr;
};

TEST_F(FolderEditorTest, ATopLevelFolderStandsUnderTheRootAndAPlainOneHasNoConditions) {
  ASSERT_NE(Projects, nullptr);
  ASSERT_NE(Lists, nullptr);
  TFolderEditor top(Projects);
  // A dialog that a test builds itself gets AfterConstruction before its fields are read or set;
  // RunFolderEditor and RunNewFolderEditor need no such call from the test.
  top.AfterConstruction();
  // The parent of Projects is the account's root, for which the field shows a text of the language
  // table. Lists below has a real parent and shows that folder's full name.
  EXPECT_EQ(top.lParent->text().toStdU16String(), GetLngString(3154));
  EXPECT_EQ(top.edName->text(), QStringLiteral("Projects"));
  EXPECT_FALSE(top.ShownPages()[fepFilter]);
  EXPECT_TRUE(top.ShownPages()[fepDeletion]);
  EXPECT_EQ(top.Conditions, nullptr);
  TFolderEditor sub(Lists);
  sub.AfterConstruction();
  EXPECT_EQ(sub.lParent->text().toStdU16String(), Projects->FullDisplayName());
}

TEST_F(FolderEditorTest, OKRefusesANameThatCannotBeTakenAndRenamesOnAFreeOne) {
  ASSERT_NE(Lists, nullptr);
  // This sibling of Lists makes the name "news" taken in the cases below; the different case of
  // the N shows that the check ignores case.
  U->MakeFolder(u"Projects\\News", 0, 0, U->Folders);
  // One name for each way to fail: blank once trimmed, taken by a sibling, ending in a dot,
  // holding a colon. The last two share a warning, and the warning for a taken name quotes the
  // name as typed, "news", not the sibling's "News".
  struct TCase {
    const char16_t *Name;
    std::u16string Warning;
  } cases[] = {
      {u" ", GetLngString(1833)},
      {u"news", FormatW(GetLngString(45), {std::u16string(u"news")})},
      {u"a.", GetLngString(2216)},
      {u"a:b", GetLngString(2216)},
  };
  for (const TCase &c : cases) {
    // Each case has a fresh dialog and calls accept directly, so result() can be read afterwards.
    // A refused name must give exactly one box and leave the folder's name alone.
    TFolderEditor D(Lists);
    D.AfterConstruction();
    Boxes->Texts.clear();
    D.edName->setText(QString::fromStdU16String(c.Name));
    D.accept();
    EXPECT_NE(D.result(), QDialog::Accepted);
    EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{c.Warning});
    EXPECT_EQ(Lists->GetSearchableName(), u"Lists");
  }
  Boxes->Texts.clear();
  FolderEditorAnswerHook() = [](TFolderEditor &D) {
    // The blanks at both ends are dropped before the name is stored: " Mailing lists " becomes
    // "Mailing lists".
    D.edName->setText(QStringLiteral(" Mailing lists "));
    return true;
  };
  EXPECT_TRUE(RunFolderEditor(Lists, nullptr));
  EXPECT_TRUE(Boxes->Texts.empty());
  EXPECT_EQ(Lists->GetSearchableName(), u"Mailing lists");
  // The parent must find the same object under the new name; a rename that changed the folder but
  // not its parent's lookup would fail here.
  EXPECT_EQ(Projects->FindSubfolder(std::u16string_view(u"Mailing lists")), Lists);
  // Cancel and an unchanged OK leave the folder as it was.
  FolderEditorAnswerHook() = [](TFolderEditor &D) {
    D.edName->setText(QStringLiteral("Other"));
    return false;
  };
  EXPECT_FALSE(RunFolderEditor(Lists, nullptr));
  FolderEditorAnswerHook() = [](TFolderEditor &) { return true; };
  EXPECT_FALSE(RunFolderEditor(Lists, nullptr));
  EXPECT_EQ(Lists->GetSearchableName(), u"Mailing lists");
}

TEST_F(FolderEditorTest, AFilterFolderShowsAndStoresItsConditions) {
  // The Inbox serves twice: as the parent of the filter folder and as the one folder it watches.
  TFilterMailFolder *V = CreateFilterFolder(U, U->Inbox, {U->Inbox});
  ASSERT_NE(V, nullptr);
  const std::u16string condition = u"{\r\n `2`0`invoice\r\n}";
  V->SetFilter(condition, true);
  TFolderEditor shown(V);
  shown.AfterConstruction();
  ASSERT_NE(shown.Conditions, nullptr);
  // The two pages are General and Filter; the end of this test opens the dialog on each of them.
  EXPECT_EQ(shown.PageCount(), 2);
  EXPECT_TRUE(shown.cbUseFilter->isChecked());
  EXPECT_EQ(shown.Conditions->Text(), condition);
  EXPECT_EQ(shown.lParent->text().toStdU16String(), U->Inbox->FullDisplayName());

  FolderEditorAnswerHook() = [](TFolderEditor &D) {
    // Switching the filter off must not discard its condition: afterwards GetUseFilter is false
    // while Filter() still returns the full text.
    D.cbUseFilter->setChecked(false);
    D.edName->setText(QStringLiteral("Invoices"));
    return true;
  };
  EXPECT_TRUE(RunFolderEditor(V, nullptr));
  EXPECT_FALSE(V->GetUseFilter());
  EXPECT_EQ(V->Filter(), condition);
  EXPECT_EQ(V->GetName(), u"Invoices");
  // A condition list left empty keeps the stored condition.
  FolderEditorAnswerHook() = [](TFolderEditor &D) {
    D.Conditions->SetText(u"");
    // SetText is a change made by code, so the root is marked changed by hand to stand for a
    // user's edit.
    D.Conditions->Root()->MarkChanged();
    D.cbUseFilter->setChecked(true);
    return true;
  };
  // The result is true although the condition stays, because the same OK switches the filter from
  // off to on.
  EXPECT_TRUE(RunFolderEditor(V, nullptr));
  EXPECT_TRUE(V->GetUseFilter());
  EXPECT_EQ(V->Filter(), condition);
  // A new condition replaces it.
  const std::u16string other = u"{\r\n `2`0`receipt\r\n}";
  FolderEditorAnswerHook() = [&other](TFolderEditor &D) {
    D.Conditions->SetText(other);
    D.Conditions->Root()->MarkChanged();
    return true;
  };
  EXPECT_TRUE(RunFolderEditor(V, nullptr));
  EXPECT_EQ(V->Filter(), other);
  // The page used last opens again.
  TFolderEditPage opened = fepPageCount;
  FolderEditorAnswerHook() = [&opened](TFolderEditor &D) {
    // The page is noted before ShowPage moves on, so each run reports where it opened. The first
    // opens on General and leaves on Filter, and the second opens on Filter. Both are cancelled,
    // so the page is remembered without an OK.
    opened = D.CurrentPage();
    D.ShowPage(fepFilter);
    return false;
  };
  RunFolderEditor(V, nullptr);
  EXPECT_EQ(opened, fepGeneral);
  RunFolderEditor(V, nullptr);
  EXPECT_EQ(opened, fepFilter);
}

}  // namespace

namespace {

TEST_F(FolderEditorTest, ANewFolderIsMadeOnlyOnOKWithANameThatPasses) {
  ASSERT_NE(Projects, nullptr);
  // Counts the calls of Create, to show that a refused or cancelled dialog does not get as far as
  // making a folder.
  int made = 0;
  const auto request = [&](bool Filtered) {
    TNewFolderRequest R;
    R.Account = U;
    R.Parent = U->Folders;
    R.Filtered = Filtered;
    R.Caption = GetLngString(2215);
    // Filtered is captured by value because it is a parameter of the outer lambda and is gone when
    // Create runs; made is a local of the test and may be held by reference.
    R.Create = [&, Filtered](TMailFolder *Parent, const std::u16string &Name) -> TMailFolder * {
      ++made;
      return Filtered ? CreateFilterFolder(U, Parent, {U->Inbox}, Name) : U->MakeFolder(Name, 0, 0, Parent);
    };
    return R;
  };
  TFolderEditor shown(request(false));
  shown.AfterConstruction();
  EXPECT_EQ(shown.windowTitle().toStdU16String(), GetLngString(2215));
  EXPECT_EQ(shown.lParent->text().toStdU16String(), GetLngString(3154));
  EXPECT_EQ(shown.Conditions, nullptr);
  // A sibling's name and Cancel make nothing.
  FolderEditorAnswerHook() = [](TFolderEditor &D) {
    D.edName->setText(QStringLiteral("projects"));
    return true;
  };
  // The hook answers OK, but "projects" collides with Projects. The refused dialog returns nullptr
  // just as a cancelled one does, so only the recorded box tells the two apart.
  EXPECT_EQ(RunNewFolderEditor(request(false), nullptr), nullptr);
  EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{FormatW(GetLngString(45), {std::u16string(u"projects")})});
  FolderEditorAnswerHook() = [](TFolderEditor &D) {
    D.edName->setText(QStringLiteral("Archive"));
    return false;
  };
  EXPECT_EQ(RunNewFolderEditor(request(false), nullptr), nullptr);
  EXPECT_EQ(made, 0);
  // A filtered folder takes its condition with it.
  FolderEditorAnswerHook() = [](TFolderEditor &D) {
    D.edName->setText(QStringLiteral("Invoices"));
    D.Conditions->SetText(u"{\r\n `2`0`invoice\r\n}");
    D.Conditions->Root()->MarkChanged();
    D.cbUseFilter->setChecked(true);
    return true;
  };
  // The cast gives nullptr both when no folder was made and when a plain one was, so the ASSERT
  // below covers both failures.
  auto *V = dynamic_cast<TFilterMailFolder *>(RunNewFolderEditor(request(true), nullptr));
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(V->GetName(), u"Invoices");
  EXPECT_TRUE(V->NeedsAdvFiltering());
  EXPECT_EQ(V->Filter(), u"{\r\n `2`0`invoice\r\n}");
}

// A folder of the class metadata given.
class TMetaFolder : public TMailFolder {
public:
  explicit TMetaFolder(TFolderMetaInfo AMeta) : fMeta(AMeta) {}
  TFolderMetaInfo ClassMetaInfo() const override { return fMeta; }

private:
  TFolderMetaInfo fMeta;
};

// An account kind whose folders are of the metadata given (0: the default class).
class TFolderClassKind : public TProtocolHandler {
public:
  TFolderClassKind(TUser *U, TUserProtocolType T, TFolderMetaInfo AMeta) : TProtocolHandler(U), fType(T), fMeta(AMeta) {}
  TUserProtocolType ProtocolID() const override { return fType; }
  // Fetching and sending do nothing, so an account of this kind starts no mail traffic in the
  // test.
  void Fetch(bool) override {}
  void DispatchMail(bool) override {}
  std::unique_ptr<TMailFolder> NewFolderOfKind() const override {
    // The metadata is a bit mask, so 0 names no class and can stand for the folder that the base
    // handler makes.
    if (!fMeta) return TProtocolHandler::NewFolderOfKind();
    return std::make_unique<TMetaFolder>(fMeta);
  }

private:
  TUserProtocolType fType;
  TFolderMetaInfo fMeta;
};

TEST_F(FolderEditorTest, ANewFolderGetsThePagesOfItsAccountKindsFolderClass) {
  // The handler follows the class of folder the account would make, not the account's type alone:
  // with metadata 0 an IMAP account gets fehBase. Filtered matters only for a local class: the
  // filtered folder of the IMAP class keeps fehImap, the one of the local kind gets fehVirtual.
  struct TCase {
    const char *Name;
    TUserProtocolType Type;
    TFolderMetaInfo Meta;
    bool Filtered;
    TFolderEditHandlerKind Want;
  } cases[] = {
      {"IMAP folders", uptIMAP, 1u << fmtIMAP, false, fehImap},
      {"EWS folders", uptEws, 1u << fmtExchange, false, fehEws},
      {"a filtered folder of an IMAP account", uptIMAP, 1u << fmtIMAP, true, fehImap},
      {"an IMAP account whose kind makes local folders", uptIMAP, 0, false, fehBase},
      {"feeds", uptRSS, 1u << fmtRSS, false, fehBase},
      {"a filtered folder of a local kind", uptPop, 0, true, fehVirtual},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TUserProtocolType type = c.Type;
    const TFolderMetaInfo meta = c.Meta;
    // Stands before AddWithDir so that the account is created with this handler, and lasts for one
    // pass of the loop. The lambda takes copies of the type and the metadata.
    const TKindClassScope kind({type, [type, meta](TUser *A) -> std::unique_ptr<TProtocolHandler> {
                                  return std::make_unique<TFolderClassKind>(A, type, meta);
                                }});
    // Gives every account its own name: n = 0 makes "KindA", n = 5 makes "KindF".
    TUser *A = AddWithDir(u"Kind" + std::u16string(1, static_cast<char16_t>(u'A' + n++)), c.Type);
    AccountFiles(*A).LoadFolders(false);
    TNewFolderRequest R;
    R.Account = A;
    R.Parent = A->Folders;
    R.Filtered = c.Filtered;
    R.Caption = GetLngString(2215);
    TFolderEditor D(R);
    D.AfterConstruction();
    EXPECT_EQ(D.HandlerKind(), c.Want);
    // Only a new local folder may take a directory of its own.
    EXPECT_EQ(D.ShownPages()[fepAdditional], !c.Filtered && c.Want == fehBase);
  }
}

}  // namespace

namespace {

// Sends a key with its modifiers to the dialog as the keyboard would.
void Key(TFolderEditor &D, int K, Qt::KeyboardModifiers M) {
  // sendEvent delivers at once and does not take ownership, so the event can live on the stack and
  // the page has already changed when Key returns.
  QKeyEvent press(QEvent::KeyPress, K, M);
  QApplication::sendEvent(&D, &press);
}

// Memo is the last page and General the first. Forward from Memo gives General, back from General
// gives Memo, and one more step back gives Deletion, the page before it. Qt reports Shift+Tab as
// Key_Backtab, hence the different key for going back.
TEST_F(FolderEditorTest, ThePageTreeStepsWithCtrlTabAndWrapsAroundAtBothEnds) {
  TFolderEditor D(Projects);
  D.AfterConstruction();
  EXPECT_EQ(D.CurrentPage(), fepGeneral);
  D.ShowPage(fepMemo);
  // ShowPage does nothing for a page that is not shown, so the start is asserted before any step
  // is judged.
  ASSERT_EQ(D.CurrentPage(), fepMemo);
  Key(D, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(D.CurrentPage(), fepGeneral);
  Key(D, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(D.CurrentPage(), fepMemo);
  Key(D, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(D.CurrentPage(), fepDeletion);
}

TEST_F(FolderEditorTest, OKStoresTheFoldersOwnValuesAndLeavesThoseOfTheAccountToTheAccount) {
  {
    TAccountSettings S(*U);
    S.SetFromName(u"Ann Lee");
    S.SetOrg(u"Lee & Co");
    S.SetTemplateW(u"Hello,\r\n%Cursor");
  }
  FolderEditorAnswerHook() = [](TFolderEditor &D) {
    // The account's values show where the folder has none of its own.
    EXPECT_EQ(D.eIdentity[0]->currentText(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(D.eIdentity[2]->currentText(), QStringLiteral("Lee & Co"));
    D.eIdentity[2]->setCurrentText(QStringLiteral("Projects Ltd"));
    // All template pages share one editor, so the page must be shown first; SetTextW then edits
    // the template of that page.
    D.ShowPage(fepNewMessage);
    // The account's template with a line break more stays the account's.
    D.Ed_template->SetTextW(u"Hello,\r\n%Cursor\r\n");
    D.ShowPage(fepReply);
    D.Ed_template->SetTextW(u"Re: %Subj");
    D.ShowPage(fepMemo);
    D.eMemo->setPlainText(QStringLiteral("Client work"));
    D.cbKeepDays->setChecked(true);
    D.eMaxDays->setValue(30);
    D.ShowPage(fepDeletion);
    D.cbFolderDel->setChecked(true);
    // click() is used rather than setChecked() so that the button's clicked signal fires as it
    // does for a user. The button's id, 2, is the value later read back as DelMode.
    D.rgDel->button(2)->click();
    // The field takes a path from the account's top level; OK must resolve it to the folder
    // object, checked below as fDelFolder.
    D.eDelFolder->setText(QStringLiteral("Projects\\Lists"));
    return true;
  };
  ASSERT_TRUE(RunFolderEditor(Projects, nullptr));
  EXPECT_TRUE(Boxes->Texts.empty());
  EXPECT_EQ(Projects->TDataContainer::GetWStr(fldv::FolderMemo), u"Client work");
  EXPECT_EQ(Projects->TDataContainer::GetWStr(fldv::Org), u"Projects Ltd");
  // The qualified call reads the value stored in the folder itself. The dialog showed "Ann Lee"
  // from the account, but as nobody edited it the folder must store nothing, or it would stop
  // following the account.
  EXPECT_EQ(Projects->TDataContainer::GetWStr(fldv::FromName), u"");
  EXPECT_EQ(TemplateW(Projects), u"");
  EXPECT_EQ(ReplyTemplateW(Projects), u"Re: %Subj");
  EXPECT_TRUE(Projects->GetBool(fldv::PurgeDays));
  EXPECT_EQ(Projects->GetInt(fldv::MaxDays), 30);
  EXPECT_TRUE(Projects->GetBool(fldv::OwnDelSettings));
  EXPECT_EQ(Projects->GetInt(fldv::DelMode), 2);
  EXPECT_EQ(Projects->fDelFolder, Lists);
  // The template that followed the account follows its later change.
  TAccountSettings(*U).SetTemplateW(u"Dear all,");
  EXPECT_EQ(ReadFolderEditValues(Projects).Templates[0], u"Dear all,");
  // An unchanged OK changes nothing.
  FolderEditorAnswerHook() = [](TFolderEditor &) { return true; };
  EXPECT_FALSE(RunFolderEditor(Projects, nullptr));
}

TEST_F(FolderEditorTest, AnUnknownDeletionFolderKeepsTheDialogOpenAndStoresNothing) {
  TFolderEditor D(Projects);
  D.AfterConstruction();
  D.ShowPage(fepMemo);
  D.eMemo->setPlainText(QStringLiteral("not stored"));
  D.ShowPage(fepDeletion);
  D.cbFolderDel->setChecked(true);
  D.rgAltDel->button(2)->click();
  // An unknown name is quoted in its warning, while a blank one gets the same warning as a blank
  // folder name. Both run in one dialog, which has to stay usable after a refusal.
  for (const auto &[typed, text] : {std::pair<QString, std::u16string>{QStringLiteral("Nowhere"),
                                                                      FormatW(GetLngString(1832), {u"Nowhere"})},
                                    {QStringLiteral("  "), GetLngString(1833)}}) {
    Boxes->Texts.clear();
    D.eAltDelFolder->setText(typed);
    // Leaves the Deletion page before OK, so that finding it current afterwards proves that the
    // failed check brought it back.
    D.ShowPage(fepGeneral);
    D.accept();
    EXPECT_NE(D.result(), QDialog::Accepted);
    EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{text});
    EXPECT_EQ(D.CurrentPage(), fepDeletion);
  }
  // The memo was valid, yet it is not stored: all checks must pass before the first value is
  // written.
  EXPECT_EQ(Projects->TDataContainer::GetWStr(fldv::FolderMemo), u"");
  EXPECT_FALSE(Projects->GetBool(fldv::OwnDelSettings));
}

TEST_F(FolderEditorTest, AFolderMovesUnderAnotherParentButNeverUnderItself) {
  // Installs the mover that carries out a change of parent; the second half of this test depends
  // on it.
  InstallFolderTreeMover();
  TMailFolder *inbox = U->Inbox;
  ASSERT_NE(inbox, nullptr);
  {
    TFolderEditor D(Projects);
    D.AfterConstruction();
    // Under its own sub-folder: refused in the choice.
    EXPECT_FALSE(D.ChooseParent(Lists));
    EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{GetLngString(3155)});
    EXPECT_EQ(D.ChosenParent(), Projects->Owner);
  }
  Boxes->Texts.clear();
  // The answer is the result of ChooseParent, so a refused parent would cancel the dialog and fail
  // the ASSERT below.
  FolderEditorAnswerHook() = [inbox](TFolderEditor &D) { return D.ChooseParent(inbox); };
  ASSERT_TRUE(RunFolderEditor(Lists, nullptr));
  EXPECT_TRUE(Boxes->Texts.empty());
  EXPECT_EQ(Lists->Owner, inbox);
  // The move is checked from both sides: the new parent finds the same object, and the old one no
  // longer finds the name.
  EXPECT_EQ(inbox->FindSubfolder(std::u16string_view(u"Lists")), Lists);
  EXPECT_EQ(Projects->FindSubfolder(std::u16string_view(u"Lists")), nullptr);
}

TEST_F(FolderEditorTest, AFilterFolderWithoutFoldersToWatchAsksForThemOnOK) {
  TFilterMailFolder *V = CreateFilterFolder(U, U->Inbox, {U->Inbox});
  ASSERT_NE(V, nullptr);
  std::vector<TMailFolder *> none;
  bool resync = false;
  // Leaves the filter folder with nothing to watch, the state in which OK opens the folder
  // selector.
  V->SetHandledFolders(none, resync);
  int asked = 0;
  FolderSelectorRunHook() = [&asked](TFolderSelector &S) {
    ++asked;
    S.reject();
  };
  FolderEditorAnswerHook() = [](TFolderEditor &D) {
    D.edName->setText(QStringLiteral("Watched"));
    return true;
  };
  // The hook answers OK, but the selector it leads to is rejected, so nothing is stored, not even
  // the new name.
  EXPECT_FALSE(RunFolderEditor(V, nullptr));
  // TearDown resets only the dialog's answer hook. This one holds a reference to the local asked
  // and must be cleared here.
  FolderSelectorRunHook() = nullptr;
  EXPECT_EQ(asked, 1);
  EXPECT_NE(V->GetName(), u"Watched");
}

TEST_F(FolderEditorTest, ANewFoldersDirectoryThatHoldsABaseIsTakenOnlyAfterTheQuestion) {
  const std::u16string used = Utf8ToUtf16(Home("used"));
  ASSERT_TRUE(ForceDirectoriesLogged(used));
  // An empty file with the name of the message base is enough for the directory to count as used.
  test_files::WriteFile(Utf16ToUtf8(AppendPathW(used, GetMessagesFileName())), "");
  TNewFolderRequest R;
  R.Account = U;
  R.Parent = U->Folders;
  R.Caption = u"New";
  R.Create = [this](TMailFolder *Parent, const std::u16string &Name) { return U->MakeFolder(Name, 0, 0, Parent); };
  FolderEditorAnswerHook() = [&used](TFolderEditor &D) {
    D.edName->setText(QStringLiteral("Shared"));
    D.eHomeDir->setText(QString::fromStdU16String(used));
    return true;
  };
  Boxes->Answers = {2};  // Cancel
  EXPECT_EQ(RunNewFolderEditor(R, nullptr), nullptr);
  EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{GetLngString(311)});
  Boxes->Texts.clear();
  // The same request again, this time without a queued Cancel: the question comes once more, and
  // the folder is made in the directory typed.
  TMailFolder *F = RunNewFolderEditor(R, nullptr);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{GetLngString(311)});
  EXPECT_EQ(F->PathName(), used);
}

// A server folder that counts what "Clear cache now" asks of it.
class TCacheCountingFolder : public TMailFolder {
public:
  // The IMAP bit makes the dialog treat this folder as a server folder and build the page that
  // holds the button.
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtIMAP; }
  std::int32_t ClearCache() override {
    ++Cleared;
    return 0;
  }
  void RequestSingleFolderRescan() override { ++Rescans; }
  int Cleared = 0, Rescans = 0;
};

TEST_F(FolderEditorTest, ClearCacheNowClearsAServerFoldersCacheOnlyAfterYes) {
  // Declared before the dialog, so it is destroyed after it; the dialog keeps only a pointer to
  // the folder.
  TCacheCountingFolder F;
  F.SetData(U, U->Folders, u"Cached");
  TFolderEditor D(&F);
  D.AfterConstruction();
  auto *button = D.findChild<QPushButton *>(QStringLiteral("bFlushImap"));
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isEnabled());
  Boxes->Answers = {7};  // No
  button->click();
  EXPECT_EQ(F.Cleared, 0);
  EXPECT_EQ(F.Rescans, 0);
  // Asserted rather than expected, because the next lines read Texts[0].
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  // rfind from position 0 returns 0 only when the text starts with the string, so this is a test
  // of the beginning; the warning about lost changes may follow anywhere after it.
  EXPECT_EQ(Boxes->Texts[0].rfind(GetLngString(1950), 0), 0u);
  EXPECT_NE(Boxes->Texts[0].find(u"the changes will be lost"), std::u16string::npos);
  Boxes->Answers = {6};  // Yes
  button->click();
  // The counters run over both clicks, so 1 means that the click answered with No added nothing.
  EXPECT_EQ(F.Cleared, 1);
  EXPECT_EQ(F.Rescans, 1);
}

}  // namespace
