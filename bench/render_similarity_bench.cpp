// The rendering engine beside Qt WebEngine on the HTML mails of
// testdata/render: each document drawn by both in a window 800 pixels wide on
// a private Xvfb display, with the fonts of testdata/fonts only, remote
// content blocked and scripts off in both. Prints the structural similarity
// (SSIM of the grey pictures) per document and the mean, and the load and
// layout times of both engines, and the ratio of each document's full page
// height in the engine to the browser's, with their median. Fails when a
// document falls below the threshold recorded for it in
// testdata/render/similarity.txt (or has none) or below 0.85 whatever its
// threshold says, when a document's page
// height (and so the median) is not within 1.05 times the browser's,
// when the engine is not at least 10 times faster than the browser engine
// over the corpus, when a document opens on an empty first screen or has text
// past the window's right edge in the engine, or when either engine cannot do
// its work. "--record" writes the thresholds anew, each a little under the
// similarity measured and never under 0.85.

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "render/layout/css_driver.h"
#include "render/layout/format_box.h"
#include "render/ui/css_viewer_view.h"
#include "bench/bench_goals.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 800, kHeight = 1000;
// The strip at the right where either engine may put its scroll bar.
constexpr int kCompareWidth = kWidth - 20;
// A part's width holds its trailing blank, which may pass the edge.
constexpr int kTrailingBlank = 8;
// A recorded threshold lies this far under the similarity measured.
constexpr double kRecordMargin = 0.02;
// No document's similarity is under this, whatever its recorded threshold.
constexpr double kLeastSimilarity = 0.85;
// The pixels of ink (other than the paper's colour) a first screen shows at
// least: a few letters' worth, a line of text has many more.
constexpr int kLeastInk = 100;
// The browser's view measures its page in a window this short: a page
// shorter than the window would take the window's height.
constexpr int kShortHeight = 10;
// Each document's page height, and so the median, lies within this factor
// of the browser's.
constexpr double kHeightFactor = 1.05;

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "render_similarity_bench: %s\n", Why.c_str());
  std::exit(1);
}

