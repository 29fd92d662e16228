/*
 * Shows an event as pages of controls and turns the controls back into an event. SetData fills
 * fModel.Form and LoadControls copies it into the widgets; GetData has ReadControls copy the
 * widgets back and the model build the result. UpdateStates derives enabling and visibility from
 * the widgets and does nothing while fLoading is set. Recurrence rules sit in a TTimeFramer with
 * its own load and read pair. Open editors enter themselves in one list, which the free functions
 * near the end search, refresh and close, and startup registrations plug the editor into the
 * program's hooks.
 */
#include "organizer/ui/event_edit.h"
#include "organizer/ui/maintenance_setup.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "filters/rules/tag_actions.h"
#include "foundation/exceptions.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "foundation/ui/dialog_utils.h"
#include "model/url_containers.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "organizer/event_link_services.h"
#include "organizer/open_link_action.h"
#include "organizer/scheduler.h"
#include "organizer/ui/event_dialogs.h"
#include "organizer/year_calendar.h"
#include "organizer/ui/refilter_action_setup.h"
#include "organizer/ui/run_settings_dialog.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }

// A function-local static, so the list exists on first use whatever the order in which static
// objects are built. It holds plain pointers and owns nothing: the TEventEdit constructor adds the
// editor and the destructor takes it out, so a loop that destroys editors must walk a copy.
std::vector<TEventEdit *> &Editors() {
  static std::vector<TEventEdit *> list;
  return list;
}

// Dates and times of the pickers and the local file times of the event.
QDate DateOf(TFileTime V) {
  std::uint16_t y = 0, m = 0, d = 0;
  // Zero, a negative value or one that cannot be decoded shows as 1 January 2000. QDateEdit
  // ignores an invalid QDate, so without this fallback the date of the event shown before would
  // stay in the picker.
  if (V <= 0 || !DecodeDateFT(V, y, m, d)) return QDate(2000, 1, 1);
  return QDate(y, m, d);
}
TFileTime FTOfDate(const QDate &D) {
  // A date the encoder refuses becomes 0, which DateOf treats as no date, instead of an exception
  // leaving a button's slot.
  try {
    return EncodeDateFT(static_cast<std::uint16_t>(D.year()), static_cast<std::uint16_t>(D.month()),
                        static_cast<std::uint16_t>(D.day()));
  } catch (const EConvertError &) {
    return 0;
  }
}
QTime TimeOf(TFileTime V) {
  std::uint16_t h = 0, m = 0, s = 0, ms = 0;
  // Milliseconds are decoded but dropped, as the pickers show whole seconds. FTOfTime writes 0 for
  // them, so 08:30:15.400 comes back as 08:30:15.
  DecodeTimeFT(TimeOfDayFT(V), h, m, s, ms);
  return QTime(h, m, s);
}
TFileTime FTOfTime(const QTime &T) {
  return EncodeTimeFT(static_cast<std::uint16_t>(T.hour()), static_cast<std::uint16_t>(T.minute()),
                      static_cast<std::uint16_t>(T.second()), 0);
}

// Callers store currentIndex as a number, so the order of Items is part of the data format: an
// item inserted in the middle would change the meaning of those after it. Default is applied
// before a caller can connect signals, so creating the box triggers no handler.
QComboBox *Combo(QWidget *Parent, const char *Name, const QStringList &Items, int Default) {
  auto *c = new QComboBox(Parent);
  c->setObjectName(QLatin1String(Name));
  c->addItems(Items);
  c->setCurrentIndex(Default);
  return c;
}
QSpinBox *Spin(QWidget *Parent, const char *Name, int Lo, int Hi, int Default) {
  auto *s = new QSpinBox(Parent);
  s->setObjectName(QLatin1String(Name));
  // The range goes first because QSpinBox clamps a value to the range in force, and a new box ends
  // at 99. The same clamping acts when an event is loaded: 400 put into a box of 1 to 366 becomes
  // 366.
  s->setRange(Lo, Hi);
  s->setValue(Default);
  return s;
}
// Hands back the widget it names with its concrete type, so creation, naming and assignment to a
// member fit in one expression without a cast.
template <class W>
W *Named(W *Widget, const char *Name) {
  Widget->setObjectName(QLatin1String(Name));
  return Widget;
}
// Qt makes radio buttons with the same parent widget exclude each other, so Parent decides the
// group. The pages rely on this instead of button groups: two independent choices placed on one
// parent would switch each other off.
QRadioButton *Radio(QWidget *Parent, const char *Name, const char *Caption) {
  return Named(new QRadioButton(QString::fromUtf8(Caption), Parent), Name);
}
QCheckBox *Check(QWidget *Parent, const char *Name, const char *Caption) {
  return Named(new QCheckBox(QString::fromUtf8(Caption), Parent), Name);
}
QTimeEdit *TimeEdit(QWidget *Parent, const char *Name) {
  auto *t = Named(new QTimeEdit(Parent), Name);
  t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  return t;
}
QDateEdit *DateEdit(QWidget *Parent, const char *Name) {
  auto *d = Named(new QDateEdit(Parent), Name);
  d->setCalendarPopup(true);
  d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  return d;
}

// The index is the stored unit. Shorter boxes take the front part of this list, three entries for
// cbRepeatTime and four for cbNotifyTime, so minutes is 1 in each of them.
const QStringList kSixUnits = {QStringLiteral("seconds"), QStringLiteral("minutes"), QStringLiteral("hours"),
                               QStringLiteral("days"),    QStringLiteral("weeks"),   QStringLiteral("months")};
// Shared by the monthly and the yearly "n-th week day" boxes, which store the index: "first" is 0
// and "last" is 4.
const QStringList kOrdinals = {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"),
                               QStringLiteral("fourth"), QStringLiteral("last")};

QStringList DayNames() {
  QStringList names;
  // QLocale numbers the days 1 for Monday to 7 for Sunday, so the result has Monday at 0 and
  // Sunday at 6. FillWeekDayList looks names up by that index, and the week day boxes store it.
  for (int d = 1; d <= 7; ++d) names << QLocale().dayName(d);
  return names;
}
QStringList MonthNames() {
  QStringList names;
  // The result counts from 0 although QLocale counts from 1: March is month 3 there and index 2
  // here. That index is the item number in the yearly month boxes and the bit number in the months
  // check list.
  for (int m = 1; m <= 12; ++m) names << QLocale().monthName(m);
  return names;
}

