/*
 * Checks the find bar first with a fake viewer and fake widgets, then inside a message view frame.
 * The fixture wires the bar's callbacks to its own members, so a test sets the box's text, the
 * options or the current viewer and then calls the bar as the frame would. No time passes: TimerMs
 * holds the last requested delay, or 0 after a stop, and a test calls TimerExpired itself.
 */
#include "viewer/frame/find_bar.h"

#include <gtest/gtest.h>

#include "config/config_items_test_support.h"
#include "config/input_history.h"
#include "model/account.h"
#include "viewer/frame/frame_parts_test_support.h"

namespace {

// A viewer that searches its own text and records what it was asked.
class TSearchingViewer : public TMsgPartViewer {
public:
  TSearchingViewer(bool ACanSearch, std::u16string AText)
      : TMsgPartViewer(nullptr), CanSearch(ACanSearch), Text(std::move(AText)) {}
  void DestroyCtl() override {}
  void Activate(TViewParent *) override {}
  TViewControl *MainControl() override { return nullptr; }
  bool LoadContent(TAttach &, std::int64_t &) override { return true; }
  void ClearContent() override {}
  TMsgPartViewType ViewType() override { return vtText; }
  TVFViewSearchCapabilities SearchCapabilities() override {
    return CanSearch ? TVFViewSearchCapabilities{vfscSearch, vfscSelectAll, vfscUseCase, vfscWholeWords, vfscRegEx}
                     : TVFViewSearchCapabilities{};
  }
  bool Search(const std::u16string &T, TVFViewSearchCapabilities O) override {
    Searches.push_back({T, O});
    // The options are recorded but do not affect the match, so the tests can check them apart from
    // the result.
    HasCurrent = Text.find(T) != std::u16string::npos;
    return HasCurrent;
  }
  bool SearchNext(TVFViewSearchCapability D) override {
    Nexts.push_back(D);
    // A step succeeds only while there is a match, which lets a test steer DirectionClick between
    // stepping and starting a new search.
    return HasCurrent;
  }
  void ClearSearch() override {
    ++Cleared;
    HasCurrent = false;
  }

  struct TSearch {
    std::u16string Text;
    TVFViewSearchCapabilities Options;
  };
  bool CanSearch;
  std::u16string Text;
  bool HasCurrent = false;
  std::vector<TSearch> Searches;
  std::vector<TVFViewSearchCapability> Nexts;
  int Cleared = 0;
};

// Setting Box notifies nobody, so a test calls TextChanged or TimerExpired after it.
class TRecordedFindControls : public TFindBarControls {
public:
  void SetBarVisible(bool V) override { Visible = V; }
  std::u16string Text() override { return Box; }
  void SetNotFoundColours(bool R) override { Red = R; }
  void SetList(const std::vector<std::u16string> &L) override { List = L; }
  bool ShowAll() override { return All; }
  bool CaseSensitive() override { return Case; }
  bool WholeWords() override { return Whole; }
  bool RegEx() override { return Rx; }
  void FocusBox() override { ++Focused; }

  bool Visible = false, Red = false, All = false, Case = false, Whole = false, Rx = false;
  int Focused = 0;
  std::u16string Box;
  std::vector<std::u16string> List;
};

class FindBarTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The controls and the history must be in place before LoadHistory, which reads the one and
    // fills the other.
    Bar.SetControls(&C);
    Bar.CurrentViewer = [this] { return Current; };
    Bar.HasMessage = [] { return true; };
    Bar.History = [this] { return &History; };
    Bar.StartTimer = [this](int Ms) { TimerMs = Ms; };
    Bar.StopTimer = [this] { TimerMs = 0; };
    History.Add(TVFFindBar::kHistoryID, u"older");
    Bar.LoadHistory();
  }
  std::vector<std::u16string> Stored() {
    TStringList L;
    History.GetList(TVFFindBar::kHistoryID, L);
    std::vector<std::u16string> R;
    for (int i = 0; i < L.GetCount(); ++i) R.push_back(L.Get(i));
    return R;
  }
  TSearchingViewer Text{true, u"Hello Bob, see you"};
  TSearchingViewer Picture{false, u""};
  TMsgPartViewer *Current = &Text;
  TRecordedFindControls C;
  TInputHistory History;
  TVFFindBar Bar;
  int TimerMs = 0;
};

