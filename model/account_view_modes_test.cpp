// The account's own view modes and column records, as the folders whose
// columns are the account's read and write them, kept across a store.

#include <cstring>

#include "config/config_db_items.h"
#include "config/mlv_column_setup.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "model/folder_settings.h"

namespace {

class AccountViewModesTest : public AccountFixture {
protected:
  // The same account read back from its files by a second account object.
  TUser *Reloaded(const std::u16string &Name) {
    TUser *again = Add(Name + u"-again");
    again->SetDirRelative(Utf8ToUtf16(Home("account-" + Utf16ToUtf8(Name))) + u"/");
    AccountFiles(*again).LoadValues(false);
    return again;
  }
  static void Record(std::uint8_t *Rec, int ThreadBy) {
    MakeDefaultMLVRec(Rec);
    Rec[0] = static_cast<std::uint8_t>(ThreadBy);
  }
};

TEST_F(AccountViewModesTest, FoldersWithTheAccountsColumnsShareAndStoreTheAccountsLayout) {
  TUser *U = AddWithDir(u"A");
  AccountFiles(*U).LoadValues(false);
  TAccountFiles &files = AccountFiles(*U);
  TMailFolder *F = Folder(U, u"Box");
  SetColumnsType(F, mlvfctAccount);
  EXPECT_EQ(MViewMode(F), &files.ViewModes[0]);
  EXPECT_EQ(VViewMode(F), &files.ViewModes[1]);

  // A view mode set through the folder becomes the account's, with its
  // expand-all flag in the account's settings.
  TViewMode chosen;
  chosen.SetThreadBy(3);
  chosen.SetExpandAllThreads(true);
  SetMViewMode(F, chosen);
  EXPECT_EQ(files.ViewModes[0].ThreadBy(), 3);
  EXPECT_TRUE(TAccountSettings(*U).GetMCExpandAll());
  EXPECT_TRUE(U->GetChanges(uchSettings));

  // Column records of the lists: tag 0 through SetMColumnsRec, tag 1 both ways.
  TMLVRec rec, back;
  Record(rec, 2);
  SetVColumnsRec(F, rec);
  EXPECT_EQ(files.ViewModes[1].ThreadBy(), 2);
  std::memset(back, 0xff, sizeof back);
  GetVColumnsRec(F, back);
  EXPECT_EQ(back[0], 2);

  // The default record: the built-in layout until the account stores one.
  TMailFolder *G = Folder(U, u"Other");
  G->SetBool(fldv::UseDefColumns, true);
  TMLVRec builtin;
  MakeDefaultMLVRec(builtin);
  GetDefColumnsRec(G, back);
  EXPECT_EQ(std::memcmp(back, builtin, sizeof back), 0);
  Record(rec, 4);
  SetDefColumnsRec(G, rec);
  GetDefColumnsRec(G, back);
  EXPECT_EQ(back[0], 4);
  // The folder's own default record is untouched.
  EXPECT_LT(G->GetBinaryDataSize(fldv::ColumnsRecDef), 1);

  files.StoreChanges();
  TUser *again = Reloaded(u"A");
  EXPECT_EQ(AccountFiles(*again).ViewModes[0].ThreadBy(), 3);
  EXPECT_EQ(AccountFiles(*again).ViewModes[1].ThreadBy(), 2);
  TMailFolder *H = Folder(again, u"Third");
  H->SetBool(fldv::UseDefColumns, true);
  GetDefColumnsRec(H, back);
  EXPECT_EQ(back[0], 4);
}

TEST_F(AccountViewModesTest, AFolderTakingTheAccountsColumnsReadsTheAccountsRecordOfItsList) {
  TUser *U = AddWithDir(u"B");
  AccountFiles(*U).LoadValues(false);
  TMLVRec rec;
  Record(rec, 5);
  MLVRecServices().SetAccountColumnsRec(*U, 0, rec);
  // No embedded view mode yet and the account's default columns: the
  // folder's columns become the account's, read from its message-list record.
  TMailFolder *F = Folder(U, u"Fresh");
  F->SetBool(fldv::UseDefColumns, true);
  SetColumnsType(F, mlvfctOwnSettings);
  ASSERT_NE(MViewMode(F), nullptr);
  EXPECT_EQ(MViewMode(F)->ThreadBy(), 5);
  EXPECT_EQ(ColumnsType(F), mlvfctAccount);
  // Tags outside the account's three view modes name none.
  EXPECT_EQ(MLVRecServices().AccountViewMode(*U, 3), nullptr);
  EXPECT_EQ(MLVRecServices().AccountViewMode(*U, -1), nullptr);
  EXPECT_FALSE(MLVRecServices().AccountColumnsRec(*U, 3, rec));
}

}  // namespace
