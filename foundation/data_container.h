#pragma once
// TDataContainer: the typed value store that accounts, folders, tasks, actions
// and many settings objects derive from. Each value sits under a 32-bit ID and
// has one of nine types; text and binary values live in one heap buffer, so a
// container is written and read with a few block transfers. Its stream form is
// embedded in data files of other subsystems and is reproduced byte for byte.
// TDataProvider is the abstract base: raw value bytes by ID, and the
// process-wide object IDs through which plug-ins read a provider's values.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "platform/object.h"

// Value type codes, stored in every slot and in the stream form.
enum TDCValueType : std::uint8_t {
  dvtAnsiString = 0,  // 8-bit text in the ANSI code page (heap)
  dvtInteger = 1,     // signed 32-bit
  dvtInt64 = 2,       // signed 64-bit
  dvtWideString = 3,  // UTF-16 text (heap)
  dvtReserved = 4,    // reads empty, ignores writes, saved unchanged
  dvtBoolean = 5,
  dvtBinary = 6,      // bytes (heap)
  dvtFloat = 7,       // IEEE 754 double
  dvtPointer = 8,     // an address inside the running process; 4 bytes in the stream
};

// One slot: type, ID and the eight variant bytes (Pos and Len for heap types,
// the value itself for inline types), little-endian as in the stream form.
// LivePtr and PtrKind exist in memory only: a pointer read from a stream is an
// opaque number and is never dereferenced.
struct TDCDataRec {
  enum : std::uint8_t { pkOpaque = 0, pkAddress = 1, pkAnsiText = 2, pkWideText = 3, pkSelf = 4 };

  std::uint8_t T = 0;
  std::int32_t Index = 0;
  std::uint8_t V[8] = {};
  void *LivePtr = nullptr;
  std::uint8_t PtrKind = pkOpaque;

  std::uint32_t Pos() const { return Get32(0); }
  std::uint32_t Len() const { return Get32(4); }
  void SetPos(std::uint32_t X) { Put32(0, X); }
  void SetLen(std::uint32_t X) { Put32(4, X); }
  std::uint64_t Value64() const { return Get32(0) | (static_cast<std::uint64_t>(Get32(4)) << 32); }
  void SetValue64(std::uint64_t X) {
    Put32(0, static_cast<std::uint32_t>(X));
    Put32(4, static_cast<std::uint32_t>(X >> 32));
  }

private:
  std::uint32_t Get32(int o) const {
    return V[o] | (V[o + 1] << 8) | (V[o + 2] << 16) | (static_cast<std::uint32_t>(V[o + 3]) << 24);
  }
  void Put32(int o, std::uint32_t X) {
    for (int i = 0; i < 4; ++i) V[o + i] = static_cast<std::uint8_t>(X >> (8 * i));
  }
};

// A rectangle of a list cell, in pixels.
struct TCellRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

enum TCellTextFlags : unsigned {
  ctfEndEllipsis = 1,  // cut with "..." when too wide
  ctfNoPrefix = 2,     // "&" is drawn, not an accelerator mark
  ctfSingleLine = 4,
  ctfVCenter = 8,
};

// The surface a list draws its cells on; the user interface supplies it.
class TCellCanvas {
public:
  virtual ~TCellCanvas() = default;
  // Draws 8-bit text (ANSI code page) into R with the TCellTextFlags in Flags.
  virtual void DrawText8(const std::string &Text, const TCellRect &R, unsigned Flags) = 0;
};

// An object that hands out and takes in the raw bytes of its values by ID.
class TDataProvider : public TObject {
public:
  TDataProvider() = default;
  TDataProvider(const TDataProvider &) = delete;
  TDataProvider &operator=(const TDataProvider &) = delete;
  ~TDataProvider() override;  // drops a registration under an object ID

  // Raw bytes of a value: B nullptr answers the full byte count; otherwise at
  // most BSize bytes are copied and their number answered. -1 on failure.
  virtual std::int32_t GetDataByID(std::int32_t ID, void *B, std::int32_t BSize);
  // Stores a value from BSize raw bytes; answers the bytes taken, -1 on failure.
  virtual std::int32_t SetDataByID(std::int32_t ID, const void *B, std::int32_t BSize);

