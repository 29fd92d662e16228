#include "msglist/holders/folder_holders.h"

#include <gtest/gtest.h>

#include <random>

#include "filters/msgactions/msglist_changers.h"
#include "model/folder.h"
#include "msgbase/scan_actions.h"
#include "msglist/holders/change_broadcasters.h"
#include "msglist/holders/holders_test_support.h"

namespace {

class FolderHolderTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    U = NewUser(u"A");
    F = NewFolder(U, "f");
  }
  TMsgListHolder *Plain() { return MLHolders->GetFolderHolder(F, false, true); }
  TMsgListHolder *All() { return MLHolders->GetFolderHolder(F, true, true); }
  TUser *U = nullptr;
  TMailFolder *F = nullptr;
};

TEST_F(FolderHolderTest, ABaseThatCannotBeOpenedGivesAnEmptyList) {
  fFiles[F] = Utf8ToUtf16(fDir + "missing/dir/none.PLB");
  TRecordingViewer V;
  TMsgListHolder *H = Plain();
  EXPECT_FALSE(H->GotListOnce());
  Show(H, V);
  EXPECT_TRUE(H->GotListOnce());
  EXPECT_EQ(H->GetCount(), 0);
}

TEST_F(FolderHolderTest, MarkingAMessageDeletedRemovesItFromThePlainListOnlyUntilTheMarkGoes) {
  const std::vector<std::int32_t> idx = Fill(F, {1, 2, 3});
  TRecordingViewer VP, VA;
  Show(Plain(), VP);
  Show(All(), VA);
  MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(F, idx[1], 0, mmflag::Deleted, 0, 0));
  EXPECT_EQ(VP.Events.back().Kind, "deleted");
  EXPECT_EQ(VP.Events.back().Indexes, std::vector<std::int32_t>{idx[1]});
  EXPECT_EQ(Held(Plain()), (std::vector<std::int32_t>{idx[0], idx[2]}));
  EXPECT_EQ(VA.Events.back().Kind, "changed");
  EXPECT_EQ(Held(All()).size(), 3u);
  EXPECT_TRUE(All()->GetMessage(1)->Deleted());
  // Clearing the mark brings it back into the plain list.
  MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(F, idx[1], mmflag::Deleted, 0, 0, 0));
  EXPECT_EQ(VP.Events.back().Kind, "added");
  EXPECT_EQ(Held(Plain()), idx);
  EXPECT_EQ(VA.Events.back().Kind, "changed");
}

TEST_F(FolderHolderTest, AddingAHeldMessageNotifiesNothing) {
  const std::vector<std::int32_t> idx = Fill(F, {1, 2});
  TRecordingViewer V;
  Show(Plain(), V);
  const std::size_t seen = V.Events.size();
  MLHolders->BroadcastChange(std::make_unique<TSingleMsgAddBroadcaster>(F, idx[0], 0, false));
  MLHolders->FlushPendingAdd();
  EXPECT_EQ(V.Events.size(), seen);
  // A new one is added and told once.
  const std::int32_t added = Fill(F, {3})[0];
  MLHolders->BroadcastChange(std::make_unique<TSingleMsgAddBroadcaster>(F, added, 0, true));
  MLHolders->FlushPendingAdd();
  ASSERT_EQ(V.Events.size(), seen + 1);
  EXPECT_EQ(V.Events.back().Kind, "added");
  EXPECT_EQ(Plain()->HasMessage(F, added, 0, ""), 100);
}

