/*
 * Drives the message lists through their function tables, as a plug-in would, over messages stored
 * by the StoreTest fixture. Fake filters and comparators count how often they are asked, which
 * shows when the list calls plug-in code and when it does not. The RunActions hook is replaced so
 * that batch actions pile up in the fixture, where a test can count them, look into them and run
 * them itself. Several tests compare use counts before and after a call to check that each entry
 * holds exactly one use.
 */
#include "plugins/objects/plx_message_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "filters/msgactions/msg_copy_action.h"
#include "foundation/text_utils.h"
#include "model/account_settings.h"
#include "model/message_record.h"
#include "msglist/holders/holder_registry.h"
#include "msglist/holders/holders_test_support.h"
#include "msglist/holders/msglist_holder.h"
#include "platform/message_loop.h"
#include "plugins/objects/plx_folders.h"
#include "plugins/objects/plx_objects_test_support.h"
#include "plugins/objects/plx_provider_strings.h"

namespace {

// Reads the text the way a plug-in does, by treating the message interface as a string provider.
std::u16string SubjectOf(IPLXMailMessage *M) {
  return DataProviderGetStringW(reinterpret_cast<IPLXStringProvider *>(M), PLX_MSG_SUBJECT);
}

// A plug-in's filter: accepts the messages whose subject is one of Accepted,
// and counts the questions.
extern const IPLXMessageFilterVtbl kFilterVtbl;
struct TFilter {
  explicit TFilter(std::set<std::u16string> A) : Accepted(std::move(A)) {}
  // Has to stay the first member: the table's functions cast the interface pointer straight back
  // to TFilter.
  IPLXMessageFilter Intf{&kFilterVtbl};
  std::set<std::u16string> Accepted;
  int Asked = 0;
};
// AddRef and Release keep no count, so lists do not own the filter; each test declares it before
// the lists that refer to it, and it is destroyed after them.
extern const IPLXMessageFilterVtbl kFilterVtbl = {
    [](IPLXMessageFilter *, const PLXGUID *, void **Out) {
      *Out = nullptr;
      return PLX_E_NOINTERFACE;
    },
    [](IPLXMessageFilter *) -> std::uint32_t { return 1; },
    [](IPLXMessageFilter *) -> std::uint32_t { return 1; },
    [](IPLXMessageFilter *S, IPLXMailMessage *M) -> std::int32_t {
      auto &f = *reinterpret_cast<TFilter *>(S);
      ++f.Asked;
      // Answers 1 for yes, unlike the -1 of the program's joined filter, so the tests also cover
      // the nonzero check.
      return f.Accepted.count(SubjectOf(M)) ? 1 : 0;
    },
};

// A plug-in's comparator by subject, counting its calls.
extern const IPLXMessageComparatorVtbl kComparatorVtbl;
struct TComparator {
  // First member for the same reason as in TFilter: the table casts the pointer back to the whole
  // object.
  IPLXMessageComparator Intf{&kComparatorVtbl};
  int Calls = 0;
};
extern const IPLXMessageComparatorVtbl kComparatorVtbl = {
    [](IPLXMessageComparator *, const PLXGUID *, void **Out) {
      *Out = nullptr;
      return PLX_E_NOINTERFACE;
    },
    [](IPLXMessageComparator *) -> std::uint32_t { return 1; },
    [](IPLXMessageComparator *) -> std::uint32_t { return 1; },
    [](IPLXMessageComparator *S, IPLXMailMessage *A, IPLXMailMessage *B) -> std::int32_t {
      ++reinterpret_cast<TComparator *>(S)->Calls;
      // Compares as text, so "message 10" would sort before "message 2"; the sorting test stays
      // with the single digits 1 to 5.
      return SubjectOf(A).compare(SubjectOf(B));
    },
};

// The subject that TestMessage gives the same seed, for example "message 3" for 3; expected lists
// are written with it.
std::u16string Subject(std::uint32_t Seed) { return u"message " + Utf8ToUtf16(std::to_string(Seed)); }

// Lists over the folders' message-list holders; batch actions are kept, and
// run when the test says so.
class PLXMessageListTest : public plxtest::StoreTest {
protected:
  void SetUp() override {
    StoreTest::SetUp();
    SetMainThread();
    // A clock that stands still keeps the holders' behaviour independent of how long a test takes.
    SetHoldersClock([] { return 0u; });
    InitializeMsgListHolders();
    CreateMLHolders();
    // Takes ownership of the actions without running them, so a test sees the list's state between
    // building a batch and carrying it out.
    PLXMessageServices().RunActions = [this](std::vector<std::unique_ptr<TMailMessageAction>> A) {
      for (auto &a : A) Batches.push_back(std::move(a));
    };
  }
  void TearDown() override {
    // The kept actions go first, while the holders and the store are still up.
    Batches.clear();
    // The viewer is taken off its holders before FreeMLHolders removes them.
    for (TMsgListHolder *H : fViewer.Holders) H->UnregisterViewer(&fViewer);
    fViewer.Holders.clear();
    FreeMLHolders();
    // Handles messages still waiting in the loop before the clock and the store are taken down.
    ProcessMessages();
    SetHoldersClock({});
    StoreTest::TearDown();
  }
  // Seeds 1..N stored in F.
  void Fill(TMailFolder *F, std::uint32_t From, std::uint32_t To, std::uint32_t Flags = 0) {
    // Both ends are included: 4 to 5 stores two messages.
    for (std::uint32_t s = From; s <= To; ++s) Stored(TestMessage(s), F, Flags);
  }
  // The records F's list holder keeps while a viewer shows it, in its order.
  std::vector<TMailMessage *> Shown(TMailFolder *F) {
    TMsgListHolder *H = MLHolders->GetFolderHolder(F, true, true);
    // The viewer is registered once, with the first folder asked for. Later calls skip the wait
    // and read the holder as it is at that moment.
    if (fViewer.Holders.empty()) {
      fViewer.Holders.push_back(H);
      H->RegisterViewer(&fViewer);
      // Keeps dispatching messages while it waits, since the refill reaches the viewer through the
      // loop.
      EXPECT_TRUE(DispatchingWait([&] { return fViewer.Refills > 0; }, 10000));
    }
    std::vector<TMailMessage *> r;
    H->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) { r.push_back(M); });
    return r;
  }
  TPLXRef<IPLXMessageList> List(TMailFolder *F, TFilter *Filter = nullptr) {
    IPLXMessageList *l = nullptr;
    EXPECT_EQ(PLXCreateMessageList(F, Filter ? &Filter->Intf : nullptr, &l), PLX_S_OK);
    // The create routine returns a reference that belongs to the caller; Adopt takes it over, so
    // the list goes away with the returned value.
    return TPLXRef<IPLXMessageList>::Adopt(l);
  }
  // Returns a copy of the pointers without uses of their own; they are good as long as the list or
  // the store keeps the records.
  static std::vector<TMailMessage *> Records(IPLXMessageList *L) {
    return static_cast<TPLXMessageList *>(plx::ObjectOf(L))->Entries();
  }
  static std::vector<std::u16string> Subjects(IPLXMessageList *L) {
    std::vector<std::u16string> r;
    for (std::int32_t i = 0; i < L->lpVtbl->Count(L); ++i) {
      IPLXMailMessage *m = nullptr;
      EXPECT_EQ(L->lpVtbl->GetItem(L, i, &m), PLX_S_OK);
      r.push_back(SubjectOf(m));
      // GetItem hands out a reference each time; without this release the object would keep the
      // record's use raised and upset later counts.
      m->lpVtbl->Release(m);
    }
    return r;
  }
  std::vector<std::unique_ptr<TMailMessageAction>> Batches;
  TRecordingViewer fViewer;
};

