#pragma once
// The base of every record an address book stores (contacts, groups, the
// settings record and the synchronisation history) and TAExpandItem, the base
// of entries that the book's tree shows with a name and an expansion state.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/little_endian.h"
#include "platform/object.h"

// Record kinds (ObjectID) of the book file.
constexpr int kBookEntryContact = 0, kBookEntryGroup = 1, kBookEntryControl = 3, kBookEntrySyncInfo = 4;

class TBookEntry : public TObject {
public:
  std::int32_t fIndex = -1;               // slot of the entry in the book file's slot table
  std::uint32_t fBookID = 0xFFFFFFFFu;    // identifier within the book; all bits set without a book
  std::int32_t fChangeID = 0;             // the book's change counter when last written; -1: deleted
  TDateTime fTimeStamp = 0;               // local time of the last change

  // A field by number; the base has none.
  virtual std::u16string GetStrItem(int Idx);
  virtual void SetStrItem(int Idx, const std::u16string &Value);
  // Record kind in the book file (kBookEntry...).
  virtual int ObjectID() const { return kBookEntryContact; }
  // Granule of the room reserved for the record in the file.
  virtual int ExpansionSize() const { return 128; }
  // The record body: Buffer grows as needed, DataSize gets the body's size.
  virtual void SaveDataToBuffer(std::vector<std::uint8_t> &Buffer, std::int32_t &DataSize);
  // Reads a body of Size bytes; outside data, so nothing in it may raise or run past Size.
  virtual void LoadDataFromBuffer(const std::uint8_t *Buffer, std::int32_t Size);
  // Texts for lists and for message headers.
  virtual std::u16string EmailNameDisplay() { return {}; }
  virtual std::u16string EmailNameRFC() { return {}; }
  virtual std::u16string EmailAddressDisplay(int) { return {}; }
  virtual std::u16string EmailAddressRFC(int) { return {}; }
};

class TAExpandItem : public TBookEntry {
public:
  std::u16string fName;   // the name shown
  bool fExpanded = false; // expansion state in the address book tree
};

namespace addrbook {

// Appending the int32 little-endian numbers and field records of record bodies.
void PutInt(std::vector<std::uint8_t> &Buf, std::int32_t V);
// A field record: number, byte length, bytes.
void PutField(std::vector<std::uint8_t> &Buf, std::int32_t Field, const std::string &Bytes);

// Reads a record body without passing its end.
class TBodyReader {
public:
  TBodyReader(const std::uint8_t *Buffer, std::int32_t Size)
      : fP(Buffer), fSize(Buffer && Size > 0 ? Size : 0) {}
  // False at the end of the body (fewer than four bytes left).
  bool ReadInt(std::int32_t &V) {
    if (fSize - fAt < 4) return false;
    V = static_cast<std::int32_t>(GetU32LE(fP + fAt));
    fAt += 4;
    return true;
  }
  // N bytes when they lie inside the body; false (and nothing read) otherwise.
  bool ReadBytes(std::int32_t N, std::string &Out);
  bool Skip(std::int32_t N) {
    if (N < 0 || N > fSize - fAt) return false;
    fAt += N;
    return true;
  }
  std::int32_t Offset() const { return fAt; }

private:
  const std::uint8_t *fP;
  std::int32_t fSize;
  std::int32_t fAt = 0;
};

}  // namespace addrbook
