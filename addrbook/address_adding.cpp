/*
 * Turns an address text into a name and a mail address, picks the books and groups it goes to, and
 * adds or deletes entries there. AddAddressEx and DeleteAddress both take Data.CS, resolve their
 * targets through TargetsOf and FindTargetList, and then work book by book on what FindEmail
 * returns. Grid changes go out through Data.PostGridChange. A std::exception ends in the log, so
 * the caller then gets the result reached up to that point.
 */
#include "addrbook/address_adding.h"

#include <algorithm>
#include <mutex>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"

namespace {

// Where an address goes and under what name.
struct TTargets {
  std::vector<TAddressGroup *> Groups;
  std::vector<TAddressBook *> Books;
  std::u16string Name, Mail;
};

TTargets TargetsOf(TAddrWindowData &Data, TUser *AUser, const std::u16string &AAddress, const std::u16string &AGroups,
                   TAddressBook *ABook) {
  TTargets t;
  FindTargetList(Data, AUser, AAddress, AGroups, ABook, t.Groups, t.Books, t.Name, t.Mail);
  return t;
}

}  // namespace

std::u16string CleanMessageAddress(const std::u16string &Text) {
  std::u16string s = Text;
  if (s.size() >= 7 && CompareTextW(std::u16string_view(s).substr(0, 7), u"mailto:") == 0) {
    s = s.substr(7);
    if (std::size_t q = s.find(u'?'); q != std::u16string::npos) s.resize(q);
  }
  // Characters are replaced, not removed, so CR LF becomes two blanks and the length stays the
  // same.
  for (char16_t &c : s)
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) c = u' ';
  return s;
}

void FindTargetList(TAddrWindowData &Data, TUser *AUser, const std::u16string &AAddress,
                    const std::u16string &AGroups, TAddressBook *ABook, std::vector<TAddressGroup *> &GroupList,
                    std::vector<TAddressBook *> &BookList, std::u16string &Name, std::u16string &Mail) {
  SplitAddressW(CleanMessageAddress(AAddress), Name, Mail);
  Name = TrimW(Name);
  Mail = TrimW(Mail);
  if (Name.empty() || Name == Mail) Name = Mail.substr(0, Mail.find(u'@'));
  GroupList.clear();
  BookList.clear();
  // With a given book the groups are looked up in that book alone, and GroupList may stay empty.
  if (ABook) {
    BookList.push_back(ABook);
    ResolveGroupHandles(AGroups, *ABook, GroupList);
    return;
  }
  if (!AGroups.empty())
    for (TAddressBook *B : Data.AddrBooks()) {
      std::vector<TAddressGroup *> found;
      ResolveGroupHandles(AGroups, *B, found);
      for (TAddressGroup *G : found) {
        GroupList.push_back(G);
        // A book that has two of the named groups is listed once, or the address would be handled
        // there twice.
        if (std::find(BookList.begin(), BookList.end(), B) == BookList.end()) BookList.push_back(B);
      }
    }
  // This pointer can be null, so both users of the list test each book first.
  if (GroupList.empty()) BookList.push_back(AccountDefaultBook(Data, AUser));
}

