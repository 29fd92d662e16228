/*
 * Exercises the text store through its public methods: making and reusing parts, normalising them,
 * and splitting them into words. Source strings are local variables that the parts point to, so
 * each must outlive the reads of its parts.
 */
#include "render/parse/text_store.h"

#include <gtest/gtest.h>

namespace render {
namespace {

TEST(TextStore, PartsOfASourceAndOfTheOwnBuffer) {
  TStringHolder S;
  std::string Src = "hello world";
  // Start and length of 0 select the whole source.
  EXPECT_EQ(S.text(S.CreateText(&Src, 0, 0)), "hello world");
  const int P = S.CreateText(&Src, 7, 5);
  EXPECT_EQ(S.text(P), "world");
  Src += "!!";  // the source grows: its parts stay valid
  // The part's length does not follow the growth by itself; SetEnd stretches it to cover positions
  // 7 to 13.
  S.SetEnd(P, 14);
  EXPECT_EQ(S.text(P), "world!!");
  EXPECT_EQ(S.text(S.CreateText("lit")), "lit");
  EXPECT_EQ(S.text(-1), "");
}

TEST(TextStore, TheLastPartsSlotIsReusedOthersLeaveHoles) {
  TStringHolder S;
  const int A = S.CreateText("aaa");
  const int B = S.CreateText("bbb");
  S.DelPart(B);
  // B was the last part, so its index is handed out again.
  EXPECT_EQ(S.CreateText("ccc"), B);
  S.DelPart(A);
  EXPECT_EQ(S.text(A), "");
  // The hole left by A is not filled; a new index is added after B.
  EXPECT_EQ(S.CreateText("ddd"), B + 1);
  EXPECT_EQ(S.text(B), "ccc");
}

TEST(TextStore, Normalisations) {
  struct Case {
    const char *In;
    void (TStringHolder::*Op)(int);
    const char *Want;
  } Cases[] = {
      {"  \"abc\" ", &TStringHolder::ClearQutesEnds, "abc"},
      {"\"abc'", &TStringHolder::ClearQutes, "abc"},
      {"a \t\r\n b", &TStringHolder::ClearDublSpace, "a b"},
      {"a  b", &TStringHolder::ClearDublSpace, "a b"},
      {" ' x  y ' ", &TStringHolder::ClearAll, "x y"},
  };
  for (const Case &C : Cases) {
    TStringHolder S;
    // The brackets lie just outside the part, so an in-place rewrite that strays past either end
    // shows up in the two checks below.
    std::string Src = std::string("<") + C.In + ">";
    const int P = S.CreateText(&Src, 2, static_cast<int>(Src.size()) - 2);
    (S.*C.Op)(P);
    EXPECT_EQ(S.text(P), C.Want) << C.In;
    (S.*C.Op)(P);  // the flags make a second run change nothing
    EXPECT_EQ(S.text(P), C.Want) << C.In;
    EXPECT_EQ(Src.front(), '<');
    EXPECT_EQ(Src.back(), '>');
  }
}

TEST(TextStore, QuotesAndEndsTrimmedOnceOnly) {
  TStringHolder S;
  std::string Src = "  \"\"abc\"\" ";
  const int P = S.CreateText(&Src, 0, 0);
  // The first and last characters are blanks, not quotes, so nothing is dropped, and the flag it
  // sets does not stop ClearQutesEnds afterwards.
  S.ClearQutes(P);  // one quote each side
  EXPECT_EQ(S.text(P), "  \"\"abc\"\" ");
  S.ClearQutesEnds(P);
  EXPECT_EQ(S.text(P), "abc");
}

// The cases cover the limit of ten words, where the tenth takes the rest, a doubled blank that
// stays with the following word, and a trailing blank.
TEST(TextStore, SeparatorSplitsAtBlanksOutsideQuotes) {
  struct Case {
    const char *In;
    std::vector<std::string> Words;
  } Cases[] = {
      {"1px solid \"dark red\"", {"1px", "solid", "\"dark red\""}},
      {"a b c d e f g h i j k", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j k"}},
      {"a  b", {"a", " b"}},
      {"one ", {"one "}},
      {"x 'y z' w", {"x", "'y z'", "w"}},
  };
  TStringHolder S;
  for (const Case &C : Cases) {
    std::string Src = C.In;
    TMstrSeparator *Sep = S.GetSeparator(S.CreateText(&Src, 0, 0));
    std::vector<std::string> Got;
    // Each word becomes a part over Src, so the texts are copied out before Src ends with this
    // pass.
    for (int i = 0; i < Sep->Count(); ++i) Got.push_back(S.text(Sep->CreatePart(i)));
    EXPECT_EQ(Got, C.Words) << C.In;
    // Given back, the separator can serve the next case.
    Sep->FreeForUse();
  }
  // A separator in use is not handed out twice.
  std::string A = "a b";
  TMstrSeparator *S1 = S.GetSeparator(S.CreateText(&A, 0, 0));
  // The first separator has not been freed, so a different one must come back.
  TMstrSeparator *S2 = S.GetSeparator(S.CreateText(&A, 0, 0));
  EXPECT_NE(S1, S2);
}

}  // namespace
}  // namespace render
