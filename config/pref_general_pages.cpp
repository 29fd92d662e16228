/*
 * Converts between stored settings and the values that the preference pages show, without touching
 * a window itself. The page states are filled by Load, keep dependent values in step while the
 * user edits, and in the backup page's case go back through Store, which updates the database only
 * after a real change. The advanced backup options travel in a container that one function fills
 * and another takes back. The rest are mostly small conversions that replace unusable stored or
 * typed values with usable ones.
 */
#include "config/pref_general_pages.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/confirmations.h"
#include "config/workplace_settings.h"
#include "foundation/language_display.h"

// ---- General ----

int ConnCentreItemOfStored(int Stored) { return Stored == 0 ? 0 : Stored == 1 ? 1 : 2; }

// The way back from ConnCentreItemOfStored, though not for all values: a stored 5 is shown as item
// 2 and returns as -1. An item outside 0 to 2, such as -1 for no selection, gives 0.
int ConnCentreModeOfItem(int Item) { return Item == 1 ? 1 : Item == 2 ? -1 : 0; }

void TTrayTaskBarState::Load(bool StoredMiniTray, bool StoredAlwaysInTray, bool StoredTaskBarShow) {
  MiniTray = StoredMiniTray;
  OldMiniTray = StoredMiniTray;
  MiniTrayEnabled = true;
  AlwaysInTray = StoredAlwaysInTray;
  // Cleared first because the setter below returns at once when the value is unchanged. With a
  // stored TaskBarShow of false and MiniTray false, the setter then sees a change, remembers
  // false, and shows MiniTray as on and locked.
  NotShowOnTaskBar = false;
  SetNotShowOnTaskBar(!StoredTaskBarShow);
  NotShowOnTaskBarEnabled = StoredAlwaysInTray;
}

void TTrayTaskBarState::SetAlwaysInTray(bool V) {
  AlwaysInTray = V;
  NotShowOnTaskBarEnabled = V;
  // Leaving the tray also withdraws the hiding from the task bar, and through the setter the
  // user's earlier MiniTray choice comes back.
  if (!V) SetNotShowOnTaskBar(false);
}

void TTrayTaskBarState::SetNotShowOnTaskBar(bool V) {
  // Guards OldMiniTray: a second call with true would save the forced value over the user's own
  // choice, and switching back could no longer restore it.
  if (V == NotShowOnTaskBar) return;
  NotShowOnTaskBar = V;
  if (V) {
    OldMiniTray = MiniTray;
    MiniTray = true;
    MiniTrayEnabled = false;
  } else {
    MiniTray = OldMiniTray;
    MiniTrayEnabled = true;
  }
}

// Ignored while MiniTray is locked on, so the forced value cannot be changed from here.
void TTrayTaskBarState::SetMiniTray(bool V) {
  if (MiniTrayEnabled) MiniTray = V;
}

// ---- Mail Ticker ----

const std::vector<TTickerOptionBox> &TickerOptionBoxes() {
  // The nine values are separate single bits, 0x01 to 0x100, so they can be combined in one number
  // without overlapping.
  static const std::vector<TTickerOptionBox> boxes = {
      {"cbMTThin", 0x100},        {"cbMTAlwaysTop", 0x01},     {"cbMTAutoZoom", 0x02},
      {"rbMTScrollFast", 0x20},   {"rbMTScrollNormal", 0x40},  {"rbMTScrollSlower", 0x80},
      {"cbMTMsgNormal", 0x04},    {"cbMTMsgHigh", 0x08},       {"cbMTMsgLow", 0x10}};
  return boxes;
}

// ---- System ----

