// Feeds arbitrary bytes to every transfer-encoding decoder and checks that
// each stays within its output bound and that encoding round-trips.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "msgformat/mime_coders.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

TStreamMimeCoder &CoderOf(unsigned k) {
  switch (k & 3) {
    case 0: return Base64Coder();
    case 1: return ImapBase64Coder();
    case 2: return UUCoder();
    default: return XXCoder();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  std::string_view text(reinterpret_cast<const char *>(Data), Size);
  for (unsigned k = 0; k < 4; ++k) {
    TStreamMimeCoder &coder = CoderOf(k);
    // Exactly Size bytes of room, as callers give: an overrun shows in ASan.
    std::string buf(Size, '\0');
    int n = coder.Decode(text, buf.data());
    Check(n >= 0 && static_cast<std::size_t>(n) <= Size * 3 / 4 + 1);
    Check(coder.DecodeStr(text) == buf.substr(0, static_cast<std::size_t>(n)));

    TMemoryStream in{std::string(text)}, out;
    Check(coder.DecodeStream(in, out));
    Check(static_cast<std::size_t>(out.GetSize()) <= Size * 3 / 4 + 1);

    // Encoding never fails and decodes back (uu and xx pad with zero digits).
    std::string enc = coder.EncodeStr(text);
    std::string dec = coder.DecodeStr(enc);
    Check(dec.substr(0, Size) == text);
    TMemoryStream rin{std::string(text)}, rout, back;
    Check(coder.EncodeStream(rin, rout, (Size & 1) != 0));
    rout.SetPosition(0);
    Check(coder.DecodeStream(rout, back));
    if (coder.xType() == bsBase64 || coder.xType() == bsImapBase64) Check(back.DataString() == text);
  }

  std::string q = Base64Coder().DecodeQP(text);
  Check(q.size() <= Size);

  TMemoryStream qin{std::string(text)}, qout;
  Check(DecodeQuotedPrintableStream(qin, qout));
  TMemoryStream ein{std::string(text)}, eout, dout;
  Check(EncodeQuotedPrintableStream(ein, eout, true));
  eout.SetPosition(0);
  Check(DecodeQuotedPrintableStream(eout, dout));
  Check(dout.DataString() == std::string(text) + "\r\n");
  return 0;
}
