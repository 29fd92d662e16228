/*
 * Answers Qt's accessibility queries for the tree control. A factory hands out a list interface
 * for a control; that interface makes a child interface for a row or header column on first
 * request, registers it with Qt and remembers the id Qt gives it. One signed number names a child:
 * positive for a row's node, negative for a column (-1 is column 0), 0 for the list itself. Names,
 * places, states and hit tests are asked of the control's accessibility object at the time of the
 * call, so the interfaces keep no copy of the tree.
 */
#include "widgets/treeview/ui/xtree_view_accessible.h"

#include <QAccessibleWidget>
#include <QPointer>

#include <map>

#include "widgets/treeview/ui/xtree_view.h"
#include "widgets/treeview/xt_accessibility.h"

namespace {

QAccessible::State StateOf(std::uint32_t Bits) {
  QAccessible::State s;
  s.selected = (Bits & xasSelected) != 0;
  s.focused = (Bits & xasFocused) != 0;
  s.invisible = (Bits & xasInvisible) != 0;
  s.offscreen = (Bits & xasOffscreen) != 0;
  s.focusable = (Bits & xasFocusable) != 0;
  s.selectable = (Bits & xasSelectable) != 0;
  s.multiSelectable = (Bits & xasMultiSelectable) != 0;
  s.extSelectable = (Bits & xasExtSelectable) != 0;
  return s;
}

// The rectangle comes in viewport coordinates and Qt wants screen coordinates; only the corner is
// mapped, the size carries over.
QRect ScreenRect(TXTreeView *View, const TRect &R) {
  return QRect(View->viewport()->mapToGlobal(QPoint(R.Left, R.Top)), QSize(R.Width(), R.Height()));
}

class TXTreeViewAccessible;

// A row (positive id) or a header column (negative id) of the control.
class TXTChildAccessible : public QAccessibleInterface {
public:
  TXTChildAccessible(TXTreeView *View, std::int32_t Id) : fView(View), fId(Id) {}
  bool isValid() const override {
    // Id -3 means column 2, so it is valid only while there are at least three columns. fView is
    // tested first because Columns() and Nodes() need a living control.
    return fView && (fId < 0 ? -fId - 1 < fView->Columns().Count() : fView->Nodes().GetValid(fId));
  }
  QObject *object() const override { return nullptr; }
  QWindow *window() const override {
    QAccessibleInterface *p = parent();
    return p ? p->window() : nullptr;
  }
  QAccessibleInterface *parent() const override {
    return fView ? QAccessible::queryAccessibleInterface(fView.data()) : nullptr;
  }
  QAccessibleInterface *child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface *) const override { return -1; }
  QAccessibleInterface *childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text T) const override {
    if (!fView || T != QAccessible::Name) return {};
    return QString::fromStdU16String(fView->GetAccObject()->Name(fId));
  }
  void setText(QAccessible::Text, const QString &) override {}
  QRect rect() const override {
    if (!fView) return {};
    const std::optional<TRect> r = fView->GetAccObject()->Location(fId);
    return r ? ScreenRect(fView, *r) : QRect();
  }
  QAccessible::Role role() const override { return fId < 0 ? QAccessible::ColumnHeader : QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!fView) {
      s.invalid = true;
      return s;
    }
    const std::optional<std::uint32_t> bits = fView->GetAccObject()->State(fId);
    // No answer for the id makes the child invalid instead of a plain row without flags.
    if (!bits) {
      s.invalid = true;
      return s;
    }
    s = StateOf(*bits);
    TXTVNodes &n = fView->Nodes();
    // StateOf sets no expansion flags, so they are read from the node store; the test for a
    // positive id keeps column ids away from it.
    if (fId > 0 && n.GetHasChildren(fId)) {
      s.expandable = true;
      s.expanded = n.GetExpanded(fId);
      s.collapsed = !s.expanded;
    }
    return s;
  }

private:
  // Becomes null by itself when the control is destroyed; the methods test for that.
  QPointer<TXTreeView> fView;
  std::int32_t fId;
};

class TXTreeViewAccessible : public QAccessibleWidget {
public:
  explicit TXTreeViewAccessible(TXTreeView *View) : QAccessibleWidget(View, QAccessible::List) {}
  ~TXTreeViewAccessible() override {
    for (const auto &[id, accId] : fChildren) QAccessible::deleteAccessibleInterface(accId);
  }
  TXTreeView *View() const { return static_cast<TXTreeView *>(widget()); }

