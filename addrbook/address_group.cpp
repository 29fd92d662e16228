/*
 * Keeps a contact group and its membership on two sides: a table of contact IDs in the group and a
 * bit for the group's fID in each bound contact. Loading and copying bring in bare IDs, and
 * Reindex(true) then ties them to the book's contacts; later additions and removals change both
 * sides and report the group to the book as modified. Whether a contact is hidden follows from the
 * agoHide option of the groups that hold it, so changes of options and of membership both update
 * it. The text fields pass through one numbered get and set pair, which the templates, copying and
 * the record body share.
 */
#include "addrbook/address_group.h"

#include <algorithm>
#include <bitset>
#include <mutex>
#include <set>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "foundation/charsets.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_registry.h"
#include "platform/utf.h"

TAddressGroup::TAddressGroup(TAddressBook *AOwner) : fOwner(AOwner) {}
TAddressGroup::~TAddressGroup() = default;

// ---- numbered fields

std::u16string TAddressGroup::GetIdxAttr(int Idx) {
  switch (Idx) {
    case 0: return fName;
    case 1: return fHandle;
    case 2: return fNewTemplateW;
    case 3: return fReplyTemplateW;
    case 4: return fForwardTemplateW;
    case 5: return fComment;
    case 6: {
      // One place per option bit, "+" when set: agoMenu and ago_New (bits 0 and 2) give "+ +" and
      // three blanks.
      std::u16string s(6, u' ');
      for (int b = 0; b < 6; ++b)
        if (fOptions & (1u << b)) s[static_cast<std::size_t>(b)] = u'+';
      return s;
    }
    case 7: return WidenBytes(fCharset);
    case 8: return XlatTables().UTF7ToWide(fNewTemplateUTF7);
    case 9: return XlatTables().UTF7ToWide(fReplyTemplateUTF7);
    case 10: return XlatTables().UTF7ToWide(fForwardTemplateUTF7);
    case 11: return WidenBytes(UIntToStrA(fParentBookID));
    case 12: return fSynchroUID;
    case 13: return fSynchroData;
    case 14: return fSynchroMark;
    case 15: return fCloudUserID;
    case 16: return fCloudHandle;
    default: return {};
  }
}

void TAddressGroup::SetIdxAttr(int Idx, const std::u16string &Value) {
  switch (Idx) {
    case 0: fName = Value; break;
    // Goes through SetHandle so that the book learns of the new handle too; this also holds while
    // loading and in Assign.
    case 1: SetHandle(Value); break;
    case 2: fNewTemplateW = Value; break;
    case 3: fReplyTemplateW = Value; break;
    case 4: fForwardTemplateW = Value; break;
    case 5: fComment = Value; break;
    case 6: {
      // Any character but a blank sets its bit; a text shorter than six leaves the remaining bits
      // clear. SetOptions, not a plain store, lets the members' hidden flag follow.
      std::uint8_t o = 0;
      for (std::size_t b = 0; b < 6 && b < Value.size(); ++b)
        if (Value[b] != u' ') o = static_cast<std::uint8_t>(o | (1u << b));
      SetOptions(o);
      break;
    }
    case 7: fCharset = NarrowToAsciiA(Value, ' '); break;
    case 8: fNewTemplateUTF7 = XlatTables().WideToUTF7(Value); break;
    case 9: fReplyTemplateUTF7 = XlatTables().WideToUTF7(Value); break;
    case 10: fForwardTemplateUTF7 = XlatTables().WideToUTF7(Value); break;
    case 11: {
      const std::string t = Utf16ToUtf8(TrimW(Value));
      const bool number = !t.empty() && t[0] != '$';
      // INT64_MIN lies outside the accepted range, so an empty or unreadable text, or one starting
      // with "$", ends as no parent. "-1" becomes 0xFFFFFFFF, which is kNoParentGroup;
      // "4294967295", the text GetIdxAttr gives for no parent, is past INT32_MAX and ends there as
      // well.
      const std::int64_t v = number ? StrToInt64DefA(t, INT64_MIN) : INT64_MIN;
      fParentBookID = v >= INT32_MIN && v <= INT32_MAX ? static_cast<std::uint32_t>(static_cast<std::int32_t>(v))
                                                       : kNoParentGroup;
      break;
    }
    case 12: fSynchroUID = Value; break;
    case 13: fSynchroData = Value; break;
    case 14: fSynchroMark = Value; break;
    case 15: fCloudUserID = Value; break;
    case 16: fCloudHandle = Value; break;
    default: break;
  }
}

std::u16string TAddressGroup::GetTemplateString(int Plain, int Utf7) {
  const std::u16string u7 = GetIdxAttr(Utf7);
  return u7.empty() ? GetIdxAttr(Plain) : u7;
}

