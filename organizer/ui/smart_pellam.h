#pragma once
// The notes pad window (TSmartPellam, "SmartPellam :-)"): the pads of the
// pad store in tabs under one plain-text editor, with time tag lines, a
// type-ahead search box, the find bar and a status bar with the caret, the
// modified state and the pad's code page. Its commands are the collection
// "SmartPad" of the built-in definitions. One window is the current one; a
// window opened over a modal dialog is modal itself and gives the current
// role back to the one before it when it closes.

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/date_time.h"
#include "organizer/notes_pads.h"
#include "organizer/task_planner.h"
#include "widgets/ui/basic_form.h"

class QDateEdit;
class QLineEdit;
class QMenu;
class QMainWindow;
class QTabBar;
class QTimer;
class TDizezAdWidget;
class TDizezAdW;
class TMxVistaStatusBar;
class TProperty;
class TPropertyCollection;
class TSearchFrame;
class TTaskPlannerPage;
class TTimeTemplate;
class TWindowPropertyClient;
class IDynamicItemProvider;
class TWMESearcher;

class TSmartPellam : public TBasicForm {
public:
  static constexpr int kTypeAheadDelayMs = 500;

  // MailDir: the folder of the pads and their settings (empty: the program's mail folder).
  explicit TSmartPellam(QWidget *Owner = nullptr, const std::u16string &MailDir = u"");
  ~TSmartPellam() override;

  // The local time of the time tags (the computer's clock by default).
  std::function<TFileTime()> LocalNow;

  TNotesPadStore &Pads() { return *fPads; }
  int ActiveTab() const { return fActiveTab; }
  TDizezAdW &Editor();
  // The notes pad's own icon, 32 and 16 pixels square.
  bool GetIconHandle(QIcon &Big, QIcon &Small) override;
  TPropertyCollection *PropCol() const { return fPropCol.get(); }

  // Runs the command of the collection by its name, as its menu item does.
  void RunCommand(std::u16string_view Name);

  // Saves the active pad when it is modified; false (the error shown) when it cannot be saved.
  bool CheckModify();
  // Makes pad N active: the pad left is saved first (refused when it cannot
  // be), then N is loaded with its remembered caret. False when refused.
  bool TextTabsChange(int N);
  // Rebuilds the tabs and selects ATab (none when negative); the tab row shows from two pads on.
  void FillTabs(int ATab);
  // Creates or opens a pad through the file dialog; a path open already (in
  // any letter case) selects its tab.
  void NewPad();
  // Saves the active pad under a name from the file dialog; pad 0 saved so
  // becomes tab 1 beside a new empty main pad.
  void SaveAs();
  // Closes the active pad (not the main pad) once it is saved.
  void ClosePad();
  // A time tag line and an empty line after the caret's line; the caret goes to the end.
  void TypeTimeTag();
  // The caret to the first time tag of the day Date (yyyymmdd) or later; it stays without one.
  void FocusDate(const std::u16string &Date);
  // The type-ahead search of the search box's text (Direction -1, 0 or +1).
  void SearchText(int Direction);
  // "Show in taskbar" off makes a tool window, "always on top" keeps it
  // above the others; with Write both go to the settings file.
  void ApplySmartPadOptions(bool TaskBar, bool StayOnTop, bool Write);
  // The user picked the charset (a name of the program's charset list) for
  // the active pad: a modified text is saved in it, then the pad is read
  // again in it; a text it cannot hold makes the pad a UTF-16 pad.
  void PickCharset(const std::string &Charset);
  // Selects the planner's page (Scheduler) or the pads' page; leaving a pad
  // that cannot be saved for the planner is refused (false).
  bool SelectPage(bool Scheduler);
  // A scheduler event was stored, started, ended or deleted: the planner's view follows.
  void EventUpdated(TTimeTemplate *E, TEventUpdateType How);
  // The editor's pop-up menu for the caret's place: for a word marked
  // misspelt its suggestions, "Ignore" and "Add to Dictionary" come first.
  QMenu *EditorPopup();
  // The caret element's text and the charset element's text.
  std::u16string CaretElementText() const;
  std::u16string CharsetElementText() const;
  // The language element: the names of the pad's spell languages, sorted
  // and joined by "+" ("no language" without one); its menu picks them.
  std::u16string LanguageElementText() const;
  QMenu *LanguageMenu();
  // The viewer profile (0 the generic one) whose colours the editor takes and
  // the pads print with; another code page brings the one bound to its charset.
  void SetViewerProfile(std::int32_t ProfileID);
  std::int32_t ViewerProfile() const { return fViewerProfile; }

