#include "uidef/model/caption_set.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "foundation/text_utils.h"
#include "platform/message_loop.h"

bool TSetOfChar::DoUnion(char16_t C) {
  if (Has(C)) return false;
  SetStr.push_back(C);
  return true;
}

void TSetOfChar::DoUnion(std::u16string_view S) {
  for (char16_t c : S) DoUnion(c);
}

void TSetOfChar::DoRemove(char16_t C) {
  SetStr.erase(std::remove(SetStr.begin(), SetStr.end(), C), SetStr.end());
}

namespace {

bool InRange(char16_t C, char16_t Lo, char16_t Hi) { return C >= Lo && C <= Hi; }

// Digits, basic Latin, Greek, Cyrillic, Armenian, Georgian, Hebrew and Arabic
// letters can be accelerators; other Latin letters, other scripts and every
// other character cannot.
bool CanBeAccelerator(char16_t C) {
  if (InRange(C, u'0', u'9') || InRange(C, u'A', u'Z') || InRange(C, u'a', u'z')) return true;
  const bool script = InRange(C, 0x0370, 0x03FF) || InRange(C, 0x0400, 0x052F) || InRange(C, 0x0530, 0x058F) ||
                      InRange(C, 0x10A0, 0x10FF) || InRange(C, 0x0590, 0x05FF) || InRange(C, 0x0600, 0x06FF);
  return script && u_isalnum(C);
}

// Basic Latin, Greek and Cyrillic letters have case.
bool HasCase(char16_t C) {
  return InRange(C, u'A', u'Z') || InRange(C, u'a', u'z') || InRange(C, 0x0370, 0x03FF) ||
         InRange(C, 0x0400, 0x052F);
}

void Join(TSetOfChar &Set, std::vector<int> &Positions, char16_t C, int Position) {
  if (Set.DoUnion(C)) Positions.push_back(Position);
}

}  // namespace

THotkeyableItem::THotkeyableItem(std::u16string_view ACaptionText, const TSetOfChar &ProhibitedChars) {
  char16_t p = u' ';
  for (char16_t c : ACaptionText) {
    const char16_t before = p;
    p = c;
    // A single "&" is a mark; the second of "&&" is a literal ampersand.
    if (c == u'&' && before != u'&') continue;
    CaptionText.push_back(c);
    if (c == u'&') continue;
    if (!CanBeAccelerator(c) || ProhibitedChars.Has(c)) continue;
    char16_t candidate = c;
    if (HasCase(c)) {
      const std::u16string upper = UpperCaseW(std::u16string_view(&c, 1));
      if (upper.size() != 1) continue;
      candidate = upper[0];
    }
    const int position = static_cast<int>(CaptionText.size());
    if (before == u'&')
      Join(sAmps, iAmps, candidate, position);
    else if (candidate == c)
      Join(sCaps, iCaps, candidate, position);
    else if (before == u' ')
      Join(sWordstart, iWordstart, candidate, position);
    else
      Join(sRest, iRest, candidate, position);
  }
  sAll.DoUnion(sAmps);
  sAll.DoUnion(sCaps);
  sAll.DoUnion(sWordstart);
  sAll.DoUnion(sRest);
}

std::u16string THotkeyableItem::GetHotkeyedCaption() const {
  int mark = 0;  // 1-based position of the marked character, 0 for none
  if (SelectedChar != u' ') {
    const std::pair<const TSetOfChar *, const std::vector<int> *> sets[] = {
        {&sAmps, &iAmps}, {&sCaps, &iCaps}, {&sWordstart, &iWordstart}, {&sRest, &iRest}};
    for (const auto &[set, positions] : sets) {
      const std::size_t k = set->GetAsStr().find(SelectedChar);
      if (k != std::u16string::npos) {
        mark = (*positions)[k];
        break;
      }
    }
  }
  std::u16string out;
  for (std::size_t i = 0; i < CaptionText.size(); ++i) {
    if (static_cast<int>(i) + 1 == mark) out.push_back(u'&');
    out.push_back(CaptionText[i]);
    if (CaptionText[i] == u'&') out.push_back(u'&');
  }
  return out;
}

TCaptionSet::TCaptionSet(std::function<std::uint64_t()> AClock)
    : fClock(AClock ? std::move(AClock) : std::function<std::uint64_t()>([] { return GetTickCount64(); })) {}

void TCaptionSet::RethinkHotkeys() {
  if (Captions.empty()) return;
  std::vector<std::unique_ptr<THotkeyableItem>> items;
  for (const std::u16string &c : Captions) items.push_back(std::make_unique<THotkeyableItem>(c, fProhibitedHotkeys));
  // Marked items first, then those with capitals, then the rest, each in list order.
  std::vector<THotkeyableItem *> order;
  for (int group = 0; group < 3; ++group)
    for (auto &item : items) {
      const int g = !item->sAmps.IsEmpty() ? 0 : !item->sCaps.IsEmpty() ? 1 : 2;
      if (g == group) order.push_back(item.get());
    }

  // The largest number of captions that can have letters of their own (a
  // maximum matching of captions to letters): the search stops once it has
  // one that large, and skips branches that cannot beat the best so far.
  // Both keep the first best assignment of the full search.
  std::map<char16_t, std::size_t> owner;
  int possible = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::set<char16_t> seen;
    auto augment = [&](auto &&self, std::size_t item) -> bool {
      for (char16_t c : order[item]->sAll.GetAsStr()) {
        if (!seen.insert(c).second) continue;
        const auto it = owner.find(c);
        if (it == owner.end() || self(self, it->second)) {
          owner[c] = item;
          return true;
        }
      }
      return false;
    };
    if (augment(augment, i)) ++possible;
  }
  // Captions from each level on that have any letter at all.
  std::vector<int> hopeful(order.size() + 1, 0);
  for (std::size_t i = order.size(); i-- > 0;) hopeful[i] = hopeful[i + 1] + (order[i]->sAll.IsEmpty() ? 0 : 1);

  const std::uint64_t start = fClock();
  std::uint64_t steps = 0;
  bool stop = false;
  int bestCount = -1;
  std::u16string best, path(order.size(), u' ');
  TSetOfChar used;
  auto search = [&](auto &&self, std::size_t level, int lettered) -> void {
    if (!stop) {
      if (MaxThinkTime > 0)
        stop = fClock() - start > MaxThinkTime || (MaxThinkSteps > 0 && steps >= MaxThinkSteps);
      else
        stop = MaxThinkSteps > 0 && steps >= MaxThinkSteps;
    }
    if (lettered > bestCount) {
      bestCount = lettered;
      best = path;
      if (lettered >= possible) stop = true;
    }
    if (stop || level == order.size() || lettered + hopeful[level] <= bestCount) return;
    ++steps;
    for (char16_t c : order[level]->sAll.GetAsStr()) {
      if (used.Has(c)) continue;
      used.DoUnion(c);
      path[level] = c;
      self(self, level + 1, lettered + 1);
      used.DoRemove(c);
      path[level] = u' ';
      if (stop) return;
    }
    self(self, level + 1, lettered);
  };
  search(search, 0, 0);

  best.resize(order.size(), u' ');
  for (std::size_t i = 0; i < order.size(); ++i) {
    THotkeyableItem &item = *order[i];
    item.SelectedChar = best[i];
    if (item.SelectedChar == u' ' && AllowDuplicateHotkeys && !item.sAll.IsEmpty())
      item.SelectedChar = item.sAll.GetAsStr()[0];
  }
  for (std::size_t i = 0; i < items.size(); ++i) Captions[i] = items[i]->GetHotkeyedCaption();
}
