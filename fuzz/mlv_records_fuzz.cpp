// Reads arbitrary bytes as a stored column-setup record of the message list
// (either size, or any other), loads a view mode from it and writes it back.
// Nothing may read outside the bytes, and the written record must read back
// to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/config_db_items.h"
#include "config/mlv_column_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The stored size is one of the two forms most of the time.
  std::size_t len = size;
  if (size > 0 && (data[0] & 1)) len = (data[0] & 2) ? kMLVRecSize : kMLVShortRecSize;
  if (len > size) len = size;
  TMLVRec rec;
  ReadMLVRec(data, len, rec);
  TViewMode vm;
  LoadViewModeFromMLVRec(rec, vm);
  vm.CurThreading()->GetColumn(0);
  TMLVRec written{};
  SaveToMLVRec(vm, written);
  TMLVRec back;
  ReadMLVRec(written, sizeof written, back);
  if (std::memcmp(written, back, sizeof back) != 0) std::abort();
  std::uint8_t shortRec[kMLVShortRecSize] = {};
  MLVRecToShortFormat(shortRec, written);
  ReadMLVRec(shortRec, sizeof shortRec, back);
  return 0;
}