  // The cached interface of a row or column; one per id while the control lives.
  QAccessibleInterface *Child(std::int32_t Id) {
    if (Id == 0) return this;
    auto it = fChildren.find(Id);
    if (it == fChildren.end()) {
      auto *iface = new TXTChildAccessible(View(), Id);
      // The map keeps Qt's id, not the pointer. Asking twice for a row gives the same object,
      // which indexOfChild needs because it compares pointers.
      it = fChildren.emplace(Id, QAccessible::registerAccessibleInterface(iface)).first;
    }
    return QAccessible::accessibleInterface(it->second);
  }
  // Rows come first, then columns: with 5 visible rows, index 6 is column 1, id -2. An index
  // outside both ranges gives 0, which child turns into null.
  std::int32_t IdAt(int Index) const {
    TXTVNodes &n = View()->Nodes();
    if (Index < 0) return 0;
    if (Index < n.VisibleCount()) return n.GetVisibleItem(Index);
    const int col = Index - n.VisibleCount();
    return View()->Core().ShowHeader() && col < View()->Columns().Count() ? -(col + 1) : 0;
  }
  // The inverse of IdAt: with 5 visible rows, id -2 gives 5 + (2 - 1) = 6. Columns have no index
  // while the header is hidden.
  int IndexOf(std::int32_t Id) const {
    if (Id < 0) return View()->Core().ShowHeader() ? View()->Nodes().VisibleCount() + (-Id - 1) : -1;
    return View()->Nodes().VisibleIndex(Id);
  }

  int childCount() const override {
    const int columns = View()->Core().ShowHeader() ? View()->Columns().Count() : 0;
    // The row count here has to agree with the VisibleCount that IdAt uses, or the column indices
    // would shift.
    return View()->GetAccObject()->ChildCount() + columns;
  }
  QAccessibleInterface *child(int Index) const override {
    const std::int32_t id = IdAt(Index);
    // Qt asks through const methods, but Child may have to add an entry to fChildren.
    return id != 0 ? const_cast<TXTreeViewAccessible *>(this)->Child(id) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface *Child) const override {
    for (const auto &[id, accId] : fChildren)
      if (QAccessible::accessibleInterface(accId) == Child) return IndexOf(id);
    return -1;
  }
  QAccessibleInterface *childAt(int X, int Y) const override {
    const QPoint p = View()->viewport()->mapFromGlobal(QPoint(X, Y));
    const std::optional<std::int32_t> id = View()->GetAccObject()->HitTest(p.x(), p.y());
    return id && *id != 0 ? const_cast<TXTreeViewAccessible *>(this)->Child(*id) : nullptr;
  }
  QAccessibleInterface *focusChild() const override {
    const std::optional<std::int32_t> id = View()->GetAccObject()->Focus();
    // Only a row can be the focused child; 0, a column and no answer give null.
    return id && *id > 0 ? const_cast<TXTreeViewAccessible *>(this)->Child(*id) : nullptr;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const std::optional<std::uint32_t> bits = View()->GetAccObject()->State(0);
    if (bits) {
      s.multiSelectable = (*bits & xasMultiSelectable) != 0;
      s.extSelectable = (*bits & xasExtSelectable) != 0;
    }
    return s;
  }

private:
  std::map<std::int32_t, QAccessible::Id> fChildren;
};

QAccessibleInterface *Factory(const QString &, QObject *Object) {
  // Qt offers objects of other classes too; null leaves them to other factories.
  if (auto *view = qobject_cast<TXTreeView *>(Object)) return new TXTreeViewAccessible(view);
  return nullptr;
}

}  // namespace

void InstallXTreeViewAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(&Factory);
    return true;
  }();
  (void)installed;
}

QAccessibleInterface *XTreeViewAccessibleChild(TXTreeView *View, std::int32_t Id) {
  // The cast gives null both for no interface and for one of another class.
  auto *iface = dynamic_cast<TXTreeViewAccessible *>(QAccessible::queryAccessibleInterface(View));
  return iface ? iface->Child(Id) : nullptr;
}
