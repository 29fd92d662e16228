#pragma once
// The older native address book file: a tree of entries written in a
// component streaming encoding (typed values: texts, Booleans, integers),
// read into TMailAddress entries and added to a book, folders as groups and
// addresses as contacts, the lines of a phone text sorted into the phone
// fields. The file is outside data: every length is checked against the
// bytes left, entries nest at most 64 deep, and a value of another type than
// expected raises EOldBookError before anything reaches a book.

#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

class TAddressBook;
class TAddressGroup;
class TAddressItem;

PELLAM_EXCEPTION_CLASS(EOldBookError, Exception);

// One entry of the old tree (the file's root is one too).
struct TMailAddress {
  std::vector<std::unique_ptr<TMailAddress>> fItems;
  std::u16string Name, NickName, Addr, AltAddrs, Memo, Home, Phone;
  bool Folder = false, AddToMenu = false;

  // The tree of the file's bytes; an empty entry when they do not start with
  // the file's signature. Raises EOldBookError for data that ends early or
  // holds a value of an unexpected type.
  static std::unique_ptr<TMailAddress> Read(const std::string &Bytes);
  static std::unique_ptr<TMailAddress> LoadFromFile(const std::u16string &FileName);

  // Adds the root's children to Book: a top-level folder as a group of its
  // children, anything else as a contact (a contact with the same address,
  // name, home address and notes is taken as it is). The contacts go to
  // Items and the groups to Groups when given; answers the top-level entries
  // and the members added to groups.
  int AddToBook(TAddressBook &Book, std::vector<TAddressItem *> *Items, std::vector<TAddressGroup *> *Groups);
};
