#include "config/user_variables.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

class UserVariablesTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path() + "/";
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    DecideWorkDir({u"--workdir=" + Utf8ToUtf16(fDir)});
    ResetFolderCache();
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
  }
  void TearDown() override {
    ClearStoreKey();
    SetExLogFolderForTest(u"");
  }
  std::unique_ptr<TDCVariableContainer> OpenVars() {
    return CreateDCStorage<TDCVariableContainer>(Utf8ToUtf16(fDir + "ACCOUNT.EAR"));
  }
  std::unique_ptr<TDCListsContainer> OpenLists() {
    return CreateDCStorage<TDCListsContainer>(Utf8ToUtf16(fDir + "ACCOUNT.EST"));
  }
  void WriteIntVal(const std::string &Text) {
    std::ofstream out(fDir + "intval.dat", std::ios::binary);
    out << Text;
  }
  std::string ReadIntVal() {
    std::ifstream in(fDir + "intval.dat", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  TTempDir fTemp{"uservars"};
  std::string fDir;
};

TEST_F(UserVariablesTest, ReadingAMissingVariableCreatesNothing) {
  {
    auto vars = OpenVars();
    vars->AddVariable(u"Other", u"1");
    EXPECT_EQ(vars->GetValue(u"Missing"), u"");
    EXPECT_EQ(vars->StoredItemCount(), 1);
  }
  auto disk = OpenVars();
  EXPECT_EQ(disk->StoredItemCount(), 1);
  EXPECT_EQ(disk->GetValue(u"Missing"), u"");
  EXPECT_EQ(disk->GetValue(u"Other"), u"1");
}

TEST_F(UserVariablesTest, NamesDifferingInCaseAreTwoVariablesListedOnceAndBothKept) {
  {
    auto vars = OpenVars();
    vars->AddVariable(u"A", u"upper");
    vars->AddVariable(u"a", u"lower");
    vars->SetValue(u"b", u"bee");
    EXPECT_EQ(vars->GetValue(u"A"), u"upper");
    EXPECT_EQ(vars->GetValue(u"a"), u"lower");
    EXPECT_EQ(vars->GetVariables(), (std::vector<std::u16string>{u"A", u"b"}));
  }
  auto disk = OpenVars();
  EXPECT_EQ(disk->GetValue(u"A"), u"upper");
  EXPECT_EQ(disk->GetValue(u"a"), u"lower");
  EXPECT_EQ(disk->StoredItemCount(), 3) << "the listing deleted a variable";
  // A new value replaces the old one in place.
  disk->AddVariable(u"a", u"changed");
  auto again = OpenVars();
  EXPECT_EQ(again->GetValue(u"a"), u"changed");
  EXPECT_EQ(again->StoredItemCount(), 3);
}

TEST_F(UserVariablesTest, DeletedVariableIsGoneAfterARestart) {
  {
    auto vars = OpenVars();
    vars->AddVariable(u"Keep", u"1");
    vars->AddVariable(u"Drop", u"2");
    vars->DeleteValue(u"Drop");
    vars->DeleteValue(u"Never set");
    EXPECT_EQ(vars->GetValue(u"Drop"), u"");
  }
  auto disk = OpenVars();
  EXPECT_EQ(disk->GetVariables(), std::vector<std::u16string>{u"Keep"});
}

TEST_F(UserVariablesTest, KeyAndSectionNamesReadTheIntValFileWhichIsNeverWritten) {
  auto vars = OpenVars();
  EXPECT_EQ(vars->GetValue(u"price:Shop"), u"") << "no file yet";
  const std::string ini = "[Shop]\r\nprice=12 \xE2\x82\xAC\r\nempty=\r\n[Other]\r\nprice=3\r\n";
  WriteIntVal(ini);
  struct TCase {
    const char16_t *Name, *Value;
  };
  const TCase cases[] = {{u"price:Shop", u"12 \u20ac"}, {u"price:Other", u"3"}, {u"empty:Shop", u""},
                         {u"missing:Shop", u""},        {u"price:Nowhere", u""}};
  for (const TCase &k : cases) EXPECT_EQ(vars->GetValue(k.Name), k.Value) << Utf16ToUtf8(k.Name);
  // Setting or deleting such a name does nothing.
  EXPECT_EQ(vars->AddVariable(u"price:Shop", u"0"), nullptr);
  vars->DeleteValue(u"price:Shop");
  EXPECT_EQ(vars->StoredItemCount(), 0);
  EXPECT_EQ(vars->GetValue(u"price:Shop"), u"12 \u20ac");
  EXPECT_EQ(ReadIntVal(), ini);
}

TEST_F(UserVariablesTest, CellsGrowTheRowCountAndColumnsBeyondTheRoomAreRefused) {
  TUserList l;
  EXPECT_TRUE(l.SetItems(4, 0, u"fifth"));
  EXPECT_EQ(l.Count(), 5);
  EXPECT_EQ(l.StructCount(), 0);
  EXPECT_TRUE(l.SetItems(2, 99, u"last column"));
  EXPECT_EQ(l.Count(), 5);
  EXPECT_EQ(l.GetItems(2, 99), u"last column");
  for (int col : {100, 150, -1}) {
    SCOPED_TRACE(col);
    EXPECT_FALSE(l.SetItems(0, col, u"overflow"));
    EXPECT_EQ(l.GetItems(0, col), u"");
    EXPECT_EQ(l.GetItems(1, 0), u"") << "a refused cell landed in the next row";
  }
  EXPECT_FALSE(l.SetItems(-1, 0, u"x"));
  EXPECT_FALSE(l.SetItems(TUserList::kMaxRows, 0, u"x"));
  EXPECT_EQ(l.Count(), 5);
  l.SetStructName(2, u"Third");
  EXPECT_EQ(l.StructCount(), 3);
  l.SetStructWidth(5, 40);
  EXPECT_EQ(l.StructCount(), 3);
  EXPECT_EQ(l.GetStructWidth(5), 40);
}

TEST_F(UserVariablesTest, DeletingAColumnMovesTheLaterOnesLeft) {
  TUserList l;
  const char16_t *names[] = {u"Name", u"Phone", u"Town"};
  for (int c = 0; c < 3; ++c) {
    l.SetStructName(c, names[c]);
    l.SetStructWidth(c, 10 * (c + 1));
    for (int r = 0; r < 2; ++r)
      l.SetItems(r, c, Utf8ToUtf16("r" + std::to_string(r) + "c" + std::to_string(c)));
  }
  l.DeleteStructCol(0);
  EXPECT_EQ(l.StructCount(), 2);
  EXPECT_EQ(l.GetStructName(0), u"Phone");
  EXPECT_EQ(l.GetStructName(1), u"Town");
  EXPECT_EQ(l.GetStructName(2), u"");
  EXPECT_EQ(l.GetStructWidth(0), 20);
  EXPECT_EQ(l.GetStructWidth(1), 30);
  EXPECT_EQ(l.GetStructWidth(2), 0);
  for (int r = 0; r < 2; ++r) {
    const std::string row = "r" + std::to_string(r);
    EXPECT_EQ(l.GetItems(r, 0), Utf8ToUtf16(row + "c1"));
    EXPECT_EQ(l.GetItems(r, 1), Utf8ToUtf16(row + "c2"));
    EXPECT_EQ(l.GetItems(r, 2), u"");
  }
  l.DeleteStructCol(5);
  EXPECT_EQ(l.StructCount(), 2) << "an invalid index changed the list";
}

TEST_F(UserVariablesTest, ListsAreStoredAndListedByNameOnceWithoutDeleting) {
  {
    auto lists = OpenLists();
    for (const char16_t *name : {u"Zoo", u"address", u"Address"}) {
      TUserList l;
      l.SetName(name);
      l.SetItems(0, 0, std::u16string(name) + u" cell");
      lists->UpdateItem(&l);
    }
  }
  auto disk = OpenLists();
  std::vector<std::unique_ptr<TUserList>> got = disk->GetLists();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->Name(), u"address");
  EXPECT_EQ(got[0]->GetItems(0, 0), u"address cell");
  EXPECT_EQ(got[1]->Name(), u"Zoo");
  EXPECT_EQ(disk->StoredItemCount(), 3);
  // The clones are the caller's: changing one leaves the store alone.
  got[1]->SetItems(0, 0, u"changed");
  EXPECT_EQ(disk->GetLists()[1]->GetItems(0, 0), u"Zoo cell");
}

}  // namespace
