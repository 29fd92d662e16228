// Building the menus and toolbars of a window with 400 commands: through the
// GUI controller from compiled definitions (a menu bar of 20 menus of 20
// commands and a toolbar of 40 of them), beside
// the same tree of QMenus and QActions made directly with their captions,
// shortcuts and click handlers, in one run, offscreen. Each side builds and
// frees the window's interface 30 times after one untimed round of both;
// the median round is printed. Goal: at most 3 times the direct build. A
// missed goal, like any failure to do the work, exits non-zero.

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "uidef/lang/def_compile.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"
#include "bench/bench_goals.h"

namespace {

// The toolbar takes the first kToolbarItems commands of the menus, so kToolbarItems must not
// exceed kMenus * kPerMenu. With these figures there are 20 * 20 = 400 commands but 400 + 40 = 440
// items to build, the count both sides are checked against.
constexpr int kMenus = 20, kPerMenu = 20, kToolbarItems = 40;
const int kRounds = bench::Size(30, 3);

// Ends the process at once with code 1, so the timing lambdas can call it from inside a round
// without passing an error back.
[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "gui_controller_bench: %s\n", Why.c_str());
  std::exit(1);
}

std::string Name(int I) { return "Command" + std::to_string(I); }
std::string Caption(int I) { return "Command number " + std::to_string(I); }

// Three names tie this text to the rest: both layouts use the collection Bench, which main
// duplicates; the collection Window is what main applies; and the crc32 types of the two layouts
// are repeated in Window beside Menu and Bar. Change a name or type in all its places.
std::string Definitions() {
  std::string d = "property collection Bench {\n";
  for (int i = 0; i < kMenus * kPerMenu; ++i)
    d += "  property " + Name(i) + " caption \"" + Caption(i) + "\" trigger\n";
  d += "}\nproperty layout Menu type crc32(\"menubar\") {\n  use Bench\n";
  for (int m = 0; m < kMenus; ++m) {
    d += "  container item Menu" + std::to_string(m) + " menu caption \"Menu " + std::to_string(m) + "\" {";
    // Menu m holds the commands from m * kPerMenu on, so item 5 of menu 3 is Command65 and no
    // command appears in two menus. BuildDirect numbers its items the same way.
    for (int i = 0; i < kPerMenu; ++i) d += " item " + Name(m * kPerMenu + i);
    d += " }\n";
  }
  d += "}\nproperty layout Bar type crc32(\"toolbar\") caption \"Bar\" { use Bench";
  for (int i = 0; i < kToolbarItems; ++i) d += " item " + Name(i);
  d += " }\nlayout collection Window { crc32(\"menubar\") [Menu] crc32(\"toolbar\") [Bar] linked to \"TopDock;0;0\" }\n";
  return d;
}

