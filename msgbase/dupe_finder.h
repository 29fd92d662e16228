#pragma once
// TDupeFinder: a load filter that collects the duplicates among the records
// it is shown. Two messages are duplicates when their keys are equal: the
// upper-cased Message-ID, From address, To address and date joined by 0x01;
// without a Message-ID, or with the switch "/DEDUPIGNOREMSGID", From, To,
// date and subject; with "/DEDUPIGNORETOMSGID", From, date and subject. The
// first message of a group stays, except that a read message stays in place
// of an unread one; parked messages are never taken as duplicates.

#include <string>
#include <unordered_map>
#include <vector>

#include "msgbase/load_filters.h"

class TDupeFinder : public TMBaseDefLoadFilter {
public:
  TDupeFinder();
  ~TDupeFinder() override;

  // Looks at the record and answers false (records are kept in Dupes, not Msgs).
  bool IsMessageOK(TMailMessage *M, TFolderBase *MB, bool &Stop) override;
  // The key two duplicates share.
  std::string DupeKey(TMailMessage *M) const;

  // The duplicates found, each counted once; released with the finder.
  std::vector<TMailMessage *> Dupes;

private:
  bool fIgnoreMsgID;
  bool fIgnoreTo;
  std::unordered_map<std::string, TMailMessage *> fKeepers;  // counted
};
