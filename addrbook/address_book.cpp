/*
 * Keeps the contacts and groups of one address book together with the indexes that find them by
 * ID, handle and e-mail address. A change first asks the file side for the lock with
 * UpdateChanges, then alters the objects and indexes under CS, and then writes the record; an
 * append that fails is undone in memory. Update scopes nest, and OnUpdate fires when the outermost
 * one ends. The e-mail index may be out of date between changes, so a search goes through
 * CheckEmailIndex first. The book owns its contacts and groups, while the indexes hold plain
 * pointers that must be removed before an object is freed.
 */
#include "addrbook/address_book.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

#include "foundation/charsets.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_utils.h"
#include "model/url_containers.h"
#include "platform/utf.h"

namespace {

std::uint32_t EmailKey(const std::u16string &Address) { return Crc32OfTextCI(UpperCaseW(TrimW(Address))); }

// Scoped BeginUpdate/EndUpdate.
struct TUpdateScope {
  explicit TUpdateScope(TAddressBook &B) : Book(B) { Book.BeginUpdate(); }
  ~TUpdateScope() { Book.EndUpdate(); }
  TAddressBook &Book;
};

// Closes the file after an operation, however it ends.
// The book's file stays open until the outermost change ends: a change
// made inside another (a group written while a contact is deleted) must
// not close the file under the rest of the outer change.
struct TFileScope {
  explicit TFileScope(TAddressBook &B) : Book(B) { ++Book.FileScopeDepth; }
  ~TFileScope() {
    if (--Book.FileScopeDepth == 0) Book.FileSide().CloseFile(Book);
  }
  TAddressBook &Book;
};

}  // namespace

// An empty Clock means local time. fControl gets this while the book is still being built.
TAddressBook::TAddressBook(std::function<TDateTime()> Clock)
    : fClock(Clock ? std::move(Clock) : std::function<TDateTime()>(NowLocal)),
      fFileSide(std::make_unique<TBookFileSide>()),
      fControl(std::make_unique<TBookControl>(this)) {}

// The tables do not free what they point at, so groups and contacts are deleted here one by one.
TAddressBook::~TAddressBook() {
  for (TAddressGroup *g : fGroups) delete g;
  std::lock_guard lock(fItems.TableLock());
  for (const RHashRecord &r : fItems.Entries()) delete static_cast<TAddressItem *>(r.Data);
}

// A null Side gives the default one, so fFileSide is never null and the other methods use it
// without a test.
void TAddressBook::SetFileSide(std::unique_ptr<TBookFileSide> Side) {
  fFileSide = Side ? std::move(Side) : std::make_unique<TBookFileSide>();
}

// ---- finding

int TAddressBook::Count() { return fItems.Count(); }
TAddressItem *TAddressBook::GetItem(int Idx) { return static_cast<TAddressItem *>(fItems._GetItem(Idx)); }
TAddressItem *TAddressBook::FindItemByID(std::uint32_t ID) { return static_cast<TAddressItem *>(fItems.ObjectByHash(ID)); }

int TAddressBook::GroupCount() {
  std::lock_guard lock(CS);
  return static_cast<int>(fGroups.size());
}

TAddressGroup *TAddressBook::GetGroupIdx(int Idx) {
  std::lock_guard lock(CS);
  return Idx >= 0 && Idx < static_cast<int>(fGroups.size()) ? fGroups[static_cast<std::size_t>(Idx)] : nullptr;
}

// Slot is the small number that also serves as the bit in a contact's fGroups, not the book ID.
// AddGroup hands out slots from 1, so slot 0 finds no group.
TAddressGroup *TAddressBook::GroupByID(int Slot) { return Slot >= 0 && Slot < 256 ? fGroupChars[static_cast<std::size_t>(Slot)] : nullptr; }

TAddressGroup *TAddressBook::GroupByBookID(std::uint32_t ID) {
  return static_cast<TAddressGroup *>(fGroupsIdx.ObjectByHash(ID));
}

// Handles that differ only in case or outer blanks count as the same: " team " and "TEAM" have one
// key.
std::u16string TAddressBook::HandleKey(const std::u16string &Handle) { return UpperCaseW(TrimW(Handle)); }

// Contacts and groups share this one list, so the result can be either kind and the caller has to
// check the type.
TBookEntry *TAddressBook::FindHandle(const std::u16string &Handle) {
  std::lock_guard lock(CS);
  auto it = fHandleList.find(HandleKey(Handle));
  return it == fHandleList.end() ? nullptr : it->second;
}

