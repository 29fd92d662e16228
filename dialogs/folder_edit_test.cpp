/*
 * Checks the rules of the folder dialog on small folder trees, without opening a window.
 * AddWithDir gives a test account and Sub hangs a named folder under a parent, so each test builds
 * the places it needs before it asks a question. The tests go from naming and moving a folder,
 * through the handler and pages its kind gives, to the column settings and the template text to
 * store. Where many inputs matter, a table pairs them with the expected answers, and the column
 * test also stores entries and reads them back from the folder.
 */
#include "dialogs/folder_edit.h"

#include <gtest/gtest.h>

#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/imap_folders.h"

namespace {

using FolderEditTest = AccountFixture;

TEST_F(FolderEditTest, ANameNeedsTextAFileNamesCharactersAndNoSiblingOfThatName) {
  TUser *U = AddWithDir(u"Work");
  TMailFolder *inbox = Sub(U, U->Folders, u"Inbox");
  TMailFolder *lists = Sub(U, inbox, u"Lists");
  Sub(U, inbox, u"News");
  struct TCase {
    TMailFolder *Parent, *Folder;
    std::u16string Name;
    std::int32_t Expected;
  };
  // The row of two blanks expects 1833 because the name is trimmed before it is tested for
  // emptiness. "a." is refused while "v1.2" passes, since a dot counts only at the end.
  const TCase cases[] = {
      {inbox, nullptr, u"Projects", 0},
      {inbox, nullptr, u"  ", 1833},
      {inbox, nullptr, u"a.", 2216},
      {inbox, nullptr, u"a:b", 2216},
      {inbox, nullptr, u"a\\b", 2216},
      {inbox, nullptr, u"a\tb", 2216},
      {inbox, nullptr, u"v1.2", 0},
      {inbox, nullptr, u"news", 45},
      {inbox, lists, u"NEWS", 45},
      {inbox, lists, u"lists", 0},  // the folder may keep its own name
      {U->Folders, nullptr, u"Lists", 0},  // only the parent's own sub-folders count
  };
  // The name is narrowed character by character for the failure message only, which loses nothing
  // because the table's names are ASCII.
  for (const TCase &c : cases)
    EXPECT_EQ(ValidateName(c.Parent, c.Folder, c.Name), c.Expected) << std::string(c.Name.begin(), c.Name.end());
  // The problem number is also the number of the message, and the name goes into the text without
  // its outer blanks.
  EXPECT_EQ(FolderNameProblemText(45, u" News "), FormatW(GetLngString(45), {std::u16string(u"News")}));
  EXPECT_EQ(FolderNameProblemText(1833, u""), GetLngString(1833));
  EXPECT_TRUE(FolderNameProblemText(0, u"x").empty());
}

TEST_F(FolderEditTest, AFolderMayMoveAnywhereButUnderItself) {
  TUser *U = AddWithDir(u"Work");
  TMailFolder *a = Sub(U, U->Folders, u"A");
  TMailFolder *b = Sub(U, a, u"B");
  TMailFolder *c = Sub(U, b, u"C");
  TMailFolder *other = Sub(U, U->Folders, u"Other");
  // The chain is A over B over C, so the refusal must reach a direct child, a grandchild and the
  // folder itself.
  EXPECT_EQ(ValidateParent(a, b), 3155);
  EXPECT_EQ(ValidateParent(a, c), 3155);
  EXPECT_EQ(ValidateParent(a, a), 3155);
  // Moving C from B up to A is allowed, because only a folder's descendants are barred, not its
  // ancestors.
  EXPECT_EQ(ValidateParent(c, a), 0);
  EXPECT_EQ(ValidateParent(b, other), 0);
  EXPECT_EQ(ValidateParent(b, U->Folders), 0);
  EXPECT_EQ(ValidateParent(b, nullptr), 0);
}

TEST_F(FolderEditTest, TheHandlerAndThePagesFollowTheFoldersKind) {
  TUser *U = AddWithDir(u"Work");
  TMailFolder *plain = Sub(U, U->Folders, u"Plain");
  // This folder is built without a parent or an account, so the handler can be chosen only by what
  // the object itself tells.
  TImapMailFolder imap;
  EXPECT_EQ(ChooseFolderEditHandler(plain, false), fehBase);
  EXPECT_EQ(ChooseFolderEditHandler(&imap, false), fehImap);
  EXPECT_EQ(ChooseFolderEditHandler(plain, true), fehBase);  // a tie keeps the earlier handler
  const TFolderEditPages base = FolderEditPages(fehBase, plain, false, false);
  EXPECT_TRUE(base[fepAdditional] && base[fepSound] && base[fepTemplates] && base[fepIdentity]);
  EXPECT_FALSE(base[fepImap] || base[fepImapDownload] || base[fepFilter]);
  const TFolderEditPages onServer = FolderEditPages(fehImap, &imap, false, false);
  EXPECT_TRUE(onServer[fepImap] && onServer[fepImapDownload]);
  EXPECT_FALSE(onServer[fepAdditional] || onServer[fepSound]);
  // A folder of the Exchange connector is known by its class's meta tag and has the server pages.
  struct TExchangeFolder : TMailFolder {
    // The meta info is a set of bits numbered by the fmt constants, hence the shift.
    TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtExchange; }
  } ews;
  EXPECT_EQ(ChooseFolderEditHandler(&ews, false), fehEws);
  // Comparing the whole sets also catches a page that shows for one of the two server kinds but
  // not for the other.
  EXPECT_EQ(FolderEditPages(fehEws, &ews, false, false), onServer);
  // A restricted login loses the identity page when more than six pages show.
  EXPECT_FALSE(FolderEditPages(fehBase, plain, false, true)[fepIdentity]);
  // The tree's order: Templates stands over its five pages, Memo last.
  const std::vector<TFolderEditPage> order = FolderEditPageOrder(base);
  EXPECT_EQ(order.front(), fepGeneral);
  EXPECT_EQ(order.back(), fepMemo);
  EXPECT_EQ(FolderEditPageParent(fepReply), fepTemplates);
  EXPECT_EQ(NextFolderEditPage(base, fepMemo, true), fepGeneral);
  EXPECT_EQ(NextFolderEditPage(base, fepGeneral, false), fepMemo);
  // The IMAP, IMAP download and filter pages stand between these two in the enumeration but are
  // hidden for a plain folder, so the step must pass over them.
  EXPECT_EQ(NextFolderEditPage(base, fepAdditional, true), fepTemplates);
}

