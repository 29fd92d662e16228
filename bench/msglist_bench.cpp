// Filling a message list of 100,000 generated records: flat lists sorted by
// subject, date and sender, reply threads (modes 1 and 5), sender groups and
// date groups, each a whole fill (rows, sort, nodes) of the list's roots;
// beside them, in the same run, QSortFilterProxyModel sorting a
// QAbstractTableModel of the same rows locale-aware by subject and by date,
// and a reply chain of 100,000 messages threaded.
// Goals: subject under 80 ms, date under 40 ms, threads under 200 ms, at
// least five times faster than the proxy, the chain within twice the random
// set's threads. A missed goal is printed, not a failure; any failure to do
// the work exits non-zero. Figures are the median of five fills after one
// that warms the records' caches.

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QSortFilterProxyModel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/folder.h"
#include "model/message_record.h"
#include "msglist/model/ml_groups.h"
#include "msglist/model/ml_items.h"
#include "msglist/model/ml_list_holder.h"
#include "platform/utf.h"

namespace {

constexpr int kMessages = 100000, kRuns = 5;

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "msglist_bench: %s\n", Why.c_str());
  std::exit(1);
}

double Ms(std::chrono::steady_clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

double Median(const std::function<void()> &Work) {
  Work();
  std::vector<double> t;
  for (int i = 0; i < kRuns; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    Work();
    t.push_back(Ms(std::chrono::steady_clock::now() - t0));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

class TBenchHost : public IMsgListRootHost {
public:
  TXTVNodes &Nodes() override { return fNodes; }
  IMsgListView *View() override { return nullptr; }

private:
  TXTVNodes fNodes;
};

TMailMessage *Record(TMailFolder *F, int Idx, const std::u16string &Subj, const std::u16string &From,
                     const std::string &Addr, double Date, const std::string &ID, const std::string &Ref) {
  auto *M = new TMailMessage();
  M->IncUse();
  M->Folder = F;
  M->BaseIdx = Idx;
  M->SetItem(13, Utf16ToUtf8(Subj));
  M->SetItem(6, Utf16ToUtf8(From));
  M->SetFromAddr(Addr);
  M->_DateUTC = Date;
  M->_RcvDateUTC = Date + 0.001;
  M->SetID(ID);
  if (!Ref.empty()) M->SetRef(Ref);
  return M;
}

// Threads of a few messages each; a third of the messages reply to an earlier one.
void Generate(TMailFolder *F, TListHolder &H, std::vector<std::u16string> &Subjects, std::vector<double> &Dates) {
  std::mt19937 rng(85);
  const std::u16string words[] = {u"report", u"Meeting", u"café", u"Budget", u"Übersicht", u"会议", u"release",
                                  u"invoice", u"Zeitplan", u"holiday", u"review", u"plan"};
  const std::u16string names[] = {u"Anna Berg", u"bob", u"Ängström", u"Zoë Quinn", u"山田太郎", u"Carl", u"dora"};
  for (int i = 0; i < kMessages; ++i) {
    std::u16string subj = words[rng() % 12] + u" " + words[rng() % 12] + u" " + std::u16string(1, u'A' + rng() % 26);
    std::string ref;
    if (i > 10 && rng() % 3 == 0) {
      const int parent = i - 1 - static_cast<int>(rng() % 10);
      ref = "<" + std::to_string(parent) + "@bench>";
      const char16_t *prefixes[] = {u"Re: ", u"AW: ", u"Re[2]: "};
      subj = prefixes[rng() % 3] + Subjects[static_cast<std::size_t>(parent)];
    }
    const double date = 45000 + (rng() % 4000000) / 4000.0;
    Subjects.push_back(subj);
    Dates.push_back(date);
    const std::u16string &from = names[rng() % 7];
    H.Msgs.push_back(Record(F, i, subj, from, Utf16ToUtf8(from.substr(0, 3)) + "@x.org", date,
                            "<" + std::to_string(i) + "@bench>", ref));
  }
}

class TRowsModel : public QAbstractTableModel {
public:
  TRowsModel(const std::vector<std::u16string> &S, const std::vector<double> &D) {
    for (const auto &s : S) fSubjects.push_back(QString::fromStdU16String(s));
    fDates = D;
  }
  int rowCount(const QModelIndex &P) const override { return P.isValid() ? 0 : static_cast<int>(fSubjects.size()); }
  int columnCount(const QModelIndex &) const override { return 2; }
  QVariant data(const QModelIndex &I, int Role) const override {
    if (Role != Qt::DisplayRole) return {};
    if (I.column() == 0) return fSubjects[static_cast<std::size_t>(I.row())];
    return fDates[static_cast<std::size_t>(I.row())];
  }

private:
  std::vector<QString> fSubjects;
  std::vector<double> fDates;
};

void Report(const char *What, double Ms, double Goal) {
  std::printf("%-34s %8.1f ms", What, Ms);
  if (Goal > 0) std::printf("   goal under %.0f ms%s", Goal, Ms < Goal ? "" : "   MISSED");
  std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  TMailFolder folder;
  TListHolder holder;
  std::vector<std::u16string> subjects;
  std::vector<double> dates;
  Generate(&folder, holder, subjects, dates);
  TBenchHost host;

  auto fill = [&](int Mode, TXTIntegerArray Keys, bool DateGroups) {
    std::unique_ptr<TMsgListRoot> root = CreateMsgListRoot(Mode, &host);
    root->SetSorting(Keys);
    root->SetDateGroupsEx(DateGroups, false);
    root->SetHolder(&holder);
    if (root->MessageCount() != kMessages || host.Nodes().GetItemCount() < 1) Fail("a fill lost messages");
    double ms = Median([&] { root->FillItems(false, false); });
    return ms;
  };
  const double subj = fill(0, {4}, false), date = fill(0, {5}, false), sender = fill(0, {2}, false);
  const double thread1 = fill(1, {5}, false), thread5 = fill(5, {5}, false);
  const double senderGroups = fill(3, {2}, false), dateGroups = fill(0, {5}, true);

  TRowsModel model(subjects, dates);
  QSortFilterProxyModel proxy;
  proxy.setSortLocaleAware(true);
  proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
  proxy.setSourceModel(&model);
  auto proxySort = [&](int Column) {
    return Median([&] {
      proxy.sort(-1);
      proxy.sort(Column, Column == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
  };
  const double proxySubj = proxySort(0), proxyDate = proxySort(1);
  if (proxy.rowCount() != kMessages) Fail("the proxy lost rows");

  Report("flat, by subject", subj, 80);
  Report("flat, by date", date, 40);
  Report("flat, by sender", sender, 0);
  Report("threads (mode 1), by date", thread1, 200);
  Report("threads and subjects (mode 5)", thread5, 200);
  Report("sender groups", senderGroups, 200);
  Report("date groups, by date", dateGroups, 80);
  Report("QSortFilterProxyModel, subject", proxySubj, 0);
  Report("QSortFilterProxyModel, date", proxyDate, 0);
  std::printf("proxy / list: subject %.1f times, date %.1f times (goal at least 5)%s\n", proxySubj / subj,
              proxyDate / date, proxySubj / subj >= 5 && proxyDate / date >= 5 ? "" : "   MISSED");

  // The chain: each message answers the one before.
  TListHolder chain;
  for (int i = 0; i < kMessages; ++i)
    chain.Msgs.push_back(Record(&folder, i, u"Re: chain", u"Anna", "a@x.org", 45000 + i * 0.0001,
                                "<c" + std::to_string(i) + "@bench>", i ? "<c" + std::to_string(i - 1) + "@bench>" : ""));
  std::unique_ptr<TMsgListRoot> root = CreateMsgListRoot(1, &host);
  root->SetSorting({5});
  root->SetHolder(&chain);
  if (root->GetCount() != 1 || root->GetItem(0)->GetTotalCount() != kMessages) Fail("the chain did not thread");
  const double chainMs = Median([&] { root->FillItems(false, false); });
  Report("reply chain of 100,000 (mode 1)", chainMs, 2 * thread1);
  root.reset();
  return 0;
}