TEST_F(PLXMessageListTest, AFilteredFolderListHoldsTheAcceptedRecordsOnly) {
  Fill(Src, 1, 10);
  ASSERT_EQ(Shown(Src).size(), 10u);
  TFilter three({Subject(2), Subject(5), Subject(9)});
  // The list reads the folder anew: the holder's records are those it lists.
  auto some = List(Src, &three);
  // One question for each of the ten messages, including the seven that are refused.
  EXPECT_EQ(three.Asked, 10);
  EXPECT_EQ(Subjects(some.Get()), (std::vector<std::u16string>{Subject(2), Subject(5), Subject(9)}));
  // Read again after the list was made, because building it may replace the records the holder had
  // before.
  const std::vector<TMailMessage *> recs = Shown(Src);
  ASSERT_EQ(recs.size(), 10u);
  // Message 1 is not among the accepted ones, so its count serves as the level without the list;
  // message 2, at index 1, must stand one higher.
  const std::int32_t held = recs[0]->UseCount();
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const bool taken = three.Accepted.count(Subject(static_cast<std::uint32_t>(i + 1))) != 0;
    EXPECT_EQ(recs[i]->UseCount(), held + (taken ? 1 : 0)) << i;
  }
  // Dropping the last reference destroys the list, which gives back the three uses it held.
  some = {};
  for (TMailMessage *M : recs) EXPECT_EQ(M->UseCount(), held);
}

