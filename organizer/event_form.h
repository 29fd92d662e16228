#pragma once
// The values behind the "Edit Event" window, without the window: the form of
// each page as plain fields, loaded from an event (SetData) and built back
// into a fresh event (GetData); the two checks of OK; when the Advanced page
// shows; the clipboard form of actions; the week-day order of the check
// lists; the time frame's values and tab captions; the notification values
// with the sound file's stored name; and the checks of the category editor.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "organizer/events_file.h"
#include "organizer/file_times.h"
#include "organizer/time_template.h"

// The notification values of an event (36 sound, 37 sound file, 71 speaker,
// 72 repeat the signal, 73 its period, 74 the period's unit, 75 activate the
// reminder window), with the defaults of a new settings dialog.
struct TNotifySettings {
  bool Sound = false;
  std::u16string SoundFile;
  bool Speaker = false;
  bool SignalPeriod = true;
  int Period = 1;
  int PeriodUnit = 1;  // 0 seconds, 1 minutes, 2 hours
  bool Activate = true;

  void Load(TDataContainer &From);
  void Store(TDataContainer &To) const;
  bool operator==(const TNotifySettings &) const = default;
};
// The value numbers of the notification settings, in the order they are copied.
inline constexpr std::int32_t kNotifyValues[] = {36, 37, 71, 72, 73, 74, 75};
// Copies the seven notification values from one container to another.
void CopyNotifyValues(TDataContainer &From, TDataContainer &To);
// The sound file as stored: a file directly in the working directory (folder
// names compared ignoring case) by its bare name, any other by its full path.
std::u16string StoredSoundFile(const std::u16string &Chosen, const std::u16string &WorkDir);
// The file a stored sound name stands for: a name without a folder lies in the working directory.
std::u16string SoundFilePath(const std::u16string &Stored, const std::u16string &WorkDir);

// The time frame of the Advanced page.
struct TTimeFrameForm {
  int TimeType = tttoTime;
  TFileTime TimeAt = 0;  // time of day
  int TimeInc = 1, TimeBy = tttbHours;
  TFileTime TimeFrom = 0, TimeTo = 0;    // the Time page's window
  std::u16string CronHours = u"*", CronMin = u"0", CronSec = u"0";
  int Hours = tthoAll;
  TFileTime HourFrom = 0, HourTo = 0;    // the Hours page's window
  std::u16string HourList;
  int Days = ttdoAll;
  TTTWeekDays WeekDays = 0;
  int DayListType = ttdtMonth;
  std::u16string DayList;
  int Weeks = ttwoAll;
  TTTWeeks SpecialWeeks = 0;
  std::u16string WeekList;
  int Months = ttmoAll;
  TTTMonths SpecialMonths = 0;
  // Whether the Time page is shown (the event repeats by days or longer).
  bool TimeVisible = false;
  // The week-day checks kept while "Every working day" shows the working days; 256 when none.
  int KeptWeekDays = 256;

  void SetData(TTimeTemplate &T);
  // Clears T, then writes the frame's values; the window of the page shown gives TimeFrom and TimeTo.
  void CollectData(TTimeTemplate &T) const;
  // Chooses a day option: "Every working day" shows the working days and
  // keeps the user's checks, which another option gives back.
  void ChooseDays(int Option, TTTWeekDays WorkingDays);
};
// The caption of the time frame's tab (0 Hours, 1 Days, 2 Weeks, 3 Months):
// its "(any)" form while the page allows everything.
std::u16string TimeFrameTabCaption(int Tab, const TTimeFrameForm &F);

// The values of the event editor's pages.
struct TEventForm {
  // General.
  std::u16string Description;
  int PriorityItem = 2;  // 0 Highest .. 4 Lowest
  TFileTime StartDate = 0, StartTime = 0;
  int Duration = 1, DurationType = tttbHours;
  bool Notify = false;
  int NotifyTime = 1, NotifyTimeType = tttbMin;
  bool NotifyPast = false;
  int PastCount = 1;
  bool ExecPast = false;
  int StartIn = 1, StartInType = tttbHours;
  bool StartAtEnabled = false;
  TFileTime StartAt = 0;
  bool Enabled = true;
  // Recurrence.
  bool Repeat = false;
  int RepeatFreq = 1, RepeatType = tttbDays;
  int StopType = ttstNever, StopCount = 10;
  TFileTime StopDate = 0, StopTime = 0;
  TTTWeekDays WeekDays = 0;
  int WeeklyType = ttrtWeeklyDays;
  int MonthlyType = ttrtMonthlyDay, MonthlyDay = 1, MonthlyDayType = 0, MonthlyWDayNo = 0, MonthlyWDay = 0;
  int YearlyType = ttrtYearlyMonthDay, YearlyMDay = 1, YearlyMDMonth = 0, YearlyDay = 1, YearlyDayType = 0,
      YearlyMWDayNo = 0, YearlyMWDay = 0, YearlyMWDMonth = 0;
  bool LinkTemplate = false;
  // Advanced.
  TTimeFrameForm Frame;
  // Actions: the stored lines "<identifier>,<property text>" of each list.
  std::vector<std::u16string> StartActions, EndActions;
  // Links: the documents' URLs and the persons' link URLs.
  std::vector<std::u16string> Docs, Persons;
  // Categories: the handles of the checked ones.
  std::vector<std::u16string> Categories;
  // Access (77: 0 all accounts, 1 administrators, 2 those of the list 78) and the notification settings.
  int AccessMode = 0;
  std::u16string AccessList;
  TNotifySettings Notes;
};

