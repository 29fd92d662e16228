#pragma once
// The rules behind the pages that shape the message list (Colour Groups,
// View Modes, Tabs, Message Tags) without their windows: the names proposed
// for new view modes and tabs, the renaming of a view mode in place, the
// check of a colour-group handle and the ignored mark of a tag.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TConfigDB;
class TConfigTagColors;
class TPrefPageServices;
class TViewMode;
struct TPrefColourGroup;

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
// The state a colour-group line is drawn in: 2 selected in the focused list,
// 4 selected without focus, 0 otherwise.
inline int ColourGroupLineState(bool Selected, bool Focused) { return Selected ? (Focused ? 2 : 4) : 0; }
// A group's text colour, background and font style in a state.
struct TColourGroupLook {
  std::uint32_t Text = 0, Back = 0, Style = 0;
  bool operator==(const TColourGroupLook &) const = default;
};
TColourGroupLook ColourGroupLook(const TPrefColourGroup &Group, int State);
// The line height of the list: the font's text height + 2 from 15 up, else 17.
inline int ColourGroupLineHeight(int TextHeight) { return TextHeight >= 15 ? TextHeight + 2 : 17; }

// The ignored mark of a tag, kept with its tag label in the configuration
// database so that it survives a restart.
inline constexpr std::int32_t kTagIgnoredValue = 21343;
// A tag's own text and background colour (the tag label's font colour and
// colour); 0x20000000 ("default") when it has none.
struct TPrefTagOwnColours {
  std::uint32_t Text = 0x20000000u, Back = 0x20000000u;
};
TPrefTagOwnColours TagOwnColours(TConfigDB &Db, const std::u16string &Tag);
// Whether a stored tag colour is one of its own (not "default" nor "none").
inline bool IsOwnTagColour(std::uint32_t C) { return C != 0x1FFFFFFFu && C != 0x20000000u; }
// The colour a tag line is drawn in: the tag's own when it has one, else the list's.
inline std::uint32_t TagLineColour(std::uint32_t Own, std::uint32_t List) { return IsOwnTagColour(Own) ? Own : List; }
bool TagIgnored(TConfigDB &Db, const std::u16string &Tag);
void SetTagIgnored(TConfigDB &Db, const std::u16string &Tag, bool Ignored);

// A font of the tag labels: its name, point size and style bits.
struct TPrefTagFont {
  std::u16string Name;
  int Size = 0;
  int Style = 0;
  bool operator==(const TPrefTagFont &) const = default;
};

// The common tag colours and the tag font of the Message Tags page.
struct TPrefTagColours {
  std::uint32_t Primary = 0, Secondary = 0, PrimaryText = 0, SecondaryText = 0;
  // The tag font; none when the message-list font is used.
  std::optional<TPrefTagFont> Font;
};
TPrefTagColours LoadTagColours(TConfigTagColors &Item);
// Update bit of the message lists: the tag font changed.
constexpr std::uint32_t kMLUpdateTagFont = 0x400;
// Writes the four colours. A tag font that differs from the message-list font
// in name, size or style is written as a font of its own (answering
// kMLUpdateTagFont); otherwise the own font is switched off (answering 0).
std::uint32_t StoreTagColours(TConfigTagColors &Item, const TPrefTagColours &Colours, const TPrefTagFont &ListFont);

// New (Tag empty) or Edit of a tag. The tag's label, or a new one with the
// name and default colours, goes to the tag editor (the name read-only for a
// label that exists) until it closes with Cancel or with a name that is not
// blank; the label is then stored at once, the tag manager re-reads its
// settings and learns the name. Answers the tag's name, nothing on Cancel.
std::optional<std::u16string> EditTagLabel(TConfigDB &Db, const std::u16string &Tag, TPrefPageServices &Services);

// The removed tags as the tag manager takes them: one name a line.
std::u16string RemovedTagsText(const std::vector<std::u16string> &Tags);
