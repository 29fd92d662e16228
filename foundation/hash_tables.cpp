#include "foundation/hash_tables.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "foundation/report_except.h"
#include "platform/utf.h"

// Re-entrant, so locked operations may call each other. Never destroyed:
// tables may live in static objects and be used during shutdown.
TPellamCriticalSection &HashTablesLock() {
  static auto *Lock = new TPellamCriticalSection(u"HUtils.TableLock");
  return *Lock;
}

namespace {

TPellamCriticalSection &TableLock() { return HashTablesLock(); }

using TLock = std::lock_guard<TPellamCriticalSection>;

void LogException(const char16_t *Place, const std::exception *E) { WriteExLog(u"HUtils", Place, E); }

// 8-bit text of code page CodePage to UTF-16; 65001 is UTF-8.
std::u16string CodePageToUtf16(const std::string &Bytes, int CodePage) {
  if (Bytes.empty()) return {};
  if (CodePage == 65001) return Utf8ToUtf16(Bytes);
  const std::string names[] = {"windows-" + std::to_string(CodePage), "cp" + std::to_string(CodePage),
                               "ibm-" + std::to_string(CodePage)};
  for (const auto &name : names) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(name.c_str(), &err);
    if (U_FAILURE(err) || cnv == nullptr) continue;
    std::u16string out(Bytes.size() * 2 + 2, u'\0');
    err = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()), Bytes.data(),
                              static_cast<int32_t>(Bytes.size()), &err);
    ucnv_close(cnv);
    if (U_FAILURE(err)) continue;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  // An unknown code page: widen byte by byte.
  std::u16string out;
  for (unsigned char c : Bytes) out.push_back(c);
  return out;
}

char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

// ---------------------------------------------------------------- THashTable

THashTable::THashTable() : fItems(4), fCapacity(4) {}

THashTable::~THashTable() = default;

void THashTable::Clear() {
  TLock lock(TableLock());
  fCount = 0;
  std::fill(fItems.begin(), fItems.end(), RHashRecord{});
}

void THashTable::FreeItems() {
  for (int i = 0; i < fCount; ++i) {
    delete fItems[static_cast<std::size_t>(i)].Data;
    fItems[static_cast<std::size_t>(i)].Data = nullptr;
  }
  Clear();
}

int THashTable::Count() {
  TLock lock(TableLock());
  return fCount;
}

void THashTable::CheckCapacity(int ACount) {
  if (fCapacity >= ACount) return;
  int step = fCapacity < 8 ? 4 : fCapacity < 16 ? 8 : fCapacity < 1024 ? 16 : 256;
  fCapacity = ACount + step;
  fItems.resize(static_cast<std::size_t>(fCapacity));
}

int THashTable::HashIndex(std::uint32_t AHash, std::vector<TObject *> *ResultList, bool MustExist, int StartFrom) {
  if (StartFrom < 0) StartFrom = 0;
  if (StartFrom >= fCount) return MustExist ? -1 : 0;
  auto key = [this](int i) { return fItems[static_cast<std::size_t>(i)].Hash; };
  int lo = StartFrom;
  int hi = fCount - 1;
  if (AHash < key(lo)) return MustExist ? -1 : 0;
  if (AHash > key(hi)) return MustExist ? -1 : fCount;
  int found = -1;
  if (AHash == key(lo)) {
    found = lo;
  } else if (AHash == key(hi)) {
    found = hi;
  } else {
    while (hi - lo > 1) {
      int mid = (lo + hi) / 2;
      std::uint32_t k = key(mid);
      if (k == AHash) {
        found = mid;
        break;
      }
      if (AHash < k)
        hi = mid;
      else
        lo = mid;
    }
    if (found < 0) return MustExist ? -1 : hi;
  }
  while (found > 0 && key(found - 1) == AHash) --found;
  if (ResultList != nullptr)
    for (int i = found; i < fCount && key(i) == AHash; ++i) ResultList->push_back(fItems[static_cast<std::size_t>(i)].Data);
  return found;
}

bool THashTable::HasHash(std::uint32_t AHash) {
  TLock lock(TableLock());
  return HashIndex(AHash, nullptr, true) >= 0;
}

bool THashTable::GetHash(std::uint32_t AHash, std::vector<TObject *> &L) {
  TLock lock(TableLock());
  return HashIndex(AHash, &L, true) >= 0;
}

