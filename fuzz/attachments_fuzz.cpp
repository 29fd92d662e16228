// Feeds arbitrary bytes to the attachment classes: as an encoded body in each
// transfer encoding (decoded, re-encoded, sized), as raw data (its transfer
// encoding chosen, its text and HTML forms made). Nothing may read out of
// range, and the decoded data never outgrow the input by more than the
// quoted-printable line ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/streams.h"
#include "model/attachment_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const auto Encoding = static_cast<TDataEncoding>(data[0] % 8);
  const std::string Body(reinterpret_cast<const char *>(data) + 1, size - 1);

  TAttachEncodedStream E(new TMemoryStream(Body), true);
  E.SetEncoding(Encoding);
  E.SetAStr(part_item::Charset, "iso-8859-1");
  TMemoryStream Decoded;
  E.WriteToStream(Decoded);
  if (Decoded.GetSize() > 3 * static_cast<std::int64_t>(Body.size()) + 2) std::abort();
  if (E.Size() < 0) std::abort();
  E.GetSizeStrW();
  E.TextW();

  TAttachRawStream R(new TMemoryStream(Body), true);
  R.SetFileNameW(u"f\u00E9.bin");
  R.GetMIMEEncodingStr();
  R.SetEncoding(Encoding);
  TMemoryStream Encoded;
  R.WriteEncoded(Encoded, true);
  TAbstractXLAT *X = nullptr;
  std::int64_t DecodedSize = 0;
  R.GetAsHtml(X, DecodedSize);
  if (DecodedSize != static_cast<std::int64_t>(Body.size())) std::abort();
  return 0;
}