// The working copy of an editor and its form.
class TEventEditModel {
public:
  TEventEditModel();
  // Copies E into the working copy and loads the form from it.
  void SetData(TTimeTemplate &E);
  // A fresh event from the form, with the working copy's stored id and
  // dynamic start and the values the window does not show.
  std::unique_ptr<TTimeTemplate> GetData();
  // Whether the Advanced page shows for the form's recurrence.
  bool ShowAdvanced() const;

  TEventForm Form;
  TTimeTemplate &Working() { return *fTT; }
  // Whether the window has its Access page (HasAccessPage), whose mode and list GetData stores.
  bool AccessPage = false;

private:
  std::unique_ptr<TTimeTemplate> fTT;
  std::int64_t fLastEvent = 0;
};

// The check of OK: 0 when the event may be stored; 2274 for a weekly event
// on week days with none chosen; 1931 when it lasts longer than its interval.
int EventOKCheck(TTimeTemplate &E);

// The clipboard form of an action: the header line, CR LF, the identifier, a comma and the property text.
inline constexpr char16_t kActionClipboardHeader[] = u"$$PL! Clipboard Action Format$$";
std::u16string ActionClipboardText(TTimeAction &A);
// The same for an action's stored line.
std::u16string ActionLineClipboardText(const std::u16string &Line);
// Whether a clipboard text starts with the header line and CR LF.
bool HasActionClipboardText(const std::u16string &Text);
// The actions of a clipboard text: each line after the first holding a
// comma, of an identifier that a registered action has.
std::vector<std::unique_ptr<TTimeAction>> PasteActionLines(const std::u16string &Text);
// The row selected after the rows Selected (ascending) of a list of Count
// rows are deleted; -1 when none is left.
int SelectionAfterDelete(int Count, const std::vector<int> &Selected);

// A row of the documents list: the link's title (its URL when it has
// none), its date and size (empty when 0) and its URL.
struct TDocumentRow {
  std::u16string Caption, Date, Size, Url;
};
TDocumentRow DocumentRow(const std::u16string &Url);
// The rows of the persons list a link line gives: a mailto link one per
// address of its To, Cc and Bcc (each with an address-book link of its own),
// an address-book link one row; other lines none.
struct TPersonRow {
  std::u16string Name, EMail, Link;
};
std::vector<TPersonRow> PersonRows(const std::u16string &Line);

// The Access page: a row per account this login sees and per group, with
// whether it may run the event and edit it.
struct TAccessRow {
  std::u16string Caption;
  ILoginAccount *Account = nullptr;  // an account's row
  std::u16string Group;              // a group's row
  bool Exec = false, Edit = false;
};
// Whether the page exists: some account is a slave account of the login.
bool HasAccessPage();
// Whether the login is restricted: it may only give rights to the accounts and groups it sees.
bool AccessRestricted();
// The rows for an event's access list (value 78). An account that is not a
// slave account may always edit.
std::vector<TAccessRow> AccessRows(const std::u16string &Stored);
// The access list of the rows; under a restricted login the entries of
// Stored for accounts and groups without a row are kept.
std::u16string AccessListText(const std::vector<TAccessRow> &Rows, const std::u16string &Stored);

// The week days of the check lists' rows, from the configured first day of the week.
std::vector<TTTWeekDay> WeekDayRows();

// The category editor's check of OK: 0, or 1843 (no name), 1844 (no
// handle), 1845 (another category has the handle; Other names it) or 1846
// (a comma in the handle). Self is the edited category.
int CategoryOKCheck(const std::u16string &Name, const std::u16string &Handle, const TEventCategory *Self,
                    const TEventCategories &List, std::u16string &Other);
// The text of the category editor's refusal.
std::u16string CategoryCheckText(int Message, const std::u16string &Other);
