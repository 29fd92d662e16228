/*
 * Asks the user yes/no style questions that can be switched off individually, and remembers that
 * choice. A start-up step fills the configuration database's storage with the program's questions.
 * Callers then ask by number: the storage finds the question, answers positively without a dialog
 * if it is disabled, and otherwise lets it build its text and call ShowDialog. That method turns
 * options into dialog flags, runs the replaceable hook and stores the check box state. The objects
 * hold no on/off state themselves; it lives in the storage under the question's ID, so a question
 * must be registered before its switch has any effect.
 */
#include "config/confirmations.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <iterator>

#include "config/config_db.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"

namespace {

// The English texts of the confirmations, for a language table that lacks them.
struct TEnglishText {
  int ID;
  const char16_t *Text;
};
// Searched from the top by number, so the order is free, but of two rows with one number only the
// first would be found.
const TEnglishText kEnglish[] = {
    {228, u"Delete the message(s)?"},
    {931, u"The subject field is empty. Though this field can be left empty, most recipients expect one. "
          u"Save the message anyway?"},
    {2032, u"Do you really want to delete parked messages?"},
    {2033, u"Delete messages"},
    {2293, u"Mark ALL messages of this account as read?"},
    {2870, u"Delete message groups"},
    {2871, u"The selection contains groups. Do you really want to delete them?"},
    {2872, u"Always confirm group deletion"},
    {2873, u"Delete parked messages"},
    {2874, u"Marking account as read"},
    {2875, u"Mark Account as Read"},
    {2876, u"Marking folders as read"},
    {2877, u"Mark Folder as Read"},
    {2878, u"Do you want to mark all messages in the folder \"%s\" as read?"},
    {2879, u"Process subfolders as well"},
    {2880, u"Saving a message with empty subject"},
    {2881, u"Message Editor"},
    {2882, u"Always prompt when subject is empty"},
    {2883, u"Delete from a preview pane"},
    {2884, u"Delete messages"},
    {2885, u"Always confirm deletion from a preview pane"},
    {3040, u"A new version of Pellam (%s) is available. Open the download page?"},
    {3055, u"Show Postponed Sending information"},
    {3056, u"Postpone message sending"},
    {3057, u"Always warn about postponed sending"},
    {3058, u"This message will be sent on %s at %s"},
    {3470, u"OK to print %d messages?"},
    {3478, u"Confirm printing of multiple messages"},
    {3479, u"Print Multiple Messages"},
    {3480, u"Always confirm printing of multiple messages"},
    {3552, u"Check for updates when Pellam starts"},
    {3553, u"Pellam New Version"},
    {3554, u"Check for updates when Pellam starts"},
};

// Button sets of the dialog's flags.
constexpr std::uint32_t kOKOnly = 0, kOKCancel = 1, kYesNoCancel = 3, kYesNo = 4;

// An exception is logged and goes no further, so start-up carries on; questions registered before
// it stay registered.
void ConfirmationsRegisterAll() {
  try {
    TConfigDB *db = GetConfigDB();
    if (db != nullptr) RegisterAllConfirmations(db->Confirmations());
  } catch (const std::exception &e) {
    WriteExLog(u"Confirmations", u"RegisterAll", &e);
  }
}

TStartupRegistration gConfirmationsStep(ConfirmationsRegisterAll, slmAppCreated, 560, u"Confirmations_RegisterAll");

}  // namespace

// A text that begins with "[message " is taken as the sign that the language table has no entry.
// Searching backwards from position 0 tests the start only, so the same words later in a text do
// no harm. A number that kEnglish lacks too returns that placeholder, not an empty string.
std::u16string ConfirmationText(int MsgID) {
  std::u16string text = GetLngString(MsgID);
  if (text.rfind(u"[message ", 0) != 0) return text;
  const auto *it = std::find_if(std::begin(kEnglish), std::end(kEnglish),
                                [&](const TEnglishText &T) { return T.ID == MsgID; });
  return it != std::end(kEnglish) ? std::u16string(it->Text) : text;
}

// ---- the dialog hook ------------------------------------------------------------------------