int THashTable::IndexOfHash(std::uint32_t AHash) {
  TLock lock(TableLock());
  return HashIndex(AHash, nullptr, true);
}

TObject *THashTable::ObjectByHash(std::uint32_t AHash) {
  TLock lock(TableLock());
  int i = HashIndex(AHash, nullptr, true);
  return i < 0 ? nullptr : fItems[static_cast<std::size_t>(i)].Data;
}

int THashTable::IndexOfObject(const TObject *AObject) {
  TLock lock(TableLock());
  for (int i = 0; i < fCount; ++i)
    if (fItems[static_cast<std::size_t>(i)].Data == AObject) return i;
  return -1;
}

void THashTable::AddObject(TObject *AObject, std::uint32_t AHash) {
  TLock lock(TableLock());
  AtInsert(HashIndex(AHash, nullptr, false), AObject, AHash);
}

void THashTable::AddUnsorted(TObject *AObject, std::uint32_t AHash) {
  TLock lock(TableLock());
  AtInsert(fCount, AObject, AHash);
}

void THashTable::AtInsert(int AIdx, TObject *AObject, std::uint32_t AHash) {
  AIdx = std::clamp(AIdx, 0, fCount);
  CheckCapacity(fCount + 1);
  auto first = fItems.begin() + AIdx;
  std::move_backward(first, fItems.begin() + fCount, fItems.begin() + fCount + 1);
  *first = RHashRecord{AHash, AObject};
  ++fCount;
}

void THashTable::AtDelete(int AIdx, int ACount) {
  if (AIdx < 0 || AIdx >= fCount || ACount < 1) return;
  ACount = std::min(ACount, fCount - AIdx);
  std::move(fItems.begin() + AIdx + ACount, fItems.begin() + fCount, fItems.begin() + AIdx);
  std::fill(fItems.begin() + fCount - ACount, fItems.begin() + fCount, RHashRecord{});
  fCount -= ACount;
}

int THashTable::DeleteHash(std::uint32_t AHash) {
  TLock lock(TableLock());
  int first = HashIndex(AHash, nullptr, true);
  if (first < 0) return 0;
  int last = first;
  while (last < fCount && fItems[static_cast<std::size_t>(last)].Hash == AHash) ++last;
  AtDelete(first, last - first);
  return last - first;
}

bool THashTable::DeleteObject(TObject *AObject, std::uint32_t AHash) {
  TLock lock(TableLock());
  int first = HashIndex(AHash, nullptr, true);
  if (first < 0) return false;
  for (int i = first; i < fCount && fItems[static_cast<std::size_t>(i)].Hash == AHash; ++i) {
    if (fItems[static_cast<std::size_t>(i)].Data == AObject) {
      AtDelete(i, 1);
      return true;
    }
  }
  return false;
}

void THashTable::Reindex() {
  TLock lock(TableLock());
  std::vector<RHashRecord> sorted(fItems.begin(), fItems.begin() + fCount);
  std::sort(sorted.begin(), sorted.end(), [](const RHashRecord &a, const RHashRecord &b) { return a.Hash < b.Hash; });
  std::vector<RHashRecord> items(static_cast<std::size_t>(fCapacity));
  std::copy(sorted.begin(), sorted.end(), items.begin());
  fItems.swap(items);
}

void THashTable::Assign(THashTable &A) {
  TLock lock(TableLock());
  try {
    Clear();
    if (&A == this) return;
    CheckCapacity(A.fCount);
    try {
      std::copy(A.fItems.begin(), A.fItems.begin() + A.fCount, fItems.begin());
      fCount = A.fCount;
    } catch (const std::exception &e) {
      LogException(u"12", &e);
    }
  } catch (const std::exception &e) {
    LogException(u"13", &e);
  }
}

TObject *THashTable::_GetItem(int Idx) {
  TLock lock(TableLock());
  return (Idx >= 0 && Idx < fCount) ? fItems[static_cast<std::size_t>(Idx)].Data : nullptr;
}

void THashTable::_SetItem(int Idx, TObject *V) {
  TLock lock(TableLock());
  if (Idx >= 0 && Idx < fCount) fItems[static_cast<std::size_t>(Idx)].Data = V;
}

std::uint32_t THashTable::_GetHash(int Idx) {
  TLock lock(TableLock());
  return (Idx >= 0 && Idx < fCount) ? fItems[static_cast<std::size_t>(Idx)].Hash : 0;
}

