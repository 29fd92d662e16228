/*
 * Translates between local and EWS message attributes: flag bits through one table read in both
 * directions, priority to importance, and sensitivity levels to and from tags inside a text
 * separated by semicolons. The tag functions build on SensitivityTag, and NormaliseSensitivityTags
 * combines them so that at most one level remains. The functions keep no state.
 */
#include "connectors/ews/ews_tags.h"

#include <array>
#include <vector>

namespace ews {
namespace {

struct TFlagPair {
  std::uint32_t Local;
  TEwsStdFlag Ews;
};
// Each local bit and each EWS flag occurs once, so mapping there and back loses nothing: 66 is 64
// + 2, flagged and seen.
constexpr std::array<TFlagPair, 5> kFlagPairs{{{1, isfDeleted}, {2, isfSeen}, {4, isfAnswered}, {8, isfDraft},
                                               {64, isfFlagged}}};

bool IsBlank(char16_t C) { return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n'; }

std::u16string Trim(const std::u16string &S) {
  std::size_t B = 0, E = S.size();
  while (B < E && IsBlank(S[B])) ++B;
  while (E > B && IsBlank(S[E - 1])) --E;
  return S.substr(B, E - B);
}

}  // namespace

TEwsStdFlags ToEwsStdFlags(std::uint32_t LocalFlags) {
  TEwsStdFlags R = 0;
  for (const TFlagPair &P : kFlagPairs)
    if (LocalFlags & P.Local) R |= EwsFlag(P.Ews);
  return R;
}

std::uint32_t FromEwsStdFlags(TEwsStdFlags Flags) {
  std::uint32_t R = 0;
  for (const TFlagPair &P : kFlagPairs)
    if (Flags & EwsFlag(P.Ews)) R |= P.Local;
  return R;
}

TEwsFlagSplit SplitEwsFlags(std::uint32_t Flags) {
  TEwsFlagSplit S;
  // The round trip keeps just the bits the table knows. For 82 (64 + 16 + 2) Server becomes 66 and
  // Rest 16.
  S.Server = FromEwsStdFlags(ToEwsStdFlags(Flags));
  S.Rest = Flags & ~S.Server;
  return S;
}

std::int32_t EwsImportance(std::int32_t Priority) {
  if (Priority == 1) return 2;
  if (Priority == -1) return 0;
  return 1;
}

std::u16string SensitivityTag(std::int32_t Level) {
  switch (Level) {
    case 0: return kSensitivityNormal;
    case 1: return kSensitivityPersonal;
    case 2: return kSensitivityPrivate;
    case 3: return kSensitivityConfidential;
    default: return {};
  }
}

bool HasSensitivityTag(const std::u16string &Tags, std::int32_t Level) {
  const std::u16string T = SensitivityTag(Level);
  // The empty check is needed because find reports an empty text as found at position 0.
  return !T.empty() && Tags.find(T) != std::u16string::npos;
}

std::int32_t SensitivityLevel(const std::u16string &Tags) {
  // Runs from the highest level down, so a text with tags of levels 1 and 3 counts as 3.
  for (std::int32_t L = 3; L >= 0; --L)
    if (HasSensitivityTag(Tags, L)) return L;
  return kNoSensitivity;
}

bool HasAnySensitivityTag(const std::u16string &Tags) { return SensitivityLevel(Tags) != kNoSensitivity; }

std::u16string RemoveSensitivityTags(const std::u16string &Tags) {
  std::u16string S = Tags;
  for (std::int32_t L : {3, 2, 1, 0}) {
    const std::u16string T = SensitivityTag(L);
    for (std::size_t P; (P = S.find(T)) != std::u16string::npos;) S.erase(P, T.size());
  }
  // Without a removal the text goes back unchanged, spacing and empty tags included.
  if (S == Tags) return S;
  // The separators the removed tags leave: the tags between them are kept as
  // they were, the empty ones dropped.
  std::vector<std::u16string> Kept;
  std::size_t Start = 0;
  // The last tag sets Start to size + 1, which ends the loop. "a; ;b" is rebuilt as "a; b".
  while (Start <= S.size()) {
    std::size_t End = S.find(u';', Start);
    if (End == std::u16string::npos) End = S.size();
    std::u16string Tag = Trim(S.substr(Start, End - Start));
    if (!Tag.empty()) Kept.push_back(std::move(Tag));
    Start = End + 1;
  }
  std::u16string R;
  for (const std::u16string &T : Kept) {
    if (!R.empty()) R += u"; ";
    R += T;
  }
  return R;
}

// Level should be 0 to 3, since others have no tag text to append.
std::u16string AppendSensitivityTag(std::int32_t Level, const std::u16string &Tags) {
  const std::u16string T = Trim(Tags);
  return T.empty() ? SensitivityTag(Level) : T + u"; " + SensitivityTag(Level);
}

std::u16string NormaliseSensitivityTags(const std::u16string &Tags, std::int32_t &Level) {
  Level = SensitivityLevel(Tags);
  if (Level == kNoSensitivity) return Trim(Tags);
  // Removes the tags of all levels and puts the highest one found at the end.
  return AppendSensitivityTag(Level, RemoveSensitivityTags(Tags));
}

}  // namespace ews
