// The HTML editor's document beside QTextDocument's own HTML, in the same
// run: a 2 MB newsletter (nested tables, 300 "cid:" pictures) is loaded
// through the rendering engine into the rich-text document and written
// back by our writer, then given to QTextDocument::setHtml and toHtml.
// Goals: our load within twice setHtml, our write at least as fast as
// toHtml; a missed goal or a failure to do the work exits non-zero.
//
// Both sides are measured alike: one untimed round each first (fonts, Qt's
// caches and the heap are warm for both, not only for the side that runs
// second), then kRounds rounds whose order of the two sides alternates, so
// neither always runs on the heap the other has just freed. The times shown
// are the medians of the rounds; a goal judges the median of the rounds'
// ratios, each of two runs made side by side, so that a burst of load on the
// machine weighs on both sides of a round alike. A single run of each, ours
// first, made the ratio follow the machine's load rather than the two loads.

#include <QApplication>
#include <QImage>
#include <QUrl>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "composer/ui/html_to_rich.h"
#include "composer/ui/html_writer.h"
#include "composer/ui/rich_text_doc.h"
#include "platform/process.h"
#include "bench/bench_goals.h"

namespace {

using TClock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "html_editor_bench: %s\n", Why.c_str());
  std::exit(1);
}

double Ms(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// The process's peak resident size in kB.
long PeakKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::string Newsletter(int Pictures) {
  std::string h = "<html><head><title>News</title></head><body bgcolor=#F0F0F0>";
  int pic = 0;
  while (h.size() < 2 * 1024 * 1024) {
    h += "<table width=600 border=1 bgcolor=#FFFFFF><tr><td width=200>";
    if (pic < Pictures) h += "<img src=\"cid:p" + std::to_string(pic++) + "\" width=32 height=32>";
    h += "</td><td><h2>Story headline</h2><p><b>Lead:</b> <i>a short</i> summary with a "
         "<a href=\"https://example.org/story\">link</a> and <span style=\"color:#336699;font-size:13px\">"
         "coloured words</span> that run on for a while so that lines wrap in the layout.</p>"
         "<ul><li>first point</li><li>second point</li></ul></td></tr></table>\n";
  }
  return h + "</body></html>";
}

double MedianOf(std::vector<double> T) {
  std::sort(T.begin(), T.end());
  return T[T.size() / 2];
}

struct TTimes {
  double Load = 0, Write = 0;
};

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The program's own allocator set-up, as its start makes it.
  TuneLargeBlockReuse();
  QApplication app(argc, argv);
  const std::string html = Newsletter(300);
  const QString qhtml = QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size()));
  QImage picture(32, 32, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  const int kRounds = bench::Size(7, 1);

  // Our side: the newsletter into a fresh document, then written back.
  auto ours = [&](std::unique_ptr<TRVDocument> *Keep) {
    auto q = std::make_unique<TRVDocument>();
    TRichTextDoc doc(q.get());
    THtmlToRichOptions o;
    int asked = 0;
    o.Pictures = [&](const QString &Src, QImage &P) {
      if (!Src.startsWith(QLatin1String("cid:"))) return false;
      ++asked;
      P = picture;
      return true;
    };
    QTextCursor c(q.get());
    TTimes t;
    auto t0 = TClock::now();
    if (LoadHtmlIntoRich(html, doc, c, o) != 1) Fail("the newsletter did not load");
    t.Load = Ms(TClock::now() - t0);
    t0 = TClock::now();
    const std::string written = SaveDocumentAsHtml(doc, {});
    t.Write = Ms(TClock::now() - t0);
    if (asked != 300) Fail("the load asked for " + std::to_string(asked) + " pictures, not 300");
    if (written.find("cid:p299") == std::string::npos) Fail("the written HTML lost pictures");
    if (Keep) *Keep = std::move(q);
    return t;
  };
  // QTextDocument's side: its pictures registered before the clock starts.
  auto peer = [&] {
    QTextDocument d;
    for (int i = 0; i < 300; ++i)
      d.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("cid:p%1").arg(i)), picture);
    TTimes t;
    auto t0 = TClock::now();
    d.setHtml(qhtml);
    t.Load = Ms(TClock::now() - t0);
    t0 = TClock::now();
    const QString out = d.toHtml();
    t.Write = Ms(TClock::now() - t0);
    if (out.isEmpty()) Fail("QTextDocument wrote nothing");
    return t;
  };

  // The untimed rounds also give each side's growth of the peak size: our
  // document is kept while QTextDocument's grows beyond it.
  const long base = PeakKb();
  long oursPeak = 0, peerPeak = 0;
  {
    std::unique_ptr<TRVDocument> kept;
    ours(&kept);
    oursPeak = PeakKb();
    peer();
    peerPeak = PeakKb();
  }

  std::vector<double> load, write, peerLoad, peerWrite, loadRatio, writeRatio;
  for (int r = 0; r < kRounds; ++r) {
    TTimes a, b;
    if (r % 2 == 0) {
      a = ours(nullptr);
      b = peer();
    } else {
      b = peer();
      a = ours(nullptr);
    }
    load.push_back(a.Load);
    write.push_back(a.Write);
    peerLoad.push_back(b.Load);
    peerWrite.push_back(b.Write);
    loadRatio.push_back(a.Load / b.Load);
    writeRatio.push_back(a.Write / b.Write);
  }
  const double oursLoad = MedianOf(load), oursWrite = MedianOf(write);
  const double theirLoad = MedianOf(peerLoad), theirWrite = MedianOf(peerWrite);

  std::printf("median of %d rounds after one untimed round of each side\n", kRounds);
  std::printf("%-22s %10s %10s %14s\n", "", "load ms", "write ms", "peak grew kB");
  std::printf("%-22s %10.0f %10.0f %14ld\n", "editor document", oursLoad, oursWrite, oursPeak - base);
  std::printf("%-22s %10.0f %10.0f %14ld\n", "QTextDocument", theirLoad, theirWrite, peerPeak - oursPeak);
  const double loadTimes = MedianOf(loadRatio), writeTimes = MedianOf(writeRatio);
  bench::Goal(loadTimes <= 2, "the load within 2 times setHtml's time (%.2f)", loadTimes);
  bench::Goal(writeTimes <= 1, "the write no slower than toHtml (%.2f times its time)", writeTimes);
  return bench::ExitCode();
}
