#include "msglist/list/xt_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/charsets.h"
#include "msglist/list/announce_manager.h"
#include "msglist/list/list_test_support.h"
#include "msglist/list/ml_columns.h"
#include "msglist/model/ml_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

class TConfigInTempDir : public ::testing::Environment {
public:
  void SetUp() override {
    SetConfigDBFileNameForTest(CodePageToUnicode(ProcessTempDir("xt-messages-config") + "/config.dat", CP_UTF8));
  }
  void TearDown() override { FreeConfigDB(); }
};
const auto *const kConfigEnv = ::testing::AddGlobalTestEnvironment(new TConfigInTempDir);

// A holder with a default view mode of its own that records the saves of a view mode.
class TViewModeHolder : public TListHolder {
public:
  TViewMode *GetDefaultViewMode(std::int32_t) override { return Default; }
  void UpdateViewMode(std::int32_t, TViewMode &VM) override { Saved.push_back(&VM); }
  TViewMode *Default = nullptr;
  std::vector<TViewMode *> Saved;
};

class XTMessagesTest : public MsgListModelBase {
protected:
  void SetUp() override {
    MsgListModelBase::SetUp();
    View.Nodes = &List;
    List.SetListView(&View);
    List.SetMultiSelect(true);
    // The view mode stays the test's own: no holder's default replaces it.
    List.SetAutoViewMode(false);
  }
  void TearDown() override {
    List.SetHolder(nullptr);
    // The preview loader may still hold records of this fixture's folder.
    ResetAnnounceManagerForTest();
    MsgListModelBase::TearDown();
  }
  // Messages 0..N-1, one day apart, all read, subjects "s0".."sN-1".
  void AddMessages(int N, bool Refill = false) {
    for (int i = 0; i < N; ++i) {
      TMailMessage *m = Msg(i, u"s" + Utf8ToUtf16(std::to_string(i)), Now - 10 + i);
      m->SetUnread(false);
      Holder.Add(m);
    }
    if (Refill) List.MLVRefill(&Holder);
  }
  // Flat list sorted by received time, oldest first.
  void ShowFlat() {
    List.SetThreading(0);
    List.SetSorting({kReceived});
    List.SetHolder(&Holder);
  }
  // Takes the holder's first message away and tells the list, as a holder does.
  void DeleteFirst() {
    TMailMessage *m = Holder.Msgs[0];
    m->IncUse();
    Holder.Remove(m);
    T64HashTable gone;
    gone.Add(m, MsgListKey(m));
    List.MLVMessagesDeleted(&Holder, gone);
    m->DecUse();
  }
  TMailMessage *MsgAtRow(std::int32_t Row) {
    auto *r = dynamic_cast<TMsgListItem *>(List.GetData(List.GetVisibleItem(Row)));
    return r ? r->GetMessage() : nullptr;
  }
  std::int32_t FocusedRow() { return List.VisibleIndex(List.SelectedItem()); }
  void FocusRow(std::int32_t Row) { List.SetSelectedItem(List.GetVisibleItem(Row)); }

  static constexpr std::int32_t kReceived = 6;
  TFakeListView View;
  TXTMessages List;
};

TEST_F(XTMessagesTest, FocusMovesFindRowsWrapAndStopAtTheEnds) {
  AddMessages(4);
  ShowFlat();
  ASSERT_EQ(List.VisibleCount(), 4);

  // No unread message anywhere: -1 and the focus stays.
  FocusRow(2);
  EXPECT_EQ(List.FocusOn(2, true, false), -1);
  EXPECT_EQ(FocusedRow(), 2);

  // One unread message above the focused row: the forward search wraps to it.
  MsgAtRow(0)->SetUnread(true);
  EXPECT_GT(List.FocusOn(2, true, false), 0);
  EXPECT_EQ(FocusedRow(), 0);
  // Backward from the first row wraps to it again (the only unread one).
  EXPECT_GT(List.FocusOn(3, false, false), 0);
  EXPECT_EQ(FocusedRow(), 0);

  // On the last row mode 0 refuses, mode 10 moves up, mode 1 moves up too.
  FocusRow(3);
  EXPECT_EQ(List.FocusOn(0, true, false), -1);
  EXPECT_EQ(FocusedRow(), 3);
  EXPECT_GT(List.FocusOn(10, true, false), 0);
  EXPECT_EQ(FocusedRow(), 2);
  FocusRow(0);
  EXPECT_EQ(List.FocusOn(1, true, false), -1);
  EXPECT_GT(List.FocusOn(11, true, false), 0);
  EXPECT_EQ(FocusedRow(), 1);

  // Flagged rows, from the first visible row.
  MsgAtRow(3)->SetFlagged(true);
  EXPECT_GT(List.FocusOn(14, false, false), 0);
  EXPECT_EQ(FocusedRow(), 3);
  EXPECT_EQ(List.FocusOn(99, false, false), -1);
}

