#pragma once
// TMailMessage: the in-memory header record of one stored message, what the
// message list draws and what filters, searches and actions test. Its texts
// are numbered items of a TStringContainer; fixed fields, the 32-bit message
// flags of the index record and 64 user flags sit beside them, and decoded
// values are cached in items of the record itself with a flag each. Records
// are shared by use count: a new record starts at 0 and belongs to its
// creator (which frees it with Free); every holder raises the count with
// IncUse and lets go with DecUse, and the last release frees it.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/streams.h"
#include "foundation/string_container.h"
#include "model/model_services.h"

class TFolderBase;
class TMailFolder;
class TUser;
class TRFCMessage;

PELLAM_EXCEPTION_CLASS(EMessageRefUseError, Exception);

// In-memory flags of a record, never stored.
enum T_MailMsgFlag : int {
  mmf_DateConverted, mmf_RcvDateConverted, mmf_FromCvt, mmf_ToCvt, mmf_SubjCvt, mmf_FromOrig, mmf_ToOrig,
  mmf_SubjOrig, mmf_OrgCvt, mmf_OrgOrig, mmf_External, mmf_Memo, mmf_MemoEx, mmf_HasMemo, mmf_CommentOrig,
  mmf_CommentCvt, mmf_HistoryPark, mmf_CustomData, mmf_IsReply, mmf_FromW, mmf_ToW, mmf_SubjW, mmf_ReplyW,
  mmf_TagsW, mmf_AttachCount, mmfOKAttachList, mmfLoading, mmfLoadingChecked, mmf_TagsLoaded,
  mmf_ModDateConverted, mmf_GotDrawColor, mmf_GotToDomain, mmf_GotFromDomain, mmf_GotWTo, mmf_AsciiWTo,
  mmf_GotWFrom, mmf_AsciiWFrom, mmf_GotWReply, mmf_AsciiWReply, mmf_GotAnnounce, mmfIsRssItem, mmfRSSCheck,
};
using T_MailMsgFlags = std::uint64_t;

// Message flags (the index record's Flags word).
namespace mmflag {
constexpr std::uint32_t Deleted = 0x00000001;
constexpr std::uint32_t Read = 0x00000002;
constexpr std::uint32_t Replied = 0x00000004;
constexpr std::uint32_t Parked = 0x00000008;
constexpr std::uint32_t Attach = 0x00000010;
constexpr std::uint32_t AttachMask = 0x00000030;
constexpr std::uint32_t Flagged = 0x00000040;
constexpr std::uint32_t Forwarded = 0x00000080;
constexpr std::uint32_t Partial = 0x00000100;
constexpr std::uint32_t PKCS7Sig = 0x00000800;
constexpr std::uint32_t RcptCfmd = 0x00002000;
constexpr std::uint32_t PKCS7Enc = 0x00004000;
constexpr std::uint32_t Delayed = 0x00008000;
constexpr std::uint32_t Remote = 0x00010000;
constexpr std::uint32_t RemoteTxtOnly = 0x00020000;
constexpr std::uint32_t ChatMsg = 0x00200000;
constexpr std::uint32_t RemoteHdrOnly = 0x00400000;
constexpr std::uint32_t NeedReadingConfirm = 0x00800000;
constexpr std::uint32_t InReply = 0x01000000;
constexpr std::uint32_t TimesAreUtc = 0x08000000;  // index record only
}  // namespace mmflag

class TMailMessage;

// A list of records with the counts its users keep; any change asks for the total again.
class TMailMsgList {
public:
  int Count() const { return static_cast<int>(fItems.size()); }
  TMailMessage *Items(int Idx) const { return fItems[static_cast<std::size_t>(Idx)]; }
  void Add(TMailMessage *M) {
    fItems.push_back(M);
    fTotal = -1;
  }
  void Clear() {
    fItems.clear();
    fTotal = -1;
  }
  std::vector<TMailMessage *> &List() {
    fTotal = -1;
    return fItems;
  }
  std::int32_t fUnread = 0;
  TDateTime fDate = 0;
  std::int32_t fTotal = -1;

private:
  std::vector<TMailMessage *> fItems;
};

