#include "viewer/frame/ui/charset_chooser.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "msgformat/charset_registry.h"
#include "viewer/frame/ui/slot_guard.h"

TXLATChooser::TXLATChooser(std::uint32_t Current, std::function<void(std::uint32_t)> Preview, QWidget *Parent)
    : QDialog(Parent), fPreview(std::move(Preview)) {
  setObjectName(QStringLiteral("TXLATChooser"));
  setWindowTitle(QStringLiteral("Browse Character Sets"));
  auto *L = new QVBoxLayout(this);
  lCharsets = new QListWidget(this);
  lCharsets->setObjectName(QStringLiteral("lCharsets"));
  L->addWidget(lCharsets, 1);
  auto *Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  L->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  const std::uint32_t Shown = XlatTables().NormalIndex(Current);
  for (const TCharsetDisplayItem &I : XlatTables().GetCharsetDisplayList(false)) {
    auto *Item = new QListWidgetItem(QString::fromStdU16String(I.Text), lCharsets);
    Item->setData(Qt::UserRole, static_cast<qulonglong>(I.Index));
    if (I.Index == Shown) lCharsets->setCurrentItem(Item);
  }
  // Each pick shows in the frame at once.
  connect(lCharsets, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *Item) {
    if (!Item || !fPreview) return;
    const auto X = static_cast<std::uint32_t>(Item->data(Qt::UserRole).toULongLong());
    RunFrameSlot([](const std::u16string &) {}, [&] { fPreview(X); });
  });
  resize(260, 360);
}

bool TXLATChooser::Run(QWidget *Over) {
  if (Over) {
    QRect R(QPoint(0, 0), size());
    R.moveCenter(Over->mapToGlobal(Over->rect().center()));
    if (QScreen *S = Over->screen()) {
      const QRect Work = S->availableGeometry();
      R.moveLeft(std::max(Work.left(), std::min(R.left(), Work.right() - R.width())));
      R.moveTop(std::max(Work.top(), std::min(R.top(), Work.bottom() - R.height())));
    }
    move(R.topLeft());
  }
  return exec() == QDialog::Accepted;
}
