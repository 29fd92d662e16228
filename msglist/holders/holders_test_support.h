#pragma once
// What the holder tests share: real message bases in a temporary folder (the
// message actions' fixture), the registry made with this folder's classes, a
// clock the test moves, and a viewer that records every callback.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/hash_tables.h"
#include "model/folder_registry.h"
#include "model/message_record.h"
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
