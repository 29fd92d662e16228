#pragma once
// The sending half of an Exchange session: each queued message of the
// account's local Outbox is composed, converted into a new MAPI message of
// the Exchange Outbox (connectors/mapi/rfc_to_mapi.h) and submitted.
// Exchange delivers it. A submitted message's record and search keys join
// the account's key lists ("ACCOUNT.EID"), so that its copies in Exchange
// folders are not fetched back, and the local message goes through the
// after-send step of every sending (net/smtp/sent_message.h): outgoing
// filters and the move to Sent.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connectors/mapi/mapi_binding.h"

class TMailConnectionCentreTask;
class TMapiConnectionCentreTask;
class TMapiJob;
class TUser;

// What the sending needs of its MAPI thread; the thread fills it.
struct TMapiSendLink {
  TMapiInterface *Mapi = nullptr;
  mapi::IMsgStore *Store = nullptr;
  TUser *User = nullptr;
  TMapiConnectionCentreTask *Task = nullptr;
  // Positions in the account's local Outbox, in sending order.
  std::vector<std::int32_t> Queue;
  // The entry identifiers of the store's Outbox and Sent folders (empty when
  // unknown) and its support mask.
  std::string OutboxId, SentId;
  std::uint32_t SupportMask = 0;
  std::function<bool()> Terminated;
  std::function<bool(mapi::HRESULT, const std::u16string &)> CheckResult;
  std::function<void(mapi::HRESULT, const std::u16string &)> LogFailure;
  // A line of the protocol log (dropped when the account keeps none).
  std::function<void(const std::u16string &)> Log;
  // Runs a job on the main thread and waits for it; false when it did not run.
  std::function<bool(std::unique_ptr<TMapiJob>)> SendJob;
  // The session's address book, opened on first use (may answer null).
  std::function<mapi::IAddrBook *()> AddressBook;
};

// SendMail of a session whose default store is open. The account's key
// lists are written at its end whatever stopped it, so that the keys of the
// messages submitted so far are never only in memory.
void MapiSendMail(TMapiSendLink &Link);

// A new sending task of an Exchange account over the Outbox positions; the
// Connection Centre takes it. Main thread.
TMailConnectionCentreTask *CreateMapiSendTask(TUser *U, const std::vector<std::int32_t> &Queue);
