/*
 * Keeps one mail message as numbered text items in a string container, beside fixed fields such as
 * dates, size and folder. Readable forms are made on demand: a getter decodes a raw item, stores
 * the result under a second item number and sets a flag, so that the next call reads it back. One
 * slot for plain text and one for wide text hold the last value asked for, so code that changes an
 * item has to drop the slot as well. Seldom used values (tags, colour, announcement, extended
 * date) sit in a side block made on first need. A record is either uncounted and ended by Free, or
 * counted and ended by the last DecUse.
 */
#include "model/message_record.h"

#include "foundation/little_endian.h"

#include <algorithm>
#include <cmath>

#include "foundation/charsets.h"
#include "foundation/hook_tables.h"
#include "foundation/locks.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/parsed_messages.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mail_text_helpers.h"
#include "msgformat/rfc_message.h"
#include "platform/utf.h"

PL_HOOK_TABLE(TMessageTagHooks, MessageTagHooks)

namespace {

// The shared caches of all records: tags, preview texts and colours.
TPellamCriticalSection &TagsLock() {
  // A static inside a function is built at its first call, so the lock exists however early a
  // record asks for it.
  static TPellamCriticalSection CS(u"MsgTags");
  return CS;
}
TPellamCriticalSection &AnnounceLock() {
  static TPellamCriticalSection CS(u"MsgAnnounce");
  return CS;
}

// Leaves the section on every way out of a scope, exceptions included. Holders of TagsLock call
// methods that take it again (DrawColorGroup calls Tags, SetTags calls DropTags), so one thread
// must be able to enter the section more than once.
struct TLock {
  explicit TLock(TPellamCriticalSection &C) : CS(C) { CS.Enter(); }
  ~TLock() { CS.Leave(); }
  TPellamCriticalSection &CS;
};

std::u16string FromAnsi(const std::string &S) { return CodePageToUnicode(S, LegacyAnsiCodePage()); }

// A decimal text as a number; anything unreadable (or out of range) is 0.
std::int64_t ParseDecimal64(const std::string &S) {
  std::string t = TrimA(S);
  if (t.empty() || t.size() > 19) return 0;
  std::int64_t v = 0;
  for (char c : t) {
    // A sign is no digit either, so "-5" gives 0 just as "12a" does.
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Takes the lowest four bits first and puts each digit in front. The loop runs at least once, so 0
// gives "0"; MinDigits pads but never cuts: Hex(0x1F, 8) is "0000001F".
std::string Hex(std::uint64_t V, int MinDigits) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  do {
    s.insert(s.begin(), kHex[V & 0xF]);
    V >>= 4;
  } while (V != 0);
  while (static_cast<int>(s.size()) < MinDigits) s.insert(s.begin(), '0');
  return s;
}

// Unsigned Unix seconds of a UTC date-time; a date before 1970 is written as now.
std::uint32_t ToUnixSeconds(TDateTime DT) {
  constexpr double kUnixEpoch = 25569.0;
  // Written as a negated comparison so that a NaN date, which fails every comparison, also ends up
  // here.
  if (!(DT >= kUnixEpoch)) return static_cast<std::uint32_t>(UnixTimeNow());
  // Day fractions are inexact in a double, so the seconds are rounded to the nearest one: 25569.5
  // gives 43200.
  double s = std::floor((DT - kUnixEpoch) * 86400.0 + 0.5);
  // Clamped before the cast, because converting a double too large for the target type is
  // undefined.
  if (s > 4294967295.0) s = 4294967295.0;
  return static_cast<std::uint32_t>(s);
}

void PutInt32(TStream &S, std::uint32_t V) {
  std::uint8_t b[4];
  PutU32LE(b, V);
  if (S.Write(b, 4) != 4) throw EStrContWriteError(S);
}

bool GetInt32(TStream &S, std::uint32_t &V) {
  std::uint8_t b[4];
  if (S.Read(b, 4) != 4) return false;
  V = GetU32LE(b);
  return true;
}

}  // namespace

// ---- Lifetime

TMailMessage::TMailMessage() = default;
// No other holder reaches a record that is being destroyed: its tags go
// without the shared lock (which may be gone already when the process ends).
TMailMessage::~TMailMessage() {
  if (TRareFields *r = RareIf()) {
    if (r->Tags) r->Tags->DecUse();
    delete r;
  }
}

// Makes the side block on first use without a lock. If two threads race, one exchange succeeds;
// the other fails, loads the winner's pointer into r and throws its own block away. SetDateEx may
// delete a block that holds nothing else, so do not keep the reference across that call.
TMailMessage::TRareFields &TMailMessage::Rare() {
  TRareFields *r = RareIf();
  if (r) return *r;
  auto *made = new TRareFields();
  if (fRare.compare_exchange_strong(r, made, std::memory_order_acq_rel)) return *made;
  delete made;  // another thread made it first: r is its block
  return *r;
}

// Assign does not carry over the reference count, so the copy's count is as CreateInstance left
// it. SummaryCopy and ThinCopy differ: their records come back already counted once.
TMailMessage *TMailMessage::Duplicate() const {
  TMailMessage *R = CreateInstance();
  R->Assign(this);
  return R;
}

// Copies the fixed fields and the listed items that are not empty. Listing a decoded item such as
// 47 gains nothing: its flag stays clear in the copy, so SubjW decodes item 13 again.
TMailMessage *TMailMessage::SummaryCopy(std::initializer_list<std::int32_t> Items) const {
  TMailMessage *R = FieldsCopy();
  std::int64_t bytes = 0;
  // Adds 8 bytes to each item's length for the reservation: items of 10 and 20 bytes reserve 46.
  for (const std::int32_t ID : Items) bytes += static_cast<std::int64_t>(ItemView(ID).size()) + 8;
  R->ReserveFor(bytes);
  for (const std::int32_t ID : Items)
    if (const std::string_view v = ItemView(ID); !v.empty()) R->TStringContainer::SetItem(ID, std::string(v));
  R->ShrinkToFit();
  return R;
}

// Copies no text. The copy is given the source and this record's base UID to read its texts from
// when they are needed.
TMailMessage *TMailMessage::ThinCopy(TLazyTextSource &Source) const {
  TMailMessage *R = FieldsCopy();
  R->ReadTextsLater(Source, fBaseUID, MaxIdx());
  // What a record read from the base has beside its texts.
  if (const std::int64_t flags = UserFlags(); flags != 0) R->SetUserFlags(flags);
  return R;
}

TMailMessage *TMailMessage::FieldsCopy() const {
  TMailMessage *R = CreateInstance();
  // Only the flags that say something of the message itself; those that
  // mark a decoded text or a count as made stay clear, as the texts are not copied.
  T_MailMsgFlags keep = 0;
  for (T_MailMsgFlag f : {mmf_External, mmf_HasMemo, mmf_HistoryPark, mmf_IsReply, mmfIsRssItem, mmfRSSCheck})
    keep |= T_MailMsgFlags(1) << f;
  R->fFlags = fFlags & keep;
  R->fBaseFlags = fBaseFlags;
  R->Size = Size;
  R->_DateUTC = _DateUTC;
  R->_RcvDateUTC = _RcvDateUTC;
  R->_ModifyDateUTC = _ModifyDateUTC;
  R->Priority = Priority;
  R->Folder = Folder;
  R->BaseIdx = BaseIdx;
  R->fBaseUID = fBaseUID;
  R->fServerDwordUID = fServerDwordUID;
  R->fXCode = fXCode;
  // A zero colour is not written, as that would create the side block for nothing.
  if (const std::uint32_t colour = xColor(); colour != 0) R->Rare().xColor = colour;
  // The caller owns this one reference and gives it back with DecUse; Free would throw on a
  // counted record.
  R->fReferenceCount = 1;
  return R;
}

void TMailMessage::IncUse() { fReferenceCount.fetch_add(1); }

// fetch_sub returns the count before the decrement, so exactly one caller sees 1 and deletes the
// record. Nothing may touch the members after that.
void TMailMessage::DecUse() {
  const std::int32_t prev = fReferenceCount.fetch_sub(1);
  if (prev == 1) {
    delete this;
    return;
  }
  if (prev <= 0) {
    // The record had no reference to give back, so the decrement is undone before the throw and
    // the count is as it was.
    fReferenceCount.fetch_add(1);
    throw EMessageRefUseError("TMailMessage released before its use");
  }
}

// A counted record is shared, not copied: its count goes up whatever IncUseCount says and the same
// pointer comes back. Only an uncounted record is really copied, and IncUseCount then decides
// whether the copy starts with one reference.
TMailMessage *TMailMessage::_Copy(bool IncUseCount) {
  if (fReferenceCount.load() > 0) {
    IncUse();
    return this;
  }
  TMailMessage *R = CreateInstance();
  R->Folder = Folder;
  R->Assign(this);
  if (IncUseCount) R->fReferenceCount = 1;
  return R;
}

void TMailMessage::Free() {
  if (fReferenceCount.load() > 0)
    throw EMessageRefUseError("TMailMessage created with Usage Counter was improperly released");
  delete this;
}

void TMailMessageFree::operator()(TMailMessage *M) const {
  if (!M) return;
  try {
    M->Free();
  } catch (const EMessageRefUseError &E) {
    // A holder still counts the record: it stays alive for that holder.
    WriteExLog(u"Records", u"Free", &E);
  }
}

void ReleaseMsgList(std::vector<TMailMessage *> *L) {
  if (!L) return;
  for (TMailMessage *&M : *L) {
    TMailMessage *X = M;
    // The slot is emptied before the release, so the list never holds a pointer to a record that
    // DecUse has just deleted.
    M = nullptr;
    if (X) X->DecUse();
  }
  L->clear();
}

// Counterpart of ReleaseMsgList: each non-null entry gains the one reference which that function
// later drops.
void AddRefMsgList(const std::vector<TMailMessage *> *L) {
  if (!L) return;
  for (TMailMessage *M : *L)
    if (M) M->IncUse();
}

// ---- Items

std::string TMailMessage::ComputeDomain(std::int32_t Raw) {
  const std::string s = TStringContainer::GetItem(Raw);
  const std::size_t end = s.find_first_of(",;");
  const std::string stretch = s.substr(0, end);
  const std::size_t at = stretch.rfind('@');
  return at == std::string::npos ? std::string() : stretch.substr(at + 1);
}

std::string TMailMessage::GetItem(std::int32_t ID) {
  // The slot answers a repeated question for the same item. Inner calls, such as the one for item
  // 1 while item 51 is worked out, refill it, and the outer call overwrites it again at the end.
  if (fCache && ID == fCache->StrIdx) return fCache->Str;
  std::string r;
  switch (ID) {
    case 1:
      if (!Attach()) break;
      r = TStringContainer::GetItem(1);
      if (r.empty() && Folder && !Remote() && !HasFlag(mmfOKAttachList)) {
        // Computed from the stored message once and kept in the record only:
        // a getter never writes to the base.
        std::u16string list;
        if (ReadStoredAttachList(Folder, BaseIdx, list)) r = Utf16ToUtf8(list);
        if (!r.empty()) TStringContainer::SetItem(1, r);
      }
      // Set even when no list was found, so that the stored message is not searched at every call.
      // While the record is remote the flag stays clear, and the search can still happen once it
      // no longer is.
      if (!Remote()) SetFlag(mmfOKAttachList, true);
      break;
    case 36: {
      std::vector<std::string> lines;
      UnpackMemoText(TStringContainer::GetItem(36), &lines);
      r = JoinTextLines(lines);
      break;
    }
    case 37:
      // Item 37 is the first line of the note (item 36) that is not blank, trimmed: the lines ""
      // and "  call Bob " give "call Bob". The flag says it has been worked out, even if it came
      // out empty.
      if (HasFlag(mmf_MemoEx)) {
        r = TStringContainer::GetItem(37);
        break;
      }
      SetFlag(mmf_MemoEx, true);
      {
        std::vector<std::string> lines;
        UnpackMemoText(TStringContainer::GetItem(36), &lines);
        for (const std::string &L : lines)
          if (!TrimA(L).empty()) {
            r = TrimA(L);
            break;
          }
        TStringContainer::SetItem(37, r);
      }
      break;
    case 44:
      r = TStringContainer::GetItem(44);
      // Each header line gets its line break in front, so a filled result starts with one. No flag
      // marks a failed try, so an empty result can lead to another read of the stored message.
      if (r.empty() && Folder) {
        std::vector<std::string> lines;
        if (ReadStoredHeaderLines(Folder, BaseIdx, lines))
          for (const std::string &L : lines) r += "\r\n" + L;
        if (!r.empty()) TStringContainer::SetItem(44, r);
      }
      break;
    case 51:
      if (HasFlag(mmf_AttachCount)) {
        r = TStringContainer::GetItem(51);
        break;
      }
      SetFlag(mmf_AttachCount, true);
      {
        const std::string names = GetItem(1);
        int n = 0;
        std::size_t p = 0;
        // Counts the non-empty stretches between line break characters. "a.txt\r\nb.txt" has a
        // stretch at 0, an empty one between \r and \n that is skipped, and one at 7, so n is 2.
        // An empty text gives 0.
        while (p <= names.size()) {
          std::size_t q = names.find_first_of("\r\n", p);
          if (q == std::string::npos) q = names.size();
          if (q > p) ++n;
          p = q + 1;
        }
        r = std::to_string(n);
        TStringContainer::SetItem(51, r);
      }
      break;
    // Item 52 answers with the raw subject, item 13, whatever is stored under 52.
    case 52: r = TStringContainer::GetItem(13); break;
    case 72:
    case 73: {
      // Items 72 and 73 are the domains of the addresses in items 5 and 14. The flag and not the
      // text tells whether the work is done, so a missing domain is remembered too.
      const T_MailMsgFlag f = ID == 72 ? mmf_GotFromDomain : mmf_GotToDomain;
      if (HasFlag(f)) {
        r = TStringContainer::GetItem(ID);
        break;
      }
      r = ComputeDomain(ID == 72 ? 5 : 14);
      SetFlag(f, true);
      TStringContainer::SetItem(ID, r);
      break;
    }
    default: r = TStringContainer::GetItem(ID); break;
  }
  TTextCache &c = Cache();
  c.StrIdx = ID;
  c.Str = r;
  return r;
}

void TMailMessage::SetItem(std::int32_t ID, const std::string &V) {
  // Without this GetItem could go on returning the old text from its slot. No decode flag is
  // cleared here: whoever changes a raw item must also clear the flag of the form made from it.
  ForgetLastStr();
  TStringContainer::SetItem(ID, V);
}

std::string TMailMessage::ReplyAddr() {
  SetFlag(mmf_ReplyW, false);
  return GetItem(11);
}
void TMailMessage::SetReplyAddr(const std::string &V) {
  // The flag belongs to the decoded reply name (items 12 and 48), so ReplyName decodes again at
  // its next call.
  SetFlag(mmf_ReplyW, false);
  SetItem(11, V);
}
std::string TMailMessage::ToAddr() {
  SetFlag(mmf_ToW, false);
  return GetItem(14);
}
void TMailMessage::SetToAddr(const std::string &V) {
  SetFlag(mmf_ToW, false);
  SetItem(14, V);
}

// ---- Decoded values

std::u16string TMailMessage::CachedWide(std::int32_t WideItem) {
  if (LastWSIdx() != WideItem) {
    // Read in place from the stored bytes (UTF-16, low byte first): the list
    // asks for each row's names and subject on every paint.
    const std::string_view b = ItemView(WideItem);
    TTextCache &c = Cache();
    // Two bytes make one character, and an odd last byte is ignored. The bytes 1F 04 become the
    // character 0x041F.
    c.WS.resize(b.size() / 2);
    for (std::size_t i = 0; i < c.WS.size(); ++i)
      c.WS[i] = static_cast<char16_t>(static_cast<unsigned char>(b[2 * i]) |
                                      (static_cast<unsigned char>(b[2 * i + 1]) << 8));
    c.WSIdx = WideItem;
  }
  return fCache->WS;
}

std::u16string TMailMessage::DecodedValue(std::int32_t Raw, std::int32_t Wide, T_MailMsgFlag Flag,
                                          bool AddressMode) {
  if (HasFlag(Flag)) return CachedWide(Wide);
  // Read in place: decoding every row's names and subject leaves no copy in
  // the one-entry cache (its items are plain stored texts).
  std::u16string w;
  // Decodes into a local string, so that the view of the raw item is done with before SetWStr
  // changes the container it looks into.
  DecodeHeaderXlat(ItemView(Raw), fXCode, AddressMode, w);
  TStringContainer::SetWStr(Wide, w);
  ForgetLastStr();
  SetFlag(Flag, true);
  SetLastWS(Wide, w);
  return w;
}

std::u16string TMailMessage::DecodedText(std::int32_t Raw, std::int32_t Wide, T_MailMsgFlag Flag,
                                         bool AddressMode) const {
  // Const twin of DecodedValue: it uses a decoded form that is already there, and otherwise
  // decodes without storing the result or setting the flag.
  std::u16string w;
  if (HasFlag(Flag)) {
    if (fCache && fCache->WSIdx == Wide) return fCache->WS;
    const std::string_view b = ItemView(Wide);
    w.resize(b.size() / 2);
    for (std::size_t i = 0; i < w.size(); ++i)
      w[i] = static_cast<char16_t>(static_cast<unsigned char>(b[2 * i]) | (static_cast<unsigned char>(b[2 * i + 1]) << 8));
    return w;
  }
  DecodeHeaderXlat(ItemView(Raw), fXCode, AddressMode, w);
  return w;
}

// These getters each tie a raw item to the wide item for its decoded form and to the flag that
// says it is made: 13 goes to 47 under mmf_SubjW. The pairs must match those used by the const
// readers.
std::u16string TMailMessage::SubjW() { return DecodedValue(13, 47, mmf_SubjW, false); }
std::u16string TMailMessage::DecodedSubject() const { return DecodedText(13, 47, mmf_SubjW, false); }
std::u16string TMailMessage::ToNameW() { return DecodedValue(15, 45, mmf_ToW, true); }
std::u16string TMailMessage::FromName() { return DecodedValue(6, 46, mmf_FromW, true); }
std::u16string TMailMessage::ReplyName() { return DecodedValue(12, 48, mmf_ReplyW, true); }
std::u16string TMailMessage::Comment() { return DecodedValue(38, 74, mmf_CommentCvt, false); }
std::u16string TMailMessage::Organization() { return DecodedValue(27, 75, mmf_OrgCvt, false); }

std::u16string TMailMessage::CutResSubj() {
  // The subject without its reply prefix lives only in the wide slot under number 49 and is not
  // stored in the container, so it is worked out again after another wide value has taken the
  // slot.
  if (LastWSIdx() == 49) return fCache->WS;
  const std::u16string s = TrimW(SubjW());
  std::u16string r = StripReplyPrefix(s);
  // At least three characters must have been cut for the message to count as a reply: "Re: Hi"
  // shrinks from 6 to 2, and 2 + 2 < 6 holds.
  if (r.size() + 2 < s.size()) SetFlag(mmf_IsReply, true);
  SetLastWS(49, r);
  return r;
}

// The view looks into the one wide slot and is valid only until the record is asked for another
// wide value or the slot is dropped. Copy it to keep it longer.
std::u16string_view TMailMessage::CutResSubjView() {
  if (LastWSIdx() != 49) CutResSubj();
  return fCache->WS;
}

// Two flags describe the result. Got says the address has been examined; Ascii says it needed no
// domain decoding, in which case nothing is stored under Wide and the text is converted from the
// raw item when wanted.
std::u16string TMailMessage::DecodedAddress(std::int32_t Raw, std::int32_t Wide, T_MailMsgFlag Got,
                                            T_MailMsgFlag Ascii) {
  if (HasFlag(Got)) {
    if (LastWSIdx() != Wide)
      SetLastWS(Wide, HasFlag(Ascii) ? FromAnsi(std::string(ItemView(Raw))) : TStringContainer::GetWStr(Wide));
    return fCache->WS;
  }
  const std::string raw(ItemView(Raw));
  std::u16string value;
  bool decoded = false;
  // An encoded international domain label starts with "xn--", so an address without "--" can skip
  // the decoder. An empty result from the decoder falls back to the plain conversion below.
  if (raw.find("--") != std::string::npos) {
    DecodeIDNAddress(raw, true, value);
    if (!value.empty()) {
      TStringContainer::SetWStr(Wide, value);
      ForgetLastStr();
      SetFlag(Ascii, false);
      decoded = true;
    }
  }
  if (!decoded) {
    SetFlag(Ascii, true);
    value = FromAnsi(raw);
  }
  SetFlag(Got, true);
  SetLastWS(Wide, value);
  return value;
}

// Const twin of DecodedAddress, with the same choice between stored, plain and decoded forms, but
// it leaves flags, items and slots as they are.
std::u16string TMailMessage::DecodedAddressText(std::int32_t Raw, std::int32_t Wide, T_MailMsgFlag Got,
                                                T_MailMsgFlag Ascii) const {
  if (HasFlag(Got)) {
    if (fCache && fCache->WSIdx == Wide) return fCache->WS;
    if (HasFlag(Ascii)) return FromAnsi(std::string(ItemView(Raw)));
    const std::string_view b = ItemView(Wide);
    std::u16string w(b.size() / 2, u'\0');
    for (std::size_t i = 0; i < w.size(); ++i)
      w[i] = static_cast<char16_t>(static_cast<unsigned char>(b[2 * i]) | (static_cast<unsigned char>(b[2 * i + 1]) << 8));
    return w;
  }
  const std::string raw(ItemView(Raw));
  if (raw.find("--") != std::string::npos) {
    std::u16string value;
    DecodeIDNAddress(raw, true, value);
    if (!value.empty()) return value;
  }
  return FromAnsi(raw);
}

std::u16string TMailMessage::FromAddrW() { return DecodedAddress(5, 76, mmf_GotWFrom, mmf_AsciiWFrom); }
void TMailMessage::DecodedSender(std::u16string &Name, std::u16string &Addr) const {
  // Computed from the texts in place: nothing is written, so a record that
  // reads its texts from a shared form goes on doing so without a copy.
  Name = DecodedText(6, 46, mmf_FromW, true);
  Addr = DecodedAddressText(5, 76, mmf_GotWFrom, mmf_AsciiWFrom);
}
std::u16string TMailMessage::ToAddrW() { return DecodedAddress(14, 78, mmf_GotWTo, mmf_AsciiWTo); }
std::u16string TMailMessage::ReplyAddrW() { return DecodedAddress(11, 77, mmf_GotWReply, mmf_AsciiWReply); }

namespace {
// Storing a new address makes its decoded form be computed again.
void ForgetDecodedAddress(TMailMessage &M, std::int32_t Wide, T_MailMsgFlag Got) {
  M.SetFlag(Got, false);
  M.SetItem(Wide, std::string());
}
}  // namespace

// Only the encoded address is stored, as item 5. W itself is not kept: the next FromAddrW derives
// the wide form from item 5 again.
void TMailMessage::SetFromAddrW(const std::u16string &W) {
  std::string a;
  EncodeIDNAddress(W, true, a);
  SetItem(5, a);
  ForgetDecodedAddress(*this, 76, mmf_GotWFrom);
  if (LastWSIdx() == 76) ForgetLastWS();
}
void TMailMessage::SetToAddrW(const std::u16string &W) {
  std::string a;
  EncodeIDNAddress(W, true, a);
  SetItem(14, a);
  ForgetDecodedAddress(*this, 78, mmf_GotWTo);
  if (LastWSIdx() == 78) ForgetLastWS();
}
void TMailMessage::SetReplyAddrW(const std::u16string &W) {
  std::string a;
  EncodeIDNAddress(W, true, a);
  SetItem(11, a);
  ForgetDecodedAddress(*this, 77, mmf_GotWReply);
  if (LastWSIdx() == 77) ForgetLastWS();
}

void TMailMessage::ResetCvt() {
  for (T_MailMsgFlag f : {mmf_FromCvt, mmf_ToCvt, mmf_SubjCvt, mmf_FromOrig, mmf_ToOrig, mmf_SubjOrig, mmf_OrgCvt,
                          mmf_OrgOrig, mmf_CommentOrig, mmf_CommentCvt, mmf_TagsW, mmf_GotAnnounce})
    SetFlag(f, false);
  // Emptying items 74 and 75 along with their flags makes Comment and Organization decode again
  // with the current fXCode.
  SetItem(74, std::string());
  SetItem(75, std::string());
  if (LastWSIdx() == 74 || LastWSIdx() == 75) ForgetLastWS();
}

void TMailMessage::ResetAll() {
  TLock g(TagsLock());
  DropTags();
  ResetCvt();
  for (T_MailMsgFlag f : {mmf_DateConverted, mmf_RcvDateConverted, mmf_ModDateConverted, mmfLoadingChecked,
                          mmf_TagsLoaded, mmf_GotDrawColor})
    SetFlag(f, false);
}

void TMailMessage::ResetTime() {
  TLock g(TagsLock());
  for (T_MailMsgFlag f : {mmf_DateConverted, mmf_RcvDateConverted, mmf_ModDateConverted}) SetFlag(f, false);
}

// ---- Simple properties

void TMailMessage::SetServerStrUID(const std::string &V) {
  SetItem(20, V);
  // Cleared first, so that each early return below leaves 0. Only a text of 1 to 18 digits that
  // fits 32 bits also sets the number: "4294967295" does, "4294967296" does not.
  fServerDwordUID = 0;
  if (V.empty() || V.size() > 18) return;
  if (!std::all_of(V.begin(), V.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
  const std::int64_t v = ParseDecimal64(V);
  if (v <= 0xFFFFFFFFll) fServerDwordUID = static_cast<std::uint32_t>(v);
}

void TMailMessage::SetServerDwordUID(bool ResetStrUID, std::int64_t Value) {
  // A value outside 32 bits counts as none: -1 gives the number 0 and, with ResetStrUID, an empty
  // text, while 7 gives 7 and "7".
  const bool fits = Value >= 0 && Value <= 0xFFFFFFFFll;
  fServerDwordUID = fits ? static_cast<std::uint32_t>(Value) : 0;
  if (ResetStrUID) SetItem(20, fits && Value != 0 ? std::to_string(Value) : std::string());
}

std::u16string TMailMessage::FileName() { return DecodeUtf8OrAnsi(GetItem(33)); }
void TMailMessage::SetFileName(const std::u16string &V) { SetItem(33, Utf16ToUtf8(V)); }
std::int64_t TMailMessage::FilePos64() { return ParseDecimal64(GetItem(34)); }
// Zero is stored as an empty text, which ParseDecimal64 reads back as 0. The file size and server
// size setters do the same.
void TMailMessage::SetFilePos64(std::int64_t V) { SetItem(34, V == 0 ? std::string() : std::to_string(V)); }
std::int64_t TMailMessage::FileSize64() { return ParseDecimal64(GetItem(35)); }
void TMailMessage::SetFileSize64(std::int64_t V) { SetItem(35, V == 0 ? std::string() : std::to_string(V)); }
std::int64_t TMailMessage::ServerSize() { return ParseDecimal64(GetItem(84)); }
void TMailMessage::SetServerSize(std::int64_t V) { SetItem(84, V <= 0 ? std::string() : std::to_string(V)); }

std::u16string TMailMessage::MemoW() {
  std::vector<std::string> lines;
  UnpackMemoText(TStringContainer::GetItem(36), &lines);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The break goes between lines only, so the text does not end with one.
    if (i) joined += "\r\n";
    joined += lines[i];
  }
  return DecodeUtf8OrAnsi(joined);
}

void TMailMessage::SetMemoW(const std::u16string &V) {
  std::vector<std::string> lines = SplitTextLines(Utf16ToUtf8(V));
  SetItem(36, PackStringList(lines));
  // Cleared after the new note is stored, so that item 37 is derived from the new text.
  SetFlag(mmf_MemoEx, false);
  // An empty note also drops the note marker, so that the list shows no note.
  SetFlag(mmf_HasMemo, !V.empty());
  if (V.empty()) SetItem(37, std::string());
  // Called for its effect: with the flag clear it finds the first non-blank line and stores it as
  // item 37.
  GetItem(37);
}

std::u16string TMailMessage::MemoExW() { return DecodeUtf8OrAnsi(GetItem(37)); }

void TMailMessage::SetAttach(bool V) {
  // Setting the attachment bit also clears bit 0x20; removing it leaves that bit as it is.
  if (V) fBaseFlags = (fBaseFlags | mmflag::Attach) & ~0x20u;
  else fBaseFlags &= ~mmflag::Attach;
}

void TMailMessage::SetXCode(std::uint32_t V) {
  fXCode = V;
  ResetCvt();
}

void TMailMessage::SetxColor(std::uint32_t V) {
  // The old colour has to be compared before it is overwritten. A change makes DrawColorGroup work
  // out its group again.
  if (V != xColor()) SetFlag(mmf_GotDrawColor, false);
  if (RareIf() || V != 0) Rare().xColor = V;
}

std::uint32_t TMailMessage::GetXlatIndex() {
  // The record's own code comes first; only when it is 0 does the folder's item 208 decide, looked
  // up by name.
  if (fXCode != 0) return fXCode;
  if (Folder) return XlatIndexByName(Folder->GetAStr(208));
  return 0;
}

// SetTags writes item 60 as UTF-8, so it is decoded as such whatever fXCode says.
std::u16string TMailMessage::TagsW() {
  std::u16string w;
  // Read in place: the list asks each row it paints for its colour group,
  // which reads the tags, and leaves nothing in the one-entry cache.
  DecodeHeaderXlat(ItemView(60), XlatIndexByName("UTF-8"), false, w);
  return w;
}

void TMailMessage::SetTags(const std::u16string &V) {
  // Text and parsed list change under one lock; otherwise Tags in another thread could parse the
  // old text and keep it after the change.
  TLock g(TagsLock());
  SetItem(60, Utf16ToUtf8(V));
  DropTags();
}

void TMailMessage::DropTags() {
  TLock g(TagsLock());
  if (TRareFields *r = RareIf(); r && r->Tags) {
    r->Tags->DecUse();
    r->Tags = nullptr;
  }
  SetFlag(mmf_TagsLoaded, false);
  // The drawn group may have come from the tags, so it has to be worked out again without them.
  SetFlag(mmf_GotDrawColor, false);
}

// The pointer is borrowed: the record holds the reference and gives it up in DropTags, so a caller
// that keeps the list longer needs its own IncUse.
TMessageTags *TMailMessage::Tags() {
  TLock g(TagsLock());
  if (!HasFlag(mmf_TagsLoaded)) {
    // Set before parsing and whatever the outcome, so that a record without tags is parsed only
    // once.
    SetFlag(mmf_TagsLoaded, true);
    const std::u16string text = TagsW();
    TMessageTags *t = text.empty() ? nullptr : MessageTagHooks().ParseTags(text);
    // Only a list with entries is kept; the record holds one reference.
    if (t && t->Count() > 0) {
      t->IncUse();
      Rare().Tags = t;
    } else if (t) {
      t->IncUse();
      t->DecUse();
    }
  }
  const TRareFields *r = RareIf();
  return r ? r->Tags : nullptr;
}

std::uint32_t TMailMessage::DrawColorGroup() {
  TLock g(TagsLock());
  if (!HasFlag(mmf_GotDrawColor)) {
    // The record's own colour wins unless it is 0 or the tags override it. With own 3 and tag 5
    // the group is 3; with own 0, or with an overriding tag, it is 5.
    std::uint32_t group = xColor();
    std::uint32_t tagGroup = 0;
    bool overrides = false;
    if (TMessageTags *t = Tags(); t && t->FindColorGroup(tagGroup, overrides) && (group == 0 || overrides))
      group = tagGroup;
    // A zero group does not create the side block, but an existing block is written even with 0,
    // to replace an earlier group.
    if (group != 0 || RareIf()) Rare().DrawColorGroup = group;
    SetFlag(mmf_GotDrawColor, true);
  }
  const TRareFields *r = RareIf();
  return r ? r->DrawColorGroup : 0;
}

std::u16string TMailMessage::Announce() {
  TLock g(AnnounceLock());
  const TRareFields *r = RareIf();
  const bool has = r && r->Announce;
  if (!has && !HasFlag(mmf_GotAnnounce)) SetFlag(mmf_GotAnnounce, true);
  // The text is copied out while the lock is held, so SetAnnounce cannot change it halfway.
  return has ? *r->Announce : std::u16string();
}

void TMailMessage::SetAnnounce(const std::u16string &V) {
  TLock g(AnnounceLock());
  if (V.empty()) {
    // An empty text removes the announcement, and a record without a side block does not get one
    // for it.
    if (TRareFields *r = RareIf()) r->Announce.reset();
  } else if (TRareFields &r = Rare(); r.Announce) {
    *r.Announce = V;
  } else {
    r.Announce = std::make_unique<std::u16string>(V);
  }
  SetFlag(mmf_GotAnnounce, true);
}

std::int32_t TMailMessage::FromFolderType() {
  if (!Folder || !Folder->User) return 0;
  TUser *U = Folder->User;
  if (Folder == U->Outbox) return 2;
  if (Folder == U->SentBox) return 4;
  if (Folder == U->Inbox) return 1;
  if (Folder == U->Trash) return 3;
  return 0;
}

void TMailMessage::GetAddrs(std::vector<std::u16string> &FromList, std::vector<std::u16string> &ToList,
                            bool WithReply) {
  FromList.clear();
  ToList.clear();
  auto add = [](const std::u16string &S, std::vector<std::u16string> &L) {
    std::size_t p = 0;
    while (p <= S.size()) {
      std::size_t q = S.find(u',', p);
      if (q == std::u16string::npos) q = S.size();
      std::u16string a = TrimW(S.substr(p, q - p));
      if (!a.empty()) L.push_back(a);
      p = q + 1;
    }
  };
  add(FromAddrW(), FromList);
  if (WithReply) add(ReplyAddrW(), FromList);
  add(ToAddrW(), ToList);
}

TUser *TMailMessage::GetProbableAccount() {
  // The recipients (item 14) are tried before the sender (item 5). The first address that equals
  // an account's own or reply address decides; with no match the result is null.
  for (std::int32_t item : {14, 5}) {
    TRFCAddressList L;
    L.AddFromString(std::string_view(GetItem(item)));
    for (int i = 0; i < L.Count(); ++i) {
      const std::u16string addr = FromAnsi(L.GetAddress(i)->Addr());
      for (TUser *U : UsersList()) {
        if (!U) continue;
        if (CompareTextW(U->TDataContainer::GetWStr(accv::FromAddr), addr) == 0 ||
            CompareTextW(U->TDataContainer::GetWStr(accv::ReplyAddr), addr) == 0)
          return U;
      }
    }
  }
  return nullptr;
}

bool TMailMessage::IsRSSItem() {
  // Item 80 is looked at once; a later change to it does not alter the answer until mmfRSSCheck is
  // cleared.
  if (!HasFlag(mmfRSSCheck)) {
    SetFlag(mmfIsRssItem, !GetItem(80).empty());
    SetFlag(mmfRSSCheck, true);
  }
  return HasFlag(mmfIsRssItem);
}

std::string TMailMessage::FlagLine() {
  std::string memo, escaped;
  memo = Utf16ToUtf8(MemoW());
  // The bar separates the fields, so a bar in the note becomes "`/" and the escape sign itself is
  // doubled: "a|b`c" turns into "a`/b``c".
  for (char c : memo) {
    if (c == '`') escaped += "``";
    else if (c == '|') escaped += "`/";
    else escaped.push_back(c);
  }
  // The user flags are written as two halves, high one first. Base flags 1, user flags 0x100000002
  // and no note give "|00000001|1|2||".
  const std::uint64_t uf = static_cast<std::uint64_t>(UserFlags());
  return "|" + Hex(fBaseFlags, 8) + "|" + Hex(uf >> 32, 1) + "|" + Hex(uf & 0xFFFFFFFFu, 1) + "|" + escaped + "|";
}

std::shared_ptr<IPLXMessage> TMailMessage::PlxIntf() {
  TRareFields &r = Rare();
  if (!r.PlxIntf) r.PlxIntf = PluginModelServices().CreateMessageIntf(this);
  return r.PlxIntf;
}

// Without a side block the answer is one blank value shared by all records. Otherwise the
// reference points into the block, which SetDateEx can change or delete.
const TDateTimeEx &TMailMessage::_DateEx() const {
  static const TDateTimeEx blank;
  const TRareFields *r = RareIf();
  return r ? r->DateEx : blank;
}

void TMailMessage::SetDateEx(const TDateTimeEx &V) {
  const bool blank = V.LocalTime == 0 && V.UtcOffset == 0;
  TRareFields *r = RareIf();
  // The block held nothing else: the own colour, the user flags, the extra
  // list and a colour group drawn stay with it too.
  if (blank && r && !r->PlxIntf && !r->Owner && !r->Announce && !r->Tags && !r->XList && r->UserFlags == 0 &&
      r->xColor == 0 && r->DrawColorGroup == 0 && fRare.compare_exchange_strong(r, nullptr)) {
    delete r;
    return;
  }
  // Without a block _DateEx already answers blank, so there is nothing to store.
  if (blank && !r) return;
  Rare().DateEx = V;
}

namespace {
int Sign(int V) { return V < 0 ? -1 : V > 0 ? 1 : 0; }
}  // namespace

// A null record sorts before any other, in all three comparisons. Sign reduces the result to -1, 0
// or 1.
int TMailMessage::CompareToNameW(TMailMessage *M) {
  if (!M) return 1;
  return Sign(CompareTextW(ToNameW(), M->ToNameW()));
}
int TMailMessage::CompareFromNameW(TMailMessage *M) {
  if (!M) return 1;
  return Sign(CompareTextW(FromName(), M->FromName()));
}
int TMailMessage::CompareCutReSubjW(TMailMessage *M) {
  if (!M) return 1;
  std::u16string a = CutResSubj();
  return Sign(CompareTextW(a, M->CutResSubj()));
}

// ---- Clear and Assign

void TMailMessage::Clear() {
  TStringContainer::Clear();
  fCache.reset();
  fFlags = 0;
  Size = 0;
  // Both dates become the present time, not zero.
  _DateUTC = _RcvDateUTC = FileTimeToDateTime(NowUtcFileTime());
  Priority = 0;
  Folder = nullptr;
  BaseIdx = 0;
  fBaseUID = 0;
  SetXCode(0);
  // Of the side block only the extra list goes; the colour, user flags and announcement stay.
  if (TRareFields *r = RareIf()) r->XList.reset();
}

void TMailMessage::Assign(const TObject *Source) {
  if (!Source) {
    Clear();
    return;
  }
  // Has to come before DropTags, or assigning a record to itself would throw away its tags.
  if (Source == this) return;
  DropTags();
  auto *rfc = dynamic_cast<const TRFCMessage *>(Source);
  if (rfc) {
    AssignFromRFCMessage(const_cast<TRFCMessage *>(rfc), this);
    return;
  }
  auto *sc = dynamic_cast<const TStringContainer *>(Source);
  if (!sc) {
    Clear();
    return;
  }
  // The container data alone, through the plain container stream.
  TMemoryStream m;
  // The qualified call skips this class's own SaveToStream, whose leading count and dates the
  // plain container load below does not expect.
  const_cast<TStringContainer *>(sc)->TStringContainer::SaveToStream(m);
  m.Seek(0, soBeginning);
  TStringContainer::LoadFromStream(m);
  fCache.reset();
  auto *src = dynamic_cast<const TMailMessage *>(Source);
  // A plain container brings only items; the fixed fields keep their former values.
  if (!src) return;
  fFlags = src->fFlags;
  fBaseFlags = src->fBaseFlags;
  Size = src->Size;
  _DateUTC = src->_DateUTC;
  _RcvDateUTC = src->_RcvDateUTC;
  _ModifyDateUTC = src->_ModifyDateUTC;
  Priority = src->Priority;
  Folder = src->Folder;
  SetOwner(src->Owner());
  BaseIdx = src->BaseIdx;
  fBaseUID = src->fBaseUID;
  fServerDwordUID = src->fServerDwordUID;
  // Runs after the flags are copied, because its ResetCvt has to clear the conversion flags that
  // came with them.
  SetXCode(src->fXCode);
  SetxColor(src->xColor());
}

// ---- Stream forms

void TMailMessage::SaveToStream(TStream &S) {
  // The head is a count and then that many 32-bit times, the received date first. LoadFromStream
  // assigns them by position, so the order is fixed.
  PutInt32(S, 2);
  PutInt32(S, ToUnixSeconds(_RcvDateUTC));
  PutInt32(S, ToUnixSeconds(_DateUTC));
  TStringContainer::SaveToStream(S);
}

void TMailMessage::LoadFromStream(TStream &S) {
  std::uint32_t n;
  if (!GetInt32(S, n)) return;
  const std::int32_t count = static_cast<std::int32_t>(n);
  // A count outside 0 to 10 is not taken as a head, and the record stays unchanged. Values after
  // the second are read and ignored, so a head with three still leaves the stream at the container
  // data.
  if (count < 0 || count > 10) return;
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint32_t v;
    if (!GetInt32(S, v)) return;
    if (i == 0) _RcvDateUTC = UnixToDateTime(v);
    else if (i == 1) _DateUTC = UnixToDateTime(v);
  }
  TStringContainer::LoadFromStream(S);
  fCache.reset();
}

// The new form is the container alone, without the head of dates, so it has to be read back with
// LoadFromStreamNew and not with LoadFromStream.
void TMailMessage::SaveToStreamNew(TStream &S) { TStringContainer::SaveToStream(S); }

void TMailMessage::LoadFromStreamNew(TStream &S) {
  TStringContainer::LoadFromStream(S);
  fCache.reset();
}

bool TMailMessage::ShareFormNew(std::shared_ptr<const void> Owner, std::string_view Form) {
  if (!ShareForm(std::move(Owner), Form)) return false;
  // The slots may hold texts from before the new form was taken over, so they go.
  fCache.reset();
  return true;
}

bool TMailMessage::ShareFormNew(TSharedFormRoom &Room, std::string_view Form) {
  if (!ShareForm(Room, Form)) return false;
  fCache.reset();
  return true;
}

// The 12 bytes are the head written by SaveToStream: the count and two dates of 4 bytes each.
std::int32_t TMailMessage::GetStreamDataSize() { return TStringContainer::GetStreamDataSize() + 12; }

// A list keeps a record of every message of a folder: with its 8-byte head
// one stays in the heap's 128-byte chunks.
static_assert(sizeof(void *) != 8 || sizeof(TMailMessage) <= 120);
