/*
 * Keeps the book's changes as a list of text lines, "+7" for an added entry and "-7:location" for
 * a deleted one, with "===" as a marker between them. SyncHistory and SetSyncHistory turn the list
 * into text and back, and the buffer methods carry that text as one field of a record. Changes set
 * fModified; saving and loading clear it.
 */
#include "addrbook/book_sync_info.h"

#include <mutex>

#include "addrbook/address_book.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {
constexpr std::int32_t kHistoryField = 2001;
}

void TBookSyncInfo::ItemAdded(TBookEntry &Entry) {
  // An entry with ID 0 leaves no line, here or on deletion.
  if (Entry.fBookID == 0) return;
  fSyncHistory.push_back("+" + UIntToStrA(Entry.fBookID));
  fModified = true;
}

void TBookSyncInfo::ItemDeleted(TBookEntry &Entry) {
  if (Entry.fBookID == 0) return;
  std::string location;
  if (auto *item = dynamic_cast<TAddressItem *>(&Entry)) location = Utf16ToUtf8(item->GetIdxAttr(afield::ServerLocation));
  fSyncHistory.push_back("-" + UIntToStrA(Entry.fBookID) + ":" + location);
  fModified = true;
}

void TBookSyncInfo::AddMarker() {
  // Declared outside the condition so that the lock, taken only when there is an owner, lasts
  // until the method returns.
  std::unique_lock<TPellamCriticalSection> lock;
  if (fOwner) lock = std::unique_lock<TPellamCriticalSection>(fOwner->Lock());
  if (fSyncHistory.empty()) return;
  for (std::size_t i = 0; i < fSyncHistory.size(); ++i)
    if (!fSyncHistory[i].empty() && fSyncHistory[i][0] == '=') {
      // Drops everything up to and including the first marker: "+1", "===", "+2" becomes "+2",
      // "===".
      fSyncHistory.erase(fSyncHistory.begin(), fSyncHistory.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      break;
    }
  fSyncHistory.push_back("===");
  fModified = true;
}

std::string TBookSyncInfo::SyncHistory() const {
  std::string s;
  for (std::size_t i = 0; i < fSyncHistory.size(); ++i) {
    if (i) s += "\r\n";
    s += fSyncHistory[i];
  }
  return s;
}

void TBookSyncInfo::SetSyncHistory(const std::string &Text) {
  fSyncHistory.clear();
  std::size_t start = 0;
  while (start < Text.size()) {
    std::size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = Text.size();
    if (end > start) fSyncHistory.push_back(Text.substr(start, end - start));
    start = end + 1;
    // Takes "\r\n" as one break; empty lines are dropped in any case.
    if (end < Text.size() && Text[end] == '\r' && start < Text.size() && Text[start] == '\n') ++start;
  }
  fModified = false;
}

void TBookSyncInfo::SaveDataToBuffer(std::vector<std::uint8_t> &Buffer, std::int32_t &DataSize) {
  Buffer.clear();
  addrbook::PutField(Buffer, kHistoryField, SyncHistory());
  DataSize = static_cast<std::int32_t>(Buffer.size());
  // The room of the record grows in steps of 1024 bytes.
  const std::size_t room = (Buffer.size() / 1024 + 1) * 1024;
  // Changes only the capacity; DataSize still counts the bytes in use. Exactly 1024 bytes get room
  // for 2048.
  Buffer.reserve(room);
  fModified = false;
}

void TBookSyncInfo::LoadDataFromBuffer(const std::uint8_t *Buffer, std::int32_t Size) {
  addrbook::TBodyReader r(Buffer, Size);
  std::int32_t field = 0, len = 0;
  std::string bytes;
  // Other fields are skipped by their length, and a negative length ends the walk. If the
  // history's bytes cannot be read, the list stays as it was.
  while (r.ReadInt(field) && r.ReadInt(len) && len >= 0) {
    if (field == kHistoryField && len > 0) {
      if (r.ReadBytes(len, bytes)) SetSyncHistory(bytes);
      return;
    }
    if (!r.Skip(len)) return;
  }
}
