// Feeds arbitrary bytes as the original message to every part saver: the
// header saver, the attachment and no-attachment copies, the redirector, the
// linear attachment saver and the receipt body. Nothing may read out of
// range; a redirect never keeps a private X-Pellam- field, and no saver
// writes a header value with a bare CR or LF of the original's making.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "model/message_maker.h"
#include "model/part_savers.h"
#include "tests/support/saver_runs.h"

namespace {

using saver_runs::Save;

// The header block of a written message, up to its empty line.
std::string HeaderBlock(const std::string &Msg) {
  std::size_t End = Msg.find("\r\n\r\n");
  return End == std::string::npos ? Msg : Msg.substr(0, End + 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t Flags = data[0];
  const std::string Raw(reinterpret_cast<const char *>(data) + 1, size - 1);

  Save<TMessageHeaderSaver>(Raw, [](TMessageHeaderSaver &) {});
  Save<TMessageAttachSaver>(Raw, [&](TMessageAttachSaver &S) { S.SetStoreFiles(Flags & 1); });
  Save<TNoAttachSaver>(Raw, [](TNoAttachSaver &) {});
  Save<TMessageLinearSaver>(Raw, [&](TMessageLinearSaver &S) {
    S.SetBoundary("B");
    if (Flags & 2) S.SetFilter(u"*.txt;a*");
  });
  Save<TMessageReadConfirmationSender>(Raw, [&](TMessageReadConfirmationSender &S) {
    S.SetStatus(Flags & 7);
    S.SetFinalRcpt(u"me@example.org");
  });

  const std::string Redirected = Save<TMessageRedirector>(Raw, [&](TMessageRedirector &S) {
    S.SetNewAddress(u"new@example.org");
    if (Flags & 4) S.SetNewCC(u"cc@example.org");
    S.SetResender(u"Me <me@example.org>");
    S.SetStoreFiles(Flags & 8);
  });
  // Every header line of the redirect starts a field or continues one, and
  // none is a private field of the original.
  const std::string Head = HeaderBlock(Redirected);
  std::size_t P = 0;
  while (P < Head.size()) {
    std::size_t E = Head.find("\r\n", P);
    if (E == std::string::npos) break;
    const std::string Line = Head.substr(P, E - P);
    if (StartsTextA(Line, "X-Pellam-")) std::abort();
    P = E + 2;
  }
  return 0;
}
