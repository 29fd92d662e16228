/*
 * Tests the condition editor frame by loading condition text with SetText, acting on the lines and
 * groups under Root() or on their Qt controls, and comparing what Text() writes back. In that text
 * a brace opens or closes a group, and a line holds its logic digit, its kind number and the
 * fields of that kind, parted by backquotes. Later tests check the pieces beneath the frame:
 * ParseControlSet splits a control description, and MakeListControl turns one part of it into a
 * widget. Pickers take their data from hooks in Root()->fSelectors, which the tests replace with
 * lambdas.
 */
#include "filters/ui/condition_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>

#include <map>

#include "filters/engine/text_conditions.h"

namespace {

// Converts to UTF-8 so that a failed comparison prints readable text instead of char16_t values.
std::string A(const std::u16string &S) { return QString::fromStdU16String(S).toStdString(); }

class ConditionFrameTest : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture for each test, so neither the frame nor its hooks carry over
  // from one test to the next.
  void SetUp() override {
    fFrame.resize(700, 400);
    fFrame.Setup();
    // The header names would otherwise come from the configuration store.
    fFrame.Root()->fSelectors.HeaderNames = [] { return std::vector<std::u16string>{u"Subject", u"X-Spam"}; };
  }
  TIFContainerLine *Line(TIFContainerList *G, int I) { return dynamic_cast<TIFContainerLine *>(G->GetItem(I)); }
  TIFContainerList *Group(TIFContainerList *G, int I) { return dynamic_cast<TIFContainerList *>(G->GetItem(I)); }
  TConditionFrame fFrame;
};

TEST_F(ConditionFrameTest, ShortTextGivesOneEmptySenderLine) {
  // None of these texts holds an item, and the last one does not even close its brace; the frame
  // still has to offer one line to edit.
  for (const char16_t *text : {u"{\r\n}", u"", u"{"}) {
    fFrame.SetText(text);
    TIFContainerList *root = fFrame.Root();
    ASSERT_EQ(root->Count(), 1) << A(text);
    TIFContainerLine *l = Line(root, 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->KindWord()->ItemIndex(), 0);
    EXPECT_EQ(l->Selector(), nullptr);
    // The blank stands where the logic digit would be; then come kind 0, comparison 0 and a text
    // field with nothing in it.
    EXPECT_EQ(A(fFrame.Text()), "{\r\n `0`0`\r\n}") << A(text);
    // The line was added by loading and not by an edit, so it must not mark the frame as changed.
    EXPECT_FALSE(fFrame.Changed());
  }
}

TEST_F(ConditionFrameTest, InnerGroupLeftOpenTakesTheRemainingLines) {
  // The single closing brace ends the inner group and the end of the text closes the root, so b
  // and c both belong to the group. Text() then writes both braces.
  fFrame.SetText(u"{\r\n0`2`0`a\r\n{1\r\n0`0`0`b\r\n1`1`0`c\r\n}");
  TIFContainerList *root = fFrame.Root();
  ASSERT_EQ(root->Count(), 2);
  TIFContainerList *g = Group(root, 1);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Count(), 2);
  EXPECT_EQ(A(fFrame.Text()), "{\r\n `2`0`a\r\n{1\r\n `0`0`b\r\n1`1`0`c\r\n}\r\n}");
}

TEST_F(ConditionFrameTest, FirstItemsHaveNoLogicWordAndWriteABlank) {
  // The 2 before a and the 1 before x sit on first items, which have nothing before them to
  // combine with, so both digits are dropped and come back as blanks. The group's own digit 3
  // stays, because the group is the root's third item.
  fFrame.SetText(u"{\r\n2`2`0`a\r\n1`4`1`b\r\n{3\r\n1`0`0`x\r\n2`1`0`y\r\n}\r\n}");
  TIFContainerList *root = fFrame.Root();
  EXPECT_EQ(Line(root, 0)->Selector(), nullptr);
  ASSERT_NE(Line(root, 1)->Selector(), nullptr);
  EXPECT_EQ(A(Line(root, 1)->Selector()->CaptionW()), "OR");
  TIFContainerList *g = Group(root, 2);
  ASSERT_NE(g->Selector(), nullptr);
  EXPECT_EQ(A(g->Selector()->CaptionW()), "OR NOT");
  EXPECT_EQ(Line(g, 0)->Selector(), nullptr);
  EXPECT_EQ(A(fFrame.Text()), "{\r\n `2`0`a\r\n1`4`1`b\r\n{3\r\n `0`0`x\r\n2`1`0`y\r\n}\r\n}");
}