bool ParseICalendarUtc(const std::u16string &Text, TFileTime &Ticks) {
  // YYYYMMDDTHHMMSS with an optional trailing Z.
  if (Text.size() != 15 && !(Text.size() == 16 && Text[15] == u'Z')) return false;
  // The length test above has to come first, because the fixed positions used from here on are not
  // checked again. A text without the Z is read just like one with it.
  if (Text[8] != u'T') return false;
  // Reads Count digits starting at From and fails at the first other character, so signs and
  // blanks are refused. For "20020823T130000Z" the six calls give 2002, 8, 23, 13, 0 and 0.
  auto digits = [&](std::size_t From, std::size_t Count, int &Out) {
    Out = 0;
    for (std::size_t i = From; i < From + Count; ++i) {
      if (Text[i] < u'0' || Text[i] > u'9') return false;
      Out = Out * 10 + (Text[i] - u'0');
    }
    return true;
  };
  int y, mo, d, h, mi, s;
  if (!digits(0, 4, y) || !digits(4, 2, mo) || !digits(6, 2, d) || !digits(9, 2, h) || !digits(11, 2, mi) ||
      !digits(13, 2, s))
    return false;
  TSystemTime st;
  st.wYear = static_cast<std::uint16_t>(y);
  st.wMonth = static_cast<std::uint16_t>(mo);
  st.wDay = static_cast<std::uint16_t>(d);
  st.wHour = static_cast<std::uint16_t>(h);
  st.wMinute = static_cast<std::uint16_t>(mi);
  st.wSecond = static_cast<std::uint16_t>(s);
  // Only the time of day is checked here, and a leap second of 60 is refused. Month and day are
  // left to the conversion, whose result is passed on.
  if (h > 23 || mi > 59 || s > 59) return false;
  return SystemTimeToFileTime(st, Ticks);
}

std::u16string FormatICalendarUtc(TFileTime Ticks) {
  TSystemTime st;
  // A time that cannot be converted gives an empty text, which ParseICalendarUtc refuses in turn.
  if (!FileTimeToSystemTime(Ticks, st)) return u"";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u%02u%02uT%02u%02u%02uZ", unsigned(st.wYear), unsigned(st.wMonth),
                unsigned(st.wDay), unsigned(st.wHour), unsigned(st.wMinute), unsigned(st.wSecond));
  // Widening char by char is enough because the format produces only ASCII.
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

void TAutoBackupPage::Load(TMiscOptions &Options) {
  AutoBackUp = Options.AutoBackUp();
  Interval = Options.BackUpInterval();
  TFileTime t = 0;
  // An empty or malformed start is replaced by 23 August 2002, 13:00, so the page has a time to
  // show.
  if (!ParseICalendarUtc(Options.BackUpStart(), t)) ParseICalendarUtc(u"20020823T130000Z", t);
  StartUtc = t;
}

// The keys set here are the same ones that TakeBackupData reads. A new option needs a line in
// both, or an edit made in the advanced window would not reach the settings.
void FillBackupData(TDataContainer &D, TMiscOptions &O) {
  D.SetBool(kBckIncremental, O.BackupIncremental());
  D.SetWStr(kBckFileName, O.BackUpFileName());
  D.SetWStr(kBckFileNameUpdate, O.BackUpFileNameUpdate());
  D.SetBool(kBckAccountProp, O.BackUpAccountProp());
  D.SetBool(kBckFoldwMess, O.BackUpFoldwMess());
  D.SetBool(kBckAddrBooks, O.BackUpAddrBooks());
  D.SetBool(kBckGlobOptions, O.BackUpGlobOptions());
  D.SetBool(kBckAttach, O.BackUpAttach());
  D.SetBool(kBckExtAttach, O.BackUpExtAttach());
  D.SetWStr(kBckAccounts, O.BackupAccounts());
  D.SetWStr(kBckABs, O.BackupABs());
  D.SetWStr(kBckComment, O.BackupComment());
  D.SetBool(kBckCommentTime, O.BackupCommentTime());
  D.SetBool(kBckUsePassword, O.BackupUsePassword());
  D.SetWStr(kBckPassword, O.BackupPassword());
  D.SetWStr(kBckSpecFolders, O.BackupSpecFolders());
  D.SetBool(kBckSpecSubFolders, O.BackupSpecSubFolders());
  D.SetBool(kBckSpecFoldersOnly, O.BackupSpecFoldersOnly());
  D.SetWStr(kBckFolderSet, O.BackupFolderSet());
  D.SetBool(kBckKeepToFldSet, O.BackupKeepToFldSet());
}