// Threads of three (a message, its reply, the reply's reply), collapsed: the
// moves walk every message in tree order, the hidden replies too, wrap after
// the last one and come back to the start last.
TEST_F(XTMessagesTest, FocusMovesWalkTheThreadsInTreeOrderThroughCollapsedReplies) {
  for (int t = 0; t < 3; ++t) {
    for (int k = 0; k < 3; ++k) {
      const int idx = t * 3 + k;
      auto id = [t](int K) { return "<" + std::to_string(t) + "-" + std::to_string(K) + "@x>"; };
      TMailMessage *m = Msg(idx, u"s" + Utf8ToUtf16(std::to_string(idx)), Now - 10 + idx, id(k), k ? id(k - 1) : "");
      m->SetUnread(idx == 2 || idx == 7);
      m->SetFlagged(idx == 5);
      Holder.Add(m);
    }
  }
  List.SetThreading(1);
  List.SetSorting({kReceived});
  List.SetHolder(&Holder);
  ASSERT_EQ(List.VisibleCount(), 3);
  FocusRow(0);
  struct TCase {
    std::int32_t Mode;
    bool ExcludeCurrent;
    int Want;  // the base index of the message moved to, -1: none
  } cases[] = {
      // The newest thread is on top: the tree order is 6 7 8, 3 4 5, 0 1 2.
      {2, true, 7},    // the next unread: the top thread's hidden reply
      {2, true, 2},    // then the last thread's last reply
      {2, true, 7},    // wrapping after the last message
      {0, true, 8},    // the next message
      {6, true, 5},    // the next flagged: the second thread's hidden last reply
      {6, true, -1},   // no other flagged message
      {6, false, 5},   // the walk comes back to the start last
      {12, false, 7},  // the first unread from the top
      {14, false, 5},  // the first flagged from the top
      {0, true, 0},    // the next message: the last thread
      {2, false, 2},   // the next unread
      {3, true, 7},    // the previous unread
      {13, false, 2},  // the last unread, from the top backwards
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " from " << List.CurrentMessage()->BaseIdx);
    const std::int32_t hit = List.FocusOn(c.Mode, c.ExcludeCurrent, false);
    if (c.Want < 0) {
      EXPECT_EQ(hit, -1);
      continue;
    }
    ASSERT_GT(hit, 0);
    auto *row = dynamic_cast<TMsgListItem *>(List.GetData(hit));
    ASSERT_TRUE(row && row->GetMessage());
    EXPECT_EQ(row->GetMessage()->BaseIdx, c.Want);
    EXPECT_EQ(List.SelectedItem(), hit);
  }
}

TEST_F(XTMessagesTest, FocusRequestsOnAnEmptyListWaitForTheFill) {
  ShowFlat();
  ASSERT_EQ(List.VisibleCount(), 0);
  EXPECT_EQ(List.FocusOn(12, false, true), -1);
  AddMessages(3);
  MsgAtRow(0);  // nothing shown yet
  Holder.Msgs[1]->SetUnread(true);
  List.MLVRefill(&Holder);
  EXPECT_EQ(MsgAtRow(FocusedRow()), Holder.Msgs[1]);

  // A message not yet in the list is focused once the holder's list has it.
  TMailMessage *late = Msg(7, u"late", Now);
  EXPECT_EQ(List.FocusMessage(7, 0, &Folder, ""), -1);
  Holder.Add(late);
  List.MLVRefill(&Holder);
  EXPECT_EQ(List.CurrentMessage(), late);

  // A change of holder drops a waiting request.
  EXPECT_EQ(List.FocusMessage(8, 0, &Folder, ""), -1);
  TListHolder other;
  List.SetHolder(&other);
  List.SetHolder(&Holder);
  Holder.Add(Msg(8, u"later", Now));
  List.MLVRefill(&Holder);
  EXPECT_NE(List.CurrentMessage(), Holder.Msgs.back());
  List.SetHolder(nullptr);
}

