// Feeds arbitrary bytes, behind an RTF header, to the RTF reader: it must
// either refuse them or give a page, within the bounds of the data.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "viewer/parts/rtf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string Body(reinterpret_cast<const char *>(Data), Size);
  for (const std::string &Doc : {Body, "{\\rtf1 " + Body}) {
    std::string Html, Error;
    const bool Ok = RtfToHtml(Doc, Html, &Error);
    // A refusal says why and gives no page; a page comes without a reason.
    if (!Ok && (Error.empty() || !Html.empty())) std::abort();
    if (Ok && !Error.empty()) std::abort();
    // Every byte of the input gives a bounded number of bytes of page: a run
    // of text opened by a few bytes carries at most one cut font name.
    if (Ok && Html.size() > 200 + Doc.size() * 64) std::abort();
  }
  return 0;
}
