/*
 * Checks the event editor's form model and its helper functions by running them on real events,
 * action lists and link texts, with no window opened. The usual path is to load an event into a
 * TEventEditModel with SetData, change Form, and compare the event that GetData builds with the
 * expected values. The checks, captions and row builders are called directly, several through
 * tables of cases with the wanted result beside each. The tests share a fixture that prepares a
 * temporary folder, a store key and the registered actions. Services and settings that live
 * outside the fixture are copied at the start of a test and put back at its end.
 */
#include "organizer/event_form.h"
#include "organizer/event_link_services.h"
#include "organizer/event_form_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/store_files.h"
#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "model/model_test_support.h"
#include "organizer/file_times.h"
#include "organizer/year_calendar.h"
#include "platform/utf.h"
#include "foundation/startup_login.h"
#include "msgformat/mail_text_helpers.h"
#include "tests/support/login_accounts.h"
#include "tests/support/temp_dir.h"

namespace {

// Gives each test its own folder and the process-wide state the organizer code reads. Actions 41
// and 42 are registered here because pasting accepts only identifiers of registered actions, so
// the clipboard test depends on this set.
class EventFormTest : public ModelTest {
protected:
  void SetUp() override {
    fDir = fTemp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>(), TimeActionClass<TTextAction<41>>(),
                         TimeActionClass<TTextAction<42>>()});
  }
  // Runs after the test's local objects are gone, so the global event list pointer is cleared here
  // and cannot lead a later test to a destroyed list. The key, the log folder and the extra
  // actions are undone before the base class finishes.
  void TearDown() override {
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>()});
    SetGlobalEventList(nullptr);
    ClearStoreKey();
    SetExLogFolderForTest(u"");
    ModelTest::TearDown();
  }
  std::u16string FilePath() { return Utf8ToUtf16(fDir + "/") + GetEventsCfgFileName(); }

  // Owns the folder. Google Test destroys the fixture after TearDown, so the path is still valid
  // during the clean-up.
  TTempDir fTemp;
  std::string fDir;
};

// Takes an event through the whole editing cycle: stored in the list, loaded into the form, built
// afresh and stored again. Any value that SetData or GetData drops shows up as a difference.
TEST_F(EventFormTest, AnEventTakenBackAfterOKEqualsTheOriginalAndKeepsItsStoredId) {
  auto list = CreateDCStorage<TEventList>(FilePath());
  TTimeTemplate original;
  FillEveryValue(original);
  TTimeTemplate *stored = list->UpdateEvent(&original);
  ASSERT_NE(stored, nullptr);
  // Copies the stored event back so that the later comparison is against what the list holds,
  // including anything set while storing.
  original.Assign(stored);

  TEventEditModel model;
  // GetData stores the access mode and list only when the window has that page, so this must be
  // set before the event is built.
  model.AccessPage = true;
  model.SetData(*stored);
  std::unique_ptr<TTimeTemplate> back = model.GetData();
  EXPECT_EQ(EventOKCheck(*back), 0);
  ExpectSameValues(original, *back);

  // The count must not change: the rebuilt event carries the stored id, so the list replaces the
  // existing entry and does not add a second one.
  const int before = list->EventCount();
  TTimeTemplate *again = list->UpdateEvent(back.get());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->StoredID, stored->StoredID);
  EXPECT_EQ(list->EventCount(), before);
}