TEST_F(XTMessagesTest, NewThreadingKeepsFocusedAndSelectedMessages) {
  AddMessages(5);
  ShowFlat();
  FocusRow(3);
  List.SetSelected(List.GetVisibleItem(1), true);
  List.SetSelected(List.GetVisibleItem(3), true);
  std::vector<TMailMessage *> before;
  List.GetSelection(before, mlsNoGroups);
  ASSERT_EQ(before.size(), 2u);
  TMailMessage *focused = List.CurrentMessage();

  List.SetThreading(1);
  EXPECT_EQ(List.Threading(), 1);
  EXPECT_EQ(List.Root()->ThreadingID(), 1);
  std::vector<TMailMessage *> after;
  List.GetSelection(after, mlsNoGroups);
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  EXPECT_EQ(List.CurrentMessage(), focused);
  EXPECT_EQ(List.MessagesTotal(), 5);
}

TEST_F(XTMessagesTest, SelectedDateGroupGivesItsMessagesOnceOrNothing) {
  AddMessages(3);
  for (TMailMessage *m : Holder.Msgs) m->_RcvDateUTC = m->_DateUTC = Now - 0.1;  // all today
  List.SetGroupDate(true);
  ShowFlat();
  std::int32_t group = 0;
  List.ForEach([&](TObject *, std::int32_t Node, TObject *Data, bool &Stop) {
    if (dynamic_cast<TMsgListDateItem *>(Data)) group = Node, Stop = true;
  });
  ASSERT_GT(group, 0);
  List.Collapse(group, false);
  List.SetSelectedItem(group);
  List.SetSelected(group, true);

  std::vector<TMailMessage *> none;
  List.GetSelection(none, mlsNoGroups);
  EXPECT_TRUE(none.empty());

  std::vector<TMailMessage *> all;
  List.GetSelection(all, 0);
  std::sort(all.begin(), all.end());
  std::vector<TMailMessage *> expected = Holder.Msgs;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);

  EXPECT_THROW(List.GetSelection(all, mlsWarnAboutGroups), EXMLMsgGroupFound);
}

TEST_F(XTMessagesTest, DeletionsLowerTheCountsAndAnEmptyListIsReported) {
  AddMessages(2);
  ShowFlat();
  int counts = 0, empty = 0, deleted = 0;
  List.OnCountsChanged = [&](TXTMessages *) { ++counts; };
  List.OnListEmpty = [&](TXTMessages *) { ++empty; };
  List.OnMessagesDeleted = [&](TXTMessages *, T64HashTable &) { ++deleted; };

  DeleteFirst();
  EXPECT_EQ(List.MessagesTotal(), 1);
  EXPECT_EQ(List.MessagesShown(), 1);
  EXPECT_EQ(List.VisibleCount(), 1);
  EXPECT_EQ(deleted, 1);
  EXPECT_GE(counts, 1);
  // The flat list's root answers no child rows, so every deletion and every
  // refill reports an empty list; a receiver tests MessageCount.
  EXPECT_EQ(empty, 1);
  EXPECT_EQ(List.MessageCount(), 1);

  DeleteFirst();
  EXPECT_EQ(List.MessagesTotal(), 0);
  EXPECT_EQ(List.MessageCount(), 0);
  EXPECT_EQ(empty, 2);
  List.MLVRefill(&Holder);
  EXPECT_EQ(empty, 3);
}

TEST_F(XTMessagesTest, FillsAskedForUnderTheLockHappenOnceOnRelease) {
  AddMessages(3);
  ShowFlat();
  List.LockHolder();
  List.LockHolder();
  Holder.Add(Msg(9, u"new", Now));
  List.MLVRefill(&Holder);
  EXPECT_EQ(List.VisibleCount(), 3);
  List.UnlockHolder();
  EXPECT_EQ(List.VisibleCount(), 3);
  List.UnlockHolder();
  EXPECT_EQ(List.VisibleCount(), 4);
}

