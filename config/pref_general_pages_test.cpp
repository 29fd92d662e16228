/*
 * Checks the rules behind the preferences pages without opening a window. The plain rules run as
 * tables of cases that send stored values to their shown form and, where there is a way back, to
 * storage again, so values outside the expected range are covered too. The backup and confirmation
 * tests use the configuration fixture instead: they edit through the page code, store, then reopen
 * the database and look at what it kept. A recording service class stands in for the backup dialog
 * and the scheduler.
 */
#include "config/pref_general_pages.h"

#include <gtest/gtest.h>

#include "config/config_items_test_support.h"
#include "config/confirmations.h"
#include "foundation/date_time.h"

namespace {

TEST(PrefGeneralRules, ConnectionCentreItemsAndModes) {
  // Only 0 and 1 have items of their own. Any other stored value lands on item 2, so 77 is shown
  // as item 2 and comes back as mode -1.
  struct {
    int Stored, Item, Mode;
  } cases[] = {{0, 0, 0}, {1, 1, 1}, {-1, 2, -1}, {2, 2, -1}, {77, 2, -1}};
  for (const auto &c : cases) {
    EXPECT_EQ(ConnCentreItemOfStored(c.Stored), c.Item) << c.Stored;
    EXPECT_EQ(ConnCentreModeOfItem(c.Item), c.Mode) << c.Stored;
  }
}

TEST(PrefGeneralRules, TickerShowModesAndOptionBits) {
  // An unknown stored mode is normalised rather than kept: -7 shows item 0, which stores 2.
  struct {
    int Stored, Item, Back;
  } cases[] = {{0, 2, 0}, {1, 1, 1}, {2, 0, 2}, {-7, 0, 2}};
  for (const auto &c : cases) {
    EXPECT_EQ(TickerShowItemOfStored(c.Stored), c.Item) << c.Stored;
    EXPECT_EQ(TickerStoredOfShowItem(c.Item), c.Back) << c.Stored;
  }
  // The AND with the bits gathered so far catches two boxes sharing a bit, and the final union
  // must fill bits 0 to 8 without a gap.
  int all = 0;
  for (const TTickerOptionBox &b : TickerOptionBoxes()) {
    EXPECT_EQ(all & b.Bit, 0) << b.Control;  // one bit each
    all |= b.Bit;
  }
  EXPECT_EQ(all, 0x1FF);
}

TEST(PrefGeneralRules, TrayAndTaskBarBoxesFollowEachOther) {
  TTrayTaskBarState s;
  s.Load(false, true, false);  // not on the task bar: minimising to the tray forced on
  EXPECT_TRUE(s.NotShowOnTaskBar);
  EXPECT_TRUE(s.NotShowOnTaskBarEnabled);
  EXPECT_TRUE(s.MiniTray);
  EXPECT_FALSE(s.MiniTrayEnabled);
  EXPECT_FALSE(s.TaskBarShow());
  s.SetMiniTray(false);  // disabled: no effect
  EXPECT_TRUE(s.MiniTray);

  // Unchecking the tray icon unchecks and disables the task-bar option; the
  // remembered minimise state comes back.
  s.SetAlwaysInTray(false);
  EXPECT_FALSE(s.NotShowOnTaskBar);
  EXPECT_FALSE(s.NotShowOnTaskBarEnabled);
  EXPECT_FALSE(s.MiniTray);
  EXPECT_TRUE(s.MiniTrayEnabled);
  EXPECT_TRUE(s.TaskBarShow());

  // Without the tray icon TaskBarShow is stored true whatever the box says.
  TTrayTaskBarState off;
  off.Load(true, false, false);
  EXPECT_FALSE(off.NotShowOnTaskBarEnabled);
  EXPECT_TRUE(off.TaskBarShow());
}

TEST(PrefGeneralRules, AutoColumnLimitIsOneSignedValue) {
  // The sign carries the tick and the magnitude the level count, so -3 is three levels switched
  // off. Zero has no sign to carry a tick and reads as unchecked; 32678 shows that loading applies
  // no cap.
  struct {
    int Stored;
    bool Checked;
    int Levels;
  } cases[] = {{-3, false, 3}, {3, true, 3}, {0, false, 0}, {32678, true, 32678}};
  for (const auto &c : cases) {
    const TAutoColumnLimit v = AutoColumnLimitOfStored(c.Stored);
    EXPECT_EQ(v.Checked, c.Checked) << c.Stored;
    EXPECT_EQ(v.Levels, c.Levels) << c.Stored;
  }
  TAutoColumnLimit v = AutoColumnLimitOfStored(-3);
  v.Checked = true;
  EXPECT_EQ(StoredOfAutoColumnLimit(v), 3);
  v.Checked = false;
  EXPECT_EQ(StoredOfAutoColumnLimit(v), -3);
}

TEST(PrefGeneralRules, SummaryUnitRemembersTheWidthOfEachUnit) {
  TAutoSummarySwitch s;
  // The negative width means the switch is off while 600 is still shown. The last three arguments
  // are the widths remembered for pixels, window percent and screen percent.
  s.Load(-600, 0, 600, 45, 20);
  EXPECT_FALSE(s.Checked);
  EXPECT_EQ(s.Width, 600);
  s.ChangeUnit(1);
  EXPECT_EQ(TAutoSummarySwitch::MaxWidth(s.Unit), 100);
  EXPECT_EQ(s.Width, 45);
  // Nothing is stored here explicitly: the next unit change files 70 under unit 1 before it shows
  // unit 2's width.
  s.Width = 70;
  s.ChangeUnit(2);
  EXPECT_EQ(s.Width, 20);
  s.ChangeUnit(1);
  EXPECT_EQ(s.Width, 70);  // the width last shown with that unit
  s.ChangeUnit(0);
  EXPECT_EQ(s.Width, 600);
  EXPECT_EQ(TAutoSummarySwitch::MaxWidth(0), 10000);
  // A remembered width above the unit's maximum is capped.
  TAutoSummarySwitch big;
  big.Load(900, 0, 900, 250, 30);
  big.ChangeUnit(1);
  EXPECT_EQ(big.Width, 100);
  // The earlier steps left the switch on pixels at 600, so ticking it only turns the loaded -600
  // into 600.
  s.Checked = true;
  EXPECT_EQ(s.StoredValue(), 600);
}

TEST(PrefGeneralRules, WeekSampleStaysInTheCurrentWeek) {
  // 2026-12-14 is a Monday.
  struct {
    int Day;
    int Offset;
  } cases[] = {{14, +2}, {15, +2}, {16, -2}, {17, -2}, {18, -2}, {19, -2}, {20, -2}};
  // The week starts on Monday. Tuesday the 15th minus two days is Sunday the 13th, in the week
  // before, so the sample moves to Thursday the 17th; Wednesday the 16th can go back to Monday the
  // 14th.
  for (const auto &c : cases) {
    TDateTime now = 0;
    ASSERT_TRUE(TryEncodeDate(2026, 12, c.Day, now));
    // Noon gives the moment a fraction, so the comparison also proves that the time of day
    // survives the shift.
    now += 0.5;
    EXPECT_DOUBLE_EQ(WeekSampleTime(now), now + c.Offset) << c.Day;
  }
}

TEST(PrefGeneralRules, WorkDayByteHasBitDForDayD) {
  // Index 0 of the array is Monday and maps to bit 1, so bit 0 stays clear. Monday to Friday gives
  // 2+4+8+16+32 = 0x3E, and Saturday with Sunday gives 0x40+0x80 = 0xC0.
  struct {
    bool Days[7];
    int Byte;
  } cases[] = {{{true, true, true, true, true, false, false}, 0x3E},
               {{false, false, false, false, false, true, true}, 0xC0},
               {{true, false, false, false, false, false, true}, 0x82},
               {{false, false, false, false, false, false, false}, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(WorkDaysByte(c.Days), c.Byte);
    // Left uninitialised, since the call must write all seven entries, the false ones included.
    bool back[7];
    WorkDaysOfByte(c.Byte, back);
    for (int d = 0; d < 7; ++d) EXPECT_EQ(back[d], c.Days[d]) << c.Byte << " day " << d;
  }
}

TEST(PrefGeneralRules, ICalendarStamps) {
  TFileTime t = 0;
  ASSERT_TRUE(ParseICalendarUtc(u"20020823T130000Z", t));
  EXPECT_EQ(FormatICalendarUtc(t), u"20020823T130000Z");
  // The closing Z may be absent on input, but formatting writes it regardless.
  ASSERT_TRUE(ParseICalendarUtc(u"20261219T235959", t));
  EXPECT_EQ(FormatICalendarUtc(t), u"20261219T235959Z");
  for (const char16_t *bad : {u"", u"20020823 130000Z", u"2002082T130000Z", u"20020823T250000Z", u"20021323T130000Z",
                              u"20020823T130000ZZ", u"2002O823T130000Z"})
    EXPECT_FALSE(ParseICalendarUtc(bad, t)) << std::string(bad, bad + std::char_traits<char16_t>::length(bad)).size();
}

// Bare line feeds are accepted as breaks, while the result is joined with CR LF and has no
// trailing break. For numbers, surrounding blanks and a minus sign pass; trailing letters or a
// value too large for an int, such as 99999999999, keep the previous number.
TEST(PrefGeneralRules, AnalyzerTextsAndNumbers) {
  EXPECT_EQ(IgnoreListForDisplay(u"\r\none\r\n\r\ntwo\n\nthree\r\n"), u"one\r\ntwo\r\nthree");
  EXPECT_EQ(IgnoreListForDisplay(u""), u"");
  struct {
    const char16_t *Text;
    int Previous, Expected;
  } cases[] = {{u"25", 10, 25}, {u" 30 ", 10, 30}, {u"", 10, 10}, {u"abc", 10, 10},
               {u"12x", 10, 10}, {u"-4", 10, -4}, {u"99999999999", 10, 10}};
  for (const auto &c : cases) EXPECT_EQ(NumberOrPrevious(c.Text, c.Previous), c.Expected);
}

TEST(PrefGeneralRules, WorkingDirectoryShowsItsLeadingFolderAsAMacro) {
  // In the order of the path macros: working directory, program, application
  // data, desktop, home, common application data, drive.
  const std::vector<std::u16string> values = {u"/home/ann/MAIL/", u"/opt/pl/",   u"/home/ann/.config/",
                                              u"/home/ann/Desktop", u"/home/ann", u"/etc/xdg", u""};
  // Both the application data folder and the home folder lead the second path, and the longer one
  // must win. Folder values with and without a closing slash give the same single slash after the
  // macro, and the empty last value must match nothing.
  struct {
    const char16_t *Dir, *Shown;
  } cases[] = {
      {u"/home/ann/MAIL/", u"%USERPROFILE%/MAIL/"},  // never its own %WDIR%
      {u"/home/ann/.config/pl/", u"%APPDATA%/pl/"},    // the more particular folder first
      {u"/home/ann/Desktop/m/", u"%DESKTOP%/m/"},
      {u"/opt/pl/MAIL/", u"%PROGRAMDIR%/MAIL/"},
      {u"/home/anna/MAIL/", u"/home/anna/MAIL/"},  // a longer name is another folder
      {u"/srv/mail/", u"/srv/mail/"},
  };
  for (const auto &c : cases) EXPECT_EQ(ShownWorkingDirectory(c.Dir, values), c.Shown);
}

// Plays the user in the backup dialog. Seen is taken before the edits, so it tells what the page
// handed in, and the counters tell how often the page called out.
class TRecordingBackupServices : public TPrefPageServices {
public:
  bool EditAutoBackup(TDataContainer &D) override {
    ++Opened;
    Seen = D.GetWStr(kBckComment);
    if (!Answer) return false;
    D.SetWStr(kBckComment, NewComment);
    D.SetBool(kBckAttach, true);
    return true;
  }
  void UpdateBackupSchedule(TMiscOptions &) override { ++Scheduled; }
  int Opened = 0, Scheduled = 0;
  bool Answer = true;
  std::u16string Seen, NewComment = u"edited";
};

using PrefBackupTest = ConfigItemsTest;

TEST_F(PrefBackupTest, AdvancedContainerIsFilledOnTheFirstClickOnly) {
  TConfigDB *db = GetConfigDB();
  TMiscOptions *o = db->MiscOptions();
  o->SetBackupComment(u"stored");
  o->SaveChanges();
  TRecordingBackupServices services;
  TAutoBackupPage page;
  page.Load(*o);
  EXPECT_EQ(page.BackupData(), nullptr);
  page.Advanced(*o, services);
  EXPECT_EQ(services.Seen, u"stored");
  // The store changes behind the page: the second click shows the page's
  // own edited values, not the store's.
  o->SetBackupComment(u"changed elsewhere");
  services.Answer = false;
  page.Advanced(*o, services);
  EXPECT_EQ(services.Seen, u"edited");
  services.NewComment = u"cancelled";
  page.Advanced(*o, services);
  EXPECT_EQ(services.Seen, u"edited");  // Cancel took nothing back
  EXPECT_EQ(page.BackupData()->GetWStr(kBckComment), u"edited");

  page.Interval = 9;
  // Storing takes the page's container over the options, so "edited" replaces the "changed
  // elsewhere" set on them meanwhile.
  page.Store(*db, *o, services);
  EXPECT_EQ(services.Scheduled, 1);
  std::unique_ptr<TConfigDB> disk = Reopen();
  EXPECT_EQ(disk->MiscOptions()->BackupComment(), u"edited");
  EXPECT_TRUE(disk->MiscOptions()->BackUpAttach());
  EXPECT_EQ(disk->MiscOptions()->BackUpInterval(), 9);
  EXPECT_EQ(disk->MiscOptions()->BackUpStart(), u"20020823T130000Z");
}

TEST_F(PrefBackupTest, UnchangedOptionsAreNotWritten) {
  TConfigDB *db = GetConfigDB();
  TMiscOptions *o = db->MiscOptions();
  TRecordingBackupServices services;
  TAutoBackupPage page;
  page.Load(*o);
  // Flushes pending changes first, so that the change number read next is a settled baseline and a
  // later difference could come only from Store.
  o->SaveChanges();
  const std::uint32_t change = o->StoredChangeID;
  page.Store(*db, *o, services);
  EXPECT_FALSE(o->Modified());
  EXPECT_EQ(o->StoredChangeID, change);
  // The scheduler is told even though nothing was written.
  EXPECT_EQ(services.Scheduled, 1);
}

using PrefConfirmationsTest = ConfigItemsTest;

TEST_F(PrefConfirmationsTest, TicksSwitchConfirmationsAndReachTheFile) {
  TConfigDB *db = GetConfigDB();
  db->EnsureConfirmations();
  TConfirmationStorage *s = db->Confirmations();
  ASSERT_NE(s, nullptr);
  // The confirmations must be registered before the lines are loaded, and again on the reopened
  // database before an item is looked up by ID.
  RegisterAllConfirmations(s);
  std::vector<TPrefConfirmationLine> lines = LoadConfirmationLines(*s);
  ASSERT_FALSE(lines.empty());
  for (const TPrefConfirmationLine &l : lines) {
    EXPECT_FALSE(l.Name.empty());
    EXPECT_TRUE(l.On);
  }
  // The line is a copy, so the tick reaches the storage only through the store call, which also
  // writes it.
  lines.front().On = false;
  StoreConfirmationLines(*s, lines);
  std::unique_ptr<TConfigDB> disk = Reopen();
  disk->EnsureConfirmations();
  RegisterAllConfirmations(disk->Confirmations());
  TConfirmation *c = disk->Confirmations()->GetItemById(lines.front().ID);
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->IsEnabled());
  // A second confirmation is needed to show that only the unticked one was switched off; the
  // assertion also guards the index below.
  ASSERT_GT(lines.size(), 1u);
  EXPECT_TRUE(disk->Confirmations()->GetItemById(lines[1].ID)->IsEnabled());
}

}  // namespace
