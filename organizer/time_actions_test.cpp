#include "organizer/time_actions.h"

#include <gtest/gtest.h>

namespace {

// An action with one property of each kind the property text carries.
class TSampleAction : public TTimeAction {
public:
  static constexpr int kID = 41;
  std::u16string GetNameW() const override { return u"Sample"; }
  int ID() const override { return kID; }
  void Init() override { SetInt(2, 3); }
  bool Edit(TObject *) override { return true; }
  void Execute(bool &) override {}
  TTPropertyArray PropertyIndex() override {
    return {PropertyRecord(u"Program", 1, dvtWideString), PropertyRecord(u"StartMode", 2, dvtInteger),
            PropertyRecord(u"Detached", 3, dvtBoolean), PropertyRecord(u"Size", 4, dvtInt64)};
  }
};

// A class that registers under the sample's identifier only while a test wants it.
class TimeActionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>(), TimeActionClass<TSampleAction>()});
  }
  void TearDown() override {
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>()});
  }
};

TEST_F(TimeActionsTest, PropertyValuesQuoteWhereTheyMust) {
  struct Case {
    std::u16string Value, Written;
  } cases[] = {
      {u"notepad", u"notepad"},
      {u"", u""},
      {u"a;b", u"\"a;b\""},
      {u" lead", u"\" lead\""},
      {u"trail ", u"\"trail \""},
      {u"line\r\nnext", u"\"line\\0D\\0Anext\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"C:\\bin\\7z", u"\"C:\\\\bin\\\\7z\""},
      {u"tab\there\x1f", u"\"tab\\09here\\1F\""},
      {u"caf\u00e9 \u20ac", u"caf\u00e9 \u20ac"},
  };
  for (const Case &c : cases) {
    TSampleAction a;
    a.SetWStr(1, c.Value);
    a.SetInt(2, 0);
    EXPECT_EQ(a.GetText(), u"Program:" + c.Written + u";StartMode:0;Detached:;Size:");
    TSampleAction b;
    b.SetText(a.GetText());
    EXPECT_EQ(b.GetWStr(1), c.Value) << std::string(c.Written.begin(), c.Written.end());
  }
}

TEST_F(TimeActionsTest, ReadsPropertyTexts) {
  struct Case {
    std::u16string Text;
    std::u16string Program;
    std::int32_t Mode;
    bool Detached;
    std::int64_t Size;
  } cases[] = {
      {u"Program:notepad;StartMode:2;Detached:1;Size:5000000000", u"notepad", 2, true, 5000000000LL},
      {u"Unknown:x;StartMode:1", u"", 1, false, 0},  // an unknown name leaves the rest set
      {u" startmode : 4 ;DETACHED:yes", u"", 4, true, 0},
      {u"Program:\"a;b\\\\c\";StartMode:1", u"a;b\\c", 1, false, 0},
      {u"Program:\"x\\0Dy\";Size:7", u"x\ry", 3, false, 7},
      {u"orphan;StartMode:6", u"", 6, false, 0},  // an entry without a colon is ignored
      {u"StartMode:junk", u"", 0, false, 0},
      {u"Program:\"unterminated;StartMode:9", u"unterminated;StartMode:", 3, false, 0},
  };
  for (const Case &c : cases) {
    std::unique_ptr<TTimeAction> a = CreateTimeAction(TSampleAction::kID);
    ASSERT_TRUE(a);
    a->SetText(c.Text);
    const std::string label(c.Text.begin(), c.Text.end());
    EXPECT_EQ(a->GetWStr(1), c.Program) << label;
    EXPECT_EQ(a->GetInt(2), c.Mode) << label;
    EXPECT_EQ(a->GetBool(3), c.Detached) << label;
    EXPECT_EQ(a->GetInt64(4), c.Size) << label;
  }
}

TEST_F(TimeActionsTest, StoredLinesNeedARegisteredIdentifier) {
  std::unique_ptr<TTimeAction> a = ReadTimeActionLine(u"41,Program:\"a;b\";StartMode:5");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetWStr(1), u"a;b");
  EXPECT_EQ(TimeActionLine(*a), u"41,Program:\"a;b\";StartMode:5;Detached:;Size:");
  for (const char16_t *line : {u"7,Program:x", u"11,", u"-1,", u"x,Program:x", u"", u"99999999999,"})
    EXPECT_FALSE(ReadTimeActionLine(line)) << std::u16string(line).size();
  std::unique_ptr<TTimeAction> zero = ReadTimeActionLine(u"0,anything");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->ID(), 0);
  EXPECT_EQ(TimeActionLine(*zero), u"0,");
}

TEST_F(TimeActionsTest, CopySelfNeedsTheClassRegistered) {
  std::unique_ptr<TTimeAction> a = CreateTimeAction(TSampleAction::kID);
  EXPECT_EQ(a->GetInt(2), 3);  // Init ran
  a->SetWStr(taDescription, u"Weekly");
  a->SetLinks(u"file:///x");
  std::unique_ptr<TTimeAction> copy = a->CopySelf();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetWStr(taDescription), u"Weekly");
  EXPECT_EQ(copy->GetWStr(taLinkDocs), u"file:///x");
  TimeActFinalizer();
  EXPECT_FALSE(a->CopySelf());
  EXPECT_FALSE(CreateTimeAction(0));
}

}  // namespace
