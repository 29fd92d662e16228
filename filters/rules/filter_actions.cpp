/*
 * Maps key-word hashes to factories for filter actions and implements the small actions.
 * CreateFilterAction returns a new action with default parameters; SetText then fills them from a
 * text line, Execute applies them to the message source, and GetText writes a line that SetText
 * can read back. The small actions enter the mutex-guarded registry during static initialisation.
 * Colour group names and lists come through two replaceable hooks, so the colour action works
 * before any are installed.
 */
#include "filters/rules/filter_actions.h"

#include <map>
#include <mutex>

#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

// Hashes only the low byte, so characters that differ only in the high byte collide: U+0161 has
// low byte 0x61 and counts as 'A'. Only ASCII letters are folded, independent of locale, so "flag"
// and "Flag" give the same value.
std::uint32_t FilterNameHash(std::u16string_view S) {
  std::string bytes;
  bytes.reserve(S.size());
  for (char16_t c : S) {
    char b = static_cast<char>(c & 0xFF);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    bytes.push_back(b);
  }
  return Crc32Update(bytes.data(), bytes.size(), 0xFFFFFFFFu);
}

// ---- the registry

namespace {

// Lock guards Classes; take it for each lookup or change.
struct TActionRegistry {
  std::mutex Lock;
  std::map<std::uint32_t, TFilterActionFactory> Classes;
};

TActionRegistry &Registry() {
  // Built on first use, so static initialisers in other units can register in whatever order they
  // run.
  static TActionRegistry R;
  return R;
}

template <class T>
void Register() {
  // Creates a temporary T just to read its ID, so T must be default-constructible and its ID must
  // not depend on parameters.
  RegisterFilterActionClass(T().ID(), [] { return std::make_unique<T>(); });
}

// The small actions are known from the start; the lists and filters register
// in their own unit.
const bool kSmallActionsRegistered = [] {
  Register<TFilterSetMsgReadFlag>();
  Register<TFilterToggleMsgReadFlag>();
  Register<TFilterSetMsgUnreadFlag>();
  Register<TFilterSetMsgParkedFlag>();
  Register<TFilterSetMsgUnparkedFlag>();
  Register<TFilterToggleMsgParkedFlag>();
  Register<TFilterSetMsgFlaggedFlag>();
  Register<TFilterSetMsgUnflaggedFlag>();
  Register<TFilterToggleMsgFlaggedFlag>();
  Register<TFilterDeleteFromServerAction>();
  Register<TFilterSetColourAction>();
  Register<TFilterWipeAction>();
  Register<TFilterSetPriorityAction>();
  Register<TFilterSetMsgRepliedFlag>();
  Register<TFilterSetMsgForwardedFlag>();
  return true;
}();

}  // namespace

void RegisterFilterActionClass(std::uint32_t AID, TFilterActionFactory Factory) {
  auto &R = Registry();
  std::lock_guard<std::mutex> g(R.Lock);
  // Registering an AID a second time replaces the earlier factory.
  R.Classes[AID] = std::move(Factory);
}

std::unique_ptr<TFilterAction> CreateFilterAction(std::uint32_t AID) {
  (void)kSmallActionsRegistered;
  // The factory is copied under the lock but called after its release. An action's constructor may
  // therefore use the registry without deadlocking on the non-recursive mutex.
  TFilterActionFactory make;
  {
    auto &R = Registry();
    std::lock_guard<std::mutex> g(R.Lock);
    auto it = R.Classes.find(AID);
    if (it == R.Classes.end()) return nullptr;
    make = it->second;
  }
  return make();
}

bool IsFilterActionClass(std::uint32_t AID) {
  (void)kSmallActionsRegistered;
  auto &R = Registry();
  std::lock_guard<std::mutex> g(R.Lock);
  return R.Classes.count(AID) != 0;
}

// ---- text forms

std::vector<std::u16string> FilterTextWords(const std::u16string &AText, int &Pos) {
  std::vector<std::u16string> words;
  // A Pos below 1 counts as 1; one beyond the end yields no words.
  std::size_t i = Pos < 1 ? 0 : static_cast<std::size_t>(Pos - 1);
  const std::size_t n = AText.size();
  while (i < n) {
    while (i < n && AText[i] == u' ') ++i;
    // Trailing blanks end the loop here instead of adding an empty word.
    if (i >= n) break;
    const std::size_t start = i;
    while (i < n && AText[i] != u' ') ++i;
    words.push_back(AText.substr(start, i - start));
  }
  Pos = static_cast<int>(n) + 1;
  return words;
}

std::u16string FilterTextValue(const std::u16string &AText) {
  // Lets SetText accept a whole line or the bare value: "SetColour 7" and "7" both give "7".
  // Further blanks stay in the result, so callers trim it.
  const std::size_t blank = AText.find(u' ');
  return blank == std::u16string::npos ? AText : AText.substr(blank + 1);
}

void TFilterAction::SetText(const std::u16string &, int &) {}

bool TFilterAction::DefFolderChanged(std::u16string &Folder, const std::u16string &OldName,
                                     const std::u16string &NewName, bool Partially) {
  const std::u16string up = UpperCaseW(Folder), oldUp = UpperCaseW(OldName);
  if (up == oldUp) {
    Folder = NewName;
    return true;
  }
  const bool contains = up.find(oldUp) != std::u16string::npos;
  if ((Partially && contains) || up.find(oldUp + u"\\") != std::u16string::npos) {
    // An empty search string matches at every position, so the loop below would never end.
    if (OldName.empty()) return false;
    bool changed = false;
    std::size_t at = 0;
    while ((at = Folder.find(OldName, at)) != std::u16string::npos) {
      Folder.replace(at, OldName.size(), NewName);
      // Continues after the inserted name, so a new name containing the old one is not replaced
      // again. With "Work" renamed to "Work2", "Work\A" becomes "Work2\A" and the search resumes
      // at index 5.
      at += NewName.size();
      changed = true;
    }
    return changed;
  }
  return false;
}

