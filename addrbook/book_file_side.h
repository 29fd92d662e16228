#pragma once
// The file side of an address book: what the book asks of its file when an
// entry changes. The base keeps the book in memory: every change is allowed
// and nothing is written. The book file fills it for books that have a file.

#include <cstdint>
#include <optional>
#include <string>

class TAddressBook;
class TBookEntry;

// How a change opens the file (UpdateChanges).
enum TAddrBookUpdate : std::uint8_t { abuLock, abuReadOnly, abuKillDeleted };

class TBookFileSide {
public:
  virtual ~TBookFileSide() = default;
  // Opens the file and merges what other instances changed; false refuses the change.
  virtual bool UpdateChanges(TAddressBook &, TAddrBookUpdate) { return true; }
  // A new entry's record goes to the end of the file; false when it cannot
  // be written (the file is as it was and the entry is not in it).
  [[nodiscard]] virtual bool AppendEntry(TAddressBook &, TBookEntry &) { return true; }
  // A changed entry's record is written again.
  virtual void RewriteEntry(TAddressBook &, TBookEntry &) {}
  // The slot of a deleted entry is marked deleted.
  virtual void MarkSectorDeleted(TAddressBook &, TBookEntry &) {}
  // Stores a large value (photo, certificate, vCard) and answers its
  // position in the data area; 0 keeps it in memory only.
  virtual std::int64_t StoreLargeValue(TAddressBook &, const std::string &) { return 0; }
  // The large value at a position; none when it cannot be read.
  virtual std::optional<std::string> ReadLargeValue(TAddressBook &, std::int64_t) { return std::nullopt; }
  // Writes the whole book over its file from the start (after Clear).
  virtual void WriteWholeBook(TAddressBook &) {}
  // Closes the file after an operation.
  virtual void CloseFile(TAddressBook &) {}
};
