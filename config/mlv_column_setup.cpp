#include "config/mlv_column_setup.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "config/config_db_items.h"
#include "foundation/report_except.h"

namespace {

constexpr std::size_t kColumnEntrySize = 7;
constexpr std::size_t kShortBlockSize = 104;
constexpr std::size_t kShortEntrySize = 6;

std::int32_t GetLE32(const std::uint8_t *P) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(P[0]) | static_cast<std::uint32_t>(P[1]) << 8 |
                                   static_cast<std::uint32_t>(P[2]) << 16 | static_cast<std::uint32_t>(P[3]) << 24);
}

void PutLE32(std::uint8_t *P, std::int32_t V) {
  const auto u = static_cast<std::uint32_t>(V);
  for (int i = 0; i < 4; ++i) P[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::uint8_t *Setup(std::uint8_t *Rec, int I) { return Rec + 1 + static_cast<std::size_t>(I) * kMLVThreadingSize; }
const std::uint8_t *Setup(const std::uint8_t *Rec, int I) {
  return Rec + 1 + static_cast<std::size_t>(I) * kMLVThreadingSize;
}
std::uint8_t *Entry(std::uint8_t *S, int C) { return S + 4 + static_cast<std::size_t>(C) * kColumnEntrySize; }
const std::uint8_t *Entry(const std::uint8_t *S, int C) {
  return S + 4 + static_cast<std::size_t>(C) * kColumnEntrySize;
}

std::uint8_t TypeByteOf(int Column) { return Column == 5 || Column == 6 || Column == 9 ? 3 : 0; }

void LoadChecked(const std::uint8_t *Rec, TViewMode &VM) {
  VM.SetExpandAllThreads(false);
  VM.SetThreadBy(Rec[0]);
  VM.SetAutoSize(Rec[kMLVRecSize - 1] != 0);
  for (int i = 0; i < 5; ++i) {
    const std::uint8_t *s = Setup(Rec, i);
    TViewModeThreading T(&VM, i);
    T.SetSortBy(GetLE32(s));
    const int count = std::min(MLVThreadingColumnCount(s), kMLVMaxColumns);
    T.SetColCount(count);
    for (int c = 0; c < count; ++c) {
      const std::uint8_t *e = Entry(s, c);
      TViewModeColumn *col = T.GetColumn(c);
      col->SetIdx(e[4]);
      col->SetWidth(GetLE32(e));
      col->SetRType(e[6]);
    }
    T.SetSortColumnCount(0);
  }
}

}  // namespace

void GetDefaultColumnSetup(int ThreadBy, std::uint8_t *S) {
  std::memset(S, 0, kMLVThreadingSize);
  int sortBy = 0;
  std::vector<int> cols;
  GetDefaultColumnSetup(ThreadBy, sortBy, cols);
  PutLE32(S, sortBy);
  const int n = std::min(static_cast<int>(cols.size()), kMLVMaxColumns);
  for (int c = 0; c < n; ++c) {
    std::uint8_t *e = Entry(S, c);
    PutLE32(e, DefaultColumnWidth(cols[c]));
    e[4] = static_cast<std::uint8_t>(cols[c]);
    e[6] = TypeByteOf(cols[c]);
  }
  S[kMLVThreadingSize - 1] = static_cast<std::uint8_t>(n);
}

void MakeDefaultMLVRec(std::uint8_t *Rec) {
  std::memset(Rec, 0, kMLVRecSize);
  for (int i = 0; i < 5; ++i) GetDefaultColumnSetup(i, Setup(Rec, i));
}

void ReadMLVRec(const std::uint8_t *Stored, std::size_t Size, std::uint8_t *Rec) {
  if (Size == kMLVShortRecSize) {
    std::memset(Rec, 0, kMLVRecSize);
    Rec[0] = Stored[0];
    for (int i = 0; i < 5; ++i) {
      const std::uint8_t *b = Stored + 1 + static_cast<std::size_t>(i) * kShortBlockSize;
      const std::int32_t count = GetLE32(b + 100);
      std::uint8_t *s = Setup(Rec, i);
      if (count < 1 || count > kMLVShortMaxColumns) {
        GetDefaultColumnSetup(i, s);
        continue;
      }
      PutLE32(s, GetLE32(b));
      for (int c = 0; c < count; ++c) {
        const std::uint8_t *from = b + 4 + static_cast<std::size_t>(c) * kShortEntrySize;
        std::uint8_t *e = Entry(s, c);
        std::memcpy(e, from, 4);
        e[4] = from[4];
        e[5] = from[5];
        e[6] = TypeByteOf(from[4]);
      }
      s[kMLVThreadingSize - 1] = static_cast<std::uint8_t>(count);
    }
    return;
  }
  if (Size == kMLVRecSize) {
    std::memcpy(Rec, Stored, kMLVRecSize);
    // Counts of 1 to 25 are what a save writes; anything else is damage.
    for (int i = 0; i < 5; ++i) {
      const int count = MLVThreadingColumnCount(Setup(Rec, i));
      if (count < 1 || count > kMLVMaxColumns) GetDefaultColumnSetup(i, Setup(Rec, i));
    }
    return;
  }
  MakeDefaultMLVRec(Rec);
}

void MLVRecToShortFormat(std::uint8_t *Short, const std::uint8_t *Rec) {
  Short[0] = Rec[0];
  for (int i = 0; i < 5; ++i) {
    const std::uint8_t *s = Setup(Rec, i);
    std::uint8_t *b = Short + 1 + static_cast<std::size_t>(i) * kShortBlockSize;
    const int count = MLVThreadingColumnCount(s);
    PutLE32(b, GetLE32(s));
    PutLE32(b + 100, count);
    for (int c = 0; c < std::min(count, kMLVShortMaxColumns); ++c) {
      const std::uint8_t *e = Entry(s, c);
      std::uint8_t *to = b + 4 + static_cast<std::size_t>(c) * kShortEntrySize;
      std::memcpy(to, e, 4);
      to[4] = e[4];
      to[5] = e[5];
    }
  }
}

void LoadViewModeFromMLVRec(std::uint8_t *Rec, TViewMode &VM) {
  try {
    LoadChecked(Rec, VM);
  } catch (const std::exception &E) {
    WriteExLog(u"mlvrec", u"1", &E);
    MakeDefaultMLVRec(Rec);
    LoadChecked(Rec, VM);
  }
}

void LoadViewModeFromMLVRec(const std::uint8_t *Rec, TViewMode &VM) {
  TMLVRec copy;
  std::memcpy(copy, Rec, kMLVRecSize);
  LoadViewModeFromMLVRec(copy, VM);
}

void SetColumnSetup(TViewMode &VM, const std::uint8_t *Rec, bool ExpandAll) {
  LoadViewModeFromMLVRec(Rec, VM);
  VM.SetExpandAllThreads(ExpandAll);
}

void SaveToMLVRec(TViewMode &VM, std::uint8_t *Rec) {
  try {
    Rec[0] = static_cast<std::uint8_t>(VM.ThreadBy());
    Rec[kMLVRecSize - 1] = VM.AutoSize() ? 1 : 0;
    for (int i = 0; i < 5; ++i) {
      TViewModeThreading *T = VM.GetThreading(i);
      std::uint8_t *s = Setup(Rec, i);
      PutLE32(s, T->SortBy());
      const int count = std::min(T->ColCount(), kMLVMaxColumns);
      s[kMLVThreadingSize - 1] = static_cast<std::uint8_t>(count);
      for (int c = 0; c < count; ++c) {
        TViewModeColumn *col = T->GetColumn(c);
        std::uint8_t *e = Entry(s, c);
        PutLE32(e, col->Width());
        e[4] = static_cast<std::uint8_t>(col->Idx());
        e[5] = 0;
        e[6] = static_cast<std::uint8_t>(col->RType());
      }
    }
  } catch (const std::exception &E) {
    WriteExLog(u"mlvrec", u"2", &E);
    MakeDefaultMLVRec(Rec);
  }
}

bool GetColumnSetup(TViewMode *VM, std::uint8_t *Rec) {
  if (VM == nullptr) return false;
  SaveToMLVRec(*VM, Rec);
  return VM->ExpandAllThreads();
}
