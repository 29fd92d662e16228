#pragma once
// Automatic menu accelerators: the captions of one menu level get one "&"
// each, chosen so that as many items as possible have a letter of their own.
// Letters the author marked with "&" come first, then capitals, then word
// starts, then any other letter. The search is bounded in time or in steps.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A set of characters in order of insertion; membership is case-sensitive.
class TSetOfChar {
public:
  TSetOfChar() = default;
  explicit TSetOfChar(std::u16string_view S) { DoUnion(S); }
  void Clear() { SetStr.clear(); }
  bool IsEmpty() const { return SetStr.empty(); }
  bool Has(char16_t C) const { return SetStr.find(C) != std::u16string::npos; }
  const std::u16string &GetAsStr() const { return SetStr; }
  // Appends C when absent; answers whether it was.
  bool DoUnion(char16_t C);
  void DoUnion(std::u16string_view S);
  void DoUnion(const TSetOfChar &Other) { DoUnion(Other.SetStr); }
  void DoRemove(char16_t C);

private:
  std::u16string SetStr;
};

// One caption split into its text and its accelerator candidates by class.
class THotkeyableItem {
public:
  THotkeyableItem(std::u16string_view ACaptionText, const TSetOfChar &ProhibitedChars);
  // The caption with SelectedChar marked and literal ampersands doubled.
  std::u16string GetHotkeyedCaption() const;

  std::u16string CaptionText;
  TSetOfChar sAmps, sCaps, sWordstart, sRest, sAll;
  // 1-based positions in CaptionText of each set's characters, in set order.
  std::vector<int> iAmps, iCaps, iWordstart, iRest;
  char16_t SelectedChar = u' ';
};

class TCaptionSet {
public:
  // The system's monotonic milliseconds unless a test gives its own clock.
  explicit TCaptionSet(std::function<std::uint64_t()> AClock = nullptr);
  void AddCaption(std::u16string_view S) { Captions.emplace_back(S); }
  // Replaces the captions by their hot-keyed forms, in list order.
  void RethinkHotkeys();
  // Characters that are never chosen (as they stand, before any case change).
  void SetProhibitedHotkeys(std::u16string_view S) { fProhibitedHotkeys = TSetOfChar(S); }

  std::vector<std::u16string> Captions;
  bool AllowDuplicateHotkeys = false;
  std::uint32_t MaxThinkTime = 0;   // milliseconds; 0: no limit
  std::uint32_t MaxThinkSteps = 0;  // 0: no limit

private:
  TSetOfChar fProhibitedHotkeys;
  std::function<std::uint64_t()> fClock;
};