int TConfirmationDialogHooks::ShowConfirmationMessageBox(const TConfirmationDlgRequest &R) {
  // Only the button and icon bits go through unchanged; the check box bit 0x1000000 lies outside
  // both masks and is dropped. For example, 0x1000134 gives Yes and No (4), the warning icon
  // (0x30) and the second button as default.
  std::uint32_t style = R.Flags & 0x0F;
  if (R.Flags & 0x100) style |= MB_DEFBUTTON2;
  style |= R.Flags & 0xF0;
  return MessageBoxCaption(R.Message, style, R.Owner, R.Caption);
}

PL_HOOK_TABLE(TConfirmationDialogHooks, ConfirmationDialogHooks)

// ---- one confirmation -----------------------------------------------------------------------

TConfirmation::TConfirmation(std::int32_t ID, TConfirmationOptions Options, int NameID, int CaptionID, int MsgID,
                             int CheckID)
    : fNameID(NameID), fCaptionID(CaptionID), fMsgID(MsgID), fCheckID(CheckID), fID(ID), fOptions(Options) {}

// HasIndex is asked first so that a question never answered counts as enabled, distinct from one
// stored as false.
bool TConfirmation::IsEnabled() {
  if (fStorage == nullptr || !fStorage->HasIndex(fID)) return true;
  return fStorage->GetBool(fID);
}

// Changes the storage in memory only; ShowDialog does the writing afterwards. The modified mark is
// set even if V equals the stored value.
void TConfirmation::SetIsEnabled(bool V) {
  if (fStorage == nullptr) return;
  fStorage->SetBool(fID, V);
  fStorage->SetModified(true);
}

std::u16string TConfirmation::DisplayName() { return ConfirmationText(fNameID); }

// Without Args the text is not formatted, so a placeholder would be shown literally. Texts such as
// 3058, with two %s, need the overloads that take Args, with values in the order of the
// placeholders.
std::u16string TConfirmation::Question(const std::vector<TFormatArg> *Args) {
  const std::u16string text = ConfirmationText(fMsgID);
  return Args != nullptr ? FormatW(text, *Args) : text;
}

// The caller passes the buttons in Flags and the options add the rest. Question 5 asked through
// YesNo starts with 4 and gains the check box, 0x100 and 0x30, giving 0x1000134.
int TConfirmation::ShowDialog(HWND Owner, const std::u16string &Text, bool &Check, std::uint32_t Flags) {
  if (fOptions & cfoDisplayCheck) Flags |= kConfirmShowCheck;
  if (fOptions & cfoNegativeFirst) Flags |= 0x100;
  // The first type found wins, in this order; cfoTypeInfo or no type at all ends at the
  // information icon.
  if (fOptions & cfoTypeWarning)
    Flags |= 0x30;
  else if (fOptions & cfoTypeConfirmation)
    Flags |= 0x20;
  else if (fOptions & cfoTypeError)
    Flags |= 0x10;
  else
    Flags |= 0x40;
  // This overwrites the caller's Check. Without cfoCheckEnable, as with question 8, the caller's
  // value is the starting state and the dialog's change goes back to the caller alone.
  if (fOptions & cfoCheckEnable) Check = IsEnabled();
  TConfirmationDlgRequest request;
  request.Caption = ConfirmationText(fCaptionID);
  request.Message = Text;
  request.Check = &Check;
  request.Flags = Flags;
  request.CheckText = ConfirmationText(fCheckID);
  request.Owner = Owner;
  const int result = ConfirmationDialogHooks().ShowWith(request);
  // Cancel (2) discards the tick, but No (7) keeps it, so a user can decline and still switch the
  // question off.
  if (result == 2 || !(fOptions & cfoCheckEnable)) return result;
  SetIsEnabled(Check);
  // Both links can be null: the question may be unregistered, or its storage may have no database
  // behind it. The value then stays in memory at most.
  if (fStorage != nullptr && fStorage->Storage != nullptr && fStorage->Modified())
    fStorage->Storage->UpdateItem(fStorage);
  return result;
}

