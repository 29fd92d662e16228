/*
 * Provides the working parts of pointer lists, sorted value lists and ordinal string lists, two
 * stream wrappers, and helpers that join, split and serialize. The index-taking list methods check
 * their index and throw EListError through one shared function. TBufReaderStream puts a read cache
 * in front of a source stream, while TPartialStream shows a window of one. The variable-length
 * number routines are built on single-byte stream access, and the string routines store such a
 * number as a length in front of the bytes.
 */
#include "foundation/lists.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "foundation/text_utils.h"

namespace {

[[noreturn]] void ListIndexError(int Index) {
  throw EListError(u"List index out of bounds (" + IntToStrW(Index) + u")");
}

// A zero Quote means no quotes, and a null list gives an empty string. The items "a" and "b" give
// "a, b". A quote character inside an item is copied as it is, not doubled.
template <class S> S JoinWith(const TStringsOf<S> *L, typename S::value_type Quote) {
  S out;
  if (!L) return out;
  for (int i = 0, n = L->Count(); i < n; ++i) {
    if (i > 0) {
      out += typename S::value_type(',');
      out += typename S::value_type(' ');
    }
    if (Quote) out += Quote;
    out += L->Get(i);
    if (Quote) out += Quote;
  }
  return out;
}

// Deletes the objects attached to the items and empties the list. One object may be attached to
// several items, so the set remembers what has been deleted and keeps it from being deleted twice.
template <class S> void FreeObjectsOf(TStringsOf<S> *L) {
  if (!L) return;
  std::unordered_set<TObject *> freed;
  for (int i = 0, n = L->Count(); i < n; ++i) {
    TObject *obj = L->GetObject(i);
    L->PutObject(i, nullptr);
    if (obj && freed.insert(obj).second) delete obj;
  }
  L->Clear();
}

// Reads groups of 7 bits, highest group first; a set top bit announces another byte. The bytes
// 0x82 0x2C give 2 * 128 + 44 = 300. V is written only on success, so a stream that ends too early
// leaves it as it was.
template <class T> bool ReadVar(TStream &S, T &V, int maxBytes) {
  T value = 0;
  for (int i = 0; i < maxBytes; ++i) {
    std::uint8_t b;
    if (!ReadStreamByte(S, b)) return false;
    value = static_cast<T>((value << 7) | (b & 0x7F));
    if ((b & 0x80) == 0) break;
  }
  V = value;
  return true;
}

// Must mirror ReadVar. The groups fall out lowest first, so they are gathered in bytes and written
// in reverse: 300 gives 0x2C and 0x02, written as 0x82 0x2C. The do loop makes zero take one byte,
// and 10 bytes are enough for 64 bits at 7 bits each.
template <class T> bool WriteVar(TStream &S, T V) {
  std::uint8_t bytes[10];
  int n = 0;
  do {
    bytes[n++] = static_cast<std::uint8_t>(V & 0x7F);
    V >>= 7;
  } while (V != 0);
  std::uint8_t out[10];
  // The last byte goes without the top bit, which is how the reader finds the end.
  for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(bytes[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
  return S.Write(out, n) == n;
}

}  // namespace

// === TList ======================================================================

int TList::Add(void *Item) {
  fItems.push_back(Item);
  return Count() - 1;
}

void TList::Insert(int Index, void *Item) {
  // An Index equal to Count() is allowed here and appends; Delete, Get and Put refuse it.
  if (Index < 0 || Index > Count()) ListIndexError(Index);
  fItems.insert(fItems.begin() + Index, Item);
}

void TList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  fItems.erase(fItems.begin() + Index);
}

// Takes out the first occurrence and returns the index it had, or -1 when the item is not in the
// list. Later items move down by one.
int TList::Remove(void *Item) {
  int index = IndexOf(Item);
  if (index >= 0) Delete(index);
  return index;
}

int TList::IndexOf(const void *Item) const {
  auto it = std::find(fItems.begin(), fItems.end(), Item);
  return it == fItems.end() ? -1 : static_cast<int>(it - fItems.begin());
}

void *TList::Get(int Index) const {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  return fItems[static_cast<std::size_t>(Index)];
}

void TList::Put(int Index, void *Item) {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  fItems[static_cast<std::size_t>(Index)] = Item;
}

void TList::Exchange(int Index1, int Index2) {
  if (Index1 < 0 || Index1 >= Count()) ListIndexError(Index1);
  // Both indexes are checked before the swap, so a bad one leaves the list unchanged.
  if (Index2 < 0 || Index2 >= Count()) ListIndexError(Index2);
  std::swap(fItems[static_cast<std::size_t>(Index1)], fItems[static_cast<std::size_t>(Index2)]);
}

// === Sorted value lists ===========================================================

template <class T> bool TSortedValueList<T>::Find(T V, int &Index) const {
  return SortedListSearch(
      Count(), Duplicates, [&](int i) { return Compare(fItems[static_cast<std::size_t>(i)], V); }, Index);
}

// An unsorted list appends and does not look at Duplicates. A sorted one asks Find first: with
// dupIgnore a value already present keeps its place and its index is returned, with dupError it
// throws, and otherwise the new value goes in at the place found, which keeps the order.
template <class T> int TSortedValueList<T>::Add(T V) {
  if (!fSorted) {
    fItems.push_back(V);
    return Count() - 1;
  }
  int index;
  if (Find(V, index)) {
    if (Duplicates == dupIgnore) return index;
    if (Duplicates == dupError) throw EListError(fDuplicateText);
  }
  fItems.insert(fItems.begin() + index, V);
  return index;
}

template <class T> void TSortedValueList<T>::Insert(int Index, T V) {
  if (Index < 0 || Index > Count()) ListIndexError(Index);
  fItems.insert(fItems.begin() + Index, V);
}

template <class T> void TSortedValueList<T>::Delete(int Index) {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  fItems.erase(fItems.begin() + Index);
}

// Scans from the front instead of using Find, so it also works on an unsorted list.
template <class T> int TSortedValueList<T>::IndexOf(T V) const {
  auto it = std::find(fItems.begin(), fItems.end(), V);
  return it == fItems.end() ? -1 : static_cast<int>(it - fItems.begin());
}

template <class T> T TSortedValueList<T>::GetValue(int Idx) const {
  if (Idx < 0 || Idx >= Count()) ListIndexError(Idx);
  return fItems[static_cast<std::size_t>(Idx)];
}

template <class T> void TSortedValueList<T>::QuickSort() {
  std::sort(fItems.begin(), fItems.end(), [](T a, T b) { return Compare(a, b) < 0; });
}

template <class T> void TSortedValueList<T>::SetSorted(bool Value) {
  // Sorts only on the change from unsorted to sorted. While fSorted is set, Add puts new values in
  // their places, so setting it again costs nothing.
  if (Value && !fSorted) QuickSort();
  fSorted = Value;
}

// The template bodies stand in this source file, so the element types used elsewhere have to be
// instantiated here; a new one needs its own line.
template class TSortedValueList<std::int32_t>;
template class TSortedValueList<std::uint32_t>;
template class TSortedValueList<const void *>;

// Tells from the count whether V was really inserted: a pointer dropped because of dupIgnore
// leaves the count as it was and gives false.
bool TSortedPointerList::Add(const void *V) {
  int before = Count();
  TSortedValueList::Add(V);
  return Count() != before;
}

bool TSortedPointerList::Found(const void *V) const {
  int index;
  return Find(V, index);
}

// === Ordinal string lists =========================================================

namespace {
[[noreturn]] void NoCaselessBinaryList() {
  throw EStringListError(u"TBinaryStringList without case sensitivity is not supported");
}
}  // namespace

// Orders by UTF-16 code units without regard to language, so "Z" (0x5A) comes before "a" (0x61).
// The result is reduced to -1, 0 or 1. A list that is not case-sensitive throws at its first
// comparison.
int TBinaryStringList::CompareStrings(const std::u16string &S1, const std::u16string &S2) const {
  if (!CaseSensitive()) NoCaselessBinaryList();
  int c = S1.compare(S2);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int TBinaryAnsiStringList::CompareStrings(const std::string &S1, const std::string &S2) const {
  if (!CaseSensitive()) NoCaselessBinaryList();
  int c = S1.compare(S2);  // char_traits<char> compares as unsigned bytes
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// An empty string writes no text of its own, but still gets its line break when one is asked for.
void TStringMemStream::WriteStr(const std::string &A, bool AddCRLF) {
  if (!A.empty()) WriteString(A);
  if (AddCRLF) WriteString("\r\n");
}

// === TBufReaderStream =============================================================

TBufReaderStream::TBufReaderStream(std::int64_t ASize, TStream *AStream, bool AOwn)
    : BufSize(ASize > 0 ? ASize : 1), Buf(static_cast<std::size_t>(BufSize)) {
  // BufSize is at least 1 even for a zero or negative ASize, so Buf is never empty.
  if (AStream) SetStream(AStream, AOwn);
}

TBufReaderStream::~TBufReaderStream() {
  if (OwnStream) delete fStream;
}

// Deletes the old source if it was owned, but not when the same stream is passed again, which
// merely changes the ownership. Reading goes on from the position the new source has. Its size is
// taken once here, and later seeks from the end use that value.
void TBufReaderStream::SetStream(TStream *AStream, bool AOwn) {
  if (OwnStream && fStream != AStream) delete fStream;
  fStream = AStream;
  OwnStream = AStream && AOwn;
  CacheSize = 0;  // the buffer held the old source's bytes
  CacheOffset = 0;
  VirtualPos = ActualPos = AStream ? AStream->GetPosition() : 0;
  fStreamSize = AStream ? AStream->GetSize() : 0;
}

// VirtualPos is where the caller believes to be, ActualPos where the source really stands. Seeking
// the source is put off until a read needs it and left out when the two agree.
bool TBufReaderStream::PlaceSource() {
  if (ActualPos == VirtualPos) return true;
  std::int64_t pos = fStream->Seek(VirtualPos, soBeginning);
  if (pos < 0) return false;
  ActualPos = pos;
  return pos == VirtualPos;
}

// Serves what it can from the cache, then either refills the cache or reads straight into the
// caller's buffer. With a buffer of 0x20000 bytes, a first read of 100 bytes fills the cache and
// the next 100 are just copied, while a read of 10000 bytes outside the cache bypasses it. The
// result may be less than Count when the source yields less.
std::int64_t TBufReaderStream::Read(void *Buffer, std::int64_t Count) {
  if (Count < 1 || Error || !fStream) return 0;
  char *out = static_cast<char *>(Buffer);
  std::int64_t total = 0;
  if (VirtualPos >= CacheOffset && VirtualPos < CacheOffset + CacheSize) {
    std::int64_t n = std::min(CacheOffset + CacheSize - VirtualPos, Count);
    std::memcpy(out, Buf.data() + (VirtualPos - CacheOffset), static_cast<std::size_t>(n));
    VirtualPos += n;
    total = n;
    if (total == Count) return Count;
    // The request has used the cache up to its end, so its contents are given up and the rest
    // comes from the source.
    CacheSize = 0;
  }
  const std::int64_t wanted = Count - total;
  // Seek does not check its target, so a negative position is caught here. Bytes already copied
  // from the cache are still reported.
  if (VirtualPos < 0 || !PlaceSource()) return total;
  if (wanted < BufSize && Count <= 8192) {
    CacheOffset = VirtualPos;
    std::int64_t got = fStream->Read(Buf.data(), BufSize);
    CacheSize = got > 0 ? got : 0;
    // The source has moved by the whole block, the caller only by n. Once the cache has been read
    // to its end both positions meet again, and reading in sequence needs no seek.
    ActualPos += CacheSize;
    std::int64_t n = std::min(wanted, CacheSize);
    std::memcpy(out + total, Buf.data(), static_cast<std::size_t>(n));
    VirtualPos += n;
    total += n;
  } else {
    std::int64_t got = fStream->Read(out + total, wanted);
    if (got > 0) {
      VirtualPos += got;
      ActualPos += got;
      total += got;
    }
  }
  return total;
}

// The reader accepts no data: nothing is written, and the count returned is 0.
std::int64_t TBufReaderStream::Write(const void *, std::int64_t) { return 0; }

// Moves VirtualPos and nothing else, so seeking around inside the cached range never touches the
// source.
std::int64_t TBufReaderStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning: VirtualPos = Offset; break;
    case soCurrent: VirtualPos += Offset; break;
    case soEnd: VirtualPos = fStreamSize + Offset; break;
  }
  return VirtualPos;
}

// The reader takes over the stream and deletes it in its destructor.
std::unique_ptr<TBufReaderStream> NewBufReader(std::unique_ptr<TStream> S) {
  return std::make_unique<TBufReaderStream>(0x20000, S.release(), true);
}

// === TPartialStream ===============================================================

TPartialStream::TPartialStream(TStream *AStream, std::int64_t AStart, std::int64_t ASize,
                               bool AFreeIncapsulatedStream)
    : fStart(AStart > 0 ? AStart : 0), fSize(ASize > 0 ? ASize : 0),
      fFreeIncapsulatedStream(AFreeIncapsulatedStream), fStream(AStream) {
  // Puts the source at the start of the window, wherever it stood before.
  Seek(0, soBeginning);
}

TPartialStream::~TPartialStream() {
  if (fFreeIncapsulatedStream) delete fStream;
}

// The window has no position of its own: it is the source's position minus fStart, so moving the
// source elsewhere moves the window too. With fStart 100 and fSize 50, an Offset of 70 from the
// beginning is cut to 50, the source goes to 150 and the result is 50.
std::int64_t TPartialStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  if (!fStream) return 0;
  std::int64_t source;
  switch (Origin) {
    case soBeginning: source = fStream->Seek(fStart + std::clamp<std::int64_t>(Offset, 0, fSize), soBeginning); break;
    case soEnd: source = fStream->Seek(fStart + fSize + std::clamp<std::int64_t>(Offset, -fSize, 0), soBeginning); break;
    // A relative move cannot be limited beforehand, since the current position is not known yet;
    // the checks below bring it back into the window.
    default: source = fStream->Seek(Offset, soCurrent); break;
  }
  std::int64_t pos = source - fStart;
  // A failed seek and a place before the window both end at the start of the window.
  if (source < 0 || pos < 0) {
    fStream->Seek(fStart, soBeginning);
    return 0;
  }
  if (pos > fSize) {
    fStream->Seek(fStart + fSize, soBeginning);
    return fSize;
  }
  return pos;
}