// A check list of week days in the configured order; each row's data is its TTTWeekDay.
void FillWeekDayList(QListWidget *List) {
  // New rows come back unticked, so a caller has to follow with SetWeekDayChecks. The rows are
  // built again on each load of the editor because their order comes from WeekDayRows.
  List->clear();
  const QStringList names = DayNames();
  for (TTTWeekDay d : WeekDayRows()) {
    // The name is found by the day's value, not by the row number, so a week that starts on Sunday
    // still labels each row correctly.
    auto *item = new QListWidgetItem(names[d], List);
    item->setData(Qt::UserRole, static_cast<int>(d));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
}
// Builds the mask from the day stored in each row, so the display order has no influence: ticks on
// days 0 and 2 give 1 + 4 = 5 wherever these rows stand.
TTTWeekDays GetWeekDayChecks(QListWidget *List) {
  TTTWeekDays days = 0;
  for (int i = 0; i < List->count(); ++i)
    if (List->item(i)->checkState() == Qt::Checked)
      days = static_cast<TTTWeekDays>(days | (1u << List->item(i)->data(Qt::UserRole).toInt()));
  return days;
}
// Sets or clears each row, so no tick of an earlier event remains. A mask of 5, binary 101, ticks
// the rows whose stored day is 0 or 2.
void SetWeekDayChecks(QListWidget *List, TTTWeekDays Days) {
  for (int i = 0; i < List->count(); ++i)
    List->item(i)->setCheckState((Days >> List->item(i)->data(Qt::UserRole).toInt()) & 1 ? Qt::Checked
                                                                                          : Qt::Unchecked);
}
// A check list of fixed rows: row i sets bit i.
void FillBitList(QListWidget *List, const QStringList &Rows) {
  // Adds rows without clearing, so it is meant to be called once per list. The position becomes
  // the bit number for GetBits and SetBits, which makes the order of Rows part of the stored
  // format.
  for (int i = 0; i < Rows.size(); ++i) {
    auto *item = new QListWidgetItem(Rows[i], List);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
}
unsigned GetBits(QListWidget *List) {
  // Rows 0 and 4 ticked give 1 + 16 = 17, which in the weeks list means First and Last.
  unsigned bits = 0;
  for (int i = 0; i < List->count(); ++i)
    if (List->item(i)->checkState() == Qt::Checked) bits |= 1u << i;
  return bits;
}
void SetBits(QListWidget *List, unsigned Bits) {
  for (int i = 0; i < List->count(); ++i) List->item(i)->setCheckState((Bits >> i) & 1 ? Qt::Checked : Qt::Unchecked);
}

QTreeWidget *ReportView(QWidget *Parent, const char *Name, const QStringList &Columns, bool Multi) {
  auto *v = Named(new QTreeWidget(Parent), Name);
  v->setHeaderLabels(Columns);
  // The table is flat: rows are top-level items without children, and the helpers below address
  // them by top-level index alone.
  v->setRootIsDecorated(false);
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  v->setSelectionMode(Multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  return v;
}

std::vector<int> SelectedRows(QTreeWidget *List) {
  std::vector<int> rows;
  for (QTreeWidgetItem *item : List->selectedItems()) rows.push_back(List->indexOfTopLevelItem(item));
  // Qt does not promise selectedItems in row order, while DeleteSelectedRows needs ascending
  // indexes to remove rows from the back.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Removes the selected rows and selects the row that takes the first one's place.
void DeleteSelectedRows(QTreeWidget *List) {
  const std::vector<int> rows = SelectedRows(List);
  if (rows.empty()) return;
  // Worked out before the removal, because it needs the old row count and the old indexes.
  const int next = SelectionAfterDelete(List->topLevelItemCount(), rows);
  // Removal runs from the last row to the first so that the remaining indexes stay valid. With
  // rows 1 and 3 selected, taking row 1 first would move row 3 to 2 and the next step would hit
  // the wrong one. takeTopLevelItem gives up ownership, hence the delete.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) delete List->takeTopLevelItem(*it);
  List->clearSelection();
  // A negative result means there is no row left to select.
  if (next >= 0) List->setCurrentItem(List->topLevelItem(next));
  List->setFocus();
}

// The folder the documents' file dialogs last chose, one for the program's run.
QString &LastDocumentFolder() {
  static QString folder;
  return folder;
}

// The link of a local file.
std::u16string FileLink(const std::u16string &Path) {
  TURLFile link;
  // The path goes into the same field that the documents' Edit command reads back to offer the
  // current file.
  link.SetWStr(urlv::FullPath, Path);
  return link.FullCompile();
}

}  // namespace

// ---- the time frame ----

TTimeFramer::TTimeFramer(QWidget *Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("TimeFilter"));
  // The pages are created without a parent; addTab further down hands them to Book, which owns
  // them from then on.
  Book = Named(new QTabWidget(this), "Book");
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Book);

  tsTime = Named(new QWidget, "tsTime");
  auto *time = new QGridLayout(tsTime);
  rbTimeTime = Radio(tsTime, "rbTimeTime", "Event starts at");
  dtTime = TimeEdit(tsTime, "dtTime");
  rbRepeatTime = Radio(tsTime, "rbRepeatTime", "Repeat every");
  eRepeatTime = Spin(tsTime, "eRepeatTime", 1, 86400, 1);
  // Takes just seconds, minutes and hours: repeating within a day is what this page describes. The
  // last of them, hours, is preselected.
  cbRepeatTime = Combo(tsTime, "cbRepeatTime", {kSixUnits[0], kSixUnits[1], kSixUnits[2]}, 2);
  dtTimeFrom = TimeEdit(tsTime, "dtTimeFrom");
  dtTimeTo = TimeEdit(tsTime, "dtTimeTo");
  rbTimeMask = Radio(tsTime, "rbTimeMask", "Use this Time Mask (Cron format):");
  eMaskHours = Named(new QLineEdit(QStringLiteral("*"), tsTime), "eMaskHours");
  eMaskMin = Named(new QLineEdit(QStringLiteral("0"), tsTime), "eMaskMin");
  eMaskSec = Named(new QLineEdit(QStringLiteral("0"), tsTime), "eMaskSec");
  time->addWidget(rbTimeTime, 0, 0);
  time->addWidget(dtTime, 0, 1);
  time->addWidget(rbRepeatTime, 1, 0);
  time->addWidget(eRepeatTime, 1, 1);
  time->addWidget(cbRepeatTime, 1, 2);
  time->addWidget(new QLabel(QStringLiteral("From"), tsTime), 2, 0, Qt::AlignRight);
  time->addWidget(dtTimeFrom, 2, 1);
  time->addWidget(new QLabel(QStringLiteral("to"), tsTime), 2, 2, Qt::AlignRight);
  time->addWidget(dtTimeTo, 2, 3);
  time->addWidget(rbTimeMask, 3, 0, 1, 4);
  time->addWidget(new QLabel(QStringLiteral("Hours:"), tsTime), 4, 0, Qt::AlignRight);
  time->addWidget(eMaskHours, 4, 1);
  time->addWidget(new QLabel(QStringLiteral("Minutes:"), tsTime), 5, 0, Qt::AlignRight);
  time->addWidget(eMaskMin, 5, 1);
  time->addWidget(new QLabel(QStringLiteral("Seconds:"), tsTime), 6, 0, Qt::AlignRight);
  time->addWidget(eMaskSec, 6, 1);
  time->setRowStretch(7, 1);

  tsHours = Named(new QWidget, "tsHours");
  auto *hours = new QGridLayout(tsHours);
  cbAllHours = Radio(tsHours, "cbAllHours", "All day long");
  cbWHours = Radio(tsHours, "cbWHours", "Within working hours");
  cbNWHours = Radio(tsHours, "cbNWHours", "Within non-working hour");
  cbHourInterval = Radio(tsHours, "cbHourInterval", "Within time interval:");
  dtHourFrom = TimeEdit(tsHours, "dtHourFrom");
  dtHourTo = TimeEdit(tsHours, "dtHourTo");
  cbHourList = Radio(tsHours, "cbHourList", "Hour list:");
  eHourList = Named(new QLineEdit(tsHours), "eHourList");
  hours->addWidget(cbAllHours, 0, 0, 1, 4);
  hours->addWidget(cbWHours, 1, 0, 1, 4);
  hours->addWidget(cbNWHours, 2, 0, 1, 4);
  hours->addWidget(cbHourInterval, 3, 0, 1, 4);
  hours->addWidget(new QLabel(QStringLiteral("From"), tsHours), 4, 0, Qt::AlignRight);
  hours->addWidget(dtHourFrom, 4, 1);
  hours->addWidget(new QLabel(QStringLiteral("to"), tsHours), 4, 2, Qt::AlignRight);
  hours->addWidget(dtHourTo, 4, 3);
  hours->addWidget(cbHourList, 5, 0);
  hours->addWidget(eHourList, 5, 1, 1, 3);
  hours->setRowStretch(6, 1);

  tsDays = Named(new QWidget, "tsDays");
  auto *days = new QGridLayout(tsDays);
  cbAllDays = Radio(tsDays, "cbAllDays", "Every day");
  cbWDays = Radio(tsDays, "cbWDays", "Every working day");
  cbNWDays = Radio(tsDays, "cbNWDays", "Every non-working day");
  cbWeekDays = Radio(tsDays, "cbWeekDays", "Week days:");
  clbWeekDays = Named(new QListWidget(tsDays), "clbWeekDays");
  cbDayList = Radio(tsDays, "cbDayList", "Day list:");
  eDayList = Named(new QLineEdit(tsDays), "eDayList");
  cbDLType = Combo(tsDays, "cbDLType",
                   {QStringLiteral("Month days"), QStringLiteral("Year days"),
                    QStringLiteral("vCalendar/iCalendar")},
                   0);
  days->addWidget(cbAllDays, 0, 0);
  days->addWidget(cbWDays, 1, 0);
  days->addWidget(cbNWDays, 2, 0);
  days->addWidget(cbWeekDays, 3, 0);
  days->addWidget(clbWeekDays, 0, 1, 5, 2);
  days->addWidget(cbDayList, 5, 0);
  days->addWidget(eDayList, 5, 1);
  days->addWidget(cbDLType, 5, 2);

  tsWeeks = Named(new QWidget, "tsWeeks");
  auto *weeks = new QGridLayout(tsWeeks);
  cbAllWeeks = Radio(tsWeeks, "cbAllWeeks", "Every week");
  cbSpecWeeks = Radio(tsWeeks, "cbSpecWeeks", "Specific weeks of a month:");
  clbWeeks = Named(new QListWidget(tsWeeks), "clbWeeks");
  // The order fixes the bits of SpecialWeeks: First is bit 0, Last is bit 4 with the value 16, and
  // Preceding to last is bit 5 with the value 32.
  FillBitList(clbWeeks, {QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third"),
                         QStringLiteral("Fourth"), QStringLiteral("Last"), QStringLiteral("Preceding to last")});
  cbWeekList = Radio(tsWeeks, "cbWeekList", "List of weeks of a year:");
  eWeekList = Named(new QLineEdit(tsWeeks), "eWeekList");
  weeks->addWidget(cbAllWeeks, 0, 0);
  weeks->addWidget(cbSpecWeeks, 1, 0);
  weeks->addWidget(clbWeeks, 1, 1);
  weeks->addWidget(cbWeekList, 2, 0);
  weeks->addWidget(eWeekList, 2, 1);

  tsMonths = Named(new QWidget, "tsMonths");
  auto *months = new QGridLayout(tsMonths);
  cbAllMonths = Radio(tsMonths, "cbAllMonths", "Every month");
  cbSpecMonths = Radio(tsMonths, "cbSpecMonths", "Specific months:");
  clbMonths = Named(new QListWidget(tsMonths), "clbMonths");
  FillBitList(clbMonths, MonthNames());
  months->addWidget(cbAllMonths, 0, 0);
  months->addWidget(cbSpecMonths, 1, 0, Qt::AlignTop);
  months->addWidget(clbMonths, 0, 1, 3, 1);

  // Other methods address the tabs by number: SetTimeVisible hides tab 0, and UpdateStates shows
  // or hides tab 1 and writes the captions of tabs 1 to 4. The empty captions are filled by the
  // first SetData, and a new tab has to go to the end or those numbers must be changed.
  Book->addTab(tsTime, QStringLiteral("Time"));
  Book->addTab(tsHours, QString());
  Book->addTab(tsDays, QString());
  Book->addTab(tsWeeks, QString());
  Book->addTab(tsMonths, QString());

  // The week day rows must exist before SetData, which can tick only rows that are there. The
  // radio buttons are connected after this first load, so it sets off no handlers.
  FillWeekDayList(clbWeekDays);
  SetData(TTimeFrameForm());
  SetTimeVisible(false);
  // These buttons change only what is enabled and captioned. The day buttons are connected apart
  // from them because choosing one also rewrites the week day ticks.
  for (QRadioButton *b : {rbTimeTime, rbRepeatTime, rbTimeMask, cbAllHours, cbWHours, cbNWHours, cbHourInterval,
                          cbHourList, cbAllWeeks, cbSpecWeeks, cbWeekList, cbAllMonths, cbSpecMonths})
    connect(b, &QRadioButton::toggled, this, [this] { UpdateStates(); });
  for (QRadioButton *b : {cbAllDays, cbWDays, cbNWDays, cbWeekDays, cbDayList})
    connect(b, &QRadioButton::toggled, this, [this](bool On) {
      // Switching between two buttons fires toggled twice, once for the button going off and once
      // for the one going on. Acting on the second alone makes each choice run DaysChosen once,
      // after the new button is in force.
      if (On) DaysChosen();
    });
}

void TTimeFramer::DaysChosen() {
  // SetData checks a day button too. Without this return ChooseDays would run in the middle of a
  // load, on ticks that still belong to the previous frame.
  if (fLoading) return;
  const int option = cbWDays->isChecked()    ? ttdoWork
                     : cbNWDays->isChecked() ? ttdoNonWork
                     : cbWeekDays->isChecked() ? ttdoWeek
                     : cbDayList->isChecked()  ? ttdoList
                                               : ttdoAll;
  // ChooseDays works on a form that carries just the present ticks and the kept ones, and is given
  // the new option and the configured working days. It may change both masks, so both are taken
  // back: the ticks go into the list, the kept days into the field for the next switch.
  TTimeFrameForm f;
  f.WeekDays = GetWeekDayChecks(clbWeekDays);
  f.KeptWeekDays = fKeptWeekDays;
  f.ChooseDays(option, WorkDaysToWeekDays(GetWorkWeekDays()));
  fKeptWeekDays = f.KeptWeekDays;
  SetWeekDayChecks(clbWeekDays, f.WeekDays);
  UpdateStates();
}

// Derives everything from the controls and keeps no state of its own, so it can be called at any
// time after construction, also several times during one load.
void TTimeFramer::UpdateStates() {
  dtTime->setEnabled(rbTimeTime->isChecked());
  for (QWidget *w : std::initializer_list<QWidget *>{eRepeatTime, cbRepeatTime, dtTimeFrom, dtTimeTo})
    w->setEnabled(rbRepeatTime->isChecked());
  for (QWidget *w : std::initializer_list<QWidget *>{eMaskHours, eMaskMin, eMaskSec})
    w->setEnabled(rbTimeMask->isChecked());
  dtHourFrom->setEnabled(cbHourInterval->isChecked());
  dtHourTo->setEnabled(cbHourInterval->isChecked());
  eHourList->setEnabled(cbHourList->isChecked());
  clbWeekDays->setEnabled(cbWeekDays->isChecked());
  eDayList->setEnabled(cbDayList->isChecked());
  cbDLType->setEnabled(cbDayList->isChecked());
  clbWeeks->setEnabled(cbSpecWeeks->isChecked());
  eWeekList->setEnabled(cbWeekList->isChecked());
  clbMonths->setEnabled(cbSpecMonths->isChecked());
  // The captions come from the values now in the controls. Their numbering starts at the Hours
  // page, while Book starts at Time, hence the offset: caption 0 belongs to tab 1 and caption 3,
  // the months, to tab 4.
  const TTimeFrameForm f = Data();
  for (int tab = 0; tab < 4; ++tab) Book->setTabText(tab + 1, Q(TimeFrameTabCaption(tab, f)));
  // While the Time page shows, the Hours page belongs to "Repeat every" only.
  Book->setTabVisible(1, !fTimeVisible || rbRepeatTime->isChecked());
}

void TTimeFramer::SetData(const TTimeFrameForm &F) {
  // Holds back DaysChosen for the whole load. UpdateStates is not held back and may run on
  // half-filled controls; the call at the end, after the flag is cleared, settles the final state.
  fLoading = true;
  (F.TimeType == tttoFromTo ? rbRepeatTime : F.TimeType == tttoCron ? rbTimeMask : rbTimeTime)->setChecked(true);
  dtTime->setTime(TimeOf(F.TimeAt));
  eRepeatTime->setValue(F.TimeInc);
  // An unknown unit falls back to index 2, hours. The day, week and hour choices below have
  // similar fallbacks, there to the first entry.
  cbRepeatTime->setCurrentIndex(F.TimeBy >= 0 && F.TimeBy <= 2 ? F.TimeBy : 2);
  dtTimeFrom->setTime(TimeOf(F.TimeFrom));
  dtTimeTo->setTime(TimeOf(F.TimeTo));
  eMaskHours->setText(Q(F.CronHours));
  eMaskMin->setText(Q(F.CronMin));
  eMaskSec->setText(Q(F.CronSec));
  QRadioButton *hours[] = {cbAllHours, cbWHours, cbNWHours, cbHourInterval, cbHourList};
  // The stored number is the position in this array, so 3 checks "Within time interval:". Data
  // uses the same order for reading; the two arrays have to be changed together.
  hours[F.Hours >= 0 && F.Hours <= 4 ? F.Hours : 0]->setChecked(true);
  dtHourFrom->setTime(TimeOf(F.HourFrom));
  dtHourTo->setTime(TimeOf(F.HourTo));
  eHourList->setText(Q(F.HourList));
  QRadioButton *days[] = {cbAllDays, cbWDays, cbNWDays, cbWeekDays, cbDayList};
  days[F.Days >= 0 && F.Days <= 4 ? F.Days : 0]->setChecked(true);
  SetWeekDayChecks(clbWeekDays, F.WeekDays);
  cbDLType->setCurrentIndex(F.DayListType >= 0 && F.DayListType <= 2 ? F.DayListType : 0);
  eDayList->setText(Q(F.DayList));
  QRadioButton *weeks[] = {cbAllWeeks, cbSpecWeeks, cbWeekList};
  weeks[F.Weeks >= 0 && F.Weeks <= 2 ? F.Weeks : 0]->setChecked(true);
  SetBits(clbWeeks, F.SpecialWeeks);
  eWeekList->setText(Q(F.WeekList));
  (F.Months == ttmoSpecial ? cbSpecMonths : cbAllMonths)->setChecked(true);
  SetBits(clbMonths, F.SpecialMonths);
  // Forgets the days remembered for the frame shown before. Ticks use bits 0 to 6, so no
  // combination of them gives 256 and the value cannot be mistaken for a real selection.
  fKeptWeekDays = 256;
  fLoading = false;
  UpdateStates();
}

TTimeFrameForm TTimeFramer::Data() const {
  // Every page is read whatever is chosen, greyed controls included. A user who switches from
  // "Hour list:" to "All day long" therefore keeps the typed list for switching back.
  TTimeFrameForm f;
  f.TimeType = rbRepeatTime->isChecked() ? tttoFromTo : rbTimeMask->isChecked() ? tttoCron : tttoTime;
  f.TimeAt = FTOfTime(dtTime->time());
  f.TimeInc = eRepeatTime->value();
  f.TimeBy = cbRepeatTime->currentIndex();
  f.TimeFrom = FTOfTime(dtTimeFrom->time());
  f.TimeTo = FTOfTime(dtTimeTo->time());
  f.CronHours = U(eMaskHours->text());
  f.CronMin = U(eMaskMin->text());
  f.CronSec = U(eMaskSec->text());
  QRadioButton *const hours[] = {cbAllHours, cbWHours, cbNWHours, cbHourInterval, cbHourList};
  // The buttons exclude each other, so at most one position matches; with none checked the form's
  // initial value stays.
  for (int i = 0; i < 5; ++i)
    if (hours[i]->isChecked()) f.Hours = i;
  f.HourFrom = FTOfTime(dtHourFrom->time());
  f.HourTo = FTOfTime(dtHourTo->time());
  f.HourList = U(eHourList->text());
  QRadioButton *const days[] = {cbAllDays, cbWDays, cbNWDays, cbWeekDays, cbDayList};
  for (int i = 0; i < 5; ++i)
    if (days[i]->isChecked()) f.Days = i;
  f.WeekDays = GetWeekDayChecks(clbWeekDays);
  f.DayListType = cbDLType->currentIndex();
  f.DayList = U(eDayList->text());
  f.Weeks = cbSpecWeeks->isChecked() ? ttwoSpecial : cbWeekList->isChecked() ? ttwoList : ttwoAll;
  f.SpecialWeeks = static_cast<TTTWeeks>(GetBits(clbWeeks));
  f.WeekList = U(eWeekList->text());
  f.Months = cbSpecMonths->isChecked() ? ttmoSpecial : ttmoAll;
  f.SpecialMonths = static_cast<TTTMonths>(GetBits(clbMonths));
  // These two values have no control of their own and travel along so that the form describes the
  // framer completely, which the caption calculation also receives.
  f.TimeVisible = fTimeVisible;
  f.KeptWeekDays = fKeptWeekDays;
  return f;
}

void TTimeFramer::SetTimeVisible(bool V) {
  // The editor calls this on each of its state updates. Without the early return the last line
  // would throw the user back to the first page after every click.
  if (V == fTimeVisible) return;
  fTimeVisible = V;
  Book->setTabVisible(0, V);
  // UpdateStates uses the new flag to decide whether the Hours tab shows. It has to run before the
  // switch of page, since with the Time page gone tab 1 is the one to be selected.
  UpdateStates();
  Book->setCurrentIndex(V ? 0 : 1);
}

// ---- the editor ----

TEventEdit::TEventEdit(QWidget *Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Edit Event"));
  setObjectName(QStringLiteral("TEventEdit"));
  // Closing the window deletes the editor, so OpenEventEditor can leave it without an owner. An
  // editor on the stack must switch this off, as EditEventTemplate does.
  setAttribute(Qt::WA_DeleteOnClose);
  Editors().push_back(this);
  // Book must exist before the Build methods, each of which adds its own page to it. The order of
  // these calls is the order of the tabs, with Advanced added between Recurrence and Actions.
  Book = Named(new QTabWidget(this), "Book");
  BuildGeneral();
  BuildRecurrence();
  tsAdvanced = Named(new QWidget, "tsAdvanced");
  auto *adv = new QVBoxLayout(tsAdvanced);
  auto *rules = new QGroupBox(QStringLiteral("Event occurs accordingly to these rules"), tsAdvanced);
  auto *rulesLayout = new QVBoxLayout(rules);
  TimeFilter = new TTimeFramer(rules);
  rulesLayout->addWidget(TimeFilter);
  adv->addWidget(rules);
  Book->addTab(tsAdvanced, QStringLiteral("Advanced"));
  BuildActions();
  BuildLinks();
  BuildCategories();
  BuildAccess();

  bOK = Named(new QPushButton(QStringLiteral("&OK"), this), "bOK");
  bOK->setDefault(true);
  bCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "bCancel");
  bApply = Named(new QPushButton(QStringLiteral("&Apply"), this), "bApply");
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  buttons->addWidget(bApply);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(Book);
  layout->addLayout(buttons);
  // OKClick closes the window itself when the event passes the check, so the button is not
  // connected to accept; Cancel goes straight to reject and stores nothing.
  connect(bOK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(bApply, &QPushButton::clicked, this, [this] { ApplyClick(); });

  // Loading a fresh event that starts now gives each control a defined value. It comes last
  // because LoadControls and UpdateStates reach into all the pages, and pointers such as bOpenDoc
  // or lvAddrs are not set before their Build method has run.
  TTimeTemplate empty;
  empty.SetStart(LocalNowFT());
  SetData(empty);
  Book->setCurrentWidget(tsGeneral);
}

// Covers each way an editor ends, be it closing, leaving scope or deletion at shutdown, so the
// list never keeps a pointer to a destroyed editor.
TEventEdit::~TEventEdit() { std::erase(Editors(), this); }

bool TEventEdit::eventFilter(QObject *Watched, QEvent *Event) {
  // For anything that is not a tree the cast gives null, and a tree must also be one of the two
  // action lists; other events go to QDialog unchanged.
  auto *list = qobject_cast<QTreeWidget *>(Watched);
  if (list && (list == lStartActions || list == lEndActions)) {
    if (Event->type() == QEvent::FocusIn) {
      // Entering a list selects its first row.
      if (!list->currentItem() && list->topLevelItemCount()) list->setCurrentItem(list->topLevelItem(0));
    } else if (Event->type() == QEvent::KeyPress) {
      auto *key = static_cast<QKeyEvent *>(Event);
      // Leaves Ctrl and Shift as the only modifiers compared, so the keypad flag of a keypad
      // Insert does no harm. Equality then demands exactly one of them: Ctrl+Shift+Insert matches
      // neither copy nor paste.
      const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
      if (key->key() == Qt::Key_Insert && mods == Qt::ControlModifier) {
        CopyAction(list);
        // Returning true ends the handling, so the tree does not react to the same key as well.
        return true;
      }
      if (key->key() == Qt::Key_Insert && mods == Qt::ShiftModifier) {
        PasteActions(list);
        return true;
      }
      if (key->key() == Qt::Key_Delete && mods == Qt::ShiftModifier) {
        // Copying comes before deleting because CopyAction takes its text from the row that
        // DeleteActions removes.
        CopyAction(list);
        DeleteActions(list);
        return true;
      }
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TEventEdit::BuildGeneral() {
  tsGeneral = Named(new QWidget, "tsGeneral");
  auto *g = new QGridLayout(tsGeneral);
  eName = Named(new QPlainTextEdit(tsGeneral), "eName");
  eName->setMaximumHeight(70);
  cbPriority = Combo(tsGeneral, "cbPriority",
                     {QStringLiteral("Highest"), QStringLiteral("High"), QStringLiteral("Normal"),
                      QStringLiteral("Low"), QStringLiteral("Lowest")},
                     2);
  lbStart = new QLabel(QStringLiteral("Start:"), tsGeneral);
  dtStart = DateEdit(tsGeneral, "dtStart");
  lbAt = new QLabel(QStringLiteral("at"), tsGeneral);
  dtStartTime = TimeEdit(tsGeneral, "dtStartTime");
  lStartAfter = new QLabel(QStringLiteral("Start in:"), tsGeneral);
  eStartIn = Spin(tsGeneral, "eStartIn", 1, 1000000000, 1);
  cbStartInType = Combo(tsGeneral, "cbStartInType", kSixUnits, 2);
  cbStartAtEnabled = Check(tsGeneral, "cbStartAtEnabled", "at");
  dtAfter = TimeEdit(tsGeneral, "dtAfter");
  eDuration = Spin(tsGeneral, "eDuration", 1, 1000000000, 1);
  cbDurationTime = Combo(tsGeneral, "cbDurationTime", kSixUnits, 2);
  cbNotify = Check(tsGeneral, "cbNotify", "Notify me about this event");
  // Starts at 0, unlike the other amounts on this page, so a notice exactly at the start can be
  // chosen.
  eNotifyTime = Spin(tsGeneral, "eNotifyTime", 0, 86400, 1);
  cbNotifyTime = Combo(tsGeneral, "cbNotifyTime", {kSixUnits[0], kSixUnits[1], kSixUnits[2], kSixUnits[3]}, 1);
  lbNotifyPostfix = new QLabel(QStringLiteral("before it starts"), tsGeneral);
  bEditNotification =
      Named(new QPushButton(QStringLiteral("Notification parameters..."), tsGeneral), "bEditNotification");
  cbNotifyPast = Check(tsGeneral, "cbNotifyPast", "Notify about up to");
  ePastCount = Spin(tsGeneral, "ePastCount", 1, 20000000, 1);
  lPastNotify = new QLabel(QStringLiteral("missed events on startup"), tsGeneral);
  cbExecPast = Check(tsGeneral, "cbExecPast", "&Execute actions for missed events");
  cbEnabled = Check(tsGeneral, "cbEnabled", "Enabled");
  // r is the grid row being filled. The last widget of a row uses r++ to move on, so a widget
  // added after it lands one row lower; new widgets belong before that line.
  int r = 0;
  auto *description = new QLabel(QStringLiteral("&Description:"), tsGeneral);
  description->setBuddy(eName);
  g->addWidget(description, r++, 0, 1, 5);
  g->addWidget(eName, r++, 0, 1, 5);
  g->addWidget(new QLabel(QStringLiteral("Priority:"), tsGeneral), r, 0);
  g->addWidget(cbPriority, r++, 1);
  g->addWidget(lbStart, r, 0);
  g->addWidget(dtStart, r, 1);
  g->addWidget(lbAt, r, 2, Qt::AlignRight);
  g->addWidget(dtStartTime, r, 3);
  // The relative start takes the place of the absolute one.
  g->addWidget(lStartAfter, r, 0);
  g->addWidget(eStartIn, r, 1);
  g->addWidget(cbStartInType, r, 2);
  g->addWidget(cbStartAtEnabled, r, 3);
  g->addWidget(dtAfter, r++, 4);
  g->addWidget(new QLabel(QStringLiteral("Duration:"), tsGeneral), r, 0);
  g->addWidget(eDuration, r, 1);
  g->addWidget(cbDurationTime, r++, 2);
  g->addWidget(cbNotify, r++, 0, 1, 3);
  g->addWidget(eNotifyTime, r, 1);
  g->addWidget(cbNotifyTime, r, 2);
  g->addWidget(lbNotifyPostfix, r++, 3);
  g->addWidget(bEditNotification, r++, 1, 1, 2);
  g->addWidget(cbNotifyPast, r, 0);
  g->addWidget(ePastCount, r, 1);
  g->addWidget(lPastNotify, r++, 2, 1, 3);
  g->addWidget(cbExecPast, r++, 0, 1, 4);
  g->addWidget(cbEnabled, r++, 0, 1, 2);
  g->setRowStretch(r, 1);
  Book->addTab(tsGeneral, QStringLiteral("General"));
  // These signals also fire while LoadControls fills the page, where UpdateStates returns at once
  // because of fLoading.
  connect(cbNotify, &QCheckBox::toggled, this, [this] { UpdateStates(); });
  connect(cbNotifyPast, &QCheckBox::toggled, this, [this] { UpdateStates(); });
  connect(cbEnabled, &QCheckBox::toggled, this, [this] { UpdateStates(); });
  connect(cbStartInType, &QComboBox::currentIndexChanged, this, [this] { UpdateStates(); });
  connect(bEditNotification, &QPushButton::clicked, this, [this] { EditNotification(); });
}

void TEventEdit::BuildRecurrence() {
  tsLimit = Named(new QWidget, "tsLimit");
  auto *v = new QVBoxLayout(tsLimit);
  auto *top = new QHBoxLayout;
  cbRepeat = Check(tsLimit, "cbRepeat", "Repeat this event every");
  eRepeatFreq = Spin(tsLimit, "eRepeatFreq", 1, 1000000, 1);
  // The index is stored as the repeat type and compared with the tttb constants in UpdateStates
  // and UpdateStartControls' sibling box, so the entries must keep the order of those constants.
  // Days, index 3, is preselected.
  cbRepeatType = Combo(tsLimit, "cbRepeatType",
                       {QStringLiteral("Second(s)"), QStringLiteral("Minute(s)"), QStringLiteral("Hour(s)"),
                        QStringLiteral("Day(s)"), QStringLiteral("Week(s)"), QStringLiteral("Month(s)"),
                        QStringLiteral("Year(s)")},
                       3);
  top->addWidget(cbRepeat);
  top->addWidget(eRepeatFreq);
  top->addWidget(cbRepeatType);
  top->addStretch();
  v->addLayout(top);

  // Stacks four pages of which one is visible; UpdateStates picks it by the repeat unit. Each page
  // is its own parent for radio buttons, so the weekly, monthly and yearly choices stay
  // independent and are all kept when the unit changes.
  nbFreq = Named(new QStackedWidget(tsLimit), "nbFreq");
  tsWeekly = Named(new QWidget, "tsWeekly");
  auto *weekly = new QGridLayout(tsWeekly);
  rbWeekDays = Radio(tsWeekly, "rbWeekDays", "on these week days");
  clbWeekDays = Named(new QListWidget(tsWeekly), "clbWeekDays");
  rbWeekAdvanced = Radio(tsWeekly, "rbWeekAdvanced", "accordingly to Advanced settings");
  weekly->addWidget(rbWeekDays, 0, 0, Qt::AlignTop);
  weekly->addWidget(clbWeekDays, 0, 1);
  weekly->addWidget(rbWeekAdvanced, 1, 0, 1, 2);
  tsMonthly = Named(new QWidget, "tsMonthly");
  auto *monthly = new QGridLayout(tsMonthly);
  rbMonthDay = Radio(tsMonthly, "rbMonthDay", "on");
  eMonthlyDay = Spin(tsMonthly, "eMonthlyDay", 1, 31, 1);
  cbMonthlyDayType = Combo(tsMonthly, "cbMonthlyDayType",
                           {QStringLiteral("day of the month"), QStringLiteral("day before the end of the month"),
                            QStringLiteral("working day"), QStringLiteral("non-working day"),
                            QStringLiteral("working day before the end"),
                            QStringLiteral("non-working day before the end")},
                           0);
  rbMonthWDay = Radio(tsMonthly, "rbMonthWDay", "on");
  cbMonthWDayNo = Combo(tsMonthly, "cbMonthWDayNo", kOrdinals, 0);
  // The day names stand in fixed order from Monday at 0, not in the configured row order of the
  // week day check list, because the index itself is stored.
  cbMonthWDay = Combo(tsMonthly, "cbMonthWDay", DayNames(), 0);
  rbMonthlyAdvanced = Radio(tsMonthly, "rbMonthlyAdvanced", "accordingly to Advanced settings");
  monthly->addWidget(rbMonthDay, 0, 0);
  monthly->addWidget(eMonthlyDay, 0, 1);
  monthly->addWidget(cbMonthlyDayType, 0, 2);
  monthly->addWidget(rbMonthWDay, 1, 0);
  monthly->addWidget(cbMonthWDayNo, 1, 1);
  monthly->addWidget(cbMonthWDay, 1, 2);
  monthly->addWidget(rbMonthlyAdvanced, 2, 0, 1, 3);
  monthly->setRowStretch(3, 1);
  tsYearly = Named(new QWidget, "tsYearly");
  auto *yearly = new QGridLayout(tsYearly);
  rbYearDayMonth = Radio(tsYearly, "rbYearDayMonth", "on");
  eYearDayMonth = Spin(tsYearly, "eYearDayMonth", 1, 31, 1);
  cbYearDayMonth = Combo(tsYearly, "cbYearDayMonth", MonthNames(), 0);
  rbYearDay = Radio(tsYearly, "rbYearDay", "on");
  // 366 leaves room for the last day of a leap year.
  eYearDay = Spin(tsYearly, "eYearDay", 1, 366, 1);
  cbYearDayType = Combo(tsYearly, "cbYearDayType",
                        {QStringLiteral("day of the year"), QStringLiteral("day before the end of the year"),
                         QStringLiteral("working day of the year"), QStringLiteral("non-working day of the year"),
                         QStringLiteral("working day before the end"),
                         QStringLiteral("non-working day before the end")},
                        0);
  rbYearWDay = Radio(tsYearly, "rbYearWDay", "on");
  cbYearWDayNo = Combo(tsYearly, "cbYearWDayNo", kOrdinals, 0);
  // The two extra entries follow the seven day names, so 0 to 6 is a week day, 7 a working day and
  // 8 a non-working day.
  cbYearWDay = Combo(tsYearly, "cbYearWDay",
                     DayNames() << QStringLiteral("working day") << QStringLiteral("non-working day"), 0);
  cbYearWDayMonth = Combo(tsYearly, "cbYearWDayMonth", MonthNames(), 0);
  rbYearAdvanced = Radio(tsYearly, "rbYearAdvanced", "accordingly to Advanced settings");
  yearly->addWidget(rbYearDayMonth, 0, 0);
  yearly->addWidget(eYearDayMonth, 0, 1);
  yearly->addWidget(new QLabel(QStringLiteral("day of "), tsYearly), 0, 2);
  yearly->addWidget(cbYearDayMonth, 0, 3);
  yearly->addWidget(rbYearDay, 1, 0);
  yearly->addWidget(eYearDay, 1, 1);
  yearly->addWidget(cbYearDayType, 1, 2, 1, 2);
  yearly->addWidget(rbYearWDay, 2, 0);
  yearly->addWidget(cbYearWDayNo, 2, 1);
  yearly->addWidget(cbYearWDay, 2, 2);
  yearly->addWidget(new QLabel(QStringLiteral("of"), tsYearly), 2, 3);
  yearly->addWidget(cbYearWDayMonth, 2, 4);
  yearly->addWidget(rbYearAdvanced, 3, 0, 1, 5);
  yearly->setRowStretch(4, 1);
  // Serves as the page for each unit without one of its own, that is seconds, minutes, hours and
  // days.
  tsDaily = Named(new QWidget, "tsDaily");
  auto *daily = new QVBoxLayout(tsDaily);
  auto *hint =
      new QLabel(QStringLiteral("Use the Advanced tab to determine precisely when this event should occur"), tsDaily);
  hint->setWordWrap(true);
  daily->addWidget(hint);
  daily->addStretch();
  for (QWidget *page : {tsWeekly, tsMonthly, tsYearly, tsDaily}) nbFreq->addWidget(page);
  v->addWidget(nbFreq);

  gbStop = Named(new QGroupBox(QStringLiteral("Stop repeating this event"), tsLimit), "gbStop");
  auto *stop = new QGridLayout(gbStop);
  rbStopNever = Radio(gbStop, "rbStopNever", "Never");
  rbStopAfter = Radio(gbStop, "rbStopAfter", "After ");
  eStopCount = Spin(gbStop, "eStopCount", 1, 1000000000, 10);
  rbStopDate = Radio(gbStop, "rbStopDate", "On");
  dtStopDate = DateEdit(gbStop, "dtStopDate");
  dtStopTime = TimeEdit(gbStop, "dtStopTime");
  stop->addWidget(rbStopNever, 0, 0);
  stop->addWidget(rbStopAfter, 1, 0);
  stop->addWidget(eStopCount, 1, 1);
  // The count is of the repeats after the first time, which always happens.
  stop->addWidget(Named(new QLabel(QStringLiteral("repeats after the first time"), gbStop), "lStopCount"), 1, 2);
  stop->addWidget(rbStopDate, 2, 0);
  stop->addWidget(dtStopDate, 2, 1);
  stop->addWidget(dtStopTime, 2, 2);
  v->addWidget(gbStop);
  // The template link is loaded and stored unchanged; the window does not offer it.
  cbLinkTpl = Check(tsLimit, "cbLinkTpl", "Link to the selected template");
  cbLinkTpl->hide();
  Book->addTab(tsLimit, QStringLiteral("Recurrence"));
  // This handler does more than refresh states, so it needs its own fLoading test: setChecked in
  // LoadControls fires it too, and the loaded time would be replaced.
  connect(cbRepeat, &QCheckBox::toggled, this, [this](bool On) {
    if (fLoading) return;
    // A new repeat starts at the start's time of day.
    if (On && !fModel.Working().Recur()) {
      // Reads the whole frame, changes one value and loads it again, so that what the user has
      // already set on the Advanced page is kept. Recur is asked of the event as loaded or last
      // applied; an event that already repeats keeps its own time.
      TTimeFrameForm f = TimeFilter->Data();
      f.TimeAt = FTOfTime(dtStartTime->time());
      TimeFilter->SetData(f);
    }
    UpdateStates();
  });
  connect(cbRepeatType, &QComboBox::currentIndexChanged, this, [this] { UpdateStates(); });
  for (QRadioButton *b : {rbWeekDays, rbWeekAdvanced, rbMonthDay, rbMonthWDay, rbMonthlyAdvanced, rbYearDayMonth,
                          rbYearDay, rbYearWDay, rbYearAdvanced})
    connect(b, &QRadioButton::toggled, this, [this] { UpdateStates(); });
}

QMenu *TEventEdit::ActionClassMenu(bool ToStart, QWidget *Parent) {
  auto *menu = new QMenu(QStringLiteral("&Add"), Parent);
  // The menu is built anew on each opening. Every registered action is created for a moment, only
  // to learn its type and its name.
  for (int id : RegisteredTimeActionIDs()) {
    std::unique_ptr<TTimeAction> a = CreateTimeAction(id);
    if (!a) continue;
    // The do-nothing action is the separator; the program's own actions
    // built on it are not offered.
    if (dynamic_cast<TZeroAction *>(a.get())) {
      if (id == 0) menu->addSeparator();
      continue;
    }
    const std::u16string name = a->GetNameW();
    // An action without a name cannot be offered as a command, so it is shown as a separator
    // instead.
    if (name.empty()) {
      menu->addSeparator();
      continue;
    }
    // The command remembers the number, not the object, because the sample is destroyed at the end
    // of this pass; AddAction creates its own instance when the command is chosen.
    menu->addAction(Q(name), this, [this, id, ToStart] { AddAction(id, ToStart); });
  }
  return menu;
}

void TEventEdit::BuildActions() {
  tsActions = Named(new QWidget, "tsActions");
  auto *v = new QVBoxLayout(tsActions);
  const QStringList columns = {QStringLiteral("Action"), QStringLiteral("Parameters")};
  // Builds one of the two like boxes and wires it up. List, Add, Edit and Del are references to
  // members, so the call also sets the pointers that UpdateStates uses; Start tells the new
  // commands which list they add to.
  auto group = [&](const char *Title, QTreeWidget *&List, const char *ListName, QPushButton *&Add,
                   QPushButton *&Edit, QPushButton *&Del, bool Start) {
    auto *box = new QGroupBox(QLatin1String(Title), tsActions);
    auto *h = new QHBoxLayout(box);
    List = ReportView(box, ListName, columns, true);
    List->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *buttons = new QVBoxLayout;
    Add = new QPushButton(QStringLiteral("Add"), box);
    Edit = new QPushButton(QStringLiteral("Edit"), box);
    Del = new QPushButton(QStringLiteral("Delete"), box);
    buttons->addWidget(Add);
    buttons->addWidget(Edit);
    buttons->addWidget(Del);
    buttons->addStretch();
    h->addWidget(List);
    h->addLayout(buttons);
    v->addWidget(box);
    // The slots run long after this call has ended, so they capture these pointer values and not
    // the parameters.
    QTreeWidget *list = List;
    QPushButton *add = Add;
    connect(Add, &QPushButton::clicked, this, [this, add, Start] {
      QMenu *menu = ActionClassMenu(Start, this);
      // popup returns at once, so the menu cannot live on the stack. Deleting itself on closing
      // keeps a click on Add from leaving one more menu behind under the editor.
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popup(add->mapToGlobal(QPoint(0, add->height())));
    });
    connect(Del, &QPushButton::clicked, this, [this, list] { DeleteActions(list); });
    connect(Edit, &QPushButton::clicked, this, [this, list] {
      QTreeWidgetItem *item = list->currentItem();
      if (!item) return;
      // Editing works on a temporary action read from the row's line. A cancelled dialog leaves
      // the row as it was, and so does a line that no known action class can read.
      std::unique_ptr<TTimeAction> a = ReadTimeActionLine(U(item->data(0, Qt::UserRole).toString()));
      if (!a || !a->Edit(nullptr)) return;
      // The line is what ReadControls stores, the second column merely shows it, so both have to
      // be updated together. The first column stays: editing does not change the kind of action.
      item->setData(0, Qt::UserRole, Q(TimeActionLine(*a)));
      item->setText(1, Q(a->GetText()));
    });
    connect(List, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateStates(); });
    connect(List, &QTreeWidget::customContextMenuRequested, this, [this, list, Start](const QPoint &P) {
      // Comes before currentItem is read, because gaining the focus lets eventFilter select the
      // first row when none is current, and the commands below then have a row to act on.
      list->setFocus();
      QMenu menu(this);
      menu.addMenu(ActionClassMenu(Start, &menu));
      QTreeWidgetItem *item = list->currentItem();
      // Without a current row this is -1, which disables both moves. Of three rows, row 0 can go
      // only down, row 2 only up and row 1 either way.
      const int row = item ? list->indexOfTopLevelItem(item) : -1;
      menu.addAction(QStringLiteral("&Delete"), this, [this, list] { DeleteActions(list); })->setEnabled(item);
      menu.addAction(QStringLiteral("&Copy"), this, [this, list] { CopyAction(list); })->setEnabled(item);
      menu.addAction(QStringLiteral("C&ut"), this, [this, list] {
            CopyAction(list);
            DeleteActions(list);
          })->setEnabled(item);
      // Enabled only when the clipboard holds text in the form of actions, so arbitrary text does
      // not offer a paste that adds nothing.
      menu.addAction(QStringLiteral("&Paste"), this, [this, list] { PasteActions(list); })
          ->setEnabled(HasActionClipboardText(U(QApplication::clipboard()->text())));
      menu.addAction(QStringLiteral("Move up"), this, [this, list] { MoveAction(list, -1); })->setEnabled(row > 0);
      menu.addAction(QStringLiteral("Move Down"), this, [this, list] { MoveAction(list, 1); })
          ->setEnabled(row >= 0 && row < list->topLevelItemCount() - 1);
      menu.exec(list->viewport()->mapToGlobal(P));
    });
    // Feeds the keyboard commands and the focus event to eventFilter, which compares the sender
    // with lStartActions and lEndActions.
    List->installEventFilter(this);
  };
  group("Execute these actions when event starts", lStartActions, "lStartActions", bAddStartAction, bEditStartAction,
        bDelStartAction, true);
  group("Execute these actions when event finishes", lEndActions, "lEndActions", bAddEndAction, bEditEndAction,
        bDelEndAction, false);
  Book->addTab(tsActions, QStringLiteral("Actions"));
}

void TEventEdit::BuildLinks() {
  tsLinks = Named(new QWidget, "tsLinks");
  auto *v = new QVBoxLayout(tsLinks);
  auto *docs = new QGroupBox(QStringLiteral("Documents"), tsLinks);
  auto *dh = new QHBoxLayout(docs);
  // The URL column is more than display: ReadControls stores its text as the document and the Edit
  // command parses it. The other three columns are worked out from it and are not stored.
  lvDocs = ReportView(docs, "lvDocs",
                      {QStringLiteral("Document"), QStringLiteral("Date"), QStringLiteral("Size"),
                       QStringLiteral("URL")},
                      true);
  bAddDoc = Named(new QPushButton(QStringLiteral("Add"), docs), "bAddDoc");
  bOpenDoc = Named(new QPushButton(QStringLiteral("Edit"), docs), "bOpenDoc");
  bDelDoc = Named(new QPushButton(QStringLiteral("Delete"), docs), "bDelDoc");
  auto *db = new QVBoxLayout;
  db->addWidget(bAddDoc);
  db->addWidget(bOpenDoc);
  db->addWidget(bDelDoc);
  db->addStretch();
  dh->addWidget(lvDocs);
  dh->addLayout(db);
  auto *persons = new QGroupBox(QStringLiteral("Persons"), tsLinks);
  auto *ph = new QHBoxLayout(persons);
  lvAddrs = ReportView(persons, "lvAddrs", {QStringLiteral("Name"), QStringLiteral("E-Mail")}, true);
  bAddAddr = Named(new QPushButton(QStringLiteral("Add"), persons), "bAddAddr");
  bEditAddr = Named(new QPushButton(QStringLiteral("Edit"), persons), "bEditAddr");
  bDelAddr = Named(new QPushButton(QStringLiteral("Delete"), persons), "bDelAddr");
  auto *pb = new QVBoxLayout;
  pb->addWidget(bAddAddr);
  pb->addWidget(bEditAddr);
  pb->addWidget(bDelAddr);
  pb->addStretch();
  ph->addWidget(lvAddrs);
  ph->addLayout(pb);
  v->addWidget(docs);
  v->addWidget(persons);
  Book->addTab(tsLinks, QStringLiteral("Links"));

  // One menu belongs to the editor and serves both the Add button and the pop-up of the document
  // list, so a new command here appears in both.
  auto *pmLinks = new QMenu(this);
  pmLinks->addAction(QStringLiteral("Add a file"), this, [this] {
    const QStringList files = FileDialogList(Q(GetLngString(1932)), LastDocumentFolder(), QString(), true, this, true,
                                             QString(), QString());
    if (files.isEmpty()) return;
    // Remembered from the first chosen file, so the next file dialog of any event editor opens
    // there; cancelling does not change it.
    LastDocumentFolder() = QFileInfo(files.first()).absolutePath();
    std::vector<std::u16string> urls;
    for (const QString &f : files) urls.push_back(FileLink(U(f)));
    AddUrls(urls);
    lvDocs->setFocus();
  });
  pmLinks->addAction(QStringLiteral("Add an URL"), this, [this] {
    bool ok = false;
    const QString url = QInputDialog::getText(this, Q(GetLngString(1934)), Q(GetLngString(1935)), QLineEdit::Normal,
                                              QStringLiteral("http://"), &ok);
    // A prefix left as it was counts as nothing entered. A completely cleared field passes this
    // test and is dropped by AddUrls.
    if (ok && url != QStringLiteral("http://")) AddUrls({U(url)});
  });
  pmLinks->addAction(QStringLiteral("Add messages"), this, [this] { AddMessagesClick(); });
  pmLinks->addAction(QStringLiteral("Paste URL(s)"), this, [this] {
    std::vector<std::u16string> urls;
    // Each line of the clipboard becomes a document. Blank lines are left out and spaces around an
    // address are cut off, so text copied from a message can be pasted as it is.
    for (const std::u16string &line : SplitLinesW(U(QApplication::clipboard()->text())))
      if (!TrimW(line).empty()) urls.push_back(TrimW(line));
    AddUrls(urls);
  });
  connect(bAddDoc, &QPushButton::clicked, this,
          [this, pmLinks] { pmLinks->popup(bAddDoc->mapToGlobal(QPoint(0, bAddDoc->height()))); });
  connect(bDelDoc, &QPushButton::clicked, this, [this] { DeleteSelectedRows(lvDocs); });
  connect(bOpenDoc, &QPushButton::clicked, this, [this] {
    QTreeWidgetItem *item = lvDocs->currentItem();
    if (!item) return;
    // Recomputes all four columns from the new address, so the caption, date and size cannot go on
    // describing the old document.
    auto rewrite = [item](const std::u16string &Url) {
      const TDocumentRow row = DocumentRow(Url);
      item->setText(0, Q(row.Caption));
      item->setText(1, Q(row.Date));
      item->setText(2, Q(row.Size));
      item->setText(3, Q(row.Url));
    };
    // The kind of link decides how it is edited. When no container comes back, or one that is no
    // file link, dynamic_cast gives null and the address is edited as plain text further down.
    std::unique_ptr<TURLContainer> link = CreateURLContainer(U(item->text(3)));
    if (dynamic_cast<TURLFile *>(link.get())) {
      // A file link: another file takes its place.
      const QString current = Q(link->GetWStr(urlv::FullPath));
      QString file;
      // Opens in the folder last chosen; before the first choice of the run it starts in the
      // folder of the present file.
      if (FileDialog(Q(GetLngString(1933)), LastDocumentFolder().isEmpty() ? QFileInfo(current).absolutePath()
                                                                          : LastDocumentFolder(),
                     current, file, this, true, QString(), QString())) {
        LastDocumentFolder() = QFileInfo(file).absolutePath();
        rewrite(FileLink(U(file)));
      }
      return;
    }
    bool ok = false;
    const QString url = QInputDialog::getText(this, Q(GetLngString(1934)), Q(GetLngString(1935)), QLineEdit::Normal,
                                              item->text(3), &ok);
    // An unchanged address is not written back, which spares building the row again.
    if (ok && url != item->text(3)) rewrite(U(url));
  });
  // click does nothing on a disabled button, so a double click obeys the same rule of exactly one
  // selected document as the button does.
  connect(lvDocs, &QTreeWidget::itemDoubleClicked, bOpenDoc, &QPushButton::click);
  connect(bAddAddr, &QPushButton::clicked, this, [this] { AddPersons(EventLinkServices().PickPersons()); });
  connect(bDelAddr, &QPushButton::clicked, this, [this] { DeleteSelectedRows(lvAddrs); });
  connect(bEditAddr, &QPushButton::clicked, this, [this] { EditPerson(); });
  connect(lvAddrs, &QTreeWidget::itemDoubleClicked, this, [this] { EditPerson(); });
  for (QTreeWidget *list : {lvDocs, lvAddrs})
    connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateStates(); });
  // The documents' pop-up: the Add menu's commands, then Edit and Delete of the selection.
  lvDocs->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lvDocs, &QTreeWidget::customContextMenuRequested, this, [this, pmLinks](const QPoint &P) {
    QMenu menu(this);
    // Adds the same action objects, which still belong to pmLinks, so the end of this temporary
    // menu does not delete them.
    menu.addActions(pmLinks->actions());
    menu.addSeparator();
    // Edit needs one clear target while Delete takes any number, the same conditions that
    // UpdateStates applies to the buttons.
    const qsizetype selected = lvDocs->selectedItems().size();
    menu.addAction(QStringLiteral("Edit"), bOpenDoc, &QPushButton::click)->setEnabled(selected == 1);
    menu.addAction(QStringLiteral("Delete"), this, [this] { DeleteSelectedRows(lvDocs); })->setEnabled(selected > 0);
    menu.exec(lvDocs->viewport()->mapToGlobal(P));
  });
  // The persons' pop-up: their links go to and come from the clipboard.
  lvAddrs->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lvAddrs, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &P) {
    QMenu menu(this);
    const qsizetype selected = lvAddrs->selectedItems().size();
    menu.addAction(QStringLiteral("&Add..."), bAddAddr, &QPushButton::click);
    menu.addAction(QStringLiteral("&Edit"), this, [this] { EditPerson(); })->setEnabled(selected == 1);
    menu.addAction(QStringLiteral("&Copy"), this, [this] { CopyPersons(); })->setEnabled(selected > 0);
    menu.addAction(QStringLiteral("C&ut"), this, [this] {
          // The links are read from the selected rows, so they have to be copied before the rows
          // go.
          CopyPersons();
          DeleteSelectedRows(lvAddrs);
        })->setEnabled(selected > 0);
    menu.addAction(QStringLiteral("&Paste URLs"), this, [this] {
          AddPersons(U(QApplication::clipboard()->text()));
        })->setEnabled(!QApplication::clipboard()->text().isEmpty());
    menu.addAction(QStringLiteral("&Delete"), this, [this] { DeleteSelectedRows(lvAddrs); })->setEnabled(selected > 0);
    menu.exec(lvAddrs->viewport()->mapToGlobal(P));
  });
}

