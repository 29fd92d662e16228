#pragma once
// The rules behind the pages that shape the message list (Colour Groups,
// View Modes, Tabs, Message Tags) without their windows: the names proposed
// for new view modes and tabs, the renaming of a view mode in place, the
// check of a colour-group handle and the ignored mark of a tag.

#include <cstdint>
#include <string>
#include <vector>

class TConfigDB;
class TViewMode;

// "ViewMode" followed by the number the new view mode makes: one more than there are.
std::u16string NewViewModeName(int ViewModeCount);
// Gives the view mode its new name and writes it at once, so that the new
// name stays even when the dialog is cancelled. False for the generic view
// mode (unique identifier "-1"), whose name cannot change.
bool RenameViewModeInPlace(TConfigDB &Db, TViewMode &Mode, const std::u16string &Name);

// "Tab " and the smallest number from 1 up that no line holds yet.
std::u16string NewTabName(const std::vector<std::u16string> &Lines);

// The check of a colour-group handle: 915 for an empty handle, 913 when its
// identifier (CRC-32 of the UTF-8 upper-cased handle) is 0 or one of
// OtherIds; else 0 with the identifier in Id.
int CheckColourGroupHandle(const std::u16string &Handle, const std::vector<std::uint32_t> &OtherIds,
                           std::uint32_t &Id);
// The first colour group is the default one and cannot be deleted.
inline bool CanDeleteColourGroup(int Index) { return Index > 0; }

// The ignored mark of a tag, kept with its tag label in the configuration
// database so that it survives a restart.
inline constexpr std::int32_t kTagIgnoredValue = 21343;
bool TagIgnored(TConfigDB &Db, const std::u16string &Tag);
void SetTagIgnored(TConfigDB &Db, const std::u16string &Tag, bool Ignored);
