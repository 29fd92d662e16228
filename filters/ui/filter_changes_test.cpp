/*
 * Tests the undo log with a change that sets a shared string, checking the order of undo and redo,
 * the loss of redoable changes after a new one, and the lock.
 */
#include "filters/ui/filter_changes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A change that applies a value to a shared text and records what it did.
class TSetTextChange : public TFilterChangeAction {
public:
  // AText is held by reference and must outlive the change. With AInner set, undo and redo also
  // try to record a new change in that log.
  TSetTextChange(std::string &AText, std::string ABefore, std::string AAfter, TChangesController *AInner = nullptr)
      : fText(AText), fBefore(std::move(ABefore)), fAfter(std::move(AAfter)), fInner(AInner) {}
  std::u16string DisplayName() override { return u"Filter change"; }
  bool Undo() override { return Apply(fBefore); }
  bool Redo() override { return Apply(fAfter); }

private:
  bool Apply(const std::string &V) {
    fText = V;
    // A replayed edit records a change of its own; the lock must drop it.
    if (fInner) fInner->AddAction(std::make_unique<TSetTextChange>(fText, "x", "y"));
    return true;
  }
  std::string &fText;
  std::string fBefore, fAfter;
  TChangesController *fInner;
};

TEST(FilterChangesTest, UndoTwiceThenANewChangeDropsTheRedo) {
  TChangesController c;
  std::string text = "a";
  EXPECT_FALSE(c.CanUndo());
  EXPECT_FALSE(c.CanRedo());
  // The text is set by hand, since AddAction records a change without running it.
  for (const auto &[before, after] : {std::pair{"a", "b"}, std::pair{"b", "c"}, std::pair{"c", "d"}}) {
    text = after;
    c.AddAction(std::make_unique<TSetTextChange>(text, before, after, &c));
  }
  EXPECT_TRUE(c.Undo());
  EXPECT_TRUE(c.Undo());
  EXPECT_EQ(text, "b");
  EXPECT_TRUE(c.CanRedo());
  // A new change replaces both redoable ones.
  text = "e";
  // Two of three changes are undone, so fPos is 0; one change stays, the new one follows it, and
  // the count is 2.
  c.AddAction(std::make_unique<TSetTextChange>(text, "b", "e"));
  EXPECT_FALSE(c.CanRedo());
  EXPECT_EQ(c.Count(), 2);
  EXPECT_TRUE(c.Undo());
  EXPECT_EQ(text, "b");
  EXPECT_TRUE(c.Undo());
  EXPECT_EQ(text, "a");
  EXPECT_FALSE(c.CanUndo());
  EXPECT_FALSE(c.Undo());
  EXPECT_TRUE(c.Redo());
  EXPECT_TRUE(c.Redo());
  EXPECT_EQ(text, "e");
  EXPECT_FALSE(c.Redo());
}

TEST(FilterChangesTest, ChangesMadeUnderTheLockAreDiscarded) {
  TChangesController c;
  std::string text;
  c.LockChanges();
  // The change is destroyed at once and is not kept back for the unlock.
  c.AddAction(std::make_unique<TSetTextChange>(text, "", "x"));
  EXPECT_EQ(c.Count(), 0);
  c.UnlockChanges();
  EXPECT_FALSE(c.ChangesLocked());
  c.AddAction(std::make_unique<TSetTextChange>(text, "", "x"));
  EXPECT_EQ(c.Count(), 1);
}

}  // namespace