// The parsed tags of a message, made by the tag manager from the tag text
// (MessageTagHooks); reference counted, freed by the last DecUse.
class TMessageTags {
public:
  virtual ~TMessageTags() = default;
  virtual void IncUse() = 0;
  virtual void DecUse() = 0;
  virtual int Count() const = 0;
  // The colour group the tags give; AOverride when it overrides the message's own.
  virtual bool FindColorGroup(std::uint32_t &AGroupID, bool &AOverride) = 0;
};

// The tag manager (search, subsystem 22) parses tag text; without it no
// message has parsed tags.
struct TMessageTagHooks {
  std::function<TMessageTags *(const std::u16string &Text)> ParseTags = [](const std::u16string &) {
    return static_cast<TMessageTags *>(nullptr);
  };
};
TMessageTagHooks &MessageTagHooks();

class TMailMessage : public TStringContainer {
public:
  TMailMessage();
  TMailMessage(const TMailMessage &) = delete;
  TMailMessage &operator=(const TMailMessage &) = delete;

  // Lifetime
  virtual TMailMessage *CreateInstance() const { return new TMailMessage(); }
  TMailMessage *Duplicate() const;
  // A new record with one use holding this one's place in its base, flags,
  // dates, size and priority but only the texts under Items (their decoded
  // forms are made again when asked): what a holder keeping many messages
  // for long needs of each, without the rest of a freshly stored record.
  TMailMessage *SummaryCopy(std::initializer_list<std::int32_t> Items) const;
  // The same fields with every text left where Source keeps the message's
  // stored texts (under its base UID): they are read when first asked for.
  // For a record of a message just stored, whose texts are those stored.
  TMailMessage *ThinCopy(TLazyTextSource &Source) const;
  void IncUse();
  // Lowers the use count; the release that reaches 0 frees the record.
  void DecUse();
  // A counted record is shared (count raised); an uncounted one is copied.
  TMailMessage *_Copy(bool IncUseCount);
  // Frees a record nobody counts; a counted one raises EMessageRefUseError and stays.
  void Free();
  std::int32_t UseCount() const { return fReferenceCount.load(); }
  // Asks for the record's use count and list fields ahead of a loop's turn:
  // the records of a long list lie apart on the heap.
  void PrefetchUse() const {
    __builtin_prefetch(&fReferenceCount, 1);
    __builtin_prefetch(&BaseIdx);
  }
  // Sets the use count as it stands, without freeing, and answers the old one
  // (for code that lends a record for a while, such as load filters).
  std::int32_t ExchangeUseCount(std::int32_t V) { return fReferenceCount.exchange(V); }
  bool HasPlxIntf() const {
    const TRareFields *r = RareIf();
    return r && r->PlxIntf != nullptr;
  }
  void ReleasePlxIntf() {
    if (TRareFields *r = RareIf()) r->PlxIntf.reset();
  }

  // Items
  std::string GetItem(std::int32_t ID) override;
  void SetItem(std::int32_t ID, const std::string &V) override;
  void Clear() override;
  void Assign(const TObject *Source) override;

  std::string ID() { return GetItem(7); }
  void SetID(const std::string &V) { SetItem(7, V); }
  std::string Ref() { return GetItem(9); }
  void SetRef(const std::string &V) { SetItem(9, V); }
  std::string RefList() { return GetItem(32); }
  // The same three without a copy, for loops over many records (threading):
  // valid until the record next changes.
  std::string_view IDView() const { return ItemView(7); }
  std::string_view RefView() const { return ItemView(9); }
  std::string_view RefListView() const { return ItemView(32); }
  // Ask the processor for the record, and once it is at hand for its texts
  // (the stored texts and the cached wide one): loops over many records call
  // them for records a few steps ahead, as the records lie apart in memory.
  void PrefetchRecord() const {
    for (std::size_t at = 0; at < sizeof(TMailMessage); at += 64) __builtin_prefetch(reinterpret_cast<const char *>(this) + at);
  }
  void PrefetchTexts() const {
    TStringContainer::PrefetchTexts();
    if (fCache) __builtin_prefetch(fCache.get());
  }
  void SetRefList(const std::string &V) { SetItem(32, V); }
  std::string ContentType() { return GetItem(19); }
  std::string CustomData() { return GetItem(41); }
  void SetCustomData(const std::string &V) { SetItem(41, V); }
  std::string FromAddr() { return GetItem(5); }
  void SetFromAddr(const std::string &V) { SetItem(5, V); }
  std::string ReplyAddr();
  void SetReplyAddr(const std::string &V);
  std::string ToAddr();
  void SetToAddr(const std::string &V);

