/*
 * Checks which differences make two styles distinct, and that interning hands out one shared copy
 * per style. Candidates live on the stack, which works because the collection stores copies.
 */
#include "render/style/style_records.h"

#include <gtest/gtest.h>

namespace render {
namespace {

TEST(StyleRecords, CandidatesDifferingOnlyInIdOrStandardShareOneRecord) {
  TStyleCollection C;
  TTextStyleInfo A(&C, true), B(&C, false);
  A.color = B.color = 0x0000FF;
  // The id is not part of the value, so B must still find A's record.
  B.fId = 77;
  TStyleInfo *First = C.AddStyle(&A);
  EXPECT_EQ(First->fId, 1);
  EXPECT_FALSE(First->fStandart);
  EXPECT_NE(First, &A);
  EXPECT_EQ(C.AddStyle(&B), First);
  // Changing the candidate leaves the interned copy alone, so B now needs a second record.
  B.cursor = curspointer;
  TStyleInfo *Second = C.AddStyle(&B);
  EXPECT_NE(Second, First);
  EXPECT_EQ(Second->fId, 2);
  EXPECT_EQ(C.Count(), 2);
}

TEST(StyleRecords, ClassesAndFontsAreCompared) {
  TStyleCollection C;
  TInLineStyleInfo Inline(&C, false);
  TTextStyleInfo Text(&C, false);
  // An inline record equals a text record with the same inline values, not the other way round.
  EXPECT_TRUE(Inline.SameStyle(&Text));
  EXPECT_FALSE(Text.SameStyle(&Inline));
  // Only the addresses of these integers serve as fonts; nothing reads through them.
  int FontA = 0, FontB = 0;  // two font records for one request
  TTextStyleInfo X(&C, false), Y(&C, false);
  X.PDtdFont = reinterpret_cast<const TDtdFontWin *>(&FontA);
  Y.PDtdFont = reinterpret_cast<const TDtdFontWin *>(&FontB);
  EXPECT_FALSE(X.SameStyle(&Y));
  Y.PDtdFont = X.PDtdFont;
  EXPECT_TRUE(X.SameStyle(&Y));
  TBoxStyleInfo Box(&C, false);
  EXPECT_FALSE(Box.SameStyle(&Text));
}

TEST(StyleRecords, AnEmptyBackgroundEqualsNone) {
  TStyleCollection C;
  TBoxStyleInfo A(&C, false), B(&C, false);
  B.BkData();
  // This comparison itself gives A its empty background, which the next line relies on.
  EXPECT_TRUE(A.SameStyle(&B));
  EXPECT_TRUE(A.HasBkData());
  EXPECT_TRUE(B.HasBkData());
  B.BkData()->ImName = "a.gif";
  EXPECT_FALSE(A.SameStyle(&B));
  A.BkData()->ImName = "a.gif";
  // The file name is not compared, only the image name.
  A.BkData()->ImFileName = "elsewhere";
  EXPECT_TRUE(A.SameStyle(&B));
  B.Margin.Left = 3;
  EXPECT_FALSE(A.SameStyle(&B));
  TBoxStyleInfo *Stored = static_cast<TBoxStyleInfo *>(C.AddStyle(&B));
  EXPECT_EQ(Stored->Margin.Left, 3);
  EXPECT_EQ(Stored->BkData()->ImName, "a.gif");
  B.SetBkData(nullptr);
  EXPECT_FALSE(B.HasBkData());
}

}  // namespace
}  // namespace render
