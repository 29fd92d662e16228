#pragma once
// The window "Edit Event": one scheduler event's description, start,
// duration and reminder (General), its repeat rule (Recurrence), its time
// frame (Advanced), the actions run when it starts and ends (Actions), its
// linked documents and persons (Links) and its categories. It edits a copy:
// OK and Apply store a fresh event built from the pages in the events list,
// which replaces the stored event of the same stored id. Several editors may
// be open at once; one opened on a template outside the events list (a
// filter's pattern) runs modally, and its OK only checks and closes.

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "organizer/event_form.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTimeEdit;
class QTreeWidget;

// The time frame of the Advanced page: the Time, Hours, Days, Weeks and Months pages.
class TTimeFramer : public QWidget {
  Q_OBJECT
public:
  explicit TTimeFramer(QWidget *Parent = nullptr);
  void SetData(const TTimeFrameForm &F);
  TTimeFrameForm Data() const;
  // Shows the Time page (a repeat by days or longer) or hides it.
  void SetTimeVisible(bool V);
  bool TimeVisible() const { return fTimeVisible; }

  QTabWidget *Book;
  QWidget *tsTime, *tsHours, *tsDays, *tsWeeks, *tsMonths;
  QRadioButton *rbTimeTime, *rbRepeatTime, *rbTimeMask;
  QTimeEdit *dtTime, *dtTimeFrom, *dtTimeTo, *dtHourFrom, *dtHourTo;
  QSpinBox *eRepeatTime;
  QComboBox *cbRepeatTime, *cbDLType;
  QLineEdit *eMaskHours, *eMaskMin, *eMaskSec, *eHourList, *eDayList, *eWeekList;
  QRadioButton *cbAllHours, *cbWHours, *cbNWHours, *cbHourInterval, *cbHourList;
  QRadioButton *cbAllDays, *cbWDays, *cbNWDays, *cbWeekDays, *cbDayList;
  QRadioButton *cbAllWeeks, *cbSpecWeeks, *cbWeekList;
  QRadioButton *cbAllMonths, *cbSpecMonths;
  QListWidget *clbWeekDays, *clbWeeks, *clbMonths;

private:
  void UpdateStates();
  void DaysChosen();
  bool fTimeVisible = true;
  int fKeptWeekDays = 256;
  bool fLoading = false;
};

class TEventEdit : public QDialog {
  Q_OBJECT
public:
  explicit TEventEdit(QWidget *Parent = nullptr);
  ~TEventEdit() override;

  // Loads the window from E; the caller keeps E.
  void SetData(TTimeTemplate &E);
  // The event built from the pages; the caller owns it.
  std::unique_ptr<TTimeTemplate> GetData();
  // The stored id of the working copy (DCS_NO_ID before it was stored).
  std::uint32_t StoredID() { return fModel.Working().StoredID; }
  // OK: the two checks, then the event is stored (not for a template) and
  // the window closes; false when a check refused it.
  bool OKClick();
  // Apply: stores the event without the checks and tells OnApply.
  void ApplyClick();
  // Whether the window edits a template outside the events list.
  bool TemplateMode = false;
  std::function<void()> OnApply;

  void FillCategories();
  // The actions of the list: Add (an action of the identifier, its setup
  // confirmed), Copy, Paste, Delete and Move (Direction < 0 up).
  void AddAction(int ID, bool ToStart);
  void CopyAction(QTreeWidget *List);
  void PasteActions(QTreeWidget *List);
  void DeleteActions(QTreeWidget *List);
  void MoveAction(QTreeWidget *List, int Direction);
  // The links: documents by URL, persons by link lines.
  void AddUrls(const std::vector<std::u16string> &Urls);
  void AddPersons(const std::u16string &Lines);
  void AddMessagesClick();
  // Edit of the one selected person: its book entry or its card.
  void EditPerson();
  // Copy of the selected persons: their links, one a line.
  void CopyPersons();