void THashTable::_SetHash(int Idx, std::uint32_t V) {
  TLock lock(TableLock());
  if (Idx >= 0 && Idx < fCount) fItems[static_cast<std::size_t>(Idx)].Hash = V;
}

// -------------------------------------------------------------- T64HashTable

T64HashTable::T64HashTable() : fItems(4) {}

void T64HashTable::SetCapacity(int V) {
  int len = static_cast<int>(fItems.size());
  if (V <= len) return;
  fItems.resize(static_cast<std::size_t>(std::max(V, 2 * len)));
}

int T64HashTable::Add(TObject *AData, std::int64_t AHash) {
  if (fCount + 1 > Capacity()) SetCapacity(fCount + 1);
  int idx = fCount;
  if (fSorted && !fAutoSort) {
    idx = HashIndex(AHash, false);
    std::move_backward(fItems.begin() + idx, fItems.begin() + fCount, fItems.begin() + fCount + 1);
  } else if (fSorted) {
    fSorted = false;
  }
  fItems[static_cast<std::size_t>(idx)] = T64ItemRec{AHash, AData};
  ++fCount;
  return idx;
}

void T64HashTable::Delete(int Idx, int ACount) {
  if (ACount < 1 || Idx < 0 || Idx >= fCount) return;
  int newCount;
  if (Idx == fCount - 1 || Idx + ACount >= fCount) {
    newCount = Idx;
  } else {
    std::move(fItems.begin() + Idx + ACount, fItems.begin() + fCount, fItems.begin() + Idx);
    newCount = fCount - ACount;
  }
  std::fill(fItems.begin() + newCount, fItems.begin() + fCount, T64ItemRec{});
  fCount = newCount;
}

void T64HashTable::Clear() {
  std::fill(fItems.begin(), fItems.begin() + fCount, T64ItemRec{});
  fCount = 0;
}

void T64HashTable::FreeItems() {
  for (int i = 0; i < fCount; ++i) {
    delete fItems[static_cast<std::size_t>(i)].Data;
    fItems[static_cast<std::size_t>(i)].Data = nullptr;
  }
  Clear();
}

void T64HashTable::Sort() { SetSorted(true); }

void T64HashTable::SortItems() {
  // Equal keys are ordered by object, so that repeated (key, object) pairs
  // always end up side by side for RemoveDuplicates.
  std::sort(fItems.begin(), fItems.begin() + fCount, [](const T64ItemRec &a, const T64ItemRec &b) {
    if (a.Hash != b.Hash) return a.Hash < b.Hash;
    return std::less<TObject *>()(a.Data, b.Data);
  });
}

void T64HashTable::SetSorted(bool V) {
  if (V && !fSorted && fCount > 1) SortItems();
  fSorted = V;
}

void T64HashTable::SetHash(int Idx, std::int64_t V) {
  fItems[static_cast<std::size_t>(Idx)].Hash = V;
  fSorted = false;
}

int T64HashTable::HashIndex(std::int64_t AHash, bool MustExist, std::vector<TObject *> *ResultList,
                            const T64EnumProc &EnumProc, int LowIndex, int HighIndex) {
  auto key = [this](int i) { return fItems[static_cast<std::size_t>(i)].Hash; };
  if (HighIndex < 0 || HighIndex >= fCount) HighIndex = fCount - 1;
  if (LowIndex < 0) LowIndex = 0;
  if (!fSorted && !fAutoSort) {
    int first = -1;
    bool stop = false;
    for (int i = LowIndex; i <= HighIndex && !stop; ++i) {
      if (key(i) != AHash) continue;
      if (first < 0) {
        first = i;
        if (ResultList == nullptr && !EnumProc) return first;
      }
      if (ResultList != nullptr) ResultList->push_back(fItems[static_cast<std::size_t>(i)].Data);
      if (EnumProc) EnumProc(this, AHash, i, fItems[static_cast<std::size_t>(i)].Data, stop);
    }
    if (first >= 0) return first;
    return MustExist ? -1 : fCount;
  }
  if (!fSorted) SetSorted(true);
  if (fCount == 0) return MustExist ? -1 : 0;
  auto report = [&](int first) {
    bool stop = false;
    for (int i = first; i < fCount && key(i) == AHash; ++i)
      if (ResultList != nullptr) ResultList->push_back(fItems[static_cast<std::size_t>(i)].Data);
    for (int i = first; i < fCount && key(i) == AHash && !stop; ++i)
      if (EnumProc) EnumProc(this, AHash, i, fItems[static_cast<std::size_t>(i)].Data, stop);
    return first;
  };
  if (fCount == 1) {
    if (key(0) == AHash) return report(0);
    return MustExist ? -1 : (AHash > key(0) ? 1 : 0);
  }
  if (LowIndex > HighIndex) return MustExist ? -1 : LowIndex;
  int lo = LowIndex;
  int hi = HighIndex;
  int found = -1;
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    std::int64_t k = key(mid);
    if (k == AHash) {
      found = mid;
      break;
    }
    if (AHash < k)
      hi = mid;
    else
      lo = mid;
  }
  if (found < 0) {
    if (key(hi) == AHash)
      found = hi;
    else if (key(lo) == AHash)
      found = lo;
  }
  if (found >= 0) {
    while (found > 0 && key(found - 1) == AHash) --found;
    return report(found);
  }
  if (MustExist) return -1;
  if (AHash < key(lo)) return lo;
  if (AHash > key(hi)) return hi + 1;
  return lo + 1;
}