// Walks the rows from top to bottom instead of asking for the selection, so the links keep the
// order on screen. Joined by line breaks they fit "Paste URLs", where AddPersons splits them
// again. With nothing selected the clipboard keeps its content.
void TEventEdit::CopyPersons() {
  QStringList links;
  for (int i = 0; i < lvAddrs->topLevelItemCount(); ++i)
    if (lvAddrs->topLevelItem(i)->isSelected()) links << lvAddrs->topLevelItem(i)->data(0, Qt::UserRole).toString();
  if (!links.isEmpty()) QApplication::clipboard()->setText(links.join(QStringLiteral("\r\n")));
}

void TEventEdit::BuildCategories() {
  tsCategory = Named(new QWidget, "tsCategory");
  auto *h = new QHBoxLayout(tsCategory);
  clbCategory = Named(new QListWidget(tsCategory), "clbCategory");
  bNewCategory = Named(new QPushButton(QStringLiteral("&New"), tsCategory), "bNewCategory");
  bEditCategory = Named(new QPushButton(QStringLiteral("&Edit"), tsCategory), "bEditCategory");
  bDelCategory = Named(new QPushButton(QStringLiteral("&Delete"), tsCategory), "bDelCategory");
  auto *b = new QVBoxLayout;
  b->addWidget(bNewCategory);
  b->addWidget(bEditCategory);
  b->addWidget(bDelCategory);
  b->addStretch();
  h->addWidget(clbCategory);
  h->addLayout(b);
  Book->addTab(tsCategory, QStringLiteral("Categories"));
  // No rows are added here. FillCategories fills the list when an event is loaded and again
  // whenever a category changes in any editor.
  connect(bNewCategory, &QPushButton::clicked, this, [this] { NewCategory(); });
  connect(bEditCategory, &QPushButton::clicked, this, [this] { EditSelectedCategory(); });
  connect(clbCategory, &QListWidget::itemDoubleClicked, this, [this] { EditSelectedCategory(); });
  connect(bDelCategory, &QPushButton::clicked, this, [this] { DeleteSelectedCategory(); });
}