// Places each refusal next to its nearest permitted case. One hour is 60 minutes: longer than an
// interval of 30, so 1931, but equal to an interval of 60, so accepted. The missing week days
// matter only for ttrtWeeklyDays; the same empty set passes with ttrtWeeklyAdv.
TEST_F(EventFormTest, TheWindowsChecksRefuseWhatCannotRun) {
  struct Case {
    const char *Name;
    int RepeatBy, RepeatInc, WeeklyType;
    TTTWeekDays Days;
    int Duration, DurationType;
    int Want;
  } cases[] = {
      {"weekly on no week day", tttbWeeks, 1, ttrtWeeklyDays, 0, 1, tttbHours, 2274},
      {"weekly on Monday", tttbWeeks, 1, ttrtWeeklyDays, 1u << ttwdMonday, 1, tttbHours, 0},
      {"weekly by the Advanced page", tttbWeeks, 1, ttrtWeeklyAdv, 0, 1, tttbHours, 0},
      {"an hour every 30 minutes", tttbMin, 30, ttrtWeeklyDays, 0, 1, tttbHours, 1931},
      {"an hour every 60 minutes", tttbMin, 60, ttrtWeeklyDays, 0, 1, tttbHours, 0},
      {"a day, daily", tttbDays, 1, ttrtWeeklyDays, 0, 1, tttbDays, 0},
  };
  for (const Case &c : cases) {
    TTimeTemplate e;
    e.SetStart(At(2026, 3, 4, 9));
    e.SetRecur(true);
    e.SetRepeatBy(static_cast<TTTTimeBy>(c.RepeatBy));
    e.SetRepeatInc(c.RepeatInc);
    e.SetWeeklyType(static_cast<TTRecurType>(c.WeeklyType));
    e.SetWeeklyDays(c.Days);
    e.SetDuration(c.Duration);
    e.SetDurationType(static_cast<TTTTimeBy>(c.DurationType));
    EXPECT_EQ(EventOKCheck(e), c.Want) << c.Name;
  }
}

TEST_F(EventFormTest, ActionsGoToTheClipboardAndBackInTheirOwnFormat) {
  std::unique_ptr<TTimeAction> a = CreateTimeAction(41);
  a->SetWStr(1, u"backup");
  const std::u16string text = ActionClipboardText(*a);
  EXPECT_EQ(Utf16ToUtf8(text), "$$PL! Clipboard Action Format$$\r\n41," + Utf16ToUtf8(a->GetText()));
  EXPECT_TRUE(HasActionClipboardText(text));
  EXPECT_FALSE(HasActionClipboardText(u"41," + a->GetText()));
  // The header alone does not count, because the CR LF after it is part of what is looked for.
  EXPECT_FALSE(HasActionClipboardText(u"$$PL! Clipboard Action Format$$"));
  // The first line is skipped as the header whatever it holds, so a lone action line gives no
  // actions.
  EXPECT_TRUE(PasteActionLines(u"41," + a->GetText()).empty());

  // Five lines follow the header, and two survive: 41 and 42. The others have no comma, the
  // unregistered identifier 7, or an identifier that is not a number. A bad line is passed over
  // without ending the paste, as 42 comes after two of them.
  const std::u16string pasted =
      text + u"\r\nno comma here\r\n7,Program:x\r\n42,Program:\"tidy up\"\r\nnot a number,Program:y";
  std::vector<std::unique_ptr<TTimeAction>> got = PasteActionLines(pasted);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->ID(), 41);
  EXPECT_EQ(Utf16ToUtf8(got[0]->GetWStr(1)), "backup");
  EXPECT_EQ(got[1]->ID(), 42);
  // The quotes around a property value belong to the text form and are not part of the value read
  // back.
  EXPECT_EQ(Utf16ToUtf8(got[1]->GetWStr(1)), "tidy up");
}

// The wanted numbers are positions after the deletion. With four rows and 1 and 2 deleted, old row
// 3 moves up to position 1, which becomes the selection. With three rows and 2 deleted, position 2
// no longer exists, so the selection falls back to 1.
TEST_F(EventFormTest, DeletingRowsSelectsTheRowThatTakesTheirPlace) {
  struct Case {
    int Count;
    std::vector<int> Selected;
    int Want;
  } cases[] = {
      {3, {2}, 1},      // the last: the new last
      {3, {0}, 0},      // the first: the next one moves up
      {4, {1, 2}, 1},   // a block in the middle
      {3, {0, 1, 2}, -1},  // all: nothing
      {1, {0}, -1},
  };
  for (const Case &c : cases) EXPECT_EQ(SelectionAfterDelete(c.Count, c.Selected), c.Want) << c.Count;
}

TEST_F(EventFormTest, TheWeekDayRowsStartAtTheFirstDayOfTheWeek) {
  // The first day of the week is a setting outside the fixture, so its value is kept here and put
  // back at the end. In it 7 stands for Sunday and 1 for Monday.
  const int saved = FirstDayOfWeek();
  SetFirstDayOfWeek(7);
  std::vector<TTTWeekDay> rows = WeekDayRows();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], ttwdSunday);
  EXPECT_EQ(rows[1], ttwdMonday);
  EXPECT_EQ(rows[6], ttwdSaturday);
  SetFirstDayOfWeek(1);
  EXPECT_EQ(WeekDayRows()[0], ttwdMonday);
  SetFirstDayOfWeek(saved);
}