TEST_F(FolderHolderTest, AReplaceThatMovesTheBaseIndexIsFoundUnderTheNewOne) {
  const std::vector<std::int32_t> idx = Fill(F, {1, 2});
  TRecordingViewer V;
  Show(Plain(), V);
  struct {
    std::int32_t NewIdx;
    const char *Reported;
  } cases[] = {{idx[0], "changed"}, {40, "replaced"}};
  for (const auto &c : cases) {
    auto *R = new TMailMessage();
    R->Folder = F;
    R->BaseIdx = c.NewIdx;
    R->SetItem(7, "replacement@example.org");
    auto C = std::make_unique<TReplaceMsgChanger>(R, idx[0]);
    R->Free();
    MLHolders->BroadcastChange(std::move(C));
    EXPECT_EQ(V.Events.back().Kind, c.Reported);
    auto *H = static_cast<TSMLHolder *>(Plain());
    ASSERT_NE(H->FindMessage(F, c.NewIdx), nullptr);
    EXPECT_EQ(H->FindMessage(F, c.NewIdx)->ID(), "replacement@example.org");
  }
  EXPECT_EQ(Plain()->HasMessage(F, idx[0], 0, ""), 1);
  EXPECT_EQ(Held(Plain()), (std::vector<std::int32_t>{idx[1], 40}));
}

TEST_F(FolderHolderTest, HasMessageAnswersByFolderAndBaseIndex) {
  const std::vector<std::int32_t> idx = Fill(F, {1});
  TRecordingViewer V;
  Show(Plain(), V);
  TMailFolder *Other = NewFolder(U, "other");
  struct {
    TMailFolder *F;
    std::int32_t Idx;
    std::int32_t Degree;
  } cases[] = {{F, idx[0], 100}, {F, 77, 1}, {F, -1, 1}, {Other, idx[0], 0}, {nullptr, idx[0], 0}};
  for (const auto &c : cases) EXPECT_EQ(Plain()->HasMessage(c.F, c.Idx, 0, ""), c.Degree) << c.Idx;
  // The storage's own answer also knows base UIDs and Message-IDs.
  auto *H = static_cast<TSMLHolder *>(Plain());
  TMailMessage *M = H->FindMessage(F, idx[0]);
  EXPECT_EQ(H->TSMLHolder::HasMessage(F, -1, M->BaseUID(), ""), 100);
  EXPECT_EQ(H->TSMLHolder::HasMessage(F, -1, 0, "<M1@EXAMPLE.ORG>"), 100);
  EXPECT_EQ(H->TSMLHolder::HasMessage(F, -1, 0, "<m9@example.org>"), 0);
}

TEST_F(FolderHolderTest, AFilteredLoadKeepsOnlyWhatTheFilterAccepts) {
  Fill(F, {1, 2, 3, 4});
  // A quick-search chain: only the subject that holds "message 2" is left.
  auto *chain = new TXTMLSubWTextFilter();
  chain->Flags = {xmffSubject};
  chain->SetWText(u"message 2");
  chain->RegisterUse();
  TXTMessageFilter even(chain);
  std::unique_ptr<TMsgList> L;
  LoadFolderMessageHeaders(F, nullptr, 0, false, L, &even);
  ASSERT_TRUE(L);
  std::vector<std::u16string> subjects;
  for (TMailMessage *M : *L) subjects.push_back(M->SubjW());
  EXPECT_EQ(subjects, (std::vector<std::u16string>{u"message 2"}));
  // The list lets its chain go; the load's filter still holds it.
  chain->UnregisterUse();
  EXPECT_EQ(chain->UseCount(), 1);
  // The message base's load filters ask the same filter.
  EXPECT_TRUE(XTMessageFilterAccepts()(&even, (*L)[0]));
  EXPECT_FALSE(XTMessageFilterAccepts()(nullptr, (*L)[0]));
  for (TMailMessage *M : *L) M->Free();
}

TEST_F(FolderHolderTest, AListOutOfBaseOrderIsSortedOnce) {
  auto *H = static_cast<TFolderMsgListHolder *>(Plain());
  auto *L = new TMsgList();
  for (std::int32_t i : {5, 2, 9, 0}) {
    auto *M = new TMailMessage();
    M->Folder = F;
    M->BaseIdx = i;
    L->push_back(M);
  }
  H->EmitMessages(L, false);
  for (std::int32_t i : {0, 2, 5, 9}) EXPECT_NE(H->FindMessage(F, i), nullptr) << i;
  EXPECT_EQ(H->FindMessage(F, 3), nullptr);
  EXPECT_EQ(H->GetMessage(0)->BaseIdx, 0);
  EXPECT_EQ(H->GetMessage(3)->BaseIdx, 9);
}

