// Feeds arbitrary body records of an EWS mail to the item and composes it:
// the input is a series of NUL-separated pairs (property name, UTF-8 value);
// the name "content" gives the last attachment its content. A value either
// fills the item or is refused with EEwsMessageError, and the composed
// message parses; without its own header block it has exactly the header
// fields the item's properties give (no value adds a Bcc or a second From).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "connectors/ews/ews_message.h"
#include "msgformat/message_parser.h"
#include "platform/utf.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Lines of the header block that start with Name (field names are written
// in one case by the composer).
int FieldCount(const std::string &Head, std::string_view Name) {
  int n = 0;
  for (std::size_t at = 0; at < Head.size();) {
    if (Head.compare(at, Name.size(), Name) == 0) ++n;
    const std::size_t end = Head.find("\r\n", at);
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string_view In(reinterpret_cast<const char *>(Data), Size);
  ews::TEwsMessage M(u"fuzz");
  ews::TRfcComposeOptions O;
  O.LocalToUtc = [](TDateTime Local) { return Local; };
  O.MakeMessageID = [](TUser *) { return std::string("<fuzz@test.invalid>"); };
  std::size_t at = 0;
  while (at < In.size()) {
    std::size_t sep = In.find('\0', at);
    if (sep == std::string_view::npos) sep = In.size();
    const std::string_view Name = In.substr(at, sep - at);
    at = sep + 1;
    std::size_t end = at < In.size() ? In.find('\0', at) : std::string_view::npos;
    if (end == std::string_view::npos) end = In.size();
    const std::string_view Value = at < In.size() ? In.substr(at, end - at) : std::string_view();
    at = end + 1;
    if (Name == "content") {
      if (!M.FAttachments.empty()) M.FAttachments.back().Content = std::string(Value);
      continue;
    }
    try {
      M.AddInfo(Utf8ToUtf16(Name), Utf8ToUtf16(Value));
    } catch (const ews::EEwsMessageError &) {
    }
  }
  const std::string Out = ews::ComposeRfcMessage(nullptr, M, O)->DataString();
  TMemoryStream S(Out);
  Check(ParseRFCMessageFromStream(&S, false) != nullptr);
  if (M.FHeaders.empty()) {
    const std::string Head = Out.substr(0, Out.find("\r\n\r\n") + 2);
    Check(FieldCount(Head, "Subject: ") == 1);
    Check(FieldCount(Head, "From: ") == (M.FFrom.empty() ? 0 : 1));
    Check(FieldCount(Head, "Bcc: ") == (M.FBCC.empty() ? 0 : 1));
    Check(FieldCount(Head, "MIME-Version: ") == 1);
  }
  return 0;
}
