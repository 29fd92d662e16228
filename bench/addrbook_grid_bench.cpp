// The contact grid with 100,000 contacts: filling it, sorting it by the city
// column and painting one screen (1200 x 800, offscreen), beside a QTableView
// over a QSortFilterProxyModel of the same rows in the same run (fill, sort
// by the same column, one paint). Each figure is the best of three.
// Goals: sorting under 300 ms, one screen painted under 16 ms. A missed goal
// or a failure to do the work exits non-zero.

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "addrbook/address_book.h"
#include "addrbook/ui/address_book_grid_view.h"
#include "bench/bench_goals.h"

namespace {

// Builds one address book in memory, then puts its contacts through two table views in turn, the
// Qt model and proxy first and the contact grid second. Both measuring functions follow the same
// order, fill, sort, paint, so each step works on what the one before left behind. They share the
// book, which they only read, and one image that both paint into. The limits at the end apply to
// the contact grid alone; the peer's figures are printed for comparison.
constexpr int kWidth = 1200, kHeight = 800, kRounds = 3;
const int kContacts = bench::Size(100000, 2000);
const char16_t *const kCities[] = {u"Oslo", u"Bergen", u"Tromsø", u"Århus", u"Malmö", u"Göteborg", u"Uppsala",
                                   u"Turku", u"Reykjavík", u"Odense", u"Lund", u"Åre"};

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "addrbook_grid_bench: %s\n", Why.c_str());
  std::exit(1);
}

template <class F>
double Best(F Work) {
  return bench::BestMs(kRounds, Work);
}

// Spreads the numbers so that neighbouring contacts don't arrive in sorted order: 1 gives 7919, 2
// gives 15838, 13 wraps round to 2944. As 100003 is prime, indexes below it never share a number.
// The product stays within int up to an index of about 271,000. Widening byte by byte is right
// only for ASCII prefixes.
std::u16string Text(const char *Prefix, int I) {
  const std::string s = Prefix + std::to_string((I * 7919) % 100003);
  return std::u16string(s.begin(), s.end());
}

struct TFigures {
  double Fill = 0, Sort = 0, Paint = 0;
};

TFigures MeasureOurs(TAddressBook &Book, QImage &Image) {
  std::vector<TAddressItem *> items;
  for (int i = 0; i < Book.Count(); ++i) items.push_back(Book.GetItem(i));
  TAddressBookGridView view;
  view.resize(kWidth, kHeight);
  view.Grid().FillDefaultColumns(true);
  view.Grid().SetAddressBook(&Book);
  TFigures f;
  f.Fill = Best([&] { view.Grid().SetItems(items); });
  // Flipped before each use, so the rounds sort reversed, forward, reversed, and none asks for the
  // order the previous one left.
  bool reverse = false;
  f.Sort = Best([&] {
    reverse = !reverse;
    view.Grid().SetSorting(1, reverse);
  });
  if (view.Grid().GetCount() != Book.Count() || !view.Grid().GetItem(0)) Fail("the grid lost rows");
  f.Paint = Best([&] { view.viewport()->render(&Image); });
  return f;
}

TFigures MeasurePeer(TAddressBook &Book, QImage &Image) {
  TFigures f;
  // Declared in this order so that destruction runs backwards: the table goes before the proxy it
  // shows, and the proxy before its model.
  QStandardItemModel model;
  QSortFilterProxyModel proxy;
  proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
  proxy.setSortLocaleAware(true);
  proxy.setSourceModel(&model);
  QTableView table;
  table.resize(kWidth, kHeight);
  table.setModel(&proxy);
  f.Fill = Best([&] {
    // Clearing also drops the columns, hence the new count below. Later rounds include the cost of
    // deleting the previous round's rows.
    model.clear();
    model.setColumnCount(6);
    for (int i = 0; i < Book.Count(); ++i) {
      TAddressItem *I = Book.GetItem(i);
      QList<QStandardItem *> row;
      row << new QStandardItem(QString::fromStdU16String(I->Name())) << new QStandardItem()
          << new QStandardItem(QString::fromStdU16String(I->MainEmail()))
          << new QStandardItem(QString::fromStdU16String(I->GetIdxAttr(1)))
          << new QStandardItem(QString::fromStdU16String(I->GetIdxAttr(4)))
          << new QStandardItem(QString::fromStdU16String(I->GetIdxAttr(9)));
      // The model takes ownership of the row's items.
      model.appendRow(row);
    }
  });
  Qt::SortOrder order = Qt::AscendingOrder;
  f.Sort = Best([&] {
    order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    // Column 3 holds attribute 1, the city.
    proxy.sort(3, order);
  });
  f.Paint = Best([&] { table.viewport()->render(&Image); });
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  // Must come before QApplication is constructed, which picks the platform plugin; a value already
  // set is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  TAddressBook book;
  book.BeginUpdate();
  for (int i = 0; i < kContacts; ++i) {
    TAddressItem t;
    t.SetName(Text("Person ", i));
    t.AddEmail(Text("person", i) + u"@example.test");
    // City texts repeat every 12 * 97 = 1,164 contacts, so the sort meets many equal keys. Contact
    // 100 gets "Malmö 23757".
    t.SetIdxAttr(1, kCities[i % std::size(kCities)] + Text(" ", i % 97));
    t.SetIdxAttr(4, u"Norway");
    t.SetIdxAttr(9, Text("Company ", i % 1000));
    if (!book.Add(&t)) Fail("a contact was not added");
  }
  book.EndUpdate();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  const TFigures peer = MeasurePeer(book, image);
  const TFigures ours = MeasureOurs(book, image);
  std::printf("addrbook_grid_bench: %d contacts, one screen of %d x %d, best of %d\n", kContacts, kWidth, kHeight,
              kRounds);
  std::printf("  contact grid                    fill %8.2f ms   sort %8.2f ms   paint %7.2f ms\n", ours.Fill,
              ours.Sort, ours.Paint);
  std::printf("  QTableView+QSortFilterProxyModel fill %8.2f ms   sort %8.2f ms   paint %7.2f ms\n", peer.Fill,
              peer.Sort, peer.Paint);
  bench::Goal(ours.Sort < 300, "sorting %d contacts in %.1f ms (under 300 ms)", kContacts, ours.Sort);
  bench::Goal(ours.Paint < 16, "one screen painted in %.2f ms (under 16 ms)", ours.Paint);
  return bench::ExitCode();
}
