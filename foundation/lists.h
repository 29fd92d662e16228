#pragma once
// Small lists (untyped pointers, sorted 32-bit values and pointers), string
// lists that compare by code unit, a window on another stream, a buffered
// read-only stream, the variable-length integer form, and helpers that free,
// join, split, copy and compare lists. None of them lock: each is used by one
// thread at a time; only the helpers that free a list held in a variable take
// it out of the variable atomically.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/ansi_strings.h"
#include "foundation/exceptions.h"
#include "foundation/streams.h"
#include "platform/object.h"

PELLAM_EXCEPTION_CLASS(EListError, Exception);

// A list of untyped pointers; it owns nothing. A bad index raises EListError
// "List index out of bounds (%d)".
class TList : public TObject {
public:
  int Add(void *Item);
  void Insert(int Index, void *Item);
  void Delete(int Index);
  // Removes the first occurrence; answers its former index, -1 when absent.
  int Remove(void *Item);
  int IndexOf(const void *Item) const;
  void *Get(int Index) const;
  void Put(int Index, void *Item);
  void *operator[](int Index) const { return Get(Index); }
  void Exchange(int Index1, int Index2);
  int Count() const { return static_cast<int>(fItems.size()); }
  void Clear() { fItems.clear(); }
  void SetCapacity(int Value) { fItems.reserve(Value > 0 ? static_cast<std::size_t>(Value) : 0); }
  void **List() { return fItems.data(); }
  auto begin() const { return fItems.begin(); }
  auto end() const { return fItems.end(); }

private:
  std::vector<void *> fItems;
};

// A list of values that can keep itself sorted. Sorted lists insert where Find
// points and treat a value already present by Duplicates.
template <class T> class TSortedValueList : public TObject {
public:
  // Answers the index where V stands (the one present when it was ignored).
  int Add(T V);
  // Binary search: true when found (with dupAccept, Index is the first equal
  // item); otherwise Index is where V would be inserted.
  bool Find(T V, int &Index) const;
  void Insert(int Index, T V);
  void Delete(int Index);
  int IndexOf(T V) const;
  T GetValue(int Idx) const;
  int Count() const { return static_cast<int>(fItems.size()); }
  void Clear() { fItems.clear(); }
  void SetCapacity(int Value) { fItems.reserve(Value > 0 ? static_cast<std::size_t>(Value) : 0); }
  void QuickSort();
  bool Sorted() const { return fSorted; }
  // Setting True sorts first; setting False only clears the flag.
  void SetSorted(bool Value);
  TDuplicates Duplicates = dupIgnore;

protected:
  TSortedValueList(bool ASorted, const char16_t *ADuplicateText) : fSorted(ASorted), fDuplicateText(ADuplicateText) {}
  // By value (addresses in their total order); values far apart compare by value too.
  static int Compare(T A, T B) { return std::less<T>()(A, B) ? -1 : (std::less<T>()(B, A) ? 1 : 0); }

private:
  std::vector<T> fItems;
  bool fSorted;
  const char16_t *fDuplicateText;
};

// Signed 32-bit values, unsorted until told; a duplicate under dupError
// raises "TIntegerList.Add=duplicate".
class TIntegerList : public TSortedValueList<std::int32_t> {
public:
  TIntegerList() : TSortedValueList(false, u"TIntegerList.Add=duplicate") {}
};

// Unsigned 32-bit values, unsorted until told ("TDwordList.Add=duplicate").
class TDwordList : public TSortedValueList<std::uint32_t> {
public:
  TDwordList() : TSortedValueList(false, u"TDwordList.Add=duplicate") {}
};

// A sorted set of pointers, ordered by address ("TSortedPointerList.Add=duplicate").
class TSortedPointerList : public TSortedValueList<const void *> {
public:
  TSortedPointerList() : TSortedValueList(true, u"TSortedPointerList.Add=duplicate") {}
  // False when nothing was added.
  bool Add(const void *V);
  bool Found(const void *V) const;
};

// String lists that compare by code unit value. They support only case-
// sensitive comparison: searching or sorting one with CaseSensitive False
// raises "TBinaryStringList without case sensitivity is not supported" (a new
// TBinaryStringList must be set case-sensitive first).
class TBinaryStringList : public TStringList {
public:
  int CompareStrings(const std::u16string &S1, const std::u16string &S2) const override;
};
class TBinaryAnsiStringList : public TAnsiStringList {
public:
  int CompareStrings(const std::string &S1, const std::string &S2) const override;
};

// A memory stream with a line writer.
class TStringMemStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  // Writes A, then CR LF when AddCRLF.
  void WriteStr(const std::string &A, bool AddCRLF);
};

// A read-only stream that serves small reads from a buffer filled by large
// reads of its source; reads above 8192 bytes go straight to the source.
// Writes answer 0; seeking moves only the reader's position.
class TBufReaderStream : public TStream {
public:
  TBufReaderStream(std::int64_t ASize, TStream *AStream, bool AOwn);
  ~TBufReaderStream() override;
  TBufReaderStream(const TBufReaderStream &) = delete;
  TBufReaderStream &operator=(const TBufReaderStream &) = delete;

