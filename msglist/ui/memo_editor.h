#pragma once
// The memo window ("Message Memo Viewer"): one shared window that shows and
// edits the memo (the user's note stored with a message) of the message the
// current list pane focused last. Its toolbar comes from the layout
// collection "MemoEditor" bound to its copy of the collection of that name.

#include <QPlainTextEdit>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "widgets/ui/basic_form.h"

class QMainWindow;
class TGuiController;
class TMailFolder;
class TMailMessage;
class TProperty;
class TPropertyCollection;

class TMsgMemoEditor : public TBasicForm {
  Q_OBJECT
public:
  explicit TMsgMemoEditor(QWidget *Owner = nullptr);
  ~TMsgMemoEditor() override;

  // Shows the memo of M (nullptr: none); pending changes of the message shown
  // so far are saved when the user agrees.
  void SetData(TMailMessage *M);
  // The settings of the "Memo Viewer" section: the memo's font and "StayOnTop".
  void LoadRegistry();
  void StoreRegistry();
  // Saves the memo text with the message shown (nothing without one).
  void Save();
  // Runs a command of the window's collection by its name.
  void RunCommand(const std::u16string &Name, std::intptr_t Param = 0);

  QPlainTextEdit &Memo() { return *eMemo; }
  TPropertyCollection *PropCol() const { return FPropCol.get(); }
  TMailFolder *Folder() const { return fFolder; }
  std::int32_t Index() const { return fIdx; }
  bool StayOnTop() const { return fStayOnTop; }
  // True from the close request on.
  bool Closing() const { return fClosing; }

  // The font dialog: the chosen font, false when cancelled (tests answer it).
  std::function<bool(QFont &Font)> ChooseFont;
  // The controller that builds the toolbar (the program's when unset).
  static TGuiController *MenuController;

protected:
  void showEvent(QShowEvent *E) override;
  void closeEvent(QCloseEvent *E) override;
  bool event(QEvent *E) override;

private:
  class TClient;
  void PropertyValueChanged(TProperty &P);
  void UpdateCaption(TMailMessage *M);
  void EnableCommands();
  void SetStayOnTop(bool On);

  QMainWindow *fDocks = nullptr;
  QPlainTextEdit *eMemo = nullptr;
  std::shared_ptr<TPropertyCollection> FPropCol;
  std::shared_ptr<TClient> fClient;
  TMailFolder *fFolder = nullptr;
  std::int32_t fIdx = -1;
  std::uint32_t fBaseUID = 0, fServerUID = 0;
  bool fStayOnTop = false;
  int fSilent = 0;
  bool fClosing = false;
};

// The one memo window, nullptr while none is open.
TMsgMemoEditor *MsgMemoEditor();
// Shows the memo window (made on first use) with the message, or closes it.
void ShowMsgMemoEditor(bool Show, TMailMessage *M);
// A list pane focused M: the memo window, while shown, takes its memo (the
// message it already shows stays as it is, with its pending changes).
void MemoFollowsFocus(TMailMessage *M);
