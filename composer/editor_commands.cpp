/*
 * Constant tables and functions without state answer the window's questions about commands, status
 * elements, header names and the spelling menu. Command names and element numbers are the keys:
 * the window asks with one and gets back an editor command, an element's definition or an image
 * index. The status glyph names are looked up at run time, so the table and the names in
 * EditorStatusImage must agree. ShownHeaderNames and JoinShownHeaders are the two directions of
 * one setting.
 */
#include "composer/editor_commands.h"

#include <algorithm>
#include <utility>

#include "foundation/text_utils.h"

namespace {

struct TBodyCommand {
  const char16_t *Name;
  TEditorCtlCommand Cmd;
};

// Commands that the body editor adapter carries out; "Copy", "Cut" and
// "Paste" go to a focused header field or the original-text pane first.
constexpr TBodyCommand kBodyCommands[] = {
    {u"Copy", ecmCopy},
    {u"CopyView", ecmCopy},
    {u"Cut", ecmCut},
    {u"Paste", ecmPaste},
    {u"QPaste", ecmPasteQuoted},
    {u"PasteFrom", ecmPasteFrom},
    {u"QPasteFrom", ecmPasteQuotedFrom},
    {u"PasteFormat", ecmPasteFormatted},
    {u"PasteNoFormat", ecmPasteNoFormat},
    {u"SelectAll", ecmSelectAll},
    {u"Delete", ecmDelete},
    {u"Undo", ecmUndo},
    {u"Redo", ecmRedo},
    {u"mlRedo", ecmRedo},
    {u"CopyTo", ecmCopyTo},
    {u"Search", ecmFind},
    {u"SearchView", ecmFind},
    {u"Replace", ecmReplace},
    {u"Searchagain", ecmSearchForward},
    {u"SearchagainView", ecmSearchForward},
    {u"ReverseSearch", ecmSearchBackward},
    {u"Uppercase", ecmUpperCase},
    {u"Lowercase", ecmLowerCase},
    {u"Changecase", ecmChangeCase},
    {u"Capitalise", ecmCapitalise},
    {u"Evaluate", ecmCalculate},
    {u"InsertDate", ecmInsertDate},
    {u"InsertTime", ecmInsertTime},
    {u"Bold", ecmFontBold},
    {u"Italic", ecmFontItalic},
    {u"Underline", ecmFontUnderline},
    {u"AddLink", ecmInsertLink},
    {u"DocBkg", ecmSetDocBkg},
    {u"ListBullets", ecmInsertListB},
    {u"ListNumbers", ecmInsertListN},
    {u"InsertTable", ecmInsertTable},
    {u"DelCol", ecmDelCol},
    {u"DelRow", ecmDelRow},
    {u"InsertColL", ecmInsertColL},
    {u"InsertColR", ecmInsertColR},
    {u"InsertRowD", ecmInsertRowD},
    {u"InsertRowU", ecmInsertRowU},
    {u"MergeCell", ecmMergeCell},
    {u"SplitCell", ecmSplitCell},
    {u"meHtmlTableProp", ecmTableProp},
    {u"AddHrLine", ecmInsertHrLine},
};

// Rows stand in creation order, not by number (5 comes before 3, and 19 before 18), so an element
// is found by its No and not by its position. A row names a menu or a toggled property or neither,
// never both.
const std::vector<TEditorStatusElementDef> kElements = {
    {1, eskImage, u"Not modified", 0, false, false, nullptr, nullptr},
    {2, eskText, u"Caret position", 80, false, true, nullptr, nullptr},
    {5, eskButton, u"", 80, false, false, nullptr, nullptr},
    {3, eskText, u"", 0, false, false, nullptr, nullptr},
    {20, eskImageButton, u"Block Type - Stream", 0, false, false, "pnBlockTypePop", nullptr},
    {11, eskImageButton, u"Automatic wrapping", 0, false, false, nullptr, u"Autowrap"},
    {12, eskImageButton, u"Automatic formatting", 0, false, false, nullptr, u"AutoFormat"},
    {13, eskImageButton, u"Justify on automatic format", 0, false, false, nullptr, u"WrapJustify"},
    {14, eskImageButton, u"Automatic spell checking", 0, false, false, nullptr, u"AutoSpell"},
    {4, eskButton, u"Spell checker language(s)", 0, false, false, "pnLanguagePop", nullptr},
    {15, eskImageButton, u"Priority - Normal", 0, false, false, "pnPriorityPop", nullptr},
    {16, eskImageButton, u"Request Delivery Confirmation", 0, false, false, nullptr, u"RcptConfirm"},
    {17, eskImageButton, u"Request Reading Confirmation", 0, false, false, nullptr, u"ReadConfirm"},
    {7, eskButton, u"Active Account", 0, false, false, "pnAccountPop", nullptr},
    {21, eskImageButton, u"Postponed Sending", 0, false, false, "pnDelayPop", nullptr},
    {8, eskButton, u"Text Format", 0, true, false, "pnEditorPop", nullptr},
    {10, eskButton, u"Character Set", 0, true, false, "pnCharSetPop", nullptr},
    {9, eskButton, u"Security", 0, false, false, "pnSecurityPop", nullptr},
    {19, eskImageButton, u"Encrypt when completed", 0, false, false, nullptr, u"Crypt"},
    {18, eskImageButton, u"Sign when completed", 0, false, false, nullptr, u"Sign"},
};

}  // namespace

// The comparison is exact: "Searchagain" gives ecmSearchForward, while "SearchAgain" gives nothing
// and is left to the window.
std::optional<TEditorCtlCommand> EditorBodyCommand(std::u16string_view Command) {
  for (const TBodyCommand &c : kBodyCommands)
    if (Command == c.Name) return c.Cmd;
  return std::nullopt;
}