TEST_F(ConditionFrameTest, NewBlockHasGroupBoxOneEmptyLineAndAnd) {
  fFrame.SetText(u"{\r\n0`2`0`a\r\n}");
  TIFContainerList *root = fFrame.Root();
  // The block button works from the active control, so the test first makes a word of the existing
  // line active; the new group then lands after that line.
  fFrame.SetActiveControl(Line(root, 0)->KindWord());
  fFrame.bBlockClick();
  ASSERT_EQ(root->Count(), 2);
  TIFContainerList *g = Group(root, 1);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->GroupBox(), nullptr);
  EXPECT_EQ(g->Count(), 1);
  ASSERT_NE(g->Selector(), nullptr);
  EXPECT_EQ(A(g->Selector()->CaptionW()), "AND");
  EXPECT_EQ(fFrame.ActiveControl(), g->Selector());
  EXPECT_TRUE(fFrame.Changed());
  EXPECT_EQ(A(fFrame.Text()), "{\r\n `2`0`a\r\n{0\r\n `0`0`\r\n}\r\n}");
  // The group's line is inside its group box.
  EXPECT_EQ(Line(g, 0)->KindWord()->parentWidget(), g->GroupBox());
}

TEST_F(ConditionFrameTest, DeletingTheOnlyLineOfAGroupReadsBackAsOneEmptyLine) {
  fFrame.SetText(u"{\r\n0`2`0`a\r\n{0\r\n0`4`1`b\r\n}\r\n}");
  TIFContainerList *g = Group(fFrame.Root(), 1);
  fFrame.SetActiveControl(Line(g, 0)->KindWord());
  fFrame.bDeleteClick();
  // Deleting leaves the group truly empty and Text() writes it that way. The replacement line
  // appears when that text is loaded again, not at the delete.
  EXPECT_EQ(g->Count(), 0);
  EXPECT_TRUE(fFrame.Changed());
  const std::u16string text = fFrame.Text();
  EXPECT_EQ(A(text), "{\r\n `2`0`a\r\n{0\r\n}\r\n}");
  fFrame.SetText(text);
  // The group is fetched again because g was taken from the tree of the earlier load.
  TIFContainerList *again = Group(fFrame.Root(), 1);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->Count(), 1);
  EXPECT_EQ(A(fFrame.Text()), "{\r\n `2`0`a\r\n{0\r\n `0`0`\r\n}\r\n}");
}

TEST_F(ConditionFrameTest, DeleteMovesFocusToTheNextItem) {
  fFrame.SetText(u"{\r\n0`2`0`a\r\n0`4`0`b\r\n0`0`0`c\r\n}");
  TIFContainerList *root = fFrame.Root();
  fFrame.SetActiveControl(Line(root, 1)->KindWord());
  fFrame.bDeleteClick();
  ASSERT_EQ(root->Count(), 2);
  // The former third line has moved up to index 1 and takes the focus. It keeps its logic digit 0
  // in the text, since it is still not the first item.
  EXPECT_EQ(fFrame.ActiveControl(), Line(root, 1)->KindWord());
  EXPECT_EQ(A(fFrame.Text()), "{\r\n `2`0`a\r\n0`0`0`c\r\n}");
}