TEST_F(PLXMessageListTest, SubsetsAskOnlyTheFiltersTheListHasNotAskedYet) {
  Fill(Src, 1, 6);
  TFilter evenish({Subject(2), Subject(4), Subject(5)});
  auto filtered = List(Src, &evenish);
  ASSERT_EQ(evenish.Asked, 6);
  IPLXMessageList *sub = nullptr;
  // With no new filter the entries are copied without a question, so the count stays at 6.
  ASSERT_EQ(filtered->lpVtbl->GetSubset(filtered.Get(), nullptr, &sub), PLX_S_OK);
  auto copy = TPLXRef<IPLXMessageList>::Adopt(sub);
  EXPECT_EQ(evenish.Asked, 6);
  EXPECT_EQ(Subjects(copy.Get()), Subjects(filtered.Get()));
  IPLXMessageFilter *kept = nullptr;
  ASSERT_EQ(copy->lpVtbl->GetFilter(copy.Get(), &kept), PLX_S_OK);
  // The subset carries on the same filter object and not a wrapper around it.
  EXPECT_EQ(kept, &evenish.Intf);

  // Both filters: the list's own first, the new one for what it accepts.
  TFilter low({Subject(1), Subject(2), Subject(4)});
  ASSERT_EQ(filtered->lpVtbl->GetSubset(filtered.Get(), &low.Intf, &sub), PLX_S_OK);
  auto both = TPLXRef<IPLXMessageList>::Adopt(sub);
  EXPECT_EQ(Subjects(both.Get()), (std::vector<std::u16string>{Subject(2), Subject(4)}));
  // The joined filter asks the list's own filter again about its three entries, 2, 4 and 5, and
  // all three go on to the new one. That one accepts 2 and 4, so two remain.
  EXPECT_EQ(evenish.Asked, 6 + 3);
  EXPECT_EQ(low.Asked, 3);

  // Without a filter of its own the list has nothing to join: the new one is asked about all six
  // entries and accepts 1, 2 and 4.
  auto plain = List(Src);
  low.Asked = 0;
  ASSERT_EQ(plain->lpVtbl->GetSubset(plain.Get(), &low.Intf, &sub), PLX_S_OK);
  auto narrowed = TPLXRef<IPLXMessageList>::Adopt(sub);
  EXPECT_EQ(low.Asked, 6);
  EXPECT_EQ(narrowed->lpVtbl->Count(narrowed.Get()), 3);
}

