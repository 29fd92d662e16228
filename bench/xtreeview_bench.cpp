// Painting a 100,000-row, six-column flat list: the tree/list control beside
// QTreeView over a QAbstractItemModel of the same rows (uniform row heights),
// both 1600 x 1000, offscreen, in one run. Each measures its first paint into
// an image and then 200 page-downs, each followed by a paint, after one
// untimed round of both that warms Qt's shared caches alike.
// Goal: first paint and time per page no slower than QTreeView's. A missed
// goal or any failure to do the work exits non-zero.

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "widgets/treeview/ui/xtree_view.h"
#include "bench/bench_goals.h"

namespace {

constexpr int kColumns = 6, kWidth = 1600, kHeight = 1000;
const int kRows = bench::Size(100000, 2000), kPages = bench::Size(200, 10);

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "xtreeview_bench: %s\n", Why.c_str());
  std::exit(1);
}

double Ms(std::chrono::steady_clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// Cell texts made from the row and column, as the model of QTreeView gives them.
class TBenchColumns : public TXTVColumns {
public:
  void GetItemText(std::int32_t ANode, TObject *, std::u16string &Text, std::int32_t AIndex) override {
    const std::string s = "Row " + std::to_string(ANode) + " field " + std::to_string(AIndex);
    Text.assign(s.begin(), s.end());
  }
};

class TBenchModel : public QAbstractTableModel {
public:
  int rowCount(const QModelIndex &Parent) const override { return Parent.isValid() ? 0 : kRows; }
  int columnCount(const QModelIndex &) const override { return kColumns; }
  QVariant data(const QModelIndex &Index, int Role) const override {
    if (Role != Qt::DisplayRole) return {};
    return QStringLiteral("Row %1 field %2").arg(Index.row() + 1).arg(Index.column() + 1);
  }
};

struct TFigures {
  double First = 0, PerPage = 0;
};

template <typename Paint, typename PageDown>
TFigures Measure(Paint PaintOnce, PageDown Page) {
  TFigures f;
  auto t0 = std::chrono::steady_clock::now();
  PaintOnce();
  f.First = Ms(std::chrono::steady_clock::now() - t0);
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kPages; ++i) {
    Page();
    PaintOnce();
  }
  f.PerPage = Ms(std::chrono::steady_clock::now() - t0) / kPages;
  return f;
}

TFigures MeasureOurs(QImage &Image) {
  TXTreeView view;
  auto columns = std::make_unique<TBenchColumns>();
  for (int c = 1; c <= kColumns; ++c) columns->Add(c, 240);
  view.SetColumns(std::move(columns));
  view.Core().SetShowHeader(true);
  static TObject row;
  const std::int32_t added = view.Nodes().AddNodes(0, kRows, [](TObject *, std::int32_t, std::int32_t,
                                                                TObject *&Data, bool &) { Data = &row; });
  if (added != kRows) Fail("the list holds " + std::to_string(added) + " rows");
  view.resize(kWidth, kHeight);
  view.show();
  QApplication::processEvents();
  const TFigures f = Measure([&] { view.render(&Image); },
                             [&] { view.Core().VerticalScroll(TXTreeViewCore::scPageDown, 0, false); });
  if (view.Core().TopRow() == 0) Fail("the control did not scroll");
  return f;
}

TFigures MeasurePeer(QImage &Image) {
  TBenchModel model;
  QTreeView tree;
  tree.setUniformRowHeights(true);
  tree.setRootIsDecorated(false);
  tree.setModel(&model);
  for (int c = 0; c < kColumns; ++c) tree.setColumnWidth(c, 240);
  tree.resize(kWidth, kHeight);
  tree.show();
  QApplication::processEvents();
  const TFigures f = Measure([&] { tree.render(&Image); },
                             [&] { tree.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); });
  if (tree.verticalScrollBar()->value() == 0) Fail("QTreeView did not scroll");
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  // One untimed round of each warms Qt's shared caches (fonts, glyphs) for both alike.
  MeasurePeer(image);
  MeasureOurs(image);
  const TFigures peer = MeasurePeer(image);
  const TFigures ours = MeasureOurs(image);

  std::printf("xtreeview_bench: %d rows x %d columns at %d x %d, %d page-downs\n", kRows, kColumns, kWidth, kHeight,
              kPages);
  std::printf("  TXTreeView  first paint %8.2f ms   per page %7.3f ms\n", ours.First, ours.PerPage);
  std::printf("  QTreeView   first paint %8.2f ms   per page %7.3f ms\n", peer.First, peer.PerPage);
  bench::Goal(ours.First <= peer.First && ours.PerPage <= peer.PerPage,
              "the first paint and each page no slower than QTreeView");
  return bench::ExitCode();
}
