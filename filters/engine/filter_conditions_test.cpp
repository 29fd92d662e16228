#include "filters/engine/filter_conditions.h"

#include <gtest/gtest.h>

#include "filters/engine/msg_source.h"
#include "platform/utf.h"

namespace {

// A condition with a fixed answer and fixed IMAP criteria that counts how
// often it was tested.
class TCountingFilter : public TBasicMsgFilter {
public:
  TCountingFilter(bool AResult, std::string AImap, bool AMulti = false)
      : fResult(AResult), fImap(std::move(AImap)), fMulti(AMulti) {}
  bool Test(TMsgSource &) override {
    ++Tested;
    return fResult;
  }
  std::string GetIMAPText(bool &MultiArg, std::vector<std::string> &LongLiterals) override {
    LongLiterals.clear();
    if (fMulti) MultiArg = true;
    return fImap;
  }
  int Tested = 0;

private:
  bool fResult;
  std::string fImap;
  bool fMulti;
};

TCountingFilter *AddItem(TMsgComplexFilter &G, TFilterLogicOperation L, bool Result, std::string Imap = {},
                         bool Multi = false) {
  auto f = std::make_unique<TCountingFilter>(Result, std::move(Imap), Multi);
  f->Logic = L;
  TCountingFilter *p = f.get();
  G.Add(std::move(f));
  return p;
}

std::string Imap(TBasicMsgFilter &F, bool *Multi = nullptr) {
  bool m = false;
  std::vector<std::string> pieces;
  std::string r = F.GetIMAPText(m, pieces);
  if (Multi) *Multi = m;
  return r;
}

}  // namespace

TEST(FilterConditions, FieldNameHashSkipsOtherCharactersAndFoldsCase) {
  EXPECT_EQ(FieldNameHash(u"presence"), 0x50BBA416u);
  EXPECT_EQ(FieldNameHash(u"PRESENCE"), 0x50BBA416u);
  EXPECT_EQ(FieldNameHash(u"pre-sen ce"), 0x50BBA416u);
  EXPECT_EQ(FieldNameHash(u""), 0xFFFFFFFFu);
  EXPECT_EQ(FieldNameHash(u"--"), 0xFFFFFFFFu);
}

TEST(FilterConditions, FieldHexEscapesRoundTrip) {
  struct Case {
    std::u16string Plain, Escaped;
  } cases[] = {
      {u"a`b", u"a/60b"},
      {u"x/y\\z", u"x/2Fy/5Cz"},
      {u"line\r\nnext\t", u"line/0D/0Anext/09"},
      {u"\u00e9\u4e2d", u"\u00e9\u4e2d"},
      {u"", u""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(EscapeFieldHex(c.Plain), c.Escaped);
    EXPECT_EQ(UnescapeFieldHex(c.Escaped), c.Plain);
  }
  // A slash without two characters after it stays; a bad digit counts as 0.
  EXPECT_EQ(UnescapeFieldHex(u"ab/4"), u"ab/4");
  EXPECT_EQ(UnescapeFieldHex(u"/x1"), std::u16string(1, char16_t(1)));
}

TEST(FilterConditions, ReadTextFieldAndEscapedLine) {
  std::u16string text = u"ab\\`c`d\r\nnext";
  std::size_t pos = 0;
  EXPECT_EQ(ReadTextField(pos, text), u"ab`c");
  EXPECT_EQ(ReadTextField(pos, text), u"d");
  EXPECT_EQ(ReadTextField(pos, text), u"next");
  EXPECT_EQ(pos, text.size());

  std::u16string lines = u"one\\\r\ncont\n\rtwo\r\n\r\nthree";
  pos = 0;
  EXPECT_EQ(ReadEscapedLine(pos, lines), u"one\\\r");
  EXPECT_EQ(ReadEscapedLine(pos, lines), u"cont");
  EXPECT_EQ(ReadEscapedLine(pos, lines), u"two");
  EXPECT_EQ(ReadEscapedLine(pos, lines), u"");
  EXPECT_EQ(ReadEscapedLine(pos, lines), u"three");
}

TEST(FilterConditions, ImapSearchStringQuotesOrMakesLiteral) {
  EXPECT_EQ(ImapSearchString(u"a \"b\"\\"), "\"a \\\"b\\\"\\\\\"");
  EXPECT_EQ(ImapSearchString(u"\u00e9"), "{2}\r\n\xc3\xa9");
  EXPECT_EQ(ImapSearchString(std::u16string(u"a\x1b")), "\"a\x1b\"");  // ESC needs no literal
  EXPECT_EQ(ImapSearchString(u"a\tb"), "{3}\r\na\tb");
}

TEST(FilterConditions, EmptyGroupHoldsAndEmptyNestedGroupIsDropped) {
  TMemContentMsgSource src;
  TMsgComplexFilter g;
  g.SetText(u"{0\r\n}");
  EXPECT_EQ(g.Count(), 0);
  EXPECT_TRUE(g.Test(src));

  g.SetText(u"{0\r\n0`21`\r\n{1\r\n}\r\n}");
  ASSERT_EQ(g.Count(), 1);
  EXPECT_EQ(g.GetFilter(0)->ID(), 21u);

  // A nested group with an item is kept, with its logic, and the parse goes on after it.
  g.SetText(u"{0\r\n{1\r\n2`21`\r\n}\r\n0`21`\r\n}");
  ASSERT_EQ(g.Count(), 2);
  auto *nested = dynamic_cast<TMsgComplexFilter *>(g.GetFilter(0));
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->Logic, floOR1);
  ASSERT_EQ(nested->Count(), 1);
  EXPECT_EQ(nested->GetFilter(0)->Logic, floANDNOT);
  EXPECT_EQ(g.GetText(), u"{0\r\n{1\r\n2`21`\r\n}\r\n0`21`\r\n}");
}

