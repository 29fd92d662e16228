#pragma once
// The "Account Log" window: one top-level window at most, showing an
// account's log file, the new lines the log writer posts to it, and on a
// switch only the highlighted lines (those starting with "!", "<", ">" or
// "?"). It reaches the account through LogWindowServices().

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "foundation/running_jobs.h"
#include "platform/message_loop.h"

class QAction;
class QPlainTextEdit;

// The text view of the log. The program's text editor takes its place once
// it exists; until then a read-only Qt text view serves.
class TLogEditor {
public:
  virtual ~TLogEditor() = default;
  virtual QWidget *Widget() = 0;
  // Replaces the text and puts the caret on the last line.
  virtual void SetLines(const std::vector<std::u16string> &Lines) = 0;
  virtual void AppendLine(const std::u16string &Line) = 0;
  virtual std::vector<std::u16string> Lines() const = 0;
  virtual bool HasSelection() const = 0;
  virtual void Copy() = 0;
  virtual void SelectAll() = 0;
  // Selects the next (or previous) occurrence; false when there is none.
  virtual bool Find(const std::u16string &Text, bool Backward) = 0;
  // The link under a point of the widget, or empty.
  virtual std::u16string LinkAt(const QPoint &Pos) const = 0;
};
std::unique_ptr<TLogEditor> CreatePlainLogEditor(QWidget *Parent);

class TLogForm : public QWidget, public TFormToClose {
  Q_OBJECT
public:
  explicit TLogForm(TObject *Account, QWidget *Owner = nullptr);
  ~TLogForm() override;

  // Loads the account: caption, highlight switch and the lines of its log file.
  void SetData(TObject *U);
  TObject *Account() const { return fUser; }
  bool Highlight() const { return fHighlight; }
  void SetHighlight(bool On);
  // Asks before it deletes the log file and empties the view.
  void ClearLog();
  TLogEditor &Editor() { return *fEditor; }
  HWND Handle() const { return fHandle; }

  void CloseForm() override { close(); }
  void FreeForm() override { delete this; }

protected:
  void showEvent(QShowEvent *Event) override;
  void hideEvent(QHideEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  LRESULT HandleMessage(TWindowMessage &M);
  void DoList();
  void FindText(bool Backward);
  static bool Highlighted(const std::u16string &Line);

  TObject *fUser = nullptr;
  bool fHighlight = false;
  bool fActivated = false;
  bool fClosed = false;
  std::vector<std::u16string> fAll, fHigh;
  std::u16string fFind, fLink;
  std::unique_ptr<TLogEditor> fEditor;
  QAction *fCopy = nullptr, *fHighlightAction = nullptr;
  HWND fHandle = 0;
};

// Shows the account's log (nothing without an account or when its password
// check fails), switching the open window to it when needed.
void ShowAccountLog(TObject *Account, QWidget *Owner = nullptr);
bool IsAccountLogVisible();
void HideAccountLog();
// The window while it exists.
TLogForm *AccountLogForm();
