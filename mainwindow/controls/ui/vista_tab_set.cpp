#include "mainwindow/controls/ui/vista_tab_set.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QToolTip>

TMxVistaTabSet::TMxVistaTabSet(QWidget *Parent) : QWidget(Parent) {
  setMouseTracking(true);
  fCore.TextWidth = [this](const std::u16string &S) {
    return fontMetrics().horizontalAdvance(QString::fromStdU16String(S));
  };
  fCore.SetScreenDpi(logicalDpiY());
  setFixedHeight(fCore.Height);
  fScrollTimer.setInterval(10);
  QObject::connect(&fScrollTimer, &QTimer::timeout, this, [this] {
    fCore.Tick();
    update();
  });
  fHintTimer.setInterval(500);
  QObject::connect(&fHintTimer, &QTimer::timeout, this, [this] {
    const bool Was = fCore.HintShown();
    fCore.HintTick();
    if (fCore.HintShown() && !Was && fCore.HintTab() >= 0)
      QToolTip::showText(QCursor::pos() + QPoint(0, 18),
                         QString::fromStdU16String(fCore.Tabs[static_cast<std::size_t>(fCore.HintTab())].Caption)
                             .trimmed(),
                         this);
    else if (!fCore.HintShown() && Was)
      QToolTip::hideText();
  });
  fHintTimer.start();
}

int TMxVistaTabSet::AddTab(const QString &Caption) {
  const int I = fCore.AddTab(Caption.toStdU16String());
  update();
  return I;
}

QSize TMxVistaTabSet::sizeHint() const { return QSize(200, fCore.Height); }

void TMxVistaTabSet::resizeEvent(QResizeEvent *) {
  fCore.Width = width();
  fCore.UpdateLayout();
}

void TMxVistaTabSet::paintEvent(QPaintEvent *) {
  fCore.Width = width();
  fCore.UpdateLayout();
  QPainter P(this);
  const QPalette &Pal = palette();
  P.fillRect(rect(), Pal.color(QPalette::Window));
  P.setRenderHint(QPainter::Antialiasing, false);
  auto Draw = [&](int I) {
    const TMxVistaTab &T = fCore.Tabs[static_cast<std::size_t>(I)];
    QPolygon Poly;
    for (const TMxPoint &Pt : T.Polygon) Poly << QPoint(Pt.X, Pt.Y);
    const bool Active = I == fCore.TabIndex(), Hot = I == fCore.HotTab();
    QColor Fill = Active ? Pal.color(QPalette::Base) : Pal.color(QPalette::Button);
    if (Hot && !Active) Fill = Fill.lighter(108);
    P.setPen(Active ? Pal.color(QPalette::Highlight) : Pal.color(QPalette::Mid));
    P.setBrush(Fill);
    P.drawPolygon(Poly);
    P.setPen(Pal.color(QPalette::ButtonText));
    const QRect Text(T.Left + T.TextLeft, 0, T.TextRight - T.TextLeft, fCore.Height);
    P.drawText(Text, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(QString::fromStdU16String(T.Caption), Qt::ElideRight, Text.width()));
    if (T.NeedClose) {
      const int X = T.Left + T.Width - 22, Y = 5;
      P.drawLine(X, Y, X + 6, Y + 5);
      P.drawLine(X, Y + 5, X + 6, Y);
    }
  };
  const int N = static_cast<int>(fCore.Tabs.size());
  for (int I = N - 1; I >= 0; --I)
    if (I != fCore.TabIndex()) Draw(I);
  if (fCore.TabIndex() >= 0) Draw(fCore.TabIndex());
  if (fCore.ScrollerVisible()) {
    // The scroller: first, previous, next, last.
    P.fillRect(QRect(0, 0, 62, fCore.Height), Pal.color(QPalette::Window));
    const char16_t *Marks[] = {u"\u00AB", u"\u2039", u"\u203A", u"\u00BB"};
    const int Lefts[] = {3, 17, 31, 45};
    P.setPen(Pal.color(QPalette::ButtonText));
    for (int I = 0; I < 4; ++I)
      P.drawText(QRect(Lefts[I], 0, 14, fCore.Height), Qt::AlignCenter, QString::fromStdU16String(Marks[I]));
  }
}

void TMxVistaTabSet::mousePressEvent(QMouseEvent *E) {
  if (E->button() != Qt::LeftButton) return QWidget::mousePressEvent(E);
  fCore.MouseDown({E->position().toPoint().x(), E->position().toPoint().y()});
  if (fCore.PressedButton() >= 0 && fCore.PressedButton() != 4) fScrollTimer.start();
  update();
}

void TMxVistaTabSet::mouseMoveEvent(QMouseEvent *E) {
  fCore.MouseMove({E->position().toPoint().x(), E->position().toPoint().y()});
  if ((E->buttons() & Qt::LeftButton) && !fScrollTimer.isActive()) fScrollTimer.start();
  update();
}

void TMxVistaTabSet::mouseReleaseEvent(QMouseEvent *E) {
  fScrollTimer.stop();
  fCore.MouseUp({E->position().toPoint().x(), E->position().toPoint().y()});
  update();
}
