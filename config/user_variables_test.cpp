#include "config/user_variables.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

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
    SetFileFaultHook(nullptr);
    SetDCSWriteFailureReport(nullptr);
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

// The variables of that name in a fresh store of the file, and their values.
std::vector<std::u16string> ValuesOnDisk(TDCVariableContainer &Disk, const std::u16string &Name) {
  std::vector<std::u16string> values;
  for (int i = 0; i < Disk.StoredItemCount(); ++i)
    if (auto *v = dynamic_cast<TVariable *>(Disk.GetStoredItem(i)); v != nullptr && v->Name() == Name)
      values.push_back(v->Value());
  return values;
}

TEST_F(UserVariablesTest, AVariableAddedWhileTheDiskIsFullIsChangedNotAddedAgain) {
  int told = 0;
  SetDCSWriteFailureReport([&](const TDCSWriteFailure &) { ++told; });
  bool full = false;
  SetFileFaultHook([&](TFileFault K, const std::u16string &) { return full && K == TFileFault::Write ? ENOSPC : 0; });
  {
    auto vars = OpenVars();
    vars->AddVariable(u"other", u"1");
    full = true;
    vars->AddVariable(u"city", u"Oslo");
    EXPECT_EQ(told, 1);
    EXPECT_EQ(vars->GetValue(u"city"), u"Oslo") << "the waiting variable is not found";
    EXPECT_EQ(vars->GetVariables(), (std::vector<std::u16string>{u"city", u"other"}));
    full = false;
    vars->AddVariable(u"city", u"Bergen");
    EXPECT_EQ(vars->UnwrittenCount(), 0);
    EXPECT_EQ(vars->GetValue(u"city"), u"Bergen");
  }
  auto disk = OpenVars();
  EXPECT_EQ(ValuesOnDisk(*disk, u"city"), (std::vector<std::u16string>{u"Bergen"}));
  EXPECT_EQ(ValuesOnDisk(*disk, u"other"), (std::vector<std::u16string>{u"1"}));
}

TEST_F(UserVariablesTest, ACopyOfAWaitingVariableChangesItAndADeletedOneLeavesTheWalk) {
  SetDCSWriteFailureReport([](const TDCSWriteFailure &) {});
  bool full = false;
  SetFileFaultHook([&](TFileFault K, const std::u16string &) { return full && K == TFileFault::Write ? ENOSPC : 0; });
  {
    auto vars = OpenVars();
    full = true;
    TVariable *waiting = vars->AddVariable(u"city", u"Oslo");
    vars->AddVariable(u"gone", u"x");
    ASSERT_NE(waiting, nullptr);
    std::unique_ptr<TDataContainer> copy = waiting->Clone();
    auto *v = dynamic_cast<TVariable *>(copy.get());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->StoredID, DCS_NO_ID);
    v->SetValue(u"Bergen");
    EXPECT_EQ(vars->UpdateItem(v), waiting);
    EXPECT_EQ(waiting->Value(), u"Bergen");
    vars->DeleteValue(u"gone");
    EXPECT_EQ(vars->GetVariables(), (std::vector<std::u16string>{u"city"}));
    EXPECT_EQ(vars->StoredItemCount(), 1);
    full = false;
    // A copy taken while the item waited still names it once it is written.
    std::unique_ptr<TDataContainer> late = waiting->Clone();
    vars->AddVariable(u"other", u"1");
    EXPECT_NE(waiting->StoredID, DCS_NO_ID);
    auto *l = dynamic_cast<TVariable *>(late.get());
    l->SetValue(u"Trondheim");
    EXPECT_EQ(vars->UpdateItem(l), waiting);
    EXPECT_EQ(l->StoredID, waiting->StoredID);
  }
  auto disk = OpenVars();
  EXPECT_EQ(ValuesOnDisk(*disk, u"city"), (std::vector<std::u16string>{u"Trondheim"}));
  EXPECT_TRUE(ValuesOnDisk(*disk, u"gone").empty());
  EXPECT_EQ(disk->StoredItemCount(), 2);
}

// Trials of changes, many through copies (fresh ones and ones held since the
// item waited), while the disk refuses every write for a while or single
// writes at random (which leaves appends whose header was never written).
// Every change the store took is in the file after the store is closed with
// room, each variable once.
TEST_F(UserVariablesTest, ChangesThroughCopiesUnderFailingWritesAreNeitherLostNorStoredTwice) {
  SetDCSWriteFailureReport([](const TDCSWriteFailure &) {});
  std::mt19937 gen(20270102);
  enum { kRoom, kFull, kFlaky } disk = kRoom;
  SetFileFaultHook([&](TFileFault K, const std::u16string &) {
    if (K != TFileFault::Write) return 0;
    if (disk == kFull) return ENOSPC;
    if (disk == kFlaky && gen() % 3 == 0) return ENOSPC;
    return 0;
  });
  const std::u16string names[] = {u"a", u"b", u"c", u"d"};
  const std::string file = fDir + "ACCOUNT.EAR";
  for (int trial = 0; trial < 500; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::remove(file.c_str());
    std::map<std::u16string, std::u16string> expected;
    {
      auto vars = OpenVars();
      std::vector<std::unique_ptr<TDataContainer>> held;
      auto find = [&](const std::u16string &Name) -> TVariable * {
        for (int i = 0; i < vars->StoredItemCount(); ++i)
          if (auto *v = dynamic_cast<TVariable *>(vars->GetStoredItem(i)); v != nullptr && v->Name() == Name) return v;
        return nullptr;
      };
      for (int op = 0; op < 24; ++op) {
        disk = static_cast<decltype(disk)>(gen() % 3);
        const std::u16string &name = names[gen() % 4];
        const std::u16string value = Utf8ToUtf16(std::to_string(trial) + "." + std::to_string(op));
        TVariable *own = find(name);
        const unsigned kind = own != nullptr ? gen() % 4 : 0;
        if (kind == 0) {
          ASSERT_NE(vars->AddVariable(name, value), nullptr);
        } else if (kind == 1 || (kind == 3 && held.empty())) {
          std::unique_ptr<TDataContainer> copy = own->Clone();
          auto *v = dynamic_cast<TVariable *>(copy.get());
          v->SetValue(value);
          ASSERT_EQ(vars->UpdateItem(v), own);
        } else if (kind == 2) {
          held.push_back(own->Clone());
          continue;
        } else {
          std::unique_ptr<TDataContainer> copy = std::move(held.back());
          held.pop_back();
          auto *v = dynamic_cast<TVariable *>(copy.get());
          v->SetValue(value);
          ASSERT_NE(vars->UpdateItem(v), nullptr);
          expected[v->Name()] = value;
          continue;
        }
        expected[name] = value;
      }
      disk = kRoom;
    }
    auto reopened = OpenVars();
    for (const auto &[name, value] : expected)
      ASSERT_EQ(ValuesOnDisk(*reopened, name), (std::vector<std::u16string>{value})) << Utf16ToUtf8(name);
    ASSERT_EQ(reopened->StoredItemCount(), static_cast<int>(expected.size()));
  }
}

}  // namespace