namespace {

// The setters that store a value even when it is the same one mark the item
// modified; they are called only for a changed value.
template <class Get, class Set, class V> void SetIfDiffers(Get G, Set S, const V &Value) {
  if (G() != Value) S(Value);
}

}  // namespace

// The first nine values go straight to their setters; the others pass through SetIfDiffers. Moving
// one of those to a direct call would mark the item modified without a change and cause a needless
// database update in Store.
void TakeBackupData(TDataContainer &D, TMiscOptions &O) {
  O.SetBackupIncremental(D.GetBool(kBckIncremental));
  O.SetBackUpFileName(D.GetWStr(kBckFileName));
  O.SetBackUpFileNameUpdate(D.GetWStr(kBckFileNameUpdate));
  O.SetBackUpAccountProp(D.GetBool(kBckAccountProp));
  O.SetBackUpFoldwMess(D.GetBool(kBckFoldwMess));
  O.SetBackUpAddrBooks(D.GetBool(kBckAddrBooks));
  O.SetBackUpGlobOptions(D.GetBool(kBckGlobOptions));
  O.SetBackUpAttach(D.GetBool(kBckAttach));
  O.SetBackUpExtAttach(D.GetBool(kBckExtAttach));
  SetIfDiffers([&] { return O.BackupAccounts(); }, [&](const std::u16string &v) { O.SetBackupAccounts(v); },
               D.GetWStr(kBckAccounts));
  SetIfDiffers([&] { return O.BackupABs(); }, [&](const std::u16string &v) { O.SetBackupABs(v); },
               D.GetWStr(kBckABs));
  SetIfDiffers([&] { return O.BackupComment(); }, [&](const std::u16string &v) { O.SetBackupComment(v); },
               D.GetWStr(kBckComment));
  SetIfDiffers([&] { return O.BackupCommentTime(); }, [&](bool v) { O.SetBackupCommentTime(v); },
               D.GetBool(kBckCommentTime));
  SetIfDiffers([&] { return O.BackupUsePassword(); }, [&](bool v) { O.SetBackupUsePassword(v); },
               D.GetBool(kBckUsePassword));
  SetIfDiffers([&] { return O.BackupPassword(); }, [&](const std::u16string &v) { O.SetBackupPassword(v); },
               D.GetWStr(kBckPassword));
  SetIfDiffers([&] { return O.BackupSpecFolders(); }, [&](const std::u16string &v) { O.SetBackupSpecFolders(v); },
               D.GetWStr(kBckSpecFolders));
  SetIfDiffers([&] { return O.BackupSpecSubFolders(); }, [&](bool v) { O.SetBackupSpecSubFolders(v); },
               D.GetBool(kBckSpecSubFolders));
  SetIfDiffers([&] { return O.BackupSpecFoldersOnly(); }, [&](bool v) { O.SetBackupSpecFoldersOnly(v); },
               D.GetBool(kBckSpecFoldersOnly));
  SetIfDiffers([&] { return O.BackupFolderSet(); }, [&](const std::u16string &v) { O.SetBackupFolderSet(v); },
               D.GetWStr(kBckFolderSet));
  SetIfDiffers([&] { return O.BackupKeepToFldSet(); }, [&](bool v) { O.SetBackupKeepToFldSet(v); },
               D.GetBool(kBckKeepToFldSet));
}

void TAutoBackupPage::Advanced(TMiscOptions &Options, TPrefPageServices &Services) {
  // Filled from the settings only at the first opening. Later openings start from the edits
  // accepted before, which are not in Options until Store runs.
  if (!fBckData) {
    fBckData = std::make_unique<TDataContainer>();
    FillBackupData(*fBckData, Options);
  }
  // The window works on a copy, so when the edit is not accepted the kept values stay as they
  // were.
  TDataContainer edited;
  edited.Assign(fBckData.get());
  if (Services.EditAutoBackup(edited)) fBckData->Assign(&edited);
}