TEST_F(XTMessagesTest, LeavingAChangedCustomViewModeSavesItAsThePreferenceSays) {
  TConfigDB *db = GetConfigDB();
  auto custom = [&](const std::u16string &Name) {
    std::unique_ptr<TViewMode> vm = db->GetNewViewMode();
    vm->SetName(Name);
    vm->SetThreadBy(0);
    vm->SetGroupDate(false);
    auto *stored = static_cast<TViewMode *>(db->UpdateItem(vm.get()));
    EXPECT_TRUE(stored && stored->IsCustom());
    return stored;
  };
  struct TCase {
    int Pref;
    bool Answer;
    bool Asked, Saved;
  } cases[] = {{1, true, false, false}, {2, false, false, true}, {0, false, true, false}, {0, true, true, true}};
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Pref * 10 + c.Answer);
    TViewModeHolder first, second;
    first.Default = custom(u"first " + Utf8ToUtf16(std::to_string(n)));
    second.Default = custom(u"second " + Utf8ToUtf16(std::to_string(n++)));
    bool asked = false;
    List.SaveChangedViewModes = [&] { return c.Pref; };
    List.AskSaveViewMode = [&](const std::u16string &Msg) {
      asked = true;
      EXPECT_NE(Msg.find(u"Old threading: 0, New threading: 1\r\n"), std::u16string::npos);
      return c.Answer;
    };
    List.SetAutoViewMode(true);
    List.SetHolder(&first);
    EXPECT_EQ(List.ViewMode(), first.Default);
    EXPECT_EQ(List.Threading(), 0);
    List.SetThreading(1);
    List.SetHolder(&second);
    EXPECT_EQ(List.ViewMode(), second.Default);
    EXPECT_EQ(List.Threading(), 0);
    EXPECT_EQ(asked, c.Asked);
    EXPECT_EQ(first.Saved.size(), c.Saved ? 1u : 0u);
    EXPECT_EQ(first.Default->ThreadBy(), c.Saved ? 1 : 0);
    List.SetHolder(nullptr);
    List.SetAutoViewMode(false);
    List.SetViewMode(nullptr);
  }
}

// A folder's own view mode lives as long as its folder: a restore that makes
// the folder anew frees the folder's holder first, then the folder. The list
// keeps its change in that view mode while it lives and then lets go of it,
// so that the next holder's view mode is switched to without reading it.
TEST_F(XTMessagesTest, AHoldersViewModeIsLetGoWhenTheHolderGoes) {
  TViewModeHolder next;
  TViewMode nextVM;
  next.Default = &nextVM;
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    auto own = std::make_unique<TViewMode>();
    own->SetThreadBy(0);
    auto going = std::make_unique<TViewModeHolder>();
    going->Default = own.get();
    List.SetAutoViewMode(true);
    List.SetHolder(going.get());
    ASSERT_EQ(List.ViewMode(), own.get());
    if (changed) List.SetThreading(1);
    going.reset();
    EXPECT_EQ(List.Holder(), nullptr);
    EXPECT_EQ(List.ViewMode(), nullptr);
    own.reset();
    List.SetHolder(&next);
    EXPECT_EQ(List.ViewMode(), &nextVM);
    EXPECT_EQ(List.Threading(), 0);
    EXPECT_TRUE(next.Saved.empty());
    List.SetHolder(nullptr);
  }
  // A view mode the user chose is not the holder's: it stays.
  TViewMode chosen;
  auto going = std::make_unique<TViewModeHolder>();
  going->Default = &nextVM;
  List.SetAutoViewMode(true);
  List.SetHolder(going.get());
  List.SetViewMode(&chosen);
  going.reset();
  EXPECT_EQ(List.ViewMode(), &chosen);
  List.SetViewMode(nullptr);
}

}  // namespace