TEST_F(FolderEditTest, TheColumnSettingsOfferWhatTheFoldersPlaceAllowsAndFallBackToItsOwn) {
  TUser *U = AddWithDir(u"Work");
  TMailFolder *top = Sub(U, U->Folders, u"Top");
  TMailFolder *sub = Sub(U, top, u"Sub");
  const std::vector<TViewModeName> modes = {{"m1", u"Compact"}, {"m2", u"Threads"}};
  struct TCase {
    TMailFolder *F;
    TFolderColumnsType Type;
    const char16_t *ViewMode;
    std::vector<TViewModeName> Modes;
    // The count is the account's entry, the folder's own, the parent's below the top level, and
    // one per view mode: 2 + 2 = 4 for top, 3 + 2 = 5 for sub, and 3 for sub without view modes.
    std::size_t Entries;
    TFolderColumnsType Selected;
    const char *SelectedMode;
  } cases[] = {
      {top, mlvfctOwnSettings, u"", modes, 4, mlvfctOwnSettings, ""},   // no parent entry at the top
      {sub, mlvfctParentFolder, u"", modes, 5, mlvfctParentFolder, ""},
      {sub, mlvfctAccount, u"", modes, 5, mlvfctAccount, ""},
      {sub, mlvfctViewMode, u"m2", modes, 5, mlvfctViewMode, "m2"},
      {sub, mlvfctViewMode, u"gone", modes, 5, mlvfctOwnSettings, ""},  // a view mode deleted since
      {sub, mlvfctViewMode, u"m1", {}, 3, mlvfctParentFolder, ""},      // no view modes at all
  };
  for (const TCase &c : cases) {
    SetColumnsType(c.F, c.Type);
    // Rows share the same folders, so both values are set each time and no view mode from an
    // earlier row stays behind.
    SetViewModeID(c.F, c.ViewMode);
    // The start value is no valid index, so the check below fails if the call leaves it unset,
    // before it is used to index the list.
    int selected = -1;
    const std::vector<TColumnEntry> entries = FolderColumnEntries(c.F, c.Modes, selected);
    ASSERT_EQ(entries.size(), c.Entries);
    ASSERT_GE(selected, 0);
    EXPECT_EQ(entries[static_cast<std::size_t>(selected)].Type, c.Selected);
    EXPECT_EQ(entries[static_cast<std::size_t>(selected)].ViewModeID, c.SelectedMode);
  }
  // A chosen view mode that no longer exists stores the folder's own settings.
  TColumnEntry gone{mlvfctViewMode, "gone", u""};
  // The last row left sub on a view mode, so the folder's own settings seen next must come from
  // this call.
  StoreColumnEntry(sub, &gone, modes);
  EXPECT_EQ(ColumnsType(sub), mlvfctOwnSettings);
  TColumnEntry threads{mlvfctViewMode, "m2", u""};
  StoreColumnEntry(sub, &threads, modes);
  EXPECT_EQ(ColumnsType(sub), mlvfctViewMode);
  EXPECT_EQ(ViewModeID(sub), u"m2");
}

TEST_F(FolderEditTest, ATemplateEqualToTheAccountsIsStoredEmpty) {
  struct TCase {
    const char16_t *Text, *Account, *Stored;
  } cases[] = {
      {u"Hi", u"Hi", u""},
      {u"Hi\r\n\r\n", u"Hi", u""},
      {u"Hi\nthere\n", u"Hi\r\nthere", u""},
      {u"Hi there", u"Hi", u"Hi there"},
      {u"", u"Hi", u""},
  };
  // "Hi\nthere\n" matches "Hi\r\nthere" once the last break is dropped and both forms of line
  // break count as equal. "Hi there" only begins like the account's text and is therefore stored
  // whole.
  for (const TCase &c : cases) EXPECT_EQ(FolderTemplateToStore(c.Text, c.Account), c.Stored);
}

}  // namespace