void TAutoBackupPage::Store(TConfigDB &Db, TMiscOptions &Options, TPrefPageServices &Services) {
  // Cleared before the setters run, so that the test below reports only what this call changed.
  Options.SetModified(false);
  Options.SetAutoBackUp(AutoBackUp);
  Options.SetBackUpInterval(Interval);
  Options.SetBackUpStart(FormatICalendarUtc(StartUtc));
  // Null when the advanced window was never opened; those options then stay untouched.
  if (fBckData) TakeBackupData(*fBckData, Options);
  if (Options.Modified()) Db.UpdateItem(&Options);
  // Runs even when nothing was modified.
  Services.UpdateBackupSchedule(Options);
}

std::u16string ShownWorkingDirectory(const std::u16string &Dir, const std::vector<std::u16string> &MacroValues) {
  static const char16_t *const kNames[] = {u"%WDIR%",        u"%PROGRAMDIR%",      u"%APPDATA%", u"%DESKTOP%",
                                           u"%USERPROFILE%", u"%ALLUSERSPROFILE%", u"%EXEDRIVE%"};
  // Starts at 1, so %WDIR% is never the answer: the working directory would otherwise be described
  // by itself. The first match in list order wins, not the longest one.
  for (std::size_t i = 1; i < MacroValues.size() && i < std::size(kNames); ++i) {
    std::u16string value = MacroValues[i];
    // Skips empty values and a lone "/", which would match any absolute path.
    if (value.size() <= 1) continue;
    // The closing slash makes the prefix end at a folder boundary, so "/home/al" does not match
    // "/home/alice/". If value 2 is "/home/al", the folder "/home/al/mail/" is shown as
    // "%APPDATA%/mail/".
    if (value.back() != u'/') value += u'/';
    if (Dir.size() >= value.size() && Dir.compare(0, value.size(), value) == 0)
      return std::u16string(kNames[i]) + u"/" + Dir.substr(value.size());
  }
  return Dir;
}

// ---- Message List ----

TAutoColumnLimit AutoColumnLimitOfStored(int Stored) {
  TAutoColumnLimit v;
  v.Checked = Stored > 0;
  // One number holds both parts: the sign tells whether the box is checked and the magnitude is
  // the level count, so -5 means unchecked with 5 levels. INT32_MIN has no positive counterpart in
  // an int and is mapped to the largest value before abs could see it.
  v.Levels = Stored == INT32_MIN ? INT32_MAX : std::abs(Stored);
  return v;
}

void TAutoSummarySwitch::Load(int AutoSummary, int Units, int Vp, int Vw, int Vs) {
  Checked = AutoSummary > 0;
  // Settled before the width, because the width's upper limit depends on the unit. An unknown unit
  // falls back to 0.
  Unit = Units >= 0 && Units <= 2 ? Units : 0;
  Remembered[0] = Vp;
  Remembered[1] = Vw;
  Remembered[2] = Vs;
  // The sign works as in AutoColumnLimitOfStored: -80 gives an unchecked box that still shows 80,
  // if the unit's limit allows it.
  Width = AutoSummary == INT32_MIN ? INT32_MAX : std::abs(AutoSummary);
  if (Width > MaxWidth(Unit)) Width = MaxWidth(Unit);
}

void TAutoSummarySwitch::ChangeUnit(int NewUnit) {
  if (NewUnit < 0 || NewUnit > 2 || NewUnit == Unit) return;
  // The current width is saved under the old unit before the unit changes, so switching there and
  // back brings the same width again. The reverse order would overwrite the new unit's remembered
  // width.
  Remembered[Unit] = Width;
  Unit = NewUnit;
  Width = Remembered[Unit];
  if (Width < 0) Width = -Width;
  // Remembered widths are kept as loaded and meet the unit's limit only here, when they are shown.
  if (Width > MaxWidth(Unit)) Width = MaxWidth(Unit);
}

