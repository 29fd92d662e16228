// The message list over 100,000 messages stored at run time in a real message
// base (a temporary folder), and the same messages in a Maildir there:
// - opening the folder to the first painted page: the folder's holder loads
//   the base, the list fills and sorts by received date and the tree/list
//   widget paints 1600 x 1000 offscreen, warm and with the base's files
//   dropped from the page cache (cold); then sorting by subject, switching to
//   reply threads and 200 page-downs, each painted;
// - in the same run QTreeView over a QAbstractItemModel of the same rows as
//   reply threads (first paint, a locale-aware QSortFilterProxyModel sort by
//   subject, expandAll, 200 page-downs), and neomutt under tmux on the Maildir
//   with its header cache warm (the time until its status line shows the
//   count, sorted by date and by threads), and the anonymous memory the first
//   open of the list takes (goal: under 150 MiB);
// - whole fills of the list's roots over the base's records: flat by
//   subject, date and sender, threads in modes 1 and 5, sender and date
//   groups, beside QSortFilterProxyModel sorting a flat model of the same
//   rows by subject and date, a reply chain of 100,000 messages, and the
//   list's own heap per message (rows, nodes and what a fill keeps) besides
//   the records;
// - one new message and a batch of 100 reaching a flat list of 50,000 rows by
//   date, each inserted at its place, beside a refill of that list.
// Prints a table and each goal as met or missed, and exits non-zero when a
// goal was missed or any step or peer could not do its work (neomutt or tmux
// missing included). Figures are medians of several runs.

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QEvent>
#include <QImage>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/page_cache.h"
#include "config/store_files.h"
#include "foundation/background_release.h"
#include "foundation/gui_app.h"
#include "foundation/streams.h"
#include "foundation/ui/qt_gui_app.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "model/folder_store.h"
#include "msgbase/base_names.h"
#include "msgbase/unix_folder_store.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/holders/holder_registry.h"
#include "msglist/list/ml_columns.h"
#include "msglist/list/ui/xt_messages_view.h"
#include "msglist/list/xt_messages.h"
#include "msglist/model/ml_groups.h"
#include "msglist/model/ml_items.h"
#include "msglist/model/ml_list_holder.h"
#include "platform/message_loop.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "bench/bench_goals.h"

namespace {

constexpr int kWidth = 1600, kHeight = 1000;
const int kMessages = bench::Size(100000, 2000), kRuns = bench::Size(5, 1), kPages = bench::Size(200, 10);
using Clock = std::chrono::steady_clock;

// The run's temporary folder, removed on a failure too.
std::string gTempDir;

// Ends at once (the list, the holders' threads and Qt are left as they are)
// after removing the temporary folder.
[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "msglist_bench: %s\n", Why.c_str());
  if (!gTempDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(gTempDir, ec);
  }
  std::_Exit(1);
}

double Ms(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }
double Since(Clock::time_point T) { return Ms(Clock::now() - T); }