// A handle that belongs to a contact fails the cast and counts as no group. CS is already held
// when FindHandle takes it again, so it has to be a recursive lock.
TAddressGroup *TAddressBook::GroupByHandle(const std::u16string &Handle, bool BySynchroUID) {
  std::lock_guard lock(CS);
  if (auto *g = dynamic_cast<TAddressGroup *>(FindHandle(Handle))) return g;
  if (BySynchroUID) {
    const std::u16string t = TrimW(Handle);
    for (TAddressGroup *g : fGroups)
      if (CompareTextW(g->fSynchroUID, t) == 0) return g;
  }
  return nullptr;
}

// The position in the group list, or -1 for an unknown handle; AddGroup uses this as its test for
// duplicates.
int TAddressBook::GroupIndex(const std::u16string &Handle) {
  std::lock_guard lock(CS);
  TAddressGroup *g = GroupByHandle(Handle);
  if (!g) return -1;
  auto it = std::find(fGroups.begin(), fGroups.end(), g);
  return it == fGroups.end() ? -1 : static_cast<int>(it - fGroups.begin());
}

// Hits are appended to Result, which is not cleared first; with a null Result the call just tells
// whether the address exists.
bool TAddressBook::FindEmail(const std::u16string &Address, std::vector<TAddressItem *> *Result) {
  std::lock_guard lock(CS);
  CheckEmailIndex();
  const std::u16string want = UpperCaseW(TrimW(Address));
  std::vector<TObject *> found;
  fEmailIdx.GetHash(Crc32OfTextCI(want), found);
  bool any = false;
  std::vector<TAddressItem *> hits;
  for (TObject *o : found) {
    auto *item = static_cast<TAddressItem *>(o);
    if (std::find(hits.begin(), hits.end(), item) != hits.end()) continue;
    // Different addresses can have the same checksum, so the text itself decides.
    for (const std::u16string &e : item->Emails())
      if (UpperCaseW(TrimW(e)) == want) {
        hits.push_back(item);
        any = true;
        break;
      }
  }
  if (Result) Result->insert(Result->end(), hits.begin(), hits.end());
  return any;
}

std::vector<std::pair<std::u16string, TAddressItem *>> TAddressBook::GetCloudContacts(const std::u16string &CloudHandle) {
  std::lock_guard lock(CS);
  std::vector<std::pair<std::u16string, TAddressItem *>> r;
  for (int i = 0; i < Count(); ++i) {
    TAddressItem *item = GetItem(i);
    if (CompareTextW(item->GetIdxAttr(afield::CloudHandle), CloudHandle) == 0)
      r.emplace_back(item->GetIdxAttr(afield::ServerLocation), item);
  }
  // Sorted by server location without regard to case; contacts with equal locations keep their
  // book order.
  std::stable_sort(r.begin(), r.end(), [](const auto &A, const auto &B) { return CompareTextW(A.first, B.first) < 0; });
  return r;
}

// A null entry gives an empty text. A group is marked by "list" in the To field, where a contact
// has its main address.
std::u16string TAddressBook::ItemURL(TBookEntry *Entry) {
  if (!Entry) return {};
  TURLAddrBook url;
  url.SetWStr(urlv::EntryID, WidenBytes(UIntToStrA(Entry->fBookID)));
  url.SetWStr(urlv::AddrBook, fBookUID);
  if (auto *g = dynamic_cast<TAddressGroup *>(Entry)) {
    url.SetWStr(urlv::To, u"list");
    url.SetWStr(urlv::User, g->fName);
    url.SetWStr(urlv::Group, g->Handle());
  } else if (auto *c = dynamic_cast<TAddressItem *>(Entry)) {
    url.SetWStr(urlv::To, c->MainEmail());
    url.SetWStr(urlv::User, c->Name());
  }
  return u"pladdr:" + url.Compile();
}

// ---- changing

void TAddressBook::BeginUpdate() {
  std::lock_guard lock(CS);
  ++fUpdateCount;
}

// With two nested scopes the first end takes the count from 2 to 1 and the second to 0, which
// fires. The handler is called after this method has released its own hold on CS. An end without a
// begin changes nothing.
void TAddressBook::EndUpdate() {
  bool fire = false;
  {
    std::lock_guard lock(CS);
    if (fUpdateCount > 0) fire = --fUpdateCount == 0;
  }
  if (fire && OnUpdate) OnUpdate(*this);
}

