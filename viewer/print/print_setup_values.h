#pragma once
// What the print setup dialog shows of the print settings and reads back:
// margin fields in inches or millimetres, the alignment choice of the
// page-number line and the list of viewer profiles.

#include <cstdint>
#include <string>
#include <vector>

namespace viewer {

// The units of the margin fields.
constexpr int kUnitInches = 0, kUnitMillimetres = 1;

// The text of a margin field for Inches in the unit: "NN.NNNN", rounded to
// four decimals, at most 99.99 and at least 0.
std::u16string MarginFieldText(double Inches, int Unit);
// The margin of a field's text in inches; a text that is not a number
// (a blank field too) reads as 1 of the unit.
double MarginFromField(const std::u16string &Text, int Unit);

// The alignment choice (0 left, 1 centre, 2 right) of a NumAlign value and back.
int AlignmentChoice(std::int32_t NumAlign);
std::int32_t NumAlignOfChoice(int Choice);

// One entry of the viewer-profile list.
struct TProfileEntry {
  std::u16string Name;
  std::int32_t Id = 0;
};
// "<Current Profile>" (-1), "<Generic Profile>" (0) and the stored viewer
// profiles by name ("VP #id" without one).
std::vector<TProfileEntry> ViewerProfileEntries();
// The entry with the id, else the first.
int ProfileEntryIndex(const std::vector<TProfileEntry> &List, std::int32_t Id);

}  // namespace viewer