void TEventEdit::BuildAccess() {
  tsAccess = Named(new QWidget, "tsAccess");
  auto *v = new QVBoxLayout(tsAccess);
  auto *box = new QGroupBox(QStringLiteral("This event is available for"), tsAccess);
  auto *b = new QVBoxLayout(box);
  rbAccessAll = Radio(box, "rbAccessAll", "All accounts");
  rbAccessAdmin = Radio(box, "rbAccessAdmin", "Administrator accounts only");
  rbAccessSpec = Radio(box, "rbAccessSpec", "Accounts below:");
  lvAccess = ReportView(box, "lvAccess",
                        {QStringLiteral("Account/Group"), QStringLiteral("Execute"), QStringLiteral("Edit")}, false);
  lvAccess->header()->setSectionResizeMode(QHeaderView::Fixed);
  lvAccess->setColumnWidth(0, 200);
  lvAccess->setColumnWidth(1, 80);
  lvAccess->setColumnWidth(2, 70);
  // Sorting moves the rows on screen, so a row's position says nothing about its place in
  // fAccessRows. Each item carries its index there under Qt::UserRole, and lookups must go through
  // that.
  lvAccess->setSortingEnabled(true);
  lvAccess->sortByColumn(0, Qt::AscendingOrder);
  b->addWidget(rbAccessAll);
  b->addWidget(rbAccessAdmin);
  b->addWidget(rbAccessSpec);
  b->addWidget(lvAccess);
  v->addWidget(box);
  Book->addTab(tsAccess, QStringLiteral("Access"));
  connect(rbAccessSpec, &QRadioButton::toggled, this, [this](bool On) { lvAccess->setEnabled(On); });
  // The column clicked decides which right changes; ToggleAccess ignores a click on the name.
  connect(lvAccess, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *Item, int Column) {
    ToggleAccess(Item->data(0, Qt::UserRole).toInt(), Column);
  });
}