TEST_F(EventFormTest, TheTimeFrameKeepsTheUsersWeekDaysAndItsPagesWindows) {
  TTimeFrameForm f;
  f.Days = ttdoWeek;
  f.WeekDays = (1u << ttwdSunday) | (1u << ttwdWednesday);
  const TTTWeekDays working = 0x1F;
  f.ChooseDays(ttdoWork, working);
  EXPECT_EQ(f.WeekDays, working);
  // The second choice must not keep the working days shown at that moment as if they were the
  // user's. Otherwise going back to ttdoWeek would give 0x1F instead of Sunday and Wednesday.
  f.ChooseDays(ttdoWork, working);  // chosen twice, the user's checks stay kept
  f.ChooseDays(ttdoWeek, working);
  EXPECT_EQ(f.WeekDays, (1u << ttwdSunday) | (1u << ttwdWednesday));
  EXPECT_EQ(f.Days, ttdoWeek);

  // An option number outside the known ones loads as tthoAll, so the page always has a valid
  // choice to show.
  TTimeTemplate unknownHours;
  unknownHours.SetHours(static_cast<TTTHourOption>(7));
  TTimeFrameForm loaded;
  loaded.SetData(unknownHours);
  EXPECT_EQ(loaded.Hours, tthoAll);

  // Every 2 hours the Time page is hidden: the Hours page's window counts.
  TTimeFrameForm w;
  // File times count from 1 January 1601, so a time on that date is a pure time of day and can be
  // compared directly with the result of TimeOfDayFT. The two windows share no hour, which shows
  // which one was written.
  w.TimeFrom = At(1601, 1, 1, 6);
  w.TimeTo = At(1601, 1, 1, 7);
  w.HourFrom = At(1601, 1, 1, 9);
  w.HourTo = At(1601, 1, 1, 17);
  for (const bool timeVisible : {false, true}) {
    w.TimeVisible = timeVisible;
    TTimeTemplate t;
    w.CollectData(t);
    EXPECT_EQ(TimeOfDayFT(t.TimeFrom()), timeVisible ? w.TimeFrom : w.HourFrom) << timeVisible;
    EXPECT_EQ(TimeOfDayFT(t.TimeTo()), timeVisible ? w.TimeTo : w.HourTo) << timeVisible;
  }
}

// Three different starting hours tell the sources apart: 8 in the loaded event, 10 on the Hours
// page and 5 on the Time page. Only RepeatType changes between the two GetData calls, so the
// choice of window must follow the form's current recurrence and not the one that was loaded.
TEST_F(EventFormTest, AnEventEveryTwoHoursTakesItsWindowFromTheHoursPage) {
  TTimeTemplate e;
  e.SetRecur(true);
  e.SetRepeatBy(tttbHours);
  e.SetRepeatInc(2);
  e.SetTimeFrom(At(1601, 1, 1, 8));
  e.SetTimeTo(At(1601, 1, 1, 18));
  TEventEditModel model;
  model.SetData(e);
  model.Form.Frame.HourFrom = At(1601, 1, 1, 10);
  model.Form.Frame.TimeFrom = At(1601, 1, 1, 5);
  EXPECT_EQ(TimeOfDayFT(model.GetData()->TimeFrom()), At(1601, 1, 1, 10));
  model.Form.RepeatType = tttbDays;
  EXPECT_EQ(TimeOfDayFT(model.GetData()->TimeFrom()), At(1601, 1, 1, 5));
}

TEST_F(EventFormTest, EachTimeFrameTabSaysWhetherItAllowsEverything) {
  TTimeFrameForm f;
  EXPECT_EQ(Utf16ToUtf8(TimeFrameTabCaption(0, f)), "Hours (any)");
  EXPECT_EQ(Utf16ToUtf8(TimeFrameTabCaption(1, f)), "Days (any)");
  EXPECT_EQ(Utf16ToUtf8(TimeFrameTabCaption(2, f)), "Weeks (any)");
  EXPECT_EQ(Utf16ToUtf8(TimeFrameTabCaption(3, f)), "Months (any)");
  f.Hours = tthoWork;
  f.Days = ttdoList;
  f.Weeks = ttwoList;
  f.Months = ttmoSpecial;
  EXPECT_EQ(Utf16ToUtf8(TimeFrameTabCaption(0, f)), "Hours");
  EXPECT_EQ(Utf16ToUtf8(TimeFrameTabCaption(1, f)), "Days");
  EXPECT_EQ(Utf16ToUtf8(TimeFrameTabCaption(2, f)), "Weeks");
  EXPECT_EQ(Utf16ToUtf8(TimeFrameTabCaption(3, f)), "Months");
}