TEST_F(PLXMessageListTest, UpdateReloadsTheWholeFolderAndNeedsAParentFolder) {
  Fill(Src, 1, 4);
  TFilter one({Subject(3)});
  auto l = List(Src, &one);
  ASSERT_EQ(l->lpVtbl->Count(l.Get()), 1);
  ASSERT_EQ(l->lpVtbl->Update(l.Get()), PLX_S_OK);
  EXPECT_EQ(l->lpVtbl->Count(l.Get()), 4);
  // Still 4 from building the list, so Update did not consult the filter while it brought in the
  // other three messages.
  EXPECT_EQ(one.Asked, 4);

  ASSERT_EQ(l->lpVtbl->SetParentFolder(l.Get(), nullptr), PLX_S_OK);
  // Without a parent folder there is nothing to load, yet the four old entries are gone.
  EXPECT_EQ(l->lpVtbl->Update(l.Get()), PLX_S_FALSE);
  EXPECT_EQ(l->lpVtbl->Count(l.Get()), 0);
  // A stream object stands for an interface that is not one of the program's folders.
  plxtest::TStream notAFolder;
  EXPECT_EQ(l->lpVtbl->SetParentFolder(l.Get(), reinterpret_cast<IPLXFolderObj *>(&notAFolder.Intf)),
            PLX_E_INVALIDARG);
}

TEST_F(PLXMessageListTest, SortCallsTheComparatorOnlyWithTwoEntriesOrMore) {
  Fill(Src, 1, 5);
  auto l = List(Src);
  ASSERT_EQ(l->lpVtbl->Exchange(l.Get(), 0, 4), PLX_S_OK);
  // The exchange gave 5 2 3 4 1; taking out the 2 and putting it back at position 3 of the
  // remainder gives 5 3 4 2 1.
  ASSERT_EQ(l->lpVtbl->Move(l.Get(), 1, 3), PLX_S_OK);
  EXPECT_EQ(Subjects(l.Get()),
            (std::vector<std::u16string>{Subject(5), Subject(3), Subject(4), Subject(2), Subject(1)}));
  TComparator bySubject;
  ASSERT_EQ(l->lpVtbl->Sort(l.Get(), &bySubject.Intf), PLX_S_OK);
  EXPECT_GT(bySubject.Calls, 0);
  EXPECT_EQ(Subjects(l.Get()),
            (std::vector<std::u16string>{Subject(1), Subject(2), Subject(3), Subject(4), Subject(5)}));
  // Both sides of the range: one below the first entry, and the first index past the last of five.
  for (std::int32_t bad : {-1, 5}) {
    EXPECT_EQ(l->lpVtbl->Exchange(l.Get(), 0, bad), PLX_E_INVALIDARG);
    EXPECT_EQ(l->lpVtbl->Delete(l.Get(), bad), PLX_E_INVALIDARG);
  }

  TFilter single({Subject(2)});
  auto one = List(Src, &single);
  // Reset so that the check below counts only the sort of the single-entry list.
  bySubject.Calls = 0;
  ASSERT_EQ(one->lpVtbl->Sort(one.Get(), &bySubject.Intf), PLX_S_OK);
  EXPECT_EQ(bySubject.Calls, 0);
}