void TEventEdit::FillAccess() {
  // Without the page the tab is hidden and AccessPage is false, which makes ReadControls leave the
  // access mode and list of the event exactly as they were loaded.
  const bool page = HasAccessPage();
  fModel.AccessPage = page;
  Book->setTabVisible(Book->indexOf(tsAccess), page);
  lvAccess->clear();
  fAccessRows.clear();
  if (!page) {
    rbAccessAll->setChecked(true);
    return;
  }
  // 1 stands for administrators and 2 for the list; other values, 0 included, mean all accounts.
  // ReadControls writes the same three numbers back.
  const int mode = fModel.Form.AccessMode;
  (mode == 1 ? rbAccessAdmin : mode == 2 ? rbAccessSpec : rbAccessAll)->setChecked(true);
  const bool restricted = AccessRestricted();
  rbAccessAll->setEnabled(!restricted);
  rbAccessAdmin->setEnabled(!restricted);
  // Comes after the stored mode was applied and overrides it: under restriction the first two
  // choices are greyed, so the third must be the one in force.
  if (restricted) rbAccessSpec->setChecked(true);
  // Set directly because toggled fires only on a change; when the button already had this state
  // the connected slot does not run.
  lvAccess->setEnabled(rbAccessSpec->isChecked());
  fAccessRows = AccessRows(fModel.Form.AccessList);
  for (std::size_t i = 0; i < fAccessRows.size(); ++i) {
    auto *item = new QTreeWidgetItem(lvAccess);
    item->setText(0, Q(fAccessRows[i].Caption));
    item->setText(1, fAccessRows[i].Exec ? QStringLiteral("+") : QString());
    item->setText(2, fAccessRows[i].Edit ? QStringLiteral("+") : QString());
    item->setTextAlignment(1, Qt::AlignCenter);
    item->setTextAlignment(2, Qt::AlignCenter);
    // This index must match fAccessRows, so both are filled in the same pass and cleared together.
    item->setData(0, Qt::UserRole, static_cast<int>(i));
  }
}