double MedianOf(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The median of kRuns runs of Work after one that warms the caches.
double Median(const std::function<void()> &Work) {
  Work();
  std::vector<double> t;
  for (int i = 0; i < kRuns; ++i) {
    const auto t0 = Clock::now();
    Work();
    t.push_back(Since(t0));
  }
  return MedianOf(t);
}

std::size_t HeapBytes() { return mallinfo2().uordblks; }

// ---- The messages -------------------------------------------------------

struct TGenerated {
  std::u16string Subject, From;
  std::string Addr;
  std::int64_t Time = 0;  // seconds since 1970, UTC
  int Parent = -1;
};

// Threads of a few messages each; a third of the messages reply to an earlier one.
std::vector<TGenerated> Generate() {
  std::mt19937 rng(85);
  const std::u16string words[] = {u"report", u"Meeting", u"café", u"Budget", u"Übersicht", u"会议", u"release",
                                  u"invoice", u"Zeitplan", u"holiday", u"review", u"plan"};
  const std::u16string names[] = {u"Anna Berg", u"bob", u"Ängström", u"Zoë Quinn", u"山田太郎", u"Carl", u"dora"};
  std::vector<TGenerated> r;
  for (int i = 0; i < kMessages; ++i) {
    TGenerated g;
    g.Subject = words[rng() % 12] + u" " + words[rng() % 12] + u" " + std::u16string(1, u'A' + rng() % 26);
    if (i > 10 && rng() % 3 == 0) {
      g.Parent = i - 1 - static_cast<int>(rng() % 10);
      const char16_t *prefixes[] = {u"Re: ", u"AW: ", u"Re[2]: "};
      g.Subject = prefixes[rng() % 3] + r[static_cast<std::size_t>(g.Parent)].Subject;
    }
    g.Time = 1700000000 + static_cast<std::int64_t>(rng() % 86400000);
    g.From = names[rng() % 7];
    g.Addr = "u" + std::to_string(rng() % 7) + "@x.org";
    r.push_back(std::move(g));
  }
  return r;
}

std::string Base64(const std::string &S) {
  static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  for (std::size_t i = 0; i < S.size(); i += 3) {
    std::uint32_t v = static_cast<std::uint8_t>(S[i]) << 16;
    if (i + 1 < S.size()) v |= static_cast<std::uint8_t>(S[i + 1]) << 8;
    if (i + 2 < S.size()) v |= static_cast<std::uint8_t>(S[i + 2]);
    r += k[v >> 18];
    r += k[(v >> 12) & 63];
    r += i + 1 < S.size() ? k[(v >> 6) & 63] : '=';
    r += i + 2 < S.size() ? k[v & 63] : '=';
  }
  return r;
}

// A header value as an encoded word where it is not plain ASCII.
std::string HeaderText(const std::u16string &W) {
  const std::string u = Utf16ToUtf8(W);
  if (std::all_of(u.begin(), u.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return u;
  return "=?UTF-8?B?" + Base64(u) + "?=";
}

std::string DateText(std::int64_t T) {
  static const char *days[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Civil date from days since 1970 (H. Hinnant's algorithm).
  std::int64_t z = T / 86400 + 719468;
  const std::int64_t era = z / 146097, doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2);
  const std::int64_t s = T % 86400;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %d %s %d %02d:%02d:%02d +0000", days[(T / 86400) % 7], static_cast<int>(d),
                months[m - 1], static_cast<int>(y), static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                static_cast<int>(s % 60));
  return buf;
}

std::string MessageText(const std::vector<TGenerated> &G, int I) {
  const TGenerated &g = G[static_cast<std::size_t>(I)];
  std::string m = "From: " + HeaderText(g.From) + " <" + g.Addr + ">\r\nTo: Me <me@example.org>\r\nSubject: " +
                  HeaderText(g.Subject) + "\r\nDate: " + DateText(g.Time) + "\r\nMessage-ID: <" + std::to_string(I) +
                  "@bench>\r\n";
  if (g.Parent >= 0) {
    const std::string p = "<" + std::to_string(g.Parent) + "@bench>";
    m += "In-Reply-To: " + p + "\r\nReferences: " + p + "\r\n";
  }
  m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nMessage " + std::to_string(I) +
       " of the list benchmark.\r\n";
  return m;
}

// ---- The message base and the list -----------------------------------------

struct TBase {
  TUser User;
  TMailFolder Folder;
  std::u16string File;
};

void StoreAll(TBase &B, const std::vector<TGenerated> &G, const std::string &Maildir) {
  for (const char *sub : {"/cur", "/new", "/tmp"}) std::filesystem::create_directories(Maildir + sub);
  TFolderSession MB(&B.Folder, TSessionKind::Write);
  if (!MB) Fail("the message base does not open for writing");
  for (int i = 0; i < kMessages; ++i) {
    const std::string text = MessageText(G, i);
    TMemoryStream S(text);
    if (!MB->StoreMsg(&S, "b" + std::to_string(i), mmflag::Read, 0, u"").Stored()) Fail("a store failed");
    std::ofstream(Maildir + "/cur/" + std::to_string(1700000000 + i) + "." + std::to_string(i) + ".bench:2,S",
                  std::ios::binary)
        << text;
  }
}

// Counts the paints of the list's rows that the event loop makes while the
// list holds every message.
class TPaintCounter : public QObject {
public:
  std::function<bool()> Full;
  int FullPaints = 0;
  bool eventFilter(QObject *O, QEvent *E) override {
    if (E->type() == QEvent::Paint && Full && Full()) ++FullPaints;
    return QObject::eventFilter(O, E);
  }
};

// The list as the pane shows it: the node store in the tree/list widget with
// the flat view's default columns.
struct TList {
  TXTreeView View;
  TPaintCounter Counter;
  TXTMessages *Messages = nullptr;
  std::unique_ptr<TXTreeMsgListView> Adapter;
  QImage Image{kWidth, kHeight, QImage::Format_RGB32};

  TList() {
    auto nodes = std::make_unique<TXTMessages>();
    Messages = nodes.get();
    auto columns = std::make_unique<TMsgListColumns>();
    std::int32_t sort = 0;
    for (const TMLVDefaultColumn &c : GetDefaultColumnSetup(0, sort)) columns->Add(c.Id, c.Width);
    View.SetNodes(std::move(nodes));
    View.SetColumns(std::move(columns));
    Adapter = std::make_unique<TXTreeMsgListView>(View);
    Messages->SetListView(Adapter.get());
    Messages->SetAutoViewMode(false);
    View.Core().SetShowHeader(true);
    View.resize(kWidth, kHeight);
    Counter.Full = [this] { return Messages->MessagesTotal() == kMessages; };
    View.viewport()->installEventFilter(&Counter);
    View.show();
    DispatchingWait([] { return false; }, 0);
  }
  ~TList() { Messages->SetHolder(nullptr); }
  void Paint() { View.render(&Image); }
};

// Opens the folder: a new holder registry (nothing loaded), the holder's
// load, the fill sorted by received date (newest first) and the first paint
// of the filled list, which the event loop makes as the window shows the
// list (painting it once more here would count the page twice).
// A field of this process's /proc status in KiB ("RssAnon:"), 0 when missing.
long StatusKiB(const char *Field) {
  std::ifstream st("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(Field);
  while (std::getline(st, line))
    if (line.compare(0, n, Field) == 0) return std::atol(line.c_str() + n);
  return 0;
}

double Open(TList &L, TBase &B) {
  L.Messages->SetHolder(nullptr);
  FreeMLHolders();
  CreateMLHolders();
  L.Messages->SetThreading(0);
  L.Messages->SetSorting({-6});
  const auto t0 = Clock::now();
  TMsgListHolder *H = MLHolders->GetFolderHolder(&B.Folder, false, true);
  if (!H) Fail("no holder for the folder");
  L.Messages->SetHolder(H);
  const int paintsBefore = L.Counter.FullPaints;
  if (!DispatchingWait([&] { return L.Counter.FullPaints > paintsBefore; }, 60000)) {
    if (L.Messages->MessagesTotal() != kMessages)
      Fail("the list shows " + std::to_string(L.Messages->MessagesTotal()) + " messages");
    Fail("the filled list was not painted");
  }
  return Since(t0);
}

// ---- QTreeView's side: the same rows as reply threads ----------------------

class TThreadModel : public QAbstractItemModel {
public:
  explicit TThreadModel(const std::vector<TGenerated> &G) : fParent(G.size()), fRow(G.size()) {
    for (std::size_t i = 0; i < G.size(); ++i) {
      fSubject.push_back(QString::fromStdU16String(G[i].Subject));
      fFrom.push_back(QString::fromStdU16String(G[i].From));
      fTime.push_back(G[i].Time);
      fParent[i] = G[i].Parent;
      auto &siblings = G[i].Parent < 0 ? fTop : fChildren[G[i].Parent];
      fRow[i] = static_cast<int>(siblings.size());
      siblings.push_back(static_cast<int>(i));
    }
  }
  QModelIndex index(int Row, int Column, const QModelIndex &P) const override {
    const std::vector<int> &s = Siblings(P);
    if (Row < 0 || Row >= static_cast<int>(s.size())) return {};
    return createIndex(Row, Column, static_cast<quintptr>(s[static_cast<std::size_t>(Row)]));
  }
  QModelIndex parent(const QModelIndex &I) const override {
    if (!I.isValid()) return {};
    const int p = fParent[I.internalId()];
    if (p < 0) return {};
    return createIndex(fRow[static_cast<std::size_t>(p)], 0, static_cast<quintptr>(p));
  }
  int rowCount(const QModelIndex &P) const override {
    if (P.isValid() && P.column() != 0) return 0;
    return static_cast<int>(Siblings(P).size());
  }
  int columnCount(const QModelIndex &) const override { return 3; }
  QVariant data(const QModelIndex &I, int Role) const override {
    if (Role != Qt::DisplayRole || !I.isValid()) return {};
    const std::size_t r = I.internalId();
    if (I.column() == 0) return fSubject[r];
    if (I.column() == 1) return fFrom[r];
    return static_cast<qlonglong>(fTime[r]);
  }

private:
  const std::vector<int> &Siblings(const QModelIndex &P) const {
    static const std::vector<int> none;
    if (!P.isValid()) return fTop;
    auto it = fChildren.find(static_cast<int>(P.internalId()));
    return it == fChildren.end() ? none : it->second;
  }
  std::vector<QString> fSubject, fFrom;
  std::vector<std::int64_t> fTime;
  std::vector<int> fParent, fRow, fTop;
  std::unordered_map<int, std::vector<int>> fChildren;
};

struct TPeerFigures {
  double First = 0, Sort = 0, Expand = 0, Pages = 0;
};

TPeerFigures MeasureTreeView(const std::vector<TGenerated> &G) {
  TPeerFigures f;
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  TThreadModel model(G);
  QSortFilterProxyModel proxy;
  proxy.setSortLocaleAware(true);
  proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
  QTreeView tree;
  tree.setUniformRowHeights(true);
  tree.resize(kWidth, kHeight);
  tree.show();
  DispatchingWait([] { return false; }, 0);
  auto t0 = Clock::now();
  proxy.setSourceModel(&model);
  tree.setModel(&proxy);
  for (int c = 0; c < 3; ++c) tree.setColumnWidth(c, 400);
  proxy.sort(2, Qt::DescendingOrder);
  tree.render(&image);
  f.First = Since(t0);
  t0 = Clock::now();
  proxy.sort(0, Qt::AscendingOrder);
  tree.render(&image);
  f.Sort = Since(t0);
  t0 = Clock::now();
  tree.expandAll();
  tree.render(&image);
  f.Expand = Since(t0);
  t0 = Clock::now();
  for (int i = 0; i < kPages; ++i) {
    tree.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    tree.render(&image);
  }
  f.Pages = Since(t0);
  if (tree.verticalScrollBar()->value() == 0) Fail("QTreeView did not scroll");
  if (proxy.rowCount() + proxy.rowCount(proxy.index(0, 0)) < 1) Fail("QTreeView shows no rows");
  return f;
}

// ---- neomutt under tmux on the Maildir ---------------------------------

// Runs a command and waits for it; Out, when given, gets its output. The
// command is spawned without copying this process's large address space
// (a fork would, and the polling below runs a command every few ms).
int Run(const std::vector<std::string> &Args, std::string *Out = nullptr) {
  // Only a caller that reads the output gets a pipe: tmux's server would
  // keep one open past the command.
  int pipefd[2] = {-1, -1};
  if (Out && pipe2(pipefd, O_CLOEXEC) != 0) Fail("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (Out)
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char *> argv;
  for (const std::string &a : Args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (Out) close(pipefd[1]);
  if (spawned != 0) {
    if (Out) close(pipefd[0]);
    return 127;
  }
  if (Out) {
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) Out->append(buf, static_cast<std::size_t>(n));
    close(pipefd[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts neomutt on the Maildir sorted by Sort in a detached tmux session of
// its own server and answers the time until the status line shows the count.
double NeomuttOpen(const std::string &Dir, const std::string &Maildir, const std::string &Sort) {
  const std::string rc = Dir + "/neomuttrc";
  std::ofstream(rc) << "set mbox_type=Maildir\nset folder=\"" << Dir << "\"\nset header_cache=\"" << Dir
                    << "/hcache\"\nset maildir_header_cache_verify=no\nset sort=" << Sort
                    << "\nset sort_aux=date\nset charset=utf-8\nset sleep_time=0\nset mail_check_stats=no\n"
                       "set status_format=\"BENCH msgs=%m sort=%s\"\nset status_on_top=no\n";
  // A tmux server of its own for each start, its socket in the run's folder.
  static int starts = 0;
  const std::string socket = Dir + "/tmux-" + std::to_string(++starts);
  const std::string cmd = "exec neomutt -n -F '" + rc + "' -f '" + Maildir + "'";
  const std::string want = "BENCH msgs=" + std::to_string(kMessages);
  const auto t0 = Clock::now();
  if (Run({"tmux", "-S", socket, "-f", "/dev/null", "new-session", "-d", "-x", "200", "-y", "50", cmd}) != 0)
    Fail("tmux does not start neomutt");
  double ms = -1;
  while (Since(t0) < 120000) {
    std::string screen;
    if (Run({"tmux", "-S", socket, "capture-pane", "-p"}, &screen) != 0) break;
    if (screen.find(want) != std::string::npos) {
      ms = Since(t0);
      break;
    }
    usleep(5000);
  }
  Run({"tmux", "-S", socket, "kill-server"});
  if (ms < 0) Fail("neomutt did not show " + std::to_string(kMessages) + " messages under tmux");
  return ms;
}

// ---- Fills of the roots --------------------------------------------------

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

class TRowsModel : public QAbstractTableModel {
public:
  explicit TRowsModel(TListHolder &H) {
    for (TMailMessage *M : H.Msgs) {
      fSubjects.push_back(QString::fromStdU16String(M->SubjW()));
      fDates.push_back(M->_DateUTC);
    }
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

int gMissed = 0;

void Row(const char *What, double Ours, const char *Peer, double PeerMs, double Goal) {
  std::printf("%-36s %9.1f ms", What, Ours);
  if (Peer) std::printf("  %-30s %9.1f ms", Peer, PeerMs);
  else std::printf("  %-30s %12s", "", "");
  bool met = true;
  if (Goal > 0) met = Ours < Goal;
  if (Peer) met = met && Ours <= PeerMs;
  if (Goal > 0) std::printf("  under %.0f ms", Goal);
  if (Goal > 0 || Peer) {
    std::printf("%s", met ? "  met" : "  MISSED");
    if (!met) ++gMissed;
  }
  std::printf("\n");
}

void RunFills(TBase &B, TListHolder &Records) {
  TBenchHost host;
  // The list's own heap per message besides the records: rows, nodes and
  // what a fill keeps, measured on each root's first fill.
  std::map<int, double> bytes;
  auto fill = [&](int Mode, TXTIntegerArray Keys, bool DateGroups) {
    // A base closed earlier may still be freeing its entries.
    WaitForBackgroundReleases();
    const std::size_t before = HeapBytes();
    std::unique_ptr<TMsgListRoot> root = CreateMsgListRoot(Mode, &host);
    root->SetSorting(Keys);
    root->SetDateGroupsEx(DateGroups, false);
    root->SetHolder(&Records);
    if (root->MessageCount() != kMessages || host.Nodes().GetItemCount() < 1) Fail("a fill lost messages");
    const std::size_t after = HeapBytes();
    bytes[Mode] = after > before ? static_cast<double>(after - before) / kMessages : 0;
    return Median([&] { root->FillItems(false, false); });
  };
  const double subj = fill(0, {4}, false), date = fill(0, {5}, false), sender = fill(0, {2}, false);
  const double thread1 = fill(1, {5}, false), thread5 = fill(5, {5}, false);
  const double senderGroups = fill(3, {2}, false), dateGroups = fill(0, {5}, true);

  TRowsModel model(Records);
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

  // The chain: each message answers the one before.
  TListHolder chain;
  for (int i = 0; i < kMessages; ++i)
    chain.Msgs.push_back(Record(&B.Folder, i, u"Re: chain", u"Anna", "a@x.org", 45000 + i * 0.0001,
                                "<c" + std::to_string(i) + "@bench>", i ? "<c" + std::to_string(i - 1) + "@bench>" : ""));
  std::unique_ptr<TMsgListRoot> root = CreateMsgListRoot(1, &host);
  root->SetSorting({5});
  root->SetHolder(&chain);
  if (root->GetCount() != 1 || root->GetItem(0)->GetTotalCount() != kMessages) Fail("the chain did not thread");
  const double chainMs = Median([&] { root->FillItems(false, false); });
  root.reset();

  std::printf("\nwhole fills of the roots (median of %d), beside QSortFilterProxyModel on a flat model:\n", kRuns);
  Row("flat, by subject", subj, "proxy sort by subject / 5", proxySubj / 5, 80);
  Row("flat, by date", date, "proxy sort by date / 5", proxyDate / 5, 40);
  Row("flat, by sender", sender, nullptr, 0, 0);
  Row("threads (mode 1), by date", thread1, nullptr, 0, 200);
  Row("threads and subjects (mode 5)", thread5, nullptr, 0, 200);
  Row("sender groups", senderGroups, nullptr, 0, 200);
  Row("date groups, by date", dateGroups, nullptr, 0, 80);
  Row("reply chain of 100,000 (mode 1)", chainMs, nullptr, 0, 2 * thread1);
  std::printf("(the proxy itself: subject %.1f ms, date %.1f ms)\n", proxySubj, proxyDate);
  for (const auto &[what, mode] : {std::pair{"list memory per message, flat", 0}, std::pair{"list memory per message, threads", 1}}) {
    std::printf("%-36s %9.0f B  %-30s %12s  under 200 B%s\n", what, bytes[mode], "", "",
                bytes[mode] < 200 ? "  met" : "  MISSED");
    if (bytes[mode] >= 200) ++gMissed;
  }
}

// New messages reaching a shown flat list of 50,000 rows sorted by date:
// one message, and 100 in one batch, inserted at their places, beside the
// refill that each addition cost before.
void RunAdditions(TBase &B) {
  const int kShown = bench::Size(50000, 1000);
  constexpr int kBatch = 100;
  TBenchHost host;
  TListHolder list;
  for (int i = 0; i < kShown; ++i)
    list.Msgs.push_back(Record(&B.Folder, i, u"Row " + Utf8ToUtf16(std::to_string(i)), u"Anna", "a@x.org",
                               45000 + (i * 7919 % kShown) * 0.001, "<r" + std::to_string(i) + "@bench>", ""));
  std::unique_ptr<TMsgListRoot> root = CreateMsgListRoot(0, &host);
  root->SetSorting({5});
  root->SetHolder(&list);
  if (root->MessageCount() != kShown) Fail("the list of 50,000 did not fill");
  int next = kShown;
  auto fresh = [&] {
    TMailMessage *M = Record(&B.Folder, next, u"New " + Utf8ToUtf16(std::to_string(next)), u"Bert", "b@x.org",
                             45000 + (next * 104729 % kShown) * 0.001 + 0.0005, "<n" + std::to_string(next) + "@bench>", "");
    ++next;
    list.Msgs.push_back(M);
    return M;
  };
  // The records are made before each timed step: only the insert is timed.
  std::vector<double> one, batch;
  for (int run = 0; run <= kRuns; ++run) {
    std::vector<TMailMessage *> L{fresh()};
    auto t0 = Clock::now();
    root->MessagesAdded(L, false);
    if (run > 0) one.push_back(Since(t0));
    L.clear();
    for (int k = 0; k < kBatch; ++k) L.push_back(fresh());
    t0 = Clock::now();
    root->MessagesAdded(L, false);
    if (run > 0) batch.push_back(Since(t0));
  }
  if (root->MessageCount() != next || root->GetCount() != root->MessageCount())
    Fail("an addition lost a row");
  const double refill = Median([&] { root->FillItems(true, false); });
  const double oneMs = MedianOf(one), batchMs = MedianOf(batch);
  std::printf("\nnew messages in a shown flat list of %d rows by date (median of %d):\n", kShown, kRuns);
  const bool oneMet = oneMs < 0.2, batchMet = batchMs < 5;
  std::printf("%-36s %9.3f ms  %-30s %9.1f ms  under 0.2 ms%s\n", "one message added", oneMs, "a refill of the list",
              refill, oneMet ? "  met" : "  MISSED");
  std::printf("%-36s %9.3f ms  %-30s %12s  under 5 ms%s\n", "100 added in one batch", batchMs, "", "",
              batchMet ? "  met" : "  MISSED");
  gMissed += !oneMet + !batchMet;
  root.reset();
}

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  for (const char *tool : {"neomutt", "tmux"})
    if (Run({"sh", "-c", std::string("command -v ") + tool}) != 0)
      Fail(std::string(tool) + " is not installed (scripts/install-deps.sh installs the benchmark's peers)");
  // The program's own allocator set-up, as its start makes it.
  TuneLargeBlockReuse();
  SetGuiApplication(CreateQtGuiApplication(argc, argv));
  GuiApplication().Initialize();

  TTempDir temp("msglist-bench");
  const std::string dir = temp.Path(), maildir = dir + "/Maildir";
  gTempDir = dir;
  TBase base;
  base.User.AfterConstruction();
  base.User.SetName(u"Bench");
  base.Folder.User = &base.User;
  base.File = Utf8ToUtf16(dir + "/inbox.PLB");
  SetStoreEncrypted(false);
  MsgBaseFileNameOfFolder() = [&base](TMailFolder *F) { return F == &base.Folder ? base.File : std::u16string(); };
  SetFolderStore(nullptr);
  InstallUnixFolderStore();
  SetMainThread();
  InitializeMsgListHolders();
  CreateMLHolders();

  const std::vector<TGenerated> generated = Generate();
  auto t0 = Clock::now();
  StoreAll(base, generated, maildir);
  std::printf("msglist_bench: %d messages stored in a message base and a Maildir in %.1f s\n", kMessages,
              Since(t0) / 1000);

  // The list: open warm (after one open that warms the caches) and cold,
  // then the steps on the open list, each to its next painted page.
  std::vector<double> warm, cold, subject, threads, pages;
  std::vector<TPeerFigures> peers;
  double firstOpenMiB = 0;
  for (int round = 0; round < 3; ++round) {
    std::printf("round %d of the list and QTreeView\n", round + 1);
    {
      // The memory the window's list of the folder holds once open: its
      // widget, the folder's holder with its records, the base's index.
      malloc_trim(0);
      const long anonBefore = StatusKiB("RssAnon:");
      TList list;
      Open(list, base);
      if (round == 0) firstOpenMiB = static_cast<double>(StatusKiB("RssAnon:") - anonBefore) / 1024.0;
      warm.push_back(Open(list, base));
      DropFromCache(base.File);
      cold.push_back(Open(list, base));
      t0 = Clock::now();
      list.Messages->SetSorting({4});
      list.Paint();
      subject.push_back(Since(t0));
      t0 = Clock::now();
      list.Messages->SetThreading(1);
      list.Paint();
      threads.push_back(Since(t0));
      if (list.Messages->VisibleCount() >= kMessages) Fail("the messages did not thread");
      list.Messages->ExpandAllThreads();
      list.Paint();
      t0 = Clock::now();
      for (int i = 0; i < kPages; ++i) {
        list.View.Core().VerticalScroll(TXTreeViewCore::scPageDown, 0, false);
        list.Paint();
      }
      pages.push_back(Since(t0));
      if (list.View.Core().TopRow() == 0) Fail("the list did not scroll");
    }
    peers.push_back(MeasureTreeView(generated));
  }
  auto peer = [&](double TPeerFigures::*F) {
    std::vector<double> v;
    for (const TPeerFigures &p : peers) v.push_back(p.*F);
    return MedianOf(v);
  };

  // neomutt with its header cache warm: one start fills the cache.
  NeomuttOpen(dir, maildir, "date");
  std::vector<double> muttDate, muttThreads;
  for (int i = 0; i < 3; ++i) {
    muttDate.push_back(NeomuttOpen(dir, maildir, "date"));
    muttThreads.push_back(NeomuttOpen(dir, maildir, "threads"));
  }

  std::printf("\nthe list at %d x %d offscreen (median of 3 rounds):\n", kWidth, kHeight);
  Row("open to the first page, warm", MedianOf(warm), "QTreeView first paint", peer(&TPeerFigures::First), 500);
  Row("open to the first page, cold", MedianOf(cold), nullptr, 0, 1000);
  const bool memoryMet = firstOpenMiB <= 150;
  if (!memoryMet) ++gMissed;
  std::printf("%-36s %9.1f MiB %-30s %12s  under 150 MiB%s\n", "memory of the first open", firstOpenMiB, "", "",
              memoryMet ? "  met" : "  MISSED");
  Row("sort by subject", MedianOf(subject), "proxy sort by subject", peer(&TPeerFigures::Sort), 0);
  Row("switch to threads", MedianOf(threads), "expandAll", peer(&TPeerFigures::Expand), 200);
  Row("200 page-downs", MedianOf(pages), "200 page-downs", peer(&TPeerFigures::Pages), 0);
  std::printf("neomutt under tmux, header cache warm: open sorted by date %.0f ms, by threads %.0f ms\n",
              MedianOf(muttDate), MedianOf(muttThreads));

  TListHolder records;
  {
    TList list;  // made first: its start delivers the sweep of holders nobody shows
    TMsgListHolder *H = MLHolders->GetFolderHolder(&base.Folder, false, true);
    if (!H) Fail("no holder for the folder");
    list.Messages->SetHolder(H);
    if (!DispatchingWait([&] { return list.Messages->MessagesTotal() == kMessages; }, 60000))
      Fail("the holder did not load");
    H->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) { records.Add(M); });
  }
  if (records.GetCount() != kMessages) Fail("the holder holds " + std::to_string(records.GetCount()) + " messages");
  RunFills(base, records);
  RunAdditions(base);
  std::printf("\n%d goals missed\n", gMissed);

  for (TMailMessage *M : records.Msgs) M->DecUse();
  records.Msgs.clear();
  FreeMLHolders();
  FinalizeMBase();
  SetFolderStore(nullptr);
  ReleaseGuiApplication();
  if (gMissed > 0) bench::Goal(false, "%d of the list's goals", gMissed);
  return bench::ExitCode();
}
