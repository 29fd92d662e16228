// The exception-safe timer and the progress window: a timer without handler
// runs nothing, a handler's exception is logged once per tick and the timer
// goes on; the progress window fits large counts into its bar.

#include "widgets/ui/timer_ex.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <fstream>
#include <iterator>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "widgets/ui/progress_form.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

template <typename F>
void PumpQtUntil(F Done) {
  QElapsedTimer T;
  T.start();
  while (!Done() && T.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

// The lines of the exception log naming the timer's unit and place.
int TimerLines(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::string Narrow;
  for (std::size_t i = 0; i < Bytes.size(); i += 2) Narrow.push_back(Bytes[i]);
  int N = 0;
  for (std::size_t P = Narrow.find("TimerEx:1"); P != std::string::npos; P = Narrow.find("TimerEx:1", P + 1)) ++N;
  return N;
}

TEST(TimerEx, RunsOnlyWithAHandlerAndSurvivesItsExceptions) {
  TTempDir Dir("timer-ex");
  SetExLogFolderForTest(Utf8ToUtf16(Dir.Path()));
  TTimerEx Timer;
  EXPECT_TRUE(Timer.Enabled());
  EXPECT_EQ(Timer.Interval(), 1000u);
  EXPECT_FALSE(Timer.Running()) << "no handler, no timer";
  Timer.SetInterval(1);
  EXPECT_FALSE(Timer.Running());
  int Ticks = 0;
  Timer.SetOnTimer([&](TTimerEx *) {
    ++Ticks;
    throw Exception(u"handler failed");
  });
  EXPECT_TRUE(Timer.Running());
  PumpQtUntil([&] { return Ticks >= 3; });
  Timer.SetEnabled(false);
  EXPECT_FALSE(Timer.Running());
  ASSERT_GE(Ticks, 3) << "the timer went on after the exceptions";
  EXPECT_EQ(TimerLines(Utf16ToUtf8(GetExLogFileName())), Ticks) << "one line per tick";
  Timer.SetEnabled(true);
  Timer.SetInterval(0);
  EXPECT_FALSE(Timer.Running()) << "an interval of 0 runs nothing";
  SetExLogFolderForTest(u"");
}

TEST(ProgressForm, LargeCountsAreShiftedIntoFourteenBits) {
  QPointer<TProgressForm> Form = CreateProgressForm(nullptr, QStringLiteral("Importing"), QStringLiteral("Reading"), 0);
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Importing"));
  EXPECT_EQ(Form->lStatus->text(), QStringLiteral("Reading"));
  EXPECT_FALSE(Form->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(Form->windowFlags() & Qt::WindowStaysOnTopHint);
  Form->SetMax(1000000);
  Form->SetValue(500000);
  EXPECT_EQ(Form->FBar->maximum(), 15625);
  EXPECT_EQ(Form->FBar->value(), 7812);
  // The maximum is scaled with the current value: a new count starts at 0.
  Form->SetValue(0);
  Form->SetMax(100);
  for (std::uint32_t V : {0u, 37u, 100u}) {
    Form->SetValue(V);
    EXPECT_EQ(Form->FBar->value(), static_cast<int>(V));
  }
  EXPECT_EQ(Form->FBar->maximum(), 100);
  // Freed with its owner.
  auto *Owner = new QObject;
  QPointer<TProgressForm> Owned = CreateProgressForm(Owner, QStringLiteral("x"), QString(), 10);
  delete Owner;
  EXPECT_TRUE(Owned.isNull());
  Form->show();
  Form->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Form.isNull()) << "closing frees the window";
}

}  // namespace