bool T64HashTable::HasHash(std::int64_t AHash) { return HashIndex(AHash, true) != -1; }

void T64HashTable::AddList(T64HashTable *AList, bool CheckDuplicates) {
  if (AList == nullptr || AList->fCount == 0) return;
  fSorted = false;
  SetCapacity(fCount + AList->fCount);
  for (int i = 0; i < AList->fCount; ++i) {
    const T64ItemRec rec = AList->fItems[static_cast<std::size_t>(i)];
    if (!CheckDuplicates) {
      fItems[static_cast<std::size_t>(fCount++)] = rec;
      continue;
    }
    int idx = HashIndex(rec.Hash, true);
    if (idx < 0) {
      if (fCount + 1 > Capacity()) SetCapacity(fCount + 1);
      fItems[static_cast<std::size_t>(fCount++)] = rec;
      fSorted = false;
    } else if (fItems[static_cast<std::size_t>(idx)].Data == nullptr) {
      fItems[static_cast<std::size_t>(idx)].Data = rec.Data;
    }
  }
}

void T64HashTable::RemoveDuplicates() {
  SetSorted(true);
  TLock lock(TableLock());
  if (fCount <= 1) return;
  std::vector<T64ItemRec> kept(fItems.size());
  int n = 0;
  for (int i = 0; i < fCount; ++i) {
    const T64ItemRec &rec = fItems[static_cast<std::size_t>(i)];
    if (n > 0 && kept[static_cast<std::size_t>(n - 1)].Hash == rec.Hash &&
        kept[static_cast<std::size_t>(n - 1)].Data == rec.Data)
      continue;
    kept[static_cast<std::size_t>(n++)] = rec;
  }
  if (n == fCount) return;
  fItems.swap(kept);
  fCount = n;
}

// ------------------------------------------------------------ TNamedStrIndex

TNamedStrIndex::TNamedStrIndex() : fItems(16), fText(512, u'\0'), fTextSize(512) {}

void TNamedStrIndex::Clear() {
  std::fill(fItems.begin(), fItems.end(), TStrHashRec{});
  std::fill(fText.begin(), fText.end(), u'\0');
  fCount = 0;
  fTextTop = 1;
}

std::int32_t TNamedStrIndex::StoreText(const std::u16string &S) {
  if (S.empty()) return 0;
  if (fFreeSize > fTextSize / 2) Compress();
  const std::int64_t need = static_cast<std::int64_t>(fTextTop) + static_cast<std::int64_t>(S.size()) + 1;
  if (need > fTextSize) {
    std::int64_t size = std::max<std::int64_t>(fTextSize, 1);
    while (size < need) size *= 2;
    if (size > INT32_MAX) throw std::bad_alloc();
    fText.resize(static_cast<std::size_t>(size), u'\0');
    fTextSize = static_cast<int>(size);
  }
  std::int32_t at = fTextTop;
  std::copy(S.begin(), S.end(), fText.begin() + at);
  fText[static_cast<std::size_t>(at) + S.size()] = u'\0';
  fTextTop = at + static_cast<int>(S.size()) + 1;
  return at;
}

