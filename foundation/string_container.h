#pragma once
// String containers: texts under integer IDs in one compact block, stored
// exactly as given. TStringContainer (8-bit texts) is the base of the message
// records and has its own stream form; TWStringContainer is its UTF-16 twin for
// in-memory lists of texts.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/data_container.h"
#include "foundation/streams.h"

// A string container stream that cannot be read.
class EStrContReadError : public EReadError {
public:
  EStrContReadError(TStream &S, const std::u16string &Info = {});
  const char *ClassName() const override { return "EStrContReadError"; }
};

// A string container stream that cannot be written.
class EStrContWriteError : public EWriteError {
public:
  explicit EStrContWriteError(TStream &S, const std::u16string &Info = {});
  const char *ClassName() const override { return "EStrContWriteError"; }
};

// Bytes that the stream forms of many containers lie in, counting its users
// itself: a container that shares a form lying here keeps a use of the room
// and needs no owner object of its own. The maker holds the first use; the
// last DecUse frees the room. At most kMaxBytes bytes.
class alignas(16) TSharedFormRoom {
public:
  static constexpr std::size_t kMaxBytes = 65536;
  static TSharedFormRoom *Make(std::size_t Bytes);
  TSharedFormRoom(const TSharedFormRoom &) = delete;
  TSharedFormRoom &operator=(const TSharedFormRoom &) = delete;

  void IncUse() { fUses.fetch_add(1, std::memory_order_relaxed); }
  void DecUse();
  std::int32_t UseCount() const { return fUses.load(std::memory_order_acquire); }
  char *Bytes() { return reinterpret_cast<char *>(this + 1); }
  const char *Bytes() const { return reinterpret_cast<const char *>(this + 1); }
  std::size_t Capacity() const { return fCapacity; }

private:
  explicit TSharedFormRoom(std::size_t Bytes) : fCapacity(static_cast<std::uint32_t>(Bytes)) {}
  ~TSharedFormRoom() = default;

  std::atomic<std::int32_t> fUses{1};
  std::uint32_t fCapacity;  // the bytes follow, 16 bytes in
};

// Where the texts of containers that read them only when first asked come
// from (a message base, for the records of messages it keeps): one source
// serves many containers, each keeping a use of it until it has its texts.
// The maker holds the first use; the last DecUse frees the source.
class TLazyTextSource {
public:
  TLazyTextSource() = default;
  TLazyTextSource(const TLazyTextSource &) = delete;
  TLazyTextSource &operator=(const TLazyTextSource &) = delete;

