/*
 * Walks the accounts' folders in a modal dialog and then hands the finished run to a modeless
 * window that lists its rows. The dialog owns the run while it works: showing it arms a timer, and
 * each tick does one step on the UI thread and arms the timer again until the run is done.
 * RunInboxAnalyzer then moves the run out of the dialog and into the result window, so the rows
 * outlive the dialog that gathered them.
 */
#include "filters/ui/inbox_analyzing_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "filters/ui/inbox_analyzer_window.h"

TAnalyzing_Accs::TAnalyzing_Accs(std::vector<TUser *> AAccounts, const TInboxAnalysisSettings &ASettings,
                                 TDateTime ANow, QWidget *Parent)
    : QDialog(Parent), fRun(std::make_unique<TInboxAnalysisRun>(std::move(AAccounts), ASettings, ANow)) {
  setWindowTitle(tr("Analyzing accounts"));
  auto *top = new QVBoxLayout(this);
  lbAccounts = new QLabel(tr("Analyzing account:"), this);
  top->addWidget(lbAccounts);
  gMeter = new QProgressBar(this);
  gMeter->setRange(0, 100);
  top->addWidget(gMeter);
  auto *buttons = new QHBoxLayout();
  buttons->addStretch(1);
  bOK = new QPushButton(tr("Stop analyzing"), this);
  bCancel = new QPushButton(tr("Cancel"), this);
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  top->addLayout(buttons);
  // Stopping groups what has been walked so far.
  connect(bOK, &QPushButton::clicked, this, [this] { fRun->StopWalking(); });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Single shot, so a step that takes longer than 200 ms can't pile up further ticks; Tick starts
  // the timer again once its step is over.
  CheckAccsTimer.setInterval(200);
  CheckAccsTimer.setSingleShot(true);
  connect(&CheckAccsTimer, &QTimer::timeout, this, [this] { Tick(); });
}

void TAnalyzing_Accs::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  // A dialog can be shown again after being hidden or minimized; the guard keeps that from
  // restarting the walk or taking an already extended label as the caption.
  if (fStarted) return;
  fStarted = true;
  // Keeps the bare caption, so a folder text replaces the previous one instead of being appended
  // to it.
  DefTxtLableAccs = lbAccounts->text();
  // exec() shows the dialog before it enters its event loop, so the accept is queued for that loop
  // to run.
  if (fRun->Done()) {
    // No usable account: finish at once.
    QMetaObject::invokeMethod(this, [this] { accept(); }, Qt::QueuedConnection);
    return;
  }
  lbAccounts->setText(DefTxtLableAccs + QLatin1Char(' ') + QString::fromStdU16String(fRun->NextFolderText()));
  CheckAccsTimer.start();
}

// Done is tested before stepping, so the progress of the last step stays visible for one interval
// before the window closes. An empty folder text on an unfinished run means no folder is left to
// name.
void TAnalyzing_Accs::Tick() {
  if (fRun->Done()) {
    accept();
    return;
  }
  const std::u16string next = fRun->NextFolderText();
  lbAccounts->setText(next.empty() ? tr("Analyzing messages ...")
                                   : DefTxtLableAccs + QLatin1Char(' ') + QString::fromStdU16String(next));
  fRun->Step();
  gMeter->setValue(fRun->Progress());
  CheckAccsTimer.start();
}

namespace {

// The analyser window that owns the run its rows come from.
class TOwningAnalyzeSender : public TAnalyzeSender {
public:
  TOwningAnalyzeSender(std::unique_ptr<TInboxAnalysisRun> ARun, TInboxAnalysisSettings &S, IAnalyzerActions &A,
                       QWidget *Parent)
      : TAnalyzeSender(S, A, Parent), fRun(std::move(ARun)) {
    // Reads through fRun, because ARun is empty after the move.
    SetEmails(fRun->Rows());
  }
  // The rows of the window point into the run's collectors: the window goes first.
  ~TOwningAnalyzeSender() override = default;

private:
  std::unique_ptr<TInboxAnalysisRun> fRun;
};

}  // namespace

QDialog *RunInboxAnalyzer(std::vector<TUser *> AAccounts, TInboxAnalysisSettings &ASettings,
                          IAnalyzerActions &AActions, QWidget *Parent) {
  TAnalyzing_Accs collect(std::move(AAccounts), ASettings, NowLocal(), Parent);
  if (collect.exec() != QDialog::Accepted) return nullptr;
  // From here collect holds no run, so its Run() must not be called any more.
  std::unique_ptr<TInboxAnalysisRun> run = collect.TakeRun();
  if (run->Rows().empty()) {
    QMessageBox::information(Parent, QObject::tr("Inbox Analyzer"),
                             QObject::tr("No groups of messages worth handling were found."));
    return nullptr;
  }
  return ShowInboxAnalyzer(std::move(run), ASettings, AActions, Parent);
}

QDialog *ShowInboxAnalyzer(std::unique_ptr<TInboxAnalysisRun> ARun, TInboxAnalysisSettings &ASettings,
                           IAnalyzerActions &AActions, QWidget *Parent) {
  auto *w = new TOwningAnalyzeSender(std::move(ARun), ASettings, AActions, Parent);
  // The caller must not delete the window, and the returned pointer dangles once it has been
  // closed.
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->show();
  return w;
}
