/*
 * Groups the records it is shown by a text key and collects the surplus ones. IsMessageOK looks
 * each record up among the keepers, then enters it, swaps it with the present keeper, adds it to
 * Dupes or leaves it alone. A message in the map or in Dupes holds one use count for that place,
 * given back on destruction.
 */
#include "msgbase/dupe_finder.h"

#include "foundation/params.h"
#include "foundation/text_utils.h"
#include "model/message_record.h"
#include "msgbase/base_index_api.h"
#include "platform/utf.h"

TDupeFinder::TDupeFinder()
    : fIgnoreMsgID(FindParamStartingWith(u"/DEDUPIGNOREMSGID") > 0),
      fIgnoreTo(FindParamStartingWith(u"/DEDUPIGNORETOMSGID") > 0) {
  DeletedMode = mbdHide;
}

TDupeFinder::~TDupeFinder() {
  for (auto &k : fKeepers) k.second->DecUse();
  ReleaseMsgList(&Dupes);
}

std::string TDupeFinder::DupeKey(TMailMessage *M) const {
  // The separator keeps neighbouring fields apart: "ab" with "c" and "a" with "bc" give different
  // keys.
  const char sep = '\x01';
  const std::string from = UpperCaseAsciiA(TrimA(M->FromAddr()));
  const std::string date = std::to_string(DateTimeUTCToUnix(M->_DateUTC));
  const std::string subj = Utf16ToUtf8(UpperCaseW(M->SubjW()));
  if (fIgnoreTo) return from + sep + date + sep + subj;
  const std::string to = UpperCaseAsciiA(TrimA(M->ToAddr()));
  const std::string id = UpperCaseAsciiA(TrimA(M->ID()));
  if (id.empty() || fIgnoreMsgID) return from + sep + to + sep + date + sep + subj;
  return id + sep + from + sep + to + sep + date;
}

bool TDupeFinder::IsMessageOK(TMailMessage *M, TFolderBase *, bool &) {
  if (!M) return false;
  const std::string key = DupeKey(M);
  auto it = fKeepers.find(key);
  if (it == fKeepers.end()) {
    M->IncUse();
    fKeepers.emplace(key, M);
    return false;
  }
  TMailMessage *keeper = it->second;
  if (M->Parked()) {
    // A parked message stays; it becomes the one the group keeps when the
    // keeper is not parked itself, so that the keeper can go as a duplicate.
    if (!keeper->Parked()) {
      Dupes.push_back(keeper);  // the count moves over to Dupes
      M->IncUse();
      it->second = M;
    }
    return false;
  }
  if (keeper->Unread() && !M->Unread() && !keeper->Parked()) {
    Dupes.push_back(keeper);
    M->IncUse();
    it->second = M;
    return false;
  }
  // Reached when the keeper is already read, when both are unread, or when the keeper is parked,
  // which stays even if unread.
  M->IncUse();
  Dupes.push_back(M);
  return false;
}