// The local check only gives ShowDialog something to point to; with cfoCheckEnable its final value
// has been stored before it goes out of scope.
bool TConfirmation::OKCancel(HWND Owner) {
  bool check = false;
  return ShowDialog(Owner, Question(nullptr), check, kOKCancel) == 1;
}
bool TConfirmation::OKCancel(HWND Owner, const std::vector<TFormatArg> &Args) {
  bool check = false;
  return ShowDialog(Owner, Question(&Args), check, kOKCancel) == 1;
}
// Passing the flag here shows the box even for questions without cfoDisplayCheck.
bool TConfirmation::OKCancelCheck(HWND Owner, bool &Check) {
  return ShowDialog(Owner, Question(nullptr), Check, kConfirmShowCheck | kOKCancel) == 1;
}
bool TConfirmation::OKCancelCheck(HWND Owner, const std::vector<TFormatArg> &Args, bool &Check) {
  return ShowDialog(Owner, Question(&Args), Check, kConfirmShowCheck | kOKCancel) == 1;
}
// With a single button there is no answer to report; the caller gets only Check.
void TConfirmation::OKCheck(HWND Owner, bool &Check) {
  ShowDialog(Owner, Question(nullptr), Check, kConfirmShowCheck | kOKOnly);
}
void TConfirmation::OKCheck(HWND Owner, const std::vector<TFormatArg> &Args, bool &Check) {
  ShowDialog(Owner, Question(&Args), Check, kConfirmShowCheck | kOKOnly);
}
// Returns the raw result, so the caller can tell No (7) from Cancel (2).
int TConfirmation::YesNoCancel(HWND Owner) {
  bool check = false;
  return ShowDialog(Owner, Question(nullptr), check, kYesNoCancel);
}
int TConfirmation::YesNoCancel(HWND Owner, const std::vector<TFormatArg> &Args) {
  bool check = false;
  return ShowDialog(Owner, Question(&Args), check, kYesNoCancel);
}
int TConfirmation::YesNoCancelCheck(HWND Owner, bool &Check) {
  return ShowDialog(Owner, Question(nullptr), Check, kConfirmShowCheck | kYesNoCancel);
}
int TConfirmation::YesNoCancelCheck(HWND Owner, const std::vector<TFormatArg> &Args, bool &Check) {
  return ShowDialog(Owner, Question(&Args), Check, kConfirmShowCheck | kYesNoCancel);
}
// Any result other than Yes (6) counts as a refusal.
bool TConfirmation::YesNo(HWND Owner) {
  bool check = false;
  return ShowDialog(Owner, Question(nullptr), check, kYesNo) == 6;
}
bool TConfirmation::YesNo(HWND Owner, const std::vector<TFormatArg> &Args) {
  bool check = false;
  return ShowDialog(Owner, Question(&Args), check, kYesNo) == 6;
}
bool TConfirmation::YesNoCheck(HWND Owner, bool &Check) {
  return ShowDialog(Owner, Question(nullptr), Check, kConfirmShowCheck | kYesNo) == 6;
}
bool TConfirmation::YesNoCheck(HWND Owner, const std::vector<TFormatArg> &Args, bool &Check) {
  return ShowDialog(Owner, Question(&Args), Check, kConfirmShowCheck | kYesNo) == 6;
}

// ---- the storage ----------------------------------------------------------------------------

TConfirmationStorage::TConfirmationStorage() = default;
// Defined here because destroying the owned questions needs the complete TConfirmation, which is
// declared only after config_db_items.h has been included.
TConfirmationStorage::~TConfirmationStorage() = default;

// Takes ownership. A question with a known ID replaces the old one in its place and destroys it,
// so pointers handed out earlier for that ID become invalid.
void TConfirmationStorage::RegisterConfirmation(std::unique_ptr<TConfirmation> C) {
  if (!C) return;
  C->fStorage = this;
  for (auto &known : fHash)
    if (known->ID() == C->ID()) {
      known = std::move(C);
      return;
    }
  fHash.push_back(std::move(C));
}

// An unknown ID yields fDummy, so callers go on to test for null.
TConfirmation *TConfirmationStorage::GetItemById(std::int32_t ID) {
  for (auto &c : fHash)
    if (c->ID() == ID) return c.get();
  return fDummy;
}

// Null means "do not ask", which the methods below turn into a positive answer.
TConfirmation *TConfirmationStorage::GetEnabledItemById(std::int32_t ID) {
  TConfirmation *c = GetItemById(ID);
  return c != nullptr && c->IsEnabled() ? c : nullptr;
}

