/*
 * Turns a search's option bits into index flag masks and the first character of its text into a
 * searcher kind, reading nothing but the argument.
 */
#include "search/finder/find_params.h"

namespace {
// Index flag bits of the message base.
constexpr std::uint32_t kDeleted = 0x01, kRead = 0x02, kReplied = 0x04, kParked = 0x08, kAttach = 0x10,
                        kFlagged = 0x40, kForwarded = 0x80;
}  // namespace

TFinderFlagMasks FinderFlagMasks(std::uint32_t Scope) {
  using namespace findscope;
  TFinderFlagMasks m{0, kDeleted};
  if (Scope & WithDeleted) m.FlagsOff = 0;
  // Comes after the WithDeleted test so that OnlyDeleted wins when both bits are set.
  if (Scope & OnlyDeleted) m = {kDeleted, 0};
  const struct {
    std::uint32_t Bit, Flag;
    bool On;
  } rules[] = {{HasAttachments, kAttach, true}, {Parked, kParked, true},      {Unread, kRead, false},
               {NotReplied, kReplied, false},   {Flagged, kFlagged, true},    {Read, kRead, true},
               {Replied, kReplied, true},       {NotParked, kParked, false},  {NotFlagged, kFlagged, false},
               {Forwarded, kForwarded, true}};
  // Rules add to the masks set above: Unread with Flagged gives FlagsOn 0x40 and FlagsOff 0x03.
  // Read with Unread puts 0x02 in both, which no record can satisfy.
  for (const auto &r : rules)
    if (Scope & r.Bit) (r.On ? m.FlagsOn : m.FlagsOff) |= r.Flag;
  return m;
}

TFinderSearcherKind FinderSearcherKind(const TFindMsgParams &P) {
  // The empty test must precede front(), which is undefined on an empty string.
  if (!(P.fScope & findscope::TextPresent) || P.fText.empty()) return fskZeroText;
  switch (P.fText.front()) {
    case u'&': return fskAllText;
    case u'|': return fskAnyText;
    case u'@': return fskWebText;
    default: return fskAdvFilter;
  }
}
