#pragma once
// The folder properties dialog of "Folder Properties..." and of the new
// folder commands. Its pages are chosen in a tree at its left; which pages
// show depends on the folder's kind (plain, virtual, IMAP). General: the
// name, the parent (a folder may move under another), the column settings,
// the default character set, the ticker and the folder's print settings.
// Additional: the directory and the purge and exit settings. The template
// pages, the read confirmation, the quick reply, the new-mail sound, the
// sender's identity, the folder's own deletion settings and a memo follow;
// a filter folder has its Filter page. OK checks the name, the parent and
// the deletion folders and writes everything back; Cancel leaves the folder
// as it was and makes none.

#include "widgets/ui/basic_form.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/folder_edit.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TConditionFrame;
class TFr_Template;
class TMailFolder;
class TMsgPrintControl;
class TUser;

// A folder the dialog makes: under Parent (a folder of Account, or its top
// level), a filter folder when Filtered; Create makes it under the parent
// chosen in the dialog with the checked name (nullptr when the account made
// none).
struct TNewFolderRequest {
  TUser *Account = nullptr;
  TMailFolder *Parent = nullptr;
  bool Filtered = false;
  std::u16string Caption;
  std::u16string Name;  // the name proposed
  std::function<TMailFolder *(TMailFolder *Parent, const std::u16string &Name)> Create;
};

// The part of the dialog that a connector's folders bring (the EWS page):
// it sets the dialog up for the folder once the dialog is filled, checks OK
// after the name and the parent (and may change the server then), and copies
// its values into the folder after the dialog's own.
class TFolderEditPageHandler {
public:
  virtual ~TFolderEditPageHandler() = default;
  virtual void SetupDialog() = 0;
  // False keeps the dialog open (the handler showed why).
  virtual bool ValidateRest() = 0;
  virtual void CollectData(TMailFolder *F) = 0;
  // The server made, renamed or moved the folder during ValidateRest: the
  // dialog neither makes the new folder nor renames or moves it itself.
  virtual bool DoneOnServer() const = 0;
};

class TFolderEditor;
// Makes the page handler of an Exchange folder's dialog; filled by the EWS
// connector's windows (nullptr: the dialog serves such folders as plain ones).
std::function<std::unique_ptr<TFolderEditPageHandler>(TFolderEditor &Dialog)> &EwsFolderEditPageHook();

class TFolderEditor : public TBasicForm {
  Q_OBJECT
public:
  // The properties of an existing folder.
  explicit TFolderEditor(TMailFolder *AFolder, QWidget *Owner = nullptr);
  // A new folder.
  explicit TFolderEditor(TNewFolderRequest ANew, QWidget *Owner = nullptr);
  ~TFolderEditor() override;

  QTreeWidget *tvOptions = nullptr;
  QStackedWidget *Book = nullptr;
  // General
  QLineEdit *edName = nullptr;
  QLineEdit *lParent = nullptr;
  QPushButton *bBrowseParent = nullptr;
  QComboBox *cobColumnsType = nullptr;
  QPushButton *btnEditVM = nullptr, *btnDistribute = nullptr;
  QComboBox *cobDefCharset = nullptr;
  QCheckBox *cbOKTicker = nullptr, *cbUsePrnCtl = nullptr;
  QPushButton *bPrintSettings = nullptr;
  // Additional
  QLineEdit *eHomeDir = nullptr;
  QPushButton *bHomeDir = nullptr, *bClearHome = nullptr;
  QCheckBox *cbKeepMsgs = nullptr, *cbKeepDays = nullptr, *cbPurge = nullptr, *cbExitCompress = nullptr;
  QSpinBox *eMaxMsgs = nullptr, *eMaxDays = nullptr, *eDelRate = nullptr;
  // IMAP-Specific and Download preferences
  QLineEdit *eImapName = nullptr, *eBaseName = nullptr;
  QCheckBox *cbImapFlushCached = nullptr;
  QPushButton *bFlushImap = nullptr;
  QComboBox *cobDownloadMode = nullptr, *cobUnseen = nullptr, *cobSeen = nullptr;
  QGroupBox *gbDownloadPreferences = nullptr;
  QCheckBox *cbDwnOnTimer = nullptr, *cbDwnOnManual = nullptr;
  // Filter: nullptr for a folder that is no filter folder
  QCheckBox *cbUseFilter = nullptr;
  TConditionFrame *Conditions = nullptr;
  QCheckBox *cbFastSearch = nullptr, *cbAutoSync = nullptr, *cbSaveState = nullptr, *cbUseCounters = nullptr;
  QCheckBox *cbFastTypes[5] = {};  // unread, parked, flagged, not replied, attachments
  // Templates: one editor moved into the template page shown
  TFr_Template *Ed_template = nullptr;
  // Confirmation
  QCheckBox *cbRCR = nullptr, *cbRCRPrompt = nullptr;
  QButtonGroup *rgRCRaction = nullptr;
  // Quick Reply
  QComboBox *cbShowQReply = nullptr;
  // Sound
  QComboBox *cbSound = nullptr;
  QGroupBox *gbSound = nullptr;
  QLineEdit *eSound = nullptr, *eInterval = nullptr;
  QCheckBox *cbOwnTime = nullptr;
  QPushButton *bBrowseWAV = nullptr, *bTestSound = nullptr;
  // Identity: From name, From address, organisation, Reply-To name and address
  QComboBox *eIdentity[5] = {};
  // Deletion
  QCheckBox *cbFolderDel = nullptr, *cbAltPurge = nullptr, *cbCompressEmpty = nullptr;
  QGroupBox *gbNormalDel = nullptr, *gbAltDel = nullptr;
  QButtonGroup *rgDel = nullptr, *rgAltDel = nullptr;
  QLineEdit *eDelFolder = nullptr, *eAltDelFolder = nullptr;
  QPushButton *bDelFolder = nullptr, *bAltDelFolder = nullptr;
  // Memo
  QPlainTextEdit *eMemo = nullptr;
  // Buttons
  QPushButton *btnSelFolders = nullptr, *btnWatchBy = nullptr;
  QDialogButtonBox *Buttons = nullptr;

