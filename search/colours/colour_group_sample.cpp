/*
 * Supplies the colour group editor with its item names, the mapping between a row's style bits and
 * its three-state boxes, and the made-up messages of its sample list. The box functions are
 * inverses over a bit pair in Style and StyleMask. The messages come from fixed word tables
 * through a generator that each call seeds for itself, so nothing is kept between calls.
 */
#include "search/colours/colour_group_sample.h"

#include <array>
#include <random>

const char16_t *ColourGroupItemName(int Item) {
  // Sized by the item count: an extra name does not compile, while a missing one leaves a null
  // pointer at the end.
  static const char16_t *const kNames[kCGEditItemCount] = {
      u"Normal",
      u"Unread",
      u"Selected",
      u"Selected unread",
      u"Inactive selected",
      u"Inactive selected unread",
      u"Single column - Info Text (From/To/Date/etc)",
      u"Single column - Subject",
      u"Single column - Announce",
  };
  return Item >= 0 && Item < kCGEditItemCount ? kNames[Item] : u"";
}

TRowStyleBox RowStyleBox(const TSingleColFontData &Row, std::uint8_t Bit) {
  if (!(Row.StyleMask & Bit)) return TRowStyleBox::Grey;
  return Row.Style & Bit ? TRowStyleBox::Checked : TRowStyleBox::Cleared;
}

// With Style and StyleMask both 1 and Bit 2, Checked makes both 3, and Grey then brings both back
// to 1. Grey clears the Style bit too, because TColorGroup::GetSCFontStyle adds Style without
// looking at the mask.
void SetRowStyleBox(TSingleColFontData &Row, std::uint8_t Bit, TRowStyleBox Box) {
  const auto keep = static_cast<std::uint8_t>(~Bit);
  Row.Style &= keep;
  Row.StyleMask &= keep;
  if (Box != TRowStyleBox::Grey) Row.StyleMask |= Bit;
  if (Box == TRowStyleBox::Checked) Row.Style |= Bit;
}

namespace {

const std::array<const char16_t *, 6> kFirstNames = {u"Anna", u"Peter", u"Maria", u"John", u"Susan", u"David"};
const std::array<const char16_t *, 6> kLastNames = {u"Miller", u"Brown", u"Taylor", u"Wilson", u"Clark", u"Walker"};
const std::array<const char16_t *, 6> kSubjects = {
    u"Meeting on Monday", u"Re: The quarterly report", u"Photos from the trip",
    u"Fwd: New price list", u"Lunch tomorrow?",      u"Your order has been sent"};
const std::array<const char16_t *, 8> kSentences = {
    u"The morning train was late again, so the meeting started without us.",
    u"We walked along the river until the lights of the town came on.",
    u"Please bring the figures of the last three months with you.",
    u"The garden needs rain more than anything else this week.",
    u"Nobody knew who had left the blue umbrella in the hall.",
    u"After dinner we talked about the plans for the summer.",
    u"The letter arrived a day after the parcel it announced.",
    u"Let me know which of the two dates suits you better."};

}  // namespace

std::vector<TCGSampleItem> ColourGroupSampleItems(TDateTime Now, std::uint32_t Seed) {
  std::mt19937 rng(Seed);
  // Each call uses up one number of the sequence, so an added or moved draw changes every value
  // drawn after it.
  auto below = [&rng](std::size_t N) { return static_cast<std::size_t>(rng() % N); };
  std::vector<TCGSampleItem> items(11);
  for (std::size_t i = 0; i < items.size(); ++i) {
    TCGSampleItem &m = items[i];
    m.Sender = std::u16string(kFirstNames[below(kFirstNames.size())]) + u" " + kLastNames[below(kLastNames.size())];
    m.Subject = kSubjects[below(kSubjects.size())];
    // Up to 30 days back, in hundredths of a day.
    m.Date = Now - static_cast<double>(below(3000)) / 100.0;
    // One to four consecutive sentences.
    const std::size_t first = below(kSentences.size()), count = 1 + below(4);
    for (std::size_t k = 0; k < count; ++k) {
      if (k) m.Preview += u" ";
      // The index wraps round the table: first 6 and count 4 take sentences 6, 7, 0 and 1.
      m.Preview += kSentences[(first + k) % kSentences.size()];
    }
    m.Unread = below(3) == 0;
    m.InGroup = i % 2 == 0;
  }
  return items;
}