namespace {

// A view of a given height whose top row the list may move.
class TScrollingView : public TFakeListView {
public:
  std::int32_t TopRow() override { return Top; }
  std::int32_t RowsInView() override { return Rows; }
  void SetTopRow(std::int32_t Row) override { Top = Row; }
  std::int32_t Top = 0, Rows = 6;
};

TEST_F(XTMessagesTest, CheckVisibleUnreadBringsTheNearbyUnreadRowsOfTheNewerSideIntoView) {
  TScrollingView view;
  view.Nodes = &List;
  List.SetListView(&view);
  AddMessages(20);
  ShowFlat();
  struct TCase {
    std::vector<std::int32_t> Unread;
    bool AboveNewer;
    std::int32_t Top, NewTop;
  } cases[] = {
      {{}, false, 9, 9},             // nothing unread nearby
      {{7}, false, 9, 7},            // only above: that row becomes the top row
      {{7}, false, 6, 6},            // ... unless it shows already
      {{7, 12}, false, 5, 8},        // the newer one below: it stands N - 1 rows below the top
      {{7, 12}, false, 7, 7},        // ... applied only two rows or more further down
      {{11}, false, 5, 5},           // a row right below the focused one needs nothing
      {{8, 13}, true, 9, 8},         // the newer one above wins
      {{3}, false, 0, 0},            // farther than the view's rows: not looked at
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Unread.size() << " unread, top " << c.Top);
    // The received column's positive key sorts newest first.
    List.SetSorting({c.AboveNewer ? kReceived : -kReceived});
    for (std::int32_t row = 0; row < 20; ++row) MsgAtRow(row)->SetUnread(false);
    for (std::int32_t row : c.Unread) MsgAtRow(row)->SetUnread(true);
    FocusRow(10);
    view.Top = c.Top;
    List.CheckVisibleUnread();
    EXPECT_EQ(view.Top, c.NewTop);
  }
  List.SetListView(&View);
}

TEST_F(XTMessagesTest, AddedAndDeletedMessagesStartTheControlsTimers) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> timers;
  List.StartControlTimer = [&](std::uint32_t Id, std::uint32_t Ms) { timers.emplace_back(Id, Ms); };
  AddMessages(3);
  ShowFlat();
  TMailMessage *m = Msg(7, u"new", Now);
  Holder.Add(m);
  List.MLVMessagesAdded(&Holder, TMsgList{m}, false);
  DeleteFirst();
  EXPECT_EQ(timers, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{120, 300}, {10, 50}}));
}

// The list shown in a control with the message list's columns, for a test.
struct TInControl {
  explicit TInControl(TXTMessages &AList) : List(AList) {
    Control.NodeStore = &List;
    Control.Cols = &Cols;
    List.SetView(&Control);
    Cols.SetView(&Control);
  }
  ~TInControl() { List.SetView(nullptr); }
  TXTMessages &List;
  TMsgListColumns Cols;
  TFakeListControl Control;
};

// A click on a header sorts the list, and the list's own sorting shows in the header.
TEST_F(XTMessagesTest, HeaderSortingAndTheListsSortingFollowEachOther) {
  TInControl shown(List);
  TMsgListColumns &cols = shown.Cols;
  cols.Add(8, 200);
  cols.Add(4, 100);
  AddMessages(3);
  ShowFlat();
  cols.ProcessSortClick(4, 0, false);
  EXPECT_EQ(List.Root()->Sorting(), (TXTIntegerArray{4}));
  EXPECT_EQ(MsgAtRow(0)->SubjW(), u"s0");
  EXPECT_GT(shown.Control.FocusShown, 0);
  cols.ProcessSortClick(4, 0, false);
  EXPECT_EQ(MsgAtRow(0)->SubjW(), u"s2");
  List.SetSorting({kReceived});
  EXPECT_EQ(cols.SortingIndex(), kReceived);
  // The attachment key orders by names, count or flag by the column's room.
  EXPECT_EQ(cols.AttachColumnMode(), 0);
  cols.SetSortingSilent({8});
  cols.FooBarWidth = 60;
  for (const auto &[width, mode] : std::vector<std::pair<int, int>>{{200, 2}, {50, 1}, {20, 0}}) {
    cols.SetWidth(0, width);
    EXPECT_EQ(List.AttachColumnMode(), mode) << width;
  }
}