std::u16string PriorityStatusText(int Priority) {
  if (Priority < 0) return u"Priority - Low";
  if (Priority > 0) return u"Priority - High";
  return u"Priority - Normal";
}

const std::vector<TEditorStatusElementDef> &EditorStatusElements() { return kElements; }

// The pointer leads into the constant table and stays valid; an unused number such as 6 gives
// nullptr, which the caller must check.
const TEditorStatusElementDef *FindEditorStatusElement(int No) {
  for (const TEditorStatusElementDef &e : kElements)
    if (e.No == No) return &e;
  return nullptr;
}

namespace {
// The position in this list is the image index: "meModified" is 0, "HighPriority" 8 and
// "meEncrypt" 15. Inserting a name shifts the later ones, so the window's image list must be built
// from this same list.
const std::vector<const char16_t *> kStatusGlyphs = {
    u"meModified",   u"meBlockStream", u"meBlockVertical", u"meBlockLine",   u"meAutoWrap",
    u"meAutoFormat", u"meWrapJustify", u"meAutoSpell",     u"HighPriority",  u"NormalPriority",
    u"LowPriority",  u"meRcptConfirm", u"meReadConfirm",   u"meDelay",       u"meSign",
    u"meEncrypt"};
// The string view makes the comparison go by characters rather than by pointer. A name that is not
// in the list gives -1, the same as no image.
int StatusGlyph(const char16_t *Name) {
  for (std::size_t i = 0; i < kStatusGlyphs.size(); ++i)
    if (std::u16string_view(kStatusGlyphs[i]) == Name) return static_cast<int>(i);
  return -1;
}
}  // namespace

const std::vector<const char16_t *> &EditorStatusGlyphs() { return kStatusGlyphs; }

int EditorStatusImage(int No, int State) {
  switch (No) {
    case 1: return State == 1 ? StatusGlyph(u"meModified") : -1;
    case 20:
      // Any State other than 1 or 2 shows the stream glyph.
      return StatusGlyph(State == 1 ? u"meBlockVertical" : State == 2 ? u"meBlockLine" : u"meBlockStream");
    case 11: return StatusGlyph(u"meAutoWrap");
    case 12: return StatusGlyph(u"meAutoFormat");
    case 13: return StatusGlyph(u"meWrapJustify");
    case 14: return StatusGlyph(u"meAutoSpell");
    // Only the sign counts, so priorities 1 and 3 both give "HighPriority", index 8.
    case 15: return StatusGlyph(State > 0 ? u"HighPriority" : State < 0 ? u"LowPriority" : u"NormalPriority");
    case 16: return StatusGlyph(u"meRcptConfirm");
    case 17: return StatusGlyph(u"meReadConfirm");
    case 21: return StatusGlyph(u"meDelay");
    case 18: return StatusGlyph(u"meSign");
    case 19: return StatusGlyph(u"meEncrypt");
    default: return -1;
  }
}

TSecurityElementAction SecurityElementAction(bool PgpChosen, bool SmimeChosen) {
  // One chosen method of either kind is enough for a plain toggle.
  return PgpChosen || SmimeChosen ? seaToggle : seaTurnOnAndShowMenu;
}

std::vector<std::u16string> ShownHeaderNames(std::u16string_view Setting) {
  std::vector<std::u16string> out;
  std::size_t start = 0;
  // The test includes the end position so that the piece after the last colon is read too. For
  // "TO:" the second round starts at 3, finds an empty piece and sets start to 4, which ends the
  // loop.
  while (start <= Setting.size()) {
    std::size_t end = Setting.find(u':', start);
    if (end == std::u16string_view::npos) end = Setting.size();
    std::u16string name = UpperCaseW(Setting.substr(start, end - start));
    const auto b = name.find_first_not_of(u' '), e = name.find_last_not_of(u' ');
    // A name of blanks only has no first character to keep, and substr with npos as its start
    // would throw.
    name = b == std::u16string::npos ? u"" : name.substr(b, e - b + 1);
    // A repeated name keeps its first place: "cc:to:CC" gives CC, TO.
    if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
    start = end + 1;
  }
  // This also covers a setting that holds nothing but colons and blanks.
  if (out.empty()) out = {u"TO", u"CC", u"SUBJECT"};
  return out;
}

// No names give an empty string, which ShownHeaderNames reads back as TO, CC and SUBJECT.
std::u16string JoinShownHeaders(const std::vector<std::u16string> &Names) {
  std::u16string out;
  for (const std::u16string &n : Names) {
    if (!out.empty()) out += u':';
    out += UpperCaseW(n);
  }
  return out;
}

int RowAfterHeaderToggle(int VisibleIndexBefore, int VisibleCountAfter) {
  // Without this return the upper bound would be -1, below the lower one, and std::clamp is
  // undefined then.
  if (VisibleCountAfter <= 0) return -1;
  return std::clamp(VisibleIndexBefore, 0, VisibleCountAfter - 1);
}

TMisspelledMenu MisspelledWordMenu(std::vector<std::u16string> Suggestions, int UserDictionaries) {
  TMisspelledMenu m;
  // The cut drops the tail, so the order of the suggestions decides which ones are offered.
  if (Suggestions.size() > static_cast<std::size_t>(kMaxSpellSuggestions)) Suggestions.resize(kMaxSpellSuggestions);
  m.Suggestions = std::move(Suggestions);
  // Read from the member, because the parameter has been moved from by now.
  m.NoSuggestions = m.Suggestions.empty();
  // With no user dictionary both entries stay hidden.
  m.AddWordVisible = UserDictionaries == 1;
  m.UserDictsVisible = UserDictionaries > 1;
  return m;
}
