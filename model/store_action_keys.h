#pragma once
// The numbered values of the standard message actions ("store", "flag",
// "set.*", ...), one name for each. Filter actions kept in the account's
// files name these numbers, so a number never changes its meaning.

#include <cstdint>

namespace stdv {
constexpr std::int32_t Folder = 403;
constexpr std::int32_t Xlat = 413;
constexpr std::int32_t FlagsOn = 420, FlagsOff = 421;
constexpr std::int32_t UserFlagsOn = 422, UserFlagsOff = 423;
constexpr std::int32_t Priority = 424;
constexpr std::int32_t Colour = 425;
constexpr std::int32_t Index = 432;  // answer of a store: the stored message's index
constexpr std::int32_t FromFile = 440, Stream = 441, Flags = 443, GiveStored = 444;
// The follow-up actions of a store: a list run with the stored message, or freed unrun.
constexpr std::int32_t FollowUps = 442;
constexpr std::int32_t ReplacedIdx = 445, ReplacedFolder = 466, ReplacedServerUID = 467, ReplacedBaseUID = 475;
constexpr std::int32_t FreeData = 447, RemoveExternal = 448;
constexpr std::int32_t MarkReplied = 450, MarkForwarded = 451;
constexpr std::int32_t AnsweredFolder = 452, AnsweredIdx = 453, AnsweredBaseUID = 454, AnsweredServerUID = 455;
constexpr std::int32_t Memo = 458;
constexpr std::int32_t BaseUID = 462, DeleteReplaced = 463, FreeStream = 464, CheckExternal = 465;
// RcvTime: Unix seconds (UTC), 0 for now. KeepRecord: the store answers the
// stored message's record as Record (a use for the caller).
constexpr std::int32_t ServerUID = 468, RcvTime = 469, KeepRecord = 470, Record = 471, NoExtract = 472;
constexpr std::int32_t CustomData = 473, CustomSize = 474, StoredServerUID = 476, QuietLists = 479;
constexpr std::int32_t RunReplied = 512;
constexpr std::int32_t Tags = 525;
constexpr std::int32_t AnsweredUrl = 531;
}  // namespace stdv
