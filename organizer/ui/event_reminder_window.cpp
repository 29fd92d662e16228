#include "organizer/ui/event_reminder_window.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/files_paths.h"
#include "foundation/locks.h"
#include "foundation/log_window_services.h"
#include "foundation/main_requests.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/shell_exec.h"
#include "organizer/backup_action.h"
#include "organizer/event_form.h"
#include "organizer/event_reminder.h"
#include "organizer/events_file.h"
#include "organizer/file_times.h"
#include "organizer/scheduler.h"
#include "organizer/task_watcher.h"
#include "organizer/time_template.h"
#include "organizer/ui/event_edit.h"
#include "platform/utf.h"

namespace {

// The event's notification values.
constexpr int kRepeatSignal = 72, kRepeatCount = 73, kRepeatUnit = 74, kActivateWindow = 75;
constexpr int kSpeaker = 71;
// The main window's request for the preferences at the automatic backup's page.
constexpr WPARAM kPreferencesRequest = 24;
constexpr LPARAM kBackupPage = 20;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

std::vector<TEventReminder *> &Reminders() {
  static std::vector<TEventReminder *> L;
  return L;
}


}  // namespace

TEventReminder::TEventReminder() : QDialog(nullptr) {
  setObjectName(QStringLiteral("EventReminder"));
  setWindowTitle(QStringLiteral("Reminder"));
  // A window of its own on the desktop and in the taskbar.
  setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_DeleteOnClose);
  LocalNow = [] { return LocalNowFT(); };
  Watcher = [] { return GlobalTaskWatcher(); };

  auto *outer = new QVBoxLayout(this);
  auto *row = new QHBoxLayout;
  eMemo = new QPlainTextEdit(this);
  eMemo->setObjectName(QStringLiteral("eMemo"));
  eMemo->setReadOnly(true);
  eMemo->setTabChangesFocus(true);
  row->addWidget(eMemo, 1);
  auto *panel = new QVBoxLayout;
  cbTime = new QComboBox(this);
  cbTime->setObjectName(QStringLiteral("cbTime"));
  cbTime->setEditable(true);
  cbTime->addItems({QStringLiteral("5 min"), QStringLiteral("10 min"), QStringLiteral("15 min"),
                    QStringLiteral("30 min"), QStringLiteral("1 hour"), QStringLiteral("2 hours"),
                    QStringLiteral("3 hours"), QStringLiteral("6 hours"), QStringLiteral("1 day"),
                    QStringLiteral("2 days"), QStringLiteral("5 days")});
  cbTime->setCurrentIndex(0);
  cbTime->installEventFilter(this);
  if (cbTime->lineEdit()) cbTime->lineEdit()->installEventFilter(this);
  bLater = new QPushButton(QStringLiteral("&Remind later"), this);
  bLater->setObjectName(QStringLiteral("bLater"));
  bOpen = new QPushButton(QStringLiteral("Open"), this);
  bOpen->setObjectName(QStringLiteral("bOpen"));
  bOK = new QPushButton(QStringLiteral("&OK"), this);
  bOK->setObjectName(QStringLiteral("bOK"));
  bOK->setDefault(true);
  panel->addWidget(cbTime);
  panel->addWidget(bLater);
  panel->addWidget(bOpen);
  panel->addStretch(1);
  panel->addWidget(bOK);
  row->addLayout(panel);
  outer->addLayout(row, 1);
  lbInfo = new QLabel(QStringLiteral("This event is going to start at "), this);
  lbInfo->setObjectName(QStringLiteral("lbInfo"));
  lbInfo->setWordWrap(true);
  outer->addWidget(lbInfo);
  resize(420, 220);

  Timer1 = new QTimer(this);
  Timer1->setSingleShot(true);
  // A coarse timer may fire up to 5 % early: the caption changes at the second.
  Timer1->setTimerType(Qt::PreciseTimer);
  connect(Timer1, &QTimer::timeout, this, [this] { UpdateInfo(); });
  Timer2 = new QTimer(this);
  connect(Timer2, &QTimer::timeout, this, [this] { DoSignal(); });
  connect(bLater, &QPushButton::clicked, this, [this] { bLaterClick(); });
  connect(bOpen, &QPushButton::clicked, this, [this] { bOpenClick(); });
  connect(bOK, &QPushButton::clicked, this, [this] { bOKClick(); });
  Reminders().push_back(this);
}

TEventReminder::~TEventReminder() { std::erase(Reminders(), this); }

void TEventReminder::SetData(TTimeTemplate *AEvent, std::int64_t AStartTime) {
  std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
  StartTime = AStartTime;
  EndTime = AStartTime + (AEvent ? AEvent->DurationTime() : 0);
  Act.clear();
  E = AEvent;
  fEventID = E ? E->StoredID : DCS_NO_ID;
  if (E) {
    Act = E->GetActionList(false);
    KeepConfirmedActions(Act);
    std::u16string text = E->Description();
    ECap = ReminderCaptionLine(text);
    eMemo->setPlainText(Q(text));
  }
  UpdateInfo();
}

void TEventReminder::UpdateInfo() {
  const TReminderInfo info = ReminderInfo(ECap, StartTime, EndTime, LocalNow());
  Timer1->stop();
  setWindowTitle(Q(info.Caption));
  lbInfo->setText(Q(info.Info).replace(QLatin1Char('\r'), QLatin1Char('\n')));
  if (info.RefreshMs > 0) Timer1->start(static_cast<int>(std::min<std::int64_t>(info.RefreshMs + 1, 0x7FFFFFFF)));
}