std::int64_t TPartialStream::Read(void *Buffer, std::int64_t Count) {
  if (!fStream) return 0;
  // A move by zero returns the position and also pulls a source that stands outside back into the
  // window. At position 40 of 50 a request for 20 bytes is then cut to 10.
  std::int64_t pos = Seek(0, soCurrent);
  if (Count > fSize - pos) Count = fSize - pos;
  if (Count <= 0) return 0;
  return fStream->Read(Buffer, Count);
}

std::int64_t TPartialStream::Write(const void *Buffer, std::int64_t Count) {
  if (!fStream) return 0;
  // Limited like Read, so that writing cannot run past the end of the window into what follows it
  // in the source.
  std::int64_t pos = Seek(0, soCurrent);
  if (Count > fSize - pos) Count = fSize - pos;
  if (Count <= 0) return 0;
  return fStream->Write(Buffer, Count);
}

// === Helpers ======================================================================

void FreeStringsObjects(TStrings *S) { FreeObjectsOf(S); }
void FreeAnsiStringsObjects(TAnsiStrings *S) { FreeObjectsOf(S); }

std::unique_ptr<TList> NewListWith(void *Item) {
  auto list = std::make_unique<TList>();
  list->Add(Item);
  return list;
}

// Copies the pointers, so both lists refer to the same items; a null list gives an empty one.
std::unique_ptr<TList> CopyList(const TList *ListA) {
  auto list = std::make_unique<TList>();
  if (ListA)
    for (void *item : *ListA) list->Add(item);
  return list;
}

