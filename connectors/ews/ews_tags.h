#pragma once
// What the EWS server keeps of a message's flags, priority and tags: five
// local flags have a server counterpart, the priority is the item's
// importance, and of the tags only the four sensitivity tags reach it, as
// the item's sensitivity level. Pure functions, any thread.

#include <cstdint>
#include <string>

namespace ews {

// The flags the server holds (bit i is the i-th of these).
enum TEwsStdFlag : std::uint32_t { isfAnswered, isfFlagged, isfDeleted, isfSeen, isfDraft, isfRecent };
using TEwsStdFlags = std::uint32_t;
inline constexpr TEwsStdFlags EwsFlag(TEwsStdFlag F) { return 1u << F; }

// Local flags (deleted 1, read 2, answered 4, draft 8, flagged 64) and the
// server's set; no other local flag has a counterpart.
TEwsStdFlags ToEwsStdFlags(std::uint32_t LocalFlags);
std::uint32_t FromEwsStdFlags(TEwsStdFlags Flags);
// Flags split into the part the server holds (Flags AND 79) and the rest.
struct TEwsFlagSplit {
  std::uint32_t Server = 0, Rest = 0;
};
TEwsFlagSplit SplitEwsFlags(std::uint32_t Flags);

// The importance sent for a priority: 2 high (1), 0 low (-1), 1 otherwise.
std::int32_t EwsImportance(std::int32_t Priority);

// The sensitivity tags and their levels.
inline constexpr char16_t kSensitivityNormal[] = u"Sensitivity:Normal";
inline constexpr char16_t kSensitivityPersonal[] = u"Sensitivity:Personal";
inline constexpr char16_t kSensitivityPrivate[] = u"Sensitivity:Private";
inline constexpr char16_t kSensitivityConfidential[] = u"Sensitivity:Confidential";
inline constexpr std::int32_t kNoSensitivity = -1;

// The highest level a tags text names: 3 confidential, 2 private, 1
// personal, 0 normal, kNoSensitivity when it names none.
std::int32_t SensitivityLevel(const std::u16string &Tags);
// The tag of a level (empty for kNoSensitivity).
std::u16string SensitivityTag(std::int32_t Level);
// Whether the text holds the tag of the level.
bool HasSensitivityTag(const std::u16string &Tags, std::int32_t Level);
// Whether the text holds any of the four.
bool HasAnySensitivityTag(const std::u16string &Tags);
// The text without its sensitivity tags. A removed tag takes its separator
// with it wherever it stood, so that no empty tag, leading, trailing or
// doubled "; " is left and the other tags read back the same.
std::u16string RemoveSensitivityTags(const std::u16string &Tags);
// The trimmed text, "; " and the level's tag; the tag alone for an empty text.
std::u16string AppendSensitivityTag(std::int32_t Level, const std::u16string &Tags);
// A tags text as the server sees it: its highest sensitivity tag alone, at
// its end (the text unchanged, trimmed, when it names none).
std::u16string NormaliseSensitivityTags(const std::u16string &Tags, std::int32_t &Level);

}  // namespace ews
