/*
 * Turns a tree of recorded Outlook folders into contacts and groups of an address book. The tree
 * is first copied item by item, which is the step that can be cancelled, and the copy is then
 * imported; both walks go into subfolders before a folder's own items. Each contact is built in a
 * temporary item, from its text properties, addresses and attachments, and handed to the book,
 * which reports whether it was new. The path of folder names is carried down the recursion and
 * becomes the group's handle.
 */
#include "addrbook/outlook_contacts_import.h"

#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "addrbook/contact_photos.h"
#include "addrbook/wab_import.h"
#include "foundation/text_utils.h"

namespace {

// An attachment of exactly this size is stored byte for byte; a picture of another size is fitted
// to it and encoded again.
constexpr int kPhotoWidth = 120, kPhotoHeight = 144;
constexpr TColor kPhotoBackground = 0xFFFFFF;

// The properties that go to one field each, in reading order.
constexpr std::pair<const char *, int> kTextFields[] = {
    {"HomeTelephoneNumber", 5},        {"Home2TelephoneNumber", 5},
    {"HomeFaxNumber", 6},              {"MobileTelephoneNumber", 7},
    {"PersonalHomePage", 8},           {"CompanyName", 9},
    {"JobTitle", 15},                  {"Department", 16},
    {"OfficeLocation", 17},            {"BusinessTelephoneNumber", 18},
    {"Business2TelephoneNumber", 18},  {"ISDNNumber", 18},
    {"CompanyMainTelephoneNumber", 18}, {"AssistantTelephoneNumber", 18},
    {"BusinessFaxNumber", 19},         {"PagerNumber", 20},
    {"BusinessHomePage", 21},          {"WebPage", 21},
    {"FTPSite", 21},                   {"Body", 22},
    {"Title", 27},                     {"Suffix", 28},
    {"FirstName", afield::FirstName},  {"LastName", afield::LastName},
    {"MiddleName", afield::MiddleName},
};

// Answers a reference, so a missing property needs an empty text that outlives the call. The
// reference to a found one lives only as long as the item's Props.
const std::u16string &Prop(const TOutlookItem &I, const char *Name) {
  static const std::u16string kNone;
  const auto it = I.Props.find(Name);
  return it == I.Props.end() ? kNone : it->second;
}

// The five parts of the address named Kind ("Home", "Business"...) to the
// fields from First on.
void ReadAddress(const TOutlookItem &I, const std::string &Kind, int First, TAddressItem &Item) {
  // The order is that of the fields: part p goes to First + p. For Kind "Business" and First 10,
  // "BusinessAddressCountry" is part 4 and lands in field 14.
  static const char *const kParts[] = {"Street", "City", "State", "PostalCode", "Country"};
  for (int p = 0; p < 5; ++p) Item.SetIdxAttr(First + p, Prop(I, (Kind + "Address" + kParts[p]).c_str()));
}

// The first address of an Exchange contact is a directory name; its
// display name "Person (someone@example.com)" holds the Internet address.
std::u16string FirstAddress(const TOutlookItem &I) {
  const std::u16string &address = Prop(I, "Email1Address");
  const std::u16string &display = Prop(I, "Email1DisplayName");
  if (Prop(I, "Email1AddressType") != u"EX" || address.find(u'@') != std::u16string::npos) return address;
  const std::size_t open = display.find(u" (");
  const std::size_t close = display.find(u')');
  if (open == std::u16string::npos || display.find(u'@') == std::u16string::npos || close != display.size() - 1)
    return address;
  return display.substr(open + 2, close - open - 2);
}

// The contact's picture: the one attachment named CONTACTPICTURE.JPG, else
// the first attachment of exactly the photo's size, else the largest one
// fitted into it.
void ReadPhoto(const TOutlookItem &I, TAddressItem &Item) {
  int named = 0;
  for (const TOutlookItem::TAttachment &A : I.Attachments) named += UpperCaseW(A.FileName) == u"CONTACTPICTURE.JPG";
  long long largest = 0;
  for (std::size_t n = 0; n < I.Attachments.size(); ++n) {
    const TOutlookItem::TAttachment &A = I.Attachments[n];
    if (named == 1 && n > 0) break;
    if (named > 1 && UpperCaseW(A.FileName) != u"CONTACTPICTURE.JPG") continue;
    TBitmap32 picture;
    // An attachment that does not decode as a JPEG is passed over, whatever its name.
    if (!DecodePhoto(A.Bytes, TPhotoFormat::Jpeg, picture) || picture.Empty()) continue;
    if (picture.Width() == kPhotoWidth && picture.Height() == kPhotoHeight) {
      // The original bytes are kept, without a second lossy encoding. This also replaces a larger
      // picture fitted earlier in the loop.
      Item.SetLargeValue(TAddressItem::lvPhoto, A.Bytes);
      return;
    }
    const long long area = static_cast<long long>(picture.Width()) * picture.Height();
    // Of two pictures with equal area the first stays.
    if (area <= largest) continue;
    largest = area;
    Item.SetLargeValue(TAddressItem::lvPhoto,
                       EncodePhotoJpeg(FitPhoto(picture, kPhotoWidth, kPhotoHeight, kPhotoBackground)));
  }
}

// Reads the items of Source into Into; false once cancelled.
bool ReadItems(const TOutlookFolder &Source, TOutlookFolder &Into, const std::function<bool()> &Cancelled,
               const std::function<void(int)> &Done, int &Count) {
  // The name is set before anything below is read, so a cancelled copy still has the folder names
  // from which the import builds its paths.
  Into.Name = Source.Name;
  for (const TOutlookFolder &Sub : Source.Folders)
    if (!ReadItems(Sub, Into.Folders.emplace_back(), Cancelled, Done, Count)) return false;
  for (const TOutlookItem &I : Source.Items) {
    if (Cancelled && Cancelled()) return false;
    // Items go straight into the result, so those read before a cancel remain when false unwinds
    // the recursion. Count is shared by all levels, which makes Done's numbers run on across
    // folders.
    Into.Items.push_back(I);
    if (Done) Done(++Count);
  }
  return true;
}

// Path is empty for the root alone, whose own name is not used: its contacts join no group, and
// "Friends" below "Private" becomes "Private/Friends".
void ImportFolder(const TOutlookFolder &Folder, const std::u16string &Path, TAddressBook &Book, int &Added) {
  for (const TOutlookFolder &Sub : Folder.Folders)
    ImportFolder(Sub, Path.empty() ? Sub.Name : Path + u"/" + Sub.Name, Book, Added);
  TAddressGroup *group = nullptr;
  bool settled = false;
  for (const TOutlookItem &I : Folder.Items) {
    // Skipped before the group is settled, so a folder holding only distribution lists makes no
    // group.
    if (I.Kind != TOutlookItem::oiContact) continue;
    TAddressItem item;
    OutlookItemToContact(I, item);
    // The folder's group is settled with its first contact.
    if (!settled && !Path.empty()) {
      group = Book.GroupByHandle(Path);
      if (!group) group = Book.AddGroup(Path, Path);
    }
    settled = true;
    bool isNew = false;
    TAddressItem *added = PutContactIntoBook(item, Book, isNew);
    Added += isNew;
    // A contact the book already had is neither counted nor put into the folder's group.
    if (isNew && group) group->AddItem(added);
  }
}

}  // namespace

