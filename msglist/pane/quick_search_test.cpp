// The quick search over a list control of message rows, with the window
// timers recorded and fired by the test and a recording edit box.

#include "msglist/pane/quick_search.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "model/message_record.h"
#include "widgets/treeview/xtv_view_core.h"
#include "msglist/model/ml_items.h"
#include "tests/support/recording_canvas.h"

namespace {

class TRow : public TMsgListItem {
public:
  explicit TRow(TMailMessage *AM) : M(AM) {}
  TMailMessage *GetMessage() override { return M; }
  TMailMessage *M;
};

class TFakeEdit : public IQSearchEdit {
public:
  std::u16string Text() override { return fText; }
  void SetText(const std::u16string &T) override {
    fText = T;
    if (OnChange) OnChange();
  }
  void SetSelection(int Start, int Length) override { SelStart = Start, SelLength = Length; }
  TQSearchLook Look() override { return fLook; }
  void SetLook(TQSearchLook L) override { fLook = L; }
  bool Focused() override { return fFocused; }
  bool CanFocus() override { return true; }
  void SetFocus() override { fFocused = true; }
  void ShowParent(bool Show) override { Shown = Show; }
  void PostChar(char16_t C) override { Posted += C; }
  void Cut() override {}
  void Copy() override {}
  void Paste() override {}
  void SelectAll() override {}
  // The user types: the text grows by one character.
  void Type(char16_t C) { SetText(fText + C); }

  std::function<void()> OnChange;
  std::u16string fText, Posted;
  TQSearchLook fLook = qslNormal;
  bool fFocused = false, Shown = false;
  int SelStart = -1, SelLength = -1;
};

struct TFreeMessage {
  void operator()(TMailMessage *M) const { M->Free(); }
};

class QuickSearch : public ::testing::Test {
protected:
  void SetUp() override {
    Core.Columns()->Add(1, 100);
    Core.SetClientSize(200, 300);
    Add("a@x", "Ann", "Hello WORLD");
    Add("b@x", "Robert Blake", "Minutes");
    Add("c@x", "Carl", "Lunch");
    Add("d@x", "Dora", "world news");
    QS.ListControl = [this] { return static_cast<TXTVControl *>(&Core); };
    QS.StartTimer = [this](WPARAM Id, std::uint32_t Ms) { Timers[Id] = Now + Ms; };
    QS.StopTimer = [this](WPARAM Id) { Timers.erase(Id); };
    QS.Beep = [this] { ++Beeps; };
    Edit.OnChange = [this] { QS.QSearchEditChange(); };
    QS.SetQSearchEdit(&Edit);
    Focus(0);
  }
  void Add(const char *Addr, const char *Name, const char *Subj) {
    Msgs.emplace_back(new TMailMessage());
    Msgs.back()->SetFromAddr(Addr);
    Msgs.back()->SetItem(6, Name);
    Msgs.back()->SetItem(13, Subj);
    Rows.push_back(std::make_unique<TRow>(Msgs.back().get()));
    Core.Nodes()->Add(0, Rows.back().get());
  }
  void Focus(int Row) { Core.Nodes()->SelectItemInRow(Row, xtssSelect, 0); }
  std::u16string FocusedSubject() {
    auto *R = dynamic_cast<TRow *>(Core.Nodes()->GetData(Core.Nodes()->SelectedItem()));
    return R ? R->M->SubjW() : u"";
  }
  // Time passes by Ms; due timers fire in order.
  void Advance(std::uint32_t Ms) {
    const std::uint32_t End = Now + Ms;
    for (;;) {
      auto Due = Timers.end();
      for (auto it = Timers.begin(); it != Timers.end(); ++it)
        if (it->second <= End && (Due == Timers.end() || it->second < Due->second)) Due = it;
      if (Due == Timers.end()) break;
      Now = Due->second;
      const WPARAM Id = Due->first;
      Timers.erase(Due);
      QS.TimerFired(Id);
    }
    Now = End;
  }
  void Type(const std::u16string &S) {
    QS.SetSearch(true);
    for (char16_t c : S) {
      Edit.Type(c);
      Advance(50);
    }
  }

