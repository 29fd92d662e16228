/*
 * Checks the rules for a new folder's name and then the creation itself, over real accounts. The
 * name checks need just the folder tree, while the creation goes through the account's folder
 * maker, which the fixture registers first. Parents are given both directly and through
 * NewFolderParent, and a refused name must leave the tree as it was.
 */
#include "mainwindow/new_folder.h"

#include <gtest/gtest.h>

#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "mainwindow/folder_selection.h"
#include "model/account.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "net/tasks/mail_checkers.h"

namespace {

// The accounts' own folder makers, as the program registers them at start.
class NewFolderTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // The list of handler classes is program-wide: it is saved before RegisterMailCheckers changes
    // it, so that TearDown can put it back for other tests.
    fSaved = ProtocolHandlerClasses();
    RegisterMailCheckers();
  }
  void TearDown() override {
    ProtocolHandlerClasses() = fSaved;
    AccountFixture::TearDown();
  }
  std::vector<TProtocolHandlerClass> fSaved;
};

TEST_F(NewFolderTest, ANameMustHoldTextNoSeparatorAndNoNameTakenInTheParent) {
  TUser *U = AddWithDir(u"Work");
  TMailFolder *inbox = Sub(U, U->Folders, u"Inbox");
  Sub(U, inbox, u"Lists");
  struct TCase {
    TMailFolder *Parent;
    std::u16string Name;
    TNewFolderNameError Expected;
  };
  // Blank names count as empty, since the name is trimmed before the test; a name is taken only
  // within one parent, so Lists under Inbox does not bar Lists at the top.
  const TCase cases[] = {
      {U->Folders, u"Projects", nfnOk},
      {U->Folders, u"", nfnEmpty},
      {U->Folders, u"   ", nfnEmpty},
      {U->Folders, u"a/b", nfnSeparator},
      {U->Folders, u"a\\b", nfnSeparator},
      {U->Folders, u"inbox", nfnExists},  // without case
      {U->Folders, u" Inbox ", nfnExists},
      {inbox, u"LISTS", nfnExists},
      {U->Folders, u"Lists", nfnOk},  // only the parent's own subfolders count
      {inbox, u"Inbox", nfnOk},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(CheckNewFolderName(c.Parent, c.Name), c.Expected) << std::string(c.Name.begin(), c.Name.end());
  // The message shows the trimmed name.
  EXPECT_EQ(NewFolderNameErrorText(nfnExists, u" Inbox "), FormatW(GetLngString(45), {std::u16string(u"Inbox")}));
  EXPECT_EQ(NewFolderNameErrorText(nfnEmpty, u""), GetLngString(1833));
  EXPECT_TRUE(NewFolderNameErrorText(nfnOk, u"x").empty());
}

TEST_F(NewFolderTest, TheFolderIsMadeUnderItsParentAndAnInvalidNameMakesNone) {
  TUser *U = AddWithDir(u"Work");
  TMailFolder *inbox = Sub(U, U->Folders, u"Inbox");
  TMailFolder *trash = Sub(U, inbox, u"Trash");
  // Makes this folder the account's Trash, which the step with NewFolderParent below relies on.
  U->Trash = trash;
  TMailFolder *top = CreateNewFolder(U, U->Folders, u" Projects ");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->GetSearchableName(), u"Projects");
  EXPECT_EQ(U->Folders->FindSubfolder(std::u16string_view(u"Projects")), top);
  // With the Trash current the folder goes beside it, under its owner.
  TMailFolder *beside = CreateNewFolder(U, NewFolderParent(trash, U), u"Kept");
  ASSERT_NE(beside, nullptr);
  EXPECT_EQ(beside->Owner, inbox);
  EXPECT_EQ(inbox->FindSubfolder(std::u16string_view(u"Kept")), beside);
  // Taken after Kept was added, so the three refused names can be seen to add nothing.
  const int count = inbox->Count();
  EXPECT_EQ(CreateNewFolder(U, inbox, u"kept"), nullptr);
  EXPECT_EQ(CreateNewFolder(U, inbox, u""), nullptr);
  EXPECT_EQ(CreateNewFolder(U, inbox, u"x/y"), nullptr);
  EXPECT_EQ(inbox->Count(), count);
}

}  // namespace
