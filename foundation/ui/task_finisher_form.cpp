/*
 * Drives two modal dialogs by timers. In the task finisher, clicks and ticks change fState first,
 * Redraw and ShowState then copy it to the controls, and Finish closes the dialog once ModalResult
 * is set. The update timer starts with each show, the shutdown timer only when the state asks for
 * it after OK. The exit wait window polls ExitWaitDone and accepts itself when that answers true.
 */
#include "foundation/ui/task_finisher_form.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/messages.h"

namespace {
QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
}  // namespace

TTaskFinisher::TTaskFinisher(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Exit right now?"));
  resize(365, 412);
  auto *layout = new QVBoxLayout(this);
  lbText = new QLabel(QStringLiteral(
      "Some tasks are now active. Please confirm you wish to interrupt all of them and exit now. Otherwise, you may "
      "use the  \"Later\" button to invoke exit when all tasks are finished."));
  lbText->setWordWrap(true);
  layout->addWidget(lbText);
  lTasks = new QTreeWidget;
  lTasks->setColumnCount(1);
  lTasks->setRootIsDecorated(false);
  lTasks->header()->setSectionsClickable(false);
  lTasks->setColumnWidth(0, 300);
  layout->addWidget(lTasks, 1);
  auto *grace = new QHBoxLayout;
  cbGraceful = new QCheckBox(QStringLiteral("Try to shutdown gracefully within"));
  cbGraceful->setChecked(true);
  eTime = new QSpinBox;
  eTime->setRange(1, 1000000);
  eTime->setValue(60);
  lbTime = new QLabel(QStringLiteral("sec"));
  grace->addWidget(cbGraceful);
  grace->addWidget(eTime);
  grace->addWidget(lbTime);
  grace->addStretch();
  layout->addLayout(grace);
  auto *buttons = new QHBoxLayout;
  bOK = new QPushButton(QStringLiteral("&OK"));
  bOK->setDefault(true);
  bLater = new QPushButton(QStringLiteral("&Later"));
  bCancel = new QPushButton(QStringLiteral("Cancel"));
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bLater);
  buttons->addWidget(bCancel);
  layout->addLayout(buttons);

  // Connected after the starting values are set, so the checked box and the 60 do not pass through
  // these handlers; fState starts from its own defaults.
  connect(cbGraceful, &QCheckBox::toggled, this, [this](bool On) {
    fState.Graceful = On;
    eTime->setEnabled(On);
    lbTime->setEnabled(On);
  });
  connect(eTime, &QSpinBox::valueChanged, this, [this](int V) { fState.Time = V; });
  connect(bOK, &QPushButton::clicked, this, [this] {
    fState.OKClick();
    Redraw();
    ShowState();
    Finish();
  });
  connect(bLater, &QPushButton::clicked, this, [this] {
    fState.LaterClick();
    Finish();
  });
  connect(bCancel, &QPushButton::clicked, this, [this] {
    fState.CancelClick();
    Finish();
  });
  tmUpdate.setInterval(1000);
  connect(&tmUpdate, &QTimer::timeout, this, [this] { RunUpdate(); });
  tmShutdown.setInterval(1000);
  connect(&tmShutdown, &QTimer::timeout, this, [this] {
    fState.ShutdownTick();
    ShowState();
    Finish();
  });
}

// Activation and the header text are skipped once Activated is set, but the timer is started at
// every show because Finish stops it.
void TTaskFinisher::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  if (!fState.Activated) {
    fState.Activate();
    lTasks->setHeaderLabels({Q(GetLngString(2776))});
  }
  tmUpdate.start();
  // The first update runs from the show: with nothing running the dialog closes at once.
  QMetaObject::invokeMethod(this, [this] { RunUpdate(); }, Qt::QueuedConnection);
}

// Ignored while a shutdown is in progress with Cancel disabled and no result yet; otherwise
// mrCancel replaces whatever result was there.
void TTaskFinisher::reject() {
  // Closing the dialog (Escape, the window's close box) ends it with Cancel.
  if (!bCancel->isEnabled() && fState.InProgress && fState.ModalResult == mrNone) return;
  fState.ModalResult = mrCancel;
  Finish();
}

void TTaskFinisher::RunUpdate() {
  if (fState.Update()) Redraw();
  Finish();
}

// Rebuilds the whole list, one row per caption, with painting off so that the emptied list does
// not flicker.
void TTaskFinisher::Redraw() {
  lTasks->setUpdatesEnabled(false);
  lTasks->clear();
  for (const std::u16string &caption : fState.Captions()) lTasks->addTopLevelItem(new QTreeWidgetItem({Q(caption)}));
  lTasks->setUpdatesEnabled(true);
}

void TTaskFinisher::ShowState() {
  // Setting the interval of a running QTimer restarts its wait, so an unchanged one is left alone;
  // otherwise each shutdown tick would push the next update back.
  if (tmUpdate.interval() != fState.UpdateInterval) tmUpdate.setInterval(fState.UpdateInterval);
  if (fState.ShutdownTimer && !tmShutdown.isActive()) tmShutdown.start();
  bCancel->setEnabled(fState.CancelEnabled);
  cbGraceful->setChecked(fState.Graceful);
  cbGraceful->setEnabled(fState.GracefulEnabled);
  // The field's range starts at 1: with 1 showing, a Time of 0 changes nothing, so valueChanged
  // does not write 1 back over the state's 0.
  eTime->setValue(fState.Time);
  if (fState.AbortingText) lbText->setText(Q(GetLngString(2775)));
}

// Does nothing before a result is set or once the dialog is hidden, so a queued update arriving
// after the close cannot end it twice. Any result but mrOk becomes Rejected.
void TTaskFinisher::Finish() {
  if (fState.ModalResult == mrNone || !isVisible()) return;
  tmUpdate.stop();
  tmShutdown.stop();
  done(fState.ModalResult == mrOk ? QDialog::Accepted : QDialog::Rejected);
}

TExitWaitForm::TExitWaitForm(QWidget *Owner) : QDialog(Owner, Qt::FramelessWindowHint | Qt::Dialog) {
  auto *layout = new QVBoxLayout(this);
  auto *label = new QLabel(QStringLiteral("Finishing, please wait..."));
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  resize(260, 70);
  // No time limit: the storing threads must end before the process does.
  tmCheck.setInterval(100);
  connect(&tmCheck, &QTimer::timeout, this, [this] {
    if (ExitWaitDone()) {
      tmCheck.stop();
      accept();
    }
  });
  tmCheck.start();
}