  // Decoded values
  std::u16string SubjW();
  std::u16string ToNameW();
  std::u16string FromName();
  std::u16string ReplyName();
  std::u16string Comment();
  std::u16string Organization();
  std::u16string CutResSubj();
  // CutResSubj without a copy: valid until the record's next decoded value or change.
  std::u16string_view CutResSubjView();
  // Asks the processor ahead for what CutResSubjView reads of a record met
  // soon, in three steps some records apart: Step 0 the record's place of
  // its text cache, Step 1 the cache, Step 2 the cached text's characters.
  void PrefetchCutResSubj(int Step) const {
    if (Step == 0) {
      __builtin_prefetch(&fCache);
    } else if (Step == 1) {
      if (fCache) __builtin_prefetch(fCache.get());
    } else if (fCache && fCache->WSIdx == 49) {
      const char16_t *p = fCache->WS.data();
      asm volatile("" : "+r"(p));  // GCC drops the prefetch of this address otherwise
      __builtin_prefetch(p);
    }
  }
  std::u16string FromAddrW();
  // The sender's name and address as FromName and FromAddrW answer them, but
  // leaving the record as it was: nothing is written, so nothing decoded
  // stays behind and a record reading a shared form goes on without a copy
  // (a record just stored is kept in memory for long and most are never drawn).
  void DecodedSender(std::u16string &Name, std::u16string &Addr) const;
  // The subject as SubjW answers it, leaving the record as it was: the list
  // paints each row it shows with it, and rows painted once stay in memory.
  std::u16string DecodedSubject() const;
  // The sender's and the recipients' names as FromName and ToNameW answer
  // them, leaving the record as it was, for the same reason.
  std::u16string DecodedFromName() const { return DecodedText(6, 46, mmf_FromW, true); }
  std::u16string DecodedToName() const { return DecodedText(15, 45, mmf_ToW, true); }
  std::u16string ToAddrW();
  std::u16string ReplyAddrW();
  void SetFromAddrW(const std::u16string &W);
  void SetToAddrW(const std::u16string &W);
  void SetReplyAddrW(const std::u16string &W);
  void ResetCvt();
  void ResetAll();
  // Forgets the converted date texts only.
  void ResetTime();

  std::string ServerStrUID() { return GetItem(20); }
  void SetServerStrUID(const std::string &V);
  void SetServerDwordUID(bool ResetStrUID, std::int64_t Value);
  std::uint32_t ServerDwordUID() const { return fServerDwordUID; }

  std::u16string FileName();
  void SetFileName(const std::u16string &V);
  std::int64_t FilePos64();
  void SetFilePos64(std::int64_t V);
  std::int64_t FileSize64();
  void SetFileSize64(std::int64_t V);
  // The size the message has on its server (IMAP RFC822.SIZE), kept in item
  // 84 while the stored bytes are only its header or parts; 0 when unknown.
  std::int64_t ServerSize();
  void SetServerSize(std::int64_t V);

  std::u16string MemoW();
  void SetMemoW(const std::u16string &V);
  std::u16string MemoExW();