// Both fields must change together: with only the plain one written, GetTemplateString would go on
// returning the older UTF-7 text.
void TAddressGroup::SetTemplateString(int Plain, int Utf7, const std::u16string &V) {
  SetIdxAttr(Plain, V);
  SetIdxAttr(Utf7, V);
}

void TAddressGroup::SetHandle(const std::u16string &Value) {
  // Runs before the store because the book needs the old handle, and when it raises for a
  // duplicate, fHandle stays unchanged.
  if (fOwner) fOwner->RenameHandle(Value, fHandle, this);
  fHandle = Value;
}

// ---- members

int TAddressGroup::Count() { return fItems.Count(); }

TAddressItem *TAddressGroup::GetItem(int Idx) { return static_cast<TAddressItem *>(fItems._GetItem(Idx)); }

// Returns a copy made under the table lock, so callers can walk the IDs without holding it.
std::vector<std::uint32_t> TAddressGroup::MemberIDs() {
  std::lock_guard lock(fItems.TableLock());
  std::vector<std::uint32_t> ids;
  for (const RHashRecord &r : fItems.Entries()) ids.push_back(r.Hash);
  return ids;
}

void TAddressGroup::AddMemberID(std::uint32_t BookID) { fItems.AddObject(nullptr, BookID); }

// Looks at all groups of the book until one hides the contact, since a contact that leaves one
// hiding group may still be in another. A contact without a book ends up visible.
void TAddressGroup::RecalcHidden(TAddressItem &Item) {
  bool hidden = false;
  if (TAddressBook *book = Item.Owner())
    for (int i = 0; i < book->GroupCount() && !hidden; ++i)
      if (TAddressGroup *g = book->GetGroupIdx(i)) hidden = g->HasOption(agoHide) && Item.InGroup(g->fID);
  Item.SetOption(aioHidden, hidden);
}

bool TAddressGroup::AddOne(TAddressItem *Item) {
  // The lock covers both the test and the insertion; otherwise two threads could each find the ID
  // missing and add it twice.
  std::lock_guard lock(fItems.TableLock());
  if (!Item || fItems.HasHash(Item->fBookID)) return false;
  fItems.AddObject(Item, Item->fBookID);
  if (HasOption(agoHide)) Item->SetOption(aioHidden, true);
  Item->fGroups.set(fID);
  return true;
}

bool TAddressGroup::RemoveOne(TAddressItem *Item) {
  if (!Item || !fItems.DeleteObject(Item, Item->fBookID)) return false;
  // The bit goes before RecalcHidden runs, so that this group no longer counts as holding the
  // contact.
  Item->fGroups.reset(fID);
  RecalcHidden(*Item);
  return true;
}

void TAddressGroup::Written() {
  if (fOwner) fOwner->ItemModified(this);
}

bool TAddressGroup::AddItem(TAddressItem *Item) {
  if (!AddOne(Item)) return false;
  Written();
  return true;
}

bool TAddressGroup::AddItems(const std::vector<TAddressItem *> &List) {
  bool any = false;
  // AddOne stands left of || on purpose: the other way round, the first success would
  // short-circuit the call and the remaining contacts would not be added. RemoveItems relies on
  // the same order.
  for (TAddressItem *i : List) any = AddOne(i) || any;
  if (any) Written();
  return any;
}

bool TAddressGroup::RemoveItem(TAddressItem *Item) {
  if (!RemoveOne(Item)) return false;
  Written();
  return true;
}

bool TAddressGroup::RemoveItems(const std::vector<TAddressItem *> &List) {
  bool any = false;
  for (TAddressItem *i : List) any = RemoveOne(i) || any;
  if (any) Written();
  return any;
}

void TAddressGroup::RecalcMembersHidden() {
  // The book's lock is taken before the member table's, never inside it.
  std::bitset<256> hiding;
  // Collects the slot numbers of all hiding groups first, so that each member needs just one mask
  // test below.
  if (fOwner)
    for (int i = 0; i < fOwner->GroupCount(); ++i)
      if (TAddressGroup *g = fOwner->GetGroupIdx(i); g && g->HasOption(agoHide)) hiding.set(g->fID);
  if (!fOwner && HasOption(agoHide)) hiding.set(fID);
  std::lock_guard lock(fItems.TableLock());
  if (fItems.Count() == 0 || !fItems._GetItem(0)) return;
  // A member in groups 3 and 5 with only 5 hiding keeps bit 5 after the mask and is hidden; if
  // neither hides, the flag is cleared. Unbound entries have no contact to mark.
  for (const RHashRecord &r : fItems.Entries())
    if (auto *item = static_cast<TAddressItem *>(r.Data)) item->SetOption(aioHidden, (item->fGroups & hiding).any());
}

