#pragma once
// "Automatic backup settings": the dialog that edits, in one data container
// (ids 4403 to 4422), everything an unattended backup needs: the archive or
// the archive to update, what to back up, the accounts and address books,
// the folders, the comment and the password. The caller loads the container,
// hands it in with SetData and takes it back with GetData after OK.

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TDataContainer;
class TXTVCheckListBox;
class TXTreeView;

class TGlbBackup : public QDialog {
  Q_OBJECT
public:
  explicit TGlbBackup(QWidget *Owner);
  ~TGlbBackup() override;

  void SetData(TDataContainer &D);
  // Writes ids 4403 to 4421; 4422 stays as it was.
  void GetData(TDataContainer &D);
  // Refills the folder tree from the ticked accounts, keeping the ticked folders.
  void FillFolders();
  // The OK rules; closes with OK when they pass.
  void OKClick();
  // Whether the Folders tab is shown.
  bool FoldersTabShown() const;
  int FolderFills() const { return fFolderFills; }

  // The file chooser of the two Browse buttons (Update: the archive to
  // update); the tests put in their own. Empty when cancelled.
  std::function<std::u16string(bool Update, const std::u16string &Initial)> ChooseFile;

  QTabWidget *Book = nullptr;
  QWidget *tsGeneral = nullptr, *tsMore = nullptr, *tsFolders = nullptr;
  TXTVCheckListBox *lUsers = nullptr, *lAddrBooks = nullptr;
  QRadioButton *rbBackNormal = nullptr, *rbBackUpdate = nullptr;
  QLineEdit *eBackFile = nullptr, *eBackOld = nullptr;
  QPushButton *bBrowseBack = nullptr, *bBrowseBackOld = nullptr;
  QCheckBox *cbBackAccount = nullptr, *cbBackMsg = nullptr, *cbBackAddr = nullptr, *cbBackPrefs = nullptr,
            *cbBackAttach = nullptr, *cbStoreAttBodies = nullptr;
  QLineEdit *eBackComment = nullptr;
  QCheckBox *cbCommentTime = nullptr, *cbPassword = nullptr;
  QLineEdit *ePsw = nullptr, *ePswCfm = nullptr;
  QRadioButton *rbBckAllFolders = nullptr, *rbBckSpecFolders = nullptr;
  QCheckBox *cbSubfolders = nullptr;
  TXTreeView *xtFolders = nullptr;
  QPushButton *bSelectAll = nullptr, *bUnselectAll = nullptr;
  QComboBox *cbFldSet = nullptr;

private:
  void BuildGeneralPage();
  void BuildMorePage();
  void BuildFoldersPage();
  void UpdateEnabling();
  void Browse(bool Update);
  void ChooseFolderSet();
  void TickFolders(const std::u16string &Folders);

  bool fNeedFolderRefresh = true;
  int fFolderFills = 0;
};

// Shows the dialog over Owner on D; true (and D updated) after OK.
bool EditAutoBackupSettings(TDataContainer &D, QWidget *Owner);