void TEventEdit::ToggleAccess(int Row, int Column) {
  // Ignores the name column and an index that fits no row, before anything is accessed.
  if (Row < 0 || Row >= static_cast<int>(fAccessRows.size()) || (Column != 1 && Column != 2)) return;
  TAccessRow &r = fAccessRows[static_cast<std::size_t>(Row)];
  // A reference into fAccessRows, so the flip changes the data from which ReadControls builds the
  // access list. The "+" set below only shows it.
  bool &mark = Column == 1 ? r.Exec : r.Edit;
  mark = !mark;
  // Looks for the item by its stored index, since sorting may have put it anywhere.
  for (int i = 0; i < lvAccess->topLevelItemCount(); ++i)
    if (QTreeWidgetItem *item = lvAccess->topLevelItem(i); item->data(0, Qt::UserRole).toInt() == Row)
      item->setText(Column, mark ? QStringLiteral("+") : QString());
}

// ---- loading and reading the pages ----

void TEventEdit::SetData(TTimeTemplate &E) {
  // The model has to derive its form first, because LoadControls reads nothing but fModel.Form.
  fModel.SetData(E);
  LoadControls();
}

// Reads the controls at the moment of the call, so the result contains whatever has been typed up
// to then. The caller owns the new template. The form inside the model is refreshed, but nothing
// is stored.
std::unique_ptr<TTimeTemplate> TEventEdit::GetData() {
  ReadControls();
  return fModel.GetData();
}

void TEventEdit::LoadControls() {
  // Setting the widgets fires their signals. The flag keeps UpdateStates and the repeat handler
  // from reacting until every page is filled.
  fLoading = true;
  const TEventForm &f = fModel.Form;
  eName->setPlainText(Q(f.Description));
  cbPriority->setCurrentIndex(f.PriorityItem);
  dtStart->setDate(DateOf(f.StartDate));
  dtStartTime->setTime(TimeOf(f.StartTime));
  eDuration->setValue(f.Duration);
  cbDurationTime->setCurrentIndex(f.DurationType);
  cbNotify->setChecked(f.Notify);
  eNotifyTime->setValue(f.NotifyTime);
  cbNotifyTime->setCurrentIndex(f.NotifyTimeType);
  cbNotifyPast->setChecked(f.NotifyPast);
  ePastCount->setValue(f.PastCount);
  cbExecPast->setChecked(f.ExecPast);
  eStartIn->setValue(f.StartIn);
  cbStartInType->setCurrentIndex(f.StartInType);
  cbStartAtEnabled->setChecked(f.StartAtEnabled);
  dtAfter->setTime(TimeOf(f.StartAt));
  cbEnabled->setChecked(f.Enabled);
  cbRepeat->setChecked(f.Repeat);
  eRepeatFreq->setValue(f.RepeatFreq);
  cbRepeatType->setCurrentIndex(f.RepeatType);
  (f.StopType == ttstCount ? rbStopAfter : f.StopType == ttstDate ? rbStopDate : rbStopNever)->setChecked(true);
  eStopCount->setValue(f.StopCount);
  dtStopDate->setDate(DateOf(f.StopDate));
  dtStopTime->setTime(TimeOf(f.StopTime));
  // The rows are made again before the ticks are set, as SetWeekDayChecks acts on existing rows
  // only.
  FillWeekDayList(clbWeekDays);
  SetWeekDayChecks(clbWeekDays, f.WeekDays);
  (f.WeeklyType == ttrtWeeklyAdv ? rbWeekAdvanced : rbWeekDays)->setChecked(true);
  (f.MonthlyType == ttrtMonthlyWDay  ? rbMonthWDay
   : f.MonthlyType == ttrtMonthlyAdv ? rbMonthlyAdvanced
                                     : rbMonthDay)
      ->setChecked(true);
  eMonthlyDay->setValue(f.MonthlyDay);
  cbMonthlyDayType->setCurrentIndex(f.MonthlyDayType);
  cbMonthWDayNo->setCurrentIndex(f.MonthlyWDayNo);
  cbMonthWDay->setCurrentIndex(f.MonthlyWDay);
  (f.YearlyType == ttrtYearlyMWDay  ? rbYearWDay
   : f.YearlyType == ttrtYearlyYDay ? rbYearDay
   : f.YearlyType == ttrtYearlyAdv  ? rbYearAdvanced
                                    : rbYearDayMonth)
      ->setChecked(true);
  eYearDayMonth->setValue(f.YearlyMDay);
  cbYearDayMonth->setCurrentIndex(f.YearlyMDMonth);
  eYearDay->setValue(f.YearlyDay);
  cbYearDayType->setCurrentIndex(f.YearlyDayType);
  cbYearWDayNo->setCurrentIndex(f.YearlyMWDayNo);
  cbYearWDay->setCurrentIndex(f.YearlyMWDay);
  cbYearWDayMonth->setCurrentIndex(f.YearlyMWDMonth);
  cbLinkTpl->setChecked(f.LinkTemplate);
  // The framer has a loading flag of its own and updates its tabs at the end of this call,
  // independent of fLoading here.
  TimeFilter->SetData(f.Frame);
  // The helpers that follow append rows. An editor is loaded more than once, first with the empty
  // event of its constructor, so the lists must be emptied or rows would add up.
  lStartActions->clear();
  lEndActions->clear();
  for (const std::u16string &line : f.StartActions) AddActionRow(lStartActions, line);
  for (const std::u16string &line : f.EndActions) AddActionRow(lEndActions, line);
  lvDocs->clear();
  lvAddrs->clear();
  AddUrls(f.Docs);
  for (const std::u16string &line : f.Persons) AddPersons(line);
  // The event's own categories are checked, not those of the last event shown.
  clbCategory->clear();
  FillCategories();
  FillAccess();
  // Has to be cleared before UpdateStates, which would otherwise return without doing anything and
  // leave the pages in the state of the previous event.
  fLoading = false;
  UpdateStates();
}