TAddressItem *AddAddressEx(TAddrWindowData &Data, TUser *AUser, const std::u16string &AAddress,
                           const std::u16string &Groups, TAddressBook *ABook, std::vector<std::u16string> *Log,
                           bool AShowChange) {
  if (TrimW(AAddress).empty()) return nullptr;
  TAddressItem *result = nullptr;
  // The entry returned belongs to its book, and another thread may delete it once this lock is
  // released.
  std::lock_guard lock(Data.CS);
  try {
    TTargets t = TargetsOf(Data, AUser, AAddress, Groups, ABook);
    std::vector<TAddressGroup *> &groups = t.Groups;
    const std::u16string &name = t.Name, &mail = t.Mail;
    if (mail.empty()) return nullptr;
    const std::u16string shown = TrimW(CleanMessageAddress(AAddress));
    for (TAddressBook *B : t.Books) {
      if (!B) {
        // No book to add to (no account book and no default one): nothing is added.
        WriteExLog(u"AddrBook", u"40: no address book for " + mail);
        continue;
      }
      std::vector<TAddressItem *> found;
      B->FindEmail(mail, &found);
      TAddressItem *entry = nullptr;
      for (TAddressItem *I : found)
        if (I->Name() == name) {
          entry = I;
          break;
        }
      bool added = false;
      if (!entry) {
        entry = B->AddAddress(name, mail);
        // The book refused the entry, for instance because it is read-only; the other books still
        // get their turn.
        if (!entry) continue;
        entry->Fresh = true;
        added = true;
        if (Log) Log->push_back(FormatW(GetLngString(6209), {shown, B->fName}));
      }
      std::u16string joined;
      bool targetShown = false;
      // Groups of this book are erased once done, and those of other books wait for their turn.
      // Since erase returns the next position, only the skipping branch advances the iterator.
      for (auto it = groups.begin(); it != groups.end();) {
        if ((*it)->Owner() != B) {
          ++it;
          continue;
        }
        if ((*it)->AddItem(entry)) joined += u", \"" + (*it)->fName + u"\" (" + (*it)->Handle() + u")";
        targetShown = targetShown || *it == Data.CurGroup;
        it = groups.erase(it);
      }
      // Each group was appended with a leading comma and blank; substr(2) drops the first pair.
      if (!joined.empty() && Log) Log->push_back(FormatW(GetLngString(6210), {shown, joined.substr(2), B->fName}));
      if (!result) result = entry;
      // A row belongs in the grid when the whole book is shown and the entry is not hidden, or
      // when the open group is one of the targets.
      const bool inGrid = (!entry->HasOption(aioHidden) && B == Data.CurBook && !Data.CurGroup) || targetShown;
      if (AShowChange && added && inGrid) Data.PostGridChange(kAddrMsgGridAdd, *entry);
    }
  } catch (const std::exception &e) {
    WriteExLog(u"AddrBook", u"40", &e);
  }
  return result;
}

int DeleteAddress(TAddrWindowData &Data, TUser *AUser, const std::u16string &AAddress, const std::u16string &Groups,
                  TAddressBook *ABook, TAddressDelMethod AMethod) {
  if (TrimW(AAddress).empty()) return 0;
  int count = 0;
  std::lock_guard lock(Data.CS);
  try {
    TTargets t = TargetsOf(Data, AUser, AAddress, Groups, ABook);
    std::vector<TAddressBook *> &books = t.Books;
    const std::vector<TAddressGroup *> &groups = t.Groups;
    const std::u16string &mail = t.Mail;
    // The remaining books are appended without repeats, so no entry is counted twice.
    if (AMethod == dmFromAll)
      for (TAddressBook *B : Data.AddrBooks())
        if (std::find(books.begin(), books.end(), B) == books.end()) books.push_back(B);
    for (TAddressBook *B : books) {
      if (!B) continue;
      std::vector<TAddressItem *> found;
      B->FindEmail(mail, &found);
      for (TAddressItem *I : found) {
        // Counts each entry with this address, whatever its name and whether or not it is deleted
        // below.
        ++count;
        // This is worked out before the removals, because afterwards the membership is gone and
        // the entry may be freed.
        const bool inGrid = B == Data.CurBook && ((!I->HasOption(aioHidden) && !Data.CurGroup) ||
                                                  (Data.CurGroup && Data.CurGroup->HasMember(I->fBookID)));
        if (inGrid) Data.PostGridChange(kAddrMsgGridDrop, *I);
        for (TAddressGroup *G : groups)
          if (G->Owner() == B && G->HasMember(I->fBookID)) G->RemoveItem(I);
        // The groups are read after the removals above: with dmFromGroupCompletely an entry that
        // was only in the named group goes, and one with another group stays.
        const bool drop = AMethod == dmFromAll || AMethod == dmFromDefault ||
                          (AMethod == dmFromGroupCompletely && I->fGroups.none());
        if (drop) B->DeleteList({I});
      }
    }
  } catch (const std::exception &e) {
    WriteExLog(u"AddrBook", u"41", &e);
  }
  return count;
}