TBookSyncInfo &TAddressBook::NeedSyncInfo() {
  std::lock_guard lock(CS);
  if (!fSyncInfo) fSyncInfo = std::make_unique<TBookSyncInfo>(this);
  return *fSyncInfo;
}

// Makes a copy of the template, or an empty contact, and gives it to this book. Returns null when
// the book is read-only, the file side refuses, or the record cannot be written.
TAddressItem *TAddressBook::Add(TAddressItem *Template, unsigned Options) {
  if (fReadOnly || !fFileSide->UpdateChanges(*this, abuLock)) return nullptr;
  // The order of these three matters: they end in reverse, so CS is released first, then the file
  // is closed, and OnUpdate comes last. The file scope starts only after UpdateChanges has
  // succeeded.
  TUpdateScope update(*this);
  TFileScope file(*this);
  std::lock_guard lock(CS);
  auto item = std::make_unique<TAddressItem>();
  if (Template) {
    // The options the fields do not carry come first, so that aioNoName holds
    // while the name is copied; hidden and deleted belong to the template's own book.
    item->fOptions = static_cast<std::uint16_t>(Template->fOptions & ~(AioBit(aioHidden) | AioBit(aioDeleted)));
    item->Assign(*Template);
  }
  // Server location and cloud handle tie a contact to its place on a server, so a copy loses them
  // unless the caller asks to keep them.
  if (!(Options & aaoKeepCloudInfo)) {
    item->SetIdxAttr(afield::ServerLocation, {});
    item->SetIdxAttr(afield::CloudHandle, {});
  }
  if (item->fTimeStamp == 0) item->fTimeStamp = Now();
  // A handle already in use stays with its present owner, and the new contact goes without one.
  if (!item->Handle().empty() && FindHandle(item->Handle())) item->fHandle.clear();
  TAddressItem *c = item.release();
  c->fOwner = this;
  // The copy holds the template's photo, certificate and vCard in memory,
  // whether they came from another book, a file, a directory or a server:
  // they go into this book's file in this lock session, before the record
  // that points at them.
  c->StoreLargeValuesIn(*this);
  // The ID is the key in fItems, so it is set before the contact goes in and must be the same when
  // it is taken out.
  c->fBookID = static_cast<std::uint32_t>(fNextID);
  fItems.AddObject(c, c->fBookID);
  for (const std::u16string &e : c->Emails()) RegisterEmail(e, c);
  // Counted up before the file is written, so an add that fails uses up its ID: after a failed 7
  // the next contact gets 8.
  ++fNextID;
  c->fChangeID = ++fLastChange;
  if (!fFileSide->AppendEntry(*this, *c)) {
    // A contact its file does not hold is not added: the caller learns so.
    DeregisterItem(c);
    fItems.DeleteObject(c, c->fBookID);
    delete c;
    return nullptr;
  }
  if (!(Options & aaoSilent)) NeedSyncInfo().ItemAdded(*c);
  return c;
}

// The template lives on the stack, as Add makes its own copy. The outer update scope joins with
// the one in Add, so listeners hear of one change.
TAddressItem *TAddressBook::AddAddress(const std::u16string &Name, const std::u16string &Address) {
  TUpdateScope update(*this);
  TAddressItem tmp;
  tmp.SetName(Name);
  tmp.AddEmail(Address);
  return Add(&tmp);
}

// A group given here is taken out of the book but not freed; DeleteGroup does both.
void TAddressBook::Delete(TBookEntry *Entry) { DeleteList({Entry}); }

// The group must be in fGroups, because the result of find goes to erase untested. The slot is
// emptied only if it holds this very group. Handle and object are left to the caller.
void TAddressBook::RemoveGroup(TAddressGroup *Group) {
  if (fGroupChars[Group->fID] == Group) fGroupChars[Group->fID] = nullptr;
  fGroups.erase(std::find(fGroups.begin(), fGroups.end(), Group));
  fGroupsIdx.DeleteObject(Group, Group->fBookID);
}

