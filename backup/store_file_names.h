#pragma once
// The data files of the store's table as the archives name them: an
// account's files by their plain names without the leading "/", the global
// files by their plain names; and the names they have in this store.

#include <span>
#include <string>

struct TStoreFileName {
  const char *Plain;
  const char *Encrypted;
};
// Every file of the table, in its order.
std::span<const TStoreFileName> StoreFileTable();

// The name of a table file in this store (plain or encrypted) for its plain
// name; a name the table lacks stays as it is.
std::u16string StoreFileNameOf(const char *Plain);
// For an account item's stored name: the table's name of that file in this
// store (beginning with "/" for a file of the home directory), or null when
// the table holds no account file of that exact name.
const char *AccountStoreFileName(const std::string &Stored);
// For a preference item's stored name: the table's name of that global file
// in this store, or null when it is none the preferences restore (the
// message base, the colours, the notes and the events have items or steps of
// their own).
const char *GlobalStoreFileName(const std::string &Stored);
