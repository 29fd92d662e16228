#pragma once
// What the holder tests share: real message bases in a temporary folder (the
// message actions' fixture), the registry made with this folder's classes, a
// clock the test moves, and a viewer that records every callback.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "filters/msgactions/msgactions_test_support.h"
#include "filters/msgactions/msglist_changers.h"
#include "foundation/hash_tables.h"
#include "model/folder_registry.h"
#include "model/message_record.h"
#include "msglist/holders/change_broadcasters.h"
#include "msglist/holders/folder_holders.h"
#include "msglist/holders/holder_registry.h"
#include "platform/message_loop.h"

// Records what its holders tell it.
class TRecordingViewer : public IMsgListViewer {
public:
  // Leaves the holders it was shown in that still live.
  ~TRecordingViewer() override {
    for (TMsgListHolder *H : Holders)
      if (MLHolders && MLHolders->HasHolder(H)) H->UnregisterViewer(this);
  }
  struct TEvent {
    std::string Kind;
    std::vector<std::int32_t> Indexes;  // the base indexes named, in order
  };
  void MLVMessagesAdded(TMsgListHolder *, const TMsgList &L, bool) override {
    std::vector<std::int32_t> idx;
    for (TMailMessage *M : L) idx.push_back(M->BaseIdx);
    Events.push_back({"added", idx});
  }
  void MLVMessagesDeleted(TMsgListHolder *, T64HashTable &T) override { Events.push_back({"deleted", Of(T)}); }
  void MLVMessagesChanged(TMsgListHolder *, T64HashTable &T) override { Events.push_back({"changed", Of(T)}); }
  void MLVMessagesReplaced(TMsgListHolder *, T64HashTable &T) override { Events.push_back({"replaced", Of(T)}); }
  void MLVInvalidateMsg(TMsgListHolder *, TMailFolder *, std::int32_t AIndex) override {
    Events.push_back({"invalidate", {AIndex}});
  }
  void MLVRefill(TMsgListHolder *) override {
    ++Refills;
    Events.push_back({"refill", {}});
  }
  void MLVClear(TMsgListHolder *) override { Events.push_back({"clear", {}}); }
  void MLVInvalidate() override { Events.push_back({"invalidate all", {}}); }
  void MLVHolderDestroyed(TMsgListHolder *) override { Events.push_back({"destroyed", {}}); }

  std::vector<std::string> Kinds() const {
    std::vector<std::string> r;
    for (const auto &e : Events) r.push_back(e.Kind);
    return r;
  }
  std::vector<TEvent> Events;
  std::vector<TMsgListHolder *> Holders;
  int Refills = 0;

private:
  static std::vector<std::int32_t> Of(T64HashTable &T) {
    std::vector<std::int32_t> r;
    for (int i = 0; i < T.Count(); ++i) r.push_back(static_cast<TMailMessage *>(T.GetItem(i))->BaseIdx);
    return r;
  }
};

class HoldersTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    SetHoldersClock([this] { return Now; });
    InitializeMsgListHolders();
    CreateMLHolders();
  }
  void TearDown() override {
    FreeMLHolders();
    ProcessMessages();
    SetHoldersClock({});
    MsgActionsBaseTest::TearDown();
  }
  // Delivers messages until Done answers true (10 seconds at most).
  bool PumpUntil(const std::function<bool()> &Done) { return DispatchingWait(Done, 10000); }
  // Registers V with H and waits for the first list.
  void Show(TMsgListHolder *H, TRecordingViewer &V) {
    const int before = V.Refills;
    V.Holders.push_back(H);
    H->RegisterViewer(&V);
    EXPECT_TRUE(PumpUntil([&] { return V.Refills > before; }));
  }
  // The base indexes H holds, ascending.
  static std::vector<std::int32_t> Held(TMsgListHolder *H) {
    std::vector<std::int32_t> r;
    H->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) { r.push_back(M->BaseIdx); });
    std::sort(r.begin(), r.end());
    return r;
  }
  // Posts a timer's tick to the registry and delivers it.
  void Tick(WPARAM Timer) {
    PostMessage(MLHolders->Handle(), WM_TIMER, Timer, 0);
    ProcessMessages();
  }
  std::uint32_t Now = 1000000;
};

// One stress worker's run over a folder: stores and changes of the read,
// flagged and deleted marks, each written to the base and then broadcast.
inline void StoreAndChangeFlags(TMailFolder *F, int Seed, int Count, std::atomic<int> &Done) {
  std::mt19937 rnd(static_cast<std::uint32_t>(Seed));
  for (int k = 0; k < Count; ++k) {
    TUnixMsgBase MB(F);
    if (!MB.BeginWrite()) continue;
    const std::int32_t n = MB.Count();
    const int kind = static_cast<int>(rnd() % 8);
    if (kind < 2 || n == 0) {
      TMemoryStream S(TestMessage(static_cast<std::uint32_t>(Seed * 100000 + k)));
      const std::int32_t idx = MB.StoreMsgExMemo(&S, "s" + std::to_string(k), 0, 0, u"");
      const std::uint32_t uid = MB.fIndex->GetBaseUID(idx);
      MB.EndWrite();
      if (kind == 0) {
        GetMsgListHolders()->BroadcastChange(std::make_unique<TSingleMsgAddBroadcaster>(F, idx, uid, true));
      } else {
        TUnixMsgBase R(F);
        if (R.BeginRead()) {
          TMailMessage *M = R.GetMsgHeader(idx, F);
          R.EndRead();
          GetMsgListHolders()->BroadcastChange(TMessageAddBroadcaster::CreateFromMsg(M));
          M->Free();
        }
      }
    } else {
      const std::int32_t idx = static_cast<std::int32_t>(rnd() % static_cast<std::uint32_t>(n));
      const std::uint32_t bit = kind == 7 ? mmflag::Deleted : (kind % 2 ? mmflag::Read : mmflag::Flagged);
      const std::uint32_t now = MB.GetMsgFlags(idx);
      const bool on = !(now & bit);
      const std::uint32_t old = MB.SetMsgFlagsLocalBaseEx(idx, on ? bit : 0, on ? 0 : bit);
      const std::uint32_t next = MB.GetMsgFlags(idx);
      MB.EndWrite();
      GetMsgListHolders()->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(F, idx, old, next, 0, 0));
    }
  }
  ++Done;
}
