/*
 * Runs a backup as a timed action and keeps the automatic-backup event in step with the backup
 * options. The action holds its settings as numbered values, which Init presets, PropertyIndex
 * names, and Edit copies to a dialog's container and back. Execute does no backup work itself: it
 * passes the action to the main window by message, under a flag shared by all such actions.
 * UpdateAutoBackupEvent writes the options into an event with such an action and records the
 * event's identifier in the options, by which IsAutoBackupEvent recognises it.
 */
#include "organizer/backup_action.h"

#include <memory>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/pref_general_pages.h"
#include "foundation/log_window_services.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "msgformat/mail_text_helpers.h"
#include "organizer/events_file.h"
#include "organizer/file_times.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

// How long the action waits for the main window to take the run up; the run
// itself is waited for to its end.
constexpr std::uint32_t kHandOverMs = 60000;

// Clears the busy flag however the hand-over ends.
struct TBusyHold {
  ~TBusyHold() { TBackupActionL::Busy() = false; }
};

// Stored events name the action by its identifier from the first start-up step on.
const bool gRegistered = (RegisterTimeActions({TimeActionClass<TBackupActionL>()}), true);

}  // namespace

// The static inside the function exists from the first call on, so the hook can be set at any
// point of start-up. It answers pairs of book name and identifier; while it is unset, FixupABs
// does nothing.
std::function<std::vector<std::pair<std::u16string, std::u16string>>()> &TBackupActionL::BookList() {
  static std::function<std::vector<std::pair<std::u16string, std::u16string>>()> f;
  return f;
}

// Gets the owner and the filled container, and answers whether the changed settings are to be
// taken over. While it is unset, Edit answers false.
std::function<bool(TObject *, TDataContainer &)> &TBackupActionL::EditHook() {
  static std::function<bool(TObject *, TDataContainer &)> f;
  return f;
}

std::atomic<bool> &TBackupActionL::Busy() {
  static std::atomic<bool> busy{false};
  return busy;
}

std::u16string TBackupActionL::GetNameW() const { return GetLngString(2504); }

void TBackupActionL::Init() {
  SetBool(bavAccountProp, true);
  SetBool(bavFoldwMess, true);
  SetBool(bavAddrBooks, true);
  SetWStr(bavAddrBooksName, u"all");
  SetBool(bavGlobOptions, true);
  SetBool(bavAttach, true);
  SetBool(bavExtAttach, false);
  SetBool(bavStandartBackup, true);
  SetWStr(bavComment, InterfaceServices().GetNamedUIString(u"AutoBackup"));
  SetBool(bavTimeToComment, true);
  SetWStr(bavAccounts, u"all");
  SetBool(bavWithPassword, false);
  SetBool(bavSpecificSubfolders, false);
  SetBool(bavKeepToFolderSet, false);
  SetBool(bavSpecificFoldersOnly, false);
}

// Every value this file reads or writes has an entry here. A new one needs its own line, a pair in
// kBoolIds or kTextIds if the dialog edits it, and a line in CopyOptions if the backup options
// hold it.
TTPropertyArray TBackupActionL::PropertyIndex() {
  return {
      PropertyRecord(u"AccountProp", bavAccountProp, dvtBoolean),
      PropertyRecord(u"FoldwMess", bavFoldwMess, dvtBoolean),
      PropertyRecord(u"AddrBooks", bavAddrBooks, dvtBoolean),
      PropertyRecord(u"AddrBooksName", bavAddrBooksName, 0),
      PropertyRecord(u"AddrBookIDs", bavAddrBookIDs, 0),
      PropertyRecord(u"GlobOptions", bavGlobOptions, dvtBoolean),
      PropertyRecord(u"Attach", bavAttach, dvtBoolean),
      PropertyRecord(u"ExtAttach", bavExtAttach, dvtBoolean),
      PropertyRecord(u"StandartBackup", bavStandartBackup, dvtBoolean),
      PropertyRecord(u"FileName", bavFileName, dvtWideString),
      PropertyRecord(u"FileNameUpdate", bavFileNameUpdate, dvtWideString),
      PropertyRecord(u"Comment", bavComment, dvtWideString),
      PropertyRecord(u"TimeToComment", bavTimeToComment, dvtBoolean),
      PropertyRecord(u"Accounts", bavAccounts, 0),
      PropertyRecord(u"WithPassword", bavWithPassword, dvtBoolean),
      PropertyRecord(u"Password", bavPassword, 0),
      PropertyRecord(u"SpecificFolders", bavSpecificFolders, 0),
      PropertyRecord(u"SpecificSubfolders", bavSpecificSubfolders, dvtBoolean),
      PropertyRecord(u"FolderSet", bavFolderSet, dvtWideString),
      PropertyRecord(u"KeepToFolderSet", bavKeepToFolderSet, dvtBoolean),
      PropertyRecord(u"SpecificFoldersOnly", bavSpecificFoldersOnly, dvtBoolean),
  };
}

