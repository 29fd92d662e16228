/*
 * Lets the user choose when a message is sent, and keeps three forms of that choice in step: the
 * check boxes with their fields, the macro line, and the texts that name the send time. A change
 * of a box or field goes through Changed, which rebuilds the macro line from GetStrInfo. Typing in
 * the macro line goes the other way: it is parsed and put into the controls by SetInfo. Both paths
 * end in UpdateInfo, which computes the send times from the controls. While fSetInfo is set,
 * signals of controls being filled by code do not start the first path.
 */
#include "net/ui/message_delay_dialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "net/tasks/postpone_text.h"

namespace {

QDateTime ToQt(TDateTime V) {
  TSystemTime st = DateTimeToSysTime(V);
  return QDateTime(QDate(st.wYear, st.wMonth, st.wDay), QTime(st.wHour, st.wMinute, st.wSecond));
}

// Gives whole days; the time of day is the fraction of a day that TimeOf returns, so adding the
// two makes a full moment.
TDateTime DateOf(const QDate &D) {
  TDateTime r = 0;
  TryEncodeDate(D.year(), D.month(), D.day(), r);
  return r;
}

// Seconds are dropped, as the pickers do not show them: 14:30:45 becomes 14:30. A moment taken
// from a picker can therefore lie almost a minute before the clock, which UpdateInfo allows for.
TDateTime TimeOf(const QTime &T) {
  TDateTime r = 0;
  TryEncodeTime(T.hour(), T.minute(), 0, 0, r);
  return r;
}

// The locale's time format without its seconds.
QString TimeFormatWithoutSeconds() {
  // Patterns with their separator go first: "HH:mm:ss" becomes "HH:mm", while removing "ss" first
  // would leave "HH:mm:". The trim takes off a space left at the end.
  QString f = QLocale().timeFormat(QLocale::ShortFormat);
  for (const char *cut : {":ss", ".ss", ":s", ".s", "ss", "s"}) f.remove(QLatin1String(cut));
  return f.trimmed();
}

}  // namespace

