// TSCEmailCrAPI.Load over arbitrary bytes: no crash, no read past the data,
// and a record that loads stores again.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/streams.h"
#include "model/message_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  TMemoryStream in(std::string(reinterpret_cast<const char *>(Data), Size));
  TSCEmailCrAPI R;
  if (R.Load(in)) {
    TMemoryStream out;
    R.Store(out);
    out.Seek(0, soBeginning);
    TSCEmailCrAPI back;
    if (!back.Load(out) || back.EMail != R.EMail || back.IssuerData != R.IssuerData || back.SerialData != R.SerialData) __builtin_trap();
  }
  return 0;
}