// The wish to search survives parts that cannot be searched; only the visible bar comes and goes
// with the viewer.
TEST_F(FindBarTest, StaysHiddenOnAPicturePartAndShowsOnATextPart) {
  Current = &Picture;
  Bar.MessageFind();
  EXPECT_TRUE(Bar.SearchVisible());
  EXPECT_FALSE(C.Visible);
  Current = &Text;
  Bar.ViewerChanged();
  EXPECT_TRUE(C.Visible);
  // A visible bar searches again for the new viewer.
  EXPECT_EQ(TimerMs, 500);
  Current = &Picture;
  Bar.ViewerChanged();
  EXPECT_FALSE(C.Visible);
  EXPECT_TRUE(Bar.SearchVisible());
}

TEST_F(FindBarTest, ATextNotFoundTurnsTheBoxRedAndAnEmptyBoxIsNormalAgain) {
  Bar.MessageFind();
  EXPECT_EQ(C.Focused, 1);
  C.Box = u"nowhere";
  Bar.TextChanged();
  EXPECT_EQ(TimerMs, 500);
  Bar.TimerExpired();
  // TimerExpired stops the timer before it searches, so the delay does not run again.
  EXPECT_EQ(TimerMs, 0);
  EXPECT_TRUE(C.Red);
  C.Box = u"";
  // Emptying the box restores the colours at once, without waiting for the timer.
  Bar.TextChanged();
  EXPECT_FALSE(C.Red);
  C.Box = u"Bob";
  Bar.TimerExpired();
  EXPECT_FALSE(C.Red);
  EXPECT_TRUE(Bar.LastSearchOK());
}

TEST_F(FindBarTest, ClosingAfterASuccessfulSearchPutsTheTextAtTheTopOfTheHistory) {
  Bar.MessageFind();
  C.Box = u"missing";
  Bar.TimerExpired();
  // "missing" was not found, so closing clears the viewer's search but stores nothing.
  Bar.KeyDown(TFindKey::CtrlF);
  EXPECT_FALSE(C.Visible);
  EXPECT_EQ(Text.Cleared, 1);
  EXPECT_EQ(Stored(), (std::vector<std::u16string>{u"older"}));

  Bar.MessageFind();
  C.Box = u"Bob";
  Bar.TimerExpired();
  Bar.CloseClick();
  EXPECT_EQ(Stored(), (std::vector<std::u16string>{u"Bob", u"older"}));
  EXPECT_EQ(C.List, (std::vector<std::u16string>{u"Bob", u"older"}));
  // An earlier text found again moves up.
  Bar.MessageFind();
  // The viewer's text must contain the word, or the search fails and closing would not move it up.
  Text.Text += u" older";
  C.Box = u"older";
  Bar.TimerExpired();
  // MessageFind toggles: the bar is open here, so this call closes it and remembers the text.
  Bar.MessageFind();
  EXPECT_EQ(C.List, (std::vector<std::u16string>{u"older", u"Bob"}));
}

TEST_F(FindBarTest, EnterWithANewTextSearchesFromTheTopAndTheKeysMoveBetweenMatches) {
  Bar.MessageFind();
  C.Box = u"see";
  // No search has run yet, so the step forward fails and Enter falls back to a new search without
  // waiting for the timer.
  EXPECT_TRUE(Bar.KeyDown(TFindKey::Enter));
  ASSERT_EQ(Text.Searches.size(), 1u);
  EXPECT_EQ(Text.Searches[0].Text, u"see");
  // The options passed to a search hold just the four option boxes, not the direction that was
  // asked for.
  EXPECT_FALSE(Text.Searches[0].Options.Has(vfscBackward));
  // Found by a button: the text is remembered at once.
  EXPECT_EQ(Stored().front(), u"see");

  EXPECT_TRUE(Bar.KeyDown(TFindKey::AltRight));
  EXPECT_TRUE(Bar.KeyDown(TFindKey::AltLeft));
  Bar.DirectionClick(vfscFirst);
  Bar.DirectionClick(vfscLast);
  // The first vfscForward is the failed step of Enter; the second comes from AltRight.
  EXPECT_EQ(Text.Nexts, (std::vector<TVFViewSearchCapability>{vfscForward, vfscForward, vfscBackward, vfscFirst,
                                                               vfscLast}));
  EXPECT_EQ(Text.Searches.size(), 1u) << "a current search moves on";
  EXPECT_FALSE(Bar.KeyDown(TFindKey::Other));
  EXPECT_TRUE(Bar.KeyDown(TFindKey::CtrlF));
  EXPECT_FALSE(Bar.SearchVisible());
}

