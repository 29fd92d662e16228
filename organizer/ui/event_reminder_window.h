#pragma once
// The reminder window (TEventReminder): one top-level window, with its own
// taskbar entry, per reminded occurrence of an event. It says whether the
// occurrence is still to come, running or over and changes that as the start
// and the end pass, plays the event's signals, snoozes for a chosen delay
// (the task watcher reminds again, whether or not the notes pad is open),
// opens the event, and on OK runs the start actions that wait for the
// reminder's confirmation.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "organizer/time_actions.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TTaskWatcher;
class TTimeTemplate;

class TEventReminder : public QDialog {
  Q_OBJECT
public:
  TEventReminder();
  ~TEventReminder() override;

  // Fills the window for the occurrence of AEvent starting at AStartTime (a local file time).
  void SetData(TTimeTemplate *AEvent, std::int64_t AStartTime);
  // Caption and information line for the clock's now; re-arms the refresh at the next start or end.
  void UpdateInfo();
  // Plays the event's signals once: its sound file, the three beeps, bringing the window up.
  void DoSignal();
  // "Remind later": the delay box's delay, checked against the start.
  void bLaterClick();
  // "Open": the event in its editor (the automatic backup's in the backup settings); the window stays.
  void bOpenClick();
  // "OK": confirms the reminder. The start actions from the first one that
  // waits for confirmation run in the action threads; then the window closes.
  void bOKClick();

  // The clock (LocalNowFT unless set).
  std::function<std::int64_t()> LocalNow;
  // The watcher that reminds again (the program's own unless set).
  std::function<TTaskWatcher *()> Watcher;

  TTimeTemplate *E = nullptr;  // none once the event was deleted
  std::int64_t StartTime = 0, EndTime = 0;
  std::vector<std::unique_ptr<TTimeAction>> Act;
  std::u16string ECap;

  QLabel *lbInfo = nullptr;
  QComboBox *cbTime = nullptr;
  QPushButton *bLater = nullptr, *bOpen = nullptr, *bOK = nullptr;
  QPlainTextEdit *eMemo = nullptr;
  QTimer *Timer1 = nullptr;  // the next start or end
  QTimer *Timer2 = nullptr;  // the repeated signal

protected:
  void showEvent(QShowEvent *Event) override;
  void hideEvent(QHideEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  void CloseLater();
  // E while the events list still holds it; none (and E cleared) once it left.
  TTimeTemplate *LiveEvent();
  std::uint32_t fEventID = 0;
};

// The open reminders, in the order they were opened.
const std::vector<TEventReminder *> &EventReminderList();
// Opens a reminder for the occurrence and shows it: brought to the front
// when the event asks to activate its notification window, else shown
// without taking the focus.
TEventReminder *ShowEventReminder(TTimeTemplate *E, std::int64_t StartTime);
// Closes every reminder of the event, which is about to be deleted.
void CloseEventReminders(TTimeTemplate *E);
// Opens an event for editing: the automatic backup's event opens the backup
// settings, any other one the event editor (the open one brought up).
void OpenEventForEditing(TTimeTemplate &E);