std::u16string TBackupActionL::GetProperty(std::int32_t Idx, int VT, bool IsBinary) {
  if (Idx != bavPassword) return TTimeAction::GetProperty(Idx, VT, IsBinary);
  // The password bypasses the base class, so the quoting is done here, after the scrambling.
  return QuotePropertyValue(Utf8ToUtf16(ScramblePassword(GetWStr(bavPassword), false)));
}

void TBackupActionL::SetProperty(std::int32_t Idx, int VT, bool IsBinary, const std::u16string &Value) {
  if (Idx != bavPassword) return TTimeAction::SetProperty(Idx, VT, IsBinary, Value);
  const std::u16string plain = UnscramblePassword(Utf16ToUtf8(Value), false);
  // An empty result means that the text could not be unscrambled; it is then taken as the password
  // just as it stands.
  SetWStr(bavPassword, plain.empty() ? Value : plain);
}

// Derives the identifiers from the book names, and only if there are none yet, so identifiers
// already chosen are never replaced.
void TBackupActionL::FixupABs() {
  const std::u16string names = GetWStr(bavAddrBooksName);
  if (!GetWStr(bavAddrBookIDs).empty() || names.empty() || !BookList()) return;
  // The line end put in front lets the first name match like the others, each being searched with
  // a line end on both sides. In "Home", "Work", each followed by a line end, the book "Home" is
  // found but "Wor" is not. The preset "all" has no line end after it and yields no identifiers.
  const std::u16string haystack = u"\r\n" + names;
  std::u16string ids;
  for (const auto &[name, uid] : BookList()())
    if (haystack.find(u"\r\n" + name + u"\r\n") != std::u16string::npos) ids += uid + u"\r\n";
  SetWStr(bavAddrBookIDs, ids);
}

namespace {

// The action's values and the settings dialog's ids; the method is stored inverted (4403: an update).
constexpr std::pair<std::int32_t, std::int32_t> kBoolIds[] = {
    {bavAccountProp, kBckAccountProp}, {bavFoldwMess, kBckFoldwMess},       {bavAddrBooks, kBckAddrBooks},
    {bavGlobOptions, kBckGlobOptions}, {bavAttach, kBckAttach},             {bavExtAttach, kBckExtAttach},
    {bavTimeToComment, kBckCommentTime}, {bavWithPassword, kBckUsePassword}, {bavSpecificSubfolders, kBckSpecSubFolders},
    {bavKeepToFolderSet, kBckKeepToFldSet}, {bavSpecificFoldersOnly, kBckSpecFoldersOnly}};
// The book names have no pair here: the dialog works on identifiers, which is why Edit calls
// FixupABs first.
constexpr std::pair<std::int32_t, std::int32_t> kTextIds[] = {
    {bavFileName, kBckFileName},   {bavFileNameUpdate, kBckFileNameUpdate}, {bavComment, kBckComment},
    {bavAccounts, kBckAccounts},   {bavPassword, kBckPassword},             {bavAddrBookIDs, kBckABs},
    {bavSpecificFolders, kBckSpecFolders}, {bavFolderSet, kBckFolderSet}};

}  // namespace

bool TBackupActionL::Edit(TObject *AOwner) {
  FixupABs();
  if (!EditHook()) return false;
  TDataContainer settings;
  settings.SetBool(kBckIncremental, !GetBool(bavStandartBackup));
  for (const auto &[own, dialog] : kBoolIds) settings.SetBool(dialog, GetBool(own));
  for (const auto &[own, dialog] : kTextIds) settings.SetWStr(dialog, GetWStr(own));
  // A refusal leaves the action's values as they were, apart from identifiers that FixupABs filled
  // in.
  if (!EditHook()(AOwner, settings)) return false;
  SetBool(bavStandartBackup, !settings.GetBool(kBckIncremental));
  for (const auto &[own, dialog] : kBoolIds) SetBool(own, settings.GetBool(dialog));
  for (const auto &[own, dialog] : kTextIds) SetWStr(own, settings.GetWStr(dialog));
  return true;
}

void TBackupActionL::Execute(bool &) {
  bool expected = false;
  // The exchange tests and sets the flag in one step, so of two actions due together one runs and
  // the other returns without waiting.
  if (!Busy().compare_exchange_strong(expected, true)) return;
  // Has to come after the exchange succeeded: created earlier, it would let a refused call clear
  // the flag of the run in progress.
  TBusyHold hold;
  FixupABs();
  LRESULT result = 0;
  // The action travels as a bare pointer, so it must stay alive until this call returns.
  SendMessageTimeout(LogWindowServices().MainWindow(), WM_RUN_BACKUP_ACTION, 0, reinterpret_cast<LPARAM>(this),
                     nullptr, kHandOverMs, &result);
}