void TAddressGroup::SetOptions(std::uint8_t Value) {
  const bool hideChanged = ((fOptions ^ Value) & AgoBit(agoHide)) != 0;
  // Stored before the recomputation, which reads this group's agoHide again through the book.
  fOptions = Value;
  if (hideChanged) RecalcMembersHidden();
}

void TAddressGroup::Reindex(bool BindItems) {
  // The merge below walks members and contacts side by side and needs both in ascending ID order.
  // Without BindItems or without a book, sorting is all that happens.
  fItems.Reindex();
  if (!BindItems || !fOwner) return;
  std::lock_guard global(HashTablesLock());
  std::lock_guard lock(fItems.TableLock());
  int m = 0, c = 0;
  const int contacts = fOwner->Count();
  while (m < fItems.Count()) {
    // The contacts are used up, so every remaining member ID is above the highest contact ID. With
    // members 2, 5, 9 and contacts 2, 7: 2 is bound, 5 stays unbound, 9 is dropped. A book with no
    // contacts yet would lose all member IDs, so load the contacts before binding.
    if (c >= contacts) {
      fItems.AtDelete(m, fItems.Count() - m);
      break;
    }
    const std::uint32_t key = fItems.GetFastHash(m);
    TAddressItem *item = fOwner->GetItem(c);
    if (item->fBookID == key) {
      fItems._SetItem(m, item);
      item->fGroups.set(fID);
      if (HasOption(agoHide)) item->SetOption(aioHidden, true);
      ++m;
      ++c;
    } else if (item->fBookID < key) {
      ++c;
    } else {
      fItems._SetItem(m, nullptr);
      ++m;
    }
  }
}

// ---- nesting

int TAddressGroup::NestingLevel() {
  int level = 1;
  if (!fOwner) return level;
  // Starting with this group in the set ends the climb when parents form a circle: if A and B name
  // each other as parent, A gets level 2.
  std::set<const TAddressGroup *> seen{this};
  for (TAddressGroup *g = fOwner->GroupByBookID(fParentBookID); g && seen.insert(g).second;
       g = fOwner->GroupByBookID(g->fParentBookID))
    ++level;
  return level;
}

std::u16string TAddressGroup::FullPath() {
  std::u16string path;
  if (fOwner) {
    // Climbs from the nearest parent upwards and puts each name in front, which gives "(Main)
    // Work/Team/Dev" for Dev under Team under Work.
    std::set<const TAddressGroup *> seen{this};
    for (TAddressGroup *g = fOwner->GroupByBookID(fParentBookID); g && seen.insert(g).second;
         g = fOwner->GroupByBookID(g->fParentBookID))
      path = g->fName + u"/" + path;
  }
  return u"(" + (fOwner ? fOwner->fName : std::u16string()) + u") " + path + fName;
}

void TAddressGroup::Assign(TAddressGroup &Source) {
  for (int f = 0; f <= 16; ++f) SetIdxAttr(f, Source.GetIdxAttr(f));
  fItems.Clear();
  // The IDs arrive without contacts and are sorted once at the end; GetItem yields no contact for
  // them until Reindex(true) has run.
  for (std::uint32_t id : Source.MemberIDs()) fItems.AddUnsorted(nullptr, id);
  fItems.Reindex();
}

std::u16string TAddressGroup::EmailNameRFC() {
  if (fHandle.find(u',') != std::u16string::npos && (fHandle.empty() || fHandle[0] != u'"'))
    return u"\"" + fHandle + u"\"";
  return fName;
}

// ---- record body

void TAddressGroup::SaveDataToBuffer(std::vector<std::uint8_t> &Buffer, std::int32_t &DataSize) {
  Buffer.clear();
  for (int f = 0; f <= 16; ++f) {
    // No options and no parent are what a new group has: they need no field.
    if (f == 6 && fOptions == 0) continue;
    // The test for an empty text below would not catch these two: unset options read as six blanks
    // and a missing parent as "4294967295".
    if (f == 11 && fParentBookID == kNoParentGroup) continue;
    const std::string v = Utf16ToUtf8(GetIdxAttr(f));
    if (!v.empty()) addrbook::PutField(Buffer, f, v);
  }
  // One snapshot supplies both the count and the IDs, so they agree even if the table changes
  // meanwhile. Members 3 and 8 are written as -1, 2, 3, 8, -10.
  const std::vector<std::uint32_t> ids = MemberIDs();
  addrbook::PutInt(Buffer, -1);
  addrbook::PutInt(Buffer, static_cast<std::int32_t>(ids.size()));
  for (std::uint32_t id : ids) addrbook::PutInt(Buffer, static_cast<std::int32_t>(id));
  addrbook::PutInt(Buffer, -10);
  DataSize = static_cast<std::int32_t>(Buffer.size());
}