  // The type-ahead search box; its text is searched 500 ms after the last key.
  QLineEdit *eSearch = nullptr;
  QTabBar *TextTabs = nullptr;
  // The pages, their tabs on the left: "Notepad" holds the pads.
  class TBook;
  TBook *Book = nullptr;
  TDizezAdWidget *eText = nullptr;
  // The date picker of the Notepad page: the caret goes to the time tags of the picked day.
  QDateEdit *dtDate = nullptr;
  // The "Scheduler" page.
  TTaskPlannerPage *Planner = nullptr;
  TSearchFrame *frmSearch = nullptr;
  TMxVistaStatusBar *StatusBar = nullptr;
  QTimer *SearchTimer = nullptr;
  // The window that was current before this one (restored when this one closes).
  QPointer<TSmartPellam> SavedPlant;

protected:
  void showEvent(QShowEvent *E) override;
  void hideEvent(QHideEvent *E) override;
  void closeEvent(QCloseEvent *E) override;
  // Escape and the dialog's own rejection close the window as its close command does.
  void reject() override;
  void changeEvent(QEvent *E) override;

private:
  void PropertyValueChanged(TProperty &P);
  void SetupStatusBar();
  void UpdateStatus();
  void UpdateCommandStates();
  void SetPropertyQuietly(std::u16string_view Name, bool Value);
  void SetCharsetSelection(const std::string &Charset);
  // Automatic spell checking as wanted, and only while a language can be checked.
  void SetAutoSpell(bool Wanted);
  void RunSpellCheck(bool FromCursor);
  void FocusEditor();
  void ShowSelectionAsQr(std::u16string_view Command);
  void InsertAtCaret(const std::u16string &Text);

  std::unique_ptr<TNotesPadStore> fPads;
  int fActiveTab = -1;
  int fBookPage = 0;
  bool fClosed = false;
  bool fShownOnce = false;
  bool fInCloseEvent = false;
  int fCanChangeProp = 0;
  std::u16string LastSearchW;
  QMainWindow *fDocks = nullptr;
  std::shared_ptr<TPropertyCollection> fPropCol;
  std::shared_ptr<TWindowPropertyClient> fClient;
  std::shared_ptr<IDynamicItemProvider> fCharsets;
  std::shared_ptr<IDynamicItemProvider> fProfiles;
  std::int32_t fViewerProfile = 0;
  // The row of the code page shown in "XLats", -1 for none.
  int fCharsetRow = -1;
  std::unique_ptr<TWMESearcher> fSearcher;
  QPointer<QWidget> Xwnd;
  QPointer<QMenu> fEditorPopup;
  QPointer<QMenu> fSpellPopup;
  QPointer<QMenu> fLanguagePopup;
};

// A link clicked in a pad (double click, or Ctrl+click): web and mail links
// and files go to the desktop's opener; anything else is left alone.
void OpenPadLink(const std::u16string &Link);

// The print set-up of the pads, over the program's global print settings;
// the program fills it when it starts.
std::function<void(QWidget *Owner)> &SmartPadPrintSetup();

// The open notes pad window (the current one), or none.
TSmartPellam *FindSmartPad();
// The notes pad command: closes the window when it is the active one, opens
// a second, modal window over a modal dialog (after saving the open one's
// pad), else shows the window, made when there is none, on its pad (or on
// its planner for the scheduler command).
void ShowSmartPad(bool ShowScheduler = false);
// Asks the open window to close (the main window closes).
void CloseSmartPad();