double Ms(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

const fs::path kSource = PELLAM_SOURCE_DIR;

// A private X server on a display number it chooses; stopped at exit.
pid_t gXvfb = 0;
void StopXvfb() {
  if (gXvfb > 0) {
    kill(gXvfb, SIGTERM);
    waitpid(gXvfb, nullptr, 0);
    gXvfb = 0;
  }
}

void StartXvfb() {
  int Fds[2];
  if (pipe(Fds) != 0) Fail("no pipe");
  std::vector<std::string> Args = {"Xvfb", "-displayfd", std::to_string(Fds[1]), "-screen", "0", "1024x1100x24",
                                   "-nolisten", "tcp"};
  std::vector<char *> Argv;
  for (auto &A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Fa;
  posix_spawn_file_actions_init(&Fa);
  posix_spawn_file_actions_addclose(&Fa, Fds[0]);
  posix_spawn_file_actions_addopen(&Fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Fa, 2, "/dev/null", O_WRONLY, 0);
  const int Rc = posix_spawnp(&gXvfb, "Xvfb", &Fa, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Fa);
  close(Fds[1]);
  if (Rc != 0) Fail("Xvfb cannot start (scripts/install-deps.sh --test installs it)");
  std::atexit(StopXvfb);
  std::string Number;
  char C;
  while (read(Fds[0], &C, 1) == 1 && C != '\n') Number += C;
  close(Fds[0]);
  if (Number.empty()) Fail("Xvfb gave no display");
  setenv("DISPLAY", (":" + Number).c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
}

// Both engines find the fonts of testdata/fonts and no others.
void UseOwnFonts(const fs::path &Work) {
  const fs::path Conf = Work / "fonts.conf";
  std::ofstream(Conf) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                      << "<dir>" << (kSource / "testdata/fonts").string() << "</dir>\n"
                      << "<cachedir>" << (Work / "fc-cache").string() << "</cachedir>\n"
                      << "<alias><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>\n"
                      << "<alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
                      << "<alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>\n"
                      << "</fontconfig>\n";
  setenv("FONTCONFIG_FILE", Conf.c_str(), 1);
}

// Runs Qt's events for Ms milliseconds.
void Pump(int Ms) {
  const auto End = Clock::now() + std::chrono::milliseconds(Ms);
  while (Clock::now() < End) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    usleep(5000);
  }
}

QImage Grab() {
  return QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, kCompareWidth, kHeight).toImage().convertToFormat(
      QImage::Format_Grayscale8);
}

// Only what the document holds itself: every request the page makes for a
// remote resource is refused.
class TBlockRemote : public QWebEngineUrlRequestInterceptor {
public:
  void interceptRequest(QWebEngineUrlRequestInfo &Info) override {
    const QString Scheme = Info.requestUrl().scheme();
    if (Scheme != QLatin1String("data") && Scheme != QLatin1String("about")) Info.block(true);
  }
};

// The mean SSIM of two grey pictures over 8 × 8 windows, 4 pixels apart.
double Similarity(const QImage &A, const QImage &B) {
  constexpr double C1 = 6.5025, C2 = 58.5225;  // (0.01 × 255)², (0.03 × 255)²
  const int W = std::min(A.width(), B.width()), H = std::min(A.height(), B.height());
  double Sum = 0;
  int N = 0;
  for (int Y = 0; Y + 8 <= H; Y += 4)
    for (int X = 0; X + 8 <= W; X += 4) {
      double Ma = 0, Mb = 0;
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
          Ma += A.constScanLine(Y + j)[X + i];
          Mb += B.constScanLine(Y + j)[X + i];
        }
      Ma /= 64;
      Mb /= 64;
      double Va = 0, Vb = 0, Cov = 0;
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
          const double Da = A.constScanLine(Y + j)[X + i] - Ma, Db = B.constScanLine(Y + j)[X + i] - Mb;
          Va += Da * Da;
          Vb += Db * Db;
          Cov += Da * Db;
        }
      Va /= 63;
      Vb /= 63;
      Cov /= 63;
      Sum += ((2 * Ma * Mb + C1) * (2 * Cov + C2)) / ((Ma * Ma + Mb * Mb + C1) * (Va + Vb + C2));
      ++N;
    }
  return N ? Sum / N : 0;
}

std::string ReadFile(const fs::path &P) {
  std::ifstream In(P, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// The height of the engine's laid-out page: the body's content with its
// padding, border and the margins it lays out as padding, or its last line.
int EngineHeight(render::TCssViewerView &V) {
  const render::TFormatBox *Body = V.Viewer().Driver()->Body();
  if (!Body) return 0;
  int H = std::max(Body->YinLine, Body->MaxFloatY);
  if (Body->BoxStyle) H += Body->BoxStyle->Padding.Bottom + Body->BoxStyle->border.Bottom;
  for (const auto &R : V.Viewer().FormatLines()) H = std::max(H, R.Y + R.Line->Height);
  return H;
}

double Median(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  const std::size_t N = V.size();
  return N % 2 ? V[N / 2] : (V[N / 2 - 1] + V[N / 2]) / 2;
}

std::map<std::string, double> ReadThresholds(const fs::path &P) {
  std::map<std::string, double> Out;
  std::ifstream In(P);
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    std::istringstream S(Line);
    std::string Name;
    double V = 0;
    if (S >> Name >> V) Out[Name] = V;
  }
  return Out;
}

}  // namespace