namespace {

// The backup options copied into the action; a failure leaves the values after it as they were.
void CopyOptions(TMiscOptions &O, TTimeAction &A) {
  try {
    A.SetBool(bavAccountProp, O.BackUpAccountProp());
    A.SetBool(bavFoldwMess, O.BackUpFoldwMess());
    A.SetBool(bavAddrBooks, O.BackUpAddrBooks());
    A.SetBool(bavGlobOptions, O.BackUpGlobOptions());
    A.SetBool(bavAttach, O.BackUpAttach());
    A.SetBool(bavExtAttach, O.BackUpExtAttach());
    A.SetBool(bavStandartBackup, !O.BackupIncremental());
    A.SetWStr(bavFileName, O.BackUpFileName());
    A.SetWStr(bavFileNameUpdate, O.BackUpFileNameUpdate());
    A.SetWStr(bavAccounts, O.BackupAccounts());
    // Emptied so that FixupABs cannot derive identifiers from former names when the options hold
    // none.
    A.SetWStr(bavAddrBooksName, u"");
    A.SetWStr(bavAddrBookIDs, O.BackupABs());
    A.SetWStr(bavComment, O.BackupComment());
    A.SetBool(bavTimeToComment, O.BackupCommentTime());
    A.SetBool(bavWithPassword, O.BackupUsePassword());
    std::u16string password = O.BackupPassword();
    A.SetWStr(bavPassword, password);
    std::fill(password.begin(), password.end(), u'\0');
    A.SetBool(bavSpecificFoldersOnly, O.BackupSpecFoldersOnly());
    A.SetBool(bavSpecificSubfolders, O.BackupSpecSubFolders());
    A.SetWStr(bavSpecificFolders, O.BackupSpecFolders());
    A.SetWStr(bavFolderSet, O.BackupFolderSet());
    A.SetBool(bavKeepToFolderSet, O.BackupKeepToFldSet());
  } catch (const std::exception &E) {
    WriteExLog(u"BackupAction", u"UpdateAutoBackupEvent", &E);
  }
}

}  // namespace

void UpdateAutoBackupEvent(TEventList &List, TConfigDB &Db) {
  Db.EnsureMiscOptions();
  TMiscOptions *O = Db.MiscOptions();
  if (!O) return;
  // An identifier of 0 is not looked up, and an item of another type counts as not found; both
  // lead to a new event.
  auto *stored = dynamic_cast<TTimeTemplate *>(O->BackUpStoredID() ? List.ItemByDwordID(O->BackUpStoredID()) : nullptr);
  // Only the time of day is used: a start of 3 May, 02:30 gives 02:30.
  const TFileTime backupTime = TimeOfDayFT(ICalToFT(Utf16ToUtf8(O->BackUpStart())));
  // With the backup switched off, a stored event still goes through the steps below and ends up
  // disabled, not removed.
  if (!stored && !O->AutoBackUp()) return;

  TTimeTemplate event;
  TFileTime day = 0;
  if (stored) {
    event.Assign(stored);
    // The stored start day is kept so that the count of days goes on from it. An event begun on 3
    // May and repeated every 2 days, when moved to 04:00, starts on 3 May at 04:00.
    day = DateOfFT(event.Start());
  } else {
    event.SetDescription(GetLngString(2771));
    event.SetBool(ttvCatchUp, false);
    event.SetRecur(true);
    day = DateOfFT(LocalNowFT());
  }
  event.SetStart(day + backupTime);
  event.SetEnabled(O->AutoBackUp());
  event.SetRepeatBy(tttbDays);
  event.SetRepeatInc(O->BackUpInterval());
  std::uint16_t y = 0, m = 0, d = 0;
  if (DecodeDateFT(day, y, m, d)) event.SetTimeAt(EncodeDateFT(y, m, d) + backupTime);

  event.GetActions();
  TTimeAction *action = nullptr;
  // Stops at the first backup action; any other actions of the event stay untouched.
  for (int i = 0; i < event.ActionsCount(false) && !action; ++i)
    action = dynamic_cast<TBackupActionL *>(event.GetAction(i, false));
  if (!action) {
    auto fresh = std::make_unique<TBackupActionL>();
    fresh->Init();
    // Taken before the move: the event then owns the object, which stays in place, so the pointer
    // remains usable for CopyOptions.
    action = fresh.get();
    event.AddAction(std::move(fresh), false);
  }
  CopyOptions(*O, *action);
  // Has to follow CopyOptions, so that the event handed to the list carries the new values.
  event.SaveActions();

  TTimeTemplate *kept = List.UpdateEvent(&event);
  // Without an event returned from the list, the identifier of the local one is recorded.
  O->SetBackUpStoredID(kept ? kept->StoredID : event.StoredID);
  Db.UpdateItem(O);
}

bool IsAutoBackupEvent(TTimeTemplate &E, TConfigDB &Db) {
  TMiscOptions *O = Db.MiscOptions();
  // Both values that stand for no identifier are ruled out first; otherwise an event not yet
  // stored would match options that hold none either.
  return O && E.StoredID != DCS_NO_ID && E.StoredID != 0 && O->BackUpStoredID() == E.StoredID;
}

void SwitchOffAutoBackup(TConfigDB &Db) {
  Db.EnsureMiscOptions();
  TMiscOptions *O = Db.MiscOptions();
  if (!O) return;
  O->SetAutoBackUp(false);
  // The identifier is dropped along with the switch, so IsAutoBackupEvent no longer recognises the
  // former event. The event itself is not touched here.
  O->SetBackUpStoredID(DCS_NO_ID);
  Db.UpdateItem(O);
}
