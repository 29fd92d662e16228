#pragma once
// The colour group editor's rules that need no window: its nine items, the
// three-state style boxes of the single-column rows, when the sample shows
// one column, and the made-up messages of the sample list.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "search/colours/colour_groups.h"

// The editor's items: the six row states (TCGColorID), then the three rows
// of the single-column layout (address info, subject, announce).
constexpr int kCGEditItemCount = 9;
constexpr int kCGFirstRowItem = kColorGroupStates;
const char16_t *ColourGroupItemName(int Item);
inline bool IsSingleColumnItem(int Item) { return Item >= kCGFirstRowItem && Item < kCGEditItemCount; }
// Only "Normal" and "Unread" have styles of their own: the selected states
// draw with them.
inline bool ItemHasOwnStyle(int Item) { return Item == cgiNormal || Item == cgiUnread; }

// A style box of a single-column row: grey leaves the style bit to the list,
// checked sets it, cleared clears it.
enum class TRowStyleBox { Grey, Checked, Cleared };
TRowStyleBox RowStyleBox(const TSingleColFontData &Row, std::uint8_t Bit);
void SetRowStyleBox(TSingleColFontData &Row, std::uint8_t Bit, TRowStyleBox Box);

// The sample has one column on the "Single Column" page and while a
// single-column row is the chosen item, else four.
inline bool SampleHasOneColumn(bool SingleColumnPage, int Item) {
  return SingleColumnPage || IsSingleColumnItem(Item);
}

// One made-up message of the sample list.
struct TCGSampleItem {
  std::u16string Sender, Subject, Preview;
  TDateTime Date = 0;
  bool Unread = false;
  bool InGroup = false;  // drawn with the edited group
};
// Eleven messages dated up to 30 days before Now, picked by Seed: the
// first, third, fifth and every other one of the edited group.
std::vector<TCGSampleItem> ColourGroupSampleItems(TDateTime Now, std::uint32_t Seed);
