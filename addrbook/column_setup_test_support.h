#pragma once
// For the column setup's tests: numbered columns and the keys of a list.

#include <string>
#include <vector>

#include "addrbook/column_setup_lists.h"
#include "platform/utf.h"

// Count columns for the column setup: titles "C1000", "C1001", ... (sorted as
// their keys), keys 0, 1, ... and widths 10, 11, ...; and the keys of a list.
inline std::vector<TColumnItem> NumberedColumns(int Count) {
  std::vector<TColumnItem> r;
  for (int n = 0; n < Count; ++n) r.push_back({u"C" + Utf8ToUtf16(std::to_string(1000 + n)), n, 10 + n});
  return r;
}
inline std::vector<int> ColumnTags(const std::vector<TColumnItem> &L) {
  std::vector<int> r;
  for (const TColumnItem &I : L) r.push_back(I.Tag);
  return r;
}
