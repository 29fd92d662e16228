// Feeds arbitrary server output to the SMTP reply reading: the input is cut
// into lines at CR LF (bare CR and LF stay inside a line, as a server may
// send them), and each line goes through the EHLO extension reading and the
// reply-code reading in the order a session uses them. Nothing may crash or
// hang; a code has three digits or is 0, its text is a piece of the line, and
// the SIZE limit is never negative.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/log_events.h"
#include "net/smtp/smtp_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  if (Size < 1) return 0;
  const bool requireMd5 = Data[0] & 1;
  const std::string in(reinterpret_cast<const char *>(Data) + 1, Size - 1);
  std::uint8_t extensions = 0, mechanisms = 0;
  std::int64_t maxSize = 0;
  std::size_t start = 0;
  while (start < in.size()) {
    std::size_t end = in.find("\r\n", start);
    if (end == std::string::npos) end = in.size();
    const std::string line = in.substr(start, end - start);
    start = end + 2;
    try {
      ParseSmtpExtensionLine(line, requireMd5, extensions, mechanisms, maxSize);
    } catch (const Exception &) {
      // a session logs the line and goes on
    }
    if (maxSize < 0) std::abort();
    std::string text;
    const int code = ParseSmtpReplyLine(line, text);
    if (code < 0 || code > 999) std::abort();
    if (text.size() > line.size() || line.find(text) == std::string::npos) std::abort();
  }
  return 0;
}