// A view mode's columns become the list's; widths the user changed are saved
// into it when the list leaves it, and a changed column count is named in the question.
TEST_F(XTMessagesTest, AViewModesColumnsAreAppliedAndTheirChangesSaved) {
  TInControl shown(List);
  TMsgListColumns &cols = shown.Cols;
  TConfigDB *db = GetConfigDB();
  auto custom = [&](const std::u16string &Name, std::vector<std::pair<int, int>> Columns) {
    std::unique_ptr<TViewMode> vm = db->GetNewViewMode();
    vm->SetName(Name);
    vm->SetThreadBy(0);
    vm->SetGroupDate(false);
    TViewModeThreading *t = vm->GetThreading(0);
    t->SetColCount(static_cast<int>(Columns.size()));
    for (std::size_t i = 0; i < Columns.size(); ++i) {
      t->GetColumn(static_cast<int>(i))->SetIdx(Columns[i].first);
      t->GetColumn(static_cast<int>(i))->SetWidth(Columns[i].second);
    }
    t->SetSortBy(kReceived);
    return static_cast<TViewMode *>(db->UpdateItem(vm.get()));
  };
  auto layout = [&] {
    TXTIntegerArray idx, widths;
    cols.GetBulkColumns(idx, widths);
    std::vector<std::pair<int, int>> r;
    for (std::size_t i = 0; i < idx.size(); ++i) r.emplace_back(idx[i], widths[i]);
    return r;
  };
  using L = std::vector<std::pair<int, int>>;
  TViewModeHolder first, second, third;
  first.Default = custom(u"columns first", {{4, 150}, {6, 100}});
  second.Default = custom(u"columns second", {{2, 120}, {4, 200}, {9, 60}});
  third.Default = custom(u"columns third", {{4, 90}});
  std::u16string asked;
  List.SaveChangedViewModes = [] { return 0; };
  List.AskSaveViewMode = [&](const std::u16string &Msg) {
    asked = Msg;
    return true;
  };
  List.SetAutoViewMode(true);
  List.SetHolder(&first);
  EXPECT_EQ(layout(), (L{{4, 150}, {6, 100}}));
  EXPECT_EQ(cols.SortingIndex(), kReceived);
  cols.SetWidth(0, 222);
  List.SetHolder(&second);
  EXPECT_EQ(layout(), (L{{2, 120}, {4, 200}, {9, 60}}));
  ASSERT_EQ(first.Saved.size(), 1u);
  EXPECT_EQ(first.Default->GetThreading(0)->GetColumn(0)->Width(), 222);
  EXPECT_EQ(asked.find(u"COLUMN"), std::u16string::npos) << "the same count";
  // One column fewer: the question names the counts.
  cols.SetBulkColumns({2, 4}, {120, 200});
  List.SetHolder(&third);
  EXPECT_NE(asked.find(u"Old COLUMN count: 3,  New count: 2\r\n"), std::u16string::npos);
  EXPECT_EQ(second.Default->GetThreading(0)->ColCount(), 2);
  EXPECT_EQ(layout(), (L{{4, 90}}));
  List.SetHolder(nullptr);
  List.SetAutoViewMode(false);
  List.SetViewMode(nullptr);
}

TEST_F(XTMessagesTest, DraggingHandsTheSelectedMessagesToTheDragSource) {
  AddMessages(4);
  ShowFlat();
  std::vector<TMailMessage *> dragged;
  int drags = 0;
  SetDragLoop([&](TDropSource &Source, std::uint32_t) {
    ++drags;
    if (auto *s = dynamic_cast<IMsgListSelectionSource *>(Source.DataComponent())) dragged = s->GetSelectedMessages();
    return TDragLoopResult{};
  });
  List.UnselectAll();
  EXPECT_FALSE(List.StartDrag());
  EXPECT_EQ(drags, 0);
  List.SetSelected(List.GetVisibleItem(1), true);
  List.SetSelected(List.GetVisibleItem(3), true);
  EXPECT_TRUE(List.StartDrag());
  EXPECT_EQ(drags, 1);
  EXPECT_EQ(dragged, (std::vector<TMailMessage *>{MsgAtRow(1), MsgAtRow(3)}));
  SetDragLoop(nullptr);
}

}  // namespace