// The folder's list as it was with a key index kept beside its tables.
class TKeyedFolderHolder : public TFolderMsgListHolder {
public:
  TFolderHashTable *FolderTable(TMailFolder *AFolder, bool ACreate) override {
    std::lock_guard<TPellamCriticalSection> l(CS);
    if (AFolder == fFolder && fMyList) return fMyList;
    TFolderHashTable *T = TSMLHolder::FolderTable(AFolder, ACreate);
    if (AFolder == fFolder) fMyList = T;
    return T;
  }
};

// The same fills, insertions, extractions, flag changes and replacements on
// the list without a key index and on one with it: every answer, the order
// of the messages (equal base indexes included) and what each look-up finds
// stay the same.
TEST_F(FolderHolderTest, WithoutAKeyIndexTheListAnswersAsOneWithIt) {
  const struct {
    const char *Name;
    unsigned Seed;
    std::int32_t Keys;  // base indexes drawn below this
    int Filled;         // messages of the first fill, in random order, repeats allowed
    int Steps;
    bool InsertsOnly;   // many insertions out of order, gathered and merged
  } cases[] = {
      {"few indexes, many repeats", 3, 12, 20, 1500, false},
      {"spread indexes", 4, 4000, 300, 1500, false},
      {"empty at first", 5, 200, 0, 1500, false},
      {"many insertions out of order", 6, 20000, 3000, 2500, true},
  };
  int tag = 0;
  auto record = [&](std::int32_t Idx) {
    auto *M = new TMailMessage();
    M->Folder = F;
    M->BaseIdx = Idx;
    M->SetItem(7, "t" + std::to_string(tag++));
    return M;
  };
  using TShown = std::vector<std::pair<std::int32_t, std::string>>;
  auto shown = [](TMsgListHolder &H) {
    TShown r;
    for (std::int32_t i = 0; i < H.GetCount(); ++i) r.emplace_back(H.GetMessage(i)->BaseIdx, H.GetMessage(i)->ID());
    return r;
  };
  auto found = [&](TFolderMsgListHolder &H, std::int32_t Idx) {
    TMailMessage *M = H.FindMessage(F, Idx);
    return std::to_string(H.HasMessage(F, Idx, 0, "")) + (M ? " " + M->ID() : std::string());
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::mt19937 rng(c.Seed);
    TFolderMsgListHolder plain;
    TKeyedFolderHolder keyed;
    plain.Create(F);
    keyed.Create(F);
    // The same records' copies for both: the tags tell them apart.
    auto both = [&](std::vector<std::int32_t> Idx) {
      std::pair<TMsgList *, TMsgList *> r{new TMsgList, new TMsgList};
      for (std::int32_t i : Idx) {
        TMailMessage *M = record(i);
        r.first->push_back(M);
        TMailMessage *K = record(i);
        K->SetItem(7, M->ID());
        r.second->push_back(K);
      }
      return r;
    };
    auto draw = [&] { return static_cast<std::int32_t>(rng() % static_cast<unsigned>(c.Keys)); };
    std::vector<std::int32_t> first;
    for (int i = 0; i < c.Filled; ++i) first.push_back(c.InsertsOnly ? i * 6 : draw());
    if (!c.InsertsOnly) std::shuffle(first.begin(), first.end(), rng);
    auto [lp, lk] = both(first);
    plain.EmitMessages(lp, false);
    keyed.EmitMessages(lk, false);
    ASSERT_FALSE(plain.FolderTable(F, false)->KeyIndexed());
    ASSERT_TRUE(keyed.FolderTable(F, false)->KeyIndexed());
    TShown held = shown(keyed);
    ASSERT_EQ(shown(plain), held);
    for (int step = 0; step < c.Steps; ++step) {
      SCOPED_TRACE(step);
      const std::int32_t k = draw();
      switch (c.InsertsOnly ? 0 : rng() % 7) {
        case 0:
        case 1: {
          auto [p, q] = both({k});
          (*p)[0]->IncUse();
          (*q)[0]->IncUse();
          ASSERT_EQ(plain.InsertMessage((*p)[0]), keyed.InsertMessage((*q)[0]));
          delete p;
          delete q;
          break;
        }
        case 2: {
          TMailMessage *P = nullptr, *K = nullptr;
          ASSERT_EQ(plain.ExtractMessage(F, k, P), keyed.ExtractMessage(F, k, K));
          ASSERT_EQ(P == nullptr, K == nullptr);
          if (P) {
            EXPECT_EQ(P->ID(), K->ID());
            P->DecUse();
            K->DecUse();
          }
          break;
        }
        case 3: {
          const std::uint32_t on = rng() % 2 ? mmflag::Deleted : mmflag::Read;
          for (TFolderMsgListHolder *H : {static_cast<TFolderMsgListHolder *>(&plain),
                                          static_cast<TFolderMsgListHolder *>(&keyed)}) {
            auto C = TMsgListFlagChanger::CreateSingleFlag(F, k, 0, on, 0, 0);
            H->ProcessChange(*C);
          }
          break;
        }
        case 4: {
          // Moved to another base index, which may be held already.
          const std::int32_t to = rng() % 3 ? draw() : k;
          TMailMessage *R = record(to);
          for (TFolderMsgListHolder *H : {static_cast<TFolderMsgListHolder *>(&plain),
                                          static_cast<TFolderMsgListHolder *>(&keyed)}) {
            TReplaceMsgChanger C(R, k);
            H->ProcessChange(C);
          }
          R->Free();
          break;
        }
        case 5: {
          auto [p, q] = both({k, draw()});
          plain.AddMessages(*p, true, false, false);
          keyed.AddMessages(*q, true, false, false);
          for (TMailMessage *M : *p) M->Free();
          for (TMailMessage *M : *q) M->Free();
          delete p;
          delete q;
          break;
        }
        default:
          if (rng() % 40 == 0) {
            std::vector<std::int32_t> again;
            for (int i = 0; i < 50; ++i) again.push_back(draw());
            auto [p, q] = both(again);
            plain.EmitMessages(p, false);
            keyed.EmitMessages(q, false);
          }
          break;
      }
      // Look-ups first: the order is read every few steps only, so that
      // insertions not yet merged into it are searched too.
      if (!c.InsertsOnly || step % 100 == 0) {
        for (const auto &[idx, id] : held) ASSERT_EQ(found(plain, idx), found(keyed, idx)) << idx;
      }
      for (int i = 0; i < 20; ++i) {
        const std::int32_t x = draw();
        ASSERT_EQ(found(plain, x), found(keyed, x)) << x;
      }
      if (step % (c.InsertsOnly ? 100 : 8) != 0) continue;
      held = shown(keyed);
      ASSERT_EQ(shown(plain), held);
    }
    for (std::int32_t x = -1; x <= c.Keys; ++x) ASSERT_EQ(found(plain, x), found(keyed, x)) << x;
    ASSERT_EQ(shown(plain), shown(keyed));
  }
}

