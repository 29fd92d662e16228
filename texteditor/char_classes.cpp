/*
 * Sorts UTF-16 code units into word-break classes and character properties by searching two tables
 * of ranges, and builds the editor's word movement and link search on them. IsWordBreak cuts a
 * line into segments by looking at a character and its near neighbours, and the word scans join
 * those segments with runs of separators. IsWordBreak takes 0-based indices, while the scans take
 * and return 1-based positions. A static object installs the classification as the editor's word
 * hooks when the program starts.
 */
#include "texteditor/char_classes.h"

#include <algorithm>
#include <iterator>

#include "foundation/charsets.h"
#include "foundation/links.h"
#include "templates/editor_word_classes.h"

namespace texteditor {

namespace {

#include "texteditor/char_class_tables.inc"

// The class of the character at the 0-based index I; past the end counts as
// the end of the text.
int ClassAt(std::u16string_view Text, int I) {
  // Both ends are covered, so IsWordBreak can ask for X + 2 without checking the length first.
  if (I < 0 || I >= static_cast<int>(Text.size())) return wcEndOfText;
  return GetWordCharClass(Text[I]);
}

// The 0-based index of the last character of the segment that holds index I.
int SegmentEnd(std::u16string_view Text, int I) {
  while (!IsWordBreak(Text, I)) ++I;
  // The loop ends at the last character at the latest, because IsWordBreak is true there.
  return I;
}

}  // namespace

TCategorySet MakeCategorySet(std::initializer_list<int> Properties) {
  TCategorySet set;
  for (int p : Properties) set.set(p);
  return set;
}

// The set is built on the first call, so a caller that runs during static initialisation also gets
// a filled one.
const TCategorySet &SeparatorCategories() {
  static const TCategorySet set = MakeCategorySet({cpPattern_Syntax, cpWhite_Space});
  return set;
}

const TCategorySet &NonWordStartCategories() {
  static const TCategorySet set =
      MakeCategorySet({cpDash, cpExtender, cpHyphen, cpNoncharacter_Code_Point, cpPattern_Syntax,
                       cpPattern_White_Space, cpQuotation_Mark, cpTerminal_Punctuation, cpWhite_Space});
  return set;
}

const TCategorySet &LinkStopCategories() {
  static const TCategorySet set =
      MakeCategorySet({cpNoncharacter_Code_Point, cpOther_Default_Ignorable_Code_Point, cpPattern_White_Space,
                       cpQuotation_Mark, cpWhite_Space});
  return set;
}

std::span<const TCharRange> WordBreakTable() { return kWordBreakTable; }
std::span<const TCharRange> PropertyTable() { return kPropertyTable; }

// The ranges don't overlap, so the last one starting at or before Ch is the sole candidate. For
// "5" that is 0x30 to 0x39. For "<" (0x3C) it is 0x3B to 0x3B, which ends too early, and the
// answer is wcOther.
int GetWordCharClass(char16_t Ch) {
  auto it = std::upper_bound(std::begin(kWordBreakTable), std::end(kWordBreakTable), Ch,
                             [](char16_t C, const TCharRange &R) { return C < R.First; });
  if (it == std::begin(kWordBreakTable)) return wcOther;
  --it;
  return Ch <= it->Last ? static_cast<int>(it->Value) : static_cast<int>(wcOther);
}

bool CharInCategories(char16_t Ch, const TCategorySet &Set) {
  // Ranges overlap, and a long one may lie far before a short one that
  // holds the same character: walk back from the last range that starts at
  // or before Ch until no earlier range reaches it (kPropertyReach holds the
  // furthest last code unit of the ranges up to each entry).
  auto it = std::upper_bound(std::begin(kPropertyTable), std::end(kPropertyTable), Ch,
                             [](char16_t C, const TCharRange &R) { return C < R.First; });
  for (auto i = it - std::begin(kPropertyTable); i-- > 0 && kPropertyReach[i] >= Ch;) {
    const TCharRange &r = kPropertyTable[i];
    if (Ch <= r.Last && r.Value < 64 && Set.test(r.Value)) return true;
  }
  return false;
}

// Goes straight to the default rule. The installed IsSentenceEnd hook leads back here, so asking
// through it would never return.
bool IsSentenceEnd(char16_t Ch) { return TEditorWordServices::DefaultIsSentenceEnd(Ch); }

bool IsWordSeparator(char16_t Ch) { return CharInCategories(Ch, SeparatorCategories()); }

// True if a segment ends after index X. The end of the text and a following zero character both
// count as a break.
bool IsWordBreak(std::u16string_view Text, int X) {
  const int len = static_cast<int>(Text.size());
  if (X + 1 >= len || Text[X + 1] == 0) return true;
  const int x = ClassAt(Text, X);
  const int y = ClassAt(Text, X + 1);
  switch (x) {
    case wcFormat:
      return y != wcFormat;
    case wcKatakana:
      return y != wcKatakana && y != wcExtendNumLet;
    case wcALetter:
      if (y == wcALetter || y == wcNumeric || y == wcExtendNumLet) return false;
      // A mark such as the apostrophe joins two letters but not a letter and something else:
      // "can't" stays whole, while "can' x" is cut after the "n". The wcMidLetter case makes the
      // same test from the mark's side, and the two must agree.
      return !(y == wcMidLetter && ClassAt(Text, X + 2) == wcALetter);
    case wcMidLetter:
      return !(X > 0 && ClassAt(Text, X - 1) == wcALetter && y == wcALetter);
    case wcMidNum:
      return !(X > 0 && ClassAt(Text, X - 1) == wcNumeric && y == wcNumeric);
    case wcNumeric:
      if (y == wcALetter || y == wcNumeric || y == wcExtendNumLet) return false;
      return !(y == wcMidNum && ClassAt(Text, X + 2) == wcNumeric);
    case wcExtendNumLet:
      return y != wcALetter && y != wcKatakana && y != wcNumeric && y != wcExtendNumLet;
    default:
      // Characters of the other classes stand alone, blanks included, so the scans below have to
      // walk over runs of them themselves.
      return true;
  }
}

// In "one, two  three" from position 1, the segment ends at index 2, the comma and the blank are
// skipped, and the result is 6 with End 8. Without a further word the result is the length + 1 and
// End the length. End is not set for an empty text or on a zero character.
int NextWordStart(std::u16string_view Text, int P, int *End) {
  const int len = static_cast<int>(Text.size());
  if (len == 0) return 0;
  P = std::clamp(P, 1, len);
  if (Text[P - 1] == 0) return P;
  int k = SegmentEnd(Text, P - 1) + 1;
  while (k < len && IsWordSeparator(Text[k])) ++k;
  if (End) *End = k < len ? SegmentEnd(Text, k) + 1 : len;
  return k + 1;
}

int NextWordBreak(std::u16string_view Text, int P) {
  const int len = static_cast<int>(Text.size());
  if (len == 0) return 0;
  P = std::clamp(P, 1, len);
  int i = P - 1;
  if (IsWordSeparator(Text[i])) {
    while (i + 1 < len && IsWordSeparator(Text[i + 1])) ++i;
    return i + 1;
  }
  return std::min(SegmentEnd(Text, i) + 1, len);
}

// Walks left over the breaks before P. A break after a word gives that word's start, and a break
// after a separator gives the start of the word P stands in. The result is -1 if there is no word.
int PrevWordStart(std::u16string_view Text, int P, int *End) {
  const int len = static_cast<int>(Text.size());
  P = std::min(P, len + 1);
  for (int b = P - 2; b >= 0; --b) {
    if (!IsWordBreak(Text, b)) continue;
    // Blanks right before P are passed over, as are runs of them.
    const bool first = b == P - 2;
    if (!IsWordSeparator(Text[b])) {
      if (End) *End = b + 1;
      int b2 = b - 1;
      while (b2 >= 0 && !IsWordBreak(Text, b2)) --b2;
      return b2 + 2;
    }
    // A separator directly before P means that P is itself at a word start. Without the test of
    // first, the scan would return P and the caret would not move.
    if (!first && b + 1 < len && !IsWordSeparator(Text[b + 1])) {
      if (End) *End = SegmentEnd(Text, b + 1) + 1;
      return b + 2;
    }
  }
  if (len > 0 && !CharInCategories(Text[0], NonWordStartCategories())) {
    if (End) *End = SegmentEnd(Text, 0) + 1;
    return 1;
  }
  return -1;
}

// Marks gets one byte per code unit, with 1 meaning outside a link. The quote prefix is
// overwritten with 1 beforehand so that no link is found in it.
bool FindLinks(std::u16string_view Text, std::string &Marks, int PrefixLen) {
  std::string narrow = NarrowToAsciiA(Text, static_cast<char>(0xFE));
  std::fill_n(narrow.begin(), std::clamp(PrefixLen, 0, static_cast<int>(narrow.size())), '\x01');
  auto mark = [&] {
    Marks.assign(narrow.size(), '\x01');
    return MarkEmailAddresses(narrow.c_str(), reinterpret_cast<std::uint8_t *>(Marks.data()));
  };
  bool found = mark();
  if (!found) return false;
  bool replaced = false;
  // The first pass sees no difference between non-ASCII characters. Where one inside a link is a
  // stop, such as a closing guillemet, it becomes a blank and the search runs again, so that the
  // link ends before it.
  for (std::size_t i = 0; i < Text.size(); ++i)
    if (Marks[i] != '\x01' && Text[i] > 0x80 && CharInCategories(Text[i], LinkStopCategories())) {
      narrow[i] = ' ';
      replaced = true;
    }
  if (replaced) found = mark();
  return found;
}

void InstallEditorWordHooks() {
  auto &services = EditorWordServices();
  services.GetWordCharClass = [](char16_t Ch) { return GetWordCharClass(Ch); };
  services.IsSentenceEnd = [](char16_t Ch) { return IsSentenceEnd(Ch); };
}

namespace {
struct TInstallEditorWordHooks {
  TInstallEditorWordHooks() { InstallEditorWordHooks(); }
} gInstallEditorWordHooks;
}  // namespace

}  // namespace texteditor