// Removes contacts and frees them; groups are removed but left to the caller. A contact may be in
// List only once, since its first turn frees it. Nothing happens in a read-only book or when the
// file side refuses.
void TAddressBook::DeleteList(const std::vector<TBookEntry *> &List) {
  if (fReadOnly || !fFileSide->UpdateChanges(*this, abuLock)) return;
  TUpdateScope update(*this);
  TFileScope file(*this);
  std::lock_guard lock(CS);
  for (TBookEntry *e : List) {
    if (auto *c = dynamic_cast<TAddressItem *>(e)) {
      // Turns off the upkeep of the e-mail index, so a long list costs one rebuild at the next
      // search. Until then the index can still hold pointers to freed contacts and must not be
      // read without CheckEmailIndex.
      ReindexNeeded = true;
      // Skips a contact that this book does not hold, such as one from another book with the same
      // ID.
      if (FindItemByID(c->fBookID) != c) continue;
      if (c->HasOption(aioFavourite)) MenuModified = true;
      // The handler and the sync record get the contact while it is still complete and in its
      // groups.
      if (OnItemDeleted) OnItemDeleted(*this, *c);
      NeedSyncInfo().ItemDeleted(*c);
      for (TAddressGroup *g : fGroups) g->RemoveItem(c);
      DeregisterItem(c);
      fItems.DeleteObject(c, c->fBookID);
      if (!c->Handle().empty()) RemoveHandleOf(c->Handle(), c);
      ++fLastChange;
      // The record is marked while the contact still exists, as the file side is handed the object
      // itself.
      fFileSide->MarkSectorDeleted(*this, *c);
      delete c;
    } else if (auto *g = dynamic_cast<TAddressGroup *>(e)) {
      if (std::find(fGroups.begin(), fGroups.end(), g) == fGroups.end()) continue;
      // Taken before the group leaves the book, because the members' bits are cleared afterwards.
      const std::vector<std::uint32_t> members = g->MemberIDs();
      RemoveGroup(g);
      // The caller frees the group: no registration may point to it afterwards.
      RemoveHandleOf(g->Handle(), g);
      // AddGroup gives a freed slot to the next new group. A bit left set here would make the old
      // members belong to that group too.
      for (std::uint32_t id : members)
        if (TAddressItem *m = FindItemByID(id)) {
          m->fGroups.reset(g->fID);
          TAddressGroup::RecalcHidden(*m);
        }
      NeedSyncInfo().ItemDeleted(*g);
      fFileSide->MarkSectorDeleted(*this, *g);
      // The group object stays with its caller (DeleteGroup frees it).
    }
  }
}

// Throws when a group already has the handle, and returns null when the book or its file refuses.
// An empty handle is replaced by one made from the name.
TAddressGroup *TAddressBook::AddGroup(const std::u16string &Name, const std::u16string &Handle) {
  if (GroupIndex(Handle) >= 0) throw EAddrBookDuplicate(GetLngString(331));
  if (fReadOnly || !fFileSide->UpdateChanges(*this, abuLock)) return nullptr;
  TUpdateScope update(*this);
  TFileScope file(*this);
  std::lock_guard lock(CS);
  const std::u16string handle = Handle.empty() ? GenerateUniqueGroupHandle(Name) : Handle;
  auto *g = new TAddressGroup(this);
  g->fName = Name;
  int slot = 0;
  // Takes the lowest free slot: with 1 and 2 in use the new group gets 3. If 1 to 255 are all
  // taken, slot stays 0 and the group is not entered in fGroupChars.
  for (int s = 1; s < 256 && !slot; ++s)
    if (!fGroupChars[static_cast<std::size_t>(s)]) slot = s;
  g->fID = static_cast<std::uint8_t>(slot);
  if (slot) fGroupChars[static_cast<std::size_t>(slot)] = g;
  g->fBookID = static_cast<std::uint32_t>(fNextID++);
  g->fTimeStamp = Now();
  g->SetOptions(AgoBit(agoHide));
  fGroups.push_back(g);
  fGroupsIdx.AddObject(g, g->fBookID);
  // A handle that a contact has stays the contact's (registrations are never overwritten).
  fHandleList.emplace(HandleKey(handle), g);
  // The handle goes into the group before its record is written, so that the record holds it.
  g->fHandle = handle;
  if (!fFileSide->AppendEntry(*this, *g)) {
    // A group its file does not hold is not added.
    RemoveGroup(g);
    RemoveHandleOf(handle, g);
    delete g;
    return nullptr;
  }
  return g;
}