  // Flags
  std::uint32_t BaseFlags() const { return fBaseFlags; }
  void SetBaseFlags(std::uint32_t V) { fBaseFlags = V; }
  bool Deleted() const { return fBaseFlags & mmflag::Deleted; }
  void SetDeleted(bool V) { SetBit(mmflag::Deleted, V); }
  bool Unread() const { return !(fBaseFlags & mmflag::Read); }
  void SetUnread(bool V) { SetBit(mmflag::Read, !V); }
  bool Replied() const { return fBaseFlags & mmflag::Replied; }
  void SetReplied(bool V) { SetBit(mmflag::Replied, V); }
  bool Parked() const { return fBaseFlags & mmflag::Parked; }
  void SetParked(bool V) { SetBit(mmflag::Parked, V); }
  bool Attach() const { return (fBaseFlags & mmflag::AttachMask) == mmflag::Attach; }
  void SetAttach(bool V);
  bool Flagged() const { return fBaseFlags & mmflag::Flagged; }
  void SetFlagged(bool V) { SetBit(mmflag::Flagged, V); }
  bool Forwarded() const { return fBaseFlags & mmflag::Forwarded; }
  void SetForwarded(bool V) { SetBit(mmflag::Forwarded, V); }
  bool IsPartial() const { return fBaseFlags & mmflag::Partial; }
  void SetIsPartial(bool V) { SetBit(mmflag::Partial, V); }
  bool HasPKCS7Sig() const { return fBaseFlags & mmflag::PKCS7Sig; }
  void SetHasPKCS7Sig(bool V) { SetBit(mmflag::PKCS7Sig, V); }
  bool RcptCfmd() const { return fBaseFlags & mmflag::RcptCfmd; }
  bool HasPKCS7Enc() const { return fBaseFlags & mmflag::PKCS7Enc; }
  void SetHasPKCS7Enc(bool V) { SetBit(mmflag::PKCS7Enc, V); }
  bool Delayed() const { return fBaseFlags & mmflag::Delayed; }
  bool Remote() const { return fBaseFlags & mmflag::Remote; }
  void SetRemote(bool V) { SetBit(mmflag::Remote, V); }
  bool RemoteTxtOnly() const { return fBaseFlags & mmflag::RemoteTxtOnly; }
  void SetRemoteTxtOnly(bool V) { SetBit(mmflag::RemoteTxtOnly, V); }
  bool IsChatMsg() const { return fBaseFlags & mmflag::ChatMsg; }
  void SetIsChatMsg() { SetBit(mmflag::ChatMsg, true); }
  bool RemoteHdrOnly() const { return fBaseFlags & mmflag::RemoteHdrOnly; }
  void SetRemoteHdrOnly(bool V) { SetBit(mmflag::RemoteHdrOnly, V); }
  bool NeedReadingConfirm() const { return fBaseFlags & mmflag::NeedReadingConfirm; }
  void SetNeedReadingConfirm(bool V) { SetBit(mmflag::NeedReadingConfirm, V); }
  bool IsInReply() const { return fBaseFlags & mmflag::InReply; }
  void SetIsInReply(bool V) { SetBit(mmflag::InReply, V); }
  bool IsLocal() const {
    return !(fBaseFlags & (mmflag::Remote | mmflag::RemoteTxtOnly | mmflag::RemoteHdrOnly));
  }
  std::int64_t UserFlags() const {
    const TRareFields *r = RareIf();
    return r ? r->UserFlags : 0;
  }
  void SetUserFlags(std::int64_t V) {
    if (RareIf() || V != 0) Rare().UserFlags = V;
  }
  bool HasFlag(T_MailMsgFlag F) const { return (fFlags >> F) & 1; }
  void SetFlag(T_MailMsgFlag F, bool V) {
    if (V) fFlags |= (T_MailMsgFlags(1) << F);
    else fFlags &= ~(T_MailMsgFlags(1) << F);
  }
  T_MailMsgFlags InMemoryFlags() const { return fFlags; }
  bool IsExternal() const { return HasFlag(mmf_External); }
  void SetIsExternal(bool V) { SetFlag(mmf_External, V); }
  bool HasMemo() const { return HasFlag(mmf_HasMemo); }
  bool HistoryParked() const { return HasFlag(mmf_HistoryPark); }
  void SetHistoryParked(bool V) { SetFlag(mmf_HistoryPark, V); }

  std::uint32_t XCode() const { return fXCode; }
  void SetXCode(std::uint32_t V);
  std::uint32_t xColor() const {
    const TRareFields *r = RareIf();
    return r ? r->xColor : 0;
  }
  void SetxColor(std::uint32_t V);
  std::uint32_t GetXlatIndex();
  std::uint32_t BaseUID() const { return fBaseUID; }
  void SetBaseUID(std::uint32_t V) { fBaseUID = V; }

