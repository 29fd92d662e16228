// Feeds arbitrary bytes to the engine's tag-soup parser, whole and in chunks
// whose sizes the input's first bytes choose: both trees, their attributes
// and their reports must be the same, and every node's logical parent chain
// must reach the root.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/parse/html_tree.h"
#include "render/parse/html_tree_test_support.h"

namespace {

void CheckParents(const render::TDTDparsing &P) {
  std::vector<const render::TDTDtag *> Pending{P.root};
  while (!Pending.empty()) {
    const render::TDTDtag *N = Pending.back();
    Pending.pop_back();
    int Steps = 0;
    for (const render::TDTDtag *X = N; X != P.root; X = X->parent)
      if (!X || ++Steps > render::TDTDparsing::kMaxDepth + 8) __builtin_trap();
    for (int i = 0; i < N->ChildCount(); ++i) Pending.push_back(N->Child(i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  if (Size < 2) return 0;
  // The first byte seeds the chunk sizes (1 to 64 bytes); the rest is the document.
  unsigned Seed = Data[0];
  const std::string Html(reinterpret_cast<const char *>(Data + 1), Size - 1);
  std::vector<std::size_t> Cuts;
  for (std::size_t At = 0; At < Html.size();) {
    Seed = Seed * 1103515245u + 12345u;
    At += 1 + (Seed >> 16) % 64;
    Cuts.push_back(At);
  }
  render::TDTDparsing P;
  P.UserAddStyle = "p{margin:0}";
  render::test::ParseInChunks(P, Html, {});
  CheckParents(P);
  const std::string Whole = render::test::DumpTree(P);
  render::test::ParseInChunks(P, Html, Cuts);
  CheckParents(P);
  if (render::test::DumpTree(P) != Whole) __builtin_trap();
  return 0;
}
