/*
 * Changes groups of widgets at once, turns resource bytes into icons, and translates scroll and
 * tree requests into Qt calls. The group routines skip null entries. The tree adapter takes a
 * snapshot of the items when it is built and answers flat-index questions from it, while child and
 * selection questions go to the live tree. Items must therefore not be added or deleted while an
 * adapter is in use.
 */
#include "widgets/ui/gui_utils_qt.h"

#include <QAbstractScrollArea>
#include <QBuffer>
#include <QComboBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>

#include <cmath>
#include <functional>

#include "foundation/program_resources.h"

void EnableControls(const TControls &Controls, bool Value) {
  for (QWidget *c : Controls)
    if (c) c->setEnabled(Value);
}

void EnableControlsDeep(const TControls &Controls, bool Value) {
  for (QWidget *c : Controls) {
    if (!c) continue;
    c->setEnabled(Value);
    // findChildren searches recursively, so grandchildren are reached too. Enabling also switches
    // on a child that had been disabled on its own.
    for (QWidget *child : c->findChildren<QWidget *>()) child->setEnabled(Value);
  }
}

void ShowControls(const TControls &Controls, bool Value) {
  for (QWidget *c : Controls)
    if (c) c->setVisible(Value);
}

void HideControls(const TControls &Controls) { ShowControls(Controls, false); }

void ShowOrHideControls(const TControls &Controls, bool Show) { ShowControls(Controls, Show); }

void SetControlsTop(const TControls &Controls, int Value) {
  for (QWidget *c : Controls)
    if (c) c->move(c->x(), Value);
}

void ScaleControlHeights(const std::vector<QComboBox *> &Boxes, int Value) {
  for (QComboBox *b : Boxes) {
    if (!b) continue;
    const double dpi = b->window() ? b->window()->logicalDpiY() : 96;
    // A Value of 21 stays 21 at 96 dpi; at 120 dpi 21 * 120 / 96 = 26.25 gives 26.
    b->setFixedHeight(static_cast<int>(std::lround(Value * dpi / 96.0)));
  }
}

void CopyComboItemIndex(const QComboBox *Source, QComboBox *Target) {
  if (!Source || !Target) return;
  const int i = Source->currentIndex();
  if (i >= 0 && i < Target->count()) Target->setCurrentIndex(i);
}

WId GetControlHandle(const QWidget *Control) {
  // winId() would create a native window for a widget that has none yet; the attribute test keeps
  // this a mere query.
  return Control && Control->testAttribute(Qt::WA_WState_Created) ? Control->winId() : 0;
}

int GetScreenColorDepth() {
  QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? screen->depth() : -1;
}

bool LoadIconPair(const std::u16string &Name, QPixmap &Large, QPixmap &Small) {
  const std::string *bytes = FindProgramResource(Name);
  if (!bytes) return false;
  QByteArray data(bytes->data(), static_cast<qsizetype>(bytes->size()));
  // The buffer refers to data without copying it, so data has to outlive the reader.
  QBuffer buffer(&data);
  QImageReader reader(&buffer);
  // A resource is ours, but a picture's header still decides what is allocated.
  reader.setAllocationLimit(16);
  const QImage image = reader.read();
  if (image.isNull()) return false;
  // A picture that is not square is stretched to fit. Both outputs are written after decoding has
  // succeeded, so a failure leaves the caller's pixmaps as they were.
  Large = QPixmap::fromImage(image.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  Small = QPixmap::fromImage(image.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  return true;
}

QPixmap ReplaceTransparentColor(const QPixmap &Source, QColor Transparent, QColor Background) {
  QImage image = Source.toImage().convertToFormat(QImage::Format_ARGB32);
  // rgb() gives an opaque colour, so replaced pixels end up opaque. The comparison below ignores
  // alpha: 0x00FF00FF matches 0xFFFF00FF.
  const QRgb from = Transparent.rgb(), to = Background.rgb();
  for (int y = 0; y < image.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((line[x] | 0xFF000000u) == (from | 0xFF000000u)) line[x] = to;
  }
  return QPixmap::fromImage(image);
}

void TQtScrollBars::SetScrollInfo(bool Vertical, const TScrollInfo &Info, bool) {
  QScrollBar *bar = Vertical ? fArea->verticalScrollBar() : fArea->horizontalScrollBar();
  if (!bar) return;
  if (Info.Mask & TScrollInfo::sifRange) {
    // The range ends at Max less the page, so that the last page fills the view.
    const int max = std::max(Info.Min, Info.Max - std::max(Info.Page - 1, 0));
    // With Min 0, Max 99 and Page 10 the range ends at 90, where rows 90 to 99 show. A Page of 200
    // would give -100, which is raised to Min, and nothing can scroll.
    bar->setRange(Info.Min, max);
    bar->setPageStep(std::max(Info.Page, 1));
    const bool canScroll = max > Info.Min;
    if (Info.Mask & TScrollInfo::sifDisableNoScroll) {
      (Vertical ? fArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn)
                : fArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn));
      bar->setEnabled(canScroll);
    }
  }
  // The position comes after the range because setValue clamps to the range in force.
  if (Info.Mask & TScrollInfo::sifPos) bar->setValue(Info.Pos);
}

TQtTreePositions::TQtTreePositions(QTreeWidget *Tree) : fTree(Tree) {
  std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *Item) {
    fFlat.push_back(Item);
    for (int i = 0; i < Item->childCount(); ++i) walk(Item->child(i));
  };
  for (int i = 0; i < fTree->topLevelItemCount(); ++i) walk(fTree->topLevelItem(i));
}

int TQtTreePositions::NodeCount() { return static_cast<int>(fFlat.size()); }

// Index is not checked; it must lie from 0 to NodeCount() - 1.
const void *TQtTreePositions::NodeAt(int Index) { return fFlat[static_cast<std::size_t>(Index)]; }

int TQtTreePositions::ChildCount(const void *Node) { return static_cast<const QTreeWidgetItem *>(Node)->childCount(); }

const void *TQtTreePositions::Child(const void *Node, int Index) {
  return static_cast<const QTreeWidgetItem *>(Node)->child(Index);
}

const void *TQtTreePositions::Selected() { return fTree->currentItem(); }

void TQtTreePositions::Select(const void *Node) {
  fTree->setCurrentItem(const_cast<QTreeWidgetItem *>(static_cast<const QTreeWidgetItem *>(Node)));
}
