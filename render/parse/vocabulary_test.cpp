/*
 * Checks name lookup, default values and background comparison by calling the vocabulary's
 * functions directly, with no parser or layout involved.
 */
#include "render/parse/vocabulary.h"

#include <gtest/gtest.h>

namespace render {
namespace {

TEST(Vocabulary, TagNames) {
  EXPECT_EQ(TagIdByName("table"), htidTable);
  EXPECT_EQ(TagIdByName("Table"), htidTable);
  EXPECT_EQ(TagIdByName("TABLE"), htidTable);
  EXPECT_EQ(TagIdByName("xyz"), htidPrg_Error);
  EXPECT_EQ(TagIdByName("area"), htidAREA);
  // A text node has no tag name of its own, so "$" stands in for one.
  EXPECT_EQ(TagName(htidTEXT), "$");
  EXPECT_TRUE(IsKnownTagName("!DOCTYPE"));
  EXPECT_TRUE(IsKnownTagName("blockquote"));
  EXPECT_FALSE(IsKnownTagName("XYZ"));
  EXPECT_FALSE(IsKnownTagName(""));
}

TEST(Vocabulary, DefaultsAndInitialValues) {
  EXPECT_EQ(DefaultCssValue(htidH1, paFONTSIZE), "2EM");
  // A span takes its font size from the initial text, whereas H1 above gets "2EM" from its
  // built-in style.
  EXPECT_EQ(DefaultCssValue(htidSpan, paFONTSIZE), "16");
  EXPECT_EQ(DefaultCssValue(htidBody, paFONTSIZE), "MEDIUM");
  EXPECT_EQ(DefaultCssValue(htidP, paLINEHEIGHT), "NORMAL");
  EXPECT_EQ(CssParamName(paLINEHEIGHT), "LINE-HEIGHT");
  EXPECT_EQ(DefaultCssValue(htidSpan, paSRC), "");
  EXPECT_EQ(DefaultCssValue(htidHr, paBorderTCOLOR), "808080");
  EXPECT_EQ(DefaultCssValue(htidSUP, paFONTSIZE), "-1");
  EXPECT_EQ(CssParamName(panill), "NILL-&-&-&-");
  EXPECT_EQ(CssParamName(paMETHOD), "-E");
  EXPECT_EQ(CssInitialText(paBGPOSITIONY), "-00");
  // This number is kTransparent, so an unset background colour draws nothing.
  EXPECT_EQ(CssInitialNumber(paBGCOLOR), 0x7FFFFFFF);
  EXPECT_EQ(CssInitialNumber(pacursor), cursauto);
  EXPECT_EQ(CssInitialNumber(painpmax), -1);
  EXPECT_EQ(CssInitialNumber(paFONTWEIGHT), 400);
}

TEST(Vocabulary, BackgroundsCompareWithoutTheResolvedFile) {
  TBkData A, B;
  A.ImName = B.ImName = "a.gif";
  A.ImFileName = "/tmp/x";
  // The two differ only in ImFileName, which Equals leaves out.
  EXPECT_TRUE(A.Equals(&B));
  B.imRepeat = repeatx;
  EXPECT_FALSE(A.Equals(&B));
  B.Assign(nullptr);
  EXPECT_EQ(B.Color, clNone);
  EXPECT_TRUE(B.ImName.empty());
  EXPECT_TRUE(BkDataEquals(nullptr, nullptr));
  // A missing background equals only another missing one, never an existing one, whichever fields
  // that one holds.
  EXPECT_FALSE(BkDataEquals(&A, nullptr));
}

}  // namespace
}  // namespace render
