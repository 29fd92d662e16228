#pragma once
// Selective download: the account's selective-download filters judge the
// headers of the messages a POP3 session would fetch and mark the ones to
// delete on the server or to leave alone. This file holds the pieces the
// session uses for it: the filters in the order they run, the server list
// as the filters see it, and the summary of a header for the account log.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filters/engine/msg_source.h"
#include "filters/rules/message_filters.h"
#include "foundation/ansi_strings.h"
#include "net/pop3/pop3_msg_list.h"

class TUser;

// The filters that judge a server list, in order: the account's shared
// selective-download filters, then the top-level entries of its own
// selective-download set. The store is loaded first when it is not; the
// references keep shared filters alive while the list is used.
struct TSelectiveFilters {
  std::vector<std::shared_ptr<TAbstractMessageFilter>> Held;
  std::vector<TMessageFilter *> Filters;
};
TSelectiveFilters SelectiveDownloadFilters(TUser &U);

// The server list of a session as CheckKill sees it: each record's header
// as a message source, and each verdict written into the record.
class TPopSelectiveView : public TSelectiveDownloadList {
public:
  explicit TPopSelectiveView(TPopMsgList &L) : fList(L) {}
  int Count() override { return fList.Count(); }
  std::uint16_t Flags(int I) override { return fList.GetFlags(I).Bits(); }
  TMsgSource *Source(int I, const std::vector<std::u16string> *Signals) override;
  void Judge(int I, std::uint16_t OldFlags, std::uint16_t NewFlags, TPopMsgFilterAction Action,
             const std::u16string &FilterName) override;

private:
  TPopMsgList &fList;
  std::unique_ptr<TMemContentMsgSource> fSource;
  int fSourceIdx = -1;
  TStringList fSignals;
};

// Who sent a header to whom, about what, under which identifier: the first
// sender ("Name <address>", or the address alone), the first recipient of
// To, else Cc, else Bcc, the subject and the message identifier (trimmed).
struct THeaderSummary {
  std::u16string Sender, Recipient, Subject, MessageId;
};
THeaderSummary SummariseHeader(const std::string &Header);
