#pragma once
// The plain-text editor control as a Qt widget: a QAbstractScrollArea whose
// viewport is the control's window. Visible lines are painted through one
// off-screen image, the control's scroll-bar values (divided to stay below
// 32768) go to the scroll bars, and the system caret is drawn by the widget.

#include <QAbstractScrollArea>
#include <QImage>
#include <QTimer>

#include <map>
#include <memory>

#include "widgets/ui/drag_drop_qt.h"
#include "texteditor/editor_control.h"
#include "texteditor/text_transfer.h"

class QMenu;
class TQtTextMeasurer;

// The editor's virtual-key code of a Qt key: letters and digits as their
// capitals, keypad digits apart, punctuation by the US layout's keys; 0 for
// a key the editor does not know.
int QtKeyToVirtualKey(int Key, Qt::KeyboardModifiers Modifiers);

// The canvas over the screen's fonts on which the editors' styles measure.
TCanvas *EditorMeasuringCanvas();

class TDizezAdWidget : public QAbstractScrollArea, public TEditorWindow {
public:
  explicit TDizezAdWidget(QWidget *Parent = nullptr);
  ~TDizezAdWidget() override;

  TDizezAdW &Editor() { return *fEditor; }
  // The drop target of the text area, to which other kinds of data can be added.
  TMETextTarget *DropTarget() const { return fTarget.get(); }

  // ---- TEditorWindow
  TRect ClientRect() override;
  void Invalidate(const TRect *R) override;
  void SetScrollInfo(bool Vertical, const TScrollInfo &Info, bool Redraw) override;
  bool IsScrollBarVisible(bool) override { return false; }  // the viewport leaves them out already
  int ScrollBarSize(bool) override { return 0; }
  int ScrollPos(bool Vertical) override;
  void CreateCaret(int Width, int Height) override;
  void SetCaretPos(int X, int Y) override;
  void ShowSystemCaret() override;
  void HideSystemCaret() override;
  bool Focused() override { return hasFocus(); }
  void SetFocus() override { setFocus(); }
  void SetTimer(int Id, int Milliseconds) override;
  void KillTimer(int Id) override;
  void PostToSelf(int Message) override;
  TCanvasPoint CursorPos() override;
  void SetCursorShape(TCursorShape Shape) override;
  bool RunTextDrag() override;
  void SetBorder(bool Single) override;

  // The context menu, made on its first showing (null before).
  QMenu *ContextMenu() const { return fMenu; }
  // The unfinished text of the input method, shown at the caret.
  const QString &PreeditText() const { return fPreedit; }
  QVariant inputMethodQuery(Qt::InputMethodQuery Query) const override;

protected:
  void paintEvent(QPaintEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  void focusInEvent(QFocusEvent *Event) override;
  void focusOutEvent(QFocusEvent *Event) override;
  void scrollContentsBy(int, int) override {}
  bool focusNextPrevChild(bool) override { return false; }  // Tab is the editor's key
  void keyPressEvent(QKeyEvent *Event) override;
  void inputMethodEvent(QInputMethodEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void contextMenuEvent(QContextMenuEvent *Event) override;
  // A touch and hold opens the context menu where the finger is.
  bool viewportEvent(QEvent *Event) override;

private:
  void CaretChanged();

  std::unique_ptr<TDizezAdW> fEditor;
  std::map<int, std::unique_ptr<QTimer>> fTimers;
  QRect fCaret;
  bool fCaretShown = false;
  bool fSettingBars = false;
  QMenu *fMenu = nullptr;
  std::unique_ptr<TMETextTarget> fTarget;
  std::unique_ptr<TQtDropTargetBinding> fBinding;
  QString fPreedit;
};
