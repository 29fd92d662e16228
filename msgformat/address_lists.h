#pragma once
// Address items and address lists: the form in which From, To, Cc and the
// other address fields are handled everywhere, read from header values
// through the RFC 822 token list and written back as header text. Also the
// small helpers that split, quote and unquote address texts.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ansi_strings.h"
#include "foundation/streams.h"
#include "foundation/string_container.h"
#include "msgformat/header_encoding.h"
#include "msgformat/rfc822_tokens.h"

// The plug-in interface objects that stand for an address and an address
// list; the plug-in interface creates and uses them, the items only keep them.
class IPLXAddress {
public:
  virtual ~IPLXAddress() = default;
};
class IPLXAddressList {
public:
  virtual ~IPLXAddressList() = default;
};

// One address: its five parts as numbered 8-bit strings.
class TRFCAddressItem : public TStringContainer {
public:
  enum : std::int32_t { idName = 1, idPath = 2, idMailbox = 3, idDomain = 4, idComment = 5 };

  // Raw parts: the name with its quotes and undecoded encoded words, the
  // source route without its ':', the comments with their parentheses.
  std::string Name() { return GetItem(idName); }
  void SetName(const std::string &V) { SetItem(idName, V); }
  std::string Path() { return GetItem(idPath); }
  void SetPath(const std::string &V) { SetItem(idPath, V); }
  std::string Mailbox() { return GetItem(idMailbox); }
  void SetMailbox(const std::string &V) { SetItem(idMailbox, V); }
  std::string Domain() { return GetItem(idDomain); }
  void SetDomain(const std::string &V) { SetItem(idDomain, V); }
  std::string Comment() { return GetItem(idComment); }
  void SetComment(const std::string &V) { SetItem(idComment, V); }

  // International forms of the address parts.
  std::u16string PathW();
  void SetPathW(const std::u16string &V);
  std::u16string MailboxW();
  void SetMailboxW(const std::u16string &V);
  std::u16string DomainW();
  void SetDomainW(const std::u16string &V);
  std::u16string AddrW();

  // Name and comment with their encoded words decoded (specials quoted).
  std::string NameDecodedA();
  std::u16string NameDecodedW();
  void SetNameDecodedW(const std::u16string &V);
  std::string CommentDecodedA();
  std::u16string CommentDecodedW();
  void SetCommentDecodedW(const std::u16string &V);
  // Reads nothing and stores nothing.
  std::u16string CommentW() { return {}; }
  void SetCommentW(const std::u16string &) {}

  // [Path:]Mailbox[@Domain], "Postmaster" for an empty mailbox.
  std::string Addr();
  // Name <Addr> Comment, raw.
  std::string NameWithAddr();
  std::u16string NameWithAddrW();

  const std::shared_ptr<IPLXAddress> &PlxIntf() const;
  void SetPlxIntf(std::shared_ptr<IPLXAddress> V);

private:
  // Held apart: a list may have many thousands of items, and few of them
  // ever get an interface object.
  std::unique_ptr<std::shared_ptr<IPLXAddress>> fPlxIntf;
};

// Expands the handle of an address-book group into its members' addresses
// (appended to Members); the address book sets it. A recipient "handle
// <list>" read into an address list stands for the group's members then.
using TGroupMembersHook = std::function<void(const std::u16string &Handle, std::vector<std::u16string> &Members)>;
TGroupMembersHook &GroupMembersHook();

// A list that owns its address items.
class TRFCAddressList : public TObject {
public:
  TRFCAddressList() = default;
  TRFCAddressList(const TRFCAddressList &) = delete;
  TRFCAddressList &operator=(const TRFCAddressList &) = delete;

  int Count() const { return static_cast<int>(fItems.size()); }
  void Clear() { fItems.clear(); }
  void DeleteAddr(int Index);
  // Moves the item at Cur to New, and swaps two items; nothing for an index out of range.
  void MoveAddr(int Cur, int New);
  void ExchangeAddr(int A, int B);
  // The item, or the shared empty item for an index out of range (never freed or changed by callers).
  TRFCAddressItem *GetAddress(int Idx) const;
  // Appends a new empty item and answers it.
  TRFCAddressItem *AddItem();
  // A copy of every item of A (nothing when A is null).
  void Assign(const TRFCAddressList *A);

