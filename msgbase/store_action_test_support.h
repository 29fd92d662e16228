#pragma once
// The folder's "store" message action for message-base tests: it stores the
// stream of value 441 with the flags of 443 into the base that the current
// test names for the folder of value 403, and answers the index in 432. The
// action is registered once per process; each fixture sets the target.

#include <functional>
#include <mutex>
#include <string>

#include "model/auto_makers.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "msgbase/unix_msg_base.h"

// The base file a test stores the folder's messages in.
inline std::function<std::u16string(TMailFolder *)> &TestStoreTarget() {
  static std::function<std::u16string(TMailFolder *)> target;
  return target;
}

class TTestStoreAction : public TMailMessageAction {
public:
  TTestStoreAction() : TMailMessageAction(u"store") {}
  void MainAction() override {
    auto *S = static_cast<TStream *>(GetPtr(stdv::Stream));
    auto *F = static_cast<TMailFolder *>(GetPtr(stdv::Folder));
    const std::u16string file = TestStoreTarget() ? TestStoreTarget()(F) : std::u16string();
    if (!S || file.empty()) return SetInt(stdv::Index, -1);
    TUnixMsgBase MB(file);
    if (!MB.BeginWrite()) return SetInt(stdv::Index, -1);
    TMailMessage *Rec = nullptr;
    const std::int32_t Idx = MB.StoreMsgExMemo(S, {}, GetDword(stdv::Flags), 0, u"", &Rec, {},
                                               static_cast<std::uint32_t>(GetInt64(stdv::RcvTime)));
    MB.EndWrite();
    if (Rec) Rec->IncUse();
    SetInt(stdv::Index, Idx);
    SetPtr(stdv::Record, Rec);
  }
};

inline void RegisterTestStoreAction() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    RegisterMsgAction(u"store", fcidStandard, [](const std::u16string &) {
      return std::unique_ptr<TMailMessageAction>(std::make_unique<TTestStoreAction>());
    });
  });
}
