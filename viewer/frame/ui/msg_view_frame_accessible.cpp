/*
 * Presents the message view frame to Qt's accessibility layer as a read-only, multi-line document.
 * The installed factory wraps a frame widget, and text queries then read the frame's current
 * content afresh, with nothing cached here. Selection, caret and geometry queries get fixed
 * answers.
 */
#include "viewer/frame/ui/msg_view_frame_accessible.h"

#include <QAccessibleWidget>

#include <algorithm>

#include "viewer/frame/ui/msg_view_frame_widget.h"

namespace {

class TMsgViewFrameAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
  explicit TMsgViewFrameAccessible(TMsgViewFrameWidget *W) : QAccessibleWidget(W, QAccessible::Document), fW(W) {}

  void *interface_cast(QAccessible::InterfaceType T) override {
    // With two bases, the text interface has its own address within the object; Qt casts the void
    // pointer straight back to it, so the static_cast is needed.
    if (T == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(T);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    return s;
  }

  // The text of the part shown; empty while the frame shows nothing.
  QString Text() const { return fW->Content() ? QString::fromStdU16String(fW->Frame().TextW(false)) : QString(); }

  void selection(int, int *Start, int *End) const override { *Start = *End = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int Start, int End) const override {
    const QString t = Text();
    Start = std::clamp(Start, 0, static_cast<int>(t.size()));
    // A negative End means the end of the text. On ten characters, (4, -1) gives six from offset
    // 4; (8, 3) raises End to 8 and gives none.
    End = End < 0 ? static_cast<int>(t.size()) : std::clamp(End, Start, static_cast<int>(t.size()));
    return t.mid(Start, End - Start);
  }
  int characterCount() const override { return static_cast<int>(Text().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint &) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int *Start, int *End) const override {
    *Start = *End = 0;
    return {};
  }

private:
  TMsgViewFrameWidget *fW;
};

QAccessibleInterface *Factory(const QString &, QObject *Object) {
  // Null lets Qt try its other factories; a returned interface belongs to Qt.
  if (auto *w = dynamic_cast<TMsgViewFrameWidget *>(Object)) return new TMsgViewFrameAccessible(w);
  return nullptr;
}

}  // namespace

void InstallMsgViewFrameAccessible() {
  // The frame's constructor calls this each time, but the initialiser runs once.
  static const bool installed = [] {
    QAccessible::installFactory(&Factory);
    return true;
  }();
  (void)installed;
}
