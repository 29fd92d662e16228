#pragma once
// The sorting office on stored messages: one chosen filter on the selected
// messages ("filter.hotkey"), the filter sets run again ("filter.manual"),
// and forwarding each message to a fixed address without an editor
// ("forward.direct"). The filter runs themselves are reached through the
// message action hooks, which the filter subsystem fills.

#include <cstdint>
#include <string>
#include <vector>

#include "filters/msgactions/message_actions.h"

class TMailMessage;

// Values of the filter and direct-forward actions.
namespace filterv {
constexpr std::int32_t MarkReplied = 450, MarkForwarded = 451;
constexpr std::int32_t AccountUID = 493;
constexpr std::int32_t FilterUID = 494;
constexpr std::int32_t Hotkey = 495;
constexpr std::int32_t Account = 499;
constexpr std::int32_t ManualOnly = 501;
constexpr std::int32_t AccountLog = 502;
constexpr std::int32_t LogOnly = 503;
constexpr std::int32_t ByUser = 504;
constexpr std::int32_t Incoming = 505, Replied = 506, Read = 507, Outgoing = 508;
constexpr std::int32_t ActedCount = 509, DoneCount = 510, ResultLine = 515;
constexpr std::int32_t Recipient = 526;
constexpr std::int32_t IncludeHeaders = 527;
constexpr std::int32_t KeepDraft = 528;
constexpr std::int32_t SendNow = 535;
constexpr std::int32_t AsAttachment = 536;
constexpr std::int32_t AnyState = 537;
constexpr std::int32_t NotByUser = 538;
constexpr std::int32_t FilterList = 543;
}  // namespace filterv

class TStdMsgRunFilterAction : public TMultiMsgAction {
public:
  using TMultiMsgAction::TMultiMsgAction;
  const char *ClassName() const override { return "TStdMsgRunFilterAction"; }
  void MainAction() override;
};

class TStdMsgRefilterAction : public TUpdaterMsgAction {
public:
  using TUpdaterMsgAction::TUpdaterMsgAction;
  ~TStdMsgRefilterAction() override;
  const char *ClassName() const override { return "TStdMsgRefilterAction"; }
  // Messages of one folder: a copy of each record / a record marked to be read from the base.
  bool AddMsg(TMailMessage *M) override;
  bool AddFolderIdx(TMailFolder *F, std::int32_t Idx, std::int32_t AUID, std::int32_t AServerUID) override;
  int MessageCount() override { return static_cast<int>(fMsgs.size()); }
  std::vector<TMailFolder *> KeptFolders() override { return {fFolder}; }
  bool RebindFolders(const TFolderRebind &Rebind) override;
  void MainAction() override;
  TMailFolder *fFolder = nullptr;
  std::vector<TMailMessage *> fMsgs;
};

class TStdMsgForwardDirectAction : public TMultiMsgAction {
public:
  using TMultiMsgAction::TMultiMsgAction;
  const char *ClassName() const override { return "TStdMsgForwardDirectAction"; }
  void BeforeStart() override { fToAddr = GetWStr(filterv::Recipient); }
  void ProcessMsg(std::size_t AIdx, TFolderBase *B) override;
  std::u16string fToAddr;
};

// Registers "filter.hotkey", "filter.manual" and "forward.direct" for local folders.
void RegisterFilterMsgActions();
