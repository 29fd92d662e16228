/*
 * Drives the small dialogs and controls from code: handlers are called directly, key events are
 * sent to the widget, and zero-delay single shots act inside a modal dialog's own event loop.
 * Windows that free themselves are held in a QPointer, and their deferred deletion is flushed by
 * hand because no event loop runs between the steps of a test. The tip tests change the global
 * workplace settings, so they first take a guard that puts the old values back.
 */
#include "widgets/ui/small_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QApplication>
#include <QKeyEvent>

#include <fstream>

#include "config/workplace_settings.h"
#include "widgets/ui/change_shortcut.h"
#include "widgets/ui/small_controls.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// 2026-03-14.
constexpr TDateTime kDay = 46095.5;

// A key press as the keyboard gives it.
void Key(QWidget *W, int K, Qt::KeyboardModifiers M = Qt::NoModifier) {
  // sendEvent delivers before it returns and needs neither focus nor an active window, so the
  // caller can check the result on its next line.
  QKeyEvent e(QEvent::KeyPress, K, M);
  QCoreApplication::sendEvent(W, &e);
}

// With an empty Text nothing is written and just the path comes back, which is how a test asks for
// the case without a tips file. Binary mode keeps the line ends as given.
std::u16string TempTipsFile(const std::string &Text) {
  const std::string dir = ProcessTempDir("tipper");
  const std::string path = dir + "/PELLAM.TIP";
  if (!Text.empty()) std::ofstream(path, std::ios::binary) << Text;
  return Utf8ToUtf16(path);
}

// Copies the whole settings object and writes it back on destruction, also when a failed ASSERT
// leaves the test early. Declare it before the first change to the settings and before any form on
// the stack, so that it is destroyed after the form.
struct TTipSettings {
  TTipSettings() : saved(WorkplaceSettings()) {}
  ~TTipSettings() { WorkplaceSettings() = saved; }
  TWorkplaceSettings saved;
};

}  // namespace

TEST(TipperForm, FiveTipsClosedAfterTheLastStartTheNextRunAtTheFirstAndStoreTheDay) {
  TTipSettings keep;
  // Tip numbers count from 0, so 4 is the last of the five tips written below.
  WorkplaceSettings().NextTip = 4;
  WorkplaceSettings().ShowTips = true;
  const std::u16string file = TempTipsFile("t0\nt1\nt2\nt3\nt4 of ##NAME##\n");
  std::vector<bool> states;
  // The hook is a static member and the lambda refers to the local vector, so it has to be cleared
  // before the test returns.
  TTipperForm::OnCommandState = [&](bool Open) { states.push_back(Open); };
  QPointer<TTipperForm> f = new TTipperForm(nullptr, file, [] { return kDay; });
  EXPECT_EQ(f->CurTip(), 4);
  // Just the fixed part of the tip is compared; for the placeholder it is enough that its raw text
  // is gone.
  EXPECT_TRUE(f->lHint->text().startsWith(QStringLiteral("t4 of ")));
  EXPECT_FALSE(f->lHint->text().contains(QStringLiteral("##NAME##")));
  f->cbTip->setChecked(false);
  f->close();
  // Closing only schedules the deletion. This delivers the pending DeferredDelete events, after
  // which the QPointer reads null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(f.isNull());  // closing frees it
  EXPECT_EQ(states, (std::vector<bool>{true, false}));
  // The stored number is one past the tip last shown, 4 + 1 = 5, and is not wrapped when it is
  // saved.
  EXPECT_EQ(WorkplaceSettings().NextTip, 5);
  EXPECT_FALSE(WorkplaceSettings().ShowTips);
  EXPECT_EQ(WorkplaceSettings().TipShown, u"20260314");
  TTipperForm next(nullptr, file, [] { return kDay; });
  // The stored 5 lies outside 0 to 4, so the new form starts at 0. Going back from there wraps
  // round to 4.
  EXPECT_EQ(next.CurTip(), 0);
  next.bPrev->click();
  EXPECT_EQ(next.CurTip(), 4);
  TTipperForm::OnCommandState = nullptr;
}

TEST(TipperForm, WithoutATipsFileTheBuiltInTipsShowAndNoneNamesTheFile) {
  TTipSettings keep;
  WorkplaceSettings().NextTip = 3;
  const std::u16string file = TempTipsFile("");
  TTipperForm f(nullptr, file, [] { return kDay; });
  // The count is asserted because the steps below go from tip 3 to tip 4 and need five tips.
  ASSERT_EQ(f.Tips.size(), 5u);
  EXPECT_FALSE(f.lHint->text().contains(QString::fromStdU16String(file)));
  EXPECT_EQ(f.CurTip(), 3);
  const QString before = f.lHint->text();
  f.bNext->click();
  EXPECT_EQ(f.CurTip(), 4);
  EXPECT_NE(f.lHint->text(), before);
}

