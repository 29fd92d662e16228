/*
 * Drives TFmMessageDelay through its own controls and checks the delay text, macro line, group
 * titles and information lines that follow from them. Each test makes its dialogs without a parent
 * and with FakeNow as the clock, so the results hang on one fixed moment and not on the day of the
 * run. Delay text goes in through the controls, SetStrInfo or the macro line and comes out through
 * GetStrInfo, so both directions can be compared.
 */
#include "net/ui/message_delay_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>

namespace {

// Date and time are encoded apart and then added: At(2026, 6, 10, 10, 0) is 10 June 2026 at 10:00.
TDateTime At(int Y, int Mo, int D, int H, int Mi) {
  TDateTime d = 0, t = 0;
  TryEncodeDate(Y, Mo, D, d);
  TryEncodeTime(H, Mi, 0, 0, t);
  return d + t;
}

const TDateTime kNow = At(2026, 6, 10, 10, 0);
TDateTime FakeNow() { return kNow; }

TEST(MessageDelayDialog, DaysWithASpecificTimeWriteTheTextAndReadItBack) {
  TFmMessageDelay d(nullptr, FakeNow);
  d.DaysBox()->click();
  d.DaysEdit()->setValue(1);
  d.TimeBox()->click();
  d.TimeEdit()->setTime(QTime(8, 0));
  EXPECT_EQ(d.GetStrInfo(), u"08:00 1d");
  EXPECT_EQ(d.MacroLine()->text(), "%POSTPONE=\"08:00 1d\"");

  TFmMessageDelay back(nullptr, FakeNow);
  back.SetStrInfo(u"08:00 1d");
  EXPECT_TRUE(back.DaysBox()->isChecked());
  EXPECT_EQ(back.DaysEdit()->value(), 1);
  EXPECT_TRUE(back.TimeBox()->isChecked());
  EXPECT_EQ(back.TimeEdit()->time(), QTime(8, 0));
  EXPECT_FALSE(back.DateBox()->isChecked());
  EXPECT_FALSE(back.HoursBox()->isChecked());
  EXPECT_EQ(back.GetStrInfo(), u"08:00 1d");
  // A text that gives nothing leaves the controls alone.
  back.SetStrInfo(u"whenever");
  EXPECT_EQ(back.GetStrInfo(), u"08:00 1d");
}

TEST(MessageDelayDialog, ChoicesExcludeEachOtherAndNameTheirGroups) {
  TFmMessageDelay d(nullptr, FakeNow);
  EXPECT_EQ(d.AddGroup()->title(), "Add to Current Date / Time");
  EXPECT_EQ(d.SpecificGroup()->title(), "Send on Specific Date / Time");
  d.DateBox()->click();  // ticks the date, clears the days
  EXPECT_FALSE(d.DaysBox()->isChecked());
  EXPECT_EQ(d.SpecificGroup()->title(), "Send on Specific Date");
  d.DaysBox()->click();  // days replace the date
  EXPECT_FALSE(d.DateBox()->isChecked());
  EXPECT_EQ(d.AddGroup()->title(), "Add to Current Date");
  d.HoursBox()->click();
  EXPECT_EQ(d.AddGroup()->title(), "Add to Current Date and Time");
  d.TimeBox()->click();  // a specific time clears hours and minutes
  EXPECT_FALSE(d.HoursBox()->isChecked());
  EXPECT_FALSE(d.MinutesBox()->isChecked());
  EXPECT_EQ(d.SpecificGroup()->title(), "Send on Specific Time");
  EXPECT_FALSE(d.HoursEdit()->isEnabled());
  d.TimeBox()->click();  // and unticking it brings them back
  EXPECT_TRUE(d.HoursBox()->isChecked());
  EXPECT_TRUE(d.MinutesBox()->isChecked());
}

TEST(MessageDelayDialog, InformationLinesNeverShowAPastTime) {
  TFmMessageDelay d(nullptr, FakeNow);
  // A specific date in the past: the message goes now.
  d.SetStrInfo(u"5-Mar-2021");
  EXPECT_EQ(d.SendTimeFor(kNow), kNow);
  const QString today = QLocale().toString(QDate(2026, 6, 10), QLocale::LongFormat);
  EXPECT_TRUE(d.FullInfo()->text().contains(today)) << d.FullInfo()->text().toStdString();
  // A trial time in the past moves to now.
  d.TrialDateEdit()->setDate(QDate(2020, 1, 1));
  // 2020 lies before kNow, so the date edit itself is moved to 10 June 2026, not just the line
  // derived from it.
  EXPECT_EQ(d.TrialDateEdit()->date(), QDate(2026, 6, 10));
  EXPECT_FALSE(d.ParticularTime()->text().contains("2020"));
  // Two days and three hours from a later trial time.
  d.SetStrInfo(u"2d 3h");
  d.TrialDateEdit()->setDate(QDate(2026, 6, 20));
  d.TrialTimeEdit()->setTime(QTime(9, 0));
  // 20 June 09:00 plus 2 days and 3 hours is 22 June 12:00, so the long date must name the 22nd.
  EXPECT_TRUE(d.ParticularTime()->text().contains(QLocale().toString(QDate(2026, 6, 22), QLocale::LongFormat)));
}

TEST(MessageDelayDialog, EditedMacroLineFillsTheControls) {
  TFmMessageDelay d(nullptr, FakeNow);
  // The cases cover the full macro, bare delay text with spaces around it, and the macro name in
  // lower case; Text is what GetStrInfo must then return.
  struct TCase {
    const char *Line;
    const char16_t *Text;
  } cases[] = {{"%POSTPONE=\"2d 3h\"", u"2d 3h"}, {"  45m  ", u"45m"}, {"%postpone=\"14:30\"", u"14:30"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Line);
    d.MacroLine()->clear();
    d.MacroLine()->setFocus();
    d.MacroLine()->setText(c.Line);
    // setText does not emit textEdited, which Qt keeps for edits by the user, so the test emits it
    // by hand.
    emit d.MacroLine()->textEdited(d.MacroLine()->text());
    EXPECT_EQ(d.GetStrInfo(), c.Text);
  }
}

TEST(MessageDelayDialog, MoreAndLessShowTheMacroPart) {
  TFmMessageDelay d(nullptr, FakeNow);
  // isVisible is true only for a child of a shown window, so the last check needs this call.
  d.show();
  EXPECT_TRUE(d.ExtendDelay());
  EXPECT_EQ(d.MoreButton()->text(), "Less");
  d.MoreButton()->click();
  EXPECT_FALSE(d.ExtendDelay());
  EXPECT_EQ(d.MoreButton()->text(), "More");
  EXPECT_FALSE(d.MacroLine()->isVisible());
  d.MoreButton()->click();
  EXPECT_TRUE(d.MacroLine()->isVisible());
}

}  // namespace