TEST_F(FolderHolderTest, ALoadThatMissedAChangeReadsTheFolderAgain) {
  const std::vector<std::int32_t> idx = Fill(F, {1, 2});
  TRecordingViewer V;
  TMsgListHolder *H = Plain();
  V.Holders.push_back(H);
  H->RegisterViewer(&V);  // the load starts
  // Changed in the base and announced while the load may still run.
  {
    TUnixMsgBase MB(F);
    ASSERT_TRUE(MB.BeginWrite());
    MB.SetMsgFlagsLocalBaseEx(idx[0], mmflag::Read, 0);
    MB.EndWrite();
  }
  MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(F, idx[0], 0, mmflag::Read, 0, 0));
  EXPECT_TRUE(PumpUntil([&] { return V.Refills >= 2; }));
  EXPECT_TRUE(static_cast<TSMLHolder *>(H)->FindMessage(F, idx[0])->BaseFlags() & mmflag::Read);
}

// A check that starts with the program: the list is read ahead and then shown
// while the check's write session holds the base and stores arrivals, each
// announced as the store thread does. The list ends with every message the
// folder held before plus each arrival, once each and in order, whether the
// folder had no files yet and whichever of the read and the session came first.
TEST_F(FolderHolderTest, AListReadWhileACheckStoresHoldsEveryStoredMessageAndEachArrivalOnce) {
  struct TCase {
    const char *Name;
    std::vector<std::uint32_t> Stored;  // none: a new folder without files
    bool SessionFirst;                  // the session holds the base before the read begins
    bool ReadIn;                        // the read ahead is in before the arrivals come
  };
  const TCase cases[] = {
      {"a new folder, arrivals while the read is on its way", {}, false, false},
      {"a new folder, arrivals after its read", {}, false, true},
      {"stored messages, arrivals while the read is on its way", {1, 2, 3}, false, false},
      {"stored messages, the session first, arrivals after the read", {1, 2, 3}, true, true},
      {"stored messages, the session first, arrivals while reading", {1, 2, 3}, true, false},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TMailFolder *G = NewFolder(U, "check" + std::to_string(++n));
    // A new folder's base lives in a directory made by its first write.
    if (c.Stored.empty()) fFiles[G] = Utf8ToUtf16(fDir + "new" + std::to_string(n) + "/inbox.PLB");
    std::vector<std::int32_t> expected = c.Stored.empty() ? std::vector<std::int32_t>{} : Fill(G, c.Stored);
    auto W = std::make_unique<TUnixMsgBase>(G);
    if (c.SessionFirst) {
      ASSERT_TRUE(W->BeginWrite());
    }
    auto *H = static_cast<TFolderMsgListHolder *>(MLHolders->GetFolderHolder(G, false, true));
    H->ReadAhead();
    if (c.ReadIn) {
      ASSERT_TRUE(PumpUntil([&] { return MLHolders->RunningTaskCount() == 0; }));
    }
    if (!c.SessionFirst) {
      ASSERT_TRUE(W->BeginWrite());
    }
    TRecordingViewer V;
    V.Holders.push_back(H);
    H->RegisterViewer(&V);
    // Two announcements of stored arrivals, read back as the store thread has them.
    for (const std::vector<std::uint32_t> &batch : {std::vector<std::uint32_t>{100, 101}, {102}}) {
      TMsgList records;
      for (std::uint32_t s : batch) {
        TMemoryStream S(TestMessage(s));
        const std::int32_t idx = W->StoreMsgExMemo(&S, "uid" + std::to_string(s), 0, 0, u"");
        ASSERT_GE(idx, 0);
        expected.push_back(idx);
        TMailMessage *M = W->GetMsgHeader(idx, G);
        ASSERT_NE(M, nullptr);
        records.push_back(M);
      }
      MLHolders->BroadcastChange(TMessageAddBroadcaster::CreateFromList(records));
      for (TMailMessage *M : records) M->Free();
    }
    Tick(kMLHPendingAddTimer);  // the registry hands the merged arrivals on
    const auto settled = [&] { return MLHolders->RunningTaskCount() == 0 && !H->ListReadComing(); };
    // Every read the list makes meanwhile is in before the check ends.
    ASSERT_TRUE(PumpUntil(settled));
    W->EndWrite();
    W.reset();
    ASSERT_TRUE(PumpUntil(settled));
    std::vector<std::int32_t> shown;
    for (std::int32_t i = 0; i < H->GetCount(); ++i) shown.push_back(H->GetMessage(i)->BaseIdx);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(Held(H), expected);
    // A folder that held messages is read whole though the session holds its base.
    if (!c.Stored.empty()) {
      EXPECT_TRUE(H->LastReadWhole());
    }
    H->UnregisterViewer(&V);
    V.Holders.clear();
  }
}