TEST_F(ConditionFrameTest, SwitchingSubjectToSenderKeepsComparisonAndText) {
  // Kind 2 with comparison 4 and the text hello. Both fields must survive the change to kind 0,
  // which has fields of the same names.
  fFrame.SetText(u"{\r\n0`2`4`hello\r\n}");
  TIFContainerLine *l = Line(fFrame.Root(), 0);
  auto *memo = dynamic_cast<QPlainTextEdit *>(l->FindVar("text")->Control());
  ASSERT_NE(memo, nullptr);
  // Typing into the real widget, rather than setting the field's value, checks that the control
  // reports its change up to the frame.
  memo->setPlainText("typed words");
  EXPECT_TRUE(fFrame.Changed());
  l->KindWord()->ChooseItem(0);
  // The fields are looked up by name again after the switch, and memo is left alone, since a
  // change of kind may replace the controls.
  EXPECT_EQ(A(l->FindVar("presence")->GetText()), "4");
  EXPECT_EQ(A(l->FindVar("text")->GetText()), "typed words");
  EXPECT_EQ(A(fFrame.Text()), "{\r\n `0`4`typed words\r\n}");
}

// A value each control kind can show exactly.
std::u16string SampleValue(const std::u16string &Kind) {
  // Each value is already in the form its control writes back, such as four digits for a time, so
  // that the text can be compared exactly. A kind that is not listed gets an empty value.
  static const std::map<std::u16string, std::u16string> v{
      {u"d", u"1"},         {u"sc", u"3"},           {u"vs", u"2"},      {u"n", u"7"},
      {u"e", u"some text"}, {u"hfl", u"X-Spam"},     {u"fl", u"\\\\Acc\\Inbox"},
      {u"mfl", u"\\\\Acc\\Sent"}, {u"time", u"0930"}, {u"date", u"20240102T030405Z"},
      {u"cg", u"0"},        {u"ab", u"B1,B2"},       {u"ag", u"g1+g2"},  {u"te", u"tag1,tag2"},
      {u"ti", u"2"},        {u"af", u"4"},           {u"mf", u"5"},      {u"ssc", u"0"},
      {u"flags", u"3"}};
  const auto it = v.find(Kind);
  return it == v.end() ? u"" : it->second;
}

TEST_F(ConditionFrameTest, EveryConditionKindRoundTripsThroughItsControls) {
  for (const TMsgFilterClass *C : FilterClassTable()) {
    // The table can hold null entries, which stand for no kind.
    if (!C) continue;
    std::map<std::string, std::u16string> kinds;
    for (const TControlDescription &d : ParseControlSet(C->GetControlSetW())) kinds[d.Name] = d.Kind;
    // Starts with a blank for the logic digit, as this is the first item of the root; a digit here
    // would not come back and the final comparison would fail.
    std::u16string line = u" `" + QString::number(C->ID).toStdU16String();
    // The field order is a list of names parted by colons, and it sets the order of values in the
    // text. The control set may be in another order, hence the lookup by name.
    const QStringList fields = QString::fromStdU16String(C->GetFieldOrderStr()).split(':', Qt::SkipEmptyParts);
    for (const QString &f : fields) {
      const auto it = kinds.find(f.toStdString());
      // A field without a control keeps its value as it came.
      const std::u16string value = it == kinds.end() ? u"kept" : SampleValue(it->second);
      // Escaped first, so that a value is written in the same form that Text() uses.
      line += u'`' + EscapeFieldHex(value);
    }
    const std::u16string text = u"{\r\n" + line + u"\r\n}";
    fFrame.SetText(text);
    TIFContainerLine *l = Line(fFrame.Root(), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->KindWord()->ItemIndex(), static_cast<int>(C->ID)) << C->ClassName;
    for (const auto &[name, kind] : kinds) {
      // Asks the factory whether it knows the kind at all, so a control is expected on the line
      // only where one can be made.
      if (MakeListControl(kind, name, {}, nullptr, nullptr)) {
        EXPECT_NE(l->FindVar(name), nullptr) << C->ClassName << " " << name;
      }
    }
    EXPECT_EQ(A(fFrame.Text()), A(text)) << C->ClassName;
  }
}

// ---- The controls of a line

