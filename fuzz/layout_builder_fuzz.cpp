// Builds arbitrary bytes as a document fed in chunks whose sizes the input's
// first bytes choose; the builder must take every report, and each box's
// children must point back to it and each run lie inside the text buffer.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "render/layout/css_driver.h"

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
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  if (Size < 2) return 0;
  const std::size_t Cut = 1 + Data[0] % 64;
  const std::string_view Html(reinterpret_cast<const char *>(Data + 1), Size - 1);
  render::TDTDparsing P;
  render::TCssDriver D(&P, nullptr);
  for (std::size_t i = 0; i < Html.size(); i += Cut) {
    const std::string_view Part = Html.substr(i, Cut);
    P.AddDate(Part.data(), static_cast<int>(Part.size()));
    D.TakeReports();
  }
  P.EndLoadCloseTags();
  D.TakeReports();
  D.CloseBody();
  if (D.Body()) CheckBox(*D.Body(), D.Text());
  return 0;
}
