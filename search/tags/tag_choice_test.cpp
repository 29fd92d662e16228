// The tag dialog's list: one row per tag whatever its case, additions that
// take a row's new spelling, clicks that add and remove, and the tags whose
// use OK counts.

#include "search/tags/tag_choice.h"

#include <gtest/gtest.h>

namespace {

using TNames = std::vector<std::u16string>;

// Each case builds a choice from message texts, applies one edit and compares both the rows and
// the new tags. The edits carry their own expectations where a return value matters.
TEST(TagChoice, RowsAndTextFollowTheEdits) {
  struct TCase {
    const char *What;
    TNames Texts;
    std::function<void(TTagChoice &)> Edit;
    TNames Rows;
    TNames New;
  };
  const TCase cases[] = {
      {"a tag on two messages is one row, unchanged OK counts nothing", {u"work", u"Work; home"},
       [](TTagChoice &) {}, {u"work", u"home"}, {}},
      {"adding a chosen tag in another case renames its row", {u"urgent"},
       [](TTagChoice &c) { EXPECT_TRUE(c.Add(u"  Urgent ")); }, {u"Urgent"}, {}},
      {"an empty name adds nothing", {u"a"}, [](TTagChoice &c) { EXPECT_FALSE(c.Add(u"  ")); }, {u"a"}, {}},
      {"a new tag is counted", {u"a"}, [](TTagChoice &c) { c.Add(u"b"); }, {u"a", u"b"}, {u"b"}},
      {"a click on a chosen tag takes it out", {u"a; b"}, [](TTagChoice &c) { c.Toggle(u"A"); }, {u"b"}, {}},
      {"two clicks on an unchosen tag leave the rows as they were", {u"a"},
       [](TTagChoice &c) {
         // The first click appends the row and the second takes it out again, so nothing is left
         // to count.
         c.Toggle(u"x");
         c.Toggle(u"x");
       },
       {u"a"}, {}},
      {"a tag taken out and added again is not new", {u"a"},
       [](TTagChoice &c) {
         EXPECT_TRUE(c.Remove(u"a"));
         // The row is already gone, so the second removal reports false.
         EXPECT_FALSE(c.Remove(u"a"));
         c.Add(u"a");
       },
       {u"a"}, {}},
      {"quoted names keep their separators", {u"\"to do\"; x"}, [](TTagChoice &) {}, {u"to do", u"x"}, {}},
  };
  for (const TCase &c : cases) {
    // Names the failing case in the output, since all cases share the same two checks.
    SCOPED_TRACE(c.What);
    TTagChoice choice(c.Texts);
    c.Edit(choice);
    EXPECT_EQ(choice.Rows(), c.Rows);
    EXPECT_EQ(choice.NewTags(), c.New);
  }
}

TEST(TagChoice, TextJoinsTheRows) {
  TTagChoice choice({u"a", u"b"});
  EXPECT_EQ(choice.Text(), u"a; b");
  // A choice built without texts has no rows, and its text is empty, without a separator.
  EXPECT_EQ(TTagChoice().Text(), u"");
}

}  // namespace

#include "filters/msgactions/msgactions_test_support.h"

namespace {

class TagChoiceActionsTest : public MsgActionsBaseTest {
protected:
  // Reads one message header afresh from the folder's store. The folder is set on the message
  // here, so each message handed to the actions names the folder it came from; the result may be
  // null.
  TMailMessagePtr Header(TMailFolder *F, std::int32_t Index) {
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginRead());
    TMailMessagePtr M(MB.GetMsgHeader(Index));
    if (M) M->Folder = F;
    return M;
  }
};

// Three messages in two folders must give two actions, and running those must change all three
// messages.
TEST_F(TagChoiceActionsTest, OneSetTagsActionAFolderWritesTheTextToEveryMessage) {
  TUser *U = NewUser(u"a");
  TMailFolder *In = NewFolder(U, "inbox"), *Old = NewFolder(U, "old");
  Fill(In, {1, 2});
  Fill(Old, {3});
  TMailMessagePtr A = Header(In, 0), B = Header(In, 1), C = Header(Old, 0);
  ASSERT_TRUE(A && B && C);
  auto actions = MakeSetTagsActions({A.get(), B.get(), C.get()}, u"work; Urgent");
  ASSERT_EQ(actions.size(), 2u);
  for (auto &a : actions) a->MainAction();
  // The headers are read again through Header, so the check sees the stored tags and not the
  // objects the actions were given.
  for (const auto &[F, I] : std::vector<std::pair<TMailFolder *, std::int32_t>>{{In, 0}, {In, 1}, {Old, 0}})
    EXPECT_EQ(Header(F, I)->TagsW(), u"work; Urgent");
  EXPECT_TRUE(MakeSetTagsActions({}, u"x").empty());
}

}  // namespace