TEST(ErrorList, LinesArePairedAndTheWindowClosesItselfAfterSixSeconds) {
  QPointer<Tfm_Errtxt> f = new Tfm_Errtxt;
  EXPECT_EQ(f->width(), 429);
  EXPECT_TRUE(f->Timer1->isActive());
  EXPECT_EQ(f->Timer1->interval(), 6000);
  // Two lines make one row, left cell then right cell. Of these three lines a and b fill a row and
  // the unpaired c adds none.
  f->SetData(u"a\nb\nc");
  EXPECT_EQ(f->sg_errs->rowCount(), 1);
  const int oneRow = f->height();
  // CR LF ends a line just as LF does: four lines give the rows (a, b) and (c, d), so c and d are
  // found in row 1.
  f->SetData(u"a\r\nb\r\nc\r\nd");
  EXPECT_EQ(f->sg_errs->rowCount(), 2);
  EXPECT_EQ(f->sg_errs->item(1, 0)->text(), QStringLiteral("c"));
  EXPECT_EQ(f->sg_errs->item(1, 1)->text(), QStringLiteral("d"));
  EXPECT_GT(f->height(), oneRow);
  f->show();
  // Calling the handler directly spares the test the wait.
  f->Timer1Timer();  // what the timer does when its 6 seconds are over
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(f.isNull());
}

TEST(RadioCheckQuery, LeftAloneForAMinuteItEndsAsCancelled) {
  TRadioCheckQuery q;
  EXPECT_EQ(q.windowTitle(), QStringLiteral("Pellam"));
  EXPECT_TRUE(q.cbBox->isChecked());
  EXPECT_FALSE(q.tmClose->isActive());
  EXPECT_EQ(q.tmClose->interval(), 60000);
  q.SetItems({u"One", u"Two"});
  q.SetItemIndex(1);
  EXPECT_EQ(q.ItemIndex(), 1);
  // The timer is not running after construction, so it is started here as for a dialog that is
  // waiting for an answer.
  q.tmClose->start();
  // The minute passes while the dialog runs modally.
  QTimer::singleShot(0, &q, [&] { q.tmCloseTimer(); });
  // The single shot queued above can fire only once exec() runs its event loop, so the handler
  // meets a dialog that is really modal. Rejected is the same result as a cancel.
  EXPECT_EQ(q.exec(), QDialog::Rejected);
}

TEST(HintSelector, TheUrlPartAndItsWaitFollowTheCheckBox) {
  TFm_HintSelector h;
  EXPECT_EQ(h.e_waitbefoopenurl->value(), 16);
  EXPECT_EQ(h.eHtmlHintHideDistance->minimum(), 50);
  EXPECT_FALSE(h.sb_AutoOpenUrl->isChecked());
  EXPECT_FALSE(h.cb_openurlpart->isEnabled());
  EXPECT_FALSE(h.e_waitbefoopenurl->isEnabled());
  h.show();
  // click() acts as a user would, while the setChecked() further down emits toggled but not
  // clicked. The dependent controls must therefore follow the state of the box, not the click.
  h.sb_AutoOpenUrl->click();
  EXPECT_TRUE(h.sb_AutoOpenUrl->isChecked());
  EXPECT_TRUE(h.cb_openurlpart->isEnabled());
  EXPECT_TRUE(h.e_waitbefoopenurl->isEnabled());
  EXPECT_TRUE(h.lOpenUrlPart->isEnabled());
  h.sb_AutoOpenUrl->setChecked(false);
  EXPECT_FALSE(h.lWaitBeforeOpenUrl->isEnabled());
}

TEST(TimeIntervalEdit, ShowsTheIntervalAndReadsItBack) {
  TTimeIntervalEdit e;
  TTimeInterval t;
  t.Assign(9, 5, 17, 30);
  // One-digit hours and minutes are padded for display, 9 and 5 giving 09:05, and come back as
  // plain numbers.
  e.SetTime(t);
  EXPECT_EQ(e.displayText(), QStringLiteral("09:05-17:30"));
  const TTimeInterval back = e.Time();
  EXPECT_EQ(back.SH, 9);
  EXPECT_EQ(back.SM, 5);
  EXPECT_EQ(back.EH, 17);
  EXPECT_EQ(back.EM, 30);
}

