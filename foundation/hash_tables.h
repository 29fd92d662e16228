#pragma once
// Lookup structures shared by the whole program: THashTable (32-bit key ->
// object pairs in key order, with a hash index for look-ups), T64HashTable (64-bit keys,
// sorted on demand), TNamedStrIndex (a sorted name -> text index held in one
// text buffer), TXYPart (a chain of 64-bit ranges that ranges are cut out of)
// and a few list helpers built on the tables. "Hash" means the numeric key.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "foundation/locks.h"
#include "foundation/streams.h"
#include "platform/object.h"

// The lock of the watcher lists and of T64HashTable::RemoveDuplicates (each
// THashTable has a lock of its own).
TPellamCriticalSection &HashTablesLock();

// Twelve bytes, without the padding a pointer after a 32-bit key would take:
// large tables hold one per entry.
struct __attribute__((packed, aligned(4))) RHashRecord {
  std::uint32_t Hash = 0;
  TObject *Data = nullptr;
};
static_assert(sizeof(RHashRecord) == 12);

// (unsigned 32-bit key, object) pairs in a table order that the index
// operations see: ascending by key (unsigned) after the sorted operations,
// equal keys side by side with the newest first; AddUnsorted, AtInsert and
// _SetHash place entries where they are told until Reindex. Behind that order
// a hash index from each key to its objects answers the key look-ups in
// constant time, and sorted inserts are gathered and merged into the order
// when an index operation next needs it, so filling a table costs constant
// time per entry. Operations noted "locked" hold the table's own lock for
// their whole run, so a table may be used from several threads; the others
// expect their caller to hold TableLock or to own the table alone.
class THashTable : public TObject {
public:
  THashTable();
  ~THashTable() override;  // frees the entries, not the objects
  THashTable(const THashTable &) = delete;
  THashTable &operator=(const THashTable &) = delete;

  // Locked. Without a key index (false) the table keeps only its entries:
  // the key look-ups are binary searches of the table order (linear ones
  // while it is out of order) and of the sorted inserts gathered, which are
  // kept in key order and merged once there are many; for a large table
  // filled mostly in key order. On by default.
  void SetKeyIndexed(bool V);
  bool KeyIndexed() const { return fKeyed; }

  // Locked: count 0.
  virtual void Clear();
  // Deletes the object of every entry, then Clear.
  virtual void FreeItems();

  int Count();                     // locked
  int Capacity() const { return fCapacity; }
  // Raises the capacity when it is below ACount, by 4 below 8, by 8 below 16,
  // by 16 below 1024 and by 256 from then on (storage itself grows geometrically).
  void CheckCapacity(int ACount);
  // Locked: room for AEntries entries made at once, for a fill whose size is
  // known (the table then keeps no room to spare); never shrinks.
  void Reserve(std::size_t AEntries);
  // Locked: how many entries the table order has room for before it grows.
  std::size_t Room() const;
  // Binary search of the table order (keys unsigned). Found: the first index
  // with the key, the objects of all its entries appended to ResultList.
  // Absent: -1 when MustExist, else the insertion index.
  int HashIndex(std::uint32_t AHash, std::vector<TObject *> *ResultList, bool MustExist, int StartFrom = 0);

  bool HasHash(std::uint32_t AHash);                           // locked
  bool GetHash(std::uint32_t AHash, std::vector<TObject *> &L);  // locked; adds all objects of the key, in table order
  int IndexOfHash(std::uint32_t AHash);                         // locked; -1 when absent
  TObject *ObjectByHash(std::uint32_t AHash);                   // locked; first object of the key in table order
  int IndexOfObject(const TObject *AObject);                    // locked; linear
  void AddObject(TObject *AObject, std::uint32_t AHash);        // locked; sorted insert, before the key's others
  // Locked: appends; call Reindex before the next positional search.
  void AddUnsorted(TObject *AObject, std::uint32_t AHash);
  // Locked: appends Count entries as AddUnsorted does one by one, with their
  // room made once; a run as long as the table it joins leaves the key index
  // to be made again, in one pass, by the next key look-up.
  void AddUnsortedRun(const RHashRecord *Records, std::size_t Count);
  void AtInsert(int AIdx, TObject *AObject, std::uint32_t AHash);  // AIdx clamped
  void AtDelete(int AIdx, int ACount);
  int DeleteHash(std::uint32_t AHash);                 // locked; answers the entries removed
  bool DeleteObject(TObject *AObject, std::uint32_t AHash);  // locked; one entry
  void Reindex();                                      // locked; sorts by key, equal keys keep their order
  void Assign(THashTable &A);                          // locked; copy of A's entries