void OutlookItemToContact(const TOutlookItem &I, TAddressItem &Item) {
  // A business address wins over the mailing one, which wins over "other".
  if (!Prop(I, "HomeAddress").empty()) ReadAddress(I, "Home", 0, Item);
  // The property without a part name decides whether an address is present; parts without it are
  // not read.
  if (!Prop(I, "BusinessAddress").empty())
    ReadAddress(I, "Business", 10, Item);
  else if (!Prop(I, "MailingAddress").empty())
    ReadAddress(I, "Mailing", 10, Item);
  else if (!Prop(I, "OtherAddress").empty())
    ReadAddress(I, "Other", 10, Item);
  // Several properties share a field, so texts are appended in table order: two home phones give
  // "555 0100, 555 0101". Item should therefore come in empty.
  for (const auto &[name, field] : kTextFields) AppendToField(Item, field, Prop(I, name));
  // The display name comes after its parts, so that they are not split again.
  if (const std::u16string &full = Prop(I, "FullName"); !full.empty()) Item.SetName(full);
  Item.ClearEmails();
  AddAddresses(Item, FirstAddress(I));
  // Unlike the first address, the second and third hand over the whole display name when their
  // type is EX.
  AddAddresses(Item, Prop(I, "Email2AddressType") == u"EX" ? Prop(I, "Email2DisplayName") : Prop(I, "Email2Address"));
  AddAddresses(Item, Prop(I, "Email3AddressType") == u"EX" ? Prop(I, "Email3DisplayName") : Prop(I, "Email3Address"));
  // The object model's "no date" lies beyond 2200.
  if (I.Birthday.wYear > 0 && I.Birthday.wYear < 2200) Item.SetBirthday(I.Birthday);
  // Any other value leaves the sex as it was.
  if (I.Gender == 1) Item.SetSex(sexFemale);
  else if (I.Gender == 2) Item.SetSex(sexMale);
  ReadPhoto(I, Item);
}

// Counts items of every kind, lists included, as ReadItems does, so it matches the last number
// Done receives in a full read, but can exceed the number of contacts imported.
int CountOutlookItems(const TOutlookFolder &Folder) {
  int n = static_cast<int>(Folder.Items.size());
  for (const TOutlookFolder &Sub : Folder.Folders) n += CountOutlookItems(Sub);
  return n;
}

TOutlookFolder ReadOutlookItems(const TOutlookFolder &Source, const std::function<bool()> &Cancelled,
                                const std::function<void(int Done)> &Done) {
  TOutlookFolder read;
  int count = 0;
  // The result is not needed: a cancelled read answers the part copied so far.
  ReadItems(Source, read, Cancelled, Done, count);
  return read;
}

int ImportOutlookFolder(const TOutlookFolder &Root, TAddressBook &Book) {
  int added = 0;
  ImportFolder(Root, u"", Book, added);
  return added;
}