// ---- Date/Time Format ----

TDateTimeFormatValues LoadDateTimeFormatValues() {
  const TWorkplaceSettings &W = WorkplaceSettings();
  TDateTimeFormatValues v;
  v.DontShowTime = W.DTDontShowTime;
  // Anything other than zero becomes 1, so a stored 7 is written back as 1 after a load and a
  // store.
  v.LanguageKind = W.DTLanguageKind != 0 ? 1 : 0;
  v.LongDateFormatKind = W.DTLongDateFormatKind;
  v.DateFormat = W.DTDateFormat;
  v.OnlyTimeForTodaysMsg = W.DTOnlyTimeForTodaysMsg;
  v.UseCustomWeekMsg = W.DTUseCustomWeekMsg;
  v.CustomWeekMessageFormat = W.DTCustomWeekMessageFormat;
  v.DateTimeSeparator = W.DTDateTimeSeparator;
  v.TimeFormatKind = W.DTTimeFormatKind;
  v.Force24HourTime = W.DTForce24HourTime;
  v.CustomTimeFormat = W.DTCustomTimeFormat;
  return v;
}

// Writes back the same eleven fields that LoadDateTimeFormatValues reads. A field added to one of
// them belongs in the other too.
void StoreDateTimeFormatValues(const TDateTimeFormatValues &v) {
  TWorkplaceSettings &W = WorkplaceSettings();
  W.DTDontShowTime = v.DontShowTime;
  W.DTLanguageKind = v.LanguageKind;
  W.DTLongDateFormatKind = v.LongDateFormatKind;
  W.DTDateFormat = v.DateFormat;
  W.DTOnlyTimeForTodaysMsg = v.OnlyTimeForTodaysMsg;
  W.DTUseCustomWeekMsg = v.UseCustomWeekMsg;
  W.DTCustomWeekMessageFormat = v.CustomWeekMessageFormat;
  W.DTDateTimeSeparator = v.DateTimeSeparator;
  W.DTTimeFormatKind = v.TimeFormatKind;
  W.DTForce24HourTime = v.Force24HourTime;
  W.DTCustomTimeFormat = v.CustomTimeFormat;
}

namespace {

bool SameIsoWeek(TDateTime A, TDateTime B) {
  const TSystemTime a = DateTimeToSysTime(A), b = DateTimeToSysTime(B);
  int ya, wa, yb, wb;
  IsoWeekOf(a.wYear, a.wMonth, a.wDay, ya, wa);
  IsoWeekOf(b.wYear, b.wMonth, b.wDay, yb, wb);
  // The year has to match too, since week numbers repeat. It is the ISO year: 30 December 2024 and
  // 1 January 2025 both lie in week 1 of 2025, although their calendar years differ.
  return ya == yb && wa == wb;
}

std::u16string FormatSample(const TDateTimeFormatValues &v, TDateTime T, TDateTime Now) {
  return FormatDateTimeSmart(T, Now, v.LongDateFormatKind, v.DateFormat, v.OnlyTimeForTodaysMsg, v.UseCustomWeekMsg,
                             v.CustomWeekMessageFormat, v.DateTimeSeparator, v.TimeFormatKind, v.Force24HourTime,
                             v.CustomTimeFormat, v.LanguageKind, v.DontShowTime);
}

}  // namespace

TDateTime WeekSampleTime(TDateTime Now) {
  const TDateTime back = Now - 2;
  // Gives a day other than today in the same ISO week, which runs from Monday to Sunday. From
  // Wednesday on, two days back stays inside the week; on Monday and Tuesday it does not, so
  // Wednesday or Thursday is taken instead.
  return SameIsoWeek(back, Now) ? back : Now + 2;
}

