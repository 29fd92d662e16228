#pragma once
// The content actions behind the "load" aliases: replies of every kind,
// forwards, editing a stored message or using it as a new one, quick
// replies, redirects and the quick reply sent at once. The reply family opens
// (or brings forward) a message editor on the main thread; redirect and the
// sent quick reply make the message with the message makers and mark the
// original.

#include <cstdint>
#include <string>

#include "filters/msgactions/message_actions.h"
#include "filters/msgactions/msg_window_hooks.h"

class TUser;

// Values of the content actions.
namespace replyv {
constexpr std::int32_t ReplyTag = 406;
constexpr std::int32_t SenderName = 407, Subject = 408;
constexpr std::int32_t Template = 409;
constexpr std::int32_t OwnerWindow = 410;
constexpr std::int32_t ReplyId = 411;
constexpr std::int32_t QuoteText = 414;
constexpr std::int32_t ReplySelection = 415;
constexpr std::int32_t Kludges = 416;
constexpr std::int32_t Secured = 417;
constexpr std::int32_t Address = 418;
constexpr std::int32_t InfoText = 457;
constexpr std::int32_t RedirectMode = 484;
constexpr std::int32_t Account = 499;
constexpr std::int32_t AccountTemplate = 514;
constexpr std::int32_t RedirectCC = 516, RedirectBCC = 517;
constexpr std::int32_t KeepDraft = 528;
constexpr std::int32_t QuickBody = 532;
constexpr std::int32_t QuickToAll = 541;
}  // namespace replyv

// A content action for an account.
class TStdMsgUserContentAction : public TMsgContentAction {
public:
  const char *ClassName() const override { return "TStdMsgUserContentAction"; }
  // The folder's account, else the message's; then one open for use (asking when needed).
  virtual void ResolveUser();
  virtual bool NeedText() { return true; }
  TUser *fUser = nullptr;
};

// The reply family: finds an editor already on the message or opens one and sets it up.
class TStdMsgActionReply : public TStdMsgUserContentAction {
public:
  TStdMsgActionReply();
  const char *ClassName() const override { return "TStdMsgActionReply"; }
  void MainAction() override;
  // True when no new editor is to open (an existing one was used, or the user declined).
  virtual bool CheckExistingEditor(bool Immediate);
  virtual std::uint32_t VFTag() { return 0; }
  virtual TMsgEditOptions EditorOptions();
  virtual std::u16string ForceAddress() { return std::u16string(); }
  virtual TCreateMsgEditPurpose Purpose() { return cemReply; }
  virtual bool RefocusNeeded() { return true; }
  virtual void SetupEditor(IMsgEditor *AEdit);

  TMsgEditOptions fAddOptions = 0;
};

class TStdMsgActionReplyStd : public TStdMsgActionReply {
public:
  const char *ClassName() const override { return "TStdMsgActionReplyStd"; }
  std::u16string ForceAddress() override { return GetWStr(replyv::Address); }
};
class TStdMsgActionReplyURL : public TStdMsgActionReplyStd {
public:
  const char *ClassName() const override { return "TStdMsgActionReplyURL"; }
};
class TStdMsgActionReplyAll : public TStdMsgActionReply {
public:
  const char *ClassName() const override { return "TStdMsgActionReplyAll"; }
  TMsgEditOptions EditorOptions() override { return TStdMsgActionReply::EditorOptions() | MeoBit(meoReplyAll); }
};
class TStdMsgActionReplyNoQuote : public TStdMsgActionReply {
public:
  const char *ClassName() const override { return "TStdMsgActionReplyNoQuote"; }
  TMsgEditOptions EditorOptions() override;
};
class TStdMsgActionReplyAllNoQuotes : public TStdMsgActionReply {
public:
  const char *ClassName() const override { return "TStdMsgActionReplyAllNoQuotes"; }
  TMsgEditOptions EditorOptions() override;
};
class TStdMsgActionReplyOriginator : public TStdMsgActionReply {
public:
  const char *ClassName() const override { return "TStdMsgActionReplyOriginator"; }
  TMsgEditOptions EditorOptions() override { return TStdMsgActionReply::EditorOptions() | MeoBit(meoReplySender); }
};
class TStdMsgActionReplySelection : public TStdMsgActionReply {
public:
  const char *ClassName() const override { return "TStdMsgActionReplySelection"; }
  TMsgEditOptions EditorOptions() override {
    return TStdMsgActionReply::EditorOptions() | MeoBit(meoReplySelection);
  }
};
class TStdMsgActionReplyAllSelected : public TStdMsgActionReply {
public:
  const char *ClassName() const override { return "TStdMsgActionReplyAllSelected"; }
  TMsgEditOptions EditorOptions() override {
    return TStdMsgActionReply::EditorOptions() | MeoBit(meoReplyAll) | MeoBit(meoReplySelection);
  }
};
class TStdEditMsgAction : public TStdMsgActionReply {
public:
  const char *ClassName() const override { return "TStdEditMsgAction"; }
  TMsgEditOptions EditorOptions() override { return 0; }
  TCreateMsgEditPurpose Purpose() override { return cemEditExisting; }
  void SetupEditor(IMsgEditor *AEdit) override;
};
class TStdMsgActionReplyQuick : public TStdEditMsgAction {
public:
  const char *ClassName() const override { return "TStdMsgActionReplyQuick"; }
  void SetupEditor(IMsgEditor *AEdit) override;
};
class TStdMsgActionForward : public TStdMsgActionReply {
public:
  const char *ClassName() const override { return "TStdMsgActionForward"; }
  std::uint32_t VFTag() override { return 1; }
  TMsgEditOptions EditorOptions() override;
  TCreateMsgEditPurpose Purpose() override { return cemForward; }
  bool RefocusNeeded() override { return false; }
  void SetupEditor(IMsgEditor *AEdit) override;
};
class TStdMsgActionEditAsNew : public TStdMsgActionForward {
public:
  const char *ClassName() const override { return "TStdMsgActionEditAsNew"; }
  std::uint32_t VFTag() override { return 14; }
  TMsgEditOptions EditorOptions() override { return MeoBit(meoEditAsNew); }
  TCreateMsgEditPurpose Purpose() override { return cemRedirect; }
  void SetupEditor(IMsgEditor *AEdit) override;
};

// Sends the stored message on to new recipients and marks it forwarded.
class TStdMsgActionRedirect : public TMsgContentAction {
public:
  const char *ClassName() const override { return "TStdMsgActionRedirect"; }
  void MainAction() override;
};

// Makes the quick reply and sends it (or keeps it as a draft), marking the original replied.
class TStdMsgActionReplyQuickSend : public TStdMsgUserContentAction {
public:
  const char *ClassName() const override { return "TStdMsgActionReplyQuickSend"; }
  void MainAction() override;
};

// Registers the fourteen content actions under the names of the "load" aliases.
void RegisterReplyContentActions();