  QTabWidget *Book;
  QWidget *tsGeneral, *tsLimit, *tsAdvanced, *tsActions, *tsLinks, *tsCategory, *tsAccess;
  // General.
  QPlainTextEdit *eName;
  QComboBox *cbPriority, *cbDurationTime, *cbNotifyTime, *cbStartInType;
  QDateEdit *dtStart;
  QTimeEdit *dtStartTime, *dtAfter;
  QSpinBox *eDuration, *eNotifyTime, *ePastCount, *eStartIn;
  QCheckBox *cbNotify, *cbNotifyPast, *cbExecPast, *cbStartAtEnabled, *cbEnabled;
  QLabel *lbStart, *lbAt, *lStartAfter, *lbNotifyPostfix, *lPastNotify;
  QPushButton *bEditNotification;
  // Recurrence.
  QCheckBox *cbRepeat, *cbLinkTpl;
  QSpinBox *eRepeatFreq, *eStopCount, *eMonthlyDay, *eYearDayMonth, *eYearDay;
  QComboBox *cbRepeatType, *cbMonthlyDayType, *cbMonthWDayNo, *cbMonthWDay, *cbYearDayMonth, *cbYearDayType,
      *cbYearWDayNo, *cbYearWDay, *cbYearWDayMonth;
  QGroupBox *gbStop;
  QRadioButton *rbStopNever, *rbStopAfter, *rbStopDate;
  QDateEdit *dtStopDate;
  QTimeEdit *dtStopTime;
  QStackedWidget *nbFreq;
  QWidget *tsWeekly, *tsMonthly, *tsYearly, *tsDaily;
  QListWidget *clbWeekDays;
  QRadioButton *rbWeekDays, *rbWeekAdvanced, *rbMonthDay, *rbMonthWDay, *rbMonthlyAdvanced, *rbYearDayMonth,
      *rbYearDay, *rbYearWDay, *rbYearAdvanced;
  // Advanced.
  TTimeFramer *TimeFilter;
  // Actions.
  QTreeWidget *lStartActions, *lEndActions;
  QPushButton *bAddStartAction, *bEditStartAction, *bDelStartAction, *bAddEndAction, *bEditEndAction,
      *bDelEndAction;
  QMenu *ppActions;
  // Links.
  QTreeWidget *lvDocs, *lvAddrs;
  QPushButton *bAddDoc, *bOpenDoc, *bDelDoc, *bAddAddr, *bEditAddr, *bDelAddr;
  // Categories.
  QListWidget *clbCategory;
  QPushButton *bNewCategory, *bEditCategory, *bDelCategory;
  // Access (only with slave accounts).
  QRadioButton *rbAccessAll, *rbAccessAdmin, *rbAccessSpec;
  QTreeWidget *lvAccess;
  // Toggles the "+" of a row's Execute (column 1) or Edit (column 2) cell.
  void ToggleAccess(int Row, int Column);
  QPushButton *bOK, *bCancel, *bApply;

  // Whether the Advanced page shows for the recurrence chosen.
  bool ShowAdvanced();

protected:
  // The action lists' keys: Ctrl+Insert copies, Shift+Insert pastes, Shift+Delete cuts.
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  void BuildGeneral();
  void BuildRecurrence();
  void BuildActions();
  void BuildLinks();
  void BuildCategories();
  void BuildAccess();
  void FillAccess();
  void LoadControls();
  void ReadControls();
  void UpdateStates();
  void UpdateStartControls();
  void AddActionRow(QTreeWidget *List, const std::u16string &Line);
  QMenu *ActionClassMenu(bool ToStart, QWidget *Parent);
  void EditNotification();
  void EditSelectedCategory();
  void DeleteSelectedCategory();
  void NewCategory();

  TEventEditModel fModel;
  std::vector<TAccessRow> fAccessRows;
  bool fLoading = false;
};

// The open editors, in the order they were opened.
const std::vector<TEventEdit *> &EventEditorList();
// Opens a new editor on a copy of E, modeless.
TEventEdit *OpenEventEditor(TTimeTemplate &E);
// Edits a template outside the events list modally; on OK E becomes the edited event. True when confirmed.
bool EditEventTemplate(TTimeTemplate &E, QWidget *Owner = nullptr);
// Activates the open editor of E's stored id; false when none is open.
bool ActivateEventEditor(TTimeTemplate &E);
// Asks every open editor of the stored id to close.
void CloseEventEditors(std::uint32_t StoredID);
// Refills the category lists of the open editors.
void RefreshEditorCategories();
// Fills the filters', the message list's and the main window's ways into the editor (a start-up step).
void InstallEventEditorHooks();
