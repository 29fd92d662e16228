// Feeds arbitrary bytes to the readers of the message record: both stream
// forms, the packed-text unpacker, the address list of a stored item and the
// filling from a parsed message, then reads every computed value of whatever
// loaded and writes it back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/streams.h"
#include "foundation/string_container.h"
#include "model/message_record.h"
#include "model/parsed_messages.h"
#include "msgformat/message_parser.h"
#include "msgformat/rfc_message.h"

namespace {

void Exercise(TMailMessage &R) {
  for (std::int32_t id : {1, 36, 37, 44, 51, 52, 72, 73}) R.GetItem(id);
  R.SubjW();
  R.FromName();
  R.ToNameW();
  R.Comment();
  R.FromAddrW();
  R.ToAddrW();
  R.ReplyAddrW();
  R.CutResSubj();
  R.MemoW();
  R.FilePos64();
  R.FlagLine();
  std::vector<std::string> L;
  R.GetAddressList(L, true);
  TMemoryStream a, b;
  R.SaveToStream(a);
  R.SaveToStreamNew(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string bytes(reinterpret_cast<const char *>(Data), Size);
  {
    std::vector<std::string> L = {"kept"};
    if (!UnpackMemoText(bytes, &L) && L != std::vector<std::string>{"kept"}) __builtin_trap();
  }
  for (int form = 0; form < 2; ++form) {
    TMailMessagePtr R(new TMailMessage());
    TMemoryStream m(bytes);
    try {
      if (form == 0) R->LoadFromStream(m);
      else R->LoadFromStreamNew(m);
    } catch (const Exception &) {
      continue;
    }
    Exercise(*R);
  }
  {
    // The bytes as a message, turned into a record.
    TMemoryStream m(bytes);
    std::unique_ptr<TRFCMessage> M;
    try {
      M = ParseRFCMessageFromStream(&m);
    } catch (const Exception &) {
    }
    if (M) {
      TMailMessagePtr R(new TMailMessage());
      R->Assign(M.get());
      R->SetAttach(true);
      Exercise(*R);
    }
  }
  {
    TMailMessagePtr R(new TMailMessage());
    R->SetItem(43, bytes);
    R->SetItem(36, bytes);
    R->SetItem(14, bytes);
    Exercise(*R);
  }
  return 0;
}