// The reverse of LoadControls: a field added to one needs its line in the other. Greyed and hidden
// controls are read too, so settings not in force are kept. The notification parameters are
// missing on purpose of design here, since EditNotification puts them into the form directly.
void TEventEdit::ReadControls() {
  TEventForm &f = fModel.Form;
  // The program's texts break lines with CR LF, the editor control with LF.
  f.Description = U(eName->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
  f.PriorityItem = cbPriority->currentIndex();
  f.StartDate = FTOfDate(dtStart->date());
  f.StartTime = FTOfTime(dtStartTime->time());
  f.Duration = eDuration->value();
  f.DurationType = cbDurationTime->currentIndex();
  f.Notify = cbNotify->isChecked();
  f.NotifyTime = eNotifyTime->value();
  f.NotifyTimeType = cbNotifyTime->currentIndex();
  f.NotifyPast = cbNotifyPast->isChecked();
  f.PastCount = ePastCount->value();
  f.ExecPast = cbExecPast->isChecked();
  f.StartIn = eStartIn->value();
  f.StartInType = cbStartInType->currentIndex();
  f.StartAtEnabled = cbStartAtEnabled->isChecked();
  f.StartAt = FTOfTime(dtAfter->time());
  f.Enabled = cbEnabled->isChecked();
  f.Repeat = cbRepeat->isChecked();
  f.RepeatFreq = eRepeatFreq->value();
  f.RepeatType = cbRepeatType->currentIndex();
  f.StopType = rbStopAfter->isChecked() ? ttstCount : rbStopDate->isChecked() ? ttstDate : ttstNever;
  f.StopCount = eStopCount->value();
  f.StopDate = FTOfDate(dtStopDate->date());
  f.StopTime = FTOfTime(dtStopTime->time());
  f.WeekDays = GetWeekDayChecks(clbWeekDays);
  f.WeeklyType = rbWeekAdvanced->isChecked() ? ttrtWeeklyAdv : ttrtWeeklyDays;
  f.MonthlyType = rbMonthWDay->isChecked()         ? ttrtMonthlyWDay
                  : rbMonthlyAdvanced->isChecked() ? ttrtMonthlyAdv
                                                   : ttrtMonthlyDay;
  f.MonthlyDay = eMonthlyDay->value();
  f.MonthlyDayType = cbMonthlyDayType->currentIndex();
  f.MonthlyWDayNo = cbMonthWDayNo->currentIndex();
  f.MonthlyWDay = cbMonthWDay->currentIndex();
  f.YearlyType = rbYearWDay->isChecked()       ? ttrtYearlyMWDay
                 : rbYearDay->isChecked()      ? ttrtYearlyYDay
                 : rbYearAdvanced->isChecked() ? ttrtYearlyAdv
                                               : ttrtYearlyMonthDay;
  f.YearlyMDay = eYearDayMonth->value();
  f.YearlyMDMonth = cbYearDayMonth->currentIndex();
  f.YearlyDay = eYearDay->value();
  f.YearlyDayType = cbYearDayType->currentIndex();
  f.YearlyMWDayNo = cbYearWDayNo->currentIndex();
  f.YearlyMWDay = cbYearWDay->currentIndex();
  f.YearlyMWDMonth = cbYearWDayMonth->currentIndex();
  f.LinkTemplate = cbLinkTpl->isChecked();
  f.Frame = TimeFilter->Data();
  // The form still holds the lists of the last load or read. Without clearing them, pressing Apply
  // twice would double the actions.
  f.StartActions.clear();
  f.EndActions.clear();
  // Takes the line kept with the row, not the visible text, so an action this program cannot read
  // goes back unchanged. The order of the rows is the stored order.
  for (int i = 0; i < lStartActions->topLevelItemCount(); ++i)
    f.StartActions.push_back(U(lStartActions->topLevelItem(i)->data(0, Qt::UserRole).toString()));
  for (int i = 0; i < lEndActions->topLevelItemCount(); ++i)
    f.EndActions.push_back(U(lEndActions->topLevelItem(i)->data(0, Qt::UserRole).toString()));
  f.Docs.clear();
  // Documents are stored by the text of the URL column, persons by the link kept with the row.
  for (int i = 0; i < lvDocs->topLevelItemCount(); ++i) f.Docs.push_back(U(lvDocs->topLevelItem(i)->text(3)));
  f.Persons.clear();
  for (int i = 0; i < lvAddrs->topLevelItemCount(); ++i)
    f.Persons.push_back(U(lvAddrs->topLevelItem(i)->data(0, Qt::UserRole).toString()));
  if (fModel.AccessPage) {
    // Done only when the page was offered. The previous list goes in together with the marked
    // rows, and the result replaces it.
    f.AccessMode = rbAccessSpec->isChecked() ? 2 : rbAccessAdmin->isChecked() ? 1 : 0;
    f.AccessList = AccessListText(fAccessRows, f.AccessList);
  }
  f.Categories.clear();
  // Collects the handles of ticked rows. The names are display only, and a category is recognised
  // again by its handle on the next load.
  for (int i = 0; i < clbCategory->count(); ++i)
    if (clbCategory->item(i)->checkState() == Qt::Checked)
      f.Categories.push_back(U(clbCategory->item(i)->data(Qt::UserRole).toString()));
}

bool TEventEdit::ShowAdvanced() {
  // The rule itself lives in the model. A throwaway model gets just the five values it is asked
  // about, so a mere question does not write into fModel.Form while the user is still choosing.
  // For each unit the buttons are reduced to advanced or not, which is why "first Monday" and "day
  // 1" are passed as the same type.
  TEventEditModel probe;
  probe.Form.Repeat = cbRepeat->isChecked();
  probe.Form.RepeatType = cbRepeatType->currentIndex();
  probe.Form.WeeklyType = rbWeekAdvanced->isChecked() ? ttrtWeeklyAdv : ttrtWeeklyDays;
  probe.Form.MonthlyType = rbMonthlyAdvanced->isChecked() ? ttrtMonthlyAdv : ttrtMonthlyDay;
  probe.Form.YearlyType = rbYearAdvanced->isChecked() ? ttrtYearlyAdv : ttrtYearlyMonthDay;
  return probe.ShowAdvanced();
}

void TEventEdit::UpdateStates() {
  // During a load the controls belong partly to the old and partly to the new event; LoadControls
  // calls this again when it is done.
  if (fLoading) return;
  const bool notify = cbNotify->isChecked();
  for (QWidget *w : std::initializer_list<QWidget *>{eNotifyTime, cbNotifyTime, bEditNotification, lbNotifyPostfix})
    w->setEnabled(notify);
  // "Execute actions for missed events" depends on the missed-events box, not on the reminder box
  // above it.
  for (QWidget *w : std::initializer_list<QWidget *>{ePastCount, lPastNotify, cbExecPast})
    w->setEnabled(cbNotifyPast->isChecked());
  const bool repeat = cbRepeat->isChecked();
  eRepeatFreq->setEnabled(repeat);
  cbRepeatType->setEnabled(repeat);
  nbFreq->setVisible(repeat);
  gbStop->setVisible(repeat);
  const int unit = cbRepeatType->currentIndex();
  // Weeks, months and years have a page of their own; shorter units and days share tsDaily with
  // its hint.
  nbFreq->setCurrentWidget(unit == tttbWeeks ? tsWeekly : unit == tttbMonths ? tsMonthly
                                                        : unit == tttbYears  ? tsYearly
                                                                             : tsDaily);
  // A repeat by days or a longer unit needs a time of day, so the Time page is offered; for
  // seconds to hours it is hidden. Calling this each time is cheap because the framer ignores an
  // unchanged value.
  TimeFilter->SetTimeVisible(unit > tttbHours);
  clbWeekDays->setEnabled(rbWeekDays->isChecked());
  eMonthlyDay->setEnabled(rbMonthDay->isChecked());
  cbMonthlyDayType->setEnabled(rbMonthDay->isChecked());
  cbMonthWDayNo->setEnabled(rbMonthWDay->isChecked());
  cbMonthWDay->setEnabled(rbMonthWDay->isChecked());
  eYearDayMonth->setEnabled(rbYearDayMonth->isChecked());
  cbYearDayMonth->setEnabled(rbYearDayMonth->isChecked());
  eYearDay->setEnabled(rbYearDay->isChecked());
  cbYearDayType->setEnabled(rbYearDay->isChecked());
  for (QWidget *w : std::initializer_list<QWidget *>{cbYearWDayNo, cbYearWDay, cbYearWDayMonth})
    w->setEnabled(rbYearWDay->isChecked());
  // Whether the Advanced page shows depends on the repeat controls just evaluated, so it appears
  // and vanishes while the user chooses.
  Book->setTabVisible(Book->indexOf(tsAdvanced), ShowAdvanced());
  for (auto [list, edit, del] : {std::tuple{lStartActions, bEditStartAction, bDelStartAction},
                                 std::tuple{lEndActions, bEditEndAction, bDelEndAction}}) {
    // A row can stay current after it was deselected, for instance by a Ctrl click, so both
    // conditions are tested.
    edit->setEnabled(list->currentItem() && list->currentItem()->isSelected());
    del->setEnabled(list->currentItem() && list->currentItem()->isSelected());
  }
  // Editing needs exactly one selected row, deleting at least one.
  bOpenDoc->setEnabled(lvDocs->selectedItems().size() == 1);
  bDelDoc->setEnabled(!lvDocs->selectedItems().isEmpty());
  bEditAddr->setEnabled(lvAddrs->selectedItems().size() == 1);
  bDelAddr->setEnabled(!lvAddrs->selectedItems().isEmpty());
  UpdateStartControls();
}

void TEventEdit::UpdateStartControls() {
  // Asked of the event, not of a control: the window offers no switch between a fixed and a
  // relative start.
  const bool dynamic = fModel.Working().DynamicStart();
  // Both sets of controls occupy the same grid row, so exactly one may be visible or they would
  // cover each other.
  for (QWidget *w : std::initializer_list<QWidget *>{lbStart, dtStart, lbAt, dtStartTime}) w->setVisible(!dynamic);
  for (QWidget *w : std::initializer_list<QWidget *>{lStartAfter, eStartIn, cbStartInType, cbStartAtEnabled, dtAfter})
    w->setVisible(dynamic);
  // A time of day fits a start in 3 days but not one in 3 hours, so it is available from days
  // upwards. The greyed values are still read by ReadControls.
  const bool dayUnits = cbStartInType->currentIndex() > tttbHours;
  cbStartAtEnabled->setEnabled(dayUnits);
  dtAfter->setEnabled(dayUnits);
}

// ---- OK and Apply ----

bool TEventEdit::OKClick() {
  // One template is built, checked and then stored, so what passes the check is exactly what goes
  // into the list.
  std::unique_ptr<TTimeTemplate> e = GetData();
  const int refusal = EventOKCheck(*e);
  if (refusal) {
    ErrorBox(GetLngString(refusal));
    // Brings the user to the cause: this refusal concerns the week days on the Recurrence page,
    // the others lead to the duration on the General page. The page must be shown before its
    // control can take the focus.
    if (refusal == 2274) {
      Book->setCurrentWidget(tsLimit);
      clbWeekDays->setFocus();
    } else {
      Book->setCurrentWidget(tsGeneral);
      eDuration->setFocus();
    }
    return false;
  }
  // A template outside the events list is only checked: its caller takes it with GetData.
  if (!TemplateMode) {
    // UpdateEvent may give null, in which case the old number stays. Otherwise the editor takes
    // over the number of the stored event, by which the functions at the end find it.
    if (TEventList *list = GlobalEventList())
      if (TTimeTemplate *stored = list->UpdateEvent(e.get())) fModel.Working().StoredID = stored->StoredID;
  }
  accept();
  return true;
}

void TEventEdit::ApplyClick() {
  // A template outside the events list never goes into it.
  if (TemplateMode) return;
  std::unique_ptr<TTimeTemplate> e = GetData();
  // The working event takes over the applied values, so later questions such as Recur see them,
  // and the next Apply continues from here.
  fModel.Working().Assign(e.get());
  // The number of the stored event is kept so that a further Apply or OK refers to the same event,
  // and ActivateEventEditor finds this window.
  if (TEventList *list = GlobalEventList())
    if (TTimeTemplate *stored = list->UpdateEvent(&fModel.Working())) fModel.Working().StoredID = stored->StoredID;
  // Optional, and called after the store, so a listener that reads the list finds the new values.
  if (OnApply) OnApply();
}

// ---- actions ----

void TEventEdit::AddActionRow(QTreeWidget *List, const std::u16string &Line) {
  auto *item = new QTreeWidgetItem(List);
  // The line is kept before anyone tries to read it, so the row can be stored again even when its
  // action is unknown here.
  item->setData(0, Qt::UserRole, Q(Line));
  if (std::unique_ptr<TTimeAction> a = ReadTimeActionLine(Line)) {
    item->setText(0, Q(a->GetNameW()));
    item->setText(1, Q(a->GetText()));
  } else {
    // An action of a class this program does not have: shown by its line, kept as it is.
    const std::size_t comma = Line.find(u',');
    // A line "9001,abc" shows as "#9001" with the parameters "abc". Without a comma, find gives
    // npos and substr takes the whole line, so "9001" shows as "#9001" with empty parameters.
    item->setText(0, Q(u"#" + Line.substr(0, comma)));
    item->setText(1, comma == std::u16string::npos ? QString() : Q(Line.substr(comma + 1)));
  }
}

void TEventEdit::AddAction(int ID, bool ToStart) {
  std::unique_ptr<TTimeAction> a = CreateTimeAction(ID);
  // An unknown number or a cancelled dialog adds nothing; the row appears only after the action
  // has been set up.
  if (!a || !a->Edit(nullptr)) return;
  QTreeWidget *list = ToStart ? lStartActions : lEndActions;
  AddActionRow(list, TimeActionLine(*a));
  UpdateStates();
}

void TEventEdit::CopyAction(QTreeWidget *List) {
  QTreeWidgetItem *item = List->currentItem();
  if (!item) return;
  // The text comes from the row's stored line and is the form that PasteActions understands, so
  // actions can go from one list or editor to another.
  QApplication::clipboard()->setText(Q(ActionLineClipboardText(U(item->data(0, Qt::UserRole).toString()))));
}

void TEventEdit::PasteActions(QTreeWidget *List) {
  // Each pasted action is turned back into a line and appended at the end, without looking for
  // duplicates. Text that holds no actions simply yields no rows.
  for (auto &a : PasteActionLines(U(QApplication::clipboard()->text()))) AddActionRow(List, TimeActionLine(*a));
  UpdateStates();
}

void TEventEdit::DeleteActions(QTreeWidget *List) {
  DeleteSelectedRows(List);
  UpdateStates();
}

void TEventEdit::MoveAction(QTreeWidget *List, int Direction) {
  QTreeWidgetItem *item = List->currentItem();
  if (!item) return;
  const int row = List->indexOfTopLevelItem(item);
  const int other = Direction < 0 ? row - 1 : row + 1;
  // The first row cannot go up nor the last one down; the keyboard has no command for this, but
  // the test keeps the method independent of its menu.
  if (other < 0 || other >= List->topLevelItemCount()) return;
  // Taking the row out does not destroy it, and the target index fits in both directions. With A,
  // B, C and A moving down, taking A leaves B, C and inserting at 1 gives B, A, C.
  QTreeWidgetItem *taken = List->takeTopLevelItem(row);
  List->insertTopLevelItem(other, taken);
  // The current row changes when an item is taken out, so it is set again and repeated moves act
  // on the same action.
  List->setCurrentItem(taken);
  List->setFocus();
}

// ---- links ----

void TEventEdit::AddUrls(const std::vector<std::u16string> &Urls) {
  // Appends to what is there and skips empty entries. The URL shown and stored is the one
  // DocumentRow gives back, which need not be the text that came in.
  for (const std::u16string &url : Urls) {
    if (url.empty()) continue;
    const TDocumentRow row = DocumentRow(url);
    auto *item = new QTreeWidgetItem(lvDocs);
    item->setText(0, Q(row.Caption));
    item->setText(1, Q(row.Date));
    item->setText(2, Q(row.Size));
    item->setText(3, Q(row.Url));
  }
}

void TEventEdit::AddPersons(const std::u16string &Lines) {
  // Accepts any number of lines, and a single line may yield several persons or none. The pick
  // dialog, the clipboard and the loaded event all pass through here, so they are split by the
  // same rules.
  for (const std::u16string &line : SplitLinesW(Lines))
    for (const TPersonRow &p : PersonRows(TrimW(line))) {
      auto *item = new QTreeWidgetItem(lvAddrs);
      item->setText(0, Q(p.Name));
      item->setText(1, Q(p.EMail));
      // The link is the stored value; name and address in the columns are taken from it.
      item->setData(0, Qt::UserRole, Q(p.Link));
    }
}

void TEventEdit::AddMessagesClick() { InfoBox(GetLngString(3109)); }

void TEventEdit::EditPerson() {
  const QList<QTreeWidgetItem *> selected = lvAddrs->selectedItems();
  // The double click and the pop-up call this directly, past the button's enabling, so the
  // selection is tested again.
  if (selected.size() != 1) return;
  QTreeWidgetItem *item = selected.front();
  try {
    const std::u16string link = EditPersonLink(U(item->data(0, Qt::UserRole).toString()));
    const std::vector<TPersonRow> rows = link.empty() ? std::vector<TPersonRow>() : PersonRows(link);
    // A row can show one person. An empty link, or one that expands to none or several persons,
    // leaves it unchanged.
    if (rows.size() != 1) return;
    item->setText(0, Q(rows[0].Name));
    item->setText(1, Q(rows[0].EMail));
    item->setData(0, Qt::UserRole, Q(rows[0].Link));
  } catch (const Exception &e) {
    // The row is written only after the link was edited and read, so an exception from those steps
    // leaves it intact; the failure is logged and shown, and the editor stays open.
    WriteExLog(u"EventEdit", u"EditPerson", &e);
    ErrorBox(e.Message());
  }
}

// ---- notification and categories ----

void TEventEdit::EditNotification() {
  TNotificationSetup setup(this);
  setup.SetData(fModel.Form.Notes);
  // The result goes straight into the form because the page has no controls for it. ReadControls
  // leaves it alone, so it reaches the event with the next GetData; cancelling the editor drops
  // it.
  if (setup.exec() == QDialog::Accepted) fModel.Form.Notes = setup.GetData();
}

void TEventEdit::FillCategories() {
  // The ticks are saved before the rows are cleared. A refresh thus keeps choices the user has not
  // stored yet. An empty list means a first fill, so the handles of the event are used;
  // LoadControls empties the list for that reason.
  std::vector<QString> checked;
  for (int i = 0; i < clbCategory->count(); ++i)
    if (clbCategory->item(i)->checkState() == Qt::Checked)
      checked.push_back(clbCategory->item(i)->data(Qt::UserRole).toString());
  if (clbCategory->count() == 0)
    for (const std::u16string &h : fModel.Form.Categories) checked.push_back(Q(h));
  // The selected row is remembered by handle, as its item is destroyed and the order may differ
  // afterwards.
  const QString selected =
      clbCategory->currentItem() ? clbCategory->currentItem()->data(Qt::UserRole).toString() : QString();
  clbCategory->clear();
  TEventCategories &list = EventCategories();
  for (int i = 0; i < list.Count(); ++i) {
    TEventCategory *c = list.GetCategory(i);
    auto *item = new QListWidgetItem(Q(c->Name()), clbCategory);
    const QString handle = Q(c->Handle());
    item->setData(Qt::UserRole, handle);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Handles are compared without regard to case, so an event that names "work" ticks the
    // category "Work".
    const bool on = std::any_of(checked.begin(), checked.end(),
                                [&](const QString &h) { return h.compare(handle, Qt::CaseInsensitive) == 0; });
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    if (handle == selected) clbCategory->setCurrentItem(item);
  }
}

void TEventEdit::NewCategory() {
  TEventCategory c;
  // Gives the new category the normal window colours, so it starts without a colour of its own.
  c.SetDword(3, clWindowText);
  c.SetDword(4, clWindow);
  // The result is not needed: on OK the category editor stores the category itself and refreshes
  // the lists of the open editors.
  EditCategory(c, this);
}

void TEventEdit::EditSelectedCategory() {
  QListWidgetItem *item = clbCategory->currentItem();
  if (!item) return;
  // The category is looked up by handle at the time of the click, and nothing happens when it is
  // gone. Storing it rebuilds this list, so item must not be used after the call.
  if (TEventCategory *c = EventCategories().FindCategory(U(item->data(Qt::UserRole).toString())))
    EditCategory(*c, this);
}

void TEventEdit::DeleteSelectedCategory() {
  QListWidgetItem *item = clbCategory->currentItem();
  if (!item) return;
  TEventCategory *c = EventCategories().FindCategory(U(item->data(Qt::UserRole).toString()));
  // A category that is no longer in the list or a question answered with No ends here, before
  // anything is removed.
  if (!c || !AskYesNo(FormatW(GetLngString(2490), {c->Name()}))) return;
  if (TEventList *list = GlobalEventList()) list->RemoveItem(c);
  // Rebuilds the list in each open editor, this one included, which destroys item.
  RefreshEditorCategories();
}

// ---- the open editors ----

const std::vector<TEventEdit *> &EventEditorList() { return Editors(); }

TEventEdit *OpenEventEditor(TTimeTemplate &E) {
  // No parent is given, so the window stands on its own and deletes itself on closing. The
  // returned pointer is valid only until then.
  auto *editor = new TEventEdit();
  editor->SetData(E);
  editor->show();
  editor->raise();
  editor->activateWindow();
  return editor;
}

bool EditEventTemplate(TTimeTemplate &E, QWidget *Owner) {
  TEventEdit editor(Owner);
  // The editor lives on the stack, where deletion on closing would destroy it a second time; it
  // must also survive exec because GetData reads its controls afterwards.
  editor.setAttribute(Qt::WA_DeleteOnClose, false);
  // Keeps OKClick from putting the template into the events list. Apply is hidden as well, since
  // it would have nothing to do.
  editor.TemplateMode = true;
  editor.bApply->hide();
  editor.SetData(E);
  if (editor.exec() != QDialog::Accepted) return false;
  std::unique_ptr<TTimeTemplate> edited = editor.GetData();
  // E is written only here, so cancelling leaves the caller's template as it was.
  E.Assign(edited.get());
  return true;
}

bool ActivateEventEditor(TTimeTemplate &E) {
  // Events not stored yet share this value, so comparing them would bring up the editor of some
  // other new event.
  if (E.StoredID == DCS_NO_ID) return false;
  for (TEventEdit *editor : Editors())
    if (editor->StoredID() == E.StoredID) {
      editor->show();
      editor->raise();
      editor->activateWindow();
      return true;
    }
  return false;
}

void CloseEventEditors(std::uint32_t StoredID) {
  if (StoredID == DCS_NO_ID) return;
  for (TEventEdit *editor : Editors())
    if (editor->StoredID() == StoredID) QMetaObject::invokeMethod(editor, &QDialog::reject, Qt::QueuedConnection);
}

void RefreshEditorCategories() {
  // The category editor and DeleteSelectedCategory call this, so that every open editor offers the
  // same categories.
  for (TEventEdit *editor : Editors()) editor->FillCategories();
}

void InstallEventEditorHooks() {
  // A filter's event pattern: edited modally, nothing stored until the filter runs.
  FilterEventEditHook() = [](filters::TTimeTemplate &Event) {
    // The edit runs on a converted copy, and the filter's event changes only after OK; a false
    // return tells the caller that nothing was changed.
    TTimeTemplate pattern;
    FilterEventToTemplate(Event, pattern);
    if (!EditEventTemplate(pattern, QApplication::activeWindow())) return false;
    TemplateToFilterEvent(pattern, Event);
    return true;
  };
  // The message list's reminders: the event opens in a new editor.
  MsgListWindowHooks().EditEvent = [](const filters::TTimeTemplate &Event) {
    TTimeTemplate e;
    FilterEventToTemplate(Event, e);
    // Makes the window show a start date and time instead of the "Start in" fields, as
    // UpdateStartControls asks the event for this flag.
    e.SetDynamicStart(false);
    OpenEventEditor(e);
  };
  // The message list's reminder sets up its open-link action in the action's
  // own dialog; the filters' form keeps the flags and conditions.
  MsgListWindowHooks().EditReminderAction = [](filters::TOpenLinkAction &Reminder) {
    // Flags travel as yes or no, conditions as numbers, so they are kept in two lists. An index
    // missing from both is neither shown in the dialog nor changed on the way back.
    constexpr std::int32_t kFlags[] = {taConfirmNotify, olav::SearchFolders, olav::Filter};
    constexpr std::int32_t kConditions[] = {olav::Replied, olav::Forwarded, olav::Flagged, olav::Read, olav::Colour};
    TOpenLinkAction a;
    // Copies only values that are present; the rest keep what a new action starts with.
    for (const auto &[idx, v] : Reminder.Values) {
      if (std::find(std::begin(kFlags), std::end(kFlags), idx) != std::end(kFlags)) a.SetBool(idx, v != 0);
      if (std::find(std::begin(kConditions), std::end(kConditions), idx) != std::end(kConditions))
        a.SetInt(idx, static_cast<std::int32_t>(v));
    }
    if (!a.Edit(nullptr)) return false;
    // After OK all eight values are written, also those Reminder had no entry for: a flag becomes
    // 1 or 0, and a condition keeps its number. Cancelling returned above and left Reminder
    // untouched.
    for (std::int32_t idx : kFlags) Reminder.Values[idx] = a.GetBool(idx) ? 1 : 0;
    for (std::int32_t idx : kConditions) Reminder.Values[idx] = a.GetInt(idx);
    return true;
  };
  // The Actions page's "Start a program" sets up in its own dialog.
  InstallRunSettingsDialog();
  InstallRefilterActionSetup();
  InstallMaintenanceWindow();
}

namespace {
// Constructing this static object registers the function with the startup manager; nothing in this
// file calls it directly.
TStartupRegistration gInstallEventEditor(InstallEventEditorHooks, slmAppCreated, 433, u"InstallEventEditorHooks");
void CloseAllEventEditors() {
  // A copy, because each delete runs the destructor that removes the editor from the original
  // list, which would invalidate the loop.
  const std::vector<TEventEdit *> open = Editors();
  for (TEventEdit *editor : open) delete editor;
}
TStartupRegistration gCloseEventEditors(CloseAllEventEditors, slmShutdown, 19722, u"CloseAllEventEditors");
}  // namespace
