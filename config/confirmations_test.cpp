/*
 * Tests the stored yes/no questions by putting a hook where the dialog would be. Each test picks
 * the button (fResult) and the check box state (fCheckAnswer) that the hook answers with, asks a
 * question, then compares the returned answer, the recorded requests and the value found on disk.
 * Questions exist only after Register has run on the current database, so a test that frees the
 * database has to call it again before asking.
 */
#include "config/confirmations.h"

#include <cstdio>
#include <vector>

#include "config/config_items_test_support.h"

namespace {

// Records every dialog and answers with a chosen result, setting the check
// variable to a chosen value.
class ConfirmationsTest : public ConfigItemsTest {
protected:
  void SetUp() override {
    ConfigItemsTest::SetUp();
    // The hook captures this fixture, which is why TearDown has to put the default hooks back
    // before the fixture goes away.
    ConfirmationDialogHooks().ShowWith = [this](const TConfirmationDlgRequest &R) {
      fShown.push_back(R);
      // The state on entry is recorded before the next line overwrites it; a request without a
      // check variable counts as unchecked.
      fCheckSeen.push_back(R.Check != nullptr && *R.Check);
      if (R.Check != nullptr) *R.Check = fCheckAnswer;
      return fResult;
    };
    Register();
  }
  void TearDown() override {
    ConfirmationDialogHooks() = TConfirmationDialogHooks();
    ConfigItemsTest::TearDown();
  }
  // The program's questions on the process's database, as the start-up step does.
  TConfirmationStorage *Register() {
    TConfirmationStorage *s = GetConfigDB()->Confirmations();
    RegisterAllConfirmations(s);
    return s;
  }
  // Whether the file on disk holds a value under the number, and which.
  bool StoredOnDisk(std::int32_t ID, bool &Value) {
    // Reading through a separately opened database keeps a value that is only in this process's
    // memory from passing as stored. Value is left alone when nothing is found, so callers preset
    // it to true and then expect false.
    std::unique_ptr<TConfigDB> db = Reopen();
    TConfirmationStorage *s = db->Confirmations();
    if (s == nullptr || !s->HasIndex(ID)) return false;
    Value = s->GetBool(ID);
    return true;
  }

  std::vector<TConfirmationDlgRequest> fShown;
  std::vector<bool> fCheckSeen;
  // OKCancel takes 1 as agreement and 2 as refusal, while YesNoCancel hands the number back
  // unchanged.
  int fResult = 1;
  bool fCheckAnswer = true;
};

TEST_F(ConfirmationsTest, SwitchedOffQuestionAnswersYesWithoutADialogAfterARestart) {
  TConfirmation *c = GetConfigDB()->Confirmations()->GetItemById(5);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->IsEnabled());
  c->SetIsEnabled(false);
  // The storage is itself an item of the database, so the switched-off state reaches the file
  // through this call. Pointers taken so far, c included, must not be used after the database is
  // freed.
  GetConfigDB()->UpdateItem(GetConfigDB()->Confirmations());
  FreeConfigDB();

  TConfirmationStorage *s = Register();
  // Differs from the expected 6, so that a 6 can only come from the switched-off path and not from
  // the hook.
  fResult = 7;
  EXPECT_EQ(s->YesNoCancel(0, 5), 6);
  EXPECT_EQ(s->GetEnabledItemById(5), nullptr);
  EXPECT_TRUE(fShown.empty());
  // Another question is still asked.
  EXPECT_EQ(s->YesNoCancel(0, 1), 7);
  EXPECT_EQ(fShown.size(), 1u);
}

TEST_F(ConfirmationsTest, UnregisteredNumberLetsEveryFormGoOnWithoutADialog) {
  TConfirmationStorage *s = GetConfigDB()->Confirmations();
  // With 2 as the hook's answer, a dialog shown by mistake would turn the OKCancel results below
  // to false.
  fResult = 2;
  bool check = false;
  EXPECT_EQ(s->GetItemById(3), nullptr);
  EXPECT_TRUE(s->OKCancel(0, 3));
  EXPECT_TRUE(s->OKCancel(0, 3, {u"x"}));
  EXPECT_TRUE(s->OKCancelCheck(0, 3, check));
  EXPECT_TRUE(s->OKCancelCheck(0, 3, {u"x"}, check));
  EXPECT_EQ(s->YesNoCancel(0, 3), 6);
  EXPECT_EQ(s->YesNoCancel(0, 3, {u"x"}), 6);
  EXPECT_TRUE(s->YesNo(0, 3));
  EXPECT_TRUE(s->YesNo(0, 3, {u"x"}));
  EXPECT_TRUE(fShown.empty());
}