// WeeklyType stays at ttrtWeeklyAdv when the recurrence turns yearly, yet the page goes away: a
// weekly choice counts only while the event repeats by weeks. A form without recurrence does not
// show the page either.
TEST_F(EventFormTest, TheAdvancedPageShowsForShortRepeatsAndTheAdvancedChoices) {
  TEventEditModel m;
  EXPECT_FALSE(m.ShowAdvanced());
  m.Form.Repeat = true;
  m.Form.RepeatType = tttbMin;
  EXPECT_TRUE(m.ShowAdvanced());
  m.Form.RepeatType = tttbWeeks;
  EXPECT_FALSE(m.ShowAdvanced());
  m.Form.WeeklyType = ttrtWeeklyAdv;
  EXPECT_TRUE(m.ShowAdvanced());
  m.Form.RepeatType = tttbYears;
  EXPECT_FALSE(m.ShowAdvanced());
}

TEST_F(EventFormTest, TheCategoryEditorRefusesWhatTheListCannotHold) {
  TEventCategory work, home;
  // Value 1 of a category is its name and value 2 its handle.
  work.SetWStr(1, u"Work");
  work.SetWStr(2, u"WORK");
  home.SetWStr(1, u"Home");
  home.SetWStr(2, u"HOME");
  TEventCategories list;
  ASSERT_TRUE(list.Add(&work));
  ASSERT_TRUE(list.Add(&home));
  // Names and handles made of blanks count as missing. Handles are compared ignoring case, so
  // "home" collides with HOME. Self exempts the edited category, which may keep its own handle
  // WORK.
  struct Case {
    const char *Name, *Handle;
    const TEventCategory *Self;
    int Want;
  } cases[] = {
      {"  ", "NEW", nullptr, 1843},  {"New", " ", nullptr, 1844},   {"Home 2", "home", &work, 1845},
      {"New", "A,B", nullptr, 1846}, {"Work!", "WORK", &work, 0},   {"New", "NEW", nullptr, 0},
  };
  for (const Case &c : cases) {
    std::u16string other;
    EXPECT_EQ(CategoryOKCheck(Utf8ToUtf16(c.Name), Utf8ToUtf16(c.Handle), c.Self, list, other), c.Want) << c.Name;
    if (c.Want == 1845) {
      EXPECT_EQ(Utf16ToUtf8(other), "Home");
    }
  }
  EXPECT_NE(Utf16ToUtf8(CategoryCheckText(1845, u"Home")).find("it is named as \"Home\""), std::string::npos);
}

// The folder must match as a whole: a file in the subfolder sounds keeps its full path, while a
// different case of the folder name or a trailing slash on the working directory makes no
// difference. SoundFilePath is the way back and leaves full paths as they are.
TEST_F(EventFormTest, ASoundFileOfTheWorkingDirectoryIsStoredByItsNameAndFoundAgain) {
  const std::u16string work = u"/srv/mail/Work";
  EXPECT_EQ(Utf16ToUtf8(StoredSoundFile(u"/srv/mail/Work/ring.wav", work)), "ring.wav");
  EXPECT_EQ(Utf16ToUtf8(StoredSoundFile(u"/srv/mail/work/ring.wav", work + u"/")), "ring.wav");
  EXPECT_EQ(Utf16ToUtf8(StoredSoundFile(u"/srv/mail/Work/sounds/ring.wav", work)),
            "/srv/mail/Work/sounds/ring.wav");
  EXPECT_EQ(Utf16ToUtf8(SoundFilePath(u"ring.wav", work)), "/srv/mail/Work/ring.wav");
  EXPECT_EQ(Utf16ToUtf8(SoundFilePath(u"/usr/share/ring.wav", work)), "/usr/share/ring.wav");

  TNotifySettings s;
  s.Sound = true;
  s.SoundFile = u"ring.wav";
  s.Period = 3;
  TTimeTemplate e;
  s.Store(e);
  TNotifySettings back;
  back.Load(e);
  EXPECT_EQ(back, s);
}

