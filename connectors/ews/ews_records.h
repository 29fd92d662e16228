#pragma once
// The text records the EWS bridge library hands back: item records (folders,
// mails, mail properties, attachment contents) and statistics records, both
// UTF-16 lines ended by CR LF (the formats are described in ews_bridge.h).

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

namespace ews {

PELLAM_EXCEPTION_CLASS(EEwsRecordError, Exception);

enum EwsSerializeOperation : int { EwsSerializeOperationAddReplace, EwsSerializeOperationDelete };

// The fields of a record: cut at every CR and every LF, with an empty field
// only where an LF is directly followed by a CR (an empty line between two
// CR LF pairs); the text ends at its first NUL.
std::vector<std::u16string> SplitEwsRecord(std::u16string_view Text);

// One parsed item record. A record with a missing field or a number that
// does not parse raises EEwsRecordError whose message is the record's text,
// CR LF and the parser's own message.
class TEwsItemInfo {
public:
  TEwsItemInfo(void *AOriginalObject, std::u16string_view Record);

  bool isNull = false;  // a mail, body or attachment record with fewer than six fields
  void *POriginalObject = nullptr;
  std::u16string accountKey, displayName, parentKey, myKey;
  std::int32_t SubFoldersCount = 0, UnreadCount = 0, TotalCount = 0;
  std::u16string Hint;
  std::int16_t objectType = 0;
  std::int8_t folderType = -1;
  EwsSerializeOperation operation = EwsSerializeOperationAddReplace;
  std::u16string changeKey;
  bool bold = false;
  std::u16string original;
  std::u16string tip;

  bool IsFolder() const { return tip == u"Roots" || tip == u"Folders"; }
};

// One statistics record. Kind "items": Count new items and the Threads
// started for the folder; "finishedThreadFolder": the finished Thread (the
// first of Threads) and the Unix time of the folder's newest item (line 2,
// else line 3; 0 when neither holds one). Any other kind is ignored.
struct TEwsStatistics {
  enum TKind { skIgnored, skItems, skFinishedThread } Kind = skIgnored;
  std::u16string FolderName;
  std::int32_t Count = 0;
  std::vector<std::int64_t> Threads;
  std::int64_t NewestItem = 0;
};
// Raises EEwsRecordError as TEwsItemInfo does.
TEwsStatistics ParseEwsStatistics(std::string_view Kind, std::u16string_view Record);

}  // namespace ews