TEST(FilterConditions, DeepNestingIsBounded) {
  std::u16string text;
  const int depth = 100000;
  for (int i = 0; i < depth; ++i) text += u"{0\r\n";
  text += u"0`21`\r\n";
  for (int i = 0; i < depth; ++i) text += u"}\r\n";
  TMsgComplexFilter g;
  g.SetText(text);
  // The groups below the limit hold the condition; the text written reads back the same.
  int levels = 0;
  for (TBasicMsgFilter *f = &g; auto *grp = dynamic_cast<TMsgComplexFilter *>(f); f = grp->GetFilter(0)) {
    ++levels;
    ASSERT_EQ(grp->Count(), 1);
  }
  EXPECT_EQ(levels, TMsgComplexFilter::kMaxGroupDepth + 1);
  TMsgComplexFilter back;
  back.SetText(g.GetText());
  EXPECT_EQ(back.GetText(), g.GetText());
}

TEST(FilterConditions, UnknownIdsAndMalformedLinesAreSkipped) {
  TMsgComplexFilter g;
  g.SetText(u"{x\r\n9`21`\r\n0`22`\r\n0`999`1`2\r\n`\r\nnonsense\r\n\r\n1`21`\r\n}\r\n0`21`");
  EXPECT_EQ(g.Logic, floAND);
  // "nonsense" reads as logic 0 and ID 0 (the sender kind when it is
  // known); only the lines with ID 21 and, where built, 0 remain.
  int basic = 0;
  for (int i = 0; i < g.Count(); ++i)
    if (g.GetFilter(i)->ID() == 21) ++basic;
  EXPECT_EQ(basic, 2);
  EXPECT_EQ(g.GetFilter(0)->Logic, floAND);  // an operator number outside the four
  EXPECT_EQ(g.GetFilter(g.Count() - 1)->Logic, floOR1);
}

TEST(FilterConditions, TermsShortCircuit) {
  TMemContentMsgSource src;
  struct Case {
    bool A, B, C, Expected;
    int TestedB, TestedC;
  } cases[] = {
      {true, true, true, true, 0, 0},    // A holds: B and C are not tested
      {false, true, true, true, 1, 1},   // B and C
      {false, false, true, false, 1, 0}, // B fails: C of its term is skipped
      {false, true, false, false, 1, 1},
  };
  for (const auto &c : cases) {
    TMsgComplexFilter g;
    TCountingFilter *a = AddItem(g, floAND, c.A);
    TCountingFilter *b = AddItem(g, floOR1, c.B);
    TCountingFilter *cc = AddItem(g, floAND, c.C);
    EXPECT_EQ(g.Test(src), c.Expected);
    EXPECT_EQ(a->Tested, 1);
    EXPECT_EQ(b->Tested, c.TestedB);
    EXPECT_EQ(cc->Tested, c.TestedC);
  }
}

TEST(FilterConditions, NegatedItemsIncludingTheFirst) {
  TMemContentMsgSource src;
  struct Case {
    TFilterLogicOperation L0, L1;
    bool V0, V1, Expected;
  } cases[] = {
      {floANDNOT, floAND, true, true, false},
      {floANDNOT, floAND, false, true, true},
      {floORNOT, floAND, false, true, true},   // the first item starts the first term whatever its operator
      {floAND, floORNOT, false, false, true},  // OR NOT: a new term that holds when its item fails
      {floAND, floANDNOT, true, true, false},
  };
  for (const auto &c : cases) {
    TMsgComplexFilter g;
    AddItem(g, c.L0, c.V0, "SEEN");
    AddItem(g, c.L1, c.V1, "FLAGGED");
    EXPECT_EQ(g.Test(src), c.Expected);
  }
  // The criteria negate as the test does, the first item too.
  TMsgComplexFilter g;
  AddItem(g, floANDNOT, true, "SEEN");
  EXPECT_EQ(Imap(g), "NOT SEEN");
  AddItem(g, floANDNOT, true, "FLAGGED");
  EXPECT_EQ(Imap(g), "NOT SEEN NOT FLAGGED");
}

