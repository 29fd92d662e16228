#include "render/style/cascade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/text_utils.h"

#include "render/parse/list_pool.h"
#include "render/style/cascade_test_support.h"
#include "render/style/css_selectors.h"

namespace render {
namespace {

using test::Styled;

TEST(CssSelectors, GroupsAndWeights) {
  Styled S("<style>h1, h2, h3 {color:red} #a.b.c p{x:1} *{margin:0} p .note{} </style>", "em{color:blue}");
  ASSERT_EQ(S.D.Selectors.size(), 7u);  // user rule; two links and the main; three more
  EXPECT_EQ(S.D.Selectors[0]->Weight, 9);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(S.D.Selectors[static_cast<std::size_t>(i)]->Weight, 10);
  auto *Main = dynamic_cast<TCSSSelectorMain *>(S.D.Selectors[3]);
  ASSERT_NE(Main, nullptr);
  ASSERT_EQ(UniList().GetCount(Main->LinkSelects), 2);
  EXPECT_EQ(UniList().GetPtr(Main->LinkSelects, 0), S.D.Selectors[1]);
  EXPECT_EQ(UniList().GetPtr(Main->LinkSelects, 1), S.D.Selectors[2]);
  EXPECT_EQ(dynamic_cast<TCSSSelectorMain *>(S.D.Selectors[4])->LinkSelects, -1);  // no group
  EXPECT_EQ(S.D.Selectors[1]->stag(), Main->stag());  // one set of declarations
  EXPECT_GE(Main->seekparam(paCOLOR), 0);
  EXPECT_EQ(S.D.Selectors[4]->Weight, 1210);
  EXPECT_EQ(S.D.Selectors[5]->Weight, 10);
  EXPECT_EQ(S.D.Selectors[6]->Weight, 110);
}

TEST(CssSelectors, Matching) {
  Styled S(
      "<style>p .note{color:red} sub{color:green} .ab{color:blue} [title~=ell]{color:yellow} "
      "a:hover{color:red} a:link{color:navy} /* c */ i{color:teal} u</style>"
      "<p class=note>n</p><b>b</b><sub>s</sub><span class='x ab;y'>1</span><span class=abc>2</span>"
      "<em title=hello>e</em><a href=x>l</a><i>i</i><u>u</u>");
  EXPECT_EQ(S.Value("P", paCOLOR), "<from layout>");  // the class names a descendant of a paragraph
  EXPECT_EQ(S.Value("B", paCOLOR), "<from layout>");
  EXPECT_EQ(S.Value("SUB", paCOLOR), "GREEN");
  EXPECT_EQ(S.Value("SPAN", paCOLOR, 0), "BLUE");
  EXPECT_EQ(S.Value("SPAN", paCOLOR, 1), "<from layout>");
  EXPECT_EQ(S.Value("EM", paCOLOR), "YELLOW");
  EXPECT_EQ(S.Value("A", paCOLOR), "NAVY");  // hover never holds, link is ignored
  EXPECT_EQ(S.Value("I", paCOLOR), "TEAL");  // the comment is skipped
  EXPECT_NE(S.Of("U"), nullptr);
  ASSERT_EQ(S.D.Selectors.size(), 8u);  // "u" without a block is a selector too
}

// A class, identifier or attribute condition after a blank, ">" or "+" asks
// it of the element the combinator leads to, not of the compound before it.
// The browser's answers were read from a browser run headless, from
// getComputedStyle(element).color of the same documents.
TEST(CssSelectors, ConditionsAfterACombinatorNameTheElementItLeadsTo) {
  const struct {
    const char *Rule;
    const char *Html;
    const char *Name;
    int Nth;
    bool Browser;  // the rule's colour applies
  } kCases[] = {
      {".a .b", "<div class=a><span class=b>x</span></div>", "SPAN", 0, true},
      {".a .b", "<p class='a b'>x</p>", "P", 0, false},
      {"div .c", "<div><span class=c>x</span></div>", "SPAN", 0, true},
      {"div .c", "<div class=c>x</div>", "DIV", 0, false},
      {"#w .d", "<div id=w><span class=d>x</span></div>", "SPAN", 0, true},
      {".a > .e", "<div class=a><span class=e>x</span></div>", "SPAN", 0, true},
      {".a > .e", "<span class='a e'>x</span>", "SPAN", 0, false},
      {".a>.e", "<div class=a><b><span class=e>x</span></b></div>", "SPAN", 0, false},
      {".a+.f", "<div class=a></div><p class=f>x</p>", "P", 0, true},
      {"#w>#x", "<div id=w><i id=x>x</i></div>", "I", 0, true},
      {".a [title]", "<div class=a><em title=t>x</em></div>", "EM", 0, true},
      {".a [title]", "<em class=a title=t>x</em>", "EM", 0, false},
      {"p .note", "<p class=note>x</p>", "P", 0, false},
      {"div.a .b", "<div class=a><span class=b>x</span></div><div class=b>y</div>", "DIV", 1, false},
  };
  for (const auto &C : kCases) {
    Styled S(std::string("<style>") + C.Rule + "{color:red}</style>" + C.Html);
    EXPECT_EQ(S.Value(C.Name, paCOLOR, C.Nth) == "RED", C.Browser) << C.Rule << " " << C.Html;
    std::string Why;
    EXPECT_TRUE(test::GatheredAsMatched(S, Why)) << C.Rule << ": " << Why;
  }
}

// The rules an element gathers are those whose selectors match it one by one,
// whatever the selector asks of the element's ancestors and siblings.
TEST(CssSelectors, GatheringKeepsEveryMatch) {
  Styled S(
      "<style>b.x + i{color:red} p.x > b + i{color:red} div p b ~ i{} #Q em{} [id=' q '] em{} .k em{} "
      "foo em{} * em{} div > * > em{} p + div em{} .X.y em{} [class~=k] em{} :first em{} b+i+em{} "
      "#q .k > span em, u em, table em{} p#q em{}</style>"
      "<p class=x id=q><b class=x>1</b><i>2</i><span class='y;K X'><em>3</em></span></p>"
      "<div><foo><em>4</em></foo><b>5</b><i>6</i><em>7</em></div><p>8</p><div><p><span><em>9</em></span></p></div>",
      "em{color:gray} p em{}");
  std::string Why;
  EXPECT_TRUE(test::GatheredAsMatched(S, Why)) << Why;
  EXPECT_EQ(S.Value("I", paCOLOR, 0), "RED");
  // em, p em, #Q em, [id=' q '] em, .k em, * em, .X.y em, [class~=k] em, p#q em.
  EXPECT_EQ(UniList().GetCount(S.Of("EM")->Cascade), 9);
}

// Whether every element's gathered selectors stand in the order of the
// selector list; the first element out of order goes to Why.
bool GatheredInListOrder(Styled &S, std::string &Why) {
  std::vector<TCssTag *> Pending{S.Body.get()};
  while (!Pending.empty()) {
    TCssTag *T = Pending.back();
    Pending.pop_back();
    for (int i = 0; i < T->ChildCount(); ++i)
      if (T->Child(i)) Pending.push_back(T->Child(i));
    std::ptrdiff_t Last = -1;
    for (int i = 0; i < UniList().GetCount(T->Cascade); ++i) {
      const auto *Sel = static_cast<TCSSSelectorA *>(UniList().GetPtr(T->Cascade, i));
      const std::ptrdiff_t At = std::find(S.D.Selectors.begin(), S.D.Selectors.end(), Sel) - S.D.Selectors.begin();
      if (At <= Last) {
        Why = "element " + (T->DtdTag ? T->DtdTag->TagName() : std::string("?")) + ", selector " +
              std::to_string(At) + " after " + std::to_string(Last);
        return false;
      }
      Last = At;
    }
  }
  return true;
}

// The rules indexed by what their rightmost compound asks (an identifier, a
// class name, an element type or nothing) and by what they ask of the
// ancestors gather what testing every rule against every element gathers,
// in the list's order; also when more rules come after the elements were
// styled (they are gathered again then).
TEST(CssSelectors, TheIndexedRulesGatherWhatEveryRuleTestedGathers) {
  std::string Many, Deep = "<body class=top>";
  for (int i = 0; i < 120; ++i) {
    const std::string N = std::to_string(i);
    Many += "div.c" + N + " span em, #p" + N + " > b + i, .c" + N + " > p em, [title=t" + N + "] em, p#p" + N +
            " * em {color:red} ";
  }
  std::string DeepRules;
  for (int i = 0; i < 40; ++i) {
    const std::string N = std::to_string(i);
    Deep += "<div class='k" + N + " all' id=d" + N + ">";
    DeepRules += ".k" + N + " em{} #d" + N + " .all em{} div.k" + N + " > div{} .k" + N + " .nothere em{} ";
  }
  Deep += "<p id=p7><b>b</b><i>i</i><span><em>deep</em></span></p>";
  const struct {
    const char *Name;
    std::string Sheet, Html, More;
  } Cases[] = {
      {"each kind of key",
       "#a{} .b{} p{} *{} p.b{} #a.b{} [id=a]{} [id=' A ']{} .B{} #A{} div#a{} span.c.b{} .c.b{} [class~=b]{} "
       "b + i{} p > *{} foo{} foo em{} :first{} a:link{} p. {} [title]{} p[title~=ell]{} [Title=hello]{} [lang|=en]{}",
       "<p id=a class='b c'>1</p><p class='b b'>2<span class='c;b'>3</span></p><div id=A>4<foo><em>5</em></foo></div>"
       "<p class='a  b' id=' a '><b>6</b><i>7</i></p><a href=x>8</a><p title=hello lang=en-gb>9<em title=x>10</em></p>",
       ""},
      {"repeated attributes", ".x{} .y{} #a{} #b{} p.x.y{} [id=b]{}",
       "<p class=x class=y id=a id=b>1</p><p class=y id=b>2</p><p id=a class=x>3</p>", ""},
      {"large buckets", Many,
       "<div class=c3><p id=p3 title=t3><b>b</b><i>i</i><span><em>e</em></span></p></div>"
       "<div class='c5 c7'><p id=p7><span><em>x</em></span><b>b</b><i>i</i></p></div><em>bare</em>",
       ""},
      {"many ancestor keys", DeepRules + Many, Deep, ""},
      {"rules that come later", ".b{} p{}", "<p class=b id=a>1<em>2</em></p><div class=b>3</div>",
       "#a{} .b em{} *{} p.b{} div{}"},
      {"later rules into large buckets", Many, Deep, DeepRules + ".all{} #d3{} em{}"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    Styled S("<style>" + C.Sheet + "</style>" + C.Html, "em{color:gray} .b{}");
    std::string Why;
    EXPECT_TRUE(test::GatheredAsMatched(S, Why)) << Why;
    EXPECT_TRUE(GatheredInListOrder(S, Why)) << Why;
    if (C.More.empty()) continue;
    const std::size_t Before = S.D.Selectors.size();
    TDTDparsing Later;
    test::ParseInChunks(Later, "<style>" + C.More + "</style>", {});
    for (int i = 0; i < Later.objSTYLE->ChildCount(); ++i) {
      auto *M = new TCSSSelectorMain(&S.D);
      if (M->parsing(Later.StrH, Later.objSTYLE->Child(i)->tagN, false))
        S.D.Selectors.push_back(M);
      else
        delete M;
    }
    ASSERT_GT(S.D.Selectors.size(), Before);
    S.Body->ClearParams();
    EXPECT_TRUE(test::GatheredAsMatched(S, Why)) << Why;
    EXPECT_TRUE(GatheredInListOrder(S, Why)) << Why;
  }
}

TEST(CssSelectors, TheDescendantSearchStopsAfterFiftyAncestors) {
  for (int Depth : {49, 51}) {
    std::string Html = "<style>div.top em{color:red}</style><div class=top>";
    for (int i = 0; i < Depth; ++i) Html += "<span>";
    Html += "<em>x</em>";
    Styled S(Html);
    EXPECT_EQ(S.Value("EM", paCOLOR), Depth < 50 ? "RED" : "<from layout>") << Depth;
  }
}

TEST(Cascade, OwnDeclarationsAttributesAndRules) {
  Styled S("<style>#f{color:green} p{color:green} p{color:olive}</style>"
           "<font id=f style='color: red' color=blue>x</font><font id=f color=blue>y</font><p>z</p>",
           "p{color:black} em{color:gray}");
  EXPECT_EQ(S.Value("FONT", paCOLOR, 0), "RED");
  EXPECT_EQ(S.Value("FONT", paCOLOR, 1), "GREEN");  // a rule beats the attribute
  EXPECT_EQ(S.Value("P", paCOLOR), "OLIVE");  // equal weights: the later; the user sheet below
  EXPECT_EQ(S.Of("FONT")->CalckParamWeight(paCOLOR), kStyleAttrWeight);
  EXPECT_EQ(S.Of("P")->CalckParamWeight(paCOLOR), 10);
  EXPECT_EQ(S.Of("P")->CalckParamWeight(paMARGINT), 6);
}

// Author declarations in CSS 2.1 order: an important one beats every normal
// one; of the same importance the higher specificity, then the later rule;
// the STYLE attribute is the most specific of its importance.
// A presentational attribute is the least of the document's declarations: any
// rule of the document's sheets that sets the property beats it, a rule of
// the user sheet does not. The browser's answers were read from a
// browser run headless (getComputedStyle) from the same documents.
TEST(Cascade, PresentationalAttributesLoseToTheDocumentsRules) {
  const struct {
    const char *Rules;
    const char *User;
    const char *Element;
    const char *Name;
    TCssParam Param;
    const char *Browser;
  } kCases[] = {
      {"#templateHeader{border-bottom:5px solid #000}", "",
       "<table border=0 id=templateHeader><tr><td>x</td></tr></table>", "TABLE", paBorderBWIDTH, "5PX"},
      {"#t2{border-width:1px}", "", "<table border=3 id=t2><tr><td>x</td></tr></table>", "TABLE", paBorderLWIDTH,
       "1PX"},
      {".c{color:red}", "", "<font color=blue class=c>x</font>", "FONT", paCOLOR, "RED"},
      {"td{background-color:red}", "", "<table><tr><td bgcolor=blue>x</td></tr></table>", "TD", paBGCOLOR, "RED"},
      // The viewer's own sheet stays below the document's declarations.
      {"", "font{color:red}", "<font color=blue>x</font>", "FONT", paCOLOR, "BLUE"},
      {".c{color:red}", "", "<font color=blue class=c style='color:green'>x</font>", "FONT", paCOLOR, "GREEN"},
  };
  for (const auto &C : kCases) {
    Styled S(std::string("<style>") + C.Rules + "</style>" + C.Element, C.User);
    EXPECT_EQ(S.Value(C.Name, C.Param), C.Browser) << C.Rules << " " << C.Element;
    EXPECT_GT(S.Of(C.Name)->CalckParamWeight(C.Param), 7) << C.Rules;
  }
  // Even the universal selector's rule.
  Styled S("<style>*{color:red}</style><font color=blue>x</font>");
  EXPECT_EQ(S.Value("FONT", paCOLOR), "RED");
}

TEST(Cascade, ImportantDeclarationsWin) {
  const struct {
    const char *Rules;
    const char *Element;
    const char *Name;  // the element asked
    TCssParam Param;
    const char *Value;
  } kCases[] = {
      {"p{color:red !important} p{color:blue}", "<p>x</p>", "P", paCOLOR, "RED"},  // before a later normal rule
      {"p{color:red} p{color:blue}", "<p>x</p>", "P", paCOLOR, "BLUE"},  // without the mark, the later rule
      {"p{color:red !important} #i{color:blue}", "<p id=i>x</p>", "P", paCOLOR, "RED"},  // before an identifier
      {"p{color:red ! IMPORTANT} #i{color:blue}", "<p id=i>x</p>", "P", paCOLOR, "RED"},  // any case, blanks
      {"p{color:red !important}", "<p style='color:blue'>x</p>", "P", paCOLOR, "RED"},  // before STYLE
      {"p{color:red !important}", "<p style='color:blue !important'>x</p>", "P", paCOLOR, "BLUE"},  // STYLE's wins
      {"#i{color:red !important} p{color:blue !important}", "<p id=i>x</p>", "P", paCOLOR, "RED"},  // specificity
      {"p{color:red !important} p{color:blue !important}", "<p>x</p>", "P", paCOLOR, "BLUE"},  // the later
      {"p{color:red !important; color:blue}", "<p>x</p>", "P", paCOLOR, "RED"},  // within one block
      {"p{border:1px solid red !important} p{border-top-color:blue}", "<p>x</p>", "P", paBorderTCOLOR, "RED"},
      {"span{color:red !important} b{color:blue}", "<span><b>x</b></span>", "B", paCOLOR, "BLUE"},  // no inheritance
      {"span{color:red !important}", "<span style='color:blue'><b>x</b></span>", "B", paCOLOR, "RED"},  // inherited
      {"font{color:red !important}", "<font color=blue>x</font>", "FONT", paCOLOR, "RED"},  // before an attribute
      {"p{display:none !important}", "<p style='display:block'>x</p>", "P", paDISPLAY, "NONE"},
  };
  for (const auto &C : kCases) {
    Styled S(std::string("<style>") + C.Rules + "</style>" + C.Element);
    EXPECT_EQ(S.Value(C.Name, C.Param), C.Value) << C.Rules << " " << C.Element;
  }
  // The weight the layout asks for says the property is declared.
  Styled S("<style>p{color:red !important}</style><p style='color:blue'>x</p>");
  EXPECT_GT(S.Of("P")->CalckParamWeight(paCOLOR), 7);
}

TEST(Cascade, Shorthands) {
  const TInstalledFonts Fonts({"Verdana"});
  Styled S("<div style='margin: 1px 2px 3px; border: 1px solid red'>a</div>"
           "<p style='border: red 1px solid'>b</p><h1 style='border: 1px 2px'>c</h1>"
           "<center style='font: bold 12px Verdana'>d</center>",
           "", &Fonts);
  EXPECT_EQ(S.Value("DIV", paMARGINT), "1PX");
  EXPECT_EQ(S.Value("DIV", paMARGINR), "2PX");
  EXPECT_EQ(S.Value("DIV", paMARGINB), "3PX");
  EXPECT_EQ(S.Value("DIV", paMARGINL), "2PX");
  for (const char *El : {"DIV", "P"}) {
    EXPECT_EQ(S.Value(El, paBorderLWIDTH), "1PX") << El;
    EXPECT_EQ(S.Value(El, paBorderBSTYLE), "SOLID") << El;
    EXPECT_EQ(S.Value(El, paBorderTCOLOR), "RED") << El;
  }
  EXPECT_EQ(S.Value("H1", paBorderRWIDTH), "1PX");
  EXPECT_EQ(S.Of("H1")->SeekParametr(paBorderTSTYLE), -1);
  EXPECT_EQ(S.Value("CENTER", paFONTWEIGHT), "BOLD");
  EXPECT_EQ(S.Value("CENTER", paFONTSIZE), "12PX");
  EXPECT_EQ(S.Value("CENTER", paFONTFAMILY), "VERDANA");
}

TEST(Cascade, DefaultsAndInheritance) {
  Styled S("<style>p{color:green}</style><p><a>plain</a><a href=x>link<b>bold</b></a>"
           "<sup><span>up</span></sup></p>");
  // Without HREF the link's defaults do not apply: colour and decoration come
  // from the paragraph's layout object (green, none).
  EXPECT_EQ(S.Value("A", paCOLOR, 0), "<from layout>");
  EXPECT_EQ(S.Value("A", padecoration, 0), "<from layout>");
  EXPECT_EQ(S.Value("P", paCOLOR), "GREEN");
  EXPECT_EQ(S.Value("A", paCOLOR, 1), "BLUE");
  EXPECT_EQ(S.Value("A", padecoration, 1), "UNDERLINE");
  EXPECT_EQ(S.Value("B", paCOLOR), "BLUE");
  EXPECT_EQ(S.Value("B", padecoration), "UNDERLINE");
  EXPECT_EQ(S.Value("SPAN", pavalign), "SUPER");
  EXPECT_EQ(S.Value("SPAN", paFONTSIZE), "-1");
  EXPECT_EQ(S.Value("SPAN", paMARGINT), "0");  // not inherited: the initial value
  try {
    S.Of("A")->GetStrParamFromCSS(padecoration);
    FAIL() << "inherited from a layout object";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), u"Inherited string parameter \"TEXT-DECORATION\"");
  }
}

TEST(Cascade, PresentationalAttributes) {
  Styled S("<font size=3>a</font><font size=+1>b</font><font size=9>c</font><p align=middle>d</p>"
           "<img align=left src=a.gif><table align=right><tr><td>e</td></tr></table><em bogus=1 bgcolor=red title=\"a   b\">f</em>");
  EXPECT_EQ(S.Value("FONT", paFONTSIZE, 0), "MEDIUM");
  EXPECT_EQ(S.Value("FONT", paFONTSIZE, 1), "+1");
  EXPECT_EQ(S.Value("FONT", paFONTSIZE, 2), "48PX");
  EXPECT_EQ(S.Value("P", paTEXTALIGN), "CENTER");
  EXPECT_EQ(S.Value("IMG", pafloat), "LEFT");
  EXPECT_EQ(S.Of("IMG")->SeekParametr(paTEXTALIGN), -1);
  EXPECT_EQ(S.Value("TABLE", pafloat), "RIGHT");
  EXPECT_EQ(S.Value("TABLE", paTEXTALIGN), "RIGHT");
  EXPECT_EQ(S.Of("EM")->ParamCount(), 2);  // the unknown attribute adds nothing
  // Cleaning a value leaves the element's attribute reading the cleaned text.
  const TDTDtag *Em = S.Of("EM")->DtdTag;
  EXPECT_EQ(Em->ParamValue(Em->getparam("title")), "a b");
  EXPECT_EQ(S.Value("EM", paTITLEforTITLE), "A B");
  EXPECT_EQ(S.Of("EM")->GetIntParamFromCSS(paBGCOLOR), 0x000000FF);
}

TEST(Cascade, CopiedDeclarationsOutliveTheirOriginals) {
  Styled S("<style>p{margin-left: 3px}</style><p>a</p><font size=3 style='color: red'>b</font><em>c</em>");
  TCssTag *To = S.Of("EM");
  TCssTag *Rule = S.D.Selectors[0]->stag();
  TCssTag *Font = S.Of("FONT");
  // From a rule's holder (the builder's store) and from an element (the parser's).
  const struct {
    TCssTag *From;
    TCssParam Param;
    const char *Text;
  } Cases[] = {{Rule, paMARGINL, "3PX"}, {Font, paCOLOR, "RED"}, {Font, paFONTSIZE, "MEDIUM"}};
  for (const auto &C : Cases) {
    const int Decl = C.From->SeekParametr(C.Param);
    ASSERT_GE(Decl, 0) << C.Text;
    const int Copy = To->CopyParamValue(*C.From, Decl);
    EXPECT_EQ(To->SeekParametr(C.Param), Copy) << C.Text;
    EXPECT_EQ(To->GetParamtype(Copy), C.Param) << C.Text;
    EXPECT_EQ(To->GetParamWeight(Copy), C.From->GetParamWeight(Decl)) << C.Text;
    const int Value = To->GetDoc(Copy);
    EXPECT_NE(Value, C.From->GetDoc(Decl)) << C.Text;  // a part of its own
    for (TFlagsString F : {fsClearEnds, fsClearDublSpace, fsChangeESC, fsClearQutes})
      EXPECT_TRUE(To->strh->GetFlag(Value, F)) << C.Text << " " << F;
    EXPECT_FALSE(To->strh->GetFlag(Value, fsCalculate)) << C.Text;
    C.From->RemuveParam(Decl);
    (void)C.From->strh->CreateText("overwritten");
    EXPECT_EQ(UpperCaseAsciiA(To->GetTextValue(Copy)), C.Text);
    EXPECT_EQ(S.Value("EM", C.Param), C.Text);
  }
  EXPECT_EQ(S.Value("P", paMARGINL), "0");  // the rule lost its declaration
  EXPECT_EQ(S.Value("FONT", paCOLOR), "<from layout>");
}

// Many rules against many elements (bench/css_cascade_bench runs 10,000 against 20,000).
TEST(Cascade, ManyRulesAgainstManyElements) {
  Styled S(test::ManyRulesDocument(500, 200));
  EXPECT_EQ(S.D.Selectors.size(), 1000u);
  EXPECT_EQ(S.Value("EM", paCOLOR, 199), "RED");
  EXPECT_EQ(S.Value("I", paCOLOR, 5), "RED");
  EXPECT_EQ(S.Value("B", paCOLOR, 5), "<from layout>");
}

}  // namespace
}  // namespace render