TEST_F(FolderHolderTest, AListReadAheadServesItsFirstViewerOnlyAndGoesWithTheSweepWhenNoneComes) {
  const std::vector<std::int32_t> idx = Fill(F, {1, 2});
  // The first viewer comes while the read ahead is on its way, or after it is in.
  for (const bool whileReading : {true, false}) {
    SCOPED_TRACE(whileReading ? "while reading" : "after the read");
    auto *H = static_cast<TFolderMsgListHolder *>(Plain());
    H->ReadAhead();
    EXPECT_TRUE(H->ListReadComing());
    EXPECT_TRUE(H->KeptForTask()) << "the sweep leaves a list whose read is on its way";
    if (!whileReading) {
      ASSERT_TRUE(PumpUntil([&] { return MLHolders->RunningTaskCount() == 0; }));
      EXPECT_FALSE(H->ListReadComing());
      EXPECT_FALSE(H->KeptForTask());
      EXPECT_TRUE(H->LastReadWhole());
    }
    TRecordingViewer V1, V2;
    V1.Holders.push_back(H);
    H->RegisterViewer(&V1);
    EXPECT_EQ(MLHolders->RunningTaskCount(), whileReading ? 1 : 0) << "no second read for the first viewer";
    ASSERT_TRUE(PumpUntil([&] { return MLHolders->RunningTaskCount() == 0; }));
    EXPECT_EQ(Held(H), idx);
    // A later viewer reads the folder again, as before.
    V2.Holders.push_back(H);
    H->RegisterViewer(&V2);
    EXPECT_EQ(MLHolders->RunningTaskCount(), 1);
    ASSERT_TRUE(PumpUntil([&] { return MLHolders->RunningTaskCount() == 0 && V2.Refills > 0; }));
    EXPECT_EQ(Held(H), idx);
    H->UnregisterViewer(&V1);
    H->UnregisterViewer(&V2);
    Now += 30000;
    Tick(kMLHSweepTimer);
    ASSERT_FALSE(MLHolders->HasHolder(H));
  }
  // A list read ahead that no viewer takes goes with the sweep once it has read.
  auto *H = static_cast<TFolderMsgListHolder *>(Plain());
  H->ReadAhead();
  ASSERT_TRUE(PumpUntil([&] { return MLHolders->RunningTaskCount() == 0; }));
  EXPECT_EQ(H->EmptyTime, Now);
  Now += 30000;
  Tick(kMLHSweepTimer);
  EXPECT_FALSE(MLHolders->HasHolder(H));
}