  // Attaches another source (freeing an owned one) from its current position.
  void SetStream(TStream *AStream, bool AOwn);
  std::int64_t Read(void *Buffer, std::int64_t Count) override;
  std::int64_t Write(const void *Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override { return fStreamSize; }

  // When set, reads answer 0.
  bool Error = false;

private:
  bool PlaceSource();

  std::int64_t BufSize;
  std::int64_t CacheSize = 0;
  std::int64_t CacheOffset = 0;
  std::int64_t VirtualPos = 0;
  std::int64_t fStreamSize = 0;
  TStream *fStream = nullptr;
  std::vector<char> Buf;
  bool OwnStream = false;
  std::int64_t ActualPos = 0;
};

// A buffered reader with a 128 KiB buffer that owns S.
std::unique_ptr<TBufReaderStream> NewBufReader(std::unique_ptr<TStream> S);

// The bytes AStart .. AStart + ASize - 1 of another stream as a stream of their
// own, positioned at 0. Reads and writes never pass the window's end; seeks are
// held inside it.
class TPartialStream : public TStream {
public:
  TPartialStream(TStream *AStream, std::int64_t AStart, std::int64_t ASize, bool AFreeIncapsulatedStream);
  ~TPartialStream() override;
  TPartialStream(const TPartialStream &) = delete;
  TPartialStream &operator=(const TPartialStream &) = delete;

  std::int64_t Read(void *Buffer, std::int64_t Count) override;
  std::int64_t Write(const void *Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override { return fSize; }

private:
  std::int64_t fStart;
  std::int64_t fSize;
  bool fFreeIncapsulatedStream;
  TStream *fStream;
};

// --- Freeing lists and objects held in variables --------------------------------
// Each takes the pointer out of the variable with an atomic exchange (leaving
// null), so that threads racing to free one variable free it once.

// Frees the object in Obj, if any.
template <class T> void AtomicFreeAndNil(T *&Obj) { delete std::atomic_ref<T *>(Obj).exchange(nullptr); }
template <class T> void AtomicFreeAndNil(std::atomic<T *> &Obj) { delete Obj.exchange(nullptr); }

// Frees the items of a list that owns them (for example a
// std::vector<std::unique_ptr<T>>) and empties it; null is ignored.
template <class L> void FreeListItems(L *List) {
  if (List) List->clear();
}
// Frees the owning list in the variable with its items.
template <class L> void FreeListWithItems(L *&List) {
  if (L *list = std::atomic_ref<L *>(List).exchange(nullptr)) {
    FreeListItems(list);
    delete list;
  }
}
template <class L> void FreeListWithItems(std::atomic<L *> &List) {
  if (L *list = List.exchange(nullptr)) {
    FreeListItems(list);
    delete list;
  }
}

// Free the object of every string (each object once), then clear the list; null is ignored.
void FreeStringsObjects(TStrings *S);
void FreeAnsiStringsObjects(TAnsiStrings *S);
// Free the string list in the variable with the objects of its strings.
template <class L> void FreeStringsWithObjects(L *&S) {
  static_assert(std::is_base_of_v<TStrings, L>, "a UTF-16 string list");
  L *list = std::atomic_ref<L *>(S).exchange(nullptr);
  FreeStringsObjects(list);
  delete list;
}
template <class L> void FreeAnsiStringsWithObjects(L *&S) {
  static_assert(std::is_base_of_v<TAnsiStrings, L>, "an 8-bit string list");
  L *list = std::atomic_ref<L *>(S).exchange(nullptr);
  FreeAnsiStringsObjects(list);
  delete list;
}

// --- Pointer lists ---------------------------------------------------------------
std::unique_ptr<TList> NewListWith(void *Item);
// A new list with ListA's items (empty for null).
std::unique_ptr<TList> CopyList(const TList *ListA);
// 0 when both hold the same pointers in the same order (null counts as empty), else 1.
int CompareLists(const TList *A, const TList *B);
// Sorts List[L..R] with Compare (Context, Item1, Item2).
using TPointerCompare = int (*)(void *Context, void *Item1, void *Item2);
void QuickSortPointers(void *Context, void **List, int L, int R, TPointerCompare Compare);

// --- Texts -----------------------------------------------------------------------
// When S starts with U+0000, the rest read as a decimal number; else, or when
// the rest is not a whole number, 0.
std::int64_t DecodeNulTaggedNumber(const std::u16string &S);
// The strings joined with ", " (empty for null).
std::string AnsiListToText(const TAnsiStrings *L);
std::u16string StringsToText(const TStrings *L);
// The strings joined with ", ", each in Quote unless Quote is U+0000.
std::u16string JoinStringsChar(const TStrings *L, char16_t Quote);
// The strings joined with ", ", each in Quote.
std::u16string JoinQuoted(const TStrings *L, char16_t Quote);
// Cuts Text at every Delim and adds the pieces to L (trimmed when DoTrim);
// Text is empty afterwards. A delimiter at the very end adds no empty piece.
void SplitToList(TStrings *L, std::u16string &Text, const std::u16string &Delim, bool DoTrim);

// --- Bytes and variable-length integers --------------------------------------------
// True when the byte was transferred.
bool ReadStreamByte(TStream &S, std::uint8_t &B);
bool WriteStreamByte(TStream &S, std::uint8_t B);
// Unsigned values as big-endian groups of 7 bits, the high bit set on every
// byte but the last (300 is 82 2C). Reading stops after 5 (10) bytes and keeps
// the low bits. True when complete.
bool ReadVarUInt(TStream &S, std::uint32_t &V);
bool WriteVarUInt(TStream &S, std::uint32_t V);
bool ReadVarUInt64(TStream &S, std::uint64_t &V);
bool WriteVarUInt64(TStream &S, std::uint64_t V);
// An 8-bit string as its length (variable-length) and its bytes.
bool ReadVarStrA(TStream &S, std::string &Str);
bool WriteVarStrA(TStream &S, const std::string &Str);