// The pointers, in registration order, still belong to the storage; do not delete them or keep
// them past a new registration.
std::vector<TConfirmation *> TConfirmationStorage::GetUnsafeList() {
  std::vector<TConfirmation *> list;
  for (auto &c : fHash) list.push_back(c.get());
  return list;
}

// A disabled question counts as accepted: once the user has switched it off, the action goes ahead
// with no dialog.
bool TConfirmationStorage::OKCancel(HWND Owner, std::int32_t ID) {
  TConfirmation *c = GetEnabledItemById(ID);
  return c == nullptr || c->OKCancel(Owner);
}
bool TConfirmationStorage::OKCancel(HWND Owner, std::int32_t ID, const std::vector<TFormatArg> &Args) {
  TConfirmation *c = GetEnabledItemById(ID);
  return c == nullptr || c->OKCancel(Owner, Args);
}
// Check is left untouched when the question is skipped, so the caller must initialise it.
bool TConfirmationStorage::OKCancelCheck(HWND Owner, std::int32_t ID, bool &Check) {
  TConfirmation *c = GetEnabledItemById(ID);
  return c == nullptr || c->OKCancelCheck(Owner, Check);
}
bool TConfirmationStorage::OKCancelCheck(HWND Owner, std::int32_t ID, const std::vector<TFormatArg> &Args,
                                         bool &Check) {
  TConfirmation *c = GetEnabledItemById(ID);
  return c == nullptr || c->OKCancelCheck(Owner, Args, Check);
}
// 6 is Yes, the same answer a user who agrees would give.
int TConfirmationStorage::YesNoCancel(HWND Owner, std::int32_t ID) {
  TConfirmation *c = GetEnabledItemById(ID);
  return c == nullptr ? 6 : c->YesNoCancel(Owner);
}
int TConfirmationStorage::YesNoCancel(HWND Owner, std::int32_t ID, const std::vector<TFormatArg> &Args) {
  TConfirmation *c = GetEnabledItemById(ID);
  return c == nullptr ? 6 : c->YesNoCancel(Owner, Args);
}
bool TConfirmationStorage::YesNo(HWND Owner, std::int32_t ID) {
  TConfirmation *c = GetEnabledItemById(ID);
  return c == nullptr || c->YesNo(Owner);
}
bool TConfirmationStorage::YesNo(HWND Owner, std::int32_t ID, const std::vector<TFormatArg> &Args) {
  TConfirmation *c = GetEnabledItemById(ID);
  return c == nullptr || c->YesNo(Owner, Args);
}

// ---- the program's questions ----------------------------------------------------------------

void RegisterAllConfirmations(TConfirmationStorage *Storage) {
  if (Storage == nullptr) return;
  struct TEntry {
    // Also the index of the stored on/off value; renumbering a question would cut it off from the
    // user's saved choice.
    std::int32_t ID;
    TConfirmationOptions Options;
    int Name, Caption, Msg, Check;
  };
  // Both bits are needed: one shows the box, the other ties it to IsEnabled.
  constexpr TConfirmationOptions kSwitch = cfoDisplayCheck | cfoCheckEnable;
  static const TEntry kEntries[] = {
      {1, kSwitch | cfoTypeWarning, 2870, 2033, 2871, 2872},
      {5, kSwitch | cfoNegativeFirst | cfoTypeWarning, 2873, 2033, 2032, 1},
      {6, cfoNegativeFirst | cfoTypeConfirmation, 2874, 2875, 2293, 1},
      // The check box of this one asks whether sub-folders are processed too.
      {8, cfoTypeConfirmation, 2876, 2877, 2878, 2879},
      {2, kSwitch | cfoTypeConfirmation, 2880, 2881, 931, 2882},
      {9, kSwitch | cfoTypeConfirmation, 2883, 2884, 228, 2885},
      {10, kSwitch | cfoTypeInfo, 3055, 3056, 3058, 3057},
      {11, kSwitch | cfoTypeInfo, 3478, 3479, 3470, 3480},
      {12, kSwitch | cfoTypeConfirmation, 3552, 3553, 3040, 3554},
  };
  // Running this again replaces the questions instead of doubling them, and the users' choices
  // survive because they are kept in the storage by ID.
  for (const TEntry &e : kEntries)
    Storage->RegisterConfirmation(std::make_unique<TConfirmation>(e.ID, e.Options, e.Name, e.Caption, e.Msg, e.Check));
}
