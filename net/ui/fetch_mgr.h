#pragma once
// "Message Dispatcher": the server message manager of a POP3 session. It
// lists the messages waiting on the server with their headers and four
// flags each (read, receive, delete, open); the user changes the flags,
// opens, replies to or forwards one message straight from the server, and
// starts the transfer (the session then fetches and deletes as marked) or
// cancels. It talks to the waiting session only through the session's
// answer, message number and wake-up event, and through the task window.

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/pop3/pop3_dispatch.h"
#include "platform/message_loop.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QSplitter;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;
class TUser;

enum TDspFlagSettingMode { dfsToggle, dfsSet, dfsReset };
enum TDspAct { daShow, daReply, daReplyAll, daForward };

// Column identifiers of the list.
enum : int {
  kPopColNumber = 101, kPopColRead, kPopColReceive, kPopColDelete, kPopColOpen, kPopColSize, kPopColFrom, kPopColTo,
  kPopColSubject, kPopColCreated, kPopColReceived
};

// What becomes of a message downloaded for the user: shown, or made into a
// reply or a forward. True when something took the file (else it is deleted).
struct TFetchMgrOpeners {
  std::function<bool(TUser *U, const std::u16string &File, TDspAct Act)> Open;
};
TFetchMgrOpeners &FetchMgrOpeners();

class TFetchMgr : public QWidget {
  Q_OBJECT
public:
  TFetchMgr();
  ~TFetchMgr() override;

  void SetData(TUser *AU, std::vector<std::unique_ptr<TPopMessage>> AMsgs, std::shared_ptr<TPopDispatchEvent> ATE,
               HWND APck);
  // The session still runs (the task window answers 3108 with 111).
  bool CheckTaskValid() const;
  // Starts the transfer with the flags as marked, and closes.
  void DoFetch();
  // Opens (or replies to, forwards) the focused message.
  void GetCurrent(TDspAct A);
  void CancelDispatch();
  // Changes Flag on the selected messages, or on all.
  void ChangeFlag(TPopMsgFlag Flag, TDspFlagSettingMode Mode, bool All);
  // Sorts by a column (negative: descending).
  void SortBy(int Column);
  void SetSortDescend(bool Descend);
  void SetHeaderAutoView(bool Show);

  HWND Handle() const { return fWnd; }
  QTreeWidget *List() const { return xtList; }
  QProgressBar *Progress() const { return fProgress; }
  QLabel *Label() const { return fLabel; }
  QPlainTextEdit *HeaderView() const { return eMsg; }
  // The listed messages in the order shown.
  std::vector<const TPopMessage *> Shown() const;
  // Shows an error text (a message box; tests replace it).
  std::function<void(const std::u16string &)> ShowError;

protected:
  void closeEvent(QCloseEvent *E) override;
  void showEvent(QShowEvent *E) override;
  void resizeEvent(QResizeEvent *E) override;

private:
  LRESULT HandleMessage(TWindowMessage &M);
  void Fill();
  void FillItem(QTreeWidgetItem *It, const TPopMessage &M);
  TPopMessage *MessageOf(QTreeWidgetItem *It) const;
  void FocusChanged();
  void ResetProgress();
  void BuildActions();
  // The size and position kept under "\Mail Dispatcher", and the header
  // panel and column widths of the last window.
  void RestorePlacement();
  void SavePlacement();
  void RememberHeights();
  // The header panel's height: the remembered one scaled to the window.
  void LayoutPanels();

  TUser *U = nullptr;
  std::vector<std::unique_ptr<TPopMessage>> Msgs;
  std::shared_ptr<TPopDispatchEvent> TE;
  HWND Pck = 0;
  HWND fWnd = 0;
  TPopMessage *CurMsg = nullptr;
  TDspAct Act = daShow;
  bool DispatchMessageSent = false;
  bool Closed = false;
  std::vector<int> fSort{-kPopColNumber};

  QTreeWidget *xtList = nullptr;
  QPlainTextEdit *eMsg = nullptr;
  QSplitter *VSplit = nullptr;
  QStatusBar *StatusBar = nullptr;
  QProgressBar *fProgress = nullptr;
  QLabel *fLabel = nullptr;
  QTimer fLayoutTimer;
};