  // Locked entry access: out of range gives nullptr or 0 and ignores stores.
  TObject *_GetItem(int Idx);
  void _SetItem(int Idx, TObject *V);
  std::uint32_t _GetHash(int Idx);
  void _SetHash(int Idx, std::uint32_t V);  // does not re-sort
  // Key of an entry without range check.
  std::uint32_t GetFastHash(int Idx) const;

  // The table's own lock (re-entrant), for callers that run several
  // operations as one or use the unlocked ones on a shared table.
  std::recursive_mutex &TableLock() const { return fLock; }
  // The entries in table order (gathered inserts merged first), for a loop
  // over many that holds TableLock: valid until the table next changes.
  std::span<const RHashRecord> Entries() const;

private:
  class TKeyIndex;
  // Merges the gathered sorted inserts into the table order.
  void Settle() const;
  // The key index, rebuilt from the table order when a positional change made it stale.
  TKeyIndex &Keys() const;
  void ForgetKeys() const;
  // Without a key index: the key's gathered inserts [From, To) and its first
  // entry in the table order without them (-1 when none).
  void SearchKey(std::uint32_t AHash, std::size_t &From, std::size_t &To, int &First) const;
  bool SearchHas(std::uint32_t AHash) const;

  mutable std::recursive_mutex fLock;
  mutable std::vector<RHashRecord> fItems;    // the table order (without the gathered inserts)
  // Sorted inserts not yet merged, in call order (without a key index: in key order, the later before equal keys).
  mutable std::vector<RHashRecord> fPending;
  mutable std::unique_ptr<TKeyIndex> fKeys;   // nullptr while stale
  bool fOrdered = true;                       // fItems ascends by key
  bool fKeyed = true;                         // fKeys kept (see SetKeyIndexed)
  int fCapacity = 4;
};

struct T64ItemRec {
  std::int64_t Hash = 0;
  TObject *Data = nullptr;
};

class T64HashTable;
// Called for each entry a search finds, in order, until Stop becomes true.
using T64EnumProc = std::function<void(T64HashTable *Sender, std::int64_t Hash, int Index, TObject *Data, bool &Stop)>;

// Array of (signed 64-bit key, object) pairs, sorted on demand: with AutoSort
// a burst of Add calls turns into one sort at the next search. No lock of its
// own (except RemoveDuplicates): its owner guards it.
class T64HashTable : public TObject {
public:
  T64HashTable();
  T64HashTable(const T64HashTable &) = delete;
  T64HashTable &operator=(const T64HashTable &) = delete;

  // Adds an entry and answers its index.
  int Add(TObject *AData, std::int64_t AHash);
  // Removes ACount entries from Idx (clipped at the end of the table).
  void Delete(int Idx, int ACount);
  void Clear();      // count 0; Sorted unchanged
  void FreeItems();  // deletes every object, then Clear
  void Sort();       // Sorted := true

  int Count() const { return fCount; }
  bool Sorted() const { return fSorted; }
  void SetSorted(bool V);  // true sorts when there is more than one entry
  bool AutoSort() const { return fAutoSort; }
  void SetAutoSort(bool V) { fAutoSort = V; }
  int Capacity() const { return static_cast<int>(fItems.size()); }
  // Grows the array to at least V and at least to twice its length.
  void SetCapacity(int V);

  // Appends AList's entries; with CheckDuplicates only keys not yet present
  // (an existing entry without object takes the new object).
  void AddList(T64HashTable *AList, bool CheckDuplicates);
  // Finds AHash (sorting first when unsorted with AutoSort). Found: the first
  // index with the key, its objects added to ResultList and passed to EnumProc.
  // Absent: -1 when MustExist, else the insertion index. A negative HighIndex
  // means the last entry.
  int HashIndex(std::int64_t AHash, bool MustExist, std::vector<TObject *> *ResultList = nullptr,
                const T64EnumProc &EnumProc = {}, int LowIndex = 0, int HighIndex = -1);
  bool HasHash(std::int64_t AHash);
  // Sorts, then drops every entry equal in key and object to its neighbour.
  void RemoveDuplicates();