  // The pages shown, and the one shown now.
  const TFolderEditPages &ShownPages() const { return fShown; }
  int PageCount() const { return static_cast<int>(fShown.count()); }
  TFolderEditPage CurrentPage() const { return fCurrent; }
  // Shows page P (a page not shown: nothing).
  void ShowPage(TFolderEditPage P);
  // The parent chosen now (nullptr: the account's top level).
  TMailFolder *ChosenParent() const { return fParent; }
  // Takes P as the parent, as the parent choice does once P passed.
  bool ChooseParent(TMailFolder *P);
  // The handler chosen for the folder's kind.
  TFolderEditHandlerKind HandlerKind() const { return fHandler; }
  // Shows or hides page P in the page tree (a page the dialog did not build
  // stays hidden); the page shown now stays unless it is hidden.
  void SetPageShown(TFolderEditPage P, bool Shown);
  // The caption of page P's node in the page tree.
  std::u16string PageTitle(TFolderEditPage P) const;
  void SetPageTitle(TFolderEditPage P, const std::u16string &Title);

  // OK: the changes are made when every check passes; otherwise a box says
  // why and the dialog shows the page of the field at fault.
  void accept() override;
  // Whether OK changed the folder's condition (its list must be gathered again).
  bool FilterChanged() const { return fFilterChanged; }
  // Whether OK changed anything of the folder.
  bool Changed() const { return fChanged; }
  // The folder OK made (nullptr before, and for an existing folder); for a
  // server's folder the one its record brought.
  TMailFolder *Created() const { return fCreated; }
  // The folder the dialog edited: another object after a move into another account.
  TMailFolder *Folder() const { return fFolder; }

protected:
  bool event(QEvent *E) override;
  void done(int R) override;

private:
  void Build(const std::u16string &Caption, const std::u16string &Name, TMailFolder *Parent, TUser *Account,
             bool Filtered);
  QWidget *BuildGeneral(const std::u16string &Name);
  QWidget *BuildAdditional();
  QWidget *BuildImap();
  // "Clear cache now": after the user's Yes, the folder's cache goes and a rescan is asked for.
  void FlushCache();
  // The purge limits' rows of the Additional ("") or IMAP ("Imap") page.
  void AddPurgeLimits(QFormLayout *Form, QWidget *Page, const char *Kind);
  QWidget *BuildImapDownload();
  QWidget *BuildFilter();
  QWidget *BuildTemplatePage(TFolderEditPage P);
  QWidget *BuildConfirmation();
  QWidget *BuildQuickReply();
  QWidget *BuildSound();
  QWidget *BuildIdentity();
  QWidget *BuildDeletion();
  QWidget *BuildMemo();
  void FillValues();
  void FillTree();
  void PageChanged(TFolderEditPage P);
  void UpdateEnabling();
  void BrowseParent();
  void BrowseDeletionFolder(QLineEdit *Field);
  void EditViewMode();
  void DistributeColumns();
  void EditPrintSettings();
  void SelectFolders();
  void WatchBy();
  TFolderEditValues GatherValues();
  bool CheckDeletionFields();
  bool Apply();
  void ParentShown();

  TMailFolder *fFolder = nullptr;
  TUser *fUser = nullptr;
  TMailFolder *fParent = nullptr;
  TNewFolderRequest fNew;
  TFolderEditHandlerKind fHandler = fehBase;
  TFolderEditPages fShown;
  TFolderEditPage fCurrent = fepGeneral;
  std::vector<QWidget *> fPages;
  std::vector<QTreeWidgetItem *> fNodes;
  TFolderEditValues fValues;
  std::vector<TColumnEntry> fColumnEntries;
  std::vector<TViewModeName> fViewModes;
  std::vector<TMailFolder *> fSelFlds;
  bool fSelFldsChosen = false;
  std::unique_ptr<TMsgPrintControl> fPrnCtl;
  TFolderEditPage fTemplateShown = fepPageCount;
  std::vector<std::u16string> fPageTitles;
  std::unique_ptr<TFolderEditPageHandler> fPageHandler;
  TMailFolder *fCreated = nullptr;
  bool fFilterChanged = false, fChanged = false, fSizeSaved = false;
  std::u16string fEmptyConditions;
};

// Edits F's properties (main thread); whether OK changed it. The page shown
// last opens again.
bool RunFolderEditor(TMailFolder *F, QWidget *Owner);
// Asks for a new folder's name (and a filter folder's condition) and makes
// it; the new folder, or nullptr when cancelled.
TMailFolder *RunNewFolderEditor(TNewFolderRequest New, QWidget *Owner);
// Tests answer the dialog here instead of a user: the hook fills the dialog
// and answers true for OK (the dialog then takes OK as a click would).
std::function<bool(TFolderEditor &Dialog)> &FolderEditorAnswerHook();
