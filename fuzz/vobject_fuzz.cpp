// Feeds any text to the vObject parser, whole and again in chunks of
// varying size cut from the input's own bytes, and reads every property of
// the tree back as text, values, bytes and the wire form. The two trees
// must hold the same number of blocks. Nothing may hang, raise, read out of
// range or allocate beyond the input's size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "addrbook/vobject.h"
#include "fuzz/fuzz_log.h"

namespace {

std::size_t Touch(const TVObject *O) {
  if (!O) return 0;
  std::size_t blocks = 1;
  for (const auto &I : O->Items) {
    (void)I->Text();
    for (int k = 0; k < I->ValueCount(); ++k) (void)I->GetValue(k);
    (void)I->UnparsedUTF8();
    (void)I->ValueBytes();
    bool eight = false;
    (void)I->IsBinaryContent(eight);
    (void)I->Base64Lines();
  }
  for (const auto &C : O->Children) blocks += Touch(C.get());
  return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  FuzzLogInTemp();
  const char *text = reinterpret_cast<const char *>(Data);
  TVParser whole;
  whole.AddData(text, static_cast<std::ptrdiff_t>(Size));
  TVParser chunks;
  for (std::size_t at = 0, step = 1; at < Size; at += step, step = step % 7 + 1)
    chunks.AddData(text + at, static_cast<std::ptrdiff_t>(std::min(step, Size - at)));
  if (Touch(whole.Root()) != Touch(chunks.Root())) __builtin_trap();
  return 0;
}
