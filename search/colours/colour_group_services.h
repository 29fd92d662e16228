#pragma once
// What the colour groups give the rest of the program: the look of a message
// in the message list, and the preferences' view of the groups.

#include <cstdint>
#include <memory>
#include <vector>

#include "config/pref_general_pages.h"
#include "foundation/canvas.h"
#include "uidef/model/global_item_providers.h"

class TColorGroup;
class TMailFolder;
class TMailMessage;

// Gives the filter conditions, message rows, message-list tabs, the list
// pane's menus and the folder tree the current colour groups (the step
// "InitColorGroups" does, after the default group exists).
void InstallColourGroupHooks();
// The colour menu's entries: "<Generic Group>" (0) first, then every other
// group by its identifier, each with its normal text's looks.
std::vector<TColourGroupMenuEntry> ColourGroupMenuEntries();

// The colour group a stored message (its folder and base index) is drawn in,
// its own or the one its tags give: 0 for the default group, a group that no
// longer exists, and a message that cannot be read.
std::uint32_t StoredMessageColourGroup(TMailFolder *F, std::int32_t Index);

// The text and background colours and the style of the message's draw colour
// group in a row state (0..5 as TCGColorID); Back is 0x20000000 where the
// group keeps the list's background.
bool MessageGroupLook(TMailMessage *M, int State, TColor &Text, TColor &Back, std::uint32_t &Style);

// The current groups as the preferences' colour-group page shows them (the
// default group first), and the edited list put in their place and saved:
// groups are matched by id, so that what the page does not show stays.
// Each entry carries a copy of its whole group, which the group editor edits
// and which then stands in place of the current group.
std::vector<TPrefColourGroup> PrefColourGroups();
TPrefColourGroup PrefColourGroupOf(const TColorGroup &G);
// The whole group an entry carries, nullptr when it carries none.
const TColorGroup *FullColourGroup(const TPrefColourGroup &P);
// The group an entry makes: the whole group it carries, else Current (none
// for a new group), with what the entry changed over it.
std::unique_ptr<TColorGroup> ColourGroupFromPref(const TPrefColourGroup &P, const TColorGroup *Current);
void StorePrefColourGroups(const std::vector<TPrefColourGroup> &Groups);