TEST_F(FolderHolderTest, AnUnknownActionRaisesAndTheChangerIsFreed) {
  class TOdd : public TMsgListChanger {
  public:
    explicit TOdd(TMailFolder *AF, bool &AFreed) : fF(AF), fFreed(AFreed) {}
    ~TOdd() override { fFreed = true; }
    TMLChangeAction ChangeAction() override { return static_cast<TMLChangeAction>(7); }
    std::int32_t FolderMessageCount(TMailFolder *X) override { return X == fF ? 1 : 0; }
    TMailFolder *GetFolder(std::int32_t) override { return fF; }

  private:
    TMailFolder *fF;
    bool &fFreed;
  };
  Plain();
  bool freed = false;
  try {
    MLHolders->BroadcastChange(std::make_unique<TOdd>(F, freed));
    FAIL() << "no exception";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), u"(TFolderMsgListHolder.ProcessChange) Unexpected ChangeAction = 7");
  }
  EXPECT_TRUE(freed);
  // The lock was let go: another thread gets through.
  bool got = false;
  std::thread([&] { got = MLHolders->GetHolder(1, F, false, false) != nullptr; }).join();
  EXPECT_TRUE(got);
}

TEST_F(FolderHolderTest, DataOfTheWrongClassRaises) {
  TFolderMsgListHolder H;
  struct TNotAFolder : TObject {
  } NotAFolder;
  EXPECT_THROW(H.Create(&NotAFolder), EInvalidCast);
}

}  // namespace
