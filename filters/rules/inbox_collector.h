#pragma once
// The collectors of the inbox analysis: a load filter that walks a folder's
// message base ("scan.filter") and files one entry per live message, keyed
// by its From address (the Inbox) or its To address (the Sent folder).

#include <memory>
#include <string>
#include <vector>

#include "filters/rules/inbox_analysis.h"
#include "foundation/date_time.h"
#include "msgbase/base_index_api.h"

class TMailFolder;

class TMailCollectMsg : public TMBaseDefLoadFilter {
public:
  // ANow: the time the 60 days of "new" count back from.
  TMailCollectMsg(TUser *AUser, bool AEmailByFrom, TDateTime ANow);
  bool IsHeaderOK(TMailFolder *Folder, std::int32_t Index, const TUNewBaseIdxRecord &Rec) override;
  bool IsMessageOK(TMailMessage *M, TUnixMsgBase *MB, bool &Stop) override;

  // The collected entries; each Record is a message of Msgs, held until the
  // collector is released.
  std::vector<TmEmailInfo> Entries;

private:
  TUser *fUser;
  bool fEmailByFrom;
  TDateTime fNow;
};

// Walks the folder through a new collector and waits for the walk's end.
// The caller releases the collector (DecUse) when it no longer needs the
// entries' records; nullptr when the folder could not be walked.
TMailCollectMsg *CollectFolder(TMailFolder *AFolder, TUser *AUser, bool AEmailByFrom, TDateTime ANow);
