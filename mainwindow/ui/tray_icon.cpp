#include "mainwindow/ui/tray_icon.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "foundation/report_except.h"

namespace {

QIcon PlainMark() {
  QPixmap p(22, 22);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setBrush(QColor(0x2f, 0x6f, 0xb5));
  g.setPen(Qt::NoPen);
  g.drawRoundedRect(QRectF(2, 5, 18, 12), 2, 2);
  g.setPen(QPen(Qt::white, 1.5));
  g.drawLine(QPointF(3, 6), QPointF(11, 12));
  g.drawLine(QPointF(19, 6), QPointF(11, 12));
  return QIcon(p);
}

}  // namespace

TMainTrayIcon::TMainTrayIcon(const QIcon &Icon, QObject *Parent) : QObject(Parent) {
  fIcon = std::make_unique<QSystemTrayIcon>(Icon.isNull() ? PlainMark() : Icon);
  fIcon->setToolTip(QStringLiteral("Pellam"));
  connect(fIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason R) {
    try {
      if (R == QSystemTrayIcon::Context)
        PopupMenu(QCursor::pos());
      else if ((R == QSystemTrayIcon::Trigger || R == QSystemTrayIcon::DoubleClick) && OnClick)
        OnClick();
    } catch (const std::exception &e) {
      WriteExLog(u"MainForm", u"TrayIcoClick", &e);
    }
  });
}

TMainTrayIcon::~TMainTrayIcon() = default;

void TMainTrayIcon::SetVisible(bool Visible) { fIcon->setVisible(Visible); }
bool TMainTrayIcon::Visible() const { return fIcon->isVisible(); }
void TMainTrayIcon::SetHint(const std::u16string &Hint) { fIcon->setToolTip(QString::fromStdU16String(Hint)); }
std::u16string TMainTrayIcon::Hint() const { return fIcon->toolTip().toStdU16String(); }
bool TMainTrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TMainTrayIcon::PopupMenu(const QPoint &Pos) {
  QMenu *M = OnMenu ? OnMenu() : nullptr;
  if (!M) return false;
  M->popup(Pos);
  return true;
}