  // Appends the addresses of a header value.
  void AddFromString(std::string_view S);
  // The UTF-16 form: display names and comments that are not plain ASCII are
  // stored as encoded words.
  void AddFromString(std::u16string_view WS);
  // Appends the addresses read from L from Idx on. L is read once, one
  // address at a time, and forgets the tokens behind the address being read
  // (TRFCTokenList::Forget): it is used up for any later reader.
  void AddFromList(const TRFCTokenList &L, int Idx);
  // Drops later addresses with the same path, mailbox and domain, keeping
  // the one that stores more.
  void RemoveDuplicates();
  // Header text of the addresses of AList, appended to this list first:
  // names and comments that are not plain ASCII as encoded words of CSet
  // (the default converter when null; names fall back to UTF-8 where CSet
  // cannot hold them) in the given mode, international addresses in their
  // ASCII form, joined by ", " and, with Wrap, folded before 76 columns.
  std::string EncodeTextW(std::u16string_view AList, TAbstractXLAT *CSet, THeaderEncodingMode Encoding, bool Wrap);

  std::string GetName(int Idx) const { return GetAddress(Idx)->Name(); }
  void SetName(int Idx, const std::string &V) { if (InRange(Idx)) GetAddress(Idx)->SetName(V); }
  std::string GetPath(int Idx) const { return GetAddress(Idx)->Path(); }
  void SetPath(int Idx, const std::string &V) { if (InRange(Idx)) GetAddress(Idx)->SetPath(V); }
  std::string GetMailbox(int Idx) const { return GetAddress(Idx)->Mailbox(); }
  void SetMailbox(int Idx, const std::string &V) { if (InRange(Idx)) GetAddress(Idx)->SetMailbox(V); }
  std::string GetDomain(int Idx) const { return GetAddress(Idx)->Domain(); }
  void SetDomain(int Idx, const std::string &V) { if (InRange(Idx)) GetAddress(Idx)->SetDomain(V); }
  std::string GetComment(int Idx) const { return GetAddress(Idx)->Comment(); }
  void SetComment(int Idx, const std::string &V) { if (InRange(Idx)) GetAddress(Idx)->SetComment(V); }
  std::string GetNameDecodedA(int Idx) const { return GetAddress(Idx)->NameDecodedA(); }
  std::u16string GetNameDecodedW(int Idx) const { return GetAddress(Idx)->NameDecodedW(); }
  void SetNameDecodedW(int Idx, const std::u16string &V) { if (InRange(Idx)) GetAddress(Idx)->SetNameDecodedW(V); }
  std::string GetCommentDecodedA(int Idx) const { return GetAddress(Idx)->CommentDecodedA(); }
  std::u16string GetCommentDecodedW(int Idx) const { return GetAddress(Idx)->CommentDecodedW(); }
  void SetCommentDecodedW(int Idx, const std::u16string &V) {
    if (InRange(Idx)) GetAddress(Idx)->SetCommentDecodedW(V);
  }
  std::u16string GetPathW(int Idx) const { return GetAddress(Idx)->PathW(); }
  std::u16string GetMailboxW(int Idx) const { return GetAddress(Idx)->MailboxW(); }
  std::u16string GetDomainW(int Idx) const { return GetAddress(Idx)->DomainW(); }
  std::u16string GetCommentW(int Idx) const { return GetAddress(Idx)->CommentW(); }
  std::string GetAddr(int Idx) const { return GetAddress(Idx)->Addr(); }
  std::u16string GetAddrW(int Idx) const { return GetAddress(Idx)->AddrW(); }
  std::string GetNameWithAddr(int Idx) const { return GetAddress(Idx)->NameWithAddr(); }
  std::u16string GetNameWithAddrW(int Idx) const { return GetAddress(Idx)->NameWithAddrW(); }

