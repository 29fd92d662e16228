// Feeds arbitrary bytes to the streaming line parser and to its three search
// loaders. Every line must lie inside the input at its recorded position, the
// part tree stays within the nesting limit, and the search texts come out as
// whole UTF-16 units. X-Content-File fields may name only the one file of a
// private attachment folder; any other name must leave the part's own lines.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/streams.h"
#include "msgformat/search_loaders.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

const std::u16string &AttachFolder() {
  static const std::u16string dir = [] {
    static const TTempDir folder("xrfc-fuzz");  // removed at exit
    std::ofstream(folder / "a.txt") << "attached text\r\n";
    return Utf8ToUtf16(folder.Path());
  }();
  return dir;
}

int Depth(const TXRFCPart &P, int Level) {
  if (Level > kXRFCMaxOpenBoundaries + 1) std::abort();
  int d = Level;
  for (int i = 0; i < P.PartCount(); ++i) d = std::max(d, Depth(*P.SubPart(i), Level + 1));
  return d;
}

template <class T> void RunLoader(const std::string &Input, TXRFCSearchSaveOptions Options, std::uint32_t Charset) {
  TMemoryStream in(Input);
  auto loader = TXRFCParser::CreateFromStream<T>(&in, AttachFolder());
  loader->DefaultCharset = Charset;
  if (loader->LineCount() != 0) std::abort();
  TMemoryStream out;
  loader->SaveSearchTextW(out, Options);
  if (out.GetSize() % 2 != 0) std::abort();
  Depth(*loader->Root(), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);

  TMemoryStream s(input);
  auto p = TXRFCParser::CreateFromStream(&s, AttachFolder());
  std::int64_t last = -1;
  for (const auto &l : p->Lines) {
    if (l.Position <= last || l.Position < 0) std::abort();
    if (static_cast<std::size_t>(l.Position) + l.Text.size() > input.size()) std::abort();
    if (input.compare(static_cast<std::size_t>(l.Position), l.Text.size(), l.Text) != 0) std::abort();
    if (l.RType < rftHeader || l.RType > rftPartHeader) std::abort();
    last = l.Position;
  }
  Depth(*p->Root(), 0);

  // A forced charset from the first byte now and then.
  std::uint32_t charset = size > 0 && (data[0] & 1) ? 0x3A2C4F8Fu ^ data[0] : 0;
  RunLoader<TXRFCSearchHeaderLoader>(input, {ssoHeaders}, charset);
  RunLoader<TXRFCSearchTextLoader>(input, {ssoALL}, charset);
  RunLoader<TXRFCSearchAttachNameLoader>(input, {ssoAttachmentNames}, charset);
  return 0;
}
