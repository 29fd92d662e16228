// Builds arbitrary bytes as a document fed in chunks whose sizes the input's
// first byte chooses (and whether the builder is in edit mode); the builder
// must take every report, each box's children must point back to it, each
// run lie inside the text buffer and each radio group be led by its first
// line. The builder then clears for a next document that keeps its body.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "render/layout/css_driver.h"
#include "render/layout/format_input.h"

namespace {

void CheckBox(const render::TFormatBox &Box, const render::TDocTextBuffer &Text) {
  std::vector<const render::TFormatBox *> Pending{&Box};
  while (!Pending.empty()) {
    const render::TFormatBox *B = Pending.back();
    Pending.pop_back();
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
  render::TDTDparsing P;
  render::TCssDriver D(&P, nullptr);
  D.EditMode = Edit;
  for (std::size_t i = 0; i < Html.size(); i += Cut) {
    const std::string_view Part = Html.substr(i, Cut);
    P.AddDate(Part.data(), static_cast<int>(Part.size()));
    D.TakeReports();
  }
  P.EndLoadCloseTags();
  D.TakeReports();
  D.CloseBody();
  if (D.Body()) CheckBox(*D.Body(), D.Text());
  for (const render::TFormatRadioLine *R : D.Radios())
    if (R->MainRL || R->rlines.empty() || R->rlines[0] != R) __builtin_trap();
  D.Clear(0);
  return 0;
}