int TNamedStrIndex::CompareWithEntry(const std::u16string &AName, int Idx) const {
  const TStrHashRec &rec = fItems[static_cast<std::size_t>(Idx)];
  // Compared up to and including the terminating zero: a prefix sorts first.
  const std::size_t n = AName.size();
  const std::size_t m = static_cast<std::size_t>(rec.NameLen);
  for (std::size_t i = 0;; ++i) {
    char16_t a = i < n ? FoldAscii(AName[i]) : u'\0';
    char16_t b = i < m ? FoldAscii(fText[static_cast<std::size_t>(rec.Name) + i]) : u'\0';
    if (a != b) return a < b ? -1 : 1;
    if (i >= n && i >= m) return 0;
  }
}

int TNamedStrIndex::IndexOfName(const std::u16string &AName, bool MustExist) {
  int ins;
  int found = -1;
  if (fCount == 0) {
    ins = 0;
  } else if (fCount == 1) {
    int c = CompareWithEntry(AName, 0);
    if (c == 0) found = 0;
    ins = c > 0 ? 1 : 0;
  } else {
    int cFirst = CompareWithEntry(AName, 0);
    int cLast = CompareWithEntry(AName, fCount - 1);
    if (cFirst == 0) {
      found = 0;
      ins = 0;
    } else if (cLast == 0) {
      found = fCount - 1;
      ins = found;
    } else if (cLast > 0) {
      ins = fCount;
    } else if (cFirst < 0) {
      ins = 0;
    } else {
      int lo = 0;
      int hi = fCount - 1;
      while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        int c = CompareWithEntry(AName, mid);
        if (c == 0) {
          found = mid;
          break;
        }
        if (c < 0)
          hi = mid;
        else
          lo = mid;
      }
      ins = hi;
    }
  }
  if (found >= 0) return found;
  return MustExist ? -ins - 1 : ins;
}

void TNamedStrIndex::Add(const std::u16string &AName, const std::u16string &AValue) {
  std::u16string value;
  value.reserve(AValue.size());
  for (std::size_t i = 0; i < AValue.size(); ++i) {
    if (AValue[i] == u'\\' && i + 1 < AValue.size()) {
      if (AValue[i + 1] == u'\\') {
        value.push_back(u'\\');
        ++i;
        continue;
      }
      if (AValue[i + 1] == u'n') {
        value += u"\r\n";
        ++i;
        continue;
      }
    }
    value.push_back(AValue[i]);
  }
  int idx = IndexOfName(AName, true);
  if (idx < 0) {
    idx = -idx - 1;
    if (fCount == static_cast<int>(fItems.size())) fItems.resize(std::max<std::size_t>(fItems.size() * 2, 16));
    std::move_backward(fItems.begin() + idx, fItems.begin() + fCount, fItems.begin() + fCount + 1);
    fItems[static_cast<std::size_t>(idx)] = TStrHashRec{};
    ++fCount;
    // Stored one after the other: storing may compress, which rewrites offsets.
    std::int32_t name = StoreText(AName);
    fItems[static_cast<std::size_t>(idx)].Name = name;
    fItems[static_cast<std::size_t>(idx)].NameLen = static_cast<std::int32_t>(AName.size());
    std::int32_t val = StoreText(value);
    fItems[static_cast<std::size_t>(idx)].Value = val;
    fItems[static_cast<std::size_t>(idx)].ValueLen = static_cast<std::int32_t>(value.size());
    return;
  }
  TStrHashRec &rec = fItems[static_cast<std::size_t>(idx)];
  const int oldLen = rec.ValueLen;
  if (static_cast<int>(value.size()) > oldLen) {
    fFreeSize += oldLen;
    rec.ValueLen = 0;
    rec.Value = 0;
    std::int32_t val = StoreText(value);
    fItems[static_cast<std::size_t>(idx)].Value = val;
    fItems[static_cast<std::size_t>(idx)].ValueLen = static_cast<std::int32_t>(value.size());
  } else {
    fFreeSize += oldLen - static_cast<int>(value.size());
    if (!value.empty()) {
      std::copy(value.begin(), value.end(), fText.begin() + rec.Value);
      fText[static_cast<std::size_t>(rec.Value) + value.size()] = u'\0';
    } else {
      rec.Value = 0;
    }
    rec.ValueLen = static_cast<std::int32_t>(value.size());
  }
}

