#pragma once
// The setup dialogs of the scheduler's mail actions: "Check/Send Mail" for
// the check and send action, "Create a New Message" for the new message
// action, "Watch and Send files" for the send-file action and "Create
// automatic reply" for the reply action, "Open Links" for the open-link
// action. The event
// editor's Add and Edit open them through the actions' Edit.

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TCheckMailAction;
class TMailFolder;
class TNewMsgAction;
class TOpenLinkAction;
class TReplyMsgAction;
class TSendFileAction;
class TTimeAction;
class TUser;

class TCheckSendActSetup : public QDialog {
public:
  explicit TCheckSendActSetup(QWidget *Owner = nullptr);
  void Load(TCheckMailAction &A);
  void Store(TCheckMailAction &A);
  // Lists every account that may be checked now, unchecked, then checks those of the list text.
  void SetUsers(const std::u16string &Text);
  // The checked accounts' names as an account list text, in list order.
  std::u16string GetUsers() const;

  QRadioButton *rbCheck, *rbSend, *rbBoth;
  QListWidget *lUsers;
  QPushButton *bSelectAll, *bUnselectAll;
  QCheckBox *cbConnect, *cbDisconnect;
  QPushButton *bOK = nullptr, *bCancel = nullptr;

private:
  std::vector<TUser *> fAccounts;  // the rows' accounts
};

// The template source of the mailing dialogs: the action's own template
// (Edit opens the template editor) or a quick template from the list.
class TTemplateSourceBox : public QWidget {
public:
  explicit TTemplateSourceBox(QWidget *Parent);
  // Fills the controls from the action's values 7, 9 and its template.
  void Load(TTimeAction &A, const std::u16string &Template);
  // Writes values 7 and 9 back (9 unchanged when no quick template is chosen); the template text is Text.
  void Store(TTimeAction &A);
  std::u16string Text;
  // Rows "name (handle)" with their handles; Select: the last row of that handle, else the one shown before, else the first.
  void SetQuickTemplates(const std::vector<std::pair<std::u16string, std::u16string>> &Rows,
                         const std::u16string &Select);
  std::u16string SelectedHandle() const;

  QRadioButton *cbSpecTpl, *cbQTpl;
  QPushButton *bEditTpl;
  QComboBox *cbQT;

private:
  void UpdateStates();
};

// The mailing settings of the new message and send-file actions: the
// account, the recipients, the template source, the linked documents, what
// follows making and one message per addressee.
class TMailingBox : public QWidget {
public:
  explicit TMailingBox(QWidget *Parent);
  void Load(TNewMsgAction &A);
  void Store(TNewMsgAction &A);
  // The quick templates for new messages of the account (the root account when none is chosen).
  void FillQTs(TUser *U, const std::u16string &Handle);

  QComboBox *cbUser;
  QRadioButton *cbAddrLink, *cbAddrTo;
  QLineEdit *eAddrTo;
  QPushButton *bBrowseAddr;
  TTemplateSourceBox *gbTpl;
  QCheckBox *cbAttachLinks;
  QComboBox *cbAction;
  QCheckBox *cbSeparate;

private:
  void UpdateStates();
};

class TMsgCreateActSetup : public QDialog {
public:
  explicit TMsgCreateActSetup(QWidget *Owner = nullptr);
  void Load(TNewMsgAction &A) { Mailing->Load(A); }
  void Store(TNewMsgAction &A) { Mailing->Store(A); }

  TMailingBox *Mailing;
  QPushButton *bOK = nullptr, *bCancel = nullptr;
};

// "Watch and Send files": the General page (the folder, the masks, what is
// done with the files), the Mailing page and the Post-processing page.
class TSendFileActSetup : public QDialog {
public:
  explicit TSendFileActSetup(QWidget *Owner = nullptr);
  void Load(TSendFileAction &A);
  void Store(TSendFileAction &A);

  QTabWidget *Pages;
  QLineEdit *eDir;
  QPushButton *btBrowsOut;
  QCheckBox *cb_filemask, *cb_nofilemask, *cbSubdir, *cbCheckExclusive;
  QLineEdit *eFileMask, *eNoFileMask;
  QRadioButton *cbSendFiles, *cbImportMsgs, *rbDoNothing;
  QLineEdit *eImportFolder;  // the chosen folder's searchable path
  QPushButton *bBrowseImportFolder;
  QCheckBox *cbSeparatePerFile, *cb_StopNotFound, *cb_StopIfFound;
  TMailingBox *Mailing;
  QCheckBox *cbConnect, *cbDisconnect;
  QCheckBox *cb_rename, *cb_move, *cb_autocreate, *cb_kill;
  QLineEdit *eRename, *eMoveDir;
  QPushButton *btBrowsSend, *bt_recommended;
  QPushButton *bOK = nullptr, *bCancel = nullptr;

private:
  void UpdateStates();
  void ShowImportFolder(TMailFolder *F);
  TMailFolder *fImportFolder = nullptr;
};

class TAutoReplyEditor : public QDialog {
public:
  explicit TAutoReplyEditor(QWidget *Owner = nullptr);
  void Load(TReplyMsgAction &A);
  void Store(TReplyMsgAction &A);
  // The quick templates offered for replies: the root account's, then the common ones of every account.
  void FillTemplates();

  QComboBox *cbAction;
  TTemplateSourceBox *gbTpl;
  QCheckBox *cbAttachLinks, *cbAttachOriginal;
  QPushButton *bOK = nullptr, *bCancel = nullptr;
};

// The address selector over one list of addresses for the account, true
// on OK; the selector's start-up fills it, and until then Browse is off.
std::function<bool(TUser *U, std::u16string &Addresses, QWidget *Owner)> &MailActionAddressPicker();

// The quick templates of an account for the lists: (name " (" handle ")", handle).
std::vector<std::pair<std::u16string, std::u16string>> QuickTemplateRows(TUser &U, bool ForReply, bool CommonOnly);

// Lets the open-link action's colour condition see the colour group a stored
// message is drawn in (a start-up step runs it; tests call it).
void InstallOpenLinkColourGroups();

// "Open Links": whether the action waits for the reminder's OK, the other
// folders a moved message is looked for in, and the conditions a message
// must meet to open. The boxes of a pair exclude each other.
class TOpenLinksActSetup : public QDialog {
public:
  explicit TOpenLinksActSetup(QWidget *Owner = nullptr);
  void Load(TOpenLinkAction &A);
  void Store(TOpenLinkAction &A);
  // Enables the folder button, the condition group and the colour list by the boxes.
  void UpdateStates();

  QCheckBox *cbConfirmNotify, *cbOtherFolders, *cbOpenFilter;
  QPushButton *bFolders;
  QGroupBox *gbFilter;
  // The pairs in the order Replied, Forwarded, Flagged, Read, Colour.
  QCheckBox *cbReplied, *cbNotReplied, *cbForwarded, *cbNotForwarded, *cbFlagged, *cbNotFlagged, *cbRead,
      *cbUnread, *cbOfColor, *cbNotOfColor;
  QListWidget *cblColors;
  QPushButton *bOK = nullptr, *bCancel = nullptr;
  // The other folders, one full searchable path a line.
  std::u16string Folders;

private:
  void ChooseFolders();
};
