#pragma once
// One search over folders: its options (one bit each), the dates, sizes and
// colour group of the attribute options, the search text whose first
// character chooses the searcher, and the folders. Shared by reference
// between the window, the search holder and its folder processors.

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/date_time.h"
#include "platform/object.h"

// The option bits of TFindMsgParams::fScope.
namespace findscope {
constexpr std::uint32_t CaseSensitive = 1u << 6;
constexpr std::uint32_t WholeWords = 1u << 7;
constexpr std::uint32_t HasAttachments = 1u << 8;
constexpr std::uint32_t Parked = 1u << 9;
constexpr std::uint32_t Unread = 1u << 10;
constexpr std::uint32_t NotReplied = 1u << 11;
constexpr std::uint32_t ReceivedBefore = 1u << 12;
constexpr std::uint32_t ReceivedAfter = 1u << 13;
constexpr std::uint32_t SizeLarger = 1u << 14;
constexpr std::uint32_t SizeSmaller = 1u << 15;
constexpr std::uint32_t RegExpTerms = 1u << 16;
constexpr std::uint32_t Flagged = 1u << 17;
constexpr std::uint32_t Read = 1u << 19;
constexpr std::uint32_t Replied = 1u << 20;
constexpr std::uint32_t NotParked = 1u << 21;
constexpr std::uint32_t NotFlagged = 1u << 22;
constexpr std::uint32_t ColourIsNot = 1u << 23;
constexpr std::uint32_t Forwarded = 1u << 24;
constexpr std::uint32_t TextPresent = 1u << 25;
constexpr std::uint32_t Encrypted = 1u << 26;
constexpr std::uint32_t WithDeleted = 1u << 28;
constexpr std::uint32_t OnlyDeleted = 1u << 29;
constexpr std::uint32_t ColourIs = 1u << 30;
// The before and after tests (bits 12 and 13) compare the message's own date
// (its Date: header) in place of its arrival date.
constexpr std::uint32_t ByMessageDate = 1u << 31;
}  // namespace findscope

class TFindMsgParams : public TObject {
public:
  std::uint32_t fScope = 0;
  TSystemTime fDTBeforeST, fDTAfterST;  // the days of the before and after tests
  std::int32_t fSzLarger = 0, fSzSmaller = 0;  // kilobytes
  std::uint32_t fColor = 0;                    // colour-group id
  std::u16string fText;
  std::u16string fFolders;  // folder ids as text
  bool fSubFolders = false;

  // The creator takes the first use; the last DecRef frees the record.
  void IncRef() { fUseCount.fetch_add(1); }
  void DecRef() {
    if (fUseCount.fetch_sub(1) == 1) delete this;
  }

private:
  std::atomic<std::int32_t> fUseCount{0};
};

// The index flag masks of a search: a record is read only when its flags
// hold all of FlagsOn and none of FlagsOff. Deleted records are left out
// unless the options include them (bit 28) or ask for them alone (bit 29).
struct TFinderFlagMasks {
  std::uint32_t FlagsOn = 0, FlagsOff = 0;
  bool operator==(const TFinderFlagMasks &) const = default;
};
TFinderFlagMasks FinderFlagMasks(std::uint32_t Scope);

// The searcher a search text chooses: "&" all of its condition lines, "|"
// any of them, "@" a web-like query, any other text a condition group; no
// text (or the text bit clear) none.
enum TFinderSearcherKind { fskZeroText, fskAllText, fskAnyText, fskWebText, fskAdvFilter };
TFinderSearcherKind FinderSearcherKind(const TFindMsgParams &P);