TEST_F(ConfirmationsTest, UncheckingTheBoxStoresOffUnlessTheDialogIsCancelled) {
  struct TCase {
    int Result;
    bool Stored;
  };
  const TCase cases[] = {{6, true}, {7, true}, {2, false}};
  for (const TCase &k : cases) {
    SCOPED_TRACE(k.Result);
    FreeConfigDB();
    // Each case needs an empty start: the off value stored by the case with 6 would otherwise
    // silence question 1 in the case with 7. The database is freed first, as it works on this
    // file.
    std::remove(Utf16ToUtf8(DBFile()).c_str());
    TConfirmationStorage *s = Register();
    fShown.clear();
    fResult = k.Result;
    fCheckAnswer = false;  // "Always confirm group deletion" unchecked
    EXPECT_EQ(s->YesNoCancel(0, 1), k.Result);
    // A hard assertion, because the lines below index the first element.
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_TRUE(fCheckSeen[0]) << "the box starts checked while the question is on";
    EXPECT_EQ(fShown[0].CheckText, u"Always confirm group deletion");
    EXPECT_EQ(fShown[0].Caption, u"Delete messages");
    bool value = true;
    EXPECT_EQ(StoredOnDisk(1, value), k.Stored);
    if (k.Stored) {
      EXPECT_FALSE(value);
    }
    // Memory has to agree with the file: after 6 or 7 the question is off, after 2 it is still on.
    EXPECT_EQ(s->GetItemById(1)->IsEnabled(), !k.Stored);
  }
}

TEST_F(ConfirmationsTest, OKCancelStoresOnOKOnly) {
  TConfirmationStorage *s = GetConfigDB()->Confirmations();
  fCheckAnswer = false;
  fResult = 2;
  EXPECT_FALSE(s->OKCancel(0, 9));
  bool value = true;
  EXPECT_FALSE(StoredOnDisk(9, value));
  fResult = 1;
  EXPECT_TRUE(s->OKCancel(0, 9));
  ASSERT_TRUE(StoredOnDisk(9, value));
  EXPECT_FALSE(value);
  EXPECT_TRUE(s->OKCancel(0, 9)) << "now switched off";
  // The third call returns true with or without a dialog, since fResult is still 1; only the count
  // of two shows that it was not asked.
  EXPECT_EQ(fShown.size(), 2u);
}

TEST_F(ConfirmationsTest, SubfolderCheckReachesTheCallerAndTheQuestionStaysOn) {
  TConfirmationStorage *s = GetConfigDB()->Confirmations();
  for (bool answer : {true, false}) {
    fCheckAnswer = answer;
    // Starts as the opposite of the answer, so equality afterwards proves that the dialog's value
    // was written through to the caller.
    bool check = !answer;
    EXPECT_TRUE(s->OKCancelCheck(0, 8, {u"Inbox"}, check));
    EXPECT_EQ(check, answer);
  }
  ASSERT_EQ(fShown.size(), 2u);
  EXPECT_EQ(fShown[0].Message, u"Do you want to mark all messages in the folder \"Inbox\" as read?");
  EXPECT_EQ(fShown[0].CheckText, u"Process subfolders as well");
  // The second round left the box unchecked, which would have switched off question 1 or 9. Here
  // the box belongs to the caller, so the question's own state must not change.
  EXPECT_TRUE(s->GetItemById(8)->IsEnabled());
  bool value = true;
  EXPECT_FALSE(StoredOnDisk(8, value));
}

TEST_F(ConfirmationsTest, DialogFlagsFollowTheFormAndTheOptions) {
  TConfirmationStorage *s = GetConfigDB()->Confirmations();
  struct TCase {
    std::int32_t ID;
    int Form;  // 0 OKCancel, 1 YesNoCancel, 2 YesNo
    std::uint32_t Flags;
  };
  // For question 5 the flags add up to 0x1000133. Question 8 asked through YesNo gives just 0x24:
  // its check box appears only in the form that takes a check variable.
  const TCase cases[] = {
      {1, 1, 0x1000000 | 0x30 | 3},          // check box, warning
      {5, 1, 0x1000000 | 0x100 | 0x30 | 3},  // and the negative button first
      {6, 2, 0x100 | 0x20 | 4},              // no check box, question
      {10, 0, 0x1000000 | 0x40 | 1},         // information
      {8, 2, 0x20 | 4},
  };
  fResult = 2;  // nothing is stored
  for (const TCase &k : cases) {
    SCOPED_TRACE(k.ID);
    fShown.clear();
    if (k.Form == 0) s->OKCancel(0, k.ID, {u"a", u"b"});
    if (k.Form == 1) s->YesNoCancel(0, k.ID);
    if (k.Form == 2) s->YesNo(0, k.ID, {u"x"});
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_EQ(fShown[0].Flags, k.Flags);
    // Every text has its words, also where the language table lacks them.
    for (const std::u16string *t : {&fShown[0].Caption, &fShown[0].Message, &fShown[0].CheckText})
      EXPECT_EQ(t->find(u"[message"), std::u16string::npos) << Utf16ToUtf8(*t);
    EXPECT_FALSE(fShown[0].Caption.empty());
    EXPECT_FALSE(fShown[0].Message.empty());
  }
}

TEST_F(ConfirmationsTest, TheListHoldsTheNineQuestionsByName) {
  std::vector<TConfirmation *> list = GetConfigDB()->Confirmations()->GetUnsafeList();
  // Stops the test when the size is wrong, as list[8] would then read past the end.
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[0]->DisplayName(), u"Delete message groups");
  EXPECT_EQ(list[8]->DisplayName(), u"Check for updates when Pellam starts");
}

}  // namespace
