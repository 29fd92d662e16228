/*
 * Lists character sets in a dialog and previews the current row once the user has stopped moving.
 * SetSelectedOnly fills the list, either with the offered sets or with every converter, and each
 * change of row restarts a single-shot timer whose timeout calls PreviewSelected. The constructor
 * fills the list and picks the starting row before it connects that timer, so opening the dialog
 * previews nothing.
 */
#include "viewer/frame/ui/charset_chooser.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "foundation/ansi_strings.h"
#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "viewer/frame/ui/slot_guard.h"

namespace {

void AddRow(QTreeWidget &L, const std::u16string &Text, std::uint32_t Index, const std::string &Charset) {
  // Built with the tree as parent, the item is appended to it and owned by it; clear() deletes it.
  auto *Item = new QTreeWidgetItem(&L);
  Item->setText(0, QString::fromStdU16String(Text));
  Item->setText(1, QString::fromStdString(Charset));
  Item->setData(0, Qt::UserRole, static_cast<qulonglong>(Index));
}

}  // namespace

TXLATChooser::TXLATChooser(std::uint32_t Current, std::function<void(std::uint32_t)> Preview, QWidget *Parent)
    : QDialog(Parent), fPreview(std::move(Preview)) {
  setObjectName(QStringLiteral("TXLATChooser"));
  setWindowTitle(QStringLiteral("Browse Character Sets"));
  auto *L = new QVBoxLayout(this);
  auto *Label = new QLabel(QStringLiteral("&Character sets:"), this);
  lCharsets = new QTreeWidget(this);
  lCharsets->setObjectName(QStringLiteral("lCharsets"));
  lCharsets->setRootIsDecorated(false);
  lCharsets->setSelectionBehavior(QAbstractItemView::SelectRows);
  lCharsets->setHeaderHidden(true);
  lCharsets->setColumnCount(2);
  lCharsets->setColumnWidth(0, 222);
  lCharsets->setColumnWidth(1, 148);
  Label->setBuddy(lCharsets);
  L->addWidget(Label);
  L->addWidget(lCharsets, 1);
  cbSelected = new QCheckBox(QStringLiteral("&Display selected character sets only"), this);
  L->addWidget(cbSelected);
  auto *Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  L->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  tmFocus = new QTimer(this);
  tmFocus->setSingleShot(true);
  tmFocus->setInterval(kPreviewDelayMs);
  connect(tmFocus, &QTimer::timeout, this, [this] { PreviewSelected(); });
  // clicked comes only from a user's click or click(), not from setChecked, so SetSelectedOnly can
  // set the box without calling itself.
  connect(cbSelected, &QCheckBox::clicked, this, [this](bool On) { SetSelectedOnly(On); });

  SetSelectedOnly(false);
  // If no row carries this index, no row is made current here.
  const std::uint32_t Shown = XlatTables().NormalIndex(Current);
  for (int n = 0; n < lCharsets->topLevelItemCount(); ++n)
    if (lCharsets->topLevelItem(n)->data(0, Qt::UserRole).toULongLong() == Shown) {
      lCharsets->setCurrentItem(lCharsets->topLevelItem(n));
      break;
    }
  // A burst of moves through the list gives one preview, of the row it ends on.
  connect(lCharsets, &QTreeWidget::currentItemChanged, this, [this] { tmFocus->start(); });
  resize(420, 360);
}

void TXLATChooser::SetSelectedOnly(bool OnOff) {
  if (cbSelected->isChecked() != OnOff) cbSelected->setChecked(OnOff);
  // Clearing the list would otherwise signal a change of row and start the preview timer. The
  // refill does not restore the current row.
  const QSignalBlocker Quiet(lCharsets);
  lCharsets->setUpdatesEnabled(false);
  lCharsets->clear();
  TXLATTables &T = XlatTables();
  if (OnOff) {
    for (const TCharsetDisplayItem &I : T.GetCharsetDisplayList(false))
      AddRow(*lCharsets, I.Text, I.Index, T.GetXlat(I.Index)->Charset);
  } else {
    std::unique_ptr<TAnsiStringList> List(T.GetEditList(nullptr));
    for (int i = 0; List && i < List->Count(); ++i) {
      // R takes over the record and frees it at the end of each round, so the list's pointer must
      // not be used again.
      std::unique_ptr<TCharsetRecord> R(static_cast<TCharsetRecord *>(List->Objects(i)));
      if (!R) continue;
      // A record without a name shows its charset name in both columns.
      AddRow(*lCharsets, R->Name.empty() ? std::u16string(R->Charset.begin(), R->Charset.end()) : R->Name,
             T.IndexByName(R->Charset), R->Charset);
    }
  }
  lCharsets->setUpdatesEnabled(true);
}

void TXLATChooser::PreviewSelected() {
  tmFocus->stop();
  QTreeWidgetItem *Item = lCharsets->currentItem();
  if (!Item || !fPreview) return;
  // The converter of the row's charset name; a name without one changes nothing.
  const std::string Name = Item->text(1).toStdString();
  // The report function is empty, so a failed preview shows no message.
  RunFrameSlot([](const std::u16string &) {}, [&] {
    TAbstractXLAT *X = XlatTables().GetXlatByName(Name);
    // The default converter counts as none, so a row that resolves to it gives no preview.
    if (!X || X == XlatTables().DefaultXlat()) return;
    fPreview(X->Index);
  });
}

bool TXLATChooser::Run(QWidget *Over) {
  if (Over) {
    QRect R(QPoint(0, 0), size());
    R.moveCenter(Over->mapToGlobal(Over->rect().center()));
    if (QScreen *S = Over->screen()) {
      const QRect Work = S->availableGeometry();
      // The dialog is kept within the work area: with edges 0 and 1919 and a width of 420, a
      // wanted left of 1600 becomes 1919 - 420 = 1499. The outer max wins for a dialog wider than
      // the area, so its left edge stays visible.
      R.moveLeft(std::max(Work.left(), std::min(R.left(), Work.right() - R.width())));
      R.moveTop(std::max(Work.top(), std::min(R.top(), Work.bottom() - R.height())));
    }
    move(R.topLeft());
  }
  return exec() == QDialog::Accepted;
}