void TNamedStrIndex::AddValues(const std::u16string &AText) {
  std::size_t pos = 0;
  while (pos <= AText.size()) {
    std::size_t end = AText.find_first_of(u"\r\n", pos);
    std::u16string line = AText.substr(pos, end == std::u16string::npos ? std::u16string::npos : end - pos);
    if (end == std::u16string::npos) {
      pos = AText.size() + 1;
    } else {
      pos = end + 1;
      // CR LF, LF CR, CR and LF all end one line.
      if (pos < AText.size() && (AText[pos] == u'\r' || AText[pos] == u'\n') && AText[pos] != AText[end]) ++pos;
    }
    std::size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) continue;
    std::u16string name = line.substr(0, eq);
    auto blank = [](char16_t c) { return c <= u' '; };
    while (!name.empty() && blank(name.back())) name.pop_back();
    std::size_t lead = 0;
    while (lead < name.size() && blank(name[lead])) ++lead;
    name.erase(0, lead);
    if (name.empty()) continue;
    Add(name, line.substr(eq + 1));
  }
}

bool TNamedStrIndex::LoadFromStream(TStream &AStream, bool Clean, int LoadStringCodepage) {
  if (Clean) Clear();
  std::int64_t size = AStream.GetSize();
  std::int64_t pos = AStream.GetPosition();
  auto remaining = [&]() { return size >= 0 && pos >= 0 ? size - AStream.GetPosition() : INT64_MAX; };
  auto readInt = [&](std::int32_t &v) {
    unsigned char b[4];
    if (AStream.Read(b, 4) != 4) return false;
    v = static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
    return true;
  };
  auto readStr = [&](std::u16string &out) {
    out.clear();
    std::int32_t len;
    if (!readInt(len)) return false;
    if (len <= 0) return true;
    const std::int64_t bytes = LoadStringCodepage == 0 ? 2 * static_cast<std::int64_t>(len) : len;
    if (bytes > remaining()) return false;
    std::string raw = AStream.ReadString(bytes);
    if (static_cast<std::int64_t>(raw.size()) != bytes) return false;
    if (LoadStringCodepage == 0) {
      out.resize(static_cast<std::size_t>(len));
      for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                       (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    } else {
      out = CodePageToUtf16(raw, LoadStringCodepage);
    }
    return true;
  };
  std::int32_t count;
  bool ok = readInt(count) && count >= 0 && static_cast<std::int64_t>(count) * 8 <= remaining();
  for (std::int32_t i = 0; ok && i < count; ++i) {
    std::u16string name, value;
    ok = readStr(name) && readStr(value);
    if (ok) Add(name, value);
  }
  if (!ok) {
    Clear();
    Compress();
  }
  return ok;
}

std::u16string TNamedStrIndex::GetItem(const std::u16string &AName) {
  int idx = IndexOfName(AName, true);
  return idx < 0 ? std::u16string() : ValueAt(idx);
}

std::u16string TNamedStrIndex::NameAt(int Idx) const {
  const TStrHashRec &rec = fItems[static_cast<std::size_t>(Idx)];
  return std::u16string(fText.begin() + rec.Name, fText.begin() + rec.Name + rec.NameLen);
}

std::u16string TNamedStrIndex::ValueAt(int Idx) const {
  const TStrHashRec &rec = fItems[static_cast<std::size_t>(Idx)];
  return std::u16string(fText.begin() + rec.Value, fText.begin() + rec.Value + rec.ValueLen);
}

void TNamedStrIndex::Compress() {
  if (fFreeSize <= 0) return;
  std::int64_t total = 0;
  for (int i = 0; i < fCount; ++i)
    total += fItems[static_cast<std::size_t>(i)].NameLen + fItems[static_cast<std::size_t>(i)].ValueLen + 2;
  total = std::max<std::int64_t>(total + 1, 512);
  std::vector<char16_t> text(static_cast<std::size_t>(total), u'\0');
  std::int32_t top = 1;
  auto move = [&](std::int32_t &off, std::int32_t len) {
    if (len <= 0) {
      off = 0;
      return;
    }
    std::copy(fText.begin() + off, fText.begin() + off + len, text.begin() + top);
    off = top;
    top += len + 1;
  };
  for (int i = 0; i < fCount; ++i) {
    TStrHashRec &rec = fItems[static_cast<std::size_t>(i)];
    move(rec.Name, rec.NameLen);
    move(rec.Value, rec.ValueLen);
  }
  fText.swap(text);
  fTextSize = static_cast<int>(total);
  fTextTop = top;
  fFreeSize = 0;
}

// ------------------------------------------------------------------- TXYPart

TXYPart::TXYPart(std::int64_t AStart, std::int64_t ASize, TXYPart *APrev, TXYPart *ANext)
    : Start(AStart), Size(ASize), Prev(APrev), Next(ANext) {
  if (APrev != nullptr) APrev->Next = this;
  if (ANext != nullptr) ANext->Prev = this;
}

bool TXYPart::Exclude(std::int64_t AStart, std::int64_t ASize) {
  if (ASize <= 0) return true;
  TXYPart *n = this;
  int direction = 0;  // once the walk has chosen a direction it never turns back
  for (;;) {
    if (AStart < n->Start) {
      if (direction > 0 || n->Prev == nullptr || n->Prev->Start + n->Prev->Size < AStart) return false;
      direction = -1;
      n = n->Prev;
      continue;
    }
    if (AStart >= n->Start + n->Size) {
      if (direction < 0 || n->Next == nullptr || n->Next->Start > AStart) return false;
      direction = 1;
      n = n->Next;
      continue;
    }
    break;
  }
  const std::int64_t rangeEnd = AStart + ASize;
  const std::int64_t nodeEnd = n->Start + n->Size;
  if (rangeEnd > nodeEnd) return false;
  if (AStart == n->Start) {
    n->Start = rangeEnd;
    n->Size -= ASize;
  } else if (rangeEnd < nodeEnd) {
    new TXYPart(rangeEnd, nodeEnd - rangeEnd, n, n->Next);
    n->Size = AStart - n->Start;
  } else {
    n->Size -= ASize;
  }
  return true;
}

TXYPart *PackXYParts(TXYPart *Node) {
  if (Node == nullptr) return nullptr;
  while (Node->Next != nullptr) Node = Node->Next;
  TXYPart *first = Node;
  for (TXYPart *n = Node; n != nullptr;) {
    TXYPart *prev = n->Prev;
    if (n->Size <= 0 && prev != nullptr) {
      prev->Next = n->Next;
      if (n->Next != nullptr) n->Next->Prev = prev;
      delete n;
    } else {
      first = n;
    }
    n = prev;
  }
  if (first->Size <= 0) {
    TXYPart *next = first->Next;
    if (next != nullptr) next->Prev = nullptr;
    delete first;
    first = next;
  }
  return first;
}

void FreeXYParts(TXYPart *Node) {
  if (Node == nullptr) return;
  while (Node->Prev != nullptr) Node = Node->Prev;
  try {
    while (Node != nullptr) {
      TXYPart *next = Node->Next;
      delete Node;
      Node = next;
    }
  } catch (const std::exception &e) {
    LogException(u"14", &e);
  }
}

// -------------------------------------------------------------- list helpers

namespace {
std::uint32_t PointerKey(const TObject *P) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(P));
}
}  // namespace