TTimeTemplate *TEventReminder::LiveEvent() {
  if (!E || !GlobalEventList()) return E;
  // A one-shot event leaves the list once it ran: the reminder lets go of it.
  if (IsListedEvent(E) && E->StoredID == fEventID) return E;
  E = nullptr;
  Timer1->stop();
  Timer2->stop();
  return nullptr;
}

void TEventReminder::DoSignal() {
  if (!LiveEvent()) return;
  bool sound = false, speaker = false, activate = false;
  std::u16string file;
  {
    std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
    sound = E->GetBool(ttvSoundNotify);
    file = E->GetWStr(ttvSoundFile);
    speaker = E->GetBool(kSpeaker);
    activate = E->GetBool(kActivateWindow);
  }
  if (sound && !file.empty()) {
    file = SoundFilePath(file, GetDefaultMailDir());
    std::error_code ec;
    if (std::filesystem::is_regular_file(Utf16ToUtf8(file), ec)) PlaySoundDyn(file, SND_FILENAME | SND_ASYNC);
  }
  if (speaker)
    if (auto presenter = GetMessageBoxPresenter())
      for (int i = 0; i < 3; ++i) presenter->Beep();
  if (activate) {
    raise();
    activateWindow();
  }
}

void TEventReminder::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  UpdateInfo();
  if (LiveEvent()) {
    std::lock_guard<TPellamCriticalSection> hold(EventsLock());
    if (E->LastNotificationTime() < StartTime) E->SetLastNotificationTime(StartTime);
  }
  if (E && E->GetBool(kRepeatSignal)) {
    const std::int64_t ms = SignalRepeatMs(E->GetInt(kRepeatCount), E->GetInt(kRepeatUnit));
    if (ms > 0) Timer2->start(static_cast<int>(std::min<std::int64_t>(ms, 0x7FFFFFFF)));
  }
  DoSignal();
}

void TEventReminder::hideEvent(QHideEvent *Event) {
  Timer1->stop();
  Timer2->stop();
  QDialog::hideEvent(Event);
}

void TEventReminder::keyPressEvent(QKeyEvent *Event) {
  // Escape presses "Remind later", the window's cancel button.
  if (Event->key() == Qt::Key_Escape) {
    bLater->click();
    return;
  }
  QDialog::keyPressEvent(Event);
}

bool TEventReminder::eventFilter(QObject *Watched, QEvent *Event) {
  // While the delay box has the focus, Enter presses "Remind later".
  if (Event->type() == QEvent::FocusIn) {
    bLater->setDefault(true);
  } else if (Event->type() == QEvent::FocusOut) {
    bOK->setDefault(true);
  }
  return QDialog::eventFilter(Watched, Event);
}

void TEventReminder::CloseLater() {
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TEventReminder::bLaterClick() {
  const std::int64_t now = LocalNow();
  TRemindLater r = RemindLaterRule(cbTime->currentText().toStdU16String(), now, StartTime);
  if (r.Kind == TRemindLater::rlBadDelay) {
    ErrorBox(GetLngString(1854));
    cbTime->setFocus();
    return;
  }
  if (r.Kind == TRemindLater::rlAfterStart) {
    if (AskYesNoWarningDefNo(GetLngString(1855) + u"\r" + GetLngString(6611))) {
      const std::u16string text = RemainingDelayText(StartTime - now);
      if (!text.empty()) cbTime->setEditText(Q(text));
      cbTime->setFocus();
      return;
    }
    const std::int64_t delay = ParseDurationText(cbTime->currentText().toStdU16String());
    r.NotifyAt = TruncToSecondsFT(now + delay);
  }
  // The watcher reminds again whether or not the notes pad window is open.
  if (TTimeTemplate *e = LiveEvent())
    if (TTaskWatcher *w = Watcher ? Watcher() : nullptr) w->AddNotifier(e, r.NotifyAt, StartTime);
  CloseLater();
}

void TEventReminder::bOpenClick() {
  if (TTimeTemplate *e = LiveEvent()) OpenEventForEditing(*e);
}

void TEventReminder::bOKClick() {
  if (!Act.empty()) {
    std::vector<std::unique_ptr<TTimeAction>> run = std::move(Act);
    Act.clear();
    DispatchActions(std::move(run), 2);
  }
  CloseLater();
}

const std::vector<TEventReminder *> &EventReminderList() { return Reminders(); }

TEventReminder *ShowEventReminder(TTimeTemplate *E, std::int64_t StartTime) {
  auto *w = new TEventReminder();
  w->SetData(E, StartTime);
  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect r = screen->availableGeometry();
    w->move(r.center() - QPoint(w->width() / 2, w->height() / 2));
  }
  bool activate = false;
  if (E) {
    std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
    activate = E->GetBool(kActivateWindow);
  }
  if (activate) {
    w->show();
    w->raise();
    w->activateWindow();
  } else {
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->show();
  }
  return w;
}

void CloseEventReminders(TTimeTemplate *E) {
  if (!E) return;
  for (TEventReminder *w : Reminders())
    if (w->E == E) {
      w->E = nullptr;
      w->Timer1->stop();
      QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
    }
}

void OpenEventForEditing(TTimeTemplate &E) {
  if (ActivateEventEditor(E)) return;
  if (TConfigDB *db = GetConfigDB(); db && IsAutoBackupEvent(E, *db)) {
    if (HWND main = LogWindowServices().MainWindow()) PostMessage(main, WM_MAIN_REQUEST, kPreferencesRequest, kBackupPage);
    return;
  }
  OpenEventEditor(E);
}
