#pragma once
// "Redirect a Message": sends messages chosen in a message list on to new
// recipients unchanged. One tab per message shows it in the message view
// frame; To, CC and BCC in a header grid, the sending account and "&Send", "&Queue" or
// "&Draft" start the redirect, which the folders' "redirect" actions make on
// a worker (dialogs/redirect_thread.h). The window closes itself when the
// worker is done; there is no way back once it started.

#include <QDialog>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/redirect_thread.h"
#include "foundation/running_jobs.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabBar;
class QTimer;
class TMailMessage;
class TMsgViewFrameWidget;
class TWAGHandlerBase;
class TXTHeaderEditorItems;
class TXTreeView;
class TUser;

class TMsgRedirector : public QDialog, public TFormToClose {
  Q_OBJECT
public:
  TMsgRedirector();
  // Waits for a running worker, then lets the message copies go.
  ~TMsgRedirector() override;

  // Adds each message not added yet as a tab of its own.
  void AddMessages(const std::vector<TMailMessage *> &Messages);
  void AddMessage(TMailMessage *M);
  int MessageCount() const { return static_cast<int>(fMsgs.size()); }
  // Starts the redirect (the buttons: Mode 1 send, 2 queue, 3 draft); with
  // no recipient at all it says so and starts nothing. False when nothing started.
  bool StartProcessing(TRedirectMode Mode);
  bool Running() const { return fThread != nullptr; }
  // The account that sends: the chosen line's, else the first message's, else the root account.
  TUser *ChosenUser() const;

  // The program's exit closes the window.
  void CloseForm() override { close(); }
  void FreeForm() override { delete this; }

  QTabBar *mTabs = nullptr;
  TMsgViewFrameWidget *VFrame = nullptr;
  QComboBox *cbUser = nullptr;
  // The header grid of To, CC and BCC.
  TXTreeView *xtHeader = nullptr;
  TXTHeaderEditorItems &Header() { return *gInfo; }
  // The fields' history and completion, for the chosen account.
  TWAGHandlerBase *FieldHandlers() const { return gInfoBase.get(); }
  QWidget *pnProgress = nullptr;
  QLabel *lbProgress = nullptr;
  QProgressBar *pbProgress = nullptr;
  QPushButton *bSend = nullptr, *bQueue = nullptr, *bDraft = nullptr, *bCancel = nullptr;

protected:
  void keyPressEvent(QKeyEvent *E) override;
  void closeEvent(QCloseEvent *E) override;

private:
  void FillUsers();
  void ShowTab(int Index);
  void UpdateCaption();
  // Hands the chosen account to the fields' handler.
  void UpdateUserHistory();
  void CheckProgress();

  TXTHeaderEditorItems *gInfo = nullptr;
  // The fields' address history and completion for the chosen account.
  std::unique_ptr<TWAGHandlerBase> gInfoBase;
  std::vector<TMailMessage *> fMsgs;  // copies, each with a use of its own
  std::shared_ptr<TRedirectProgress> fData;
  std::shared_ptr<TPellamEvent> fStop;
  std::unique_ptr<TRedirectThread> fThread;
  std::vector<TUser *> fUsers;  // the account list's lines
  QTimer *fTimer = nullptr;
  bool fSaved = false;
};

// Opens the window for the messages, without an owner (the message list's "Redirect").
TMsgRedirector *ShowMsgRedirector(const std::vector<TMailMessage *> &Messages);
