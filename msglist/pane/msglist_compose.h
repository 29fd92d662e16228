#pragma once
// Composing from a list pane: new messages, replies, forwards, editing as
// new, redirection and resending of the messages the user chose. The pane
// picks the account, builds one message action per folder by keyword
// ("reply", "forward.text" ...) with the values below, and lets the task
// executor or the message editor (MsgEditorHooks) do the work. A nil
// message list means the pane's selection.

#include <cstdint>
#include <string>
#include <vector>

class TMailFolder;
class TMailMessage;
class TMsgContent;
class TMsgListPane;
class TUser;

enum TNewMessageMode {
  nmFeedbackInfo = 0,
  nmFeedbackBug = 1,
  nmParseFileURL = 2,
  nmMailtoURL = 3,
  nmNew = 4,
  nmExternalURL = 5,
  nmMailListCmd = 6
};

// Values set on the reply and forward actions.
namespace mlcmp {
constexpr std::int32_t Pane = 431, AllHeaders = 416, QuickBody = 532, ForceTo = 418, QTHandle = 514,
                       QTInclude = 409, OwnerForm = 410, SenderName = 407, Subject = 408, IsShown = 412;
}

// The tags of the quick reply and of a reply to a given address.
constexpr std::uint32_t kMsgReplyQuick = 0xFA1975D2u, kMsgReplyURL = 0xDA5CC4BAu;

// The action keyword of a reply tag; Shown: for the message in the viewer. Empty for an unknown tag.
std::u16string ReplyKeyword(std::uint32_t ATag, bool Shown);
// The code the viewer's part viewer gets for a reply tag it answers itself.
std::uint32_t ReplyViewerCode(std::uint32_t ATag);

// The messages, the folder and the account to work with; false when there are none.
bool GetMsgListData(TMsgListPane &P, std::vector<TMailMessage *> &MsgList, TMailFolder *&CFolder, TUser *&CUser);

void CreateNewMessageW(TMsgListPane &P, TNewMessageMode AMode, const std::u16string &ATemplate,
                       const std::u16string &DefTplW = {}, const std::u16string &DefURLW = {});
void ReplyMessages(TMsgListPane &P, std::uint32_t ATag, const std::vector<TMailMessage *> *MsgList,
                   std::intptr_t QTHandle = 0, const std::u16string &ForceTo = {});
// The quick reply of the viewer's panel to the content's message (or to every
// selected message when the content's is among them); AAction 0 opens the
// reply, others send it (2: without asking). Runs without a window.
void ReplyMessagesWithStr(TMsgListPane &P, TMsgContent *AContent, const std::u16string &ABody, bool ReplyAll,
                          int AAction, const std::u16string &ATo);
void ForwardMessages(TMsgListPane &P, std::uint32_t ATag, const std::vector<TMailMessage *> *MsgList,
                     std::intptr_t QTHandle = 0, const std::u16string &ForceTo = {});
void EditAsNew(TMsgListPane &P, const std::vector<TMailMessage *> *MsgList);
void RedirectMessages(TMsgListPane &P, const std::vector<TMailMessage *> *MsgList);
void ResendMessages(TMsgListPane &P, const std::vector<TMailMessage *> *MsgList);

// The support mailbox that the feedback entries address (empty: the entries are disabled).
std::u16string &FeedbackMailbox();