TDateTimeSamples FormatDateTimeSamples(const TDateTimeFormatValues &v, TDateTime Now) {
  // The samples stand for a message of today, one of this week and one 44 days old, which lies
  // outside both special cases.
  return {FormatSample(v, Now, Now), FormatSample(v, WeekSampleTime(Now), Now), FormatSample(v, Now - 44, Now)};
}

// ---- SmartPellam ----

std::uint8_t WorkDaysByte(const bool (&Days)[7]) {
  // Day d, counted from 1, takes bit d, and bit 0 stays clear. The first five days set give 2 + 4
  // + 8 + 16 + 32 = 62.
  std::uint8_t b = 0;
  for (int d = 1; d <= 7; ++d)
    if (Days[d - 1]) b = static_cast<std::uint8_t>(b | (1u << d));
  return b;
}

void WorkDaysOfByte(int Byte, bool (&Days)[7]) {
  // Bit 0 and the bits above 7 are ignored, so 63 gives the same days as 62.
  for (int d = 1; d <= 7; ++d) Days[d - 1] = (Byte & (1 << d)) != 0;
}

// ---- Inbox Analyzer ----

std::u16string IgnoreListForDisplay(const std::u16string &Stored) {
  std::u16string out, line;
  // Adds the collected line with a separator only in front of it, and drops empty lines.
  // "a\n\nb\r\n" therefore becomes "a\r\nb", without a break at the end.
  auto flush = [&] {
    if (!line.empty()) {
      if (!out.empty()) out += u"\r\n";
      out += line;
    }
    line.clear();
  };
  for (char16_t c : Stored) {
    if (c == u'\r' || c == u'\n') flush();
    else line += c;
  }
  // The last line may have no break after it, so it is added here.
  flush();
  return out;
}

// Accepts blanks around the number and one sign directly before the digits: " -12 " gives -12,
// while "- 5" and "12a" give Previous.
int NumberOrPrevious(const std::u16string &Text, int Previous) {
  std::size_t i = 0;
  while (i < Text.size() && Text[i] == u' ') ++i;
  bool negative = false;
  if (i < Text.size() && (Text[i] == u'-' || Text[i] == u'+')) negative = Text[i++] == u'-';
  std::size_t end = Text.size();
  while (end > i && Text[end - 1] == u' ') --end;
  // Nothing is left after the blanks and the sign, as with an empty field or a lone "-".
  if (i >= end) return Previous;
  long long v = 0;
  for (std::size_t k = i; k < end; ++k) {
    if (Text[k] < u'0' || Text[k] > u'9') return Previous;
    v = v * 10 + (Text[k] - u'0');
    // Checked after each digit, so v stays far from overflowing however long the text is. The
    // limit applies before the sign, so -2147483647 is the lowest number accepted.
    if (v > INT32_MAX) return Previous;
  }
  return static_cast<int>(negative ? -v : v);
}

// ---- Confirmations ----

std::vector<TPrefConfirmationLine> LoadConfirmationLines(TConfirmationStorage &Storage) {
  std::vector<TPrefConfirmationLine> lines;
  for (TConfirmation *c : Storage.GetUnsafeList())
    if (c->AvailableForUser()) lines.push_back({c->ID(), c->DisplayName(), c->IsEnabled()});
  return lines;
}

// Looks confirmations up by id, so the order of the lines does not matter and an id that is no
// longer found is skipped.
void StoreConfirmationLines(TConfirmationStorage &Storage, const std::vector<TPrefConfirmationLine> &Lines) {
  bool changed = false;
  for (const TPrefConfirmationLine &l : Lines)
    if (TConfirmation *c = Storage.GetItemById(l.ID); c && c->IsEnabled() != l.On) {
      c->SetIsEnabled(l.On);
      changed = true;
    }
  // One update covers all changed lines, and none is made when every switch was already as wanted.
  // Without a database behind the storage, the new states stay in memory only.
  if (changed && Storage.Storage) Storage.Storage->UpdateItem(&Storage);
}