  TFixedTextMeasurer Fixed;
  TXTreeViewCore Core{Fixed};
  std::vector<std::unique_ptr<TMailMessage, TFreeMessage>> Msgs;
  std::vector<std::unique_ptr<TRow>> Rows;
  TFakeEdit Edit;
  TMsgListQuickSearch QS{nullptr};
  std::map<WPARAM, std::uint32_t> Timers;
  std::uint32_t Now = 0;
  int Beeps = 0;
};

TEST_F(QuickSearch, LeavingAnEmptyBoxShowsThePlaceholderWithoutSearching) {
  EXPECT_EQ(Edit.Text(), u"Quick Search");
  EXPECT_EQ(Edit.Look(), qslPlaceholder);
  EXPECT_TRUE(Timers.empty());
  EXPECT_EQ(QS.GetQuickSearchText(), u"");
  QS.SetSearch(true);
  EXPECT_EQ(Edit.Text(), u"");
  EXPECT_EQ(Edit.Look(), qslNormal);
  EXPECT_TRUE(Timers.empty());
}

TEST_F(QuickSearch, ThreeQuickKeysRunOneSearchHalfASecondAfterTheLast) {
  Focus(1);
  Type(u"wor");  // the last key at 100 ms, now 150 ms
  EXPECT_EQ(QS.Searches, 0);
  Advance(499 - 50);  // 499 ms after the last key
  EXPECT_EQ(QS.Searches, 0);
  Advance(1);
  EXPECT_EQ(QS.Searches, 1);
  // From the focused message on: the second "world" after row 1.
  EXPECT_EQ(FocusedSubject(), u"world news");
  Advance(5000);
  EXPECT_EQ(QS.Searches, 1);
  EXPECT_EQ(Edit.Text(), u"wor");
  EXPECT_EQ(Edit.SelStart, 3);
  EXPECT_EQ(Edit.SelLength, 0);
}

TEST_F(QuickSearch, LowerCaseFindsCapitalsAndPartOfASenderName) {
  QS.SetSearch(true);
  QS.SetQuickSearchCommand(u"world");
  QS.QSearchEnabled = true;
  EXPECT_GT(QS.DoQSearch(0), 0);
  EXPECT_EQ(FocusedSubject(), u"Hello WORLD");
  QS.SetQuickSearchCommand(u"bert bl");
  QS.DoQSearch(0);
  EXPECT_EQ(FocusedSubject(), u"Minutes");
  EXPECT_TRUE(QSearchMessageMatches(Msgs[2].get(), u"C@X"));
  EXPECT_FALSE(QSearchMessageMatches(Msgs[2].get(), u"c@x"));
  EXPECT_FALSE(QSearchMessageMatches(nullptr, u"A"));
}

TEST_F(QuickSearch, NextAfterTheLastMatchWrapsAsTheBaseSearch) {
  QS.SetSearch(true);
  QS.SetQuickSearchCommand(u"world");
  QS.DoQSearch(0);
  EXPECT_EQ(FocusedSubject(), u"Hello WORLD");
  QS.QSearchNext();
  EXPECT_EQ(FocusedSubject(), u"world news");
  QS.QSearchNext();
  EXPECT_EQ(FocusedSubject(), u"Hello WORLD");
  QS.QSearchPrev();
  EXPECT_EQ(FocusedSubject(), u"world news");
  EXPECT_EQ(Beeps, 0);
}

TEST_F(QuickSearch, NoMatchTurnsTheBoxRedAndBeepsOnce) {
  Type(u"zz");
  Advance(1000);
  EXPECT_EQ(Edit.Look(), qslNotFound);
  EXPECT_EQ(Beeps, 1);
  QS.QSearchNext();
  EXPECT_EQ(Beeps, 1);
  EXPECT_EQ(FocusedSubject(), u"Hello WORLD");  // the focus stays
  Edit.SetText(u"lun");
  Advance(1000);
  EXPECT_EQ(Edit.Look(), qslNormal);
  EXPECT_EQ(FocusedSubject(), u"Lunch");
}

TEST_F(QuickSearch, TypingIntoTheListOpensTheBoxButNotForExpandKeys) {
  for (char16_t c : {u'+', u'-', u'*', u' '}) EXPECT_FALSE(QS.XMLVKeyPress(c)) << int(c);
  EXPECT_FALSE(Edit.Shown);
  EXPECT_EQ(Edit.Posted, u"");
  EXPECT_TRUE(QS.XMLVKeyPress(u'w'));
  EXPECT_TRUE(Edit.Shown);
  EXPECT_TRUE(Edit.Focused());
  EXPECT_EQ(Edit.Posted, u"w");
  EXPECT_TRUE(QS.fQSearchShowed);
  int Focused = 0;
  QS.FocusList = [&] { ++Focused; };
  QS.HideQSearch();
  EXPECT_FALSE(Edit.Shown);
  EXPECT_EQ(Focused, 1);
}

TEST_F(QuickSearch, AnEmptyTextClearsTheCommandAtOnce) {
  Type(u"lu");
  Advance(1000);
  EXPECT_EQ(QS.GetQuickSearchText(), u"lu");
  Edit.SetText(u"");
  EXPECT_EQ(QS.GetQuickSearchText(), u"");
  std::u16string ToTab = u"unset";
  QS.OnSearchToTab = [&](const std::u16string &T) { ToTab = T; };
  QS.QSearchFilter();
  EXPECT_EQ(ToTab, u"");
}

// Enter in the box makes the text typed so far a tab at once, which narrows
// the list; the search that the typing would have run does not follow.
TEST_F(QuickSearch, EnterTurnsTheTypedTextIntoATabAtOnce) {
  std::vector<std::u16string> ToTab;
  QS.OnSearchToTab = [&](const std::u16string &T) { ToTab.push_back(T); };
  Type(u"wor");
  QS.QSearchEditReturn();
  EXPECT_EQ(ToTab, std::vector<std::u16string>{u"wor"});
  Advance(5000);
  EXPECT_EQ(QS.Searches, 0);
  EXPECT_EQ(ToTab.size(), 1u);
  EXPECT_EQ(QS.GetQuickSearchText(), u"wor");
}

}  // namespace