  // The process-wide ID (1000, 1001, ...) under which plug-ins reach this
  // provider, registering it on first use; IDs are never reused.
  std::int32_t GetObjectID();
  // Removes the registration under ObjectID.
  void ReleaseObjectID(std::int32_t ObjectID);

private:
  friend void FinalizeHUtils();
  bool fHasObjectID = false;
};

// Raw bytes of value ID of the provider registered under ObjectID (see
// TDataProvider::GetDataByID); -1 when no provider is registered under it.
std::int32_t GetDataByObjectID(std::int32_t ObjectID, std::int32_t ID, void *B, std::int32_t BSize);
using TGetDataByObjectIDFunc = std::int32_t (*)(std::int32_t ObjectID, std::int32_t ID, void *B, std::int32_t BSize);

// Shutdown step (also registered with the start-up manager): forgets all object IDs.
void FinalizeHUtils();

class TDataContainer;

// Holds a shared container's lock for a scope (nothing for one not shared);
// with a second container, both locks, taken together so that two threads
// working on the same two in opposite roles cannot wait on each other.
class TDCShareGuard {
public:
  explicit TDCShareGuard(const TDataContainer &C);
  TDCShareGuard(const TDataContainer &C, const TDataContainer *Other);
  ~TDCShareGuard() {
    if (fLock) fLock->unlock();
    if (fOther) fOther->unlock();
  }
  TDCShareGuard(const TDCShareGuard &) = delete;
  TDCShareGuard &operator=(const TDCShareGuard &) = delete;

private:
  std::recursive_mutex *fLock = nullptr, *fOther = nullptr;
};

// Whether this build keeps the registry of live containers that catches a
// second destruction (debug and sanitizer builds).
bool DataContainerLiveRegistryEnabled();

class TDataContainer : public TDataProvider {
public:
  TDataContainer();
  ~TDataContainer() override;
  // The class name used in the validity messages.
  virtual const char *ClassName() const { return "TDataContainer"; }

  std::int32_t GetDataByID(std::int32_t ID, void *B, std::int32_t BSize) override;
  std::int32_t SetDataByID(std::int32_t ID, const void *B, std::int32_t BSize) override;

  // Typed access. A getter converts whatever type is stored; a setter creates a
  // slot of its own type for a new ID and otherwise converts into the type the
  // slot already has. Storing an empty text under an absent ID creates nothing.
  virtual std::string GetAStr(std::int32_t Idx);
  virtual void SetAStr(std::int32_t Idx, const std::string &V);
  virtual std::int32_t GetInt(std::int32_t Idx);
  virtual void SetInt(std::int32_t Idx, std::int32_t V);
  virtual std::uint32_t GetDword(std::int32_t Idx);
  virtual void SetDword(std::int32_t Idx, std::uint32_t V);
  virtual std::int64_t GetInt64(std::int32_t Idx);
  virtual void SetInt64(std::int32_t Idx, std::int64_t V);
  // A pointer read from a stream (or stored from a number) is opaque: GetPtr answers nullptr for it.
  virtual void *GetPtr(std::int32_t Idx);
  virtual void SetPtr(std::int32_t Idx, void *V);
  virtual std::u16string GetWStr(std::int32_t Idx);
  virtual void SetWStr(std::int32_t Idx, const std::u16string &V);
  virtual bool GetBool(std::int32_t Idx);
  virtual void SetBool(std::int32_t Idx, bool V);
  virtual double GetFloat(std::int32_t Idx);
  virtual void SetFloat(std::int32_t Idx, double V);
  // Type code of the value, -1 when absent.
  virtual int FindType(std::int32_t Idx);
  // Type code of the value, 0 when absent.
  virtual int GetType(std::int32_t Idx);
  // Changes the value's type, carrying the value over as 8-bit text.
  virtual void SetType(std::int32_t Idx, int V);

  // Sub-items (descendants that hold children override these).
  virtual TDataContainer *GetItem(std::int32_t Idx);
  virtual void SetItem(std::int32_t Idx, TDataContainer *AItem);
  virtual int SubItemCount();
  // Whether the stream form carries the sub-item tail.
  virtual bool HasSubItems();
  // An empty sub-item for a class number read from a stream.
  virtual std::unique_ptr<TDataContainer> NewSubItem(std::int32_t ClassNo);
  // The class number written for a sub-item.
  virtual std::int32_t SubItemClassNo(TDataContainer *AItem);
  virtual int AddSubItem(std::unique_ptr<TDataContainer> AItem);
  virtual void DeleteItem(TDataContainer *AItem);
  virtual void DeleteItem(std::int32_t AIndex);
  virtual void InsertItem(std::int32_t AIndex, TDataContainer *AItem);