TEST(ConditionControlsTest, ParsingKeepsQuotedCommasAndDoubledQuotes) {
  // The rows cover a comma inside quotes, a doubled quote read as one, an entry without a name
  // being dropped, an unknown kind being passed on, and a name that loses its blank while the text
  // around its quoted setup is ignored.
  struct Case {
    const char16_t *Set;
    std::vector<std::string> Names, Kinds, Setups;
  } cases[] = {
      {u"presence:sc,text:e", {"presence", "text"}, {"sc", "e"}, {"", ""}},
      {u"a:d:\"x,y\",b:n", {"a", "b"}, {"d", "n"}, {"x,y", ""}},
      {u"a:d:\"say \"\"hi\"\"\"", {"a"}, {"d"}, {"say \"hi\""}},
      {u":d:\"FltMsgIsIsNot\",b:e", {"b"}, {"e"}, {""}},
      {u"a:zz,b:e", {"a", "b"}, {"zz", "e"}, {"", ""}},
      {u"a b:d:pre\"Name\"junk", {"ab"}, {"d"}, {"Name"}},
  };
  for (const Case &c : cases) {
    const auto r = ParseControlSet(c.Set);
    // Stops the test on a wrong count, because the loop below indexes r and the expected lists
    // together.
    ASSERT_EQ(r.size(), c.Names.size()) << A(c.Set);
    for (std::size_t i = 0; i < r.size(); ++i) {
      EXPECT_EQ(r[i].Name, c.Names[i]) << A(c.Set);
      EXPECT_EQ(A(r[i].Kind), c.Kinds[i]) << A(c.Set);
      EXPECT_EQ(A(r[i].SetupName), c.Setups[i]) << A(c.Set);
    }
  }
  // An unknown kind makes no control.
  EXPECT_EQ(MakeListControl(u"zz", "a", {}, nullptr, nullptr), nullptr);
  // Kinds match without regard to case: SC makes the same control as sc.
  EXPECT_NE(MakeListControl(u"SC", "a", {}, nullptr, nullptr), nullptr);
}

TEST(ConditionControlsTest, DropDownItemsFromTheirSetup) {
  struct Case {
    const char16_t *SetupName;
    std::vector<std::string> Items;
  } cases[] = {
      {u"FltMsgIsIsNot", {"is", "is not"}},
      {u"NoSuchText", {"-"}},
      {u"", {"-"}},
  };
  for (const Case &c : cases) {
    // The setup is a text name that SetupUIText resolves first. An unknown name still gives a list
    // with the one item -, so the control has something to show.
    auto ctl = MakeListControl(u"d", "x", SetupUIText(c.SetupName), nullptr, nullptr);
    auto *w = dynamic_cast<TPellamStaticText *>(ctl->Control());
    ASSERT_NE(w, nullptr);
    std::vector<std::string> items;
    for (const auto &s : w->Items()) items.push_back(A(s));
    EXPECT_EQ(items, c.Items) << A(c.SetupName);
    EXPECT_EQ(w->ItemIndex(), 0);
  }
  TPellamStaticText t;
  // The middle part is empty and shows as -, which keeps c at index 2. An index past the end reads
  // as a blank, and setting 9 stops at the last item, 2.
  t.SetItemsTextW(u"a||c");
  EXPECT_EQ(A(t.GetItemTextW(1)), "-");
  EXPECT_EQ(A(t.GetItemTextW(7)), " ");
  t.SetItemIndex(9);
  EXPECT_EQ(t.ItemIndex(), 2);
  int changes = 0;
  t.OnChange = [&] { ++changes; };
  // Choosing the item that is already current does not fire OnChange. The two changes counted
  // below are the rotation, which wraps from 2 to 0, and the search for c, which goes from 0 to 2.
  t.ChooseItem(2);
  EXPECT_EQ(changes, 0);
  t.RotateCurrent(false);
  EXPECT_EQ(t.ItemIndex(), 0);
  t.SearchChar(u'c');
  EXPECT_EQ(t.ItemIndex(), 2);
  EXPECT_EQ(changes, 2);
  // Style 0 swaps in four fixed items and shows the first, although the index was 2 before. Style
  // 13 leaves the list without items.
  t.SetItemsStyle(0);
  EXPECT_EQ(A(t.CaptionW()), "AND");
  EXPECT_EQ(t.ItemCount(), 4);
  t.SetItemsStyle(13);
  EXPECT_EQ(t.ItemCount(), 0);
}