  void IncUse() { fUses.fetch_add(1, std::memory_order_relaxed); }
  void DecUse() {
    if (fUses.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // The maker's use and one for each container still to read its texts.
  std::int32_t UseCount() const { return fUses.load(std::memory_order_acquire); }
  // The stream form (what SaveToStream writes) of the texts kept under Key;
  // false when there are none to read. Called from any thread, one call at a
  // time, while the caller may hold locks of its own: it takes none that a
  // thread holding another lock of the program could wait for.
  virtual bool ReadTexts(std::uint32_t Key, std::string &Form) = 0;

protected:
  virtual ~TLazyTextSource() = default;

private:
  std::atomic<std::int32_t> fUses{1};
};

// Callback of ForEachString: the sender, the ID and the text.
using TForEachAnsiString = std::function<void(TObject *Sender, std::int32_t ID, const std::string &Text)>;

// 8-bit texts under IDs; entries (ID, length, bytes) back to back in storage order.
class TStringContainer : public TDataProvider {
public:
  TStringContainer() = default;
  ~TStringContainer() override;

  // B nullptr: the text length; else copies at most BSize bytes and answers their number.
  std::int32_t GetDataByID(std::int32_t ID, void *B, std::int32_t BSize) override;
  // Stores BSize bytes as the text of ID (below 1 removes it); answers the stored length.
  std::int32_t SetDataByID(std::int32_t ID, const void *B, std::int32_t BSize) override;

  // The text, empty when ID is negative or absent.
  virtual std::string GetItem(std::int32_t ID);
  // The stored bytes of ID without a copy, empty when ID is negative or
  // absent; valid until the container next changes.
  std::string_view ItemView(std::int32_t ID) const;
  // The texts of Count IDs from one walk through the entries (up to 64):
  // Out[i] is what ItemView(IDs[i]) gives, for a loop that reads a few texts
  // of many containers.
  void ItemViews(const std::int32_t *IDs, std::string_view *Out, int Count) const;
  // Asks the processor for the first bytes of the texts: a loop over many
  // containers calls it for one a few steps ahead.
  void PrefetchTexts() const {
    // Texts not read yet stay where they are: a loop over many records
    // would read them all.
    if (TextsLeftAtSource()) return;
    const std::uint8_t *bytes = ReadBytes();
    if (bytes == nullptr) return;
    for (std::int32_t at = 0; at < fMaxPos && at < 256; at += 64) __builtin_prefetch(bytes + at);
  }
  // Stores, replaces or (with an empty text) removes the text of ID; negative IDs are ignored.
  virtual void SetItem(std::int32_t ID, const std::string &V);
  // The entry's bytes read as UTF-16 (an odd length drops the last byte).
  virtual std::u16string GetWStr(std::int32_t ID);
  // Stores the UTF-16 bytes of W.
  virtual void SetWStr(std::int32_t ID, const std::u16string &W);
  virtual std::int32_t GetLen(std::int32_t ID);
  virtual void Clear();
  // Copies another TStringContainer; anything else leaves this one empty.
  virtual void Assign(const TObject *O);
  // Reads the stream form; raises EStrContReadError when it cannot (the
  // container is then empty). A header whose used size is negative or above
  // the allocated size is passed over and changes nothing.
  virtual void LoadFromStream(TStream &S);
  // Reads its texts from Form, a stream form (header and entries) whose
  // bytes Owner keeps alive and nobody changes, instead of copying them:
  // every read answers what LoadFromStream would have made of Form, and the
  // first change copies the texts into a block of the container's own.
  // False, with nothing changed, when Form does not pass the checks
  // LoadFromStream makes or holds no texts (the caller then loads it).
  bool ShareForm(std::shared_ptr<const void> Owner, std::string_view Form);
  // The same for a form lying in Room, of which the container keeps a use
  // while it reads the form: no allocation of its own. False, with nothing
  // changed, also when Form does not lie inside Room's bytes.
  bool ShareForm(TSharedFormRoom &Room, std::string_view Form);
  // Leaves the texts where Source keeps them under Key: they are read, once,
  // by whatever first asks for a text (from any thread), and until then the
  // container holds a use of Source and no bytes. A source that answers
  // nothing, or a form a load would not take, leaves the container empty.
  // The next ID is NextID meanwhile (a load keeps it as it was, too).
  void ReadTextsLater(TLazyTextSource &Source, std::uint32_t Key, std::int32_t NextID);
  // Whether the texts are still where ReadTextsLater left them.
  bool TextsLeftAtSource() const { return fShared.load(std::memory_order_acquire) == kLazy; }
  // Whether the texts are still read from a shared form (or not read yet).
  bool SharesForm() const { return fShared != kOwnBlock; }
  // Reads its texts from the form O shares when O holds the very entries
  // this one holds in a block of its own (the same bytes in the same order,
  // the same next ID): the copy a change made that was undone since goes.
  // False, with nothing changed, otherwise.
  bool RetakeSharedForm(const TStringContainer &O);
  // Writes used size, allocated size, next ID and the entries; raises EStrContWriteError.
  virtual void SaveToStream(TStream &S);
  // Reads the 12-byte header: the used size plus 12, or -1 when it is short.
  virtual std::int32_t LoadDataSize(TStream &S);
  // The size SaveToStream writes.
  virtual std::int32_t GetStreamDataSize();
  // AItem's text under AKey against this one's, in locale order ignoring case (1 for nullptr).
  virtual int Compare(TStringContainer *AItem, std::int32_t AKey);
  virtual void OnStartSorting(std::int32_t AKey);
  virtual void DrawSection(std::int32_t Idx, TCellCanvas *AHandle, const TCellRect &R);

  bool HasIndex(std::int32_t ID);
  // Stores S under the next ID and answers the new next ID (an empty S stores nothing).
  std::int32_t Add(const std::string &S);
  // Makes room for Bytes more bytes of texts (and their entry heads), so
  // that storing them does not grow the block step by step.
  void ReserveFor(std::int64_t Bytes);
  // Gives back what the block holds beyond its texts and Room more bytes,
  // once a container is filled and kept (a record in a list for long).
  void ShrinkToFit(std::int64_t Room = 0);
  // Calls pfe for every entry in storage order.
  void ForEachString(TObject *Sender, const TForEachAnsiString &pfe);

  std::int32_t MaxPos() const {
    Ready();
    return fMaxPos;
  }
  std::int32_t Size() const {
    Ready();
    return fSize;
  }
  std::int32_t MaxIdx() const { return fMaxIdx; }

private:
  // The bytes of a shared form and what keeps them alive.
  struct TSharedBlock {
    std::shared_ptr<const void> Owner;
    const std::uint8_t *Bytes = nullptr;
  };

  std::int64_t FindEntry(std::int32_t ID) const;
  void Reserve(std::int64_t Needed);
  // Makes a block of Size bytes holding the first fMaxPos bytes of From.
  void Reallocate(std::int64_t Size, const std::uint8_t *From);
  // Reads the texts left at their source, when they still are.
  void Ready() const {
    if (fShared.load(std::memory_order_acquire) == kLazy) FillFromSource();
  }
  void FillFromSource() const;
  // The entries, read from whichever block the container has (nullptr: none).
  const std::uint8_t *ReadBytes() const {
    Ready();
    if (fShared == kOwnBlock) return static_cast<const std::uint8_t *>(fBlock);
    if (fShared == kSharedRoom)
      return reinterpret_cast<const std::uint8_t *>(static_cast<const TSharedFormRoom *>(fBlock)->Bytes()) + fRoomAt;
    return static_cast<const TSharedBlock *>(fBlock)->Bytes;
  }
  // Reads the shared form Other reads (of the same kind), taking a use of it.
  void ShareBlockOf(const TStringContainer &Other);
  // The container's own block, copied from a shared form first.
  std::uint8_t *OwnBytes();
  // Lets go of the block, own or shared.
  void DropBlock();

  // The containers are many (one per address of a list) and each is small:
  // the kind of block, the place in a room and the sizes come first, where
  // they fill the room the base leaves, and the block is one bare pointer:
  // an own block of fSize bytes, a TSharedBlock (a form of any other owner)
  // or a TSharedFormRoom whose bytes hold the entries from fRoomAt on; or,
  // while the texts are left at their source (kLazy), the TLazyTextSource,
  // with the key in fSize. The kind is atomic for that last one alone: the
  // first reader on any thread turns it into an own block, which every other
  // reader then sees whole.
  enum : std::uint8_t { kOwnBlock, kSharedBlock, kSharedRoom, kLazy };
  std::atomic<std::uint8_t> fShared{kOwnBlock};
  std::uint16_t fRoomAt = 0;
  std::int32_t fSize = 0;  // the block's size (a shared form's as if loaded)
  std::int32_t fMaxPos = 0;
  std::int32_t fMaxIdx = 0;
  void *fBlock = nullptr;
};

// UTF-16 texts under IDs; entries (ID and length, two units each, then the characters).
class TWStringContainer : public TDataProvider {
public:
  TWStringContainer() = default;

  virtual std::u16string GetItem(std::int32_t ID);
  virtual void SetItem(std::int32_t ID, const std::u16string &V);
  virtual std::int32_t GetLen(std::int32_t ID);
  virtual void Clear();
  // From a TStringContainer (each text widened from the ANSI code page) or a TWStringContainer.
  virtual void Assign(const TObject *O);
  // Line i under ID i.
  void Assign(const std::vector<std::u16string> &Lines);
  // Reads the form SaveToStream writes; raises EStrContReadError (the container then empty).
  virtual void LoadFromStream(TStream &S);
  // Writes used size in units, next ID and the buffer; raises EStrContWriteError.
  virtual void SaveToStream(TStream &S);

  // Stores S under the next ID (an empty S stores nothing but uses the ID); answers the new next ID.
  std::int32_t Add(const std::u16string &S);
  // Renumbers the entries 0, 1, 2, ... in storage order.
  void Reindex();

  std::int32_t MaxPos() const { return fMaxPos; }
  std::int32_t Size() const { return fSize; }
  std::int32_t MaxIdx() const { return fMaxIdx; }

private:
  std::int64_t FindEntry(std::int32_t ID) const;
  std::int32_t Word(std::int64_t At) const;
  void PutWord(std::int64_t At, std::int32_t V);
  void Reserve(std::int64_t Needed);
  void ShrinkSpare();

  std::vector<char16_t> fData;  // its size is fSize units
  std::int32_t fSize = 0;
  std::int32_t fMaxPos = 0;
  std::int32_t fMaxIdx = 0;
};

// Start-up self-test: many random stores into both kinds of container.
void StringContainerSelfTest();