THashTable *HashTableOfPointers(const std::vector<TObject *> &List, THashTable *Table) {
  if (Table == nullptr) Table = new THashTable;
  TLock lock(TableLock());
  Table->CheckCapacity(Table->Count() + static_cast<int>(List.size()));
  for (TObject *p : List) Table->AddUnsorted(p, PointerKey(p));
  Table->Reindex();
  return Table;
}

void DeleteListDuplicates(std::vector<TObject *> &List) {
  THashTable seen;
  std::vector<TObject *> same;
  for (std::size_t i = List.size(); i-- > 0;) {
    TObject *p = List[i];
    same.clear();
    // The key holds only the low 32 bits of an address: compare the objects too.
    if (seen.GetHash(PointerKey(p), same) && std::find(same.begin(), same.end(), p) != same.end()) {
      List.erase(List.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    seen.AddObject(p, PointerKey(p));
  }
}

void RemoveListDuplicates(std::vector<TObject *> &List) {
  if (List.size() < 2) return;
  T64HashTable table;
  table.SetCapacity(static_cast<int>(List.size()));
  for (TObject *p : List) table.Add(p, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p)));
  table.Sort();
  table.RemoveDuplicates();
  if (table.Count() == static_cast<int>(List.size())) return;
  List.clear();
  for (int i = 0; i < table.Count(); ++i) List.push_back(table.GetItem(i));
}

void FreeTableItems(THashTable *T) {
  if (T != nullptr) T->FreeItems();
}

void FreeTableAndItems(THashTable *&T) {
  THashTable *table = std::atomic_ref<THashTable *>(T).exchange(nullptr);
  if (table == nullptr) return;
  table->FreeItems();
  delete table;
}
