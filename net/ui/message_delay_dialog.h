#pragma once
// "Postponed Sending": the dialog in which the user chooses how long a
// message waits before it is sent, either as days, hours and minutes added
// to the time the message is finished, or as a specific date and time of
// day. It reads and writes the postpone text (net/tasks/postpone_text.h),
// shows the matching %POSTPONE macro line and when a message would be sent.

#include <QDialog>

#include <functional>

#include "foundation/date_time.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QWidget;

class TFmMessageDelay : public QDialog {
  Q_OBJECT
public:
  // Now: the clock of the information lines (the local time by default).
  explicit TFmMessageDelay(QWidget *Parent = nullptr, std::function<TDateTime()> Now = {});

  // Fills the controls from a text; a text that gives nothing changes nothing.
  void SetStrInfo(const std::u16string &S);
  // The postpone text of the controls.
  std::u16string GetStrInfo() const;
  void UpdateTemplateInputLine();
  // The "more" part (macro line and trial time) is shown.
  bool ExtendDelay() const { return !fMoreInfo; }
  void SetExtendDelay(bool V);
  // The optional named input line.
  void OpenUserTxtBox();
  void SetUserTxt(const std::u16string &Text, const std::u16string &Caption);
  std::u16string GetUserTxt() const;

  QCheckBox *DaysBox() const { return cbDays; }
  QCheckBox *HoursBox() const { return cbHours; }
  QCheckBox *MinutesBox() const { return cbMinutes; }
  QCheckBox *DateBox() const { return cbDate; }
  QCheckBox *TimeBox() const { return cbTime; }
  QSpinBox *DaysEdit() const { return seDays; }
  QSpinBox *HoursEdit() const { return seHours; }
  QSpinBox *MinutesEdit() const { return seMinutes; }
  QDateEdit *DateEdit() const { return dtDate; }
  QTimeEdit *TimeEdit() const { return dtTime; }
  QDateEdit *TrialDateEdit() const { return dtTrialDate; }
  QTimeEdit *TrialTimeEdit() const { return dtTrialTime; }
  QLineEdit *MacroLine() const { return eTemplate; }
  QLabel *FullInfo() const { return lFullInfo; }
  QLabel *ParticularTime() const { return lParticularTime; }
  QGroupBox *AddGroup() const { return gbAdd; }
  QGroupBox *SpecificGroup() const { return gbSpecific; }
  QPushButton *MoreButton() const { return bMore; }
  // The send time the lines show for a finish time (never before now).
  TDateTime SendTimeFor(TDateTime Finish) const;
  // Refreshes both information lines.
  void UpdateInfo();

protected:
  void accept() override;

private:
  void SetInfo(int Days, int Hours, int Minutes, TDateTime DateTime, bool HasTime, bool HasDate);
  void UpdateCaptions();
  void Changed();
  void MacroLineEdited();

  QGroupBox *gbAdd, *gbSpecific;
  QCheckBox *cbDays, *cbHours, *cbMinutes, *cbDate, *cbTime;
  QSpinBox *seDays, *seHours, *seMinutes;
  QDateEdit *dtDate;
  QTimeEdit *dtTime;
  QLabel *lFullInfo;
  QWidget *pnUser;
  QLabel *lUserInfo;
  QLineEdit *eUser;
  QWidget *pnMore;
  QLineEdit *eTemplate;
  QDateEdit *dtTrialDate;
  QTimeEdit *dtTrialTime;
  QLabel *lParticularTime;
  QPushButton *bMore;
  std::function<TDateTime()> fNow;
  bool fSetInfo = false;
  bool fTemplateLineUpdating = false;
  bool fMoreInfo = false;  // the "more" part is collapsed
  QString fTimeNoSecs;
};
