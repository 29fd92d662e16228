#pragma once
// A group of contacts of one book (TAddressGroup): its numbered fields, the
// member table kept on both sides (the group's table of contact IDs and the
// contacts' membership bits), the hidden flag of members of hiding groups,
// nesting through parent IDs and the group's record body. Beside it the
// helpers on a book's groups: handles made safe, handle lists resolved,
// descendants collected.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "addrbook/addrbook_plugins.h"
#include "addrbook/book_entry.h"
#include "foundation/hash_tables.h"

class TAddressBook;
class TAddressItem;

// Options of a group (bit numbers).
enum TAGroupOption : std::uint8_t { agoMenu = 0, agoHide = 1, ago_New = 2, ago_Reply = 3, ago_Forward = 4, ago_Charset = 5 };
constexpr std::uint8_t AgoBit(TAGroupOption O) { return static_cast<std::uint8_t>(1u << O); }

constexpr std::uint32_t kNoParentGroup = 0xFFFFFFFFu;

class TAddressGroup : public TAExpandItem {
public:
  explicit TAddressGroup(TAddressBook *AOwner = nullptr);
  ~TAddressGroup() override;
  TAddressGroup(const TAddressGroup &) = delete;
  TAddressGroup &operator=(const TAddressGroup &) = delete;

  int ObjectID() const override { return kBookEntryGroup; }
  int ExpansionSize() const override { return 1024; }

  // Fields 0..16: name, handle, the three templates, comment, option string,
  // character set, the templates in UTF-7, parent ID, the synchronisation
  // identifier, data and marker, the cloud user and handle.
  std::u16string GetIdxAttr(int Idx);
  void SetIdxAttr(int Idx, const std::u16string &Value);
  std::u16string GetStrItem(int Idx) override { return GetIdxAttr(Idx); }
  void SetStrItem(int Idx, const std::u16string &Value) override { SetIdxAttr(Idx, Value); }

  // Templates: the UTF-7 form when there is one, else the plain one; set writes both.
  std::u16string NewTemplateW() { return GetTemplateString(2, 8); }
  std::u16string ReplyTemplateW() { return GetTemplateString(3, 9); }
  std::u16string ForwardTemplateW() { return GetTemplateString(4, 10); }
  void SetNewTemplateW(const std::u16string &V) { SetTemplateString(2, 8, V); }
  void SetReplyTemplateW(const std::u16string &V) { SetTemplateString(3, 9, V); }
  void SetForwardTemplateW(const std::u16string &V) { SetTemplateString(4, 10, V); }

  // Members: the bound contact at Idx (none while unbound or out of range).
  int Count();
  TAddressItem *GetItem(int Idx);
  bool HasMember(std::uint32_t BookID) { return fItems.HasHash(BookID); }
  // Adds without duplicates; true when added, and the group is then written.
  bool AddItem(TAddressItem *Item);
  // Adds each; writes the group once when any was added.
  bool AddItems(const std::vector<TAddressItem *> &List);
  bool RemoveItem(TAddressItem *Item);
  bool RemoveItems(const std::vector<TAddressItem *> &List);
  // Sorts the member table; with BindItems binds the members to the book's
  // contacts, keeps an unknown ID below the highest contact ID unbound and
  // drops the IDs above it.
  void Reindex(bool BindItems);
  // The member IDs in table order.
  std::vector<std::uint32_t> MemberIDs();
  // Adds an unbound member ID (loading, Assign).
  void AddMemberID(std::uint32_t BookID);

  std::uint8_t Options() const { return fOptions; }
  bool HasOption(TAGroupOption O) const { return (fOptions & AgoBit(O)) != 0; }
  // Stores the options; a change of agoHide recomputes aioHidden of the members.
  void SetOptions(std::uint8_t Value);
  const std::u16string &Handle() const { return fHandle; }
  // Renames the handle in the book (may raise EAddrBookDuplicate), then stores it.
  void SetHandle(const std::u16string &Value);

  // 1 for a top-level group, one more for each ancestor; stops at a missing or repeated parent.
  int NestingLevel();
  // "(book) " and the ancestors' names from the top, each followed by "/", then the name.
  std::u16string FullPath();
  // Copies fields 0..16 and the member IDs (unbound).
  void Assign(TAddressGroup &Source);

  std::u16string EmailNameRFC() override;
  std::u16string EmailNameDisplay() override { return EmailNameRFC(); }
  std::u16string EmailAddressRFC(int) override { return fHandle + u" <list>"; }
  std::u16string EmailAddressDisplay(int) override { return fHandle + u" <list>"; }

  // The record body: fields 0..16, -1 with the member count and IDs, then -10.
  void SaveDataToBuffer(std::vector<std::uint8_t> &Buffer, std::int32_t &DataSize) override;
  void LoadDataFromBuffer(const std::uint8_t *Buffer, std::int32_t Size) override;

  std::shared_ptr<IPLXAddrBookGroup> PlxIntf();
  TAddressBook *Owner() const { return fOwner; }
  // Sets aioHidden of a contact exactly when a hiding group of its book holds it.
  static void RecalcHidden(TAddressItem &Item);

  std::u16string fNewTemplateW, fReplyTemplateW, fForwardTemplateW;
  std::string fNewTemplateUTF7, fReplyTemplateUTF7, fForwardTemplateUTF7;
  std::uint8_t fID = 0;  // slot number 1..255; membership bit of the contacts
  std::u16string fComment;
  std::string fCharset;
  TAddressBook *fOwner = nullptr;
  std::uint32_t fParentBookID = kNoParentGroup;
  std::u16string fSynchroUID, fSynchroData, fSynchroMark, fCloudUserID, fCloudHandle;
  bool Deleted = false;

private:
  friend class TAddressBook;
  bool AddOne(TAddressItem *Item);
  bool RemoveOne(TAddressItem *Item);
  void RecalcMembersHidden();
  void Written();
  std::u16string GetTemplateString(int Plain, int Utf7);
  void SetTemplateString(int Plain, int Utf7, const std::u16string &V);

  std::u16string fHandle;
  std::uint8_t fOptions = 0;
  THashTable fItems;  // key: the contact's fBookID, object: the contact (none while unbound)
  std::shared_ptr<IPLXAddrBookGroup> fPlxIntf;
};

// Trimmed, with blank, double quote, brackets, plus, comma, backslash and bar replaced.
std::u16string SanitizeHandle(const std::u16string &Text);
// The groups of a "+"-separated handle list, each once; handles of no group go to Unresolved.
void ResolveGroupHandles(const std::u16string &Text, TAddressBook &Book, std::vector<TAddressGroup *> &Groups,
                         std::vector<std::u16string> *Unresolved = nullptr);
// Appends every descendant of the listed groups.
void CollectSubGroups(TAddressBook &Book, std::vector<TAddressGroup *> &Groups);
// True when some group of the book names Group as its parent.
bool HasSubGroups(TAddressBook &Book, TAddressGroup &Group);
