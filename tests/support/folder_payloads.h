#pragma once
// The stored messages of a folder's base, read back by the tests of folders
// above the message base.

#include <cstdint>
#include <string>
#include <vector>

#include "model/message_record.h"
#include "msgbase/unix_msg_base.h"

// The payloads of F's base by index; with SkipDeleted not those marked deleted.
inline std::vector<std::string> FolderPayloads(TMailFolder *F, bool SkipDeleted) {
  std::vector<std::string> r;
  TUnixMsgBase MB(F);
  if (!MB.BeginRead()) return r;
  for (std::int32_t i = 0; i < MB.Count(); ++i) {
    if (SkipDeleted && (MB.GetMsgFlags(i) & mmflag::Deleted)) continue;
    std::string p;
    if (MB.ReadMessage(i, p)) r.push_back(p);
  }
  MB.EndRead();
  return r;
}
