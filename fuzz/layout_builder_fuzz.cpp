// Builds arbitrary bytes as a document fed in chunks whose sizes the input's
// first byte chooses (and whether the builder is in edit mode); the builder
// must take every report, each box's children must point back to it, each
// run lie inside the text buffer and each radio group be led by its first
// line. One input in four is also laid out as it comes with a fixed-width
// measurer: each line must lie in its box's list with parts of the box's own
// objects, and laying the document out again at another width and back must
// give the same dump. The builder then clears for a next document that keeps
// its body.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "render/layout/css_driver.h"
#include "render/layout/format_box.h"
#include "render/layout/format_input.h"
#include "render/layout/layout_dump.h"
#include "tests/support/recording_canvas.h"

namespace {

// Lines: the layout's lines are checked too.
void CheckBox(const render::TFormatBox &Box, const render::TDocTextBuffer &Text, bool Lines) {
  std::vector<const render::TFormatBox *> Pending{&Box};
  while (!Pending.empty()) {
    const render::TFormatBox *B = Pending.back();
    Pending.pop_back();
    for (std::size_t i = 0; Lines && i < B->Lines.size(); ++i) {
      const render::TFormatLine &L = *B->Lines[i];
      if (L.Parent != B) __builtin_trap();
      for (const auto &P : L.parts) {
        const bool Own = std::any_of(B->Objs.begin(), B->Objs.end(),
                                     [&](const auto &O) { return O.get() == P.FormatInline; });
        if (!Own || P.partcount < 0) __builtin_trap();
      }
    }
    for (const auto &O : B->Objs) {
      if (O->Parent != B) __builtin_trap();
      if (O->IsBox()) Pending.push_back(static_cast<const render::TFormatBox *>(O.get()));
      if (O->FormatType() == render::fotFormatText) {
        const auto &R = static_cast<const render::TFormatText &>(*O);
        if (R.Beg < 0 || R.Len <= 0 || R.Beg + R.Len > Text.Capacity()) __builtin_trap();
      }
      if (O->FormatType() == render::fotFormatQuote) {
        const auto &Q = static_cast<const render::TFormatQuote &>(*O);
        if (Q.PreWCIndex < 0 || Q.PreWCLen < 0 || Q.PreWCIndex + Q.PreWCLen > Text.Capacity()) __builtin_trap();
      }
      if (O->FormatType() == render::fotFormatRadioLine) {
        const auto &R = static_cast<const render::TFormatRadioLine &>(*O);
        const render::TFormatRadioLine *First = R.MainRL ? R.MainRL : &R;
        if (std::find(First->rlines.begin(), First->rlines.end(), &R) == First->rlines.end()) __builtin_trap();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  if (Size < 2) return 0;
  const std::size_t Cut = 1 + Data[0] % 64;
  const bool Edit = (Data[0] & 0x40) != 0;
  const std::string_view Html(reinterpret_cast<const char *>(Data + 1), Size - 1);
  const bool Lay = (Data[0] & 0xA0) == 0xA0;
  TFixedTextMeasurer M;
  render::TDTDparsing P;
  render::TCssDriver D(&P, nullptr, Lay ? &M : nullptr);
  D.EditMode = Edit;
  D.Layout.WindowWidth = 300;
  for (std::size_t i = 0; i < Html.size(); i += Cut) {
    const std::string_view Part = Html.substr(i, Cut);
    P.AddDate(Part.data(), static_cast<int>(Part.size()));
    D.TakeReports();
  }
  P.EndLoadCloseTags();
  D.TakeReports();
  D.CloseBody();
  if (D.Body()) CheckBox(*D.Body(), D.Text(), Lay);
  if (Lay && D.Body()) {
    const std::string Dump = render::DumpLayout(*D.Body());
    D.Layout.WindowWidth = 120;
    D.ReFormatAllObjs();
    D.Layout.WindowWidth = 300;
    D.ReFormatAllObjs();
    if (render::DumpLayout(*D.Body()) != Dump) __builtin_trap();
  }
  for (const render::TFormatRadioLine *R : D.Radios())
    if (R->MainRL || R->rlines.empty() || R->rlines[0] != R) __builtin_trap();
  D.Clear(0);
  return 0;
}