// ---- the small actions

void TFilterSetFlagAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  // Flag() comes from the concrete class, so set, clear and toggle actions all share this one
  // path.
  AMsg->_SetFlags(MsgFilterFlag(Flag()));
}

#define PELLAM_MENU_TEXT(Class, Msg) \
  std::u16string Class::GetMenuTextW() { return GetLngString(Msg); }
PELLAM_MENU_TEXT(TFilterSetMsgReadFlag, 2405)
PELLAM_MENU_TEXT(TFilterToggleMsgReadFlag, 2407)
PELLAM_MENU_TEXT(TFilterSetMsgUnreadFlag, 2406)
PELLAM_MENU_TEXT(TFilterSetMsgParkedFlag, 2411)
PELLAM_MENU_TEXT(TFilterSetMsgUnparkedFlag, 2412)
PELLAM_MENU_TEXT(TFilterToggleMsgParkedFlag, 2413)
PELLAM_MENU_TEXT(TFilterSetMsgFlaggedFlag, 2408)
PELLAM_MENU_TEXT(TFilterSetMsgUnflaggedFlag, 2409)
PELLAM_MENU_TEXT(TFilterToggleMsgFlaggedFlag, 2410)
PELLAM_MENU_TEXT(TFilterSetMsgRepliedFlag, 3562)
PELLAM_MENU_TEXT(TFilterSetMsgForwardedFlag, 3563)
PELLAM_MENU_TEXT(TFilterDeleteFromServerAction, 2414)
PELLAM_MENU_TEXT(TFilterWipeAction, 2416)
PELLAM_MENU_TEXT(TFilterSetColourAction, 2415)
PELLAM_MENU_TEXT(TFilterSetPriorityAction, 2417)
#undef PELLAM_MENU_TEXT

void TFilterDeleteFromServerAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  AMsg->_DeleteFromServer();
}

void TFilterWipeAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) { AMsg->Wipe(); }

std::function<std::u16string(std::uint32_t)> &ColourGroupNameHook() {
  // Starts empty and must be tested before a call; assigning through the returned reference
  // installs a hook.
  static std::function<std::u16string(std::uint32_t)> H;
  return H;
}

std::function<std::vector<TColourGroupEntry>()> &ColourGroupListHook() {
  // Starts with a function returning an empty list, so it can be called before a real one is
  // installed.
  static std::function<std::vector<TColourGroupEntry>()> hook = [] { return std::vector<TColourGroupEntry>(); };
  return hook;
}

std::vector<std::uint32_t> ColourGroupIds() {
  std::vector<std::uint32_t> ids;
  // The test covers a hook that was later assigned an empty function.
  if (ColourGroupListHook())
    for (const TColourGroupEntry &g : ColourGroupListHook()()) ids.push_back(g.Id);
  return ids;
}

void TFilterSetColourAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) { AMsg->_SetColour(CGroup); }

std::u16string TFilterSetColourAction::GetText() {
  return IDName() + u" " + Utf8ToUtf16(UIntToStrA(CGroup));
}

void TFilterSetColourAction::SetText(const std::u16string &AText, int &Pos) {
  CGroup = 0;
  const std::u16string rest = CopyFromPosW(AText, Pos);
  const std::int64_t v = StrToUIntDefW(TrimW(FilterTextValue(rest)), 0);
  // Keeps only the low 32 bits of the parsed value.
  CGroup = static_cast<std::uint32_t>(v);
  // The whole text counts as consumed: after "SetColour 7", 11 characters long, Pos is 12.
  Pos = static_cast<int>(AText.size()) + 1;
}

std::u16string TFilterSetColourAction::GetDisplayTextW() {
  std::u16string name;
  if (ColourGroupNameHook()) name = ColourGroupNameHook()(CGroup);
  // Covers both a missing hook and a group for which the hook returns no name.
  if (name.empty()) name = GetLngString(910);
  return FormatW(GetLngString(2385), {name});
}

void TFilterSetPriorityAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  AMsg->SetPriority(Priority);
}

std::u16string TFilterSetPriorityAction::GetText() {
  // These words are fixed literals because SetText compares against them; the display text takes
  // its words from GetLngString instead.
  const char16_t *word = Priority == mfpHigh ? u"High" : Priority == mfpLow ? u"Low" : u"Normal";
  return IDName() + u" " + word;
}

void TFilterSetPriorityAction::SetText(const std::u16string &AText, int &Pos) {
  Priority = mfpNormal;
  const std::u16string rest = CopyFromPosW(AText, Pos);
  // Comparing hashes makes the word case-insensitive, so "Priority hIGH" gives mfpHigh. "Normal",
  // an empty value or an unknown word leaves the mfpNormal set above.
  const std::uint32_t h = FilterNameHash(TrimW(FilterTextValue(rest)));
  if (h == FilterNameHash(u"High"))
    Priority = mfpHigh;
  else if (h == FilterNameHash(u"Low"))
    Priority = mfpLow;
  Pos = static_cast<int>(AText.size()) + 1;
}

std::u16string TFilterSetPriorityAction::GetDisplayTextW() {
  const int word = Priority == mfpHigh ? 2017 : Priority == mfpLow ? 2016 : 2019;
  return FormatW(GetLngString(2386), {GetLngString(word)});
}