  // Arrays held as binary values.
  virtual std::vector<std::uint32_t> GetDwordArray(std::int32_t Index);
  virtual std::vector<std::int64_t> GetInt64Array(std::int32_t Index);
  virtual std::vector<std::int32_t> GetIntArray(std::int32_t Index);
  virtual void SetDwordArray(std::int32_t Index, const std::vector<std::uint32_t> &A);
  virtual void SetInt64Array(std::int32_t Index, const std::vector<std::int64_t> &A);
  virtual void SetIntArray(std::int32_t Index, const std::vector<std::int32_t> &A);

  // A new empty container of this object's own class (the virtual constructor).
  virtual std::unique_ptr<TDataContainer> NewInstance() const;

  // Raw value bytes: texts and binary values their heap bytes, inline types
  // their 4, 8 or 1 value bytes.
  virtual void SetBinaryData(std::int32_t Idx, const void *Buf, std::int32_t ASize);
  virtual std::int32_t GetBinaryDataSize(std::int32_t Idx);
  // ASize below 1 answers the byte count; otherwise copies at most ASize bytes.
  virtual std::int32_t GetBinaryData(std::int32_t Idx, void *Buf, std::int32_t ASize);
  // Writes the raw bytes with one Write call; answers the bytes written.
  virtual std::int32_t WriteDataToStream(std::int32_t Idx, TStream &S);
  // Reads up to Size bytes with one Read call into the value, which becomes binary.
  virtual std::int32_t ReadDataFromStream(std::int32_t Idx, TStream &S, std::int32_t Size);
  // Address and count of the raw bytes; valid until the container next changes.
  virtual const void *GetCoreDataPtr(std::int32_t Idx, std::int32_t &Size);

  // Removes all values.
  virtual void Clear();
  // Copies the IDs AStart..AEnd that ASource holds to ID + AOffset.
  virtual void CopyFrom(TDataContainer *ASource, std::int32_t AStart, std::int32_t AEnd, std::int32_t AOffset);
  // Copies the listed IDs.
  virtual void CopyFrom(TDataContainer *ASource, const std::vector<std::int32_t> &Props);
  // nullptr clears; another container is copied (sub-items are not); anything else: no action.
  virtual void Assign(const TObject *O);
  virtual std::unique_ptr<TDataContainer> Clone() const;

  // Probes a stream of two length-prefixed blocks without loading it.
  static bool CheckLoadFromStream(TStream &S, std::int32_t MaxDataSize);
  // Reads the stream form. A damaged stream answers false and leaves the container empty.
  virtual bool LoadFromStream(TStream &S);
  virtual void SaveToStream(TStream &S);

  // Orders this container against AItem by the value under AKey: -1, 0 or 1.
  virtual int Compare(TDataContainer *AItem, std::int32_t AKey);
  virtual void OnStartSorting(std::int32_t AKey);
  // Draws the value as 8-bit text into a list cell.
  virtual void DrawSection(std::int32_t Idx, TCellCanvas *AHandle, const TCellRect &R);
  virtual bool IsFieldUnicode(std::int32_t Idx);

  // Slot index of an ID, -1 when absent; raises once the container is destroyed.
  int FindIdx(std::int32_t Idx) const;
  bool HasIndex(std::int32_t Idx) const { return FindIdx(Idx) >= 0; }
  // ID of the i-th slot, 0 when i is out of range.
  std::int32_t GetIdxByN(int i) const;
  int SlotCount() const { return fDataTypesTop; }
  // Reclaims the heap bytes that no value uses.
  void Compress();

