#pragma once
// The message editor's command vocabulary without the window: which command
// goes to the body editor as which editor command, the status bar's numbered
// elements, the list of shown header fields and the small decisions of the
// status bar and the header grid that the window applies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "composer/edit_ctl.h"

// The body editor command a menu command stands for (Copy, Bold, DelRow...);
// none for a command the window carries out itself.
std::optional<TEditorCtlCommand> EditorBodyCommand(std::u16string_view Command);

// The hint and caption of status element 15 for a priority (>0 high, <0 low).
std::u16string PriorityStatusText(int Priority);

enum TEditorStatusKind : std::uint8_t { eskImage, eskText, eskButton, eskImageButton };
struct TEditorStatusElementDef {
  int No;
  TEditorStatusKind Kind;
  const char16_t *Hint;
  int MinWidth;        // 0: from its caption
  bool Divider;
  bool HiddenAtFirst;
  const char *Menu;      // the pop-up menu a click opens (nullptr: none)
  const char16_t *Toggles;  // the Boolean property a click toggles (nullptr: none)
};
// The status bar's elements in the order they are created.
const std::vector<TEditorStatusElementDef> &EditorStatusElements();
const TEditorStatusElementDef *FindEditorStatusElement(int No);

// The glyphs of the status image set that the elements show, in the order
// of the image list the window makes of them.
const std::vector<const char16_t *> &EditorStatusGlyphs();
// The image (an index into EditorStatusGlyphs) that element No shows in
// State: element 1 only when modified (State 1), 15 by the priority (>0 high,
// <0 low), 20 by the block type (0 stream, 1 vertical, 2 line), the switches
// and the delay always; -1 for none.
int EditorStatusImage(int No, int State);

// Elements 18 and 19 toggle signing and encryption; with no security method
// chosen they switch theirs on and open the security menu instead.
enum TSecurityElementAction { seaToggle, seaTurnOnAndShowMenu };
TSecurityElementAction SecurityElementAction(bool PgpChosen, bool SmimeChosen);

// The shown header fields of the setting (names separated by ":", compared in
// upper case); "TO:CC:SUBJECT" when the setting is empty.
std::vector<std::u16string> ShownHeaderNames(std::u16string_view Setting);
// The setting for the shown names, joined with ":".
std::u16string JoinShownHeaders(const std::vector<std::u16string> &Names);

// After a header field was hidden or shown: the visible row to select, given
// the visible index of the row selected before and the number of visible rows
// now (-1 when none is visible).
int RowAfterHeaderToggle(int VisibleIndexBefore, int VisibleCountAfter);

// The misspelled-word menu: at most 16 suggestions; "AddWord" only with
// exactly one user dictionary, the dictionary list with more than one.
inline constexpr int kMaxSpellSuggestions = 16;
struct TMisspelledMenu {
  std::vector<std::u16string> Suggestions;
  bool NoSuggestions = false;
  bool AddWordVisible = false;
  bool UserDictsVisible = false;
};
TMisspelledMenu MisspelledWordMenu(std::vector<std::u16string> Suggestions, int UserDictionaries);
// AddWord with other than exactly one dictionary raises this text.
inline constexpr const char16_t *kSingleLanguageOnly =
    u"This menu item can be used only if single spelling language is selected";