// Returns 0 for lists with the same pointers in the same order and 1 otherwise, so the result
// gives no sort order. A null list equals an empty one.
int CompareLists(const TList *A, const TList *B) {
  const int na = A ? A->Count() : 0, nb = B ? B->Count() : 0;
  if (na != nb) return 1;
  for (int i = 0; i < na; ++i)
    if (A->Get(i) != B->Get(i)) return 1;
  return 0;
}

// Sorts List[L] to List[R], both included. Each pass splits the range around the middle item,
// sorts the left part by recursion and goes on with the right part in the loop. Equal items may
// change their order.
void QuickSortPointers(void *Context, void **List, int L, int R, TPointerCompare Compare) {
  if (!List || L >= R) return;
  int i;
  do {
    i = L;
    int j = R;
    void *pivot = List[(L + R) / 2];
    do {
      // The cursors also stop at the ends of the range, so that a comparison
      // that contradicts itself cannot walk them out of the array.
      while (i < R && Compare(Context, List[i], pivot) < 0) ++i;
      while (j > L && Compare(Context, List[j], pivot) > 0) --j;
      // Also true when both cursors stand on the same item: the swap then changes nothing, but the
      // cursors must pass each other for the loop to end.
      if (i <= j) {
        std::swap(List[i], List[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (L < j) QuickSortPointers(Context, List, L, j, Compare);
    L = i;
  } while (i < R);
}

// Expects a NUL, an optional sign and then digits only: NUL followed by "-42" gives -42. Anything
// else gives 0, which a caller cannot tell from an encoded zero.
std::int64_t DecodeNulTaggedNumber(const std::u16string &S) {
  if (S.size() < 2 || S[0] != u'\0') return 0;
  std::size_t i = 1;
  bool negative = false;
  if (S[i] == u'-' || S[i] == u'+') negative = S[i++] == u'-';
  if (i >= S.size()) return 0;
  std::uint64_t value = 0;
  // The negative range reaches one further than the positive one.
  const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
  for (; i < S.size(); ++i) {
    if (S[i] < u'0' || S[i] > u'9') return 0;
    std::uint64_t digit = S[i] - u'0';
    // Tested before multiplying, so value cannot overflow. With value 922337203685477580 and digit
    // 8 the positive bound is (limit - 8) / 10 = 922337203685477579, so the number is refused; for
    // a negative one the bound is 922337203685477580 and it passes.
    if (value > (limit - digit) / 10) return 0;  // out of range: not a number here
    value = value * 10 + digit;
  }
  // Negated while unsigned, because the smallest 64-bit number has no positive counterpart.
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

std::string AnsiListToText(const TAnsiStrings *L) { return JoinWith(L, '\0'); }
std::u16string StringsToText(const TStrings *L) { return JoinWith(L, u'\0'); }
std::u16string JoinStringsChar(const TStrings *L, char16_t Quote) { return JoinWith(L, Quote); }

// Differs from JoinStringsChar for a zero Quote: here the NUL characters are written around the
// items.
std::u16string JoinQuoted(const TStrings *L, char16_t Quote) {
  std::u16string out;
  if (!L) return out;
  for (int i = 0, n = L->Count(); i < n; ++i) {
    if (i > 0) out += u", ";
    out += Quote;
    out += L->Get(i);
    out += Quote;
  }
  return out;
}

// Uses up Text, which is empty afterwards, even when L is null. "a,b," gives "a" and "b" without
// an empty piece at the end, while a delimiter at the front gives an empty first piece. An empty
// Delim gives the whole text as one piece.
void SplitToList(TStrings *L, std::u16string &Text, const std::u16string &Delim, bool DoTrim) {
  while (!Text.empty()) {
    std::size_t at = Delim.empty() ? std::u16string::npos : Text.find(Delim);
    std::u16string piece;
    if (at == std::u16string::npos) {
      piece = std::move(Text);
      // A moved-from string has no guaranteed contents, and the loop ends only on an empty Text.
      Text.clear();
    } else {
      piece = Text.substr(0, at);
      Text.erase(0, at + Delim.size());
    }
    if (L) L->Add(DoTrim ? TrimW(piece) : piece);
  }
}

bool ReadStreamByte(TStream &S, std::uint8_t &B) { return S.Read(&B, 1) == 1; }
bool WriteStreamByte(TStream &S, std::uint8_t B) { return S.Write(&B, 1) == 1; }

// 5 bytes carry 35 bits and 10 bytes carry 70, enough for the 32-bit and 64-bit values.
bool ReadVarUInt(TStream &S, std::uint32_t &V) { return ReadVar(S, V, 5); }
bool WriteVarUInt(TStream &S, std::uint32_t V) { return WriteVar(S, V); }
bool ReadVarUInt64(TStream &S, std::uint64_t &V) { return ReadVar(S, V, 10); }
bool WriteVarUInt64(TStream &S, std::uint64_t V) { return WriteVar(S, V); }

// Str is replaced only when all the bytes have arrived; on failure it keeps its old value, though
// the stream has moved on.
bool ReadVarStrA(TStream &S, std::string &Str) {
  std::uint32_t length;
  if (!ReadVarUInt(S, length)) return false;
  // Read in pieces, so that a damaged length cannot make us reserve more
  // memory than the stream really holds.
  std::string out;
  char buffer[65536];
  std::uint32_t left = length;
  while (left > 0) {
    std::int64_t chunk = std::min<std::uint32_t>(left, sizeof buffer);
    std::int64_t got = S.Read(buffer, chunk);
    if (got <= 0) return false;
    out.append(buffer, static_cast<std::size_t>(got));
    // A read may return less than asked for, so the remainder is counted by what really came.
    left -= static_cast<std::uint32_t>(got);
  }
  Str = std::move(out);
  return true;
}

bool WriteVarStrA(TStream &S, const std::string &Str) {
  // The length is stored as a 32-bit number, so a longer string is refused before anything is
  // written.
  if (Str.size() > 0xFFFFFFFFu) return false;
  if (!WriteVarUInt(S, static_cast<std::uint32_t>(Str.size()))) return false;
  // An empty string consists of its length alone, a single zero byte.
  return Str.empty() || S.Write(Str.data(), static_cast<std::int64_t>(Str.size())) == static_cast<std::int64_t>(Str.size());
}
