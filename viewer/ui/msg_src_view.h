#pragma once
// The message source window: the raw text of one message, read-only, in the
// plain-text editor with the source colouring, with saving, printing as
// coloured HTML, copying and the link under the caret. Any number can be
// open; each frees itself when closed.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "viewer/source/src_view_hooks.h"
#include "viewer/source/src_view_settings.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QTimer;
class TDizezAdWidget;
class TSearchFrame;
class TSrcViewStyleProvider;

class TMsgSrcView : public QWidget, public ISrcViewWindow {
public:
  explicit TMsgSrcView(QWidget *Parent = nullptr);
  ~TMsgSrcView() override;

  void LoadFileW(TMailFolder *F, const std::u16string &FileName, bool DelFile, bool Wrap) override;
  void Show() override;

  // The commands of the window.
  void CmdSave();
  void CmdPrint();
  void CmdCopy();
  void CmdSelectAll();
  void CmdMessageURLCopy();
  void CmdMessageURLOpen();
  // Search opens the search bar (with the selected text); Searchagain and
  // ReverseSearch step forward and backward through the hits.
  void CmdSearch();
  bool CmdSearchAgain(bool Backwards);
  // Opens the preferences at the source-viewer page.
  void CmdPrefs();
  // Writes the lines (CR LF after each) to the file; false when it cannot be written.
  bool SaveToFile(const std::u16string &FileName);
  // The lines as 8-bit text joined with CR LF, as printing takes them.
  std::string SourceText();

  // Works out the link under the caret (or the first one of the selection) when the caret moved.
  void CheckCurrentLink(bool Force);
  const std::u16string &CurrentLink() const { return fLastURL; }

  TDizezAdWidget *Editor() const { return eMsg; }
  QAction *URLOpenAction() const { return aURLOpen; }
  QAction *URLCopyAction() const { return aURLCopy; }
  QAction *CopyAction() const { return aCopy; }
  TSearchFrame *SearchBar() const { return frmSearch; }
  QLabel *StatusLabel() const { return fStatus; }
  std::int64_t MsgSize() const { return fMsgSize; }

  // Seams of the window's outside: the file dialog of Save, the printing of
  // the coloured HTML (with the print settings of the message's folder), the
  // opening of a link and the error box. Tests replace them.
  static std::function<bool(QWidget *Owner, std::u16string &FileName)> &SaveDialog();
  static std::function<void(QWidget *Owner, TMailFolder *Folder, const std::string &Html)> &PrintHtml();
  static std::function<void(TMailFolder *F, const std::u16string &URL)> &OpenLink();
  static std::function<void(QWidget *Owner, const std::u16string &Text)> &ShowError();

protected:
  void closeEvent(QCloseEvent *Event) override;
  void showEvent(QShowEvent *Event) override;
  void hideEvent(QHideEvent *Event) override;

private:
  void Run(const std::function<void()> &Cmd);
  void SetLinkCommands();

  QMenuBar *fMenuBar = nullptr;
  TDizezAdWidget *eMsg = nullptr;
  TSearchFrame *frmSearch = nullptr;
  QLabel *fStatus = nullptr;
  QMenu *ViewPopup = nullptr;
  QAction *aCopy = nullptr, *aURLOpen = nullptr, *aURLCopy = nullptr, *aRemember = nullptr;
  QTimer *fLinkTimer = nullptr;
  std::unique_ptr<TSrcViewStyleProvider> fStyleProvider;
  int fLastCheckLine = -1, fLastCheckChar = -1;
  std::u16string fLastURL;
  std::u16string FNameW;
  std::int64_t fMsgSize = 0;
  bool DelFile = false;
  TMailFolder *Folder = nullptr;
};

// Fills the source window's hook (done at start-up where Qt runs).
void InstallMsgSrcView();