  // A 32-bit little-endian count, then each item's string-container form.
  // Both do nothing for a null stream; loading clears first and stops quietly
  // when the count cannot be read or is not above 0.
  void SaveToStream(TStream *S) const;
  void LoadFromStream(TStream *S);

  const std::shared_ptr<IPLXAddressList> &PlxIntf() const { return fPlxIntf; }
  void SetPlxIntf(std::shared_ptr<IPLXAddressList> V) { fPlxIntf = std::move(V); }

  int DefaultXlat = 0;  // kept for the plug-in interface; nothing reads it

private:
  bool InRange(int Idx) const { return Idx >= 0 && Idx < Count(); }
  std::vector<std::unique_ptr<TRFCAddressItem>> fItems;
  std::shared_ptr<IPLXAddressList> fPlxIntf;
};

// The shared empty item that out-of-range reads answer.
TRFCAddressItem *EmptyAddressItem();
// The program's own pseudo-addresses, as address parts: "LIST" (a group of
// the address book) and "FILE" (an address file), in any case, blanks around
// them ignored. The message writer expands them; they are never taken over
// from a received message.
bool IsPseudoAddress(std::string_view Addr);

// ---- Quoting helpers

// Every double quote removed; a '\' removed and the character after it kept.
std::string Unquote(std::string_view S);
std::u16string UnquoteW(std::u16string_view S);
// S between double quotes (escaped in quoted mode) when it holds an RFC 822 special.
std::string QuoteIfNeeded(std::string_view S);
// The same test (characters above 254 never count); only '"' and '\' are escaped.
std::u16string QuoteIfNeededW(std::u16string_view S);
// Unquote(S), unless that leaves ',', ':', ';' or '<' outside quotes: then S.
std::string UnquoteDisplayName(std::string_view S);

// ---- Splitting helpers

// The display name (or the comment without its parentheses) and the address
// of the first address of S; each falls back to the other when empty.
void SplitAddress(std::string_view S, std::string &Name, std::string &Addr);
void SplitAddressW(std::u16string_view S, std::u16string &Name, std::u16string &Addr);
std::u16string ExtractAddressW(std::u16string_view S);
// S cut at ',' and ';' outside quotes and comments, pieces trimmed, empty
// ones dropped; null when nothing remains.
std::unique_ptr<TAnsiStringList> SplitAddressList(std::string_view S);
std::unique_ptr<TStringList> SplitAddressListW(std::u16string_view S);
// Pieces between ',' and ';' outside quotes, leading blanks skipped, quotes
// dropped, '\' adding the next character; non-empty pieces are added.
void SplitQuotedList(std::string_view S, TAnsiStrings &List);
// Cut at every ',' and ';'; pieces trimmed and added, empty ones included
// (a trailing separator adds nothing).
void SplitListSimple(std::string_view S, TAnsiStrings &List);

// EncodeTextW on a temporary list.
void EncodeAddressListW(std::u16string_view AList, TAbstractXLAT *CSet, THeaderEncodingMode Encoding,
                        std::string &Result, bool Wrap);

// One text of address Index of the list.
using TAddressTextGetter = std::function<void(TRFCAddressList &List, int Index, std::u16string &Text)>;
// The 8-bit NameWithAddr widened through the ANSI code page.
void GetNameWithAddrAnsiW(TRFCAddressList &List, int Index, std::u16string &Text);
// AddrW lower-cased.
void GetAddrLowerW(TRFCAddressList &List, int Index, std::u16string &Text);
// The texts Getter gives for the addresses of WS, added to List (a new list
// when List is null); answers the list.
TStrings *AddressListToStrings(std::u16string_view WS, const TAddressTextGetter &Getter, TStrings *List);

// True when S holds a byte below 31 or at or above 128.
bool NeedsHeaderEncoding(std::string_view S);
// True when S holds a character below 31 or above 127.
bool NeedsHeaderEncodingW(std::u16string_view S);