int main(int argc, char **argv) {
  const bool Record = argc > 1 && std::string(argv[1]) == "--record";
  const fs::path Work = fs::temp_directory_path() / ("pellam-similarity-" + std::to_string(getpid()));
  fs::create_directories(Work);
  StartXvfb();
  UseOwnFonts(Work);
  // The browser engine draws in software and, as root, without its sandbox.
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
  setenv("QT_QUICK_BACKEND", "software", 0);
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication App(argc, argv);

  std::vector<fs::path> Docs;
  for (const auto &E : fs::directory_iterator(kSource / "testdata/render"))
    if (E.path().extension() == ".html") Docs.push_back(E.path());
  std::sort(Docs.begin(), Docs.end());
  if (Docs.empty()) Fail("no documents in testdata/render");
  // A smoke run draws a few documents only; the thresholds are judged by the full run.
  if (bench::Smoke() && Docs.size() > 3) Docs.resize(3);

  render::TCssViewerView Ours;
  Ours.setWindowFlag(Qt::FramelessWindowHint);
  Ours.setGeometry(0, 0, kWidth, kHeight);
  // The browser's view has no frame either: the pictures compare the pages alone.
  Ours.setFrameShape(QFrame::NoFrame);

  TBlockRemote Block;
  QWebEngineProfile Profile;  // off the record: nothing is kept between runs
  Profile.setUrlRequestInterceptor(&Block);
  QWebEnginePage Page(&Profile);
  Page.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  Page.settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  QWebEngineView Browser;
  Browser.setPage(&Page);
  Browser.setWindowFlag(Qt::FramelessWindowHint);
  Browser.setGeometry(0, 0, kWidth, kHeight);

  const fs::path ThresholdFile = kSource / "testdata/render/similarity.txt";
  const auto Thresholds = ReadThresholds(ThresholdFile);
  std::ostringstream Recorded;
  Recorded << "# The least structural similarity of each document of testdata/render beside Qt WebEngine\n"
           << "# (bench/render_similarity_bench --record writes it).\n";
  // Both engines warm up on the first document (fonts, the browser's processes) before anything is timed.
  {
    const std::string First = ReadFile(Docs.front());
    Ours.show();
    Ours.LoadHtml(First);
    Pump(100);
    Ours.hide();
    Browser.show();
    QEventLoop Wait;
    const auto Conn = QObject::connect(&Page, &QWebEnginePage::loadFinished, &Wait, &QEventLoop::quit);
    QTimer::singleShot(20000, &Wait, &QEventLoop::quit);
    Page.setHtml(QString::fromUtf8(First.data(), static_cast<int>(First.size())), QUrl(QStringLiteral("about:blank")));
    Wait.exec();
    QObject::disconnect(Conn);
    Browser.hide();
  }
  // The browser draws each document in the same run, its remote requests
  // refused as the engine's are: both draw the placeholders of the same
  // pictures, and every document's page height is compared.
  std::printf("remote pictures are blocked in both engines: page heights compare alike on every document\n");
  std::printf("%-34s %8s %9s %10s %9s %7s %7s %7s\n", "document", "SSIM", "least", "engine ms", "web ms", "height",
              "web h", "ratio");
  double SumSsim = 0, OursMs = 0, WebMs = 0;
  std::vector<double> Ratios;
  std::vector<std::string> Missed;
  for (const fs::path &Doc : Docs) {
    const std::string Name = Doc.filename().string();
    const std::string Html = ReadFile(Doc);

    Browser.hide();
    Ours.show();
    Pump(100);
    // Each engine's time is the best of its loads of the document.
    double Mine = 1e9;
    for (int Run = 0; Run < 3; ++Run) {
      const auto T0 = Clock::now();
      Ours.LoadHtml(Html);
      Mine = std::min(Mine, Ms(Clock::now() - T0));
    }
    Ours.viewport()->update();
    Pump(300);
    const QImage A = Grab();
    const int MineH = EngineHeight(Ours);
    // The engine's own checks: something shows on the first screen, and no
    // text runs past the window's right edge.
    int Ink = 0;
    const uchar Paper = A.constScanLine(0)[0];
    for (int Y = 0; Y < A.height(); ++Y)
      for (int X = 0; X < A.width(); ++X) Ink += std::abs(A.constScanLine(Y)[X] - Paper) > 32;
    if (Ink < kLeastInk) Missed.push_back(Name + ": the first screen is empty");
    for (const auto &R : Ours.Viewer().FormatLines())
      for (const auto &P : R.Line->parts)
        if (P.FormatInline && P.FormatInline->FormatType() == render::fotFormatText && P.partcount > 0 &&
            R.PartX(P) + P.Width > Ours.Viewer().Window().ClientWidth() + kTrailingBlank) {
          Missed.push_back(Name + ": text runs past the window's edge");
          break;
        }

    Ours.hide();
    Browser.show();
    double Theirs = 1e9;
    for (int Run = 0; Run < 2; ++Run) {
      QEventLoop Wait;
      bool Loaded = false;
      const auto Conn = QObject::connect(&Page, &QWebEnginePage::loadFinished, [&](bool) {
        Loaded = true;
        Wait.quit();
      });
      QTimer::singleShot(20000, &Wait, &QEventLoop::quit);
      const auto W0 = Clock::now();
      Page.setHtml(QString::fromUtf8(Html.data(), static_cast<int>(Html.size())), QUrl(QStringLiteral("about:blank")));
      Wait.exec();
      Theirs = std::min(Theirs, Ms(Clock::now() - W0));
      QObject::disconnect(Conn);
      if (!Loaded) Fail("the browser engine did not load " + Name);
    }
    Pump(700);
    const QImage B = Grab();
    // The browser's page stretches to its window: it is measured in a short one.
    Browser.resize(kWidth, kShortHeight);
    Pump(300);
    const int TheirsH = static_cast<int>(std::lround(Page.contentsSize().height()));
    Browser.resize(kWidth, kHeight);
    if (TheirsH <= 0) Fail("the browser engine gave no page height for " + Name);
    const double Ratio = static_cast<double>(MineH) / TheirsH;
    Ratios.push_back(Ratio);
    if (Ratio > kHeightFactor || Ratio * kHeightFactor < 1) {
      char Why[96];
      std::snprintf(Why, sizeof Why, ": the page height is %.3f times the browser's", Ratio);
      Missed.push_back(Name + Why);
    }

    const double S = Similarity(A, B);
    SumSsim += S;
    OursMs += Mine;
    WebMs += Theirs;
    const auto It = Thresholds.find(Name);
    const double Threshold = It == Thresholds.end() ? kLeastSimilarity : std::max(It->second, kLeastSimilarity);
    char Least[16] = "-";
    if (It != Thresholds.end()) std::snprintf(Least, sizeof Least, "%.2f", Threshold);
    std::printf("%-34s %8.3f %9s %10.1f %9.1f %7d %7d %7.3f\n", Name.c_str(), S, Least, Mine, Theirs, MineH, TheirsH,
                Ratio);
    if (Record) {
      char Line[96];
      std::snprintf(Line, sizeof Line, "%s %.2f\n", Name.c_str(),
                    std::max(kLeastSimilarity, std::floor((S - kRecordMargin) * 100) / 100));
      Recorded << Line;
      if (S < kLeastSimilarity) Missed.push_back(Name + ": similarity below the least for any document");
    } else if (It == Thresholds.end()) {
      Missed.push_back(Name + ": no threshold recorded");
    } else if (S < Threshold) {
      Missed.push_back(Name + ": similarity below its threshold");
    }
    if (const char *Out = std::getenv("PELLAM_SIMILARITY_SHOTS")) {
      A.save(QString::fromStdString((fs::path(Out) / (Name + ".engine.png")).string()));
      B.save(QString::fromStdString((fs::path(Out) / (Name + ".web.png")).string()));
    }
  }
  const double HeightRatio = Median(Ratios);
  std::printf("%-34s %8.3f %9s %10.1f %9.1f %7s %7s %7.3f\n", "mean / total / median", SumSsim / static_cast<double>(Docs.size()), "",
              OursMs, WebMs, "", "", HeightRatio);
  if (OursMs * 10 > WebMs) Missed.push_back("the engine is not 10 times faster than the browser engine");
  if (HeightRatio > kHeightFactor || HeightRatio * kHeightFactor < 1)
    Missed.push_back("the median page height is not within 1.05 times the browser's");
  if (Record) {
    std::ofstream(ThresholdFile) << Recorded.str();
    std::printf("thresholds written to testdata/render/similarity.txt\n");
  }
  for (const auto &M : Missed) bench::Goal(false, "%s", M.c_str());
  if (Missed.empty())
    bench::Goal(true, "every document within its threshold (none under %.2f), none empty or cut, 10 times faster, "
                      "every page height within %.2f times the browser's (median %.3f)",
                kLeastSimilarity, kHeightFactor, HeightRatio);
  std::error_code Ec;
  fs::remove_all(Work, Ec);
  return bench::ExitCode();
}