  TDateTime _Date() const { return UtcToLocalDateTime(_DateUTC); }
  TDateTime _RcvDate() const { return UtcToLocalDateTime(_RcvDateUTC); }
  TDateTime _ModifyDate() const { return UtcToLocalDateTime(_ModifyDateUTC); }
  // The message's own date with its zone as its Date field gave it (blank
  // for a record read from a base).
  const TDateTimeEx &_DateEx() const;
  void SetDateEx(const TDateTimeEx &V);

  std::u16string TagsW();
  // Replaces the tag text and drops the parsed tags.
  void SetTags(const std::u16string &V);
  // The tags parsed from the tag text on first use (under the tags lock); the
  // record holds one reference while the text stays. nullptr without tags.
  TMessageTags *Tags();
  // The colour group the message is drawn in: its own, or the one its tags
  // give when it has none or the tag's group overrides it. Cached until the
  // colour or the tags change.
  std::uint32_t DrawColorGroup();
  std::u16string Announce();
  void SetAnnounce(const std::u16string &V);

  // The From (and with WithReply the Reply-To) addresses and the To addresses, decoded, one an entry.
  void GetAddrs(std::vector<std::u16string> &FromList, std::vector<std::u16string> &ToList, bool WithReply);
  std::int32_t FromFolderType();
  // The first account (in list order) whose From or Reply-To address is one of
  // the To addresses, else one of the From addresses; nullptr when none.
  TUser *GetProbableAccount();
  bool IsRSSItem();
  std::string FlagLine();
  std::shared_ptr<IPLXMessage> PlxIntf();

  int CompareToNameW(TMailMessage *M);
  int CompareFromNameW(TMailMessage *M);
  int CompareCutReSubjW(TMailMessage *M);

  // Old form: a count (2), the receive date and the date as Unix seconds, then the container.
  void SaveToStream(TStream &S) override;
  void LoadFromStream(TStream &S) override;
  // New form (the one the message base index keeps): the container alone.
  void SaveToStreamNew(TStream &S);
  void LoadFromStreamNew(TStream &S);
  // The new form read in place from bytes Owner keeps alive (a base's index
  // entry), as LoadFromStreamNew reads it but without a copy until the texts
  // change; false, the record unchanged, when the form must be loaded instead.
  bool ShareFormNew(std::shared_ptr<const void> Owner, std::string_view Form);
  // The same for a form lying in Room, of which the record keeps a use.
  bool ShareFormNew(TSharedFormRoom &Room, std::string_view Form);
  std::int32_t GetStreamDataSize() override;

  // The address list: the packed item 43, or gathered from the message base
  // header lines (read through OpenBase, a read session the caller holds on
  // the message's base, when given).
  void SetAddressList(const std::vector<std::string> &L);
  void GetAddressList(std::vector<std::string> &L, bool GetMailListInfo, TFolderBase *OpenBase = nullptr);
  void GetAddressListDC(TStringContainer &DC);
  std::string GetAddresses(int AItemIdx);

  // Fields
  TMailFolder *Folder = nullptr;
  // The object the record belongs to, when one says so (nullptr mostly).
  TObject *Owner() const {
    const TRareFields *r = RareIf();
    return r ? r->Owner : nullptr;
  }
  void SetOwner(TObject *V) {
    if (RareIf() || V) Rare().Owner = V;
  }
  TDateTime _DateUTC = 0, _RcvDateUTC = 0, _ModifyDateUTC = 0;
  // The list of records a holder keeps with this one (nullptr mostly); the
  // record owns it.
  TMailMsgList *XList() const {
    const TRareFields *r = RareIf();
    return r ? r->XList.get() : nullptr;
  }
  void SetXList(std::unique_ptr<TMailMsgList> V) {
    if (RareIf() || V) Rare().XList = std::move(V);
  }

protected:
  ~TMailMessage() override;
  // A new record with one use and the fields SummaryCopy and ThinCopy keep,
  // but no texts.
  TMailMessage *FieldsCopy() const;
  friend void AssignFromRFCMessage(TRFCMessage *M, TMailMessage *R);

