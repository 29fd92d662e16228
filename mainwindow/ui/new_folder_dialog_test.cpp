// The new-folder dialog offscreen: the name is checked as it is typed, OK
// makes the folder through the account's folder maker; and the window's
// "FolderNew" with the Trash current puts the folder beside the Trash and
// shows it in the tree.

#include "mainwindow/ui/new_folder_dialog.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "config/window_layout.h"
#include "dialogs/ui/folder_editor.h"
#include "filters/ui/condition_frame.h"
#include "config/workplace_settings.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "mainwindow/main_form.h"
#include "mainwindow/ui/mailer_form.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "msglist/foldertree/folder_select_rules.h"
#include "msglist/ui/folder_tree_dialogs.h"
#include "msglist/ui/folders_frame_test_support.h"
#include "msglist/ui/message_list_frame.h"
#include "net/tasks/mail_checkers.h"
#include "uidef/model/property_manager.h"

namespace {

// Each test starts from default window settings, with the mail checkers registered and no answer
// hook left over from the test before. Accounts come from Account(), which uses the account's real
// folder maker, so the folder rules under test are the ones the dialog meets.
class NewFolderDialogTest : public FolderTreeHoldersTest {
protected:
  void SetUp() override {
    // The window settings and the last folder are shared by the whole process, so they are cleared
    // before any window is built; otherwise a window could start from what an earlier test left.
    MainWindowConfig() = TMainWindowConfig();
    WorkplaceSettings().LastFolder.clear();
    FolderTreeHoldersTest::SetUp();
    // The copy is taken before the checkers register, so that TearDown can put the handler list
    // back as it was.
    fSaved = ProtocolHandlerClasses();
    RegisterMailCheckers();
  }
  void TearDown() override {
    // The hooks capture locals of the test by reference. Clearing them here also covers a test
    // that an ASSERT ended early.
    NewFolderDialogAnswerHook() = nullptr;
    FolderEditorAnswerHook() = nullptr;
    ProtocolHandlerClasses() = fSaved;
    FolderTreeHoldersTest::TearDown();
  }
  // An open account with an Inbox, and its Trash inside the Inbox, made by
  // the account's own folder maker.
  TUser *Account(const std::u16string &Name) {
    TUser *U = OpenAccount(Name);
    // The Inbox is made before the Trash because the Trash's path runs through it. Both paths are
    // given relative to the account's root folder, with a backslash between the levels.
    U->Inbox = U->MakeFolder(u"Inbox", 0, 0, U->Folders);
    U->Trash = U->MakeFolder(u"Inbox\\Trash", 0, 0, U->Folders);
    return U;
  }
  std::vector<TProtocolHandlerClass> fSaved;
};

TEST_F(NewFolderDialogTest, TheNameIsCheckedAsItIsTypedAndOKMakesTheFolder) {
  TUser *U = Account(u"Work");
  ASSERT_NE(U->Inbox, nullptr);
  TMailFolder *lists = U->MakeFolder(u"Inbox\\Lists", 0, 0, U->Folders);
  ASSERT_NE(lists, nullptr);
  TNewFolderDlg dialog(U, U->Inbox, nullptr);
  dialog.AfterConstruction();
  QPushButton *ok = dialog.Buttons->button(QDialogButtonBox::Ok);
  EXPECT_EQ(dialog.windowTitle().toStdU16String(), GetLngString(44));
  EXPECT_EQ(dialog.lParent->text().toStdU16String(), U->Inbox->FullDisplayName());
  // Each row gives a typed name, whether OK is enabled and the reason shown. The empty name
  // disables OK without a reason, and "lists" collides with the existing "Lists", so the
  // comparison ignores case while the reason quotes the name as typed.
  struct TCase {
    const char16_t *Name;
    bool Enabled;
    std::u16string Error;
  };
  const TCase cases[] = {
      {u"", false, u""},
      {u"a/b", false, GetLngString(2216)},
      {u"a\\b", false, GetLngString(2216)},
      {u"lists", false, FormatW(GetLngString(45), {std::u16string(u"lists")})},
      {u"Projects", true, u""},
  };
  for (const TCase &c : cases) {
    // Setting the text is enough to run the check; nothing else is called before the button and
    // the label are read.
    dialog.edName->setText(QString::fromStdU16String(c.Name));
    EXPECT_EQ(ok->isEnabled(), c.Enabled) << QString::fromStdU16String(c.Name).toStdString();
    EXPECT_EQ(dialog.lError->text().toStdU16String(), c.Error) << QString::fromStdU16String(c.Name).toStdString();
  }
  // OK on a refused name keeps the dialog open with the reason.
  dialog.edName->setText(QStringLiteral("Lists"));
  // accept() is called directly because a click on a disabled button does nothing. Rejected is
  // also the result a dialog starts with, so the check means that OK did not go through.
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(dialog.Created(), nullptr);
  // A name the account's storage cannot hold (a trailing dot) makes no folder either.
  const int before = U->Inbox->Count();
  dialog.edName->setText(QStringLiteral("Drafts."));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(dialog.lError->text().toStdU16String(), GetLngString(2216));
  EXPECT_EQ(U->Inbox->Count(), before);
  dialog.edName->setText(QStringLiteral("Projects"));
  // Here the real button is clicked: this works only while the name check has left it enabled, and
  // it covers the way from the button to accept().
  ok->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_NE(dialog.Created(), nullptr);
  // The folder is checked from both ends: its owner is the parent given to the dialog, and the
  // parent finds that same object by name.
  EXPECT_EQ(dialog.Created()->Owner, U->Inbox);
  EXPECT_EQ(U->Inbox->FindSubfolder(std::u16string_view(u"Projects")), dialog.Created());
}

TEST_F(NewFolderDialogTest, FolderNewWithTheTrashCurrentMakesTheFolderBesideItAndTheTreeShowsIt) {
  TUser *U = Account(u"Work");
  ASSERT_NE(U->Trash, nullptr);
  TMailFolder *trashOwner = U->Trash->Owner;
  ASSERT_EQ(trashOwner, U->Inbox);
  // The command is defined before the window is created, since the window's own table is searched
  // for it below. The manager is finalized only after the inner block has destroyed the window.
  InitializePropertyManager();
  TPropertyCollection *root = PropertyManager()->CreatePropertyCollection(CommandId(u"MailerForm"));
  TProperty *def = root->DefineProperty(CommandId(u"FolderNew"));
  def->SetType(ptTrigger);
  def->Enable(true);
  {
    std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
    form->DoInitialize();
    form->show();
    ASSERT_TRUE(PumpUntil([&] { return form->SizesAdjusted; }));
    form->Folders().SetSelectedDataEx(U->Trash);
    // The list follows the tree's selection through the message loop, so the command waits until
    // the Trash really is the current folder.
    ASSERT_TRUE(PumpUntil([&] { return form->ListFrame().Pane().CurFolder() == U->Trash; }));
    int asked = 0;
    bool filtered = false;
    std::u16string parentShown;
    // Conditions is set only for the filtered kind, and the answer is its opposite. The first
    // trigger sees filtered true, answers false and makes nothing; the second sees filtered false,
    // answers true and makes "Kept".
    FolderEditorAnswerHook() = [&](TFolderEditor &D) {
      ++asked;
      filtered = D.Conditions != nullptr;
      parentShown = D.lParent->text().toStdU16String();
      D.edName->setText(QStringLiteral("Kept"));
      return !filtered;
    };
    TProperty *folderNew = form->PropCol()->FindProperty(CommandId(u"FolderNew"));
    ASSERT_NE(folderNew, nullptr);
    // The filtered kind asks for its name and conditions too; Cancel makes nothing.
    const int before = trashOwner->Count();
    folderNew->Trigger(CommandId(u"CreateFolderVirtual"));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(filtered);
    EXPECT_EQ(trashOwner->Count(), before);
    folderNew->Trigger(CommandId(u"CreateFolderNew"));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(filtered);
    TMailFolder *kept = trashOwner->FindSubfolder(std::u16string_view(u"Kept"));
    ASSERT_NE(kept, nullptr);
    // Trash is current, yet "Kept" must be found under the Inbox and not under the Trash; the
    // parent shown in the dialog must agree with that.
    EXPECT_EQ(U->Trash->FindSubfolder(std::u16string_view(u"Kept")), nullptr);
    EXPECT_EQ(parentShown, trashOwner->FullDisplayName());
    // The tree holds the new folder and focuses it.
    ASSERT_TRUE(PumpUntil([&] { return form->Folders().GetSelectedData() == kept; }));
  }
  FinalizePropertyManager();
}

TEST_F(NewFolderDialogTest, TheFolderSelectorsNewMakesTheFolderThroughTheDialogAndGivesItBack) {
  TUser *U = Account(u"Work");
  {
    // The selector's service works through the open main window, so the calls that expect a folder
    // stay inside this block; the last check runs after the window has gone.
    std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
    form->DoInitialize();
    form->show();
    ASSERT_TRUE(PumpUntil([&] { return form->SizesAdjusted; }));
    int asked = 0;
    bool answer = false;
    // The answer is captured by reference, so the one hook first cancels and later, once answer is
    // true, accepts.
    NewFolderDialogAnswerHook() = [&](TNewFolderDlg &D) {
      ++asked;
      D.edName->setText(QStringLiteral("Receipts"));
      return answer;
    };
    // Cancel gives nothing back.
    EXPECT_EQ(FolderSelectorServices().EditFolder(nullptr, U->Inbox), nullptr);
    EXPECT_EQ(asked, 1);
    answer = true;
    TMailFolder *made = FolderSelectorServices().EditFolder(nullptr, U->Inbox);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(U->Inbox->FindSubfolder(std::u16string_view(u"Receipts")), made);
    // The account's root folder: at its top level.
    TMailFolder *top = FolderSelectorServices().EditFolder(nullptr, U->Folders);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(U->Folders->FindSubfolder(std::u16string_view(u"Receipts")), top);
    // Without a parent folder the call gives nothing back, even while the window is open.
    EXPECT_EQ(FolderSelectorServices().EditFolder(nullptr, nullptr), nullptr);
  }
  // Without the window the selector offers no dialog.
  EXPECT_EQ(FolderSelectorServices().EditFolder(nullptr, U->Inbox), nullptr);
}

TEST_F(NewFolderDialogTest, TheFolderSetsCommandOpensConfigureFolderSets) {
  Account(u"Work");
  InitializePropertyManager();
  TPropertyCollection *root = PropertyManager()->CreatePropertyCollection(CommandId(u"MailerForm"));
  TProperty *def = root->DefineProperty(CommandId(u"FldTabsConfigure"));
  def->SetType(ptTrigger);
  def->Enable(true);
  {
    std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
    form->DoInitialize();
    form->show();
    ASSERT_TRUE(PumpUntil([&] { return form->SizesAdjusted; }));
    std::vector<std::string> opened;
    // The hook stands in for running the dialog: it notes the class name and rejects, so the
    // trigger returns at once instead of waiting for a user.
    FolderTreeDialogRunHook() = [&](TBasicForm &D) {
      opened.push_back(D.metaObject()->className());
      D.reject();
    };
    form->PropCol()->FindProperty(CommandId(u"FldTabsConfigure"))->Trigger(0);
    // TearDown does not reset this hook, and it refers to the local list, so it is cleared here.
    FolderTreeDialogRunHook() = nullptr;
    // Comparing the whole list also shows that the command opened exactly one dialog.
    EXPECT_EQ(opened, std::vector<std::string>{"TFolderSetConfigurator"});
  }
  FinalizePropertyManager();
}

}  // namespace
