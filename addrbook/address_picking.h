#pragma once
// The rules of the address selector without a display: which books a mask
// offers, the entries of its book list (books, their groups and the
// all-items entries of books whose groups hide members), the contacts an
// entry shows, the choice key that finds an entry again, and the recipient
// lists (sorted by text, no entry twice) with the texts and links they give
// back. addrbook/ui's dialog shows them.

#include <string>
#include <vector>

class TAddressBook;
class TAddressGroup;
class TAddressItem;
class TBookEntry;

// The key by which the selector finds its last chosen entry again: the MD5
// digest of the caption's UTF-8 bytes as 32 lower-case hexadecimal digits.
std::u16string BookChoiceKey(const std::u16string &Caption);

// Whether a book of certificate-authority kind fCA is offered under Mask:
// the kind lies in 0..7 and its bit is set; a mask of 0 counts as 1.
bool BookOfferedByMask(const TAddressBook &Book, int Mask);

// One entry of the selector's book list.
struct TPickEntry {
  enum TKind { pekBook, pekGroup, pekAllItems };
  TKind Kind = pekBook;
  TAddressBook *Book = nullptr;
  TAddressGroup *Group = nullptr;  // pekGroup only
  std::u16string Caption;
  // Indent steps of 20 pixels: the group's nesting level, 1 for an all-items entry.
  int Indent = 0;
};

// The entries for the books of Books offered by Mask, the books in tree
// order: each book, its groups in tree order captioned "book\group", then
// "book\[All items]" when one of them hides its members.
std::vector<TPickEntry> BuildPickEntries(std::vector<TAddressBook *> Books, int Mask);

// The contacts an entry lists: a group's members in member order; a book's
// contacts in book order without the hidden ones, which an all-items entry
// keeps.
std::vector<TAddressItem *> PickEntryRows(const TPickEntry &Entry);

// The first entry whose caption has the choice key; -1 for none or an empty key.
int FindPickEntry(const std::vector<TPickEntry> &Entries, const std::u16string &Key);

// A recipient list of the selector: entries sorted by text ignoring case,
// each with the contact or group it came from (nullptr for typed text).
class TRecipientList {
public:
  struct TEntry {
    std::u16string Text;
    TBookEntry *Object = nullptr;
  };
  const std::vector<TEntry> &Entries() const { return fEntries; }
  int Count() const { return static_cast<int>(fEntries.size()); }
  bool Empty() const { return fEntries.empty(); }
  // Inserts in order (after equal texts); answers the entry's index.
  int Add(const std::u16string &Text, TBookEntry *Object);
  // Adds only when no entry has the text (ignoring case); true when added.
  bool AddAbsent(const std::u16string &Text, TBookEntry *Object);
  bool HasText(const std::u16string &Text) const;
  bool HasObject(const TBookEntry *Object) const;
  // Removes the entries at the indices (any order, duplicates and indices out of range ignored).
  void Remove(std::vector<int> Indices);
  void Clear() { fEntries.clear(); }
  // The entries of the book's contacts and groups keep their texts without
  // object (before the book frees them).
  void ForgetObjectsOf(const TAddressBook &Book);
  // Each piece of the address text (cut at commas and semicolons outside
  // quotes and comments) as an entry without object.
  void AddText(const std::u16string &Text);
  // The entries' texts in list order joined with ", "; empty for no entry.
  std::u16string Joined() const;

private:
  std::vector<TEntry> fEntries;
};

// Adds each contact with a main address to Target by its main address's
// RFC form (once per text); with SecondaryTo (the BCC list when the user
// asked for secondary addresses and Target is another list) its other
// addresses go there without object, once each. Contacts without a main
// address are skipped. Without KeepObjects (contacts that do not outlive
// the call) the entries keep the texts only.
void AddContactsToList(TRecipientList &Target, const std::vector<TAddressItem *> &Items,
                       TRecipientList *SecondaryTo, bool KeepObjects = true);

// The address-book links of the list's contacts and groups that belong to
// a book, separated by CR LF; entries without object are skipped.
std::u16string RecipientListURLs(const TRecipientList &List);
