/*
 * Carries out the actions of the list pages for view modes, tabs, colour groups and tags. Names
 * and handles are built or checked against what exists already, and tag functions look a tag up by
 * name in the database and fall back to a default or a new label when there is none. Colours are
 * read into plain structures and written back from them, with the return value telling the caller
 * what else to update.
 */
#include "config/pref_message_list_pages.h"

#include <algorithm>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/pref_general_pages.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

std::u16string Number(int N) {
  const std::string s = std::to_string(N);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

// Takes the number from the count alone: with 4 modes the new one ends in 5.
std::u16string NewViewModeName(int ViewModeCount) { return GetLngString(2194) + Number(ViewModeCount + 1); }

bool RenameViewModeInPlace(TConfigDB &Db, TViewMode &Mode, const std::u16string &Name) {
  // Such a mode is refused before anything is changed.
  if (Mode.UniqueID() == "-1") return false;
  Mode.SetName(Name);
  Db.UpdateItem(&Mode);
  return true;
}

// Tries 1, 2, 3 and so on and returns the first name not in use: with 1 and 3 taken it gives 2.
// The loop ends because Lines is finite.
std::u16string NewTabName(const std::vector<std::u16string> &Lines) {
  for (int n = 1;; ++n) {
    const std::u16string name = GetLngString(3169) + u" " + Number(n);
    if (std::find(Lines.begin(), Lines.end(), name) == Lines.end()) return name;
  }
}

// Answers 915 for a blank handle, which leaves Id untouched, and 913 for one whose Id is 0 or
// already used. Id is set in the latter case too, so it counts only when the answer is 0.
int CheckColourGroupHandle(const std::u16string &Handle, const std::vector<std::uint32_t> &OtherIds,
                           std::uint32_t &Id) {
  const std::u16string trimmed = TrimW(Handle);
  if (trimmed.empty()) return 915;
  // Trimming and upper case come before the checksum, so " Work " and "WORK" get the same Id and
  // count as one handle.
  Id = Crc32OfAnsi(Utf16ToUtf8(UpperCaseW(trimmed)));
  if (Id == 0 || std::find(OtherIds.begin(), OtherIds.end(), Id) != OtherIds.end()) return 913;
  return 0;
}

bool TagIgnored(TConfigDB &Db, const std::u16string &Tag) {
  TTagLabel *label = Db.GetTagLabel(Tag);
  return label && label->GetBool(kTagIgnoredValue);
}

TColourGroupLook ColourGroupLook(const TPrefColourGroup &Group, int State) {
  switch (State) {
    case 2: return {Group.FocusedText, Group.FocusedBack, Group.FocusedStyle};
    case 4: return {Group.SelectedText, Group.SelectedBack, Group.SelectedStyle};
    // States other than 2 and 4 get the normal look.
    default: return {Group.TextColour, Group.BackColour, Group.Style};
  }
}

TPrefTagOwnColours TagOwnColours(TConfigDB &Db, const std::u16string &Tag) {
  TTagLabel *label = Db.GetTagLabel(Tag);
  if (!label) return {};
  return {label->GetDword(TTagLabel::tlFontColor), static_cast<std::uint32_t>(label->Color())};
}

void SetTagIgnored(TConfigDB &Db, const std::u16string &Tag, bool Ignored) {
  if (TTagLabel *label = Db.GetTagLabel(Tag)) {
    // An unchanged setting causes no write.
    if (label->GetBool(kTagIgnoredValue) == Ignored) return;
    label->SetBool(kTagIgnoredValue, Ignored);
    Db.SetTagLabel(Tag, label);
    return;
  }
  // A tag without a label gets one here, even when Ignored is false.
  TTagLabel label;
  label.SetName(Tag);
  label.SetBool(kTagIgnoredValue, Ignored);
  Db.SetTagLabel(Tag, &label);
}

TPrefTagColours LoadTagColours(TConfigTagColors &Item) {
  TPrefTagColours c;
  c.Primary = Item.GetDword(TConfigTagColors::tcPrimaryColor);
  c.Secondary = Item.GetDword(TConfigTagColors::tcSecondaryColor);
  c.PrimaryText = Item.GetDword(TConfigTagColors::tcPrimaryTextColor);
  c.SecondaryText = Item.GetDword(TConfigTagColors::tcSecondaryTextColor);
  // Font stays empty without the flag, whatever font values the item still holds.
  if (Item.GetBool(TConfigTagColors::tcUseFont))
    c.Font = TPrefTagFont{Item.GetWStr(TConfigTagColors::tcFontName), Item.GetInt(TConfigTagColors::tcFontSize),
                          Item.GetInt(TConfigTagColors::tcFontStyle)};
  return c;
}

std::uint32_t StoreTagColours(TConfigTagColors &Item, const TPrefTagColours &Colours, const TPrefTagFont &ListFont) {
  Item.SetDword(TConfigTagColors::tcPrimaryColor, Colours.Primary);
  Item.SetDword(TConfigTagColors::tcSecondaryColor, Colours.Secondary);
  Item.SetDword(TConfigTagColors::tcPrimaryTextColor, Colours.PrimaryText);
  Item.SetDword(TConfigTagColors::tcSecondaryTextColor, Colours.SecondaryText);
  std::uint32_t bits = 0;
  // A font equal to that of the list is stored as no font of its own, so the tag goes on following
  // the list.
  if (Colours.Font && !(*Colours.Font == ListFont)) {
    Item.SetBool(TConfigTagColors::tcUseFont, true);
    Item.SetWStr(TConfigTagColors::tcFontName, Colours.Font->Name);
    Item.SetInt(TConfigTagColors::tcFontSize, Colours.Font->Size);
    Item.SetInt(TConfigTagColors::tcFontStyle, Colours.Font->Style);
    bits = kMLUpdateTagFont;
  } else {
    // The old font values stay in the item, but LoadTagColours skips them while the flag is off.
    Item.SetBool(TConfigTagColors::tcUseFont, false);
  }
  Item.SaveChanges();
  return bits;
}

// Edits the existing label itself if there is one, else a fresh one. With an empty Tag the editor
// opens again until a name that is not blank is entered or the user cancels, which returns
// nullopt.
std::optional<std::u16string> EditTagLabel(TConfigDB &Db, const std::u16string &Tag, TPrefPageServices &Services) {
  TTagLabel *known = Tag.empty() ? nullptr : Db.GetTagLabel(Tag);
  TTagLabel fresh;
  TTagLabel &label = known ? *known : fresh;
  if (!known) label.SetName(Tag);
  for (;;) {
    if (!Services.EditTag(label, known != nullptr)) return std::nullopt;
    if (!Tag.empty() || !TrimW(label.Name()).empty()) break;
  }
  // A given Tag overrides whatever name the editor left in the label; only a new tag takes the
  // typed name, trimmed.
  const std::u16string name = Tag.empty() ? TrimW(label.Name()) : Tag;
  label.SetName(name);
  Db.SetTagLabel(name, &label);
  Services.TagSettingsChanged();
  Services.RegisterTag(name);
  return name;
}

// Each tag ends with a line break, the last one too, and an empty list gives an empty text.
std::u16string RemovedTagsText(const std::vector<std::u16string> &Tags) {
  std::u16string text;
  for (const auto &t : Tags) text += t + u"\r\n";
  return text;
}
