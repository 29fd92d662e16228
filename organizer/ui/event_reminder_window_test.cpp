#include "organizer/ui/event_reminder_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "foundation/messages.h"
#include "organizer/ui/organizer_ui_test_support.h"

namespace {

using namespace organizer_test;

class EventReminderTest : public OrganizerWindowTest {
protected:
  void TearDown() override {
    for (TEventReminder *w : std::vector<TEventReminder *>(EventReminderList())) delete w;
    OrganizerWindowTest::TearDown();
  }
  // A reminder on the clock the test moves.
  TEventReminder &Open(TTimeTemplate *E, std::int64_t Start) {
    auto *w = new TEventReminder();
    w->LocalNow = [] { return LocalNowFT(); };
    w->Watcher = [this] { return &Watcher(); };
    w->SetData(E, Start);
    w->show();
    return *w;
  }
  static std::int64_t Now() { return LocalNowFT(); }
};

TEST_F(EventReminderTest, TheCaptionFollowsTheStartAndTheEndWhileOpen) {
  const std::int64_t start = Now() + kFTSecond;
  TTimeTemplate *e = Store(start, u"\r\nDentist\r\nbring the card", [start](TTimeTemplate &T) {
    T.SetDuration(1);
    T.SetDurationType(tttbSec);
    T.SetLastNotificationTime(start - kFTHour);
  });
  TEventReminder &w = Open(e, start);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Reminder - Dentist"));
  EXPECT_TRUE(w.lbInfo->text().startsWith(QStringLiteral("This event is going to start at ")));
  Utc() = Utc() + kFTSecond;
  QTRY_COMPARE_WITH_TIMEOUT(w.windowTitle(), QStringLiteral("Event started - Dentist"), 5000);
  Utc() = Utc() + kFTSecond;
  QTRY_COMPARE_WITH_TIMEOUT(w.windowTitle(), QStringLiteral("Event passed - Dentist"), 5000);
  EXPECT_FALSE(w.Timer1->isActive());
  // Showing marks the occurrence as notified.
  EXPECT_EQ(e->LastNotificationTime(), start);
}

TEST_F(EventReminderTest, AnEventOfTomorrowSaysSo) {
  const std::int64_t start = DateOfFT(Now()) + kFTDay + 9 * kFTHour;
  TEventReminder &w = Open(Store(start, u"Dentist"), start);
  EXPECT_TRUE(w.lbInfo->text().contains(QStringLiteral(", tomorrow."))) << w.lbInfo->text().toStdString();
}

TEST_F(EventReminderTest, FiveMinutesTwoMinutesBeforeTheStartOffersTheTimeLeft) {
  const std::int64_t start = Now() + 2 * kFTMinute + 20 * kFTSecond;
  TEventReminder &w = Open(Store(start, u"Call"), start);
  fBoxes->Answers = {IDYES};
  w.bLater->click();
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_TRUE(fBoxes->Texts[0].starts_with(GetLngString(1855)));
  EXPECT_EQ(w.cbTime->currentText(), QStringLiteral("2 Minutes"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(Watcher().Reminders().empty());
  // Under a minute left: seconds.
  Utc() = Utc() + 2 * kFTMinute;
  w.cbTime->setEditText(QStringLiteral("5 min"));
  fBoxes->Answers = {IDYES};
  w.bLater->click();
  EXPECT_EQ(w.cbTime->currentText(), QStringLiteral("20 Seconds"));
}

TEST_F(EventReminderTest, AnUnreadableDelayIsRefused) {
  const std::int64_t start = Now() + kFTHour;
  TEventReminder &w = Open(Store(start, u"Call"), start);
  w.cbTime->setEditText(QStringLiteral("soon"));
  w.bLater->click();
  EXPECT_EQ(fBoxes->Texts, std::vector<std::u16string>{GetLngString(1854)});
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.isVisible());
}

TEST_F(EventReminderTest, RemindLaterRemindsAgainWithoutTheNotesPad) {
  const std::int64_t start = Now() + kFTHour;
  TTimeTemplate *e = Store(start, u"Call");
  TEventReminder &w = Open(e, start);
  QPointer<TEventReminder> alive(&w);
  w.cbTime->setEditText(QStringLiteral("10 min"));
  w.bLater->click();
  const auto again = Watcher().Reminders();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].e, e);
  EXPECT_EQ(again[0].T, Now() + 10 * kFTMinute);
  EXPECT_EQ(again[0].ST, start);
  QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 5000);
}

TEST_F(EventReminderTest, OKRunsTheActionsFromTheFirstThatWaitsForConfirmation) {
  const std::int64_t start = Now() + kFTHour;
  TTimeTemplate *e = Store(start, u"Call", [](TTimeTemplate &T) {
    Actions(T, {{false, false}, {true, false}, {false, false}});
  });
  TEventReminder &w = Open(e, start);
  ASSERT_EQ(w.Act.size(), 2u);
  w.bOK->click();
  WaitForEventActions();
  EXPECT_EQ(Runs(), (std::vector<int>{1, 2}));
  // Without an action that waits, OK runs nothing.
  TTimeTemplate *plain = Store(start, u"Plain", [](TTimeTemplate &T) { Actions(T, {{false, false}}); });
  action_test::ResetRuns();
  TEventReminder &w2 = Open(plain, start);
  EXPECT_TRUE(w2.Act.empty());
  w2.bOK->click();
  WaitForEventActions();
  EXPECT_TRUE(Runs().empty());
}

TEST_F(EventReminderTest, ADeletedEventClosesItsReminders) {
  const std::int64_t start = Now() + kFTHour;
  TTimeTemplate *e = Store(start, u"Call");
  TTimeTemplate *other = Store(start, u"Other");
  QPointer<TEventReminder> a(&Open(e, start)), b(&Open(other, start));
  CloseEventReminders(e);
  EXPECT_EQ(a->E, nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(a.isNull(), 5000);
  EXPECT_FALSE(b.isNull());
  EXPECT_EQ(b->E, other);
}

TEST_F(EventReminderTest, AnEventThatLeftTheListIsLetGoOf) {
  const std::int64_t start = Now() + kFTHour;
  TTimeTemplate *e = Store(start, u"Once");
  TEventReminder &w = Open(e, start);
  QPointer<TEventReminder> alive(&w);
  fList->DeleteEvent(e);
  w.DoSignal();
  w.cbTime->setEditText(QStringLiteral("10 min"));
  w.bLater->click();
  EXPECT_EQ(w.E, nullptr);
  EXPECT_TRUE(Watcher().Reminders().empty());
  QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 5000);
}

}  // namespace
