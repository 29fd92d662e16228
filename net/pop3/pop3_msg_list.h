#pragma once
// The server's mailbox during one POP3 session: one record per message with
// its number, size, UID, header when fetched, and the flags that say what the
// session does with it. SyncMessages decides those flags from what the
// account remembers between sessions (read messages with the day they were
// first seen, messages to delete) and from its deletion rules.

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "filters/rules/pop_msg_flags.h"
#include "foundation/enum_set.h"

class TUser;

enum TPopMsgConvertOption : int { pmcoUpper, pmcoHeader, pmcoReceived, pmcoTo, pmcoFrom, pmcoSubj };
using TPopMsgConvertOptions = TEnumSet<TPopMsgConvertOption, std::uint8_t>;

// Message 3071 of the main window with this code carries a text to show.
inline constexpr std::uint32_t WM_MAIN_SHOW_TEXT = 3071;
inline constexpr std::uintptr_t kMainShowTextCode = 42;

// The longest UID that RFC 1939 allows; longer ones, or ones with bytes
// outside 0x21..0x7E, are refused and replaced by a UID made from the header.
inline constexpr std::size_t kMaxPopUidLength = 70;

// One message of the listing as a whole: what GetItem answers. The list
// itself keeps a fixed entry per message and the UIDs in one byte arena; the
// header and the filters' verdict only for the messages that have them.
struct TPopMsgRecord {
  std::int32_t Index = 0;
  std::int64_t Size = 0;
  std::int64_t Seen = 0;  // whole days since 1970-01-01, local time
  TPopMsgFlags Flags, OldFlags, FltFlags;
  TPopMsgFilterAction FilterAction = pmfaAccept;
  std::string UID;
  std::string Header;
  std::u16string Filter;
};

// A UID of the listing without a copy on the heap: a view of the list's
// text, or the digits of a UID the list keeps packed, held here. The view is
// valid until the list next changes.
class TPopUidText {
public:
  std::string_view View() const { return fText ? std::string_view(fText, fSize) : std::string_view(fDigits, fSize); }
  bool empty() const { return fSize == 0; }
  std::size_t size() const { return fSize; }
  friend bool operator==(const TPopUidText &A, std::string_view B) { return A.View() == B; }
  friend std::ostream &operator<<(std::ostream &O, const TPopUidText &A) { return O << A.View(); }

private:
  friend class TPopMsgList;
  const char *fText = nullptr;
  std::uint32_t fSize = 0;
  char fDigits[kMaxPopUidLength];
};

// Today as whole days since 1970-01-01 in local time; tests replace it.
std::function<std::int64_t()> &PopListToday();

// Whether a UID from a UIDL answer may be kept: 1 to 70 bytes of 0x21..0x7E.
bool IsValidPopUid(const std::string &UID);

class TPopMsgList {
public:
  explicit TPopMsgList(std::int32_t ACapacity = 4);

  std::int32_t Count() const { return fCount; }
  std::int32_t Capacity() const { return static_cast<std::int32_t>(fItems.size()); }
  // Grows to ANew records; never shrinks.
  void SetCapacity(std::int32_t ANew);
  // The multi-line answers of LIST and UIDL. UIDs that are not valid
  // (IsValidPopUid) are left empty: the session makes them from the header.
  void SetSizes(const std::string &AText);
  void SetUIDs(const std::string &AText);

  // A copy of record Idx; none outside the count.
  std::optional<TPopMsgRecord> GetItem(std::int32_t Idx) const;
  std::int64_t GetSize(std::int32_t Idx) const;
  std::string GetUID(std::int32_t Idx) const;
  // The UID without a copy on the heap; see TPopUidText.
  TPopUidText UIDView(std::int32_t Idx) const;
  TPopMsgFilterAction GetFilterAction(std::int32_t Idx) const;
  std::string GetHeader(std::int32_t Idx) const;
  TPopMsgFlags GetFlags(std::int32_t Idx) const;
  bool GetFlag(std::int32_t Idx, TPopMsgFlag AFlag) const;
  void SetFlags(std::int32_t Idx, TPopMsgFlags V);
  // Inside the capacity; the count grows to Idx + 1 when needed.
  void SetUID(std::int32_t Idx, const std::string &V);
  // Stores the header and sets pmfHeader.
  void SetHeader(std::int32_t Idx, const std::string &V);
  // The filters' verdict on record Idx: the flags before and after, the
  // action and the name of the filter that decided.
  void SetVerdict(std::int32_t Idx, TPopMsgFlags AOld, TPopMsgFlags ANew, TPopMsgFilterAction AAction,
                  const std::u16string &AFilter);
  // "%14d %s" of the day first seen and the UID; empty without a UID. A
  // record not yet seen is first stamped with today.
  std::string GetReadID(std::int32_t Idx);
  TPopMsgFlags AllActions() const;
  // ToReceive and TotalSize (sizes + 5) over the records to receive.
  void CalcTotals();

