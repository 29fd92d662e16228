#pragma once
// A holder over a plain list of records, for the tests and the benchmark of
// the message-list model: it holds one use of each record and never loads.

#include <cstdint>
#include <vector>

#include "model/message_record.h"
#include "msglist/holders/msglist_holder.h"

class TListHolder : public TMsgListHolder {
public:
  ~TListHolder() override {
    DetachViewers();
    for (TMailMessage *M : Msgs) M->DecUse();
  }
  void Add(TMailMessage *M) {
    M->IncUse();
    Msgs.push_back(M);
  }
  // Takes M out of the list (the caller then tells the root).
  void Remove(TMailMessage *M) {
    for (std::size_t i = 0; i < Msgs.size(); ++i)
      if (Msgs[i] == M) {
        Msgs.erase(Msgs.begin() + static_cast<std::ptrdiff_t>(i));
        M->DecUse();
        return;
      }
  }
  TMailMessage *GetMessage(std::int32_t Idx) override { return Msgs[static_cast<std::size_t>(Idx)]; }
  std::int32_t GetCount() override { return static_cast<std::int32_t>(Msgs.size()); }
  std::int32_t ClassID() const override { return 999; }
  bool ListValid() override { return true; }
  void Refresh(THolderRefreshType, bool) override {}
  void ProcessChange(TMsgListChanger &) override {}
  std::int32_t ForEachMessage(const TMLHForEachEvent &AFunc) override {
    bool stop = false;
    for (std::size_t i = 0; i < Msgs.size() && !stop; ++i) AFunc(this, Msgs[i], stop);
    return -1;
  }
  std::vector<TMailMessage *> Msgs;
};