TAddressGroup *TAddressBook::AddGroupByTemplate(TAddressGroup &Template) {
  if (fReadOnly || !fFileSide->UpdateChanges(*this, abuLock)) return nullptr;
  TAddressGroup *g = nullptr;
  {
    TUpdateScope update(*this);
    std::lock_guard lock(CS);
    // A group that already has the handle is updated in place, so AddGroup is reached only when
    // the handle is free among groups.
    g = GroupByHandle(Template.Handle());
    if (!g) g = AddGroup(Template.fName, Template.Handle());
    if (!g) return nullptr;
    // A copy, not a reference, because Assign changes the handle that is to be put back.
    const std::u16string handle = g->Handle();
    // Assign renames the handle through the book; the group's own handle is set back afterwards.
    g->Assign(Template);
    g->SetHandle(handle);
    g->fTimeStamp = Template.fTimeStamp;
  }
  ItemModified(g);
  return g;
}

void TAddressBook::DeleteGroup(TAddressGroup *Group) {
  if (!Group) return;
  {
    std::lock_guard lock(CS);
    // The pointer is only compared, not followed, until it is known to be a group of this book.
    if (std::find(fGroups.begin(), fGroups.end(), Group) == fGroups.end()) return;
    RemoveHandleOf(Group->Handle(), Group);
  }
  DeleteList({Group});
  std::lock_guard lock(CS);
  // DeleteList may have refused. The group is then still in the list and must not be freed.
  if (std::find(fGroups.begin(), fGroups.end(), Group) == fGroups.end()) delete Group;
}

// If the cleaned name is taken, numbers are tried in turn: "Team" in use leads to "Team_1", then
// "Team_2".
std::u16string TAddressBook::GenerateUniqueGroupHandle(const std::u16string &Name) {
  std::lock_guard lock(CS);
  const std::u16string base = SanitizeHandle(Name);
  if (GroupIndex(base) < 0) return base;
  for (int n = 1;; ++n) {
    std::u16string h = base + u"_" + IntToStrW(n);
    if (GroupIndex(h) < 0) return h;
  }
}

// Registering the same entry again does no harm, but a handle that belongs to another entry
// throws.
void TAddressBook::AddHandle(const std::u16string &Handle, TBookEntry *Entry) {
  std::lock_guard lock(CS);
  auto [it, added] = fHandleList.emplace(HandleKey(Handle), Entry);
  if (!added && it->second != Entry) throw EAddrBookDuplicate(GetLngString(332));
}

// Removes the registration only if it points to Entry, so a handle held by another entry survives.
// No lock is taken here; the caller must hold CS.
void TAddressBook::RemoveHandleOf(const std::u16string &Handle, TBookEntry *Entry) {
  auto it = fHandleList.find(HandleKey(Handle));
  if (it != fHandleList.end() && it->second == Entry) fHandleList.erase(it);
}

// Falls back to a built-in text when the interface has none by that name. True means the user
// chose OK.
bool TAddressBook::ConfirmOverwriteHandle(const std::u16string &Handle) {
  std::u16string text = InterfaceServices().GetNamedUIString(u"cfmDifferentiateHandle");
  if (text.empty()) text = u"Depicted duplicated handle \"%s\". Overwrite?";
  ReplaceAllW(u"%s", Handle, text);
  return MessageBoxCaption(text, MB_ICONQUESTION | MB_OKCANCEL, 0, GetLngString(239)) == IDOK;
}

// Moves the registration of Entry to a new handle. If another entry holds it, an Entry that
// already had a handle gets an exception, and one without asks the user. The new handle is
// registered before the old one goes, so the exception leaves the old one in place.
void TAddressBook::RenameHandle(const std::u16string &NewHandle, const std::u16string &OldHandle, TBookEntry *Entry) {
  if (UpperCaseW(NewHandle) == UpperCaseW(OldHandle)) return;
  std::lock_guard lock(CS);
  if (!TrimW(NewHandle).empty()) {
    auto it = fHandleList.find(HandleKey(NewHandle));
    if (it != fHandleList.end() && it->second != Entry) {
      if (!OldHandle.empty()) throw EAddrBookDuplicate(GetLngString(332));
      if (ConfirmOverwriteHandle(NewHandle)) fHandleList.erase(it);
    }
    // If the user declined, the key is still there and emplace leaves it with its owner.
    fHandleList.emplace(HandleKey(NewHandle), Entry);
  }
  if (!OldHandle.empty()) RemoveHandleOf(OldHandle, Entry);
}

