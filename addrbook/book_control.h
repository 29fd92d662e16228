#pragma once
// The settings record of an address book (TBookControl): the book's name,
// kind, directory-server, synchronisation and credential settings carried in
// the book file as tagged values.

#include <cstdint>
#include <vector>

#include "addrbook/book_entry.h"

class TAddressBook;

class TBookControl : public TBookEntry {
public:
  explicit TBookControl(TAddressBook *AOwner) : fOwner(AOwner) {}
  int ObjectID() const override { return kBookEntryControl; }
  int ExpansionSize() const override { return 128; }
  // Tagged values (int32 tag, int32 length, value) ending in tag -1.
  void SaveDataToBuffer(std::vector<std::uint8_t> &Buffer, std::int32_t &DataSize) override;
  // Tags in any order; a negative tag or length ends the body.
  void LoadDataFromBuffer(const std::uint8_t *Buffer, std::int32_t Size) override;

  TAddressBook *fOwner;
};
