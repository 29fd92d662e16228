/*
 * Lays out small HTML pages with form controls and checks their values, sizes, colours and events
 * without a real window. Page wires a fake control factory and host events to a TCssDriver and
 * then feeds it the HTML, so the host is already asked for stored values while the controls are
 * built. A test then plays the user: it changes the state of a fake window, calls the matching
 * Control... routine of the layout object, and compares the collected values or the recorded
 * changes and submissions. Expected sizes rest on a fixed text measurer, 7 pixels a letter and 15
 * a line. Tests that need another setup before the HTML is fed build the driver by hand.
 */
#include "render/layout/form_controls.h"
#include "render/layout/form_controls_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "render/layout/format_box.h"
#include "render/layout/format_input.h"
#include "render/layout/layout_test_support.h"
#include "tests/support/recording_canvas.h"

namespace render {
namespace {

// The driver takes a view, but these tests read the layout directly, so a placed object needs no
// answer.
struct NoView : TBuilderView {
  void Placed(TFormatObj *) override {}
};

// A document laid out with the fake factory and a host that answers from Stored.
struct Page {
  // The order matters: events and factory must be in place before FeedHtml, since controls get
  // their windows, stored values and lists during the build. An event set on a finished Page
  // reaches only later acts such as clicks. The handlers capture this, so a Page must stay where
  // it was constructed and not be copied or moved.
  explicit Page(std::string_view Html, std::map<std::u16string, std::u16string> AStored = {})
      : Stored(std::move(AStored)) {
    Events.OnReadInputValue = [this](TObject *, const std::u16string &Name, std::u16string &V) {
      // A name with no stored value leaves V as it was passed in, so the document's own value
      // stands. The lookup is case-sensitive.
      if (auto It = Stored.find(Name); It != Stored.end()) V = It->second;
    };
    Events.OnInpValChange = [this](TObject *, const std::u16string &N, const std::u16string &V,
                                   const std::vector<std::u16string> *, const std::vector<std::u16string> *) {
      Changes.push_back(N + u"=" + V);
    };
    Events.OnSubmit = [this](TFormatInputForm *, const std::vector<std::u16string> &Props,
                             const std::vector<std::u16string> &Vars, const std::vector<std::u16string> &Vals) {
      // Copies the three lists, so a test can still compare them after the event has returned.
      Submitted.push_back({Props, Vars, Vals});
    };
    D.ControlFactory = &Factory;
    D.FormEvents = &Events;
    FeedHtml(P, D, Html);
  }
  TFormatInput *In(const std::u16string &Name) { return D.FindInput(Name); }
  // Name must belong to a control of the page, as the result of In is used without a null check.
  // The cast holds because the page's windows come from the fake factory.
  FakeWindow *Win(const std::u16string &Name) { return static_cast<FakeWindow *>(In(Name)->Window()); }
  std::vector<TFormatInput *> All() {
    std::vector<TFormatInput *> Out;
    Collect(D.Body(), Out);
    return Out;
  }
  // Walks depth first in document order, which is what lets tests pick controls by index, for
  // instance the third radio button of a group that shares one name.
  static void Collect(const TFormatBox *B, std::vector<TFormatInput *> &Out) {
    for (const auto &O : B->Objs)
      if (O->IsBox())
        Collect(static_cast<const TFormatBox *>(O.get()), Out);
      else if (auto *I = dynamic_cast<TFormatInput *>(O.get()))
        Out.push_back(I);
  }
  // Searches just the direct children of the body and returns the first form; a form nested in
  // another box is not found and gives null.
  TFormatInputForm *Form() {
    for (const auto &O : D.Body()->Objs)
      if (O->FormatType() == fotFormatInputForm) return static_cast<TFormatInputForm *>(O.get());
    return nullptr;
  }
  // Asks the driver for the current values of the page's controls, whether they are in a form or
  // not. The map sorts by name, and of several entries with one name it keeps the last.
  std::map<std::string, std::string> Values() {
    std::vector<std::u16string> N, V;
    D.GetValues(N, V, nullptr);
    std::map<std::string, std::string> Out;
    for (std::size_t i = 0; i < N.size(); ++i) Out[Utf16ToUtf8(N[i])] = Utf16ToUtf8(V[i]);
    return Out;
  }
  // Props holds ACTION, METHOD, ENCTYPE, CHARSET and TARGET in that order; Vars[i] goes with
  // Vals[i].
  struct Submission {
    std::vector<std::u16string> Props, Vars, Vals;
  };
  std::map<std::u16string, std::u16string> Stored;
  std::vector<std::u16string> Changes;
  std::vector<Submission> Submitted;
  // The measurer, parser and view are declared before the driver, so they exist when it receives
  // their addresses and outlive it.
  TFixedTextMeasurer M;
  TDTDparsing P;
  NoView V;
  TCssDriver D{&P, &V, &M};
  FakeFactory Factory;
  TFormEvents Events;
};

TEST(FormControls, CheckBoxesTakeTheBackgroundOfTheirBox) {
  Page Pg("<div style=\"background-color:#ff0000\"><input type=checkbox name=c></div><input type=checkbox name=d>");
  // Window colours are 0x00BBGGRR, so the CSS red #ff0000 arrives as 0x0000FF; -1 means the
  // control keeps its own colour.
  EXPECT_EQ(Pg.Win(u"c")->Color, 0x0000FF);
  EXPECT_EQ(Pg.Win(u"d")->Color, -1);
  Pg.D.SetFocusControl(u"c", 0x00FF00);
  EXPECT_EQ(Pg.Win(u"c")->Color, 0x00FF00);
  // A colour of -1 ends the focus colour and brings back the red of the box, not the control's own
  // colour.
  Pg.D.SetFocusControl(u"c", -1);
  EXPECT_EQ(Pg.Win(u"c")->Color, 0x0000FF);
}

TEST(FormControls, RadioButtonsTakeTheirOwnDeclaredBackgroundElseTheirBoxes) {
  Page Pg("<style>.blue { background-color: #0000ff }</style>"
          "<div style=\"background-color:#ff0000\">"
          "<input type=radio name=a>"
          "<input type=radio name=b style=\"background-color:#00ff00\">"
          "<input type=radio name=c style=\"background-color:transparent\">"
          "<input type=radio name=d class=blue>"
          "<input type=checkbox name=e style=\"background-color:#00ff00\"></div>"
          "<input type=radio name=f><input type=radio name=g style=\"background-color:#0000ff\">");
  const struct {
    const char16_t *Name;
    std::int32_t Color;
  } Cases[] = {
      {u"a", 0x0000FF},  // no declaration: the box's red
      {u"b", 0x00FF00},  // its own style
      {u"c", -1},        // declared transparent: its own colour stays
      {u"d", 0xFF0000},  // a rule of the document
      {u"e", 0x0000FF},  // a check box always takes its box's colour
      {u"f", -1},        // no coloured box: its own colour
      {u"g", 0xFF0000},
  };
  // The expected values have their bytes swapped against the CSS: #0000ff becomes 0xFF0000 for d
  // and g.
  for (const auto &C : Cases) EXPECT_EQ(Pg.Win(C.Name)->Color, C.Color) << Utf16ToUtf8(C.Name);
}

TEST(FormControls, CheckBoxesTakeCheckedAndTheHostsStoredState) {
  Page Pg("<form><input type=checkbox name=a><input type=checkbox name=b checked>"
          "<input type=checkbox name=c checked></form>",
          {{u"c", u"0"}});
  // The stored "0" wins over the checked attribute of c, while b, for which the host has nothing,
  // stays checked.
  EXPECT_EQ(Pg.Values(), (std::map<std::string, std::string>{{"a", "0"}, {"b", "1"}, {"c", "0"}}));
  EXPECT_FALSE(Pg.Win(u"c")->Check);
  EXPECT_EQ(Pg.Win(u"b")->W, Pg.Win(u"b")->H);  // square
  // The window's state is set before the click is reported, as a real check box has already
  // toggled when it tells its owner.
  Pg.Win(u"a")->Check = true;
  Pg.In(u"a")->ControlClicked();
  EXPECT_EQ(Pg.Changes, std::vector<std::u16string>{u"a=1"});
}

TEST(FormControls, ARadioGroupSubmitsTheCheckedValueAndResetChecksTheFirst) {
  Page Pg("<form action=go><input type=radio name=r value=x><input type=radio name=r value=y checked>"
          "<input type=radio name=r value=z><input type=submit value=Send name=s></form>");
  TFormatInputForm *F = Pg.Form();
  ASSERT_NE(F, nullptr);
  F->Submit();
  ASSERT_EQ(Pg.Submitted.size(), 1u);
  // Three buttons share the name r, yet it is submitted once, with the checked value. The submit
  // button s is left out.
  EXPECT_EQ(Pg.Submitted[0].Vars, std::vector<std::u16string>{u"r"});
  EXPECT_EQ(Pg.Submitted[0].Vals, std::vector<std::u16string>{u"y"});
  // The user checks z: the group's other buttons go off.
  auto All = Pg.All();
  auto *Z = static_cast<TFormatRadioLine *>(All[2]);
  Z->ControlClicked();
  EXPECT_FALSE(static_cast<FakeWindow *>(All[1]->Window())->Check);
  EXPECT_EQ(Pg.Changes.back(), u"r=z");
  F->ResetValue();
  // The button asked is x, but the answer is y: each button of the group gives the value of the
  // group, not its own.
  EXPECT_EQ(All[0]->GetValueW(), u"y");
  // None checked in the document: reset checks the first.
  Page None("<form><input type=radio name=r value=x><input type=radio name=r value=y></form>");
  EXPECT_EQ(None.In(u"r")->GetValueW(), u"");
  None.Form()->ResetValue();
  EXPECT_EQ(None.In(u"r")->GetValueW(), u"x");
  // A host value equal to a button's VALUE checks it.
  Page Host("<form><input type=radio name=r value=x checked><input type=radio name=r value=Y></form>", {{u"r", u"y"}});
  // The match ignores case: the stored "y" checks the button with VALUE "Y" in place of the
  // checked x, and the value read back has the document's spelling.
  EXPECT_EQ(Host.In(u"r")->GetValueW(), u"Y");
}

TEST(FormControls, SelectsSubmitTheChosenValueOrTheSelectedList) {
  Page Pg("<form><select name=one><option label=a>A<option label=b selected>B<option label=c>C</select>"
          "<select name=many multiple><option label=a selected>A<option label=b>B<option label=c selected>C"
          "</select></form>");
  EXPECT_EQ(Pg.Win(u"one")->Kind, fckComboBox);
  EXPECT_EQ(Pg.Win(u"many")->Kind, fckListBox);
  // A combo box gives the bare value; a multiple list wraps its selected values in semicolons, so
  // a and c give ";a;c;".
  EXPECT_EQ(Pg.Values(), (std::map<std::string, std::string>{{"one", "b"}, {"many", ";a;c;"}}));
  // The user changes both; a reset brings the document's choice back.
  Pg.Win(u"one")->Index = 2;
  Pg.Win(u"many")->Sel = {false, true, false};
  // No click or change was reported here: values are read from the windows at the moment they are
  // collected.
  EXPECT_EQ(Pg.Values(), (std::map<std::string, std::string>{{"one", "c"}, {"many", ";b;"}}));
  Pg.Form()->ResetValue();
  EXPECT_EQ(Pg.Values(), (std::map<std::string, std::string>{{"one", "b"}, {"many", ";a;c;"}}));
  // Widths: the longest option + 30 for a combo box, COLS letters "X" + 3 for a list.
  EXPECT_EQ(Pg.Win(u"one")->W, 7 + 30);
  // Options without a LABEL have empty values: the marked ones stay the ones selected.
  Page Bare("<select name=l multiple><option selected>x<option>y<option selected>z</select>");
  // With all values empty, matching options by value could not tell x and z from y, so the
  // selection must be kept by position. SetDefValue below has to restore the same two.
  EXPECT_EQ(Bare.Win(u"l")->Sel, (std::vector<bool>{true, false, true}));
  Bare.Win(u"l")->Sel = {false, true, false};
  Bare.In(u"l")->SetDefValue();
  EXPECT_EQ(Bare.Win(u"l")->Sel, (std::vector<bool>{true, false, true}));
  Page Cols("<select name=l multiple cols=5 size=3><option>x</select>");
  // COLS=5 gives 5 * 7 + 3 = 38 wide, and SIZE=3 gives three lines of 15 plus 3, 48 high.
  EXPECT_EQ(Cols.Win(u"l")->W, 5 * 7 + 3);
  EXPECT_EQ(Cols.Win(u"l")->H, 3 * 15 + 3);
}

// An option's VALUE is what it submits (its LABEL only names the value of
// an option without one), and a text area keeps the line breaks of its text.
TEST(FormControls, OptionsSubmitTheirValueAndATextAreaKeepsItsLineBreaks) {
  Page Pg("<form><select name=one><option value=v1 label=l1>One<option value=\"\" label=l2 selected>Two"
          "<option label=l3>Three</select><textarea name=m>first\nsecond\r\nthird</textarea>"
          "<textarea name=q>\"two  blanks\"</textarea></form>");
  // The selected option has an explicit empty VALUE. That counts as its value, so the label l2
  // does not replace it.
  EXPECT_EQ(Pg.Values()["one"], "");
  Pg.Win(u"one")->Index = 0;
  EXPECT_EQ(Pg.Values()["one"], "v1");
  Pg.Win(u"one")->Index = 2;
  // The third option has no VALUE, so its label stands in.
  EXPECT_EQ(Pg.Values()["one"], "l3");
  // A lone LF and a CR LF both come back as CR LF.
  EXPECT_EQ(Pg.Values()["m"], "first\r\nsecond\r\nthird");
  EXPECT_EQ(Pg.Values()["q"], "\"two  blanks\"");
}

TEST(FormControls, SizeColsAndRowsSizeTheControls) {
  Page Pg("<input name=t size=10 value=' hello'><input name=p type=password><input name=w size=300>"
          "<textarea name=m cols=20 rows=4></textarea><input type=button name=b value=Push>");
  EXPECT_EQ(Pg.In(u"t")->mywidth, 10 * 7 + 4);
  EXPECT_EQ(Pg.In(u"t")->myheight, 25);
  EXPECT_EQ(Pg.In(u"w")->mywidth, 100);  // SIZE outside 1..255 keeps the control's own width
  // The leading blank of the VALUE attribute is dropped.
  EXPECT_EQ(Pg.Win(u"t")->Txt, u"hello");
  EXPECT_EQ(Pg.In(u"m")->mywidth, 20 * 7 + 3);
  EXPECT_EQ(Pg.In(u"m")->myheight, 4 * 15 + 3);
  EXPECT_EQ(Pg.In(u"b")->mywidth, 4 * 7 + 16);
  EXPECT_EQ(Pg.In(u"t")->Height, 26);
  // The baseline lies 4 above the bottom of the 25 high window: 25 - 4 = 21.
  EXPECT_EQ(Pg.In(u"t")->Baseline, 21);
  // A memo's lines come back joined with CR LF.
  Pg.Win(u"m")->Txt = u"a\nb\r\nc";
  EXPECT_EQ(Pg.In(u"m")->GetValueW(), u"a\r\nb\r\nc");
}

TEST(FormControls, ButtonsNeverSubmitAndControlsOutsideAFormOnlyReport) {
  Page Pg("<input name=outside value=o><form action='/post?x=1' method=post enctype=text/plain charset=utf-8 "
          "target=_self><input name=in value=i><input type=submit name=go value=Go>"
          "<input type=image name=img src=x.png><input type=reset name=rs value=R>"
          "<input type=button name=bt value=B></form>");
  auto *Go = static_cast<TFormatInpButton *>(Pg.In(u"go"));
  Go->ControlClicked();
  ASSERT_EQ(Pg.Submitted.size(), 1u);
  EXPECT_EQ(Pg.Submitted[0].Props,
            (std::vector<std::u16string>{u"/post?x=1", u"post", u"text/plain", u"utf-8", u"_self"}));
  // The four buttons have names too, but none of them is among the submitted variables, nor is the
  // input before the form.
  EXPECT_EQ(Pg.Submitted[0].Vars, std::vector<std::u16string>{u"in"});
  EXPECT_EQ(Pg.Submitted[0].Vals, std::vector<std::u16string>{u"i"});
  // Outside the form: no submission, but value collection and change events.
  EXPECT_EQ(Pg.Values().at("outside"), "o");
  Pg.Win(u"outside")->Txt = u"typed";
  Pg.In(u"outside")->ControlChanged();
  EXPECT_EQ(Pg.Changes, std::vector<std::u16string>{u"outside=typed"});
  // Reset puts the initial value back into the form's controls.
  Pg.Win(u"in")->Txt = u"changed";
  static_cast<TFormatInpButton *>(Pg.In(u"rs"))->ControlClicked();
  EXPECT_EQ(Pg.Win(u"in")->Txt, u"i");
  // The reset button reaches the controls of its own form; this one belongs to none and keeps the
  // typed text.
  EXPECT_EQ(Pg.Win(u"outside")->Txt, u"typed");
  // Without a submit event nothing is handed anywhere.
  Pg.Events.OnSubmit = nullptr;
  Go->ControlClicked();
  EXPECT_EQ(Pg.Submitted.size(), 1u);
}

TEST(FormControls, AControlStandsFourPixelsBelowTheBaseline) {
  Page Pg("<p>Name: <input name=t> end</p>");
  const TFormatInput *T = Pg.In(u"t");
  bool Found = false;
  // A std::function, so that the lambda can call itself for nested boxes. Lines are searched in
  // each box for the part that holds the input.
  std::function<void(const TFormatBox &)> Walk = [&](const TFormatBox &B) {
    for (const auto &L : B.Lines)
      for (const auto &Part : L->parts)
        if (Part.FormatInline == T) {
          Found = true;
          const int Top = L->BasLine - T->Baseline;
          // The bottom edge is the top plus the window's height, so a height of 25 with a baseline
          // of 21 ends 4 below the line's baseline.
          EXPECT_EQ(Top + T->myheight, L->BasLine + 4);
        }
    for (const auto &O : B.Objs)
      if (O->IsBox()) Walk(static_cast<const TFormatBox &>(*O));
  };
  Walk(*Pg.D.Body());
  // Without this the test would pass even if no line held the input.
  EXPECT_TRUE(Found);
}

TEST(FormControls, ADataListTurnsAmpersandEntriesIntoSelectedOptions) {
  // Built without Page, because the list is asked for while the HTML is fed and OnGetDataList has
  // to be set before that.
  TFixedTextMeasurer M;
  for (bool Multiple : {true, false}) {
    SCOPED_TRACE(Multiple);
    TDTDparsing P;
    NoView V;
    TCssDriver D(&P, &V, &M);
    FakeFactory F;
    TFormEvents E;
    std::u16string Asked;
    E.OnGetDataList = [&](TObject *, const std::u16string &Type, std::vector<std::u16string> &List) {
      Asked = Type;
      List = {u"red", u"&green", u"blue", u"&black"};
    };
    D.ControlFactory = &F;
    D.FormEvents = &E;
    FeedHtml(P, D, Multiple ? "<select name=s multiple specialtype=Colours></select>"
                            : "<select name=s specialtype=Colours></select>");
    auto *S = static_cast<TFormatInputList *>(D.FindInput(u"s"));
    EXPECT_EQ(Asked, u"Colours");
    EXPECT_EQ(S->strlistW, (std::vector<std::u16string>{u"red", u"green", u"blue", u"black"}));
    // Each entry marked with & joins the initial value, without the mark. A multiple list takes
    // both; a combo box can show one, and the last marked entry, black, wins.
    EXPECT_EQ(S->FValue, u";green;black;");
    EXPECT_EQ(S->GetValueW(), Multiple ? u";green;black;" : u"black");
  }
}

TEST(FormControls, AButtonFillsItsRelatedControlWithThePickedValue) {
  Page Pg("<input name=to lists=abook value=me><input type=button name=pick value=Pick specialtype=AddresBook "
          "relavalue=TO>");
  std::vector<std::u16string> Seen;
  Pg.Events.OnGetValue = [&](TObject *, const std::u16string &Type, std::u16string &V, const std::u16string &T2) {
    // V carries the related control's present value in and the picked one out. T2 is that
    // control's LISTS name. RELAVALUE "TO" finds the input "to", so names match regardless of
    // case.
    Seen = {Type, V, T2};
    V = u"you@example.org";
  };
  static_cast<TFormatInpButton *>(Pg.In(u"pick"))->ControlClicked();
  EXPECT_EQ(Seen, (std::vector<std::u16string>{u"AddresBook", u"me", u"abook"}));
  EXPECT_EQ(Pg.Win(u"to")->Txt, u"you@example.org");
  // A host that handles the button's hot spot stops it.
  Pg.Events.OnHotSpotClickEx = [](TObject *, const std::u16string &, const std::u16string &Text, bool, bool &H) {
    H = Text == u"button";
  };
  // The record of the first click must go, or the check below could not show that OnGetValue was
  // not called again.
  Seen.clear();
  static_cast<TFormatInpButton *>(Pg.In(u"pick"))->ControlClicked();
  EXPECT_TRUE(Seen.empty());
}

TEST(FormControls, AListedInputTakesThePickedDataUpToItsFirstSpace) {
  Page Pg("<input name=f lists=file value='/home/me/a.txt'><input name=l lists=Cities>");
  std::u16string Folder;
  Pg.Events.ChooseFile = [&](const std::u16string &In, std::u16string &Path) {
    Folder = In;
    Path = u"/home/me/b c.txt";
    return true;
  };
  Pg.In(u"f")->ControlDoubleClicked();
  // The chooser opens in the folder of the present value: "/home/me/a.txt" gives "/home/me".
  EXPECT_EQ(Folder, u"/home/me");
  EXPECT_EQ(Pg.Win(u"f")->Txt, u"/home/me/b");
  std::function<void(const std::u16string &)> Result;
  Pg.Events.OnShowList = [&](TObject *, const std::u16string &Names, std::function<void(const std::u16string &)> R) {
    EXPECT_EQ(Names, u"Cities");
    // The callback is kept and called after the event has returned, as a picker would that answers
    // later.
    Result = R;
  };
  Pg.In(u"l")->ControlDoubleClicked();
  ASSERT_TRUE(Result);
  Result(u"Paris\u00A0France");
  // The no-break space does not end the data, so both words are taken.
  EXPECT_EQ(Pg.Win(u"l")->Txt, u"Paris\u00A0France");
}

TEST(FormControls, WithoutAFactoryControlsKeepTheirDocumentValues) {
  // Page always sets a factory, hence the hand-built driver. Window() is null here and the values
  // come from the layout objects alone.
  TFixedTextMeasurer M;
  TDTDparsing P;
  NoView V;
  TCssDriver D(&P, &V, &M);
  FeedHtml(P, D, "<input name=t value=v><input type=checkbox name=c checked>");
  EXPECT_EQ(D.FindInput(u"t")->Window(), nullptr);
  EXPECT_EQ(D.FindInput(u"t")->GetValueW(), u"v");
  EXPECT_EQ(D.FindInput(u"c")->GetValueW(), u"1");
}

TEST(FormControls, AGridCollectsItsCellsByColumnAndRow) {
  // COLINFO comes in threes: name, width, title. The grid asks the host under one name, "&" and
  // the column names, each ended by CR LF. The answer lists the cells row by row: pen, 2, then two
  // empty cells, then ink, 1, which makes three rows.
  Page Pg("<form><grid name=g colinfo='item,60,Item,qty,x,Quantity'></grid></form>",
          {{u"&item\r\nqty\r\n", u"pen\r\n2\r\n\r\n\r\nink\r\n1"}});
  auto *G = static_cast<TFormatInpGrid *>(Pg.All().at(0));
  EXPECT_EQ(G->FValName, (std::vector<std::u16string>{u"item", u"qty"}));
  // The width "x" is not a number, so that column gets 50.
  EXPECT_EQ(G->FColsWidth, (std::vector<int>{60, 50}));
  // Row 0 holds the titles and the first data column is 2, so item is column 2 and qty column 3.
  EXPECT_EQ(G->FGrid.Cell(2, 0), u"Item");
  std::vector<std::u16string> N, V, T;
  Pg.D.GetValues(N, V, &T);
  // The empty second row is skipped and the numbering runs on without a gap: ink is in table row 3
  // but is collected as row 2.
  EXPECT_EQ(N, (std::vector<std::u16string>{u"&item&1", u"&qty&1", u"&item&2", u"&qty&2"}));
  EXPECT_EQ(V, (std::vector<std::u16string>{u"pen", u"2", u"ink", u"1"}));
  EXPECT_EQ(T.front(), u"FormatInpGrid");
  // A double click asks for the column's list; the picked row fills the named fields.
  Pg.Events.OnShowList = [&](TObject *, const std::u16string &Names, std::function<void(const std::u16string &)> R) {
    EXPECT_EQ(Names, u"Goods,code");
    R(u"k7\u00A0Paper\u00A03");
  };
  G->flistnames = "Goods(code)(item,qty), Units";
  // The selected cell decides which column's list is asked for and which row is filled, so it must
  // be set before the double click. Column 2 is the first data column and uses the first entry,
  // Goods.
  G->FGrid.SelectCell(2, 2);
  G->ControlDoubleClicked();
  // The picked data is split at the no-break spaces into k7, Paper and 3; the second and third
  // pieces go to item and qty.
  EXPECT_EQ(G->FGrid.Cell(2, 2), u"Paper");
  EXPECT_EQ(G->FGrid.Cell(3, 2), u"3");
  // An edited cell reports by its column's name and row.
  G->FGrid.Enter();
  G->FGrid.EditText(3, 1, u"5");
  G->FGrid.Exit();
  EXPECT_EQ(Pg.Changes.back(), u"&qty&1=5");
}

TEST(FormControls, SetValueAddressesGridCellsAsTheyAreCollected) {
  // Data rows: pen/2, an empty row, ink/1; collected as rows 1 and 2.
  Page Pg("<form><input name=t value=a><grid name=g colinfo='item,60,Item,qty,x,Quantity'></grid></form>",
          {{u"&item\r\nqty\r\n", u"pen\r\n2\r\n\r\n\r\nink\r\n1"}});
  auto *G = static_cast<TFormatInpGrid *>(Pg.All().at(1));
  // The title row is not counted: the data lies in table rows 1 to 3.
  ASSERT_EQ(G->FGrid.RowsCount(), 3);
  const struct {
    const char16_t *Name;
    bool Set;
    int Col, Row;  // the table cell that changes
  } Cases[] = {
      {u"&qty&1", true, 3, 1},   {u"&ITEM&2", true, 2, 3},   // the second collected row skips the empty one
      {u"&qty&3", true, 3, 4},                              // past the last collected row: a new empty row
      {u"&price&1", false, 0, 0}, {u"&qty&0", false, 0, 0}, {u"&qty&x", false, 0, 0},
      {u"&qty&", false, 0, 0},    {u"qty", false, 0, 0},    {u"&qty&99999", false, 0, 0},
  };
  // The cases share one grid and run in order, so earlier writes remain. A refused name must
  // return false: an unknown column, row 0, a row that is missing or no number, a name without
  // "&", or a row far past the end.
  for (const auto &C : Cases) {
    EXPECT_EQ(Pg.D.SetValue(C.Name, u"v"), C.Set) << Utf16ToUtf8(C.Name);
    if (C.Set) {
      EXPECT_EQ(G->FGrid.Cell(C.Col, C.Row), u"v") << Utf16ToUtf8(C.Name);
    }
  }
  EXPECT_EQ(G->FGrid.Cell(2, 2), u"");  // the empty row stayed empty
  EXPECT_TRUE(Pg.D.SetValue(u"T", u"b"));
  EXPECT_EQ(Pg.In(u"t")->GetValueW(), u"b");
  std::vector<std::u16string> N, V;
  Pg.D.GetValues(N, V, nullptr);
  EXPECT_EQ(N, (std::vector<std::u16string>{u"t", u"&item&1", u"&qty&1", u"&item&2", u"&qty&2", u"&item&3",
                                            u"&qty&3"}));
  // The writes trace through: qty of row 1 and item of row 2 became v, and the new row 3 is
  // collected with its empty item because its qty is filled.
  EXPECT_EQ(V, (std::vector<std::u16string>{u"b", u"pen", u"v", u"v", u"1", u"", u"v"}));
}

}  // namespace
}  // namespace render
