#pragma once
// The synchronisation history of an address book (TBookSyncInfo): the
// contacts added ("+ID") and the entries deleted ("-ID:location") since the
// last synchronisation, and "===" marking a finished synchronisation.

#include <cstdint>
#include <string>
#include <vector>

#include "addrbook/book_entry.h"

class TAddressBook;

class TBookSyncInfo : public TBookEntry {
public:
  explicit TBookSyncInfo(TAddressBook *AOwner) : fOwner(AOwner) {}
  int ObjectID() const override { return kBookEntrySyncInfo; }
  int ExpansionSize() const override { return 128; }

  void ItemAdded(TBookEntry &Entry);
  // Contacts and groups: "-", the ID, ":" and the entry's server location (field 48 of a contact).
  void ItemDeleted(TBookEntry &Entry);
  // Keeps only the lines after the first marker and appends a new marker.
  void AddMarker();
  // The lines joined by CR LF; set replaces them and clears fModified.
  std::string SyncHistory() const;
  void SetSyncHistory(const std::string &Text);
  const std::vector<std::string> &Lines() const { return fSyncHistory; }

  // Field 2001 with the history text.
  void SaveDataToBuffer(std::vector<std::uint8_t> &Buffer, std::int32_t &DataSize) override;
  void LoadDataFromBuffer(const std::uint8_t *Buffer, std::int32_t Size) override;

  TAddressBook *fOwner;
  bool fModified = false;

private:
  std::vector<std::string> fSyncHistory;
};