TEST(ConditionControlsTest, NumberRangesFromTheSetup) {
  // The setup reads as maximum, minimum and step: 100|5|10 gives 5 to 100 in tens. In 100|x|0 the
  // unreadable minimum becomes 0 and the step of 0 becomes 1.
  struct Case {
    const char16_t *Setup;
    int Min, Max, Step;
  } cases[] = {
      {u"100", 0, 100, 1},
      {u"100|5|10", 5, 100, 10},
      {u"100|x|0", 0, 100, 1},
      {u"", 0, 2147483647, 1},
  };
  for (const Case &c : cases) {
    auto ctl = MakeListControl(u"n", "size", c.Setup, nullptr, nullptr);
    auto *s = dynamic_cast<QSpinBox *>(ctl->Control());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->minimum(), c.Min) << A(c.Setup);
    EXPECT_EQ(s->maximum(), c.Max) << A(c.Setup);
    EXPECT_EQ(s->singleStep(), c.Step) << A(c.Setup);
  }
  auto ctl = MakeListControl(u"n", "size", u"100", nullptr, nullptr);
  // Text that is not a number gives 0, and 250 is cut to the maximum of 100.
  ctl->SetText(u"abc");
  EXPECT_EQ(A(ctl->GetText()), "0");
  ctl->SetText(u"250");
  EXPECT_EQ(A(ctl->GetText()), "100");
}

TEST_F(ConditionFrameTest, ControlValuesOfPickersAndGroups) {
  TIFContainerList *root = fFrame.Root();
  // The ids differ from the positions on purpose: 23 has to come back as 23 and not as index 2.
  root->fSelectors.ColourGroups = [] {
    return std::vector<TColourGroupInfo>{{u"<Generic Group>", 0}, {u"Work", 17}, {u"Home", 23}};
  };
  fFrame.SetText(u"{\r\n}");
  TIFContainerLine *l = Line(root, 0);
  auto cg = MakeListControl(u"cg", "group", {}, nullptr, l);
  cg->SetText(u"23");
  EXPECT_EQ(A(cg->GetText()), "23");
  cg->SetText(u"not a number");
  EXPECT_EQ(A(cg->GetText()), "0");
  // No group has the id 99, so the first one is shown.
  cg->SetText(u"99");
  EXPECT_EQ(dynamic_cast<TPellamStaticText *>(cg->Control())->ItemIndex(), 0);

  // A folder the account does not have keeps its name after OK.
  bool asked = false;
  // Stands in for the folder dialog. No folder matches the names, so nothing arrives checked, and
  // true means OK.
  root->fSelectors.SelectFolders = [&](const std::u16string &title, std::vector<TMailFolder *> &checked) {
    asked = true;
    EXPECT_EQ(A(title), "Select source folder(s)");
    EXPECT_TRUE(checked.empty());
    return true;
  };
  auto fl = MakeListControl(u"fl", "folders", u"\\\\Nobody\\Missing ; Other", nullptr, l);
  auto *be = fl->Control();
  ASSERT_NE(be, nullptr);
  auto *button = be->findChild<QToolButton *>();
  ASSERT_NE(button, nullptr);
  button->click();
  // Shows that the click reached the hook; without this check the expectations inside the lambda
  // could be skipped unnoticed.
  EXPECT_TRUE(asked);
  // The names come through unchanged except for the blanks around the semicolon.
  EXPECT_EQ(A(fl->GetText()), "\\\\Nobody\\Missing;Other");

  root->fSelectors.AddressBooks = [] {
    return std::vector<TAddrBookInfo>{{u"b1", u"Friends"}, {u"B2", u"Work"}, {u"b3", u"Other"}};
  };
  // Ids are matched without regard to case, so b2 finds B2 and shows Work, while the stored text
  // keeps its own spelling.
  auto ab = MakeListControl(u"ab", "books", u"B1,b2", nullptr, l);
  EXPECT_EQ(A(ab->GetText()), "B1,b2");
  EXPECT_EQ(ab->Control()->findChild<QLineEdit *>()->text(), "Friends,Work");

  auto tm = MakeListControl(u"time", "from", {}, nullptr, l);
  // Hours and minutes are read apart: in x930 the hour part x9 fails and becomes 0, while the
  // minutes stay 30.
  for (const auto &[in, out] : std::vector<std::pair<std::u16string, std::string>>{
           {u"0930", "0930"}, {u"2359", "2359"}, {u"x930", "0030"}, {u"", "0000"}}) {
    tm->SetText(in);
    EXPECT_EQ(A(tm->GetText()), out) << A(in);
  }
  auto dt = MakeListControl(u"date", "date", {}, nullptr, l);
  dt->SetText(u"20240102T030405Z");
  EXPECT_EQ(A(dt->GetText()), "20240102T030405Z");
  dt->SetText(u"");
  EXPECT_EQ(A(dt->GetText()), "20240102T030405Z");
  // An unreadable date falls back to today.
  dt->SetText(u"garbage");
  EXPECT_EQ(dynamic_cast<QDateTimeEdit *>(dt->Control())->date(), QDate::currentDate());
}

