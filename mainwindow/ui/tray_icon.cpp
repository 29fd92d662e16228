/*
 * Wraps the system tray icon and draws the frames of its mail animation. Activations from the tray
 * are passed to the callbacks OnClick and OnMenu, which the owner sets; while one is unset, its
 * action does nothing. Wherever an icon is missing, a drawn plain mark takes its place.
 */
#include "mainwindow/ui/tray_icon.h"

#include <algorithm>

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

QIcon MailIconFrame(const QIcon &Base, int Frame) {
  const QIcon base = Base.isNull() ? PlainMark() : Base;
  if (Frame <= 0) return base;
  QIcon out;
  QList<QSize> sizes = base.availableSizes();
  // Some icons report no fixed sizes, so two common ones are rendered instead.
  if (sizes.isEmpty()) sizes = {QSize(16, 16), QSize(32, 32)};
  for (const QSize &size : sizes) {
    QPixmap p = base.pixmap(size);
    if (p.isNull()) continue;
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // The badge in the lower right corner, more opaque frame by frame.
    const qreal d = std::max<qreal>(4, p.width() * 0.45);
    QColor c(0xe0, 0x30, 0x20);
    // Frames 1, 2 and 3 give an alpha of 85, 170 and 255; higher frames stay at 255.
    c.setAlpha(std::min(255, 85 * Frame));
    g.setPen(Qt::NoPen);
    g.setBrush(c);
    g.drawEllipse(QRectF(p.width() - d, p.height() - d, d, d));
    g.end();
    out.addPixmap(p);
  }
  return out.isNull() ? base : out;
}

TMainTrayIcon::TMainTrayIcon(const QIcon &Icon, QObject *Parent) : QObject(Parent) {
  fIcon = std::make_unique<QSystemTrayIcon>(Icon.isNull() ? PlainMark() : Icon);
  fIcon->setToolTip(QStringLiteral("Pellam"));
  connect(fIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason R) {
    // An exception must not pass from this slot into Qt's event loop, so it is logged here.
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

// Defined here because the header only declares QSystemTrayIcon, and deleting it needs the full
// type.
TMainTrayIcon::~TMainTrayIcon() = default;

void TMainTrayIcon::SetVisible(bool Visible) { fIcon->setVisible(Visible); }
bool TMainTrayIcon::Visible() const { return fIcon->isVisible(); }
void TMainTrayIcon::SetHint(const std::u16string &Hint) { fIcon->setToolTip(QString::fromStdU16String(Hint)); }
std::u16string TMainTrayIcon::Hint() const { return fIcon->toolTip().toStdU16String(); }
void TMainTrayIcon::SetIcon(const QIcon &Icon) { fIcon->setIcon(Icon.isNull() ? PlainMark() : Icon); }
QIcon TMainTrayIcon::Icon() const { return fIcon->icon(); }
bool TMainTrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TMainTrayIcon::PopupMenu(const QPoint &Pos) {
  QMenu *M = OnMenu ? OnMenu() : nullptr;
  if (!M) return false;
  // popup returns without waiting for a choice, so the menu must outlive this call; it is not
  // deleted here.
  M->popup(Pos);
  return true;
}
