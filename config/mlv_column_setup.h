#pragma once
// The fixed column-setup record of the message list, as folders and accounts
// keep it in their settings: 902 bytes (the thread-by mode, five threading
// set-ups of 180 bytes for the thread-by modes 0 to 4, the auto-size byte),
// and the older 521-byte short form written beside it. Records are plain
// bytes, little-endian, read field by field.

#include <cstddef>
#include <cstdint>

class TViewMode;

constexpr std::size_t kMLVRecSize = 902;
constexpr std::size_t kMLVShortRecSize = 521;
constexpr std::size_t kMLVThreadingSize = 180;
// The columns that fit in a threading set-up of either form.
constexpr int kMLVMaxColumns = 25;
constexpr int kMLVShortMaxColumns = 15;
using TMLVColumnSetup = std::uint8_t[kMLVRecSize];
using TMLVRec = TMLVColumnSetup;

// The 180-byte default threading set-up of a thread-by mode.
void GetDefaultColumnSetup(int ThreadBy, std::uint8_t *Setup);
// Thread-by mode 0, auto-size off, the default set-ups of the modes 0 to 4.
void MakeDefaultMLVRec(std::uint8_t *Rec);
// A stored record of Size bytes as a 902-byte record: the short form
// widened, the full form copied, any other size the defaults. A set-up whose
// column count does not fit its form (0, or above 25 in the full form and
// 15 in the short one) becomes the default set-up of its thread-by mode.
void ReadMLVRec(const std::uint8_t *Stored, std::size_t Size, std::uint8_t *Rec);
// Writes the 521-byte form of Rec into Short (bytes it has no field for are left).
void MLVRecToShortFormat(std::uint8_t *Short, const std::uint8_t *Rec);
// The column count of a 180-byte threading set-up.
inline int MLVThreadingColumnCount(const std::uint8_t *Setup) { return Setup[kMLVThreadingSize - 1]; }

// Fills VM's thread-by modes 0 to 4, its thread-by mode and auto-size from
// Rec. A failure is logged ("mlvrec", "1"), Rec becomes the defaults and VM
// is loaded from them.
void LoadViewModeFromMLVRec(std::uint8_t *Rec, TViewMode &VM);
// The same from a record the caller keeps unchanged.
void LoadViewModeFromMLVRec(const std::uint8_t *Rec, TViewMode &VM);
// LoadViewModeFromMLVRec, then ExpandAllThreads.
void SetColumnSetup(TViewMode &VM, const std::uint8_t *Rec, bool ExpandAll);
// Writes VM into Rec (at most 25 columns a set-up). A failure is logged
// ("mlvrec", "2") and Rec becomes the defaults.
void SaveToMLVRec(TViewMode &VM, std::uint8_t *Rec);
// Nothing for a nil mode (answers false); else SaveToMLVRec and ExpandAllThreads.
bool GetColumnSetup(TViewMode *VM, std::uint8_t *Rec);