double Ms(std::chrono::steady_clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// Takes the element at half the size after sorting: 30 rounds give index 15, the upper of the two
// middle times, and 3 rounds give index 1. kRounds must be at least 1.
template <typename F>
double Median(F Round) {
  std::vector<double> times;
  for (int r = 0; r < kRounds; ++r) times.push_back(Round());
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The same tree made by hand: menus with their actions, and a toolbar.
int BuildDirect(QMainWindow &Window, TPropertyCollection &Col) {
  // Parented to the window, so the bar, its menus and their actions go when the window is
  // destroyed.
  auto *bar = new QMenuBar(&Window);
  Window.setMenuBar(bar);
  int actions = 0;
  for (int m = 0; m < kMenus; ++m) {
    QMenu *menu = bar->addMenu(QStringLiteral("Menu %1").arg(m));
    for (int i = 0; i < kPerMenu; ++i) {
      const int n = m * kPerMenu + i;
      QAction *a = menu->addAction(QString::fromStdString(Caption(n)));
      TProperty *p = Col.FindProperty(IdentCache().RegisterString(std::u16string(Name(n).begin(), Name(n).end())));
      // The action is also the context object, so the connection ends with it. The lambda keeps a
      // bare pointer, so the collection must outlive the window.
      QObject::connect(a, &QAction::triggered, a, [p] { p->Trigger(0); });
      ++actions;
    }
  }
  auto *tools = new QToolBar(QStringLiteral("Bar"), &Window);
  Window.addToolBar(Qt::TopToolBarArea, tools);
  for (int i = 0; i < kToolbarItems; ++i) {
    // A new action, not the one already in the menu, which is why the toolbar adds 40 to the
    // count.
    QAction *a = tools->addAction(QString::fromStdString(Caption(i)));
    TProperty *p = Col.FindProperty(IdentCache().RegisterString(std::u16string(Name(i).begin(), Name(i).end())));
    QObject::connect(a, &QAction::triggered, a, [p] { p->Trigger(0); });
    ++actions;
  }
  return actions;
}

}  // namespace

int main(int argc, char **argv) {
  // Must come before QApplication, which picks its platform plugin when constructed. A platform
  // already set by the caller is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid()) Fail("no temporary folder");
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before CompileDefFile reads it.
  std::ofstream(dir.filePath("bench.def").toStdString(), std::ios::binary) << Definitions();
  InitializePropertyManager();
  InitParser();
  SetDefSource(0, dir.path().toStdU16String());
  SetDefCipher(false);
  if (CompileDefFile(u"bench.def", 0) != kDefCompiled) Fail("the definitions do not compile");
  std::shared_ptr<TPropertyCollection> col = PropertyManager()->DuplicatePropertyCollection(IdentCache().RegisterString(u"Bench"));
  if (!col) Fail("no collection");
  for (int i = 0; i < col->GetPropertyCount(); ++i) {
    col->GetProperty(i)->Enable(true);
    col->GetProperty(i)->Show(true);
  }
  const std::uint32_t layouts = IdentCache().RegisterString(u"Window");
  double controller = 0, direct = 0;
  {
    // The enclosing block destroys the window and then the controller before the collection is
    // released and the property manager, which the controller was given by reference, is
    // finalized.
    TGuiController gui(*PropertyManager());
    QMainWindow window;
    const auto viaController = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      gui.ApplyLayoutCollection(window, *col, layouts);
      const auto t1 = std::chrono::steady_clock::now();
      // Checked after the clock has stopped, as is the release below, so only the build is timed.
      // Releasing here lets the same window serve the next round.
      if (gui.BindingCount() != kMenus * kPerMenu + kToolbarItems) Fail("the controller bound " + std::to_string(gui.BindingCount()) + " items");
      gui.ReleaseInterface(window);
      return Ms(t1 - t0);
    };
    // The window is made before the clock starts and destroyed after the time is taken, so neither
    // counts.
    const auto byHand = [&] {
      QMainWindow plain;
      const auto t0 = std::chrono::steady_clock::now();
      if (BuildDirect(plain, *col) != kMenus * kPerMenu + kToolbarItems) Fail("the direct build is short");
      return Ms(std::chrono::steady_clock::now() - t0);
    };
    viaController();
    byHand();
    controller = Median(viaController);
    direct = Median(byHand);
  }
  // A direct median of 0 gives a ratio of 0 instead of a division by zero. Otherwise 6 ms beside
  // 2.5 ms gives 2.4, which meets the goal.
  const double ratio = direct > 0 ? controller / direct : 0;
  std::printf("gui_controller_bench: %d commands; controller %.2f ms, direct QMenu/QAction %.2f ms\n", kMenus * kPerMenu,
              controller, direct);
  bench::Goal(ratio <= 3, "the controller within 3 times the direct QMenu/QAction time (%.2f)", ratio);
  PropertyManager()->ReleasePropertyCollection(col);
  FinalizePropertyManager();
  FinalizeParserScope();
  return bench::ExitCode();
}