// Gives the entry the next change number and the given time before its record is rewritten, so
// that the record holds both.
void TAddressBook::ItemModifiedEx(TBookEntry *Entry, TDateTime Time) {
  if (!Entry || fReadOnly || !fFileSide->UpdateChanges(*this, abuLock)) return;
  TFileScope file(*this);
  std::lock_guard lock(CS);
  Entry->fChangeID = ++fLastChange;
  Entry->fTimeStamp = Time;
  fFileSide->RewriteEntry(*this, *Entry);
}

void TAddressBook::SetBookUID(const std::u16string &Value) {
  if (Value == fBookUID) return;
  fBookUID = Value;
  StoreControlInfo();
}

void TAddressBook::Clear() {
  // With a file, what other programs wrote since this one read the book is
  // taken over first, in the lock session that then writes the emptied book:
  // the entries this program had go, those others stored since stay (as
  // they would with each entry deleted on its own).
  std::set<std::uint32_t> known;
  // Collected before UpdateChanges, which may bring in entries of other programs. If IDs 1 and 2
  // are known and 7 arrives with the update, then 1 and 2 go and 7 stays.
  if (!fFileName.empty()) {
    std::lock_guard lock(CS);
    for (int i = 0; i < Count(); ++i) known.insert(GetItem(i)->fBookID);
    for (TAddressGroup *g : fGroups) known.insert(g->fBookID);
  }
  // False for a book without a file and when the file side refuses; the book is then emptied in
  // memory and nothing is written.
  const bool session = !fFileName.empty() && fFileSide->UpdateChanges(*this, abuLock);
  // Optional, because the file is to be closed only if a session was opened. It stands before the
  // lock so that it ends after it.
  std::optional<TFileScope> file;
  if (session) file.emplace(*this);
  std::lock_guard lock(CS);
  std::vector<TAddressGroup *> goneGroups, keptGroups;
  std::vector<TAddressItem *> goneItems;
  bool keepSome = false;
  if (session) {
    for (TAddressGroup *g : fGroups) (known.count(g->fBookID) ? goneGroups : keptGroups).push_back(g);
    for (int i = 0; i < Count(); ++i)
      if (known.count(GetItem(i)->fBookID)) goneItems.push_back(GetItem(i));
    // Fewer known contacts than the book now holds means that others were added.
    keepSome = !keptGroups.empty() || static_cast<int>(goneItems.size()) < Count();
  }
  if (keepSome) {
    for (TAddressGroup *g : goneGroups) {
      RemoveGroup(g);
      RemoveHandleOf(g->Handle(), g);
    }
    // The groups that stay must drop these contacts before the contacts are freed.
    for (TAddressGroup *g : keptGroups) g->RemoveItems(goneItems);
    for (TAddressItem *c : goneItems) {
      DeregisterItem(c);
      fItems.DeleteObject(c, c->fBookID);
      if (!c->Handle().empty()) RemoveHandleOf(c->Handle(), c);
      delete c;
    }
    // What stays leaves the groups that went.
    for (int i = 0; i < Count(); ++i) {
      TAddressItem *m = GetItem(i);
      for (TAddressGroup *g : goneGroups) m->fGroups.reset(g->fID);
      TAddressGroup::RecalcHidden(*m);
    }
    // Freed last, because the loop above still reads their slots.
    for (TAddressGroup *g : goneGroups) delete g;
  } else {
    // Nothing is to stay, so the objects are freed and all lists are emptied whole; any list left
    // filled would point to freed memory.
    for (TAddressGroup *g : fGroups) delete g;
    fGroups.clear();
    fGroupsIdx.Clear();
    fGroupChars.fill(nullptr);
    {
      std::lock_guard tl(fItems.TableLock());
      for (const RHashRecord &r : fItems.Entries()) delete static_cast<TAddressItem *>(r.Data);
    }
    fItems.Clear();
    fEmailIdx.Clear();
    fHandleList.clear();
  }
  if (session) fFileSide->WriteWholeBook(*this);
}

// Writes the sync record if it has changed. The first time it is appended under a new ID; once it
// has one, ItemModified rewrites it.
void TAddressBook::CheckSyncInfo() {
  std::lock_guard lock(CS);
  if (!fSyncInfo || !fSyncInfo->fModified) return;
  if (fSyncInfo->fBookID != 0xFFFFFFFFu) {
    ItemModified(fSyncInfo.get());
  } else if (!fReadOnly && fFileSide->UpdateChanges(*this, abuLock)) {
    TFileScope file(*this);
    fSyncInfo->fBookID = static_cast<std::uint32_t>(fNextID++);
    fSyncInfo->fChangeID = fLastChange++;
    if (!fFileSide->AppendEntry(*this, *fSyncInfo)) {
      // Not in the file: it stays new and modified, for the next change to write.
      fSyncInfo->fBookID = 0xFFFFFFFFu;
      return;
    }
  }
  fSyncInfo->fModified = false;
}