TEST(FilterConditions, ImapCriteriaOfOrSequences) {
  struct Case {
    std::vector<std::pair<TFilterLogicOperation, std::string>> Items;
    std::string Expected;
    bool Multi;
  } cases[] = {
      // An OR of terms, each term the AND of the items from an OR on, as the test reads them.
      {{{floAND, "SUBJECT x"}, {floOR1, "FROM y"}}, "OR SUBJECT x FROM y", false},
      {{{floAND, "SUBJECT x"}, {floOR1, "FROM y"}, {floOR1, "z"}}, "OR SUBJECT x OR FROM y z", false},
      {{{floAND, "SUBJECT x"}, {floOR1, "FROM y"}, {floAND, "w"}}, "OR SUBJECT x (FROM y w)", false},
      {{{floAND, "SUBJECT x"}, {floAND, "w"}, {floOR1, "FROM y"}}, "OR (SUBJECT x w) FROM y", false},
      {{{floAND, "SUBJECT x"}, {floOR1, "FROM y"}, {floAND, "w"}, {floOR1, "z"}}, "OR SUBJECT x OR (FROM y w) z",
       false},
      {{{floAND, "a"}, {floAND, "b"}}, "a b", true},
      {{{floAND, "a"}, {floORNOT, "b"}}, "OR a NOT b", false},
      {{{floAND, "a"}, {floORNOT, "b"}, {floAND, "c"}}, "OR a (NOT b c)", false},
      // An item without criteria holds for every message: nothing in its term,
      // a whole term of its own holds for all.
      {{{floAND, "a"}, {floAND, ""}, {floOR1, "b"}}, "OR a b", false},
      {{{floAND, "a"}, {floOR1, ""}}, "ALL", false},
      {{{floAND, "a"}, {floANDNOT, ""}, {floOR1, "b"}}, "b", false},
  };
  for (const auto &c : cases) {
    TMsgComplexFilter g;
    for (const auto &[logic, text] : c.Items) AddItem(g, logic, true, text);
    bool multi = false;
    EXPECT_EQ(Imap(g, &multi), c.Expected);
    EXPECT_EQ(multi, c.Multi) << c.Expected;
  }
}

TEST(FilterConditions, MultiKeyItemsAreParenthesisedAfterOrAndNot) {
  TMsgComplexFilter g;
  AddItem(g, floAND, true, "a");
  AddItem(g, floOR1, true, "b c", true);
  AddItem(g, floANDNOT, true, "d e", true);
  EXPECT_EQ(Imap(g), "OR a (b c NOT (d e))");
}

TEST(FilterConditions, NestedGroupsCombine) {
  TMsgComplexFilter g;
  AddItem(g, floAND, true, "SEEN");
  auto inner = std::make_unique<TMsgComplexFilter>();
  inner->Logic = floOR1;
  AddItem(*inner, floAND, true, "FLAGGED");
  AddItem(*inner, floAND, true, "DRAFT");
  g.Add(std::move(inner));
  EXPECT_EQ(Imap(g), "OR SEEN (FLAGGED DRAFT)");
}

TEST(FilterConditions, GroupWithoutImapFormGivesNothing) {
  class TLocalOnly : public TCountingFilter {
  public:
    TLocalOnly() : TCountingFilter(true, "X") {}
    TFilterMessageParts MsgPartsRequired() override { return {fmpNoImap}; }
  };
  TMsgComplexFilter g;
  AddItem(g, floAND, true, "SEEN");
  g.Add(std::make_unique<TLocalOnly>());
  EXPECT_TRUE(g.MsgPartsRequired().Has(fmpNoImap));
  EXPECT_EQ(Imap(g), "");
}

TEST(FilterConditions, BaseConditionAndClassTable) {
  TBasicMsgFilter f;
  f.Logic = floORNOT;
  EXPECT_EQ(f.BasicText(), u"3`21`");
  EXPECT_EQ(f.GetText(), u"");
  EXPECT_EQ(GetFilterClass(21), &TBasicMsgFilter::StaticClass());
  for (std::uint32_t unused : {22u, 23u, 25u, 26u, 1000u}) EXPECT_EQ(GetFilterClass(unused), nullptr);
  EXPECT_TRUE(TBasicMsgFilter::StaticClass().Contexts == kAllFilterContexts);
}
