#pragma once
// Contacts of another program's contacts folder and of the folders below
// it, read through its object model, put into a book: the contacts of a
// subfolder join the group named by the folder's path ("Private/Friends").
// The object model is the platform's, which this system does not have (its
// import answers that it cannot connect); tests give recorded folders.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/date_time.h"

class TAddressBook;
class TAddressItem;

// One item of a folder: a contact with its text properties by their
// published names ("HomeAddressStreet", "Email1AddressType"...), its
// birthday (year 0: none), gender (1 female, 2 male) and attachments; or a
// distribution list or another kind of item, which is not imported.
struct TOutlookItem {
  enum TKind { oiContact, oiDistList, oiOther } Kind = oiContact;
  std::map<std::string, std::u16string> Props;
  TSystemTime Birthday;
  int Gender = 0;
  struct TAttachment {
    std::u16string FileName;
    std::string Bytes;
  };
  std::vector<TAttachment> Attachments;
};

struct TOutlookFolder {
  std::u16string Name;
  std::vector<TOutlookFolder> Folders;
  std::vector<TOutlookItem> Items;
};

// The contact of one contact item (photo included); its book is not touched.
void OutlookItemToContact(const TOutlookItem &Source, TAddressItem &Item);

// The number of items of the folder and of every folder below it.
int CountOutlookItems(const TOutlookFolder &Folder);

// The walk over the folder's tree that reads its items, subfolders before
// a folder's own items: a copy of Source with the items read until
// Cancelled answered true (asked before each item); Done is told the items
// read after each. This is the part that talks to the other program.
TOutlookFolder ReadOutlookItems(const TOutlookFolder &Source, const std::function<bool()> &Cancelled = {},
                                const std::function<void(int Done)> &Done = {});

// Puts the contacts of the tree into Book in the same order; a subfolder's
// contacts join the group of its path, made when missing. Answers the
// number of contacts added.
int ImportOutlookFolder(const TOutlookFolder &Root, TAddressBook &Book);