void TAddressGroup::LoadDataFromBuffer(const std::uint8_t *Buffer, std::int32_t Size) {
  addrbook::TBodyReader r(Buffer, Size);
  std::int32_t n = 0;
  std::string bytes;
  while (r.ReadInt(n) && n != -10) {
    if (n == -1) {
      fItems.Clear();
      std::int32_t count = 0, id = 0;
      // A negative count, or one past the body, ends it with the IDs that are there.
      if (!r.ReadInt(count) || count < 0) break;
      for (std::int32_t i = 0; i < count && r.ReadInt(id); ++i)
        fItems.AddUnsorted(nullptr, static_cast<std::uint32_t>(id));
      fItems.Reindex();
    } else if (static_cast<std::uint32_t>(n) <= 16) {
      // Only 0 to 16 get here: the unsigned comparison also turns away negative numbers, as -2
      // becomes 4294967294.
      std::int32_t len = 0;
      if (!r.ReadInt(len) || !r.ReadBytes(len, bytes)) break;
      // An empty field leaves the present value alone. In a body from SaveDataToBuffer the options
      // precede the member list, so a new group has no one to hide yet; Reindex(true) hides the
      // contacts as it binds them.
      if (len > 0) SetIdxAttr(n, DecodeUtf8OrAnsi(bytes));
    }
  }
}

std::shared_ptr<IPLXAddrBookGroup> TAddressGroup::PlxIntf() {
  // Created on first use and then kept, so later calls share the same object.
  if (!fPlxIntf) fPlxIntf = AddrBookPluginServices().CreateGroupIntf(this);
  return fPlxIntf;
}

// ---- helpers on a book's groups

std::u16string SanitizeHandle(const std::u16string &Text) {
  std::u16string s = TrimW(Text);
  // Each character is replaced by exactly one other: "R+D (EU)" becomes "R#D_[EU]". The plus has
  // to go because ResolveGroupHandles splits at it. Different texts can end up as the same handle,
  // such as "a b" and "a_b".
  for (char16_t &c : s) switch (c) {
      case u' ': c = u'_'; break;
      case u'"': c = u'\''; break;
      case u'(': case u'<': c = u'['; break;
      case u')': case u'>': c = u']'; break;
      case u'+': c = u'#'; break;
      case u',': c = u'`'; break;
      case u'\\': c = u'/'; break;
      case u'|': c = u'!'; break;
      default: break;
    }
  return s;
}

void ResolveGroupHandles(const std::u16string &Text, TAddressBook &Book, std::vector<TAddressGroup *> &Groups,
                         std::vector<std::u16string> *Unresolved) {
  std::size_t start = 0;
  while (start <= Text.size()) {
    std::size_t plus = Text.find(u'+', start);
    // The last piece runs to the end of the text; start then becomes size + 1 and ends the loop.
    // "sales + +ops" gives "sales", an empty piece that is skipped, and "ops".
    if (plus == std::u16string::npos) plus = Text.size();
    const std::u16string piece = TrimW(std::u16string_view(Text).substr(start, plus - start));
    start = plus + 1;
    if (piece.empty() || piece == u"+") continue;
    if (TAddressGroup *g = Book.GroupByHandle(piece)) {
      if (std::find(Groups.begin(), Groups.end(), g) == Groups.end()) Groups.push_back(g);
    } else if (Unresolved) {
      Unresolved->push_back(piece);
    }
  }
}

void CollectSubGroups(TAddressBook &Book, std::vector<TAddressGroup *> &Groups) {
  // Groups grows while it is walked, so the size is read anew each round and entries are reached
  // by index, which survives a reallocation. From A alone, round 0 appends its child B and round 1
  // appends B's child C. The duplicate check also ends the walk when parents form a circle.
  for (std::size_t i = 0; i < Groups.size(); ++i)
    for (int k = 0; k < Book.GroupCount(); ++k) {
      TAddressGroup *g = Book.GetGroupIdx(k);
      if (g && g->fParentBookID == Groups[i]->fBookID && std::find(Groups.begin(), Groups.end(), g) == Groups.end())
        Groups.push_back(g);
    }
}

// Looks for direct children only and stops at the first one.
bool HasSubGroups(TAddressBook &Book, TAddressGroup &Group) {
  for (int k = 0; k < Book.GroupCount(); ++k)
    if (TAddressGroup *g = Book.GetGroupIdx(k); g && g->fParentBookID == Group.fBookID) return true;
  return false;
}
