#pragma once
// What the archives need of the address books: a book's contacts exported
// as LDIF text into an ADDRESS item, and LDIF text imported into a book on
// restore. The address books' LDIF export and import fill it; until they
// do, both answer false, so an archive is never written with an address
// book it could not hold.

#include <memory>
#include <vector>

#include "foundation/streams.h"

class TAddressBook;
class TAddressItem;

class TBookLdifTransfer {
public:
  virtual ~TBookLdifTransfer() = default;
  // Writes Items of Book (all of them when empty) as LDIF into Out.
  virtual bool ExportLDIF(TAddressBook &Book, const std::vector<TAddressItem *> &Items, TStream &Out) = 0;
  // Adds the entries of the LDIF text of In to Book.
  virtual bool ImportLDIF(TAddressBook &Book, TStream &In) = 0;
};

TBookLdifTransfer &BookLdifTransfer();
// Puts in the address books' own transfer (null: the one that answers false).
void SetBookLdifTransfer(std::unique_ptr<TBookLdifTransfer> Transfer);
