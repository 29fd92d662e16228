/*
 * Implements growable arrays of owned item pointers, and sorted ones on top of them that bisect by
 * key. A sorted insert asks Search for a position and hands it to AtInsert, which makes room;
 * descendants shape this through KeyOf, Compare and FreeItem. Text keys are ordered by
 * CompareTextLocale, whose collators are shared by the whole process.
 */
#include "foundation/collections.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// One collator per strength, opened once for the process; comparing on a
// shared collator is safe from every thread.
UCollator *OpenCollator(bool IgnoreCase) {
  UErrorCode err = U_ZERO_ERROR;
  UCollator *c = ucol_open("", &err);
  // A null collator is allowed: CompareTextLocale then orders by code unit.
  if (U_FAILURE(err)) return nullptr;
  // Secondary strength still tells accents apart but not case; tertiary tells case apart too.
  ucol_setStrength(c, IgnoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
  return c;
}

}  // namespace

int CompareTextLocale(const std::u16string &A, const std::u16string &B, bool IgnoreCase) {
  static UCollator *const caseless = OpenCollator(true);
  static UCollator *const cased = OpenCollator(false);
  UCollator *c = IgnoreCase ? caseless : cased;
  if (c) {
    UCollationResult r = ucol_strcoll(c, A.data(), static_cast<int32_t>(A.size()), B.data(), static_cast<int32_t>(B.size()));
    if (r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
    if (IgnoreCase) return 0;
  }
  // Texts the collator finds equal are told apart by code unit, so that the
  // case-respecting order is total.
  return A < B ? -1 : A > B ? 1 : 0;
}

// ---------------------------------------------------------------------- TColl

TColl::~TColl() {
  // Virtual calls in a destructor stop at the class being destroyed, so this reaches TColl's own
  // FreeItem. A descendant with another FreeItem must call FreeAll in its own destructor, which
  // leaves nothing to do here.
  FreeAll();
  SetCapacity(0);
}

void TColl::DoInit(int ACapacity, int ADelta) {
  // A step of at least 1 makes sure that AtInsert gains a slot when the array is full.
  FDelta = ADelta > 0 ? ADelta : 1;
  SetCapacity(std::max(ACapacity, FCount));
}

void *TColl::At(int Index) const {
  if (Index < 0 || Index >= FCount) throw ECollError(("List index out of bounds (" + std::to_string(Index) + ")").c_str());
  return FList[static_cast<std::size_t>(Index)];
}

void TColl::AtInsert(int Index, void *Item) {
  // Index equal to FCount is valid here, unlike in At, and appends.
  if (Index < 0 || Index > FCount) throw ECollError(("List index out of bounds (" + std::to_string(Index) + ")").c_str());
  if (FCount == FCapacity) SetCapacity(FCapacity + FDelta);
  // Taken after SetCapacity, which may move the storage.
  auto *p = FList.data();
  std::memmove(p + Index + 1, p + Index, static_cast<std::size_t>(FCount - Index) * sizeof(void *));
  p[Index] = Item;
  ++FCount;
}

void TColl::AtPut(int Index, void *Item) {
  if (Index < 0 || Index >= FCount) throw ECollError(("List index out of bounds (" + std::to_string(Index) + ")").c_str());
  // The item replaced is not freed; it stays with the caller.
  FList[static_cast<std::size_t>(Index)] = Item;
}

int TColl::IndexOf(void *Item) const {
  for (int i = 0; i < FCount; ++i)
    if (FList[static_cast<std::size_t>(i)] == Item) return i;
  return -1;
}

void TColl::FreeAll() {
  // Items are taken out before they are freed, so that a destructor that
  // looks at the collection finds it consistent.
  while (FCount > 0) {
    void *item = FList[static_cast<std::size_t>(--FCount)];
    FreeItem(item);
  }
}

void TColl::SetCapacity(int NewCapacity) {
  // Never drops below the items held, so a smaller request only trims spare slots.
  NewCapacity = std::max(NewCapacity, FCount);
  FList.resize(static_cast<std::size_t>(NewCapacity));
  FList.shrink_to_fit();
  FCapacity = NewCapacity;
}

// The item must have been stored as a pointer to its TObject part, since void * carries no type to
// adjust by.
void TColl::FreeItem(void *Item) { delete static_cast<TObject *>(Item); }

void TColl::MakeShared() {
  // A repeated call keeps the lock, so pointers obtained from Lock stay valid.
  if (!FLock) FLock = std::make_unique<std::recursive_mutex>();
}

// ---------------------------------------------------------------- TSortedColl

bool TSortedColl::Search(const void *Key, int &Index) const {
  int lo = 0, hi = FCount - 1;
  bool found = false;
  while (lo <= hi) {
    // With keys 1 3 5 7 9 and key 6: mid 2 holds 5, so lo becomes 3; mid 3 holds 7, so hi becomes
    // 2 and Index is 3.
    int mid = lo + (hi - lo) / 2;
    int c = Compare(KeyOf(FList[static_cast<std::size_t>(mid)]), Key);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Puts lo above hi, which ends the loop at the match. With Duplicates the search goes on
        // to the left for the first equal key.
        if (!Duplicates) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

void TSortedColl::Insert(void *Item) {
  int index = 0;
  // Search stands first because it also sets index. Among equal keys the new item goes before the
  // older ones.
  if (!Search(KeyOf(Item), index) || Duplicates) AtInsert(index, Item);
}

int TSortedColl::IndexOf(void *Item) const {
  int index = 0;
  if (!Search(KeyOf(Item), index)) return -1;
  if (!Duplicates) return index;
  for (int i = index; i < FCount && Compare(KeyOf(FList[static_cast<std::size_t>(i)]), KeyOf(Item)) == 0; ++i)
    if (FList[static_cast<std::size_t>(i)] == Item) return i;
  return -1;
}

// ----------------------------------------------------------------- TStringColl

int TStringColl::Compare(const void *Key1, const void *Key2) const {
  return CompareTextLocale(*static_cast<const std::u16string *>(Key1), *static_cast<const std::u16string *>(Key2),
                           IgnoreCase);
}

void TStringColl::FreeItem(void *Item) { delete static_cast<std::u16string *>(Item); }

// Search relies on key order, so a list filled this way is to be read by position or with _FoundU.
void TStringColl::Add(const std::u16string &S) { AtInsert(FCount, new std::u16string(S)); }

void TStringColl::InsertString(const std::u16string &S) {
  auto *item = new std::u16string(S);
  int index = 0;
  // The copy is made before the search because it serves as the key; a rejected one is freed here.
  if (!Search(item, index) || Duplicates) AtInsert(index, item);
  else delete item;
}

std::u16string TStringColl::GetString(int Index) const {
  auto *s = static_cast<const std::u16string *>(At(Index));
  return s ? *s : std::u16string();
}

int TStringColl::_FoundU(const std::u16string &Str) const {
  for (int i = 0; i < FCount; ++i) {
    auto *s = static_cast<const std::u16string *>(FList[static_cast<std::size_t>(i)]);
    if (s && *s == Str) return i;
  }
  return -1;
}

int TDblStringColl::Compare(const void *Key1, const void *Key2) const {
  return CompareTextLocale(*static_cast<const std::u16string *>(Key1), *static_cast<const std::u16string *>(Key2),
                           IgnoreCase);
}

const void *TContentTypeColl::KeyOf(void *Item) const {
  auto *t = static_cast<TContentType *>(Item);
  // Changing TypeKey once items are in would leave them sorted by the other key.
  return TypeKey ? &t->ContentType : &t->Extension;
}

int TContentTypeColl::Compare(const void *Key1, const void *Key2) const {
  return CompareTextLocale(*static_cast<const std::u16string *>(Key1), *static_cast<const std::u16string *>(Key2),
                           false);
}