TEST_F(ConditionFrameTest, LeftAndRightAtTheEdgesOfAnEditMoveTheFocus) {
  fFrame.SetText(u"{\r\n0`2`0`ab\r\n}");
  fFrame.show();
  fFrame.activateWindow();
  TIFContainerLine *l = Line(fFrame.Root(), 0);
  auto *memo = dynamic_cast<QPlainTextEdit *>(l->FindVar("text")->Control());
  QWidget *presence = l->FindVar("presence")->Control();
  memo->setFocus();
  // textCursor() returns a copy, so the caret moves only once the cursor is set back on the memo.
  QTextCursor c = memo->textCursor();
  c.setPosition(1);
  memo->setTextCursor(c);
  QKeyEvent inside(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QApplication::sendEvent(memo, &inside);
  EXPECT_EQ(memo->textCursor().position(), 0);
  // The caret is now at 0 and cannot go further left, so the same key passes the focus to the
  // control before the memo.
  QKeyEvent atStart(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QApplication::sendEvent(memo, &atStart);
  EXPECT_EQ(fFrame.focusWidget(), presence);
}

TEST_F(ConditionFrameTest, KindWordStepsThroughTheKindsOfItsContext) {
  fFrame.SetText(u"{\r\n}");
  TFilterConditionText *k = Line(fFrame.Root(), 0)->KindWord();
  EXPECT_EQ(A(k->CaptionW()), A(TMsgSenderFilter::StaticClass().EditorNameW()));
  // One step each way must end on the starting kind, and one more step must leave it.
  k->RotateCurrent(true);
  k->RotateCurrent(false);
  EXPECT_EQ(k->ItemIndex(), 0);
  const int start = k->CurrentPositionIdx();
  k->RotateCurrent(false);
  EXPECT_NE(k->CurrentPositionIdx(), start);
  // The search ignores case, so the caption found may begin with either form of the letter.
  k->SearchChar(u's');
  const std::u16string name = k->CaptionW();
  ASSERT_FALSE(name.empty());
  EXPECT_TRUE(name[0] == u'S' || name[0] == u's') << A(name);
  QMenu m;
  k->BuildMenu(m);
  ASSERT_NE(m.defaultAction(), nullptr);
  // The menu action carries the kind number as its data, and the default action marks the current
  // kind.
  EXPECT_EQ(m.defaultAction()->data().toInt(), k->ItemIndex());
}

}  // namespace