// fNow is called without a check throughout, so an empty Now is replaced by NowLocal here.
TFmMessageDelay::TFmMessageDelay(QWidget *Parent, std::function<TDateTime()> Now)
    : QDialog(Parent), fNow(Now ? std::move(Now) : std::function<TDateTime()>(NowLocal)) {
  setWindowTitle(tr("Postponed Sending"));
  // Needed before the time pickers are made and before the first UpdateInfo, which both format
  // with it.
  fTimeNoSecs = TimeFormatWithoutSeconds();
  auto *top = new QVBoxLayout(this);
  // The dialog takes the size its layout asks for, so it grows and shrinks by itself when pnMore
  // or pnUser is shown or hidden.
  top->setSizeConstraint(QLayout::SetFixedSize);

  gbAdd = new QGroupBox(this);
  auto *g1 = new QGridLayout(gbAdd);
  cbDays = new QCheckBox(tr("Days"), gbAdd);
  cbHours = new QCheckBox(tr("Hours"), gbAdd);
  cbMinutes = new QCheckBox(tr("Minutes"), gbAdd);
  seDays = new QSpinBox(gbAdd);
  seDays->setRange(0, 999);
  seHours = new QSpinBox(gbAdd);
  seHours->setRange(0, 99);
  seMinutes = new QSpinBox(gbAdd);
  seMinutes->setRange(0, 59);
  g1->addWidget(cbDays, 0, 0);
  g1->addWidget(seDays, 0, 1);
  g1->addWidget(cbHours, 1, 0);
  g1->addWidget(seHours, 1, 1);
  g1->addWidget(cbMinutes, 2, 0);
  g1->addWidget(seMinutes, 2, 1);
  top->addWidget(gbAdd);

  gbSpecific = new QGroupBox(this);
  auto *g2 = new QGridLayout(gbSpecific);
  cbDate = new QCheckBox(tr("Date"), gbSpecific);
  cbTime = new QCheckBox(tr("Time"), gbSpecific);
  dtDate = new QDateEdit(gbSpecific);
  dtDate->setCalendarPopup(true);
  dtTime = new QTimeEdit(gbSpecific);
  dtTime->setDisplayFormat(fTimeNoSecs);
  g2->addWidget(cbDate, 0, 0);
  g2->addWidget(dtDate, 0, 1);
  g2->addWidget(cbTime, 1, 0);
  g2->addWidget(dtTime, 1, 1);
  top->addWidget(gbSpecific);

  lFullInfo = new QLabel(this);
  lFullInfo->setWordWrap(true);
  top->addWidget(lFullInfo);

  pnUser = new QWidget(this);
  auto *u = new QHBoxLayout(pnUser);
  u->setContentsMargins(0, 0, 0, 0);
  lUserInfo = new QLabel(pnUser);
  eUser = new QLineEdit(pnUser);
  u->addWidget(lUserInfo);
  u->addWidget(eUser, 1);
  top->addWidget(pnUser);

  pnMore = new QWidget(this);
  auto *m = new QGridLayout(pnMore);
  m->setContentsMargins(0, 0, 0, 0);
  m->addWidget(new QLabel(tr("Template macro that corresponds to the above settings:"), pnMore), 0, 0, 1, 2);
  eTemplate = new QLineEdit(pnMore);
  m->addWidget(eTemplate, 1, 0, 1, 2);
  m->addWidget(new QLabel(tr("You may also see when the message will be sent if it is finished later on:"), pnMore),
               2, 0, 1, 2);
  dtTrialDate = new QDateEdit(pnMore);
  dtTrialDate->setCalendarPopup(true);
  dtTrialTime = new QTimeEdit(pnMore);
  dtTrialTime->setDisplayFormat(fTimeNoSecs);
  m->addWidget(dtTrialDate, 3, 0);
  m->addWidget(dtTrialTime, 3, 1);
  lParticularTime = new QLabel(pnMore);
  lParticularTime->setWordWrap(true);
  m->addWidget(lParticularTime, 4, 0, 1, 2);
  top->addWidget(pnMore);

  auto *buttons = new QDialogButtonBox(this);
  buttons->addButton(tr("&OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  buttons->addButton(tr("Help"), QDialogButtonBox::HelpRole);
  bMore = buttons->addButton(tr("Less"), QDialogButtonBox::ActionRole);
  top->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TFmMessageDelay::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TFmMessageDelay::reject);
  // fMoreInfo is true while the part is collapsed, so passing it on asks for the opposite of the
  // present state.
  connect(bMore, &QPushButton::clicked, this, [this] { SetExtendDelay(fMoreInfo); });

  // Exclusive choices: adding days replaces a specific date, adding hours
  // or minutes a specific time, and the other way round.
  connect(cbDays, &QCheckBox::clicked, this, [this](bool On) {
    // These handlers hang on clicked, which setChecked does not emit, so clearing the opposite box
    // here does not start its handler in turn.
    if (On) cbDate->setChecked(false);
    Changed();
  });
  auto hm = [this](bool On) {
    if (On) cbTime->setChecked(false);
    Changed();
  };
  connect(cbHours, &QCheckBox::clicked, this, hm);
  connect(cbMinutes, &QCheckBox::clicked, this, hm);
  connect(cbDate, &QCheckBox::clicked, this, [this](bool On) {
    // Works in both directions: clearing the date ticks Days again. Clearing Days, in contrast,
    // leaves both boxes clear.
    cbDays->setChecked(!On);
    Changed();
  });
  connect(cbTime, &QCheckBox::clicked, this, [this](bool On) {
    // Hours and minutes together are the counterpart of a time, so clearing the time ticks both of
    // them.
    cbHours->setChecked(!On);
    cbMinutes->setChecked(!On);
    Changed();
  });
  // valueChanged also comes from setValue in code, unlike clicked; the fSetInfo test in Changed is
  // there for such calls.
  for (QSpinBox *s : {seDays, seHours, seMinutes})
    connect(s, &QSpinBox::valueChanged, this, [this] { Changed(); });
  connect(dtDate, &QDateEdit::dateChanged, this, [this] { Changed(); });
  connect(dtTime, &QTimeEdit::timeChanged, this, [this] { Changed(); });
  // The trial moment is not part of the postpone text, so only the information lines follow it and
  // the macro line stays.
  connect(dtTrialDate, &QDateEdit::dateChanged, this, [this] { UpdateInfo(); });
  connect(dtTrialTime, &QTimeEdit::timeChanged, this, [this] { UpdateInfo(); });
  // textEdited comes from the user's typing only; setText from UpdateTemplateInputLine does not
  // emit it.
  connect(eTemplate, &QLineEdit::textEdited, this, [this] { MacroLineEdited(); });

  // Opening: the input line hidden, the pickers at now, the specific boxes clear.
  pnUser->hide();
  // The clock is read once, so that date and time pickers cannot end up on different sides of
  // midnight.
  const QDateTime now = ToQt(fNow());
  fSetInfo = true;
  dtDate->setDate(now.date());
  dtTime->setTime(now.time());
  dtTrialDate->setDate(now.date());
  dtTrialTime->setTime(now.time());
  cbDate->setChecked(false);
  cbTime->setChecked(false);
  fSetInfo = false;
  UpdateCaptions();
  UpdateInfo();
}

void TFmMessageDelay::SetExtendDelay(bool V) {
  fMoreInfo = !V;
  pnMore->setVisible(V);
  bMore->setText(V ? tr("Less") : tr("More"));
}

void TFmMessageDelay::OpenUserTxtBox() { pnUser->show(); }

void TFmMessageDelay::SetUserTxt(const std::u16string &Text, const std::u16string &Caption) {
  eUser->setText(QString::fromStdU16String(Text));
  lUserInfo->setText(QString::fromStdU16String(Caption));
}

std::u16string TFmMessageDelay::GetUserTxt() const { return eUser->text().toStdU16String(); }

// Added amounts win over a specific moment: with Days 2 and HasDate, the picker takes the date but
// Days is ticked and Date stays clear. Amounts of 0 or less count as not given, and a missing date
// or time leaves its picker at now.
void TFmMessageDelay::SetInfo(int Days, int Hours, int Minutes, TDateTime DateTime, bool HasTime, bool HasDate) {
  fSetInfo = true;
  const QDateTime now = ToQt(fNow());
  const QDateTime given = ToQt(DateTime);
  dtDate->setDate(HasDate ? given.date() : now.date());
  dtTime->setTime(HasTime ? given.time() : now.time());
  cbDate->setChecked(HasDate && Days <= 0);
  cbTime->setChecked(HasTime && Hours <= 0 && Minutes <= 0);
  seDays->setValue(std::max(Days, 0));
  seHours->setValue(std::max(Hours, 0));
  seMinutes->setValue(std::max(Minutes, 0));
  cbDays->setChecked(Days > 0);
  cbHours->setChecked(Hours > 0);
  cbMinutes->setChecked(Minutes > 0);
  fSetInfo = false;
  // The macro line and information lines are left to the callers: SetStrInfo rewrites the macro
  // line, MacroLineEdited must not, or it would change the text under the user's cursor.
  UpdateCaptions();
}

void TFmMessageDelay::SetStrInfo(const std::u16string &S) {
  const TPostponeInfo info = ParsePostponeText(S);
  if (!info.GivesSomething()) return;
  SetInfo(info.Days, info.Hours, info.Minutes, info.DateTime, info.HasTime(), info.HasDate());
  UpdateTemplateInputLine();
}

std::u16string TFmMessageDelay::GetStrInfo() const {
  TPostponeInfo info;
  if (cbDays->isChecked()) info.Days = seDays->value();
  if (cbHours->isChecked()) info.Hours = seHours->value();
  if (cbMinutes->isChecked()) info.Minutes = seMinutes->value();
  if (cbDate->isChecked()) info.DateTime = DateOf(dtDate->date());
  if (cbTime->isChecked()) {
    info.DateTime += TimeOf(dtTime->time());
    // Midnight adds 0 to DateTime, just like no time at all, so the marker in place of a minute
    // count is what tells the two apart.
    info.Minutes = kPostponeTimeMarker;
  }
  return PostponeInfoToText(info);
}

void TFmMessageDelay::UpdateCaptions() {
  seDays->setEnabled(cbDays->isChecked());
  seHours->setEnabled(cbHours->isChecked());
  seMinutes->setEnabled(cbMinutes->isChecked());
  const bool d = cbDays->isChecked(), hm = cbHours->isChecked() || cbMinutes->isChecked();
  gbAdd->setTitle(d && hm ? tr("Add to Current Date and Time")
                  : d     ? tr("Add to Current Date")
                  : hm    ? tr("Add to Current Time")
                          : tr("Add to Current Date / Time"));
  dtDate->setEnabled(cbDate->isChecked());
  dtTime->setEnabled(cbTime->isChecked());
  const bool sd = cbDate->isChecked(), st = cbTime->isChecked();
  gbSpecific->setTitle(sd && st ? tr("Send on Specific Date and Time")
                       : sd     ? tr("Send on Specific Date")
                       : st     ? tr("Send on Specific Time")
                                : tr("Send on Specific Date / Time"));
}

void TFmMessageDelay::Changed() {
  // SetInfo changes the controls one by one; reacting to each would build a macro line from a
  // half-filled state.
  if (fSetInfo) return;
  UpdateCaptions();
  UpdateTemplateInputLine();
}

void TFmMessageDelay::UpdateTemplateInputLine() {
  if (fSetInfo) return;
  const std::u16string text = GetStrInfo();
  // With no box giving a postponement the text can be empty; the macro line then keeps its last
  // content, and only the information lines are refreshed.
  if (!text.empty()) {
    fTemplateLineUpdating = true;
    eTemplate->setText(QString::fromStdU16String(PostponeMacroLine(text)));
    fTemplateLineUpdating = false;
  }
  UpdateInfo();
}

void TFmMessageDelay::MacroLineEdited() {
  if (fTemplateLineUpdating) return;
  // The macro's quoted value, or the trimmed line itself.
  const QString line = eTemplate->text().trimmed();
  QString text;
  const int at = line.indexOf(QLatin1String("%POSTPONE"), 0, Qt::CaseInsensitive);
  if (at >= 0) {
    const int open = line.indexOf(QLatin1Char('"'), at);
    const int close = open >= 0 ? line.indexOf(QLatin1Char('"'), open + 1) : -1;
    // For %POSTPONE="abc" the quotes are at 10 and 14, so three characters from 11 are taken. A
    // missing quote gives -1, the test fails, and the whole line is parsed instead.
    if (close > open) text = line.mid(open + 1, close - open - 1).trimmed();
  }
  if (text.isEmpty()) text = line;
  const TPostponeInfo info = ParsePostponeText(text.toStdU16String());
  // Text that does not parse yet, as happens halfway through typing, leaves the controls as they
  // were.
  if (info.GivesSomething()) SetInfo(info.Days, info.Hours, info.Minutes, info.DateTime, info.HasTime(), info.HasDate());
  UpdateInfo();
}

TDateTime TFmMessageDelay::SendTimeFor(TDateTime Finish) const {
  const TDateTime now = fNow();
  return std::max(CalcPostponeTime(GetStrInfo(), Finish), now);
}

void TFmMessageDelay::UpdateInfo() {
  const TDateTime now = fNow();
  auto date = [](TDateTime V) { return QLocale().toString(ToQt(V).date(), QLocale::LongFormat); };
  auto time = [this](TDateTime V) { return QLocale().toString(ToQt(V).time(), fTimeNoSecs); };
  const TDateTime sendNow = SendTimeFor(now);
  lFullInfo->setText(tr("If a message is finished now, it will be sent on %1 at %2.").arg(date(sendNow), time(sendNow)));
  TDateTime trial = DateOf(dtTrialDate->date()) + TimeOf(dtTrialTime->time());
  // 1440 is the minutes in a day, so this allows one minute for the dropped seconds. At 14:30:45 a
  // trial of 14:30 is 45 seconds behind and stays; 14:29 is 105 seconds behind and moves to now.
  if (trial < now - 1.0 / 1440) {
    // A trial time in the past moves to now.
    trial = now;
    const QDateTime q = ToQt(now);
    // Without the blockers, setting the pickers would call UpdateInfo again from within itself.
    QSignalBlocker b1(dtTrialDate), b2(dtTrialTime);
    dtTrialDate->setDate(q.date());
    dtTrialTime->setTime(q.time());
  }
  const TDateTime sendTrial = SendTimeFor(trial);
  lParticularTime->setText(tr("If finished on %1 at %2, it will be sent on %3 at %4.")
                               .arg(date(trial), time(trial), date(sendTrial), time(sendTrial)));
}

void TFmMessageDelay::accept() {
  // Whether the "more" part is shown is remembered only on OK, since Cancel goes to reject.
  // Without a configuration or its options nothing is stored, and the dialog still closes.
  if (TConfigDB *db = GetConfigDB())
    if (TMiscOptions *m = db->MiscOptions()) m->SetExtendDelay(ExtendDelay());
  QDialog::accept();
}
