// Feeds any bytes to the reader of WebDAV replies, as a CardDAV server's
// answer would reach it, and walks the tree it gives the way the protocol
// steps do. Nothing may hang, read out of range or grow beyond the input.

#include <cstddef>
#include <cstdint>
#include <string>

#include "addrbook/net/dav_xml.h"

namespace {

void Walk(const TDavElement &E, int Depth) {
  (void)E.TrimmedText();
  (void)E.Child(kDavNS, "href");
  (void)E.Child("", "getetag");
  (void)E.Child(kCardDavNS, "address-data");
  if (Depth > 200) return;
  for (const auto &C : E.Children)
    if (C) Walk(*C, Depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const TDavDocument doc = ReadDavXml(std::string(reinterpret_cast<const char *>(Data), Size));
  if (doc.Root) Walk(*doc.Root, 0);
  return 0;
}