  // Decides the flags from the account's remembered lists and deletion rules;
  // AURL, when given, is the mail URL of the one message to open.
  void SyncMessages(TUser *AUser, const std::u16string &AURL);
  // Forgets the read entries of the messages the user left unread.
  void UpdateUnreadList(TUser *AUser);

  std::int32_t ToReceive = 0;
  std::int64_t TotalSize = 0;
  TPopMsgConvertOptions ParseOptions;
  // The most records a LIST or UIDL answer may make (the session sets the
  // count STAT gave), so that a flood of lines cannot exhaust memory.
  std::int32_t MaxCapacity = INT32_MAX;

private:
  // The fixed part of a record: its UID is UidLength bytes of fUids from
  // UidAt, the rest (header, verdict) is in fExtras under its number when
  // it has any. A UID of hex digits that PackableHex accepts, up to
  // kMaxPopUidLength of them, is kept two digits to a byte and UidCase
  // (a THexCase) says in which case it reads back; other UIDs are kept as
  // text with UidCase None.
  // Size, Seen and the UID's length are held at the widths real listings
  // need; a value beyond them (a size of 4 GiB or more or below 0, a day
  // before 1970 or after 2149, a UID longer than 126 bytes) marks the field
  // wide and lives in the record's extra part.
  struct TEntry {
    std::uint32_t UidAt : 30 = 0;
    std::uint32_t UidCase : 2 = 0;
    std::uint32_t Size = 0;
    std::uint16_t Seen = 0;
    std::uint16_t FlagBits : 9 = 0;
    std::uint16_t Uid : 7 = 0;
  };
  static constexpr std::uint32_t kWideSize = UINT32_MAX;
  static constexpr std::uint16_t kWideSeen = UINT16_MAX;
  static constexpr std::uint16_t kWideUid = 127;
  static constexpr std::uint32_t kMaxUidBytes = 1u << 30;  // the places UidAt can name
  struct TExtra {
    std::string Header;
    std::u16string Filter;
    TPopMsgFlags OldFlags, FltFlags;
    TPopMsgFilterAction FilterAction = pmfaAccept;
    std::uint32_t UidLength = 0;
    std::int64_t Size = 0, Seen = 0;
  };
  std::int64_t SizeOf(const TEntry &E) const;
  void PutSize(TEntry &E, std::int64_t V);
  std::int64_t SeenOf(const TEntry &E) const;
  void PutSeen(TEntry &E, std::int64_t V);
  std::uint32_t UidLength(const TEntry &E) const;
  static TPopMsgFlags FlagsOf(const TEntry &E) { return TPopMsgFlags::FromBits(E.FlagBits); }
  static void PutFlags(TEntry &E, TPopMsgFlags V);
  template <class F> void ReadNumbered(const std::string &AText, F Store);
  void PutUID(TEntry &E, std::string_view V);
  TPopUidText UidOf(const TEntry &E) const;
  TExtra &ExtraOf(const TEntry &E);
  // The extra part of record E, or null.
  const TExtra *FindExtra(const TEntry &E) const;
  std::int32_t NumberOf(const TEntry &E) const { return static_cast<std::int32_t>(&E - fItems.data()); }
  // Record numbers ordered by the hash of their UID, for SyncMessages.
  std::vector<std::pair<std::uint32_t, std::int32_t>> UidIndex() const;
  template <class F> bool ForEachWithUID(const std::vector<std::pair<std::uint32_t, std::int32_t>> &Index,
                                         std::string_view UID, F Visit);
  std::vector<TEntry> fItems;
  std::string fUids;
  std::unordered_map<std::int32_t, TExtra> fExtras;
  std::int32_t fCount = 0;
};
