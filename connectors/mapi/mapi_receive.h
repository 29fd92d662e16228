#pragma once
// The receiving half of an Exchange session: the folder tree of the default
// message store read into TMapiFolderInfo items, each folder that holds mail
// matched to a local folder of the account (created when missing, on the
// main thread), and every message not fetched before converted to RFC 822
// into a temporary file and queued to the account's TExchangeStoreThread.
// Messages are told apart by their record keys and, in the Outbox and Sent
// folders, by their search keys too; both key lists are the account's
// ("ACCOUNT.EID"). When the account deletes messages from the server, the
// stored ones are deleted in Exchange once the store thread has ended and
// their batch has reached the message base's durability point.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connectors/mapi/mapi_binding.h"
#include "foundation/log_events.h"
#include "net/pop3/pop3_store_thread.h"
#include "platform/object.h"

class TMailFolder;
class TMapiConnectionCentreTask;
class TMapiJob;
class TUser;

// A message to delete on the server: its entry identifier and record key.
struct TMapiDeletedMessageRef {
  std::string EntryId, RecordKey;
};

// The roles of an Exchange folder.
enum TMapiFolderRole : int { mfrOrdinary = 0, mfrInbox = 1, mfrOutbox = 2, mfrDeleted = 3, mfrSent = 4 };

// One Exchange folder of the hierarchy.
class TMapiFolderInfo : public TObject {
public:
  std::string EntryId;
  std::u16string DisplayName, FullDisplayName, ContainerClass;
  std::int32_t ContentCount = 0;
  bool IsMailFolder = false;
  // What the hierarchy table said of sub-folders: 1 has some, 0 has none, -1 nothing.
  int SubfoldersFlag = -1;
  bool HasNoSubfolders() const { return SubfoldersFlag == 0; }
  int FolderRole = mfrOrdinary;
  // Set while mapping (main thread), read by the MAPI thread afterwards.
  bool NeedSync = false;
  TMailFolder *LocalFolder = nullptr;
  std::vector<std::unique_ptr<TMapiFolderInfo>> Subfolders;
  // Guarded by the account's DeleteMessageCS (the store thread adds to it).
  std::vector<TMapiDeletedMessageRef> DeletedMessages;

  // ContentCount when a mail folder (else 0), plus that of every sub-folder.
  std::int64_t NestedMessageCount() const;
};

// The special folders of a session (entry identifiers, empty when unknown).
struct TMapiSpecialFolders {
  std::string Calendar, Contacts, Journal, Notes, Tasks, Outbox, Sent, Root, Deleted, Receive;
};

// Decides whether a folder holds mail: the calendar, contacts, journal,
// notes and tasks folders do not, nor a folder of a listed container class
// (in any letter case, or followed by "." and more). Same compares entry
// identifiers. The outcome's log line goes to Line.
bool DecideMailFolder(const TMapiFolderInfo &Item, const TMapiSpecialFolders &Ids,
                      const std::function<bool(const std::string &, const std::string &)> &Same,
                      std::u16string &Line);

// The store thread of an Exchange session: a stored message's record key
// joins the account's ExchangeRecordKeys, and when the message is to be
// deleted on the server, it joins its folder item's DeletedMessages once its
// batch is durable. A batch that is not durable takes its keys out again, so
// the next session fetches those messages once more and nothing is deleted.
class TExchangeStoreThread : public TStoreThread {
public:
  TExchangeStoreThread(TUser *AUser, IStoreThreadFeeder *AFeeder);
  // Ends the thread (after the queue) before the object goes.
  ~TExchangeStoreThread() override;
  // Asks for the end and waits until every queued message is handled.
  void Finish();

protected:
  void MsgStoredEx(TPOPQueueMessage &Q) override;
  void BatchCommitted(bool Durable) override;
  bool NotesPendingStores() const override { return false; }

private:
  struct TStored {
    TMapiFolderInfo *Folder;
    std::string EntryId, RecordKey;
  };
  TUser *fAccount;
  // Stored since the last durability point; the store thread's own.
  std::vector<TStored> fBatch;
};

// What the receiving needs of its MAPI thread; the thread fills it.
struct TMapiSessionLink {
  TMapiInterface *Mapi = nullptr;
  mapi::IMsgStore *Store = nullptr;
  TUser *User = nullptr;
  TMapiConnectionCentreTask *Task = nullptr;
  TMapiSpecialFolders Ids;
  bool Logging = false;
  std::function<bool()> Terminated;
  std::function<bool(mapi::HRESULT, const std::u16string &)> CheckResult;
  std::function<void(mapi::HRESULT, const std::u16string &)> LogFailure;
  std::function<void(const std::u16string &)> Log;
  // Runs a job on the main thread and waits for it; false when it did not run.
  std::function<bool(std::unique_ptr<TMapiJob>)> SendJob;
  std::function<void(int Type, std::unique_ptr<TLogArgument> Args, int Id)> Event;
  // The session's address book, opened on first use (may answer null).
  std::function<mapi::IAddrBook *()> AddressBook;
};

// ReceiveMail of a session whose default store is open.
void MapiReceiveMail(TMapiSessionLink &Link);

// The keys of a message this program submitted through Exchange: the sending
// half adds them with this, so that the message's copies in Exchange folders
// are not fetched back (the account's lists, under its lock; written with
// the lists at the end of the session).
void AddSubmittedExchangeKeys(TUser &U, const std::string &RecordKey, const std::string &SearchKey);

// Upper-case hexadecimal text of the bytes.
std::u16string MapiHexW(const std::string &Bytes);