TEST_F(EventFormTest, LinkRowsShowWhatTheirLinksHold) {
  // The stream that writes this file is a temporary, closed at the end of its statement, so the
  // full 1234 bytes are on disk before the row reads the size.
  const std::string file = fDir + "/minutes.txt";
  { std::ofstream(file) << std::string(1234, 'x'); }
  const TDocumentRow plan = DocumentRow(Utf8ToUtf16("file:///" + file));
  EXPECT_EQ(Utf16ToUtf8(plan.Caption), "minutes.txt");
  EXPECT_EQ(Utf16ToUtf8(plan.Size), "1,234");
  EXPECT_FALSE(plan.Date.empty());
  // A file that is gone has neither date nor size.
  const TDocumentRow gone = DocumentRow(Utf8ToUtf16("file:///" + fDir + "/gone.txt"));
  EXPECT_TRUE(gone.Date.empty());
  EXPECT_TRUE(gone.Size.empty());
  const TDocumentRow doc = DocumentRow(u"https://example.test/agenda");
  EXPECT_EQ(Utf16ToUtf8(doc.Url), "https://example.test/agenda");
  EXPECT_FALSE(doc.Caption.empty());
  EXPECT_TRUE(doc.Date.empty());
  EXPECT_TRUE(doc.Size.empty());

  // The comma outside the escapes separates two addresses, and the first decodes to a name with
  // its address in angle brackets. The subject adds no row.
  const std::vector<TPersonRow> two =
      PersonRows(u"mailto:Ann%20Jones%20%3Cann@example.test%3E,bea@example.test?subject=x");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(Utf16ToUtf8(two[0].Name), "Ann Jones");
  EXPECT_EQ(Utf16ToUtf8(two[0].EMail), "ann@example.test");
  EXPECT_EQ(Utf16ToUtf8(two[1].EMail), "bea@example.test");
  // Each row's own link gives the row again.
  const std::vector<TPersonRow> again = PersonRows(two[0].Link);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(Utf16ToUtf8(again[0].EMail), "ann@example.test");
  EXPECT_EQ(Utf16ToUtf8(again[0].Link), Utf16ToUtf8(two[0].Link));
  EXPECT_TRUE(PersonRows(u"https://example.test/").empty());
}

// Only the start is set, so the form must fill the gaps with usable values, such as a repeat of
// every 1 day, and not with zeros.
TEST_F(EventFormTest, ValuesAnEventLacksLoadAsTheDefaultsOfTheWindow) {
  TTimeTemplate bare;
  bare.SetStart(At(2026, 3, 4, 9));
  TEventEditModel m;
  m.SetData(bare);
  EXPECT_EQ(m.Form.RepeatType, tttbDays);
  EXPECT_EQ(m.Form.RepeatFreq, 1);
  EXPECT_EQ(m.Form.Duration, 1);
  EXPECT_EQ(m.Form.DurationType, tttbHours);
  EXPECT_EQ(m.Form.StopCount, 10);
  EXPECT_EQ(m.Form.Notes, TNotifySettings());
  EXPECT_EQ(Utf16ToUtf8(m.Form.Frame.CronHours), "*");
}