TEST_F(PLXMessageListTest, SetItemAndDeleteGiveBackTheUseOfTheEntryTheyTakeOut) {
  Fill(Src, 1, 3);
  auto l = List(Src);
  TMailMessage *first = Records(l.Get())[0];
  TMailMessage *third = Records(l.Get())[2];
  // This message object holds a use of the record itself. It is made before the counts are noted,
  // so it does not show up as a difference later.
  auto m = TPLXRef<IPLXMailMessage>::Adopt(PLXMessageOf(third));
  const std::int32_t firstUse = first->UseCount(), thirdUse = third->UseCount();
  // The list becomes 3 2 3: the first record loses the use of its entry, and the third is now held
  // by two entries.
  ASSERT_EQ(l->lpVtbl->SetItem(l.Get(), 0, m.Get()), PLX_S_OK);
  EXPECT_EQ(first->UseCount(), firstUse - 1);
  EXPECT_EQ(third->UseCount(), thirdUse + 1);
  // Takes out the second entry of message 3; the one at the front stays, so the count falls by one
  // only.
  ASSERT_EQ(l->lpVtbl->Delete(l.Get(), 2), PLX_S_OK);
  EXPECT_EQ(third->UseCount(), thirdUse);
  EXPECT_EQ(Subjects(l.Get()), (std::vector<std::u16string>{Subject(3), Subject(2)}));

  plxtest::TStream foreign;
  auto *notAMessage = reinterpret_cast<IPLXMailMessage *>(&foreign.Intf);
  EXPECT_EQ(l->lpVtbl->SetItem(l.Get(), 0, notAMessage), PLX_E_INVALIDARG);
  EXPECT_EQ(l->lpVtbl->Add(l.Get(), notAMessage), PLX_E_INVALIDARG);
  EXPECT_EQ(l->lpVtbl->Add(l.Get(), nullptr), PLX_E_INVALIDARG);
  // Two entries are left, so 2 is the last place allowed for an insertion and 3 is refused.
  EXPECT_EQ(l->lpVtbl->Insert(l.Get(), 3, m.Get()), PLX_E_INVALIDARG);
  ASSERT_EQ(l->lpVtbl->Insert(l.Get(), 2, m.Get()), PLX_S_OK);
  EXPECT_EQ(l->lpVtbl->Count(l.Get()), 3);
}

TEST_F(PLXMessageListTest, DeletingKeepsTheParkedMessagesInTheList) {
  TAccountSettings(*U).Set_DelMode(1);
  Fill(Src, 1, 3);
  Fill(Src, 4, 5, mmflag::Parked);
  auto l = List(Src);
  ASSERT_EQ(l->lpVtbl->DeleteMessages(l.Get(), 0, 0), PLX_S_OK);
  // The parked messages were stored as 4, 5 and come back reversed, because the batch collects
  // them from the end.
  EXPECT_EQ(Subjects(l.Get()), (std::vector<std::u16string>{Subject(5), Subject(4)}));
  ASSERT_EQ(Batches.size(), 1u);
  // All three messages that are not parked share a folder and so end up in one action.
  EXPECT_EQ(Batches[0]->MessageCount(), 3);
  for (auto &a : Batches) a->MainAction();
  // Read from the store after the action has run: the Deleted flag is set on 1 to 3 and absent on
  // the two parked ones.
  for (TMailMessage *M : fRecs)
    EXPECT_EQ(Flags(Src, M->BaseIdx) & mmflag::Deleted, M->Parked() ? 0u : mmflag::Deleted) << M->BaseIdx;

  Batches.clear();
  // The last argument now includes parked messages, so the two left over leave the list as well.
  ASSERT_EQ(l->lpVtbl->DeleteMessages(l.Get(), 0, 1), PLX_S_OK);
  EXPECT_EQ(l->lpVtbl->Count(l.Get()), 0);
  ASSERT_EQ(Batches.size(), 1u);
  EXPECT_EQ(Batches[0]->MessageCount(), 2);
}