TEST_F(FindBarTest, TheOptionBoxesMapToTheViewersSearchOptions) {
  Bar.MessageFind();
  C.Box = u"Hello";
  // The rows with one option each reveal swapped flags; the last row shows that the flags add up.
  struct {
    bool All, Case, Whole, Rx;
    TVFViewSearchCapabilities Want;
  } Cases[] = {
      {false, false, false, false, {}},
      {true, false, false, false, {vfscSelectAll}},
      {false, true, false, false, {vfscUseCase}},
      {false, false, true, false, {vfscWholeWords}},
      {false, false, false, true, {vfscRegEx}},
      {true, true, true, true, {vfscSelectAll, vfscUseCase, vfscWholeWords, vfscRegEx}},
  };
  for (const auto &K : Cases) {
    C.All = K.All;
    C.Case = K.Case;
    C.Whole = K.Whole;
    C.Rx = K.Rx;
    // Cleared for each row, so that the size check counts this row's search alone.
    Text.Searches.clear();
    Bar.OptionClicked();
    ASSERT_EQ(Text.Searches.size(), 1u);
    EXPECT_EQ(Text.Searches[0].Options, K.Want);
  }
  // An empty box searches nothing when an option changes.
  C.Box = u"";
  Text.Searches.clear();
  Bar.OptionClicked();
  EXPECT_TRUE(Text.Searches.empty());
}

// The bar in the frame: timer 22 searches the shown text part.
class FindBarInFrameTest : public ConfigItemsTest {};

// Runs the whole path with a loaded message: the account's history fills the box, the frame's
// timer starts the search and closing stores the text.
TEST_F(FindBarInFrameTest, TheFramesTimerSearchesTheShownTextPart) {
  SetMainThread();
  TRecordedFrameControls Controls;
  TParsedMessages Msgs;
  TMsgViewFrame F(Controls);
  F.Setup(false, 0, nullptr);
  TRecordedFindControls Box;
  F.FindBar().SetControls(&Box);
  TUser U;
  U.AfterConstruction();
  U.SetName(u"finder");
  // Filled before the message is loaded, because loading is what brings the account's list into
  // the box.
  U.History()->Add(TVFFindBar::kHistoryID, u"earlier");
  TMsgContent *C = Msgs.Load("From: a@example.org\r\nSubject: s\r\nContent-Type: text/plain\r\n\r\nHello Bob\r\n");
  C->User = &U;
  F.LoadMessage(C);
  // The box lists the account's earlier search texts.
  EXPECT_EQ(Box.List, std::vector<std::u16string>{u"earlier"});
  ASSERT_NE(F.CurrentViewer(), nullptr);
  F.FindBar().MessageFind();
  ASSERT_TRUE(Box.Visible);
  Box.Box = u"Bob";
  F.FindBar().TextChanged();
  EXPECT_EQ(Controls.Timers[vf_timer::Search], 500);
  F.OnTimer(vf_timer::Search);
  // The bar stops the timer through the frame when it expires, so no entry is left.
  EXPECT_FALSE(Controls.Timers.count(vf_timer::Search));
  EXPECT_TRUE(F.FindBar().LastSearchOK());
  F.FindBar().CloseClick();
  EXPECT_EQ(Box.List, (std::vector<std::u16string>{u"Bob", u"earlier"}));
  F.FindBar().MessageFind();
  Box.Box = u"Alice";
  F.OnTimer(vf_timer::Search);
  EXPECT_TRUE(Box.Red);
  // U is declared after F and so is destroyed before it; the message that points to U is taken out
  // of the frame first.
  F.LoadMessage(nullptr);
}

}  // namespace