TEST_F(EventFormTest, ARestrictedLoginKeepsTheRightsOfAccountsItCannotSee) {
  TFakeAccount boss(u"boss", u"boss", false), clerk(u"clerk", u"clerk", true), temp(u"temp", u"temp", true);
  TLoginGroup office{u"office", u"office", {&clerk, &temp}};
  // The services set below capture this test's local accounts by reference, so the saved ones must
  // be back before those locals go out of scope.
  const TLoginServices saved = LoginServices();
  ResetLoginForTest();
  LoginServices().Accounts = [&] { return std::vector<ILoginAccount *>{&boss, &clerk, &temp}; };
  LoginServices().Groups = [&] { return std::vector<TLoginGroup>{office}; };
  LoginServices().ShowDialog = [](std::u16string &U, std::u16string &P) {
    U = P = u"clerk";
    return true;
  };
  // Builds one entry of a stored access list: the character 1, then the scrambled text. That text
  // is a digit for the rights followed by the account's name, or by a backslash and the group's
  // name.
  auto entry = [](const std::u16string &Text) { return u"\x01" + Utf8ToUtf16(ScramblePassword(Text, false)); };
  EXPECT_TRUE(HasAccessPage());
  ASSERT_TRUE(StartupLogin());
  ASSERT_TRUE(AccessRestricted());

  const std::u16string stored = entry(u"3temp") + entry(u"1\\office");
  std::vector<TAccessRow> rows = AccessRows(stored);
  ASSERT_EQ(rows.size(), 2u);  // the login's own account and its group
  EXPECT_EQ(rows[0].Account, &clerk);
  EXPECT_FALSE(rows[0].Exec);
  EXPECT_FALSE(rows[0].Edit);  // a slave account edits only when listed
  EXPECT_EQ(Utf16ToUtf8(rows[1].Group), "office");
  EXPECT_TRUE(rows[1].Exec);
  // Swaps the rights of the two rows. The clerk gains an entry with digit 1, the office group is
  // left with no right and loses its entry, and temp, which has no row, is carried over from the
  // stored list after the rows' own entries.
  rows[0].Exec = true;
  rows[1].Exec = false;
  // The hidden account keeps its rights; the shown ones change theirs.
  EXPECT_EQ(Utf16ToUtf8(AccessListText(rows, stored)), Utf16ToUtf8(entry(u"1clerk") + entry(u"3temp")));

  ResetLoginForTest();
  LoginServices() = saved;
}

// Covers the three ways the card editor can end. The file passed to it must be gone after each,
// including when an exception leaves EditPersonLink, and only a confirmed edit gives a new link.
TEST_F(EventFormTest, APersonWithoutABookEntryIsEditedAsACardWhoseFileGoes) {
  const TEventLinkServices saved = EventLinkServices();
  std::u16string seen;
  TPersonRow ann = PersonRows(u"mailto:Ann%20Jones%20%3Cann@example.test%3E").at(0);
  struct Case {
    const char *Name;
    int Outcome;  // 0 confirmed with a new card, 1 cancelled, 2 the editor fails
  } cases[] = {{"confirmed", 0}, {"cancelled", 1}, {"failed", 2}};
  for (const Case &c : cases) {
    // Stands in for the card editor: it notes the file's path for the later check, verifies that
    // the person's name and address were written, then fails or saves a changed card. The
    // cancelled case saves too, which proves that the return value, not the file's content,
    // decides whether the edit counts.
    EventLinkServices().EditVCardFile = [&](const std::u16string &File) {
      seen = File;
      std::string text;
      LoadStoreFileToAnsiString(File, text);
      EXPECT_NE(text.find("FN:Ann Jones\r\nEMAIL;PREF;INTERNET:ann@example.test"), std::string::npos) << c.Name;
      if (c.Outcome == 2) throw Exception(u"the editor failed");
      TMemoryStream out;
      const std::string card =
          "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Ann Smith\r\nEMAIL;PREF;INTERNET:ann@smith.test\r\nEND:VCARD\r\n";
      out.Write(card.data(), static_cast<std::int64_t>(card.size()));
      SaveStreamToStoreFile(File, out);
      return c.Outcome == 0;
    };
    // Stays empty when the call throws, so the cancelled and the failed case share the check for
    // an empty result.
    std::u16string result;
    if (c.Outcome == 2)
      EXPECT_THROW(result = EditPersonLink(ann.Link), Exception);
    else
      result = EditPersonLink(ann.Link);
    EXPECT_FALSE(seen.empty()) << c.Name;
    EXPECT_FALSE(std::filesystem::exists(Utf16ToUtf8(seen))) << c.Name << ": the card's file is left";
    if (c.Outcome == 0) {
      const std::vector<TPersonRow> rows = PersonRows(result);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(Utf16ToUtf8(rows[0].Name), "Ann Smith");
      EXPECT_EQ(Utf16ToUtf8(rows[0].EMail), "ann@smith.test");
    } else {
      EXPECT_TRUE(result.empty()) << c.Name;
    }
  }
  // A person the address book has is edited there.
  EventLinkServices().EditBookEntry = [](const std::u16string &, bool &Found) {
    // With Found set, the link returned by the address book is passed on unchanged as the result.
    Found = true;
    return std::u16string(u"pladdr:ann@example.test?name=Ann%20J");
  };
  EXPECT_EQ(Utf16ToUtf8(EditPersonLink(ann.Link)), "pladdr:ann@example.test?name=Ann%20J");
  EventLinkServices() = saved;
}

}  // namespace