// Adds one line to the log text in memory: date, time, two blanks and the message, as UTF-8.
void TAddressBook::AddLog(const std::u16string &Text) {
  std::lock_guard lock(CS);
  fLog += Utf16ToUtf8(FormatDateLocale(u"", "", DATE_SHORTDATE, Now()) + u" " +
                      FormatTimeLocale(u"", "", 0, Now()) + u"  " + Text) +
          "\r\n";
}

// ---- synchronisation times

TDateTime TAddressBook::LastSync() const { return UtcToLocalDateTime(UnixToDateTime(fLastSyncUTC)); }

void TAddressBook::SetLastSync(TDateTime Value) {
  fLastSyncUTC = LocalDateTimeToUnix(Value);
  CalcNextSync(Value);
}

void TAddressBook::CalcNextSync(TDateTime Time) {
  if (Time < 100) Time = Now();
  if (CanSync()) switch (fSyncFrequency) {
      // TDateTime counts in days, so 1.0 / 96 is 15 minutes (96 × 15 = 1440) and 0.25 is six
      // hours. Added to Now() below, 10:00 becomes 10:15 for the shortest interval.
      case addrbook::sfEvery15Minutes: Time = 1.0 / 96; break;
      case addrbook::sfEvery30Minutes: Time = 1.0 / 48; break;
      case addrbook::sfHourly: Time = 1.0 / 24; break;
      case addrbook::sfEvery6Hours: Time = 0.25; break;
      default: break;
    }
  fNextSync = Time > 0 ? Now() + Time : 0;
}

// ---- the e-mail index

void TAddressBook::CheckEmailIndex() {
  std::lock_guard lock(CS);
  if (!ReindexNeeded) return;
  fEmailIdx.CheckCapacity(Count());
  UpdateRegister();
  ReindexNeeded = false;
}

// While the index waits to be rebuilt (every look-up rebuilds it first), its
// entries are not kept up one by one: filling a new book costs no index work.
void TAddressBook::RegisterEmail(const std::u16string &Address, TAddressItem *Item) {
  std::lock_guard lock(CS);
  if (!ReindexNeeded) fEmailIdx.AddObject(Item, EmailKey(Address));
}

void TAddressBook::DeregisterEmail(const std::u16string &Address, TAddressItem *Item) {
  std::lock_guard lock(CS);
  if (!ReindexNeeded) fEmailIdx.DeleteObject(Item, EmailKey(Address));
}

// Takes the contact out first so that no address is entered twice. This goes by its present
// addresses; one that is about to change must be removed with DeregisterEmail while its old text
// is known.
void TAddressBook::RegisterItem(TAddressItem *Item) {
  DeregisterItem(Item);
  for (const std::u16string &e : Item->Emails()) RegisterEmail(e, Item);
}

void TAddressBook::DeregisterItem(TAddressItem *Item) {
  for (const std::u16string &e : Item->Emails()) DeregisterEmail(e, Item);
}

// Reads the addresses from the contacts themselves, so whatever was skipped while the index was
// marked is picked up here.
void TAddressBook::UpdateRegister() {
  std::lock_guard lock(CS);
  std::vector<RHashRecord> all;
  all.reserve(static_cast<std::size_t>(Count()));
  for (int i = 0; i < Count(); ++i) {
    TAddressItem *item = GetItem(i);
    for (const std::u16string &e : item->Emails()) all.push_back({EmailKey(e), item});
  }
  // Ordered by key for loading in one run; contacts with the same key keep their book order.
  std::stable_sort(all.begin(), all.end(), [](const RHashRecord &A, const RHashRecord &B) { return A.Hash < B.Hash; });
  fEmailIdx.Clear();
  fEmailIdx.AddUnsortedRun(all.data(), all.size());
}

// Created on the first call and then shared, so later callers get the same object.
std::shared_ptr<IPLXAddressBook> TAddressBook::PlxIntf() {
  if (!fPlxIntf) fPlxIntf = AddrBookPluginServices().CreateBookIntf(this);
  return fPlxIntf;
}
