#pragma once
// Sending through an EWS account: the messages of the account's Outbox are
// taken apart into recipients, subject, body and attachments and handed one
// by one to the library's SendMail; a message the server took leaves the
// Outbox at once, and a minute later the account is loaded again so that
// the server's copy shows up in the Sent folder.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connectors/ews/ews_bridge.h"

class TFolderBase;
class TMailConnectionCentreTask;
class TMailFolder;
class TMsgContent;
class TUser;

namespace ews {

struct TEwsTaskLink;

// The attachment records of one message with the texts and data they point
// to; the records stay valid while the list lives and is not changed.
class TEwsAttachmentList {
public:
  // The record of the first part, nullptr without attachment parts.
  TAttachmentInfo *Head() { return fRecords.empty() ? nullptr : &fRecords.front(); }
  std::size_t Count() const { return fRecords.size(); }

private:
  friend void BuildAttachmentList(TMsgContent &Content, TEwsAttachmentList &List);
  std::vector<TAttachmentInfo> fRecords;
  std::vector<std::u16string> fNames;
  std::vector<std::string> fTypes, fCids, fData;
  std::vector<bool> fHasCid;
};

// Parts 1 to the last of the content as a linked list, in part order: file
// name, "type/subtype", the content id of an inline part, the decoded data.
void BuildAttachmentList(TMsgContent &Content, TEwsAttachmentList &List);

// The body SendMail gets: part 0 as HTML (decoded with the part's own
// charset) when it is an HTML part, else its text as plain text; an empty
// plain text without parts.
struct TEwsSendBody {
  std::u16string Text;
  bool Plain = true;
};
TEwsSendBody EwsSendBody(TMsgContent &Content);

// Removes a sent message from the Outbox: frees its chain in Base (open for
// writing; nullptr: the job opens the Outbox itself), broadcasts the flag
// change and closes the message's editors. Runs on the caller's thread.
class TEwsDeleteLocalItem {
public:
  TEwsDeleteLocalItem(TUser *AUser, const std::u16string &Subject, TFolderBase *Base, std::int32_t MPos,
                      std::shared_ptr<TEwsTaskLink> Link);
  // False when the Outbox could not be opened.
  bool Execute();

private:
  TUser *fUser;
  std::u16string fSubject;
  TFolderBase *fMBase;
  std::int32_t MPos;
  std::shared_ptr<TEwsTaskLink> fLink;
};

// The send job's body on the calling thread: sends the Outbox messages at
// the base positions of Queue one by one (see above).
void RunEwsSave(TUser *AUser, std::vector<std::int32_t> Queue, const std::shared_ptr<TEwsTaskLink> &Link);

// The rescan after sending: waits a minute (EwsRescanWait) and queues a load
// of the account (EwsQueueAccountLoad) when the account has a Sent folder;
// ends at once without one, and without the load when the program shuts
// down meanwhile.
void RunEwsRescanSentItems(TUser *AUser);
// How long the rescan waits.
inline constexpr std::chrono::milliseconds kEwsRescanDelay{60000};
// Waits the time given; false when the program began shutting down
// meanwhile. The default waits on the wall clock and wakes at shutdown;
// tests give a clock of their own.
std::function<bool(std::chrono::milliseconds)> &EwsRescanWait();
// Wakes every waiting rescan (the shutting-down flag is set).
void WakeEwsRescans();
// Queues a load of the whole account (the default hands a new load task to
// the Connection Centre).
std::function<void(TUser *)> &EwsQueueAccountLoad();

// The send task of an account for a queue of Outbox positions, its job
// started already (the send commands hand it to the Connection Centre).
TMailConnectionCentreTask *CreateEwsSendTask(TUser *AUser, const std::vector<std::int32_t> &Queue);

}  // namespace ews