TEST(VistaBanner, DrawsItsCaptionCentred) {
  TVistaBanner b;
  b.resize(200, 40);
  b.Color = Qt::white;
  b.SetWideCaption(u"Caption");
  const QImage img = b.grab().toImage();
  // Ink in the middle third, none at the edges.
  bool middle = false, edge = false;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      // Dark pixels count as ink on the white ground. With a width of 200, the middle is x from 61
      // to 139 and the edges are 0 to 19 and 181 to 199.
      const bool ink = QColor(img.pixel(x, y)).lightness() < 128;
      if (ink && x > 60 && x < 140) middle = true;
      if (ink && (x < 20 || x > 180)) edge = true;
    }
  EXPECT_TRUE(middle);
  EXPECT_FALSE(edge);
}

TEST(WidgetLineControl, ARowOfWidgetsFollowsTheDialog) {
  QWidget dialog;
  dialog.resize(300, 100);
  QWidget edit(&dialog), button(&dialog);
  edit.setGeometry(8, 8, 200, 20);
  button.setGeometry(212, 8, 80, 20);
  TWidgetLineControl d(&dialog), e(&edit), b(&button);
  THorzSimpleCtrlLine row(&d, 8);
  row.AddControls({&e, &b});
  dialog.resize(340, 100);
  row.PerformAlignment();
  // The dialog grew by 40 pixels. The edit takes them all, 200 to 240, and the button moves by the
  // same amount, 212 to 252, so the gap of 4 between them stays.
  EXPECT_EQ(edit.width(), 240);
  EXPECT_EQ(button.x(), 252);
}

TEST(ChangeHotKey, AKeyAnotherHotKeyUsesSnapsBackToTheCurrentOne) {
  TChange_ShortCut d;
  // A hot key holds the key code in its low byte, with 0x4000 for Ctrl and 0x8000 for Alt.
  const std::uint16_t current = 0x4000 | 0x8000 | 'R', taken = 0x4000 | 0x8000 | 'T';
  d.HotKey1->SetHotKey(current);
  d.HotKey2->SetHotKey(current);
  // The hook refuses just the taken key. The refused press leaves the field at the current key,
  // while Ctrl+Alt+F7 passes and is stored with the code 0x76.
  d.OnVerify = [&](std::uint16_t K, bool &Accept) { Accept = K != taken; };
  EXPECT_FALSE(d.HotKey2->isEnabled());
  Key(d.HotKey1, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(d.HotKey1->HotKey(), current);
  Key(d.HotKey1, Qt::Key_F7, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(d.HotKey1->HotKey(), 0x4000 | 0x8000 | 0x76);
  // A key without Ctrl or Alt is not taken.
  Key(d.HotKey1, Qt::Key_K);
  EXPECT_EQ(d.HotKey1->HotKey(), 0x4000 | 0x8000 | 0x76);
}

TEST(ChangeHotKey, OkGivesTheNewKeyThroughTheHookAndCancelKeepsTheOld) {
  for (bool ok : {true, false}) {
    std::uint32_t key = 0x4000 | 'A';
    // Queued before the dialog exists and run by its modal loop, where the dialog is found as the
    // active modal widget. Without it the call below would wait for a user.
    QTimer::singleShot(0, [ok] {
      auto *d = qobject_cast<TChange_ShortCut *>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      Key(d->HotKey1, Qt::Key_B, Qt::ControlModifier);
      (ok ? d->Button1 : d->Button2)->click();
    });
    const bool answered = ChangeHotKeyDialog(u"Invoke Address Book", key, [](std::uint32_t) { return true; });
    EXPECT_EQ(answered, ok);
    // OK turns Ctrl+A (0x4041) into Ctrl+B (0x4042). After Cancel the caller's variable still
    // holds 0x4041, although the field had already taken the new key.
    EXPECT_EQ(key, ok ? 0x4000u | 'B' : 0x4000u | 'A');
  }
}

TEST(MenuNavigatorCommand, AWindowWithoutANavigatorGetsItsWindowOnce) {
  QWidget form;
  QPointer<TSearchForm> watcher;
  ShowMenuNavigator(nullptr, watcher, &form);
  ASSERT_FALSE(watcher.isNull());
  TSearchForm *first = watcher.data();
  ShowMenuNavigator(nullptr, watcher, &form);
  // The second call must reuse the window. The watcher goes null when the window is deleted, so it
  // can tell a live window from one that is gone.
  EXPECT_EQ(watcher.data(), first);
  delete first;
  EXPECT_TRUE(watcher.isNull());
}