  void SetBit(std::uint32_t Mask, bool V) {
    if (V) fBaseFlags |= Mask;
    else fBaseFlags &= ~Mask;
  }
  // A wide value through the one-entry cache.
  std::u16string CachedWide(std::int32_t WideItem);
  std::u16string DecodedValue(std::int32_t Raw, std::int32_t Wide, T_MailMsgFlag Flag, bool AddressMode);
  // What DecodedValue answers, without making or keeping anything.
  std::u16string DecodedText(std::int32_t Raw, std::int32_t Wide, T_MailMsgFlag Flag, bool AddressMode) const;
  std::u16string DecodedAddress(std::int32_t Raw, std::int32_t Wide, T_MailMsgFlag Got, T_MailMsgFlag Ascii);
  // What DecodedAddress answers, without making or keeping anything.
  std::u16string DecodedAddressText(std::int32_t Raw, std::int32_t Wide, T_MailMsgFlag Got, T_MailMsgFlag Ascii) const;
  std::string ComputeDomain(std::int32_t Raw);

  // A list keeps many records for long: the fields go largest first so that
  // none pads, and what most records never have sits in a block made when
  // one of them is set: the plug-in interface, the zoned date, the owner, the
  // announcement (under the announce lock), the parsed tags (under the tags
  // lock, one reference), the extra list, the user flags, the own colour
  // and the colour group drawn (under the tags lock: a record without the
  // block has neither own colour nor tags, so its group is 0).
  struct TRareFields {
    std::shared_ptr<IPLXMessage> PlxIntf;
    TDateTimeEx DateEx;
    TObject *Owner = nullptr;
    std::unique_ptr<std::u16string> Announce;
    TMessageTags *Tags = nullptr;
    std::unique_ptr<TMailMsgList> XList;
    std::int64_t UserFlags = 0;
    std::uint32_t xColor = 0;
    std::uint32_t DrawColorGroup = 0;  // beside xColor, in the room padding would take
  };
  // Made once by whichever thread first needs it (the tags and the
  // announcement are set under locks of their own).
  std::atomic<TRareFields *> fRare{nullptr};
  TRareFields *RareIf() const { return fRare.load(std::memory_order_acquire); }
  TRareFields &Rare();
  T_MailMsgFlags fFlags = 0;
  // The one-entry caches of GetItem and of the decoded values, made on the
  // first text asked for: most records of a long list never are.
  struct TTextCache {
    std::u16string WS;  // first: a sort by a decoded text reads it and WSIdx
    std::int32_t WSIdx = -1;
    std::int32_t StrIdx = -1;
    std::string Str;
  };
  std::unique_ptr<TTextCache> fCache;
  TTextCache &Cache() {
    if (!fCache) fCache = std::make_unique<TTextCache>();
    return *fCache;
  }
  std::int32_t LastWSIdx() const { return fCache ? fCache->WSIdx : -1; }
  const std::u16string &SetLastWS(std::int32_t Idx, const std::u16string &W) {
    TTextCache &c = Cache();
    c.WS = W;
    c.WSIdx = Idx;
    return c.WS;
  }
  void ForgetLastStr() {
    if (fCache) fCache->StrIdx = -1;
  }
  void ForgetLastWS() {
    if (fCache) fCache->WSIdx = -1;
  }
  std::atomic<std::int32_t> fReferenceCount{0};
  std::uint32_t fBaseFlags = 0;
  std::uint32_t fBaseUID = 0;
  std::uint32_t fServerDwordUID = 0;
  std::uint32_t fXCode = 0;

public:
  // Beside the counters above: with them the record ends on a word, in the
  // 120 bytes of the heap's 128-byte chunks.
  std::int32_t Priority = 0;
  std::int32_t Size = 0;
  std::int32_t BaseIdx = 0;

protected:
  void DropTags();
};

// Frees a record nobody counts (for std::unique_ptr); a counted one is logged and left alive.
struct TMailMessageFree {
  void operator()(TMailMessage *M) const;
};
using TMailMessagePtr = std::unique_ptr<TMailMessage, TMailMessageFree>;

// List helpers used by every holder of records (a nil list is ignored).
void ReleaseMsgList(std::vector<TMailMessage *> *L);
void AddRefMsgList(const std::vector<TMailMessage *> *L);