  // Removes the ID's slot and lowers every ID at or above it by one.
  void Delete(std::int32_t Idx);
  // Raises every ID at or above Idx by one and stores V under Idx.
  void Insert(std::int32_t Idx, std::uint32_t V);
  void Insert(std::int32_t Idx, const std::u16string &V);
  void Insert(std::int32_t Idx, void *V);
  // Insert at the ID equal to the slot count; answers that ID.
  std::int32_t Add(std::uint32_t V);
  std::int32_t Add(const std::u16string &V);
  std::int32_t Add(void *V);

  // Whether the value under AKey equals AString ignoring case.
  bool QuickIsStringEqual(const std::u16string &AString, std::int32_t AKey);
  // GetWStr(AIdx), or GetWStr(ABackIdx) when that is empty.
  std::u16string GetBackedWStr(std::int32_t AIdx, std::int32_t ABackIdx);
  // Stores WS under AIdx and its 8-bit form under ABackIdx.
  void SetBackedWStr(std::int32_t AIdx, std::int32_t ABackIdx, const std::u16string &WS);
  // "id=text" for every non-binary value, joined with "&" (nothing escaped).
  std::u16string ToStringW();
  // Copies own values with IDs StartOffset..EndOffset into dc at ID - StartOffset.
  void LoadDC(TDataContainer *dc, std::int32_t StartOffset, std::int32_t EndOffset);
  // Copies dc's values into this container at ID + StartOffset (up to EndOffset).
  void SaveDC(TDataContainer *dc, std::int32_t StartOffset, std::int32_t EndOffset);
  // Whether both containers hold the listed IDs alike (binary values never count as equal).
  bool EqualIdxValues(TDataContainer *dc, const std::vector<std::int32_t> &Idxs);
  // Same slot count and equal values under every ID.
  bool CompareDC(TDataContainer *dc);

  // From now on every read and change of this container's values runs under
  // one lock, for a container that worker threads change while others read
  // it (an account's settings: a check stores its progress while a send
  // reads the logon). Without it a change that grows the slots or the heap
  // frees what a reader on another thread is still reading.
  void ShareBetweenThreads();

  bool Modified() const { return fModified; }
  void SetModified(bool V) { fModified = V; }
  // Heap bookkeeping, for diagnostics and tests.
  std::int32_t DataTop() const { return fDataTop; }
  std::int32_t DataFree() const { return fDataFree; }
  std::int32_t DataSize() const { return fDataSize; }
  const TDCDataRec &SlotAt(int i) const { return fDataTypes[static_cast<std::size_t>(i)]; }

protected:
  friend class TDCShareGuard;
  // Held by TDCShareGuard in each method that reads or changes the values;
  // none for a container that one thread uses at a time.
  std::unique_ptr<std::recursive_mutex> fShareLock;
  std::uint64_t fDestroyedEx = 0;       // validity marker
  std::vector<TDCDataRec> fDataTypes;   // slot array (its length is the capacity)
  std::int32_t fDataTypesTop = 0;       // slots in use
  std::vector<std::uint8_t> fData;      // the heap (its size is fDataSize)
  std::int32_t fDataSize = 0;
  std::int32_t fDataTop = 0;
  std::int32_t fDataFree = 0;
  bool fModified = false;

  // Slot of Idx, appending one of type T with zero value bytes when absent.
  int FindOrAddSlot(std::int32_t Idx, std::uint8_t T);
  // Stores NewLen units (1 byte, or 2 for UTF-16) as the heap block of slot i.
  void StoreSlotData(int i, const std::uint8_t *Src, std::uint32_t NewLen);
  // Frees the heap block of slot i (empty text or binary value).
  void ClearSlotData(int i);
  // Stores an inline value's eight bytes; fModified when they change.
  void StoreInline(int i, std::uint64_t Value, int Width);
  // Text, binary, number or pointer back to its empty value.
  void ResetSlot(int i);
  // Heap bytes at Pos. Positions of empty values may be anything (a stream
  // takes them as they stand), so they are clamped to the heap's end.
  const std::uint8_t *HeapAt(std::uint32_t Pos) const {
    static const std::uint8_t kNothing = 0;
    return fData.empty() ? &kNothing : fData.data() + std::min<std::size_t>(Pos, fData.size());
  }

private:
  // Raises the marker exception unless Self is a live container. Static, so
  // that nothing of a dead object is touched before the check.
  static void CheckValid(const TDataContainer *Self, const char *Place);
  void ResizeHeap(std::int64_t NewSize);
};
