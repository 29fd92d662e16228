/*
 * Keeps the window's panes where the pane layout puts them. The layout holds the geometry and the
 * host holds one widget per pane; Relayout copies bounds, parent and visibility from the first to
 * the second. A resize, a new pane widget and a splitter drag all end in Relayout, so a change
 * made to the layout shows only after that call.
 */
#include "mainwindow/ui/pane_host.h"

#include <QMouseEvent>
#include <QStyle>

namespace {

// A splitter bar: dragging it moves the splitter of the layout.
class TSplitterBar : public QWidget {
public:
  TSplitterBar(TPaneHost &Host, TMainPane Id) : QWidget(&Host), fHost(Host), fId(Id) {}

protected:
  void mousePressEvent(QMouseEvent *E) override {
    if (E->button() == Qt::LeftButton) fGrab = Horizontal() ? E->position().y() : E->position().x();
  }
  void mouseMoveEvent(QMouseEvent *E) override {
    if (!(E->buttons() & Qt::LeftButton) || !parentWidget()) return;
    const QPoint inParent = mapToParent(E->position().toPoint());
    // The position is measured in the parent because the bar itself moves during the drag. Taking
    // off the grab offset stops the bar from jumping: grabbed 2 pixels in, with the mouse at 202,
    // it goes to 200.
    const int pos = (Horizontal() ? inParent.y() : inParent.x()) - static_cast<int>(fGrab);
    fHost.Layout().MoveSplitter(fId, pos);
    fHost.Relayout();
  }
  // The direction depends on the layout's alignment, which can change, so the cursor is chosen at
  // each show.
  void showEvent(QShowEvent *) override { setCursor(Horizontal() ? Qt::SplitVCursor : Qt::SplitHCursor); }

private:
  bool Horizontal() const {
    const TPaneAlign a = fHost.Layout().Align(fId);
    return a == paTop || a == paBottom;
  }
  TPaneHost &fHost;
  TMainPane fId;
  qreal fGrab = 0;
};

}  // namespace

TPaneHost::TPaneHost(QWidget *Parent)
    : QWidget(Parent), fLayout(std::max(4, style()->pixelMetric(QStyle::PM_SplitterWidth))) {
  setObjectName(QStringLiteral("pnWindow"));
  auto panel = [this](const char *Name) {
    auto *w = new QWidget(this);
    w->setObjectName(QString::fromLatin1(Name));
    return w;
  };
  fWidgets[mpMPanel] = panel("MPanel");
  fWidgets[mpBottomPanel] = panel("BottomPanel");
  fWidgets[mpSplit1] = new TSplitterBar(*this, mpSplit1);
  fWidgets[mpSplit1]->setObjectName(QStringLiteral("Split1"));
  fWidgets[mpSplit2] = new TSplitterBar(*this, mpSplit2);
  fWidgets[mpSplit2]->setObjectName(QStringLiteral("Split2"));
}

void TPaneHost::SetPaneWidget(TMainPane Pane, QWidget *Widget) {
  fWidgets[Pane] = Widget;
  Relayout();
}

void TPaneHost::Relayout() {
  // The size goes in first, since the bounds read below depend on it.
  fLayout.SetClientSize(width(), height());
  for (int p = 0; p < kMainPaneCount; ++p) {
    QWidget *w = fWidgets[p];
    if (!w) continue;
    const auto pane = static_cast<TMainPane>(p);
    const TMainPane parent = fLayout.Parent(pane);
    QWidget *target = parent == mpWindow ? this : fWidgets[parent];
    const bool visible = fLayout.Visible(pane) && fLayout.Align(pane) != paNone;
    if (w->parentWidget() != target) w->setParent(target);
    const TPaneRect r = fLayout.Bounds(pane);
    w->setGeometry(r.Left, r.Top, r.Width, r.Height);
    // Visibility is set last because setParent hides a widget.
    w->setVisible(visible);
  }
}

void TPaneHost::resizeEvent(QResizeEvent *E) {
  QWidget::resizeEvent(E);
  Relayout();
}
