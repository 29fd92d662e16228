#include "render/layout/format_box.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/layout/layout_dump.h"
#include "tests/support/recording_canvas.h"

namespace render {
namespace {

// Boxes and inline objects made by hand: parts of given widths, styles of given sides.
struct Doc {
  Doc() {
    Body.Ctx = &Ctx;
    Body.BoxStyle = &NoStyle;
    Ctx.WindowWidth = 400;
    Body.Reformat(false);
  }
  TBoxStyleInfo *Style(TSide Margin, TSide Padding = {}, TSide Border = {}, int Align = 0) {
    Styles.push_back(std::make_unique<TBoxStyleInfo>(nullptr, false));
    TBoxStyleInfo *S = Styles.back().get();
    S->Margin = Margin;
    S->Padding = Padding;
    S->border = Border;
    S->TAlign = Align;
    return S;
  }
  TFormatBox *AddBox(TFormatBox *Parent, TBoxStyleInfo *S, TLenght W = {}) {
    auto B = std::make_unique<TFormatBox>(nullptr);
    B->Ctx = &Ctx;
    B->BoxStyle = S;
    B->BoxWidth = W;
    TFormatBox *Raw = B.get();
    Parent->Add(std::move(B));
    Raw->Reformat(false);
    return Raw;
  }
  // An object of parts "width" or "width " (a space after it) or "width|" (a break).
  TFormatInline *AddInline(TFormatBox *Box, std::vector<std::string> Parts, int Height = 13, int Base = 10,
                           TVAlignType VAlign = VATbaseline, bool Place = true) {
    auto O = std::make_unique<TFormatInline>(fotInLine, nullptr);
    int First = 1;
    for (const std::string &P : Parts) {
      TPartInLine Part;
      Part.partDX = std::stoi(P);
      Part.partfirst = First;
      Part.partcount = 2;
      Part.space = P.back() == ' ';
      Part.Br = P.back() == '|';
      First += 2;
      O->Parts.push_back(Part);
    }
    O->Height = Height;
    O->Baseline = Base;
    if (VAlign != VATbaseline) {
      TextStyles.push_back(std::make_unique<TTextStyleInfo>(nullptr, false));
      TextStyles.back()->VAlign = VAlign;
      O->TextStyle = TextStyles.back().get();
    }
    TFormatInline *Raw = O.get();
    Box->Add(std::move(O));
    if (Place) Box->PlaceInline(Raw);
    return Raw;
  }
  // Each line of Box as "x,y:width,width,..."
  static std::string Lines(const TFormatBox &Box) {
    std::string Out;
    for (const auto &L : Box.Lines) {
      if (!Out.empty()) Out += " ";
      Out += std::to_string(L->BegX) + "," + std::to_string(L->BegY) + ":";
      for (std::size_t i = 0; i < L->parts.size(); ++i)
        Out += (i ? "," : "") + std::to_string(L->parts[i].X) + "+" + std::to_string(L->parts[i].Width);
    }
    return Out;
  }
  TLayoutContext Ctx;
  TBoxStyleInfo NoStyle{nullptr, false};
  std::vector<std::unique_ptr<TBoxStyleInfo>> Styles;
  std::vector<std::unique_ptr<TTextStyleInfo>> TextStyles;
  TFormatBox Body{nullptr, fotFormatBody};
};

TEST(FormatBox, BoxesStackWithTheirMarginsAndTakeTheirWidthFromTheParent) {
  Doc D;
  TFormatBox *A = D.AddBox(&D.Body, D.Style({0, 0, 0, 10}));
  D.AddInline(A, {"30"});
  TFormatBox *B = D.AddBox(&D.Body, D.Style({0, 20, 0, 0}));
  EXPECT_EQ(A->Top, 0);
  EXPECT_EQ(B->Top - (A->Top + A->VisHeight), 20);  // the margins collapse: max(20, 10)

  Doc P;
  TFormatBox *Parent = P.AddBox(&P.Body, P.Style({0, 0, 0, 0}), {420, fsPX});
  ASSERT_EQ(Parent->WidthForObjects, 420);
  Parent->BoxStyle = P.Style({10, 0, 10, 0});
  Parent->Reformat(false, true);
  EXPECT_EQ(Parent->WidthForObjects, 420);
  TFormatBox *Half = P.AddBox(Parent, P.Style({}), {50, fsPercent});
  EXPECT_EQ(Half->CurWidth, 200);  // (420 - 10 - 10) * 50%
  TFormatBox *WithMargins = P.AddBox(Parent, P.Style({15, 0, 5, 0}, {3, 0, 3, 0}, {1, 0, 1, 0}));
  EXPECT_EQ(WithMargins->CurWidth, 400);
  EXPECT_EQ(WithMargins->WidthForObjects, 392);
  EXPECT_EQ(WithMargins->Left, 15);

  Doc H;
  H.Ctx.WindowWidth = 600;
  H.Body.Reformat(false);
  TFormatBox *Hr = H.AddBox(&H.Body, H.Style({}), {200, fsPX});
  Hr->Centred = true;
  Hr->Reformat(false, false);
  EXPECT_EQ(Hr->Left, 200);
}

TEST(FormatBox, WideLinesWidenTheBoxesAndTallContentGrowsOnlyTheBodysContent) {
  Doc D;
  TFormatBox *Outer = D.AddBox(&D.Body, D.Style({5, 0, 5, 0}));
  TFormatBox *Inner = D.AddBox(Outer, D.Style({}, {2, 0, 2, 0}));
  D.AddInline(Inner, {"500"});  // one part wider than 386
  EXPECT_EQ(Inner->VisWidth, 504);
  EXPECT_EQ(Outer->VisWidth, 504);
  EXPECT_EQ(D.Body.ContentWidth, 514);
  EXPECT_EQ(D.Body.VisWidth, 400);
  for (int i = 0; i < 60; ++i) D.AddInline(Inner, {"10|"});
  EXPECT_EQ(D.Body.VisHeight, 600);
  EXPECT_EQ(D.Body.ContentHeight, 60 * 13);  // the first break ends the wide line
  EXPECT_EQ(Outer->VisHeight, 60 * 13);

  Doc E;
  TFormatBox *Empty = E.AddBox(&E.Body, E.Style({}));
  Empty->CollectSelect(false);
  EXPECT_EQ(Empty->beginselect, 0);
  EXPECT_EQ(Empty->endselect, 0);
}

TEST(FormatBox, FirstLineTopAndPreferredWidthsOfANestedExample) {
  Doc D;
  TFormatBox *Outer = D.AddBox(&D.Body, D.Style({}, {0, 4, 0, 0}));
  TFormatBox *Inner = D.AddBox(Outer, D.Style({0, 6, 0, 0}, {3, 0, 3, 0}));
  D.AddInline(Inner, {"20 ", "30 ", "40"});
  D.AddInline(Outer, {"100 ", "15|"});
  int Top = -1;
  const TFormatLine *L = Outer->FirstLineTop(Top);
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L, Inner->Lines.front().get());
  EXPECT_EQ(Top, Inner->Top);  // 4 + 6: the line's top holds the padding already
  EXPECT_EQ(Top, 10);
  EXPECT_EQ(Inner->GetMaxWidth(), 96);      // 90 + padding
  EXPECT_EQ(Inner->GetMaxLineWidth(), 46);  // 40 + padding
  EXPECT_EQ(Outer->GetMaxWidth(), 115);
  EXPECT_EQ(Outer->GetMaxLineWidth(), 100);
}

TEST(FormatBox, ObjectWidthsSumAndTakeTheWidestPieceWithPaddingAndTheGivenWidth) {
  Doc D;
  TFormatBox *Outer = D.AddBox(&D.Body, D.Style({2, 0, 3, 0}, {5, 0, 5, 0}));
  TFormatBox *Inner = D.AddBox(Outer, D.Style({}, {1, 0, 1, 0}));
  D.AddInline(Inner, {"20 ", "30 ", "40"});
  D.AddInline(Outer, {"100 ", "15|"});
  EXPECT_EQ(Inner->GetSumObjWidth(), 92);   // 90 + padding
  EXPECT_EQ(Inner->GetMaxObjWidth(), 42);   // 40 + padding
  EXPECT_EQ(Outer->GetSumObjWidth(), 92 + 115 + 15);
  EXPECT_EQ(Outer->GetMaxObjWidth(), 100 + 15);
  // A given width is the least either answers: in pixels, or a share of the
  // parent's width for objects less the box's own margins.
  TFormatBox *Px = D.AddBox(&D.Body, D.Style({}), TLenght{300, fsPX});
  D.AddInline(Px, {"20 ", "30"});
  EXPECT_EQ(Px->GetSumObjWidth(), 300);
  EXPECT_EQ(Px->GetMaxObjWidth(), 300);
  TFormatBox *Pc = D.AddBox(&D.Body, D.Style({10, 0, 10, 0}), TLenght{50, fsPercent});
  EXPECT_EQ(Pc->GetMaxObjWidth(), (400 - 20) / 2);
}

TEST(FormatLine, LongWordsOverflowAndAnUnspacedTailMovesDownWithTheNextObject) {
  Doc D;
  D.Ctx.WindowWidth = 100;
  D.Body.Reformat(false);
  D.AddInline(&D.Body, {"150 ", "20 "});
  EXPECT_EQ(Doc::Lines(D.Body), "0,0:0+150 0,13:0+20");
  Doc E;
  E.Ctx.WindowWidth = 100;
  E.Body.Reformat(false);
  E.AddInline(&E.Body, {"40 ", "30"});  // "first second"
  E.AddInline(&E.Body, {"50"});         // an object joined to "second"
  EXPECT_EQ(Doc::Lines(E.Body), "0,0:0+40 0,13:0+30,30+50");
}

// Filling line by line in continuing mode gives the lines of the normal
// filling: each call stops at its line's end and tells where the next starts.
TEST(FormatLine, ContinuingModeFillsOneLineAtATimeAsTheNormalModeDoes) {
  const std::vector<std::vector<std::vector<std::string>>> Docs = {
      {{"40 ", "30 ", "50 "}, {"20 ", "60"}},
      {{"40 ", "30"}, {"50"}, {"10 "}},               // an unspaced tail goes down with the next object
      {{"30 ", "20|", "40 "}, {"30 "}},               // a break ends its line
      {{"150 ", "20 "}, {"90 ", "5"}},                // a long word overflows
      {{"10", "10", "10", "10", "10", "10", "10", "10", "10", "10", "10"}},  // one unbreakable run
  };
  for (std::size_t k = 0; k < Docs.size(); ++k) {
    SCOPED_TRACE("document " + std::to_string(k));
    Doc Normal, Cont;
    for (Doc *D : {&Normal, &Cont}) {
      D->Ctx.WindowWidth = 100;
      D->Body.Reformat(false);
    }
    std::vector<TFormatInline *> Objs;
    for (const auto &O : Docs[k]) {
      Normal.AddInline(&Normal.Body, O);
      Objs.push_back(Cont.AddInline(&Cont.Body, O, 13, 10, VATbaseline, false));
    }
    TFormatBox::TInlinePlace Next{Objs.front(), 0};
    int Calls = 0;
    while (Next.Obj && Calls < 50) {
      Cont.Body.CurLine = nullptr;  // the caller starts each line
      Cont.Body.PlaceInline(Next.Obj, Next.Part, true, Next);
      ++Calls;
    }
    EXPECT_EQ(Doc::Lines(Cont.Body), Doc::Lines(Normal.Body));
    EXPECT_EQ(static_cast<std::size_t>(Calls), Normal.Body.Lines.size());
  }
  // Continuing a line that has room: the next object goes on it; after a
  // break nothing more does.
  Doc D;
  D.Ctx.WindowWidth = 100;
  D.Body.Reformat(false);
  D.AddInline(&D.Body, {"30 "});
  TFormatInline *Second = D.AddInline(&D.Body, {"20 ", "70"}, 13, 10, VATbaseline, false);
  TFormatBox::TInlinePlace Next;
  D.Body.PlaceInline(Second, 0, true, Next);
  EXPECT_EQ(Doc::Lines(D.Body), "0,0:0+30,30+20");
  EXPECT_EQ(Next.Obj, Second);
  EXPECT_EQ(Next.Part, 1);
  Doc E;
  E.Ctx.WindowWidth = 100;
  E.Body.Reformat(false);
  TFormatInline *First = E.AddInline(&E.Body, {"30|"}, 13, 10, VATbaseline, false);
  TFormatInline *Then = E.AddInline(&E.Body, {"20"}, 13, 10, VATbaseline, false);
  E.Body.PlaceInline(First, 0, true, Next);
  EXPECT_EQ(Next.Obj, Then);
  EXPECT_EQ(Next.Part, 0);
  E.Body.PlaceInline(Then, 0, true, Next);  // the line ended by the break stays as it is
  EXPECT_EQ(Doc::Lines(E.Body), "0,0:0+30");
  EXPECT_EQ(Next.Obj, Then);
}

TEST(FormatLine, JustificationSharesTheExtraWidthAndLeavesTheLastLineLeft) {
  Doc D;
  D.Ctx.WindowWidth = 100;
  D.Body.BoxStyle = D.Style({}, {}, {}, 3);
  D.Body.Reformat(false);
  // 20+20+20+25 = 85 on the first line: 15 pixels over 3 gaps, then "30" alone.
  D.AddInline(&D.Body, {"20 ", "20 ", "20 ", "25 ", "30"});
  EXPECT_EQ(Doc::Lines(D.Body), "0,0:0+25,25+25,50+25,75+25 0,13:0+30");
  Doc R;  // 14 extra over 3 gaps: the first two gaps take the remainder
  R.Ctx.WindowWidth = 100;
  R.Body.BoxStyle = R.Style({}, {}, {}, 3);
  R.Body.Reformat(false);
  R.AddInline(&R.Body, {"21 ", "20 ", "20 ", "25 ", "30"});
  EXPECT_EQ(Doc::Lines(R.Body), "0,0:0+26,26+25,51+24,75+25 0,13:0+30");
  Doc B;  // a line ended by a break stays left
  B.Ctx.WindowWidth = 100;
  B.Body.BoxStyle = B.Style({}, {}, {}, 3);
  B.Body.Reformat(false);
  B.AddInline(&B.Body, {"20 ", "20"});
  B.AddInline(&B.Body, {"0|"});
  EXPECT_EQ(Doc::Lines(B.Body), "0,0:0+20,20+20,40+0");
}

TEST(FormatLine, MetricsBySubscriptsAndMiddleAlignedObjects) {
  Doc D;
  D.AddInline(&D.Body, {"10 "}, 16, 12);
  D.AddInline(&D.Body, {"10"}, 20, 15, VATsub);  // lowered by a quarter of its height: 5
  ASSERT_EQ(D.Body.Lines.size(), 1u);
  EXPECT_EQ(D.Body.Lines[0]->BasLine, 12);
  EXPECT_EQ(D.Body.Lines[0]->Height, 12 + 20 - 15 + 5);
  Doc S;
  S.AddInline(&S.Body, {"10 "}, 16, 12);
  S.AddInline(&S.Body, {"10"}, 12, 9, VATsuper);  // raised by a third of its height: 4
  ASSERT_EQ(S.Body.Lines.size(), 1u);
  EXPECT_EQ(S.Body.Lines[0]->BasLine, 9 + 4);
  EXPECT_EQ(S.Body.Lines[0]->Height, 13 + 4);
  Doc M;
  M.AddInline(&M.Body, {"10 "}, 16, 12);
  M.AddInline(&M.Body, {"10"}, 25, 25, VATmiddle);  // 9 more: 4 above, 5 below
  EXPECT_EQ(M.Body.Lines[0]->BasLine, 16);
  EXPECT_EQ(M.Body.Lines[0]->Height, 25);
}

TEST(FormatLine, LinesFlowBesideFloatsWaitWhenAskedAndGetTheirPadding) {
  Doc D;
  D.Body.AddFloat({0, 0, 50, 30, true}, &D.Body);
  D.AddInline(&D.Body, {"40 ", "40|"});
  EXPECT_EQ(Doc::Lines(D.Body), "50,0:50+40,90+40");
  EXPECT_EQ(D.Body.Lines[0]->Width, 350);
  Doc R;
  R.Body.AddFloat({0, 0, 50, 30, true}, &R.Body);
  R.Body.AddFloat({300, 0, 100, 20, false}, &R.Body);
  R.AddInline(&R.Body, {"280"});  // 350 - 100 is too little: below the right float, still beside the left
  EXPECT_EQ(Doc::Lines(R.Body), "50,20:50+280");
  Doc W;
  W.Ctx.WaitShowLine = true;
  W.Body.LinePadding = 3;
  W.AddInline(&W.Body, {"40|"});
  W.AddInline(&W.Body, {"40|"});
  ASSERT_EQ(W.Ctx.WaitingLines.size(), 2u);
  EXPECT_EQ(W.Body.Lines[1]->BegY, 16);  // 13 + 3
  EXPECT_EQ(W.Body.Lines[0]->parts[0].X, 0);
  EXPECT_EQ(W.Body.Lines[0]->parts[0].Width, 40);  // not yet placed: the width as measured
}

}  // namespace
}  // namespace render