TEST_F(PLXMessageListTest, MovingMessagesOfTwoFoldersBuildsAMoveActionForEach) {
  TMailFolder *Other = NewTreeFolder(U, u"other");
  Fill(Src, 1, 2);
  Fill(Other, 3, 4);
  auto l = List(Src);
  auto more = List(Other);
  // Adds the other folder's records, so that one list holds two messages from each folder.
  for (std::int32_t i = 0; i < 2; ++i) {
    IPLXMailMessage *m = nullptr;
    ASSERT_EQ(more->lpVtbl->GetItem(more.Get(), i, &m), PLX_S_OK);
    ASSERT_EQ(l->lpVtbl->Add(l.Get(), m), PLX_S_OK);
    m->lpVtbl->Release(m);
  }
  // A copy leaves the list; a target that names no folder builds nothing.
  EXPECT_EQ(l->lpVtbl->CopyToFolderByName(l.Get(), u"\\\\a\\nowhere"), PLX_E_INVALIDARG);
  EXPECT_TRUE(Batches.empty());
  // One copy action for each source folder, while all four entries stay in place.
  ASSERT_EQ(l->lpVtbl->CopyToFolderByName(l.Get(), u"\\\\a\\dst"), PLX_S_OK);
  EXPECT_EQ(Batches.size(), 2u);
  EXPECT_EQ(l->lpVtbl->Count(l.Get()), 4);

  // Discards the copies without running them, so only the move can bring messages into the target
  // folder.
  Batches.clear();
  auto dst = TPLXRef<IPLXFolderObj>::Adopt(PLXFolderOf(Dst));
  ASSERT_EQ(l->lpVtbl->MoveToFolder(l.Get(), reinterpret_cast<IPLXUnknown *>(dst.Get())), PLX_S_OK);
  // The entries leave the list as soon as the actions are built, before any of them has run.
  EXPECT_EQ(l->lpVtbl->Count(l.Get()), 0);
  ASSERT_EQ(Batches.size(), 2u);
  std::set<TMailFolder *> sources;
  for (auto &a : Batches) {
    auto *move = dynamic_cast<TMsgCopyAction *>(a.get());
    ASSERT_NE(move, nullptr);
    EXPECT_TRUE(move->GetBool(copyv::Move));
    EXPECT_EQ(a->MessageCount(), 2);
    sources.insert(move->fSource);
  }
  EXPECT_EQ(sources, (std::set<TMailFolder *>{Src, Other}));
  for (auto &a : Batches) a->MainAction();
  // Two messages from each folder arrived, and the source folder is left empty.
  EXPECT_EQ(Payloads(Dst).size(), 4u);
  EXPECT_TRUE(Payloads(Other).empty());
}

TEST_F(PLXMessageListTest, TheSelectionIsTakenOverInItsOrderWithTheCurrentFolder) {
  Fill(Src, 1, 3);
  // Deliberately not in folder order, to show that the list keeps the order of the selection.
  std::vector<TMailMessage *> picked = {fRecs[2], fRecs[0]};
  PLXCurrentObjects().CurrentFolder = [this] { return Src; };
  PLXCurrentObjects().SelectedMessages = [&] {
    // The hook has to raise a use for each message, since PLXGetSelectedMessages gives one back
    // for each.
    for (TMailMessage *M : picked) M->IncUse();
    return picked;
  };
  const std::int32_t use = fRecs[0]->UseCount();
  IPLXMessageList *l = nullptr;
  ASSERT_EQ(PLXGetSelectedMessages(&l), PLX_S_OK);
  auto sel = TPLXRef<IPLXMessageList>::Adopt(l);
  // Puts empty hooks back at once, because the selection hook refers to a local variable of this
  // test.
  PLXCurrentObjects() = TPLXCurrentObjects();
  EXPECT_EQ(Subjects(sel.Get()), (std::vector<std::u16string>{Subject(3), Subject(1)}));
  // The hook raises the count by one, Append by another, and the routine lowers it by one: one use
  // remains, that of the entry.
  EXPECT_EQ(fRecs[0]->UseCount(), use + 1);
  IPLXFolderObj *f = nullptr;
  ASSERT_EQ(sel->lpVtbl->GetParentFolder(sel.Get(), &f), PLX_S_OK);
  EXPECT_EQ(PLXFolderToMailFolder(reinterpret_cast<IPLXUnknown *>(f)), Src);
  f->lpVtbl->Release(f);
  sel = {};
  EXPECT_EQ(fRecs[0]->UseCount(), use);
}

}  // namespace