  // Entry access without range checks (the caller keeps Idx below Count).
  TObject *GetItem(int Idx) const { return fItems[static_cast<std::size_t>(Idx)].Data; }
  void SetItem(int Idx, TObject *V) { fItems[static_cast<std::size_t>(Idx)].Data = V; }
  std::int64_t GetHash(int Idx) const { return fItems[static_cast<std::size_t>(Idx)].Hash; }
  std::int64_t GetFastHash(int Idx) const { return fItems[static_cast<std::size_t>(Idx)].Hash; }
  // Replaces a key and marks the table unsorted.
  void SetHash(int Idx, std::int64_t V);

  int fUpdateCount = 0;  // for owners that batch changes; the table does not use it

private:
  void SortItems();

  std::vector<T64ItemRec> fItems;
  int fCount = 0;
  bool fSorted = false;
  bool fAutoSort = true;
};

struct TStrHashRec {
  std::int32_t Name = 0;
  std::int32_t NameLen = 0;
  std::int32_t Value = 0;
  std::int32_t ValueLen = 0;
};

// Sorted index from names (ASCII case folded) to texts, all held in one UTF-16
// buffer. Serves the table of named user-interface texts.
class TNamedStrIndex : public TObject {
public:
  TNamedStrIndex();
  void Clear();
  // Stores AValue under AName after resolving the escapes \\ and \n (CR LF).
  void Add(const std::u16string &AName, const std::u16string &AValue);
  // One entry per line "name = value" (name trimmed, value kept as written).
  void AddValues(const std::u16string &AText);
  // Reads a 32-bit count and that many (name, value) pairs, each a 32-bit
  // length and then UTF-16 units (LoadStringCodepage 0) or bytes in that code
  // page (65001 is UTF-8). Answers false, leaving the index empty, when the
  // stream is damaged (counts or lengths beyond its end).
  bool LoadFromStream(TStream &AStream, bool Clean, int LoadStringCodepage);
  // Index of AName. Absent: the insertion index, or -(insertion index) - 1 when MustExist.
  int IndexOfName(const std::u16string &AName, bool MustExist);
  // The value under AName, empty when absent.
  std::u16string GetItem(const std::u16string &AName);
  // Rebuilds the text buffer without unreferenced texts.
  void Compress();

  int Count() const { return fCount; }
  std::u16string NameAt(int Idx) const;
  std::u16string ValueAt(int Idx) const;
  int TextSize() const { return fTextSize; }
  int FreeSize() const { return fFreeSize; }

private:
  std::int32_t StoreText(const std::u16string &S);
  int CompareWithEntry(const std::u16string &AName, int Idx) const;

  std::vector<TStrHashRec> fItems;
  int fCount = 0;
  std::vector<char16_t> fText;
  int fTextSize = 0;
  int fTextTop = 1;
  int fFreeSize = 0;
};

// One node of a doubly linked chain of 64-bit ranges [Start, Start + Size).
class TXYPart : public TObject {
public:
  // Links the new node between APrev and ANext (either may be nullptr).
  TXYPart(std::int64_t AStart, std::int64_t ASize, TXYPart *APrev, TXYPart *ANext);
  // Removes [AStart, AStart + ASize) from the chain holding this node; false
  // when the range is not wholly inside one node.
  bool Exclude(std::int64_t AStart, std::int64_t ASize);

  std::int64_t Start = 0;
  std::int64_t Size = 0;
  TXYPart *Prev = nullptr;
  TXYPart *Next = nullptr;
};

// Frees the empty nodes of Node's chain; answers the first remaining node (nullptr when none).
TXYPart *PackXYParts(TXYPart *Node);
// Frees every node of Node's chain.
void FreeXYParts(TXYPart *Node);

// Fills Table (a new one when nullptr, owned by the caller) with every item of
// List keyed by the low 32 bits of its address, and answers it.
THashTable *HashTableOfPointers(const std::vector<TObject *> &List, THashTable *Table);
// Deletes every item already seen further back: the last occurrence of each stays.
void DeleteListDuplicates(std::vector<TObject *> &List);
// Drops repeated items; when any were dropped the list holds the rest in ascending address order.
void RemoveListDuplicates(std::vector<TObject *> &List);
// FreeItems of T when T is not nullptr.
void FreeTableItems(THashTable *T);
// Takes T out of the variable atomically (leaving nullptr), frees its items and T.
void FreeTableAndItems(THashTable *&T);
