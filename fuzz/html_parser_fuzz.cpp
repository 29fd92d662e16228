// Feeds arbitrary bytes to the HTML parser and to the conversions built on it:
// the tree must be walkable, every node's parent link must match, and the
// conversions must end on any input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "msgformat/html_parser.h"
#include "msgformat/html_to_text.h"

namespace {

void CheckTree(const THParseObject *Root) {
  std::vector<const THParseObject *> pending{Root};
  while (!pending.empty()) {
    const THParseObject *n = pending.back();
    pending.pop_back();
    if (n->fChildCount < 0 || n->fChildCount > n->fChildSize) __builtin_trap();
    if (n->fAttrCount < 0 || n->fAttrCount > n->fAttrSize) __builtin_trap();
    if (n->fTextLen != static_cast<int>(n->fText.size())) __builtin_trap();
    for (int i = 0; i < n->fChildCount; ++i) {
      const THParseObject *c = n->fChilds[i];
      if (!c || c->Owner != n) __builtin_trap();
      if (c->fTag == htidPLAINTEXT && c->fChildCount) __builtin_trap();
      if (HtmlTagIsEmpty(c->fTag) && c->fChildCount) __builtin_trap();
      pending.push_back(c);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string input(reinterpret_cast<const char *>(Data), Size);
  {
    THtml2PlainCvt cvt(input);
    THtmlParser parser;
    cvt.ParseInto(parser);
    CheckTree(parser.fDocument);
  }
  std::u16string w;
  HtmlToPlainW(input, nullptr, Size & 1, w, Size & 2);
  std::string a;
  HtmlToPlainA(input, 0, a);
  std::string charset;
  GetHtmlMetaCharset(input, charset);
  return 0;
}
